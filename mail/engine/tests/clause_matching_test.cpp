// Testing clauses: both variants through one table, and the group lookup.
#include "mail/engine/clause_matching.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"
#include "mail/engine/body_charset.h"

namespace vl {
namespace {

// Checks filter clauses, each a field, an operator and a value, against message text. The first
// test gives every row to the QString matcher and to the byte matcher, with the text encoded as
// windows-1250, so the two must agree. The second covers group clauses, where the value is a group
// number and the addresses in the text go to a lookup that logs its calls.
TFilterClause MakeClause(int field, int op, const char* value) {
  return {static_cast<std::uint8_t>(field), static_cast<std::uint8_t>(op), QString::fromUtf8(value)};
}

// An empty value is contained in nothing, so its negation holds, while equality accepts two empty
// strings. The ffNone rows fit a clause that reads its text as empty, whatever is passed in.
TEST(ClauseMatching, BothVariantsAgreeOnEveryOperator) {
  const struct {
    int field;
    int op;
    const char* value;
    const char* text;
    bool holds;
  } cases[] = {
      {ffSubject, foContains, "ŁÓDŹ", "Wycieczka do łodzi? nie, do łódź", true},
      {ffSubject, foContains, "zażółć", "ZAŻÓŁĆ GĘŚLĄ JAŹŃ", true},
      {ffSubject, foContains, "x", "abc", false},
      {ffSubject, foContains, "", "abc", false},
      {ffSubject, foNotContains, "x", "abc", true},
      {ffSubject, foNotContains, "B", "abc", false},
      {ffSubject, foNotContains, "", "abc", true},
      {ffSubject, foBeginsWith, "re", "RE: x", true},
      {ffSubject, foBeginsWith, "x", "RE: x", false},
      {ffSubject, foBeginsWith, "", "RE: x", false},
      {ffSubject, foEndsWith, "ŹDŹ", "łódźdź", true},
      {ffSubject, foEndsWith, "", "x", false},
      {ffSubject, foEqual, "ŁÓDŹ", "łódź", true},
      {ffSubject, foEqual, "", "", true},
      {ffSubject, foEqual, "a", "ab", false},
      {ffSubject, foNotEqual, "a", "ab", true},
      {ffSubject, foNotEqual, "AB", "ab", false},
      {ffAccount, foEqual, "12", "1", false},
      {ffAccount, foEqual, "12", "12", true},
      {ffSender, foNone, "a", "a", false},
      {ffNone, foEqual, "", "anything", true},
      {ffNone, foContains, "a", "a", false},
      {ffNone, foNotContains, "a", "a", true},
      {9, foEqual, "a", "a", false},
  };
  for (const auto& c : cases) {
    const TFilterClause clause = MakeClause(c.field, c.op, c.value);
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(ClauseMatchesWide(clause, text, nullptr), c.holds) << c.value << " / " << c.text;
    EXPECT_EQ(ClauseMatches(clause, EncodeBodyPlain("windows-1250", text), nullptr), c.holds)
        << c.value << " / " << c.text;
  }
}

TEST(ClauseMatching, InGroupAsksTheLookupInOrder) {
  QStringList calls;
  auto lookup = [&calls](int group, const QString& address) {
    calls.append(QStringLiteral("%1:%2").arg(group).arg(address));
    return address == u"anna@y.pl";
  };
  const TFilterClause clause = MakeClause(ffRecipient, foInGroup, "7");

  EXPECT_TRUE(ClauseMatchesWide(clause, QStringLiteral("Jan <jan@x.pl>, \"Nowak, Anna\" <anna@y.pl>, z@z.pl"), lookup));
  EXPECT_EQ(calls, (QStringList{QStringLiteral("7:jan@x.pl"), QStringLiteral("7:anna@y.pl")}));

  calls.clear();
  // A value that is no number, doesn't fit an int or is empty must fail before the lookup is
  // called, so the log stays empty.
  EXPECT_FALSE(ClauseMatches(MakeClause(ffSender, foInGroup, "abc"), "anna@y.pl", lookup));
  EXPECT_FALSE(ClauseMatchesWide(MakeClause(ffSender, foInGroup, "99999999999"), QStringLiteral("anna@y.pl"), lookup));
  EXPECT_FALSE(ClauseMatchesWide(MakeClause(ffSender, foInGroup, ""), QStringLiteral("anna@y.pl"), lookup));
  EXPECT_TRUE(calls.isEmpty());

  EXPECT_FALSE(ClauseMatchesWide(clause, QStringLiteral("nikt"), lookup));
  EXPECT_FALSE(ClauseMatchesWide(clause, QString(), lookup));
  EXPECT_FALSE(ClauseMatchesWide(clause, QStringLiteral("jan@x.pl"), lookup));
  EXPECT_TRUE(ClauseMatches(clause, "Anna <anna@y.pl>", lookup));

  // An exception from the lookup must not escape the matcher: it counts as no match, as does a
  // null lookup.
  const auto failing = [](int, const QString&) -> bool { throw std::runtime_error("database error"); };
  EXPECT_FALSE(ClauseMatchesWide(clause, QStringLiteral("anna@y.pl"), failing));
  EXPECT_FALSE(ClauseMatchesWide(clause, QStringLiteral("anna@y.pl"), nullptr));
}

}  // namespace
}  // namespace vl
