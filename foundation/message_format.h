// Safe formatting of message-table texts.
//
// Placeholders: "%s" takes the next argument as text, "%d" the next argument
// as a decimal integer (a text argument is inserted as it is, an integer given
// for "%s" is written in decimal), "%%" is one percent sign.  Any other "%"
// stays as it is, and a placeholder without an argument is left in the text
// unchanged; extra arguments are ignored.  Nothing reaches a printf-style call.
//
// FormatMessage returns plain texts (those without placeholders or "%%",
// message_table.h) verbatim, so a bare "%" in them is never interpreted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <variant>

#include <QString>

namespace vl {

class MessageArg {
 public:
  MessageArg(const QString& text) : value_(text) {}
  MessageArg(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
  MessageArg(int number) : value_(static_cast<std::int64_t>(number)) {}
  MessageArg(long number) : value_(static_cast<std::int64_t>(number)) {}
  MessageArg(long long number) : value_(static_cast<std::int64_t>(number)) {}
  MessageArg(unsigned number) : value_(static_cast<std::int64_t>(number)) {}

  QString ToText() const;

 private:
  std::variant<QString, std::int64_t> value_;
};

QString FormatText(const QString& format, std::initializer_list<MessageArg> args);

// The message's text with the arguments; empty text for an unknown identifier.
QString FormatMessage(int id, std::initializer_list<MessageArg> args = {});

}  // namespace vl
