// Fuzzes the readers of the database descriptor files, which come with
// restored backups and copied identity folders: the records of both formats
// read from bytes, and the descriptor components opening a file of those
// bytes.  Checks that a record the current reader accepts writes back to
// bytes that read as the same values (texts cut to their fields), and that
// opening either raises the program's error or gives the same values.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include <optional>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "datalayer/db_descr2.h"
#include "datalayer/db_descr3.h"
#include "datalayer/descriptor_record.h"

using namespace vl;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameBits(double A, double B) { return std::memcmp(&A, &B, sizeof A) == 0; }

void RecordsRoundTrip(const QByteArray& bytes) {
  const std::optional<TDescr3Record> record = ReadDescr3Record(bytes);
  if (record) {
    Check(record->Password.size() <= kDescr3PasswordWidth);
    const QByteArray written = ComposeDescr3Record(*record);
    Check(written.size() == kDescr3Size);
    const std::optional<TDescr3Record> again = ReadDescr3Record(written);
    Check(again.has_value());
    Check(again->Version == record->Version.left(9));
    Check(again->Owner == record->Owner.left(41));
    Check(again->Password == PasswordField(record->Password, kDescr3PasswordWidth));
    Check(again->Language == record->Language);
    Check(SameBits(again->LastBackup, record->LastBackup));
    Check(SameBits(again->LastCompact, record->LastCompact));
    Check(again->LargeFileSupport == record->LargeFileSupport);
  }
  const std::optional<TDescr2Record> old = ReadDescr2Record(bytes);
  if (old) Check(old->Password.size() <= kDescr2PasswordWidth);
}

QString ScratchFile() {
  static const QString path = QDir::temp().filePath(QStringLiteral("descriptor_fuzz_%1.dat").arg(::getpid()));
  return path;
}

void OpensOrRefuses(const QByteArray& bytes) {
  QFile file(ScratchFile());
  Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  Check(file.write(bytes) == bytes.size());
  file.close();

  TVlDBDescr3 current;
  current.SetFileName(ScratchFile());
  try {
    current.Open();
  } catch (const EVelmoError&) {
    Check(!current.Active());
  }
  if (current.Active()) {
    const QString owner = current.DBOwner();
    const QString password = current.DBPassword();
    Check(current.Write());
    current.Close();
    current.Open();
    Check(current.DBOwner() == owner.left(41));
    Check(current.DBPassword() == password);
    current.Close();
  }

  TVlDBDescr2 previous;
  previous.SetFileName(ScratchFile());
  previous.SetOpenMode(omReadOnly);
  try {
    previous.Open();
    previous.Close();
  } catch (const EVelmoError&) {
    Check(!previous.Active());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  RecordsRoundTrip(bytes);
  OpensOrRefuses(bytes);
  return 0;
}
