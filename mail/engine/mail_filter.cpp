/*
 * Turns mail rules into their stored texts and back: an expression into a mode line plus one line
 * per clause, an action into a single line. Both directions go through the same keyword tables,
 * where the index is the numeric code. Writing looks a code up with Keyword and reading searches
 * with Code, so unknown input becomes code 0 instead of an error. The one reading failure that
 * throws is a folder id that ParseDecimalInt rejects.
 */
#include "mail/engine/mail_filter.h"

#include <array>
#include <limits>

#include <QStringList>

#include "mail/engine/text_lines.h"

namespace vl {
namespace {

// Keyword tables, indexed by code (index 0: no keyword).
const std::array<const char16_t*, 7> kFields = {u"",     u"SENDER", u"RECIPIENT", u"SUBJECT",
                                                u"TEXT", u"HEADER", u"ACCOUNT"};
// The position must equal the TFilterOperator value, for example IN-GROUP at 7 for foInGroup; a
// reordered entry would give stored rules another meaning.
const std::array<const char16_t*, 8> kOperators = {u"",          u"CONTAINS", u"NOT-CONTAINS", u"BEGINS-WITH",
                                                   u"ENDS-WITH", u"EQUAL",    u"NOT-EQUAL",    u"IN-GROUP"};
const std::array<const char16_t*, 11> kActions = {
    u"",         u"MOVE-TO",         u"COPY-TO",       u"DELETE",   u"DELETE-FROM-SERVER",
    u"SET-FLAG", u"STOP-PROCESSING", u"DISPLAY-ALARM", u"SEND-SMS", u"RUN-APPLICATION",
    u"SPAM"};

template <std::size_t N>
QString Keyword(const std::array<const char16_t*, N>& table, std::uint8_t code) {
  // A code beyond the table gives an empty string, which callers write as no keyword.
  return code < N ? QString::fromUtf16(table[code]) : QString();
}

template <std::size_t N>
std::uint8_t Code(const std::array<const char16_t*, N>& table, QStringView keyword) {
  for (std::size_t i = 1; i < N; ++i) {
    if (keyword == QStringView(table[i])) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

// The text without its first and last character; empty when that leaves
// nothing.
QString Unquoted(const QString& text) { return text.size() <= 2 ? QString() : text.mid(1, text.size() - 2); }

// An empty result tells GetText to write nothing at all, clauses included.
QString ModeLine(std::uint8_t mode) {
  if (mode == fmAll) return QStringLiteral("ALL");
  if (mode == fmAny) return QStringLiteral("ANY");
  return QString();
}

bool IsTextAction(std::uint8_t kind) { return kind == faDisplayAlarm || kind == faSendSMS || kind == faRunApplication; }

}  // namespace

// On failure value is left untouched, so the caller's default survives. Blanks after the digits
// are refused, as is a sign with no digits.
bool ParseDecimalInt(const QString& text, int& value) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  long long number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    number = number * 10 + (text[i].unicode() - u'0');
    // Checking at each digit keeps number far from long long overflow, however long the text is.
    // The limit is one above the int maximum so that -2147483648 can pass here; 2147483648 without
    // a sign passes too and is refused by the range check below.
    if (number > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) number = -number;
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(number);
  return true;
}

// Quotes inside the value are not escaped. They survive because reading strips just the outermost
// two characters: a"b is written as "a"b" and comes back as a"b.
QString ClauseToText(const TFilterClause& clause) {
  QString line = Keyword(kFields, clause.Field) + u' ';
  const QString op = Keyword(kOperators, clause.Operator);
  if (!op.isEmpty()) line += op + u' ';
  return line + u'"' + JoinTextLines(clause.Value) + u'"';
}

// Only the first two blanks separate, so later ones stay in the value. For SUBJECT CONTAINS "big
// sale", first is 7, rest starts at CONTAINS, second is 8, and the value becomes big sale.
TFilterClause TextToClause(const QString& line) {
  TFilterClause clause;
  const qsizetype first = line.indexOf(u' ');
  if (first < 0) return clause;
  clause.Field = Code(kFields, QStringView(line).left(first));
  const QString rest = line.mid(first + 1);
  const qsizetype second = rest.indexOf(u' ');
  if (second < 0) return clause;
  clause.Operator = Code(kOperators, QStringView(rest).left(second));
  clause.Value = Unquoted(rest.mid(second + 1));
  return clause;
}

// Clauses are held by pointer, so the returned reference stays valid when the vector grows.
TFilterClause& TFilterExpression::AddClause() {
  clauses_.push_back(std::make_unique<TFilterClause>());
  return *clauses_.back();
}

void TFilterExpression::DeleteClause(int index) {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("clause index out of range");
  clauses_.erase(clauses_.begin() + index);
}

TFilterClause& TFilterExpression::GetClause(int index) {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("clause index out of range");
  return *clauses_[static_cast<std::size_t>(index)];
}

const TFilterClause& TFilterExpression::GetClause(int index) const {
  return const_cast<TFilterExpression*>(this)->GetClause(index);
}

QString TFilterExpression::GetText() const {
  const QString mode = ModeLine(Mode);
  if (mode.isEmpty()) return QString();
  QString text = mode + QStringLiteral("\r\n");
  for (const auto& clause : clauses_) text += ClauseToText(*clause) + QStringLiteral("\r\n");
  return text;
}

void TFilterExpression::SetText(const QString& text) {
  QStringList lines = SplitTextLines(text);
  // last() needs a non-empty list. Without this removal the closing CR LF that GetText writes
  // would come back as an extra empty clause on every load.
  if (lines.last().isEmpty()) lines.removeLast();  // the break that ends the last line
  clauses_.clear();
  if (lines.isEmpty()) {
    Mode = fmNone;
    return;
  }
  // Any other first line gives fmNone, yet the lines after it are still read as clauses.
  Mode = lines.first() == u"ALL" ? fmAll : lines.first() == u"ANY" ? fmAny : fmNone;
  for (qsizetype i = 1; i < lines.size(); ++i) AddClause() = TextToClause(lines[i]);
}

QString TMailFilterDescr::GetActionText() const {
  switch (ActionKind) {
    case faMoveTo:
    case faCopyTo:
      return Keyword(kActions, ActionKind) + u' ' + QString::number(FolderId);
    case faDisplayAlarm:
    case faSendSMS:
    case faRunApplication:
      return Keyword(kActions, ActionKind) + QStringLiteral(" \"") + ActionText + u'"';
    default:
      return Keyword(kActions, ActionKind);
  }
}

// For MOVE-TO 12 the blank is at 7, the argument is 12 and FolderId becomes 12.
void TMailFilterDescr::SetActionText(const QString& text) {
  ActionKind = faNone;
  FolderId = 0;
  ActionText.clear();
  const qsizetype blank = text.indexOf(u' ');
  const QString argument = blank < 0 ? QString() : text.mid(blank + 1);
  const std::uint8_t kind = Code(kActions, blank < 0 ? QStringView(text) : QStringView(text).left(blank));
  if (kind == faMoveTo || kind == faCopyTo) {
    int folder = 0;
    if (!ParseDecimalInt(argument, folder)) {
      throw EFilterConvertError(
          QStringLiteral("'%1' nie jest poprawną wartością całkowitą").arg(argument).toStdString());
    }
    FolderId = folder;
  } else if (IsTextAction(kind)) {
    ActionText = Unquoted(argument);
  }
  // Set last, so that a throw above leaves the action at faNone and not a move with folder 0.
  ActionKind = kind;
}

}  // namespace vl
