// Address lists of mail headers ("Jan Kowalski <jan@x.pl>, \"Nowak, Anna\"
// <anna@y.pl>"), read by GMime: quoted names, comments, RFC 2047 encoded
// names and groups are understood.
//
// The text is first cut into its items: at ',' and ';' outside quotes,
// comments and angle brackets, a group ("Zespół: a@x.pl, b@y.pl;") being one
// item.  Each item is then parsed on its own, so an item that does not parse
// never takes its neighbours with it.  The members of a group stand in its
// place; the group's own name is dropped.  Thread-safe; GMime is initialised
// on first use.
#pragma once

#include <QList>
#include <QString>

namespace vl {

struct TMailAddress {
  QString Name;     // display name, decoded; empty when none
  QString Address;  // the address as written inside the angle brackets
};

// The mailboxes of the text, in the order written.  With keepUnparsed an
// item that yields no mailbox is kept too, as its trimmed text in Name with
// an empty Address (for showing the text as it stands); without it such
// items are left out and nothing is guessed.
QList<TMailAddress> ParseAddressList(const QString& text, bool keepUnparsed = false);

// The first mailbox of the text, or false when it holds none.
bool ParseFirstAddress(const QString& text, TMailAddress& address);

}  // namespace vl
