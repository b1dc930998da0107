// Text between the program (QString) and the identity's tables and files,
// which keep it in the program's code page, Windows-1250.  A character that
// code page cannot hold is written as '?'.
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace vl {

QString FromCp1250(std::string_view Bytes);
inline QString FromCp1250(const QByteArray& Bytes) { return FromCp1250(std::string_view(Bytes.data(), Bytes.size())); }
QByteArray ToCp1250(const QString& Text);
inline std::string ToCp1250String(const QString& Text) { return ToCp1250(Text).toStdString(); }

}  // namespace vl
