/*
 * Reads the older descriptor record and keeps a marker file beside it while the descriptor is open
 * for writing.
 */
#include "datalayer/db_descr2.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datalayer/descriptor_record.h"

namespace vl {

TVlDBDescr2::TVlDBDescr2(orvane::TComponent* Owner) : TVlDBDescr(Owner, kDescr2PasswordWidth) {}

TVlDBDescr2::~TVlDBDescr2() {
  // Closing happens here because a base destructor could no longer reach this class's BeforeClose.
  BeginDestroy();
  Close();
}

bool TVlDBDescr2::ReadRecord() {
  const std::optional<TDescr2Record> record = ReadDescr2Record(File_.Read(kDescr2Size));
  if (!record) return false;
  TakeRecord(*record);
  return true;
}

QString TVlDBDescr2::LockFileName() const {
  return QFileInfo(FileName_).absoluteDir().filePath(QStringLiteral("lock_db"));
}

void TVlDBDescr2::AfterOpen() {
  if (OpenMode_ == omReadOnly) return;
  const QString marker = LockFileName();
  // O_EXCL makes creation fail when the marker exists; CreatedMarker_ then stays empty, and
  // BeforeClose leaves the other holder's file in place.
  const int fd = ::open(QFile::encodeName(marker).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ::close(fd);
  CreatedMarker_ = marker;
}

void TVlDBDescr2::BeforeClose() {
  if (CreatedMarker_.isEmpty()) return;
  QFile::remove(CreatedMarker_);
  CreatedMarker_.clear();
}

}  // namespace vl
