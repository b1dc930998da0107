// Running the mail rules over one message inside a transfer worker.
//
// Contract:
// - ApplyRules walks the rows of Filters (`mail_filters` in "OrderIndex"
//   order) and tries those that are active and of the worker's direction
//   (kind 1 or 3 incoming, 2 or 3 outgoing); the first rule that applies
//   ends the walk.  Answers whether one applied.
// - A rule applies when its condition matches and its action succeeded; a
//   condition without clauses never matches; ALL needs every clause, ANY
//   one.  An action that fails, or a rule text that can't be read, lets the
//   next rule be tried.
// - Actions the worker lacks (TRuleActions answers false) do not apply.
// - IN-GROUP asks InGroup; MakeGroupLookup answers it with the contact group
//   query on a session's database (a failure counts as not in the group).
#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "mail/engine/clause_matching.h"
#include "mail/engine/mail_filter.h"

namespace orvane {
class TDataSet;
}

namespace vl {

// The texts a rule's clauses test.
struct TRuleMessage {
  QString Sender;
  QString Recipients;
  QString Subject;
  QString Text;
  QString Header;
  QString Account;
};

// What each action does in the worker; false: the action failed.
class TRuleActions {
 public:
  virtual ~TRuleActions() = default;
  virtual bool MoveTo(std::int32_t FolderId) = 0;
  virtual bool CopyTo(std::int32_t FolderId) = 0;
  virtual bool Delete() = 0;
  virtual bool DeleteFromServer() = 0;
  virtual bool SetFlag() = 0;
  virtual bool DisplayAlarm(const QString& Text) = 0;
  virtual bool SendSMS(const QString& Text) = 0;
  virtual bool RunApplication(const QString& Path) = 0;
  virtual bool MarkAsSpam() = 0;
};

enum class TRuleDirection : std::uint8_t { Incoming, Outgoing };

bool ConditionMatches(const TFilterExpression& Condition, const TRuleMessage& Message, bool Wide,
                      const TGroupLookup& InGroup);
bool ApplyRule(const QString& Expression, const QString& Action, const TRuleMessage& Message, bool Wide,
               TRuleActions& Actions, const TGroupLookup& InGroup);
bool ApplyRules(orvane::TDataSet& Filters, TRuleDirection Direction, const TRuleMessage& Message,
                TRuleActions& Actions, const TGroupLookup& InGroup);

TGroupLookup MakeGroupLookup(const std::string& SessionName, const std::string& DatabaseName);

}  // namespace vl
