// The mail rule model: a condition (TFilterExpression, made of TFilterClause
// items) and one action (TMailFilterDescr), with the exact stored texts of
// the two memo columns of a rule, "Expression" and "Action".
//
// Expression text: lines ended by CR LF (reading also takes a lone LF or
// CR).  The first line is "ALL" or "ANY"; mode 0 writes nothing at all.
// Each further line is a clause: the field keyword, a blank, the operator
// keyword, a blank and the value in double quotes; an unknown field writes
// nothing before its blank, an unknown operator writes nothing, its blank
// included.  Keywords are compared case-sensitively.  A line break inside a
// value is written as one blank, so a value can never add a line (a clause)
// of its own.
//
// Action text: one line, "MOVE-TO " + folder id, "COPY-TO " + folder id,
// "DELETE", "DELETE-FROM-SERVER", "SET-FLAG", "STOP-PROCESSING",
// "DISPLAY-ALARM \"" + text + "\"", "SEND-SMS \"" + text + "\"",
// "RUN-APPLICATION \"" + text + "\"", "SPAM", or empty for kind 0.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QString>

namespace vl {

// Fields: the text of the message a clause tests.
enum TFilterField : std::uint8_t {
  ffNone = 0,       // unknown; tests an empty text
  ffSender = 1,     // "SENDER": the From address text
  ffRecipient = 2,  // "RECIPIENT": recipients, CC and BCC joined by ", "
  ffSubject = 3,    // "SUBJECT"
  ffText = 4,       // "TEXT": the displayable body text
  ffHeader = 5,     // "HEADER": all header lines, name and value joined by "="
  ffAccount = 6,    // "ACCOUNT": the account id in decimal
};

// Operators: how the lower-cased text and value compare.
enum TFilterOperator : std::uint8_t {
  foNone = 0,         // never holds
  foContains = 1,     // "CONTAINS"
  foNotContains = 2,  // "NOT-CONTAINS"
  foBeginsWith = 3,   // "BEGINS-WITH"
  foEndsWith = 4,     // "ENDS-WITH"
  foEqual = 5,        // "EQUAL"
  foNotEqual = 6,     // "NOT-EQUAL"
  foInGroup = 7,      // "IN-GROUP": an address of the text is in the contact group whose id is the value
};

// Expression modes.
enum TFilterMode : std::uint8_t { fmNone = 0, fmAll = 1, fmAny = 2 };

// Actions.
enum TFilterAction : std::uint8_t {
  faNone = 0,
  faMoveTo = 1,            // "MOVE-TO" folder id
  faCopyTo = 2,            // "COPY-TO" folder id
  faDelete = 3,            // "DELETE"
  faDeleteFromServer = 4,  // "DELETE-FROM-SERVER"
  faSetFlag = 5,           // "SET-FLAG"
  faStopProcessing = 6,    // "STOP-PROCESSING"
  faDisplayAlarm = 7,      // "DISPLAY-ALARM" text
  faSendSMS = 8,           // "SEND-SMS" text
  faRunApplication = 9,    // "RUN-APPLICATION" text
  faSpam = 10,             // "SPAM"
};

// The folder id of a MOVE-TO or COPY-TO action text is not a number (or not
// an int).
class EFilterConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TFilterClause {
  std::uint8_t Field = ffNone;
  std::uint8_t Operator = foNone;
  QString Value;
};

// One clause line of the expression text, and back.  Reading: the word
// before the first blank is the field keyword (no blank: field 0, operator
// 0, empty value); of the rest, the word before its first blank is the
// operator keyword and what follows that blank, without its first and last
// character, the value (no second blank: operator 0, empty value; a rest of
// one character or none: empty value).
QString ClauseToText(const TFilterClause& clause);
TFilterClause TextToClause(const QString& line);

class TFilterExpression {
 public:
  TFilterExpression() = default;
  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;

  // 0 none, 1 ALL (every clause must hold), 2 ANY (one suffices).
  std::uint8_t Mode = fmAll;

  // A new empty clause appended at the end; it lives until deleted or until
  // the expression is.
  TFilterClause& AddClause();
  // Index out of range: std::out_of_range.
  void DeleteClause(int index);
  TFilterClause& GetClause(int index);
  const TFilterClause& GetClause(int index) const;
  int GetCount() const { return static_cast<int>(clauses_.size()); }

  QString GetText() const;
  // Replaces mode and clauses: no lines gives mode 0; a first line "ALL"
  // gives 1, "ANY" 2, anything else 0 and is never a clause; every further
  // line is a clause (TextToClause).
  void SetText(const QString& text);

 private:
  std::vector<std::unique_ptr<TFilterClause>> clauses_;
};

class TMailFilterDescr {
 public:
  TFilterExpression Expression;
  std::uint8_t ActionKind = faNone;
  int FolderId = 0;
  QString ActionText;

  QString GetActionText() const;
  // Reads an action line: the keyword is the text before the first blank
  // (the whole text without one), the argument what follows it.  Kind,
  // folder id and text are reset first (kind 0 for an unknown keyword).
  // MOVE-TO and COPY-TO read the argument as a decimal folder id (leading
  // blanks skipped) and throw EFilterConvertError when it is not one, the
  // kind then staying 0; DISPLAY-ALARM, SEND-SMS and RUN-APPLICATION take
  // the argument without its first and last character.
  void SetActionText(const QString& text);
};

// A decimal int: leading blanks, an optional sign and digits only.
bool ParseDecimalInt(const QString& text, int& value);

}  // namespace vl
