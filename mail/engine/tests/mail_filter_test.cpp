// The rule model's stored texts: expressions and actions, written and read.
#include "mail/engine/mail_filter.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Checks how filter expressions and actions turn into their stored text and back, mostly through
// tables of cases. Expressions are read leniently: a word that isn't known becomes 0 and reading
// goes on. Actions are as lenient about their words, but a folder id that isn't an int throws.
// Show flattens an expression into one string, so a single comparison covers the mode, the number
// of clauses and their order.
struct Clause {
  int field;
  int op;
  const char* value;
};

QString Show(const TFilterExpression& expression) {
  QString shown = QString::number(expression.Mode);
  for (int i = 0; i < expression.GetCount(); ++i) {
    const TFilterClause& c = expression.GetClause(i);
    shown += QStringLiteral(" [%1 %2 %3]").arg(c.Field).arg(c.Operator).arg(c.Value);
  }
  return shown;
}

// Quotes inside a value are written unescaped and survive, because reading cuts only the outer
// pair. A line break would start a new clause, so it becomes one space, a CRLF pair included. An
// unknown operator is written as nothing, and the clause then reads back without operator and
// value.
TEST(MailFilter, ExpressionTextsWrittenAndReadBack) {
  const struct {
    const char* name;
    int mode;
    std::vector<Clause> clauses;
    const char* text;  // as written
    const char* read;  // Show() of the text read back
  } cases[] = {
      {"all with two clauses",
       fmAll,
       {{ffSender, foContains, "jan@x.pl"}, {ffSubject, foNotEqual, "Oferta"}},
       "ALL\r\nSENDER CONTAINS \"jan@x.pl\"\r\nSUBJECT NOT-EQUAL \"Oferta\"\r\n",
       "1 [1 1 jan@x.pl] [3 6 Oferta]"},
      {"value with quotes",
       fmAny,
       {{ffText, foContains, "a \"b\" c"}},
       "ANY\r\nTEXT CONTAINS \"a \"b\" c\"\r\n",
       "2 [4 1 a \"b\" c]"},
      {"value with a line break",
       fmAny,
       {{ffSubject, foContains, "x\r\nHEADER NOT-CONTAINS \"zz"}},
       "ANY\r\nSUBJECT CONTAINS \"x HEADER NOT-CONTAINS \"zz\"\r\n",
       "2 [3 1 x HEADER NOT-CONTAINS \"zz]"},
      {"lone breaks", fmAll, {{ffHeader, foEqual, "a\nb\rc"}}, "ALL\r\nHEADER EQUAL \"a b c\"\r\n", "1 [5 5 a b c]"},
      {"unknown field", fmAll, {{ffNone, foEqual, "x"}}, "ALL\r\n EQUAL \"x\"\r\n", "1 [0 5 x]"},
      {"unknown operator", fmAll, {{ffSender, foNone, "x"}}, "ALL\r\nSENDER \"x\"\r\n", "1 [1 0 ]"},
      {"new rule defaults", fmAny, {{ffSender, foInGroup, "0"}}, "ANY\r\nSENDER IN-GROUP \"0\"\r\n", "2 [1 7 0]"},
      {"mode 0 writes nothing", fmNone, {{ffSender, foEqual, "x"}}, "", "0"},
      {"no clauses", fmAll, {}, "ALL\r\n", "1"},
  };
  for (const auto& c : cases) {
    TFilterExpression expression;
    expression.Mode = static_cast<std::uint8_t>(c.mode);
    for (const Clause& clause : c.clauses) {
      TFilterClause& added = expression.AddClause();
      added.Field = static_cast<std::uint8_t>(clause.field);
      added.Operator = static_cast<std::uint8_t>(clause.op);
      added.Value = QString::fromUtf8(clause.value);
    }
    const QString text = expression.GetText();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    TFilterExpression read;
    // A clause left over from before must vanish in SetText; otherwise it would show up in front
    // of the ones read.
    read.AddClause();
    read.SetText(text);
    EXPECT_EQ(Show(read), QString::fromUtf8(c.read)) << c.name;
  }
}

// Mode words are case-sensitive: "all" gives 0, yet its clauses are still read. An empty line
// between clauses yields an empty clause, a break at the end yields none. The value loses its
// first and last character whatever they are, so "3" trailing, quotes included, becomes 3"
// trailin.
TEST(MailFilter, ExpressionTextsRead) {
  const struct {
    const char* text;
    const char* read;
  } cases[] = {
      {"all\r\nSENDER EQUAL \"a\"\r\n", "0 [1 5 a]"},
      {"ANY\nSUBJECT BEGINS-WITH \"re\"\rACCOUNT EQUAL \"12\"", "2 [3 3 re] [6 5 12]"},
      {"", "0"},
      {"\r\n", "0"},
      {"ANY\r\n\r\nsender EQUAL \"a\"\r\nSENDER\r\nSENDER EQUAL\r\nSENDER EQUAL \"\r\nSENDER EQUAL x",
       "2 [0 0 ] [0 5 a] [0 0 ] [1 0 ] [1 5 ] [1 5 ]"},
      {"ANY\r\nSENDER IN-GROUP \"3\" trailing", "2 [1 7 3\" trailin]"},
  };
  for (const auto& c : cases) {
    TFilterExpression expression;
    expression.SetText(QString::fromUtf8(c.text));
    EXPECT_EQ(Show(expression), QString::fromUtf8(c.read)) << c.text;
  }
}

