// Testing one rule clause (mail_filter.h) against a text of a message.
//
// Value and text are lower-cased (Unicode, Polish letters included) and
// compared by the operator: CONTAINS, BEGINS-WITH and ENDS-WITH never hold
// for an empty value, NOT-CONTAINS is the negation of CONTAINS, EQUAL and
// NOT-EQUAL compare whole texts, operator 0 never holds.  A clause of an
// unknown field tests an empty text.
//
// IN-GROUP: the value is read as a decimal group id (not a number: false,
// and the lookup is never asked); the text is read as an address list
// (address_list.h) and the lookup asked for each address in order; the
// first address in the group makes the clause hold.  No address, no address
// in the group, or a lookup that throws gives false.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "mail/engine/mail_filter.h"

namespace vl {

// Whether the contact group of that id holds the address; may throw.
using TGroupLookup = std::function<bool(int groupId, const QString& address)>;

// On Unicode text (the receiving worker, which decodes its message texts).
bool ClauseMatchesWide(const TFilterClause& clause, const QString& text, const TGroupLookup& inGroup);

// On Windows-1250 text (the sending worker); the same test.
bool ClauseMatches(const TFilterClause& clause, const QByteArray& text, const TGroupLookup& inGroup);

}  // namespace vl
