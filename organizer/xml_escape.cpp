/*
 * Converts texts between their plain form and the form written in markup, in a single pass each
 * way. Escaping replaces byte by byte, while unescaping jumps from one "&" to the next and copies
 * the stretches between them whole. Neither keeps any state, and what a replacement produces is
 * not scanned again.
 */
#include "organizer/xml_escape.h"

#include <cstring>
#include <string_view>

namespace vl {
namespace {

struct TEntity {
  std::string_view Text;
  char Character;
};

constexpr TEntity kEntities[] = {
    {"&apos;", '\''}, {"&quot;", '"'}, {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'},
};

}  // namespace

QByteArray XmlEscape(const QByteArray& text) {
  QByteArray result;
  result.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&': result.append("&amp;"); break;
      case '<': result.append("&lt;"); break;
      case '>': result.append("&gt;"); break;
      case '"': result.append("&quot;"); break;
      case '\'': result.append("&apos;"); break;
      default: result.append(ch);
    }
  }
  return result;
}

QByteArray XmlUnescape(const QByteArray& text) {
  const char* data = text.constData();
  const auto size = static_cast<std::size_t>(text.size());
  const void* first = std::memchr(data, '&', size);
  // Without an "&" the argument itself is returned, which in Qt shares its bytes instead of
  // copying them.
  if (first == nullptr) return text;
  QByteArray result;
  result.reserve(text.size());
  std::size_t done = 0;
  std::size_t at = static_cast<std::size_t>(static_cast<const char*>(first) - data);
  // Bytes before done are already in the result or replaced. For "&amp;lt;" the match at 0 appends
  // "&" and sets done to 5; no further "&" is found, so the tail "lt;" completes "&lt;". An
  // unknown "&" leaves done alone and goes out with the next copied stretch.
  while (at < size) {
    const std::string_view rest(data + at, size - at);
    for (const TEntity& entity : kEntities) {
      if (rest.substr(0, entity.Text.size()) != entity.Text) continue;
      result.append(data + done, static_cast<qsizetype>(at - done));
      result.append(entity.Character);
      done = at + entity.Text.size();
      break;
    }
    const void* next = std::memchr(data + at + 1, '&', size - at - 1);
    at = next == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(next) - data);
  }
  result.append(data + done, static_cast<qsizetype>(size - done));
  return result;
}

}  // namespace vl
