/*
 * Fills placeholders in one pass from left to right, taking arguments in order. Inserted text goes
 * straight to the output and is not scanned again, so a "%s" inside an argument stays as it is.
 */
#include "foundation/message_format.h"

#include "foundation/message_table.h"

namespace vl {

QString MessageArg::ToText() const {
  if (const auto* text = std::get_if<QString>(&value_)) return *text;
  return QString::number(std::get<std::int64_t>(value_));
}

QString FormatText(const QString& format, std::initializer_list<MessageArg> args) {
  QString out;
  out.reserve(format.size());
  auto next = args.begin();
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar ch = format[i];
    // A "%" in last place has no conversion character to look at and is copied.
    if (ch != u'%' || i + 1 >= format.size()) {
      out.append(ch);
      continue;
    }
    const QChar conversion = format[i + 1];
    if (conversion == u'%') {
      out.append(u'%');
      ++i;
    } else if (conversion == u's' || conversion == u'd') {
      if (next != args.end()) {
        out.append(next->ToText());
        ++next;
      } else {
        out.append(ch).append(conversion);
      }
      ++i;
    } else {
      // Only the "%" is copied here; the character after it is handled by the next pass.
      out.append(ch);
    }
  }
  return out;
}

QString FormatMessage(int id, std::initializer_list<MessageArg> args) {
  if (!IsFormatMessage(id)) return MessageText(id);
  return FormatText(MessageText(id), args);
}

}  // namespace vl
