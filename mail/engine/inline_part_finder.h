// TInlinePartFinder: which inline part of a message a reference in its HTML
// names, either a Content-ID after "cid:" or an attribute value.  Names are
// compared without regard to case; where several parts fit, the first in the
// list wins.  A lookup reads the text once, and after a position no further
// than the longest name, however many parts the message has.
#pragma once

#include <QList>
#include <QString>

#include "mail/engine/caseless_trie.h"

namespace vl {

struct TInlinePart {
  QString File;       // a plain file name
  QString ContentId;  // not empty
  QString Url;        // where references to the part are pointed
};

class TInlinePartFinder {
 public:
  explicit TInlinePartFinder(const QList<TInlinePart>& parts);

  const TInlinePart& operator[](int index) const { return parts_[index]; }

  // The first part whose Content-ID stands in text at from and does not run
  // on into further name characters (letters, digits and
  // "!#$%&*+-/=?^_`{|}~.@"); -1 when none does.
  int ContentIdAt(const QString& text, qsizetype from) const;

  // The first part that an attribute value names: the value is "cid:" + its
  // Content-ID, its Content-ID or its file name (each also in double
  // quotes), or it holds '\' + its file name; -1 when none.
  int NamedBy(const QString& value) const;

 private:
  // The values that name part index.
  QStringList Names(int index) const;

  QList<TInlinePart> parts_;
  TCaselessTrie ids_;    // Content-IDs
  TCaselessTrie files_;  // file names
};

}  // namespace vl
