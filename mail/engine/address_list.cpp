/*
 * Turns header text into mailboxes in two stages: a character scanner cuts the text into items,
 * then GMime parses each item separately and its result is flattened into one list.
 * ParseAddressList drives both stages, and ParseFirstAddress parses the whole text through it
 * before taking the head.
 */
#include "mail/engine/address_list.h"

#include <QStringList>

#include <gmime/gmime.h>

#include "foundation/text_routines.h"
#include "mail/engine/gmime_support.h"

namespace vl {
namespace {

// The items of the text, split at ',' and ';' outside quotes, comments and
// angle brackets; a group runs from its ':' to its ';'.
QStringList SplitItems(const QString& text) {
  QStringList items;
  QString item;
  bool quoted = false;
  bool escaped = false;
  bool group = false;
  int comment = 0;
  int angle = 0;
  auto flush = [&] {
    const QString trimmed = TrimBlanks(item);
    if (!trimmed.isEmpty()) items.append(trimmed);
    item.clear();
  };
  for (QChar ch : text) {
    item += ch;
    // Tested before all else, so the character after a backslash never opens or closes anything:
    // in "a\"b" the middle quote leaves quoted set.
    if (escaped) {
      escaped = false;
    } else if (ch == u'\\' && (quoted || comment > 0)) {
      escaped = true;
    } else if (quoted) {
      if (ch == u'"') quoted = false;
    } else if (comment > 0) {
      if (ch == u'(') ++comment;
      if (ch == u')') --comment;
    } else if (ch == u'"') {
      quoted = true;
    } else if (ch == u'(') {
      ++comment;
    } else if (ch == u'<') {
      ++angle;
    } else if (ch == u'>') {
      // A stray '>' must not take the depth below 0, or the next '<' would bring it back to 0 and
      // a ',' inside that address would cut.
      if (angle > 0) --angle;
    } else if (angle > 0) {
      // inside an address
    } else if (ch == u':' && !group) {
      group = true;
    } else if (ch == u';' && group) {
      group = false;
      // The ';' that ends a group is part of its syntax and stays in the item; a plain separator
      // is chopped off again before the flush.
      flush();
    } else if ((ch == u',' || ch == u';') && !group) {
      item.chop(1);
      flush();
    }
  }
  // Takes the text after the last separator, which is all the rest when a quote, comment or group
  // was never closed.
  flush();
  return items;
}

void AppendMailboxes(InternetAddressList* list, QList<TMailAddress>& result) {
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* entry = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(entry)) {
      AppendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)), result);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(entry)) {
      const char* name = internet_address_get_name(entry);
      const char* address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry));
      result.append({QString::fromUtf8(name ? name : ""), QString::fromUtf8(address ? address : "")});
    }
  }
}

}  // namespace

QList<TMailAddress> ParseAddressList(const QString& text, bool keepUnparsed) {
  QList<TMailAddress> result;
  const QStringList items = SplitItems(text);
  if (items.isEmpty()) return result;
  EnsureGMime();
  for (const QString& item : items) {
    const qsizetype before = result.size();
    InternetAddressList* list = internet_address_list_parse(nullptr, item.toUtf8().constData());
    if (list != nullptr) {
      AppendMailboxes(list, result);
      g_object_unref(list);
    }
    // An unchanged size covers both a failed parse and a parsed list without mailboxes, such as an
    // empty group.
    if (keepUnparsed && result.size() == before) result.append({item, QString()});
  }
  return result;
}

bool ParseFirstAddress(const QString& text, TMailAddress& address) {
  const QList<TMailAddress> list = ParseAddressList(text);
  if (list.isEmpty()) return false;
  address = list.first();
  return true;
}

}  // namespace vl
