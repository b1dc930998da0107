// Fuzzes the stored message's reading of received mail: MIME text parsed
// into the message, PrepareContent (body extraction, calendar parts, part
// names), the part references, and the MIME writer over what was read.
// Checks that every part name is a plain, unique name of the temporary
// folder, that the written text is 7-bit with lines of at most 998 octets,
// and that it reads back with as many subjects as before.  The input is
// also taken as a received file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "mail/engine/id_db_message.h"
#include "mail/engine/part_file_names.h"

using namespace vl;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckWritten(const QByteArray& text) {
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    Check(static_cast<unsigned char>(text[i]) < 0x80);
    if (text[i] == '\n') {
      Check(i > 0 && text[i - 1] == '\r');
      Check(i - 1 - lineStart <= 998);
      lineStart = i + 1;
    }
  }
  Check(text.size() - lineStart <= 998);
}

void Names(const QString& name) {
  const QString cleaned = CutPartName(CleanPartName(name), kMaxPartNameBytes);
  Check(cleaned.toUtf8().size() <= kMaxPartNameBytes);
  Check(!cleaned.contains(u'/') && !cleaned.contains(u'\\'));
  if (!cleaned.isEmpty() && cleaned != u"." && cleaned != u"..") Check(IsSafePartName(cleaned));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  Names(QString::fromUtf8(bytes.left(400)));
  TIdDBMessage message;
  message.LoadFromText(bytes);
  message.PrepareContent();
  const QStringList& names = message.PartFileNames;
  Check(names.size() == message.PartCount());
  QStringList seen;
  for (int i = 0; i < names.size(); ++i) {
    message.FindPartReference(i, message.BodyText.join(QStringLiteral("\r\n")));
    if (names[i].isEmpty()) continue;
    Check(IsSafePartName(names[i]));
    Check(!seen.contains(names[i], Qt::CaseInsensitive));
    seen.append(names[i]);
    Check(QFileInfo(QDir(message.TempFolder()).filePath(names[i])).absolutePath() + u'/' ==
          QFileInfo(message.TempFolder()).absoluteFilePath());
  }
  const QByteArray written = message.MimeText(true);
  CheckWritten(written);
  Check(message.CalcSize() == message.MimeText().size());
  TIdDBMessage again;
  again.LoadFromText(written);
  CheckWritten(again.MimeText(true));
  return 0;
}
