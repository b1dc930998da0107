/*
 * Both directions convert one UTF-16 unit at a time, so the result has as many units as the input.
 */
#include "datalayer/engine_text.h"

#include "foundation/code_pages.h"

namespace vl {

QString FromCp1250(std::string_view Bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(Bytes.size()));
  for (const char byte : Bytes) text.append(QChar(Cp1250ToUnicode(static_cast<std::uint8_t>(byte))));
  return text;
}

QByteArray ToCp1250(const QString& Text) {
  QByteArray bytes;
  bytes.reserve(Text.size());
  for (const QChar ch : Text) {
    std::uint8_t byte = 0;
    // A surrogate pair is two units and gives two question marks.
    bytes.append(UnicodeToCp1250(ch.unicode(), byte) ? static_cast<char>(byte) : '?');
  }
  return bytes;
}

}  // namespace vl