TEST(MailFilter, ClauseListOwnsItsClauses) {
  TFilterExpression expression;
  EXPECT_EQ(expression.Mode, fmAll);
  expression.AddClause().Value = QStringLiteral("a");
  TFilterClause& second = expression.AddClause();
  second.Value = QStringLiteral("b");
  expression.AddClause().Value = QStringLiteral("c");
  // The reference must still hold after another clause was added and, below, after the first was
  // deleted, when the clause moves from index 1 to 0.
  EXPECT_EQ(&expression.GetClause(1), &second);
  expression.DeleteClause(0);
  EXPECT_EQ(expression.GetCount(), 2);
  EXPECT_EQ(&expression.GetClause(0), &second);
  EXPECT_EQ(expression.GetClause(1).Value, u"c");
  // Two clauses are left, so 2 is the first index past the end.
  EXPECT_THROW(expression.DeleteClause(2), std::out_of_range);
  EXPECT_THROW(expression.GetClause(-1), std::out_of_range);
}

// An alarm text also loses its first and last character unchecked: Nowa without quotes becomes ow,
// and is written back with quotes. Text after SPAM is ignored, but lower-case "spam" is no action.
TEST(MailFilter, ActionTexts) {
  const struct {
    const char* text;
    int kind;
    int folder;
    const char* argument;
    const char* written;
  } cases[] = {
      {"MOVE-TO 2", faMoveTo, 2, "", "MOVE-TO 2"},
      {"COPY-TO 17", faCopyTo, 17, "", "COPY-TO 17"},
      {"MOVE-TO  -3", faMoveTo, -3, "", "MOVE-TO -3"},
      {"DELETE", faDelete, 0, "", "DELETE"},
      {"DELETE-FROM-SERVER", faDeleteFromServer, 0, "", "DELETE-FROM-SERVER"},
      {"SET-FLAG", faSetFlag, 0, "", "SET-FLAG"},
      {"STOP-PROCESSING", faStopProcessing, 0, "", "STOP-PROCESSING"},
      {"DISPLAY-ALARM \"Nowa poczta\"", faDisplayAlarm, 0, "Nowa poczta", "DISPLAY-ALARM \"Nowa poczta\""},
      {"DISPLAY-ALARM Nowa", faDisplayAlarm, 0, "ow", "DISPLAY-ALARM \"ow\""},
      {"DISPLAY-ALARM \"", faDisplayAlarm, 0, "", "DISPLAY-ALARM \"\""},
      {"DISPLAY-ALARM", faDisplayAlarm, 0, "", "DISPLAY-ALARM \"\""},
      {"SEND-SMS \"Masz \"pilną\" wiadomość\"", faSendSMS, 0, "Masz \"pilną\" wiadomość",
       "SEND-SMS \"Masz \"pilną\" wiadomość\""},
      {"RUN-APPLICATION \"/usr/bin/xmessage\"", faRunApplication, 0, "/usr/bin/xmessage",
       "RUN-APPLICATION \"/usr/bin/xmessage\""},
      {"SPAM", faSpam, 0, "", "SPAM"},
      {"SPAM extra", faSpam, 0, "", "SPAM"},
      {"spam", faNone, 0, "", ""},
      {"", faNone, 0, "", ""},
  };
  for (const auto& c : cases) {
    TMailFilterDescr rule;
    // Old values are put in first, so a case that expects 0 or an empty text proves that
    // SetActionText resets them.
    rule.FolderId = 99;
    rule.ActionText = QStringLiteral("old");
    rule.SetActionText(QString::fromUtf8(c.text));
    EXPECT_EQ(rule.ActionKind, c.kind) << c.text;
    EXPECT_EQ(rule.FolderId, c.folder) << c.text;
    EXPECT_EQ(rule.ActionText, QString::fromUtf8(c.argument)) << c.text;
    EXPECT_EQ(rule.GetActionText(), QString::fromUtf8(c.written)) << c.text;
  }
}

// 2147483648 is one more than an int can hold. A space after the number is refused too, although
// extra spaces before it are accepted.
TEST(MailFilter, FolderIdsThatAreNotIntsRaiseTheConversionError) {
  for (const char* text :
       {"MOVE-TO x", "MOVE-TO 99999999999", "COPY-TO 2147483648", "COPY-TO 12 ", "MOVE-TO", "MOVE-TO "}) {
    TMailFilterDescr rule;
    // After the exception the rule must hold no action and folder 0, not the kind it had before.
    rule.ActionKind = faSpam;
    EXPECT_THROW(rule.SetActionText(QString::fromUtf8(text)), EFilterConvertError) << text;
    EXPECT_EQ(rule.ActionKind, faNone) << text;
    EXPECT_EQ(rule.FolderId, 0) << text;
  }
  TMailFilterDescr rule;
  rule.SetActionText(QStringLiteral("COPY-TO -2147483648"));
  // Written as a subtraction because 2147483648 itself doesn't fit an int, so its negation would
  // have a wider type.
  EXPECT_EQ(rule.FolderId, -2147483647 - 1);
}

}  // namespace
}  // namespace vl
