/*
 * Evaluates one filter clause by lower-casing both sides and applying the operator, with group
 * membership branching off to an address parser and a lookup. ClauseMatches only decodes its bytes
 * and hands over to ClauseMatchesWide, so both callers get the same rules.
 */
#include "mail/engine/clause_matching.h"

#include <exception>

#include "foundation/charset_routines.h"
#include "mail/engine/address_list.h"

namespace vl {
namespace {

// Relies on the field values from ffSender to ffAccount being contiguous.
bool IsKnownField(std::uint8_t field) { return field >= ffSender && field <= ffAccount; }

bool InGroup(const QString& value, const QString& text, const TGroupLookup& inGroup) {
  int groupId = 0;
  if (!ParseDecimalInt(value, groupId) || !inGroup) return false;
  try {
    for (const TMailAddress& address : ParseAddressList(text)) {
      if (inGroup(groupId, address.Address)) return true;
    }
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

}  // namespace

bool ClauseMatchesWide(const TFilterClause& clause, const QString& text, const TGroupLookup& inGroup) {
  const QString tested = IsKnownField(clause.Field) ? text : QString();
  // Handled before lower-casing, so the lookup receives each address in the case it was written.
  if (clause.Operator == foInGroup) return InGroup(clause.Value, tested, inGroup);
  const QString lowerText = tested.toLower();
  const QString lowerValue = clause.Value.toLower();
  const bool contains = !lowerValue.isEmpty() && lowerText.contains(lowerValue);
  switch (clause.Operator) {
    case foContains:
      return contains;
    case foNotContains:
      // An empty value makes contains false, so this operator holds for every text then, an empty
      // one included.
      return !contains;
    case foBeginsWith:
      return !lowerValue.isEmpty() && lowerText.startsWith(lowerValue);
    case foEndsWith:
      return !lowerValue.isEmpty() && lowerText.endsWith(lowerValue);
    case foEqual:
      return lowerText == lowerValue;
    case foNotEqual:
      return lowerText != lowerValue;
    default:
      return false;
  }
}

bool ClauseMatches(const TFilterClause& clause, const QByteArray& text, const TGroupLookup& inGroup) {
  return ClauseMatchesWide(clause, CharsetToWideStringSafe("windows-1250", text), inGroup);
}

}  // namespace vl
