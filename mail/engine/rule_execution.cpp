/*
 * Decides which mail rule applies to a message and carries out its action through the worker's
 * TRuleActions. ApplyRules walks the rule rows and hands each eligible one to ApplyRule, which
 * parses both texts, tests the condition clause by clause and only then runs the action. A false
 * result at any of these stages means "not applied" and sends the walk on to the next row. Group
 * clauses call back through InGroup, which MakeGroupLookup can supply as a database query.
 */
#include "mail/engine/rule_execution.h"

#include <memory>

#include "datalayer/engine_text.h"
#include "datalayer/vl_database.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/field.h"

namespace vl {

namespace {

// Returns a reference to avoid copying message texts, so the fallback for an unknown field is a
// static string that outlives the call.
const QString& ClauseText(const TRuleMessage& Message, std::uint8_t Field) {
  static const QString empty;
  switch (Field) {
    case ffSender: return Message.Sender;
    case ffRecipient: return Message.Recipients;
    case ffSubject: return Message.Subject;
    case ffText: return Message.Text;
    case ffHeader: return Message.Header;
    case ffAccount: return Message.Account;
    default: return empty;
  }
}

bool ClauseHolds(const TFilterClause& Clause, const TRuleMessage& Message, bool Wide, const TGroupLookup& InGroup) {
  const QString& text = ClauseText(Message, Clause.Field);
  // The narrow form matches on the text converted to code page 1250, the wide one on the QString
  // itself.
  return Wide ? ClauseMatchesWide(Clause, text, InGroup) : ClauseMatches(Clause, ToCp1250(text), InGroup);
}

bool RunAction(const TMailFilterDescr& Rule, TRuleActions& Actions) {
  switch (Rule.ActionKind) {
    // Succeeds without touching Actions, as faStopProcessing does: a matching rule of either kind
    // ends the walk and so shields the message from later rules.
    case faNone: return true;
    case faMoveTo: return Actions.MoveTo(Rule.FolderId);
    case faCopyTo: return Actions.CopyTo(Rule.FolderId);
    case faDelete: return Actions.Delete();
    case faDeleteFromServer: return Actions.DeleteFromServer();
    case faSetFlag: return Actions.SetFlag();
    case faStopProcessing: return true;
    case faDisplayAlarm: return Actions.DisplayAlarm(Rule.ActionText);
    case faSendSMS: return Actions.SendSMS(Rule.ActionText);
    case faRunApplication: return Actions.RunApplication(Rule.ActionText);
    case faSpam: return Actions.MarkAsSpam();
    // An unknown action counts as failed, so later rules still get their turn.
    default: return false;
  }
}

}  // namespace

bool ConditionMatches(const TFilterExpression& Condition, const TRuleMessage& Message, bool Wide,
                      const TGroupLookup& InGroup) {
  // Without this check an empty condition in ALL mode would fall through its loop and match every
  // message.
  if (Condition.GetCount() == 0) return false;
  if (Condition.Mode == fmAll) {
    for (int i = 0; i < Condition.GetCount(); ++i) {
      if (!ClauseHolds(Condition.GetClause(i), Message, Wide, InGroup)) return false;
    }
    return true;
  }
  if (Condition.Mode == fmAny) {
    for (int i = 0; i < Condition.GetCount(); ++i) {
      if (ClauseHolds(Condition.GetClause(i), Message, Wide, InGroup)) return true;
    }
  }
  // Reached when no ANY clause held, or when the mode is neither ALL nor ANY.
  return false;
}

bool ApplyRule(const QString& Expression, const QString& Action, const TRuleMessage& Message, bool Wide,
               TRuleActions& Actions, const TGroupLookup& InGroup) {
  TMailFilterDescr rule;
  rule.Expression.SetText(Expression);
  try {
    rule.SetActionText(Action);
  } catch (const EFilterConvertError&) {
    return false;
  }
  // The condition is tested first because actions have side effects; a rule that doesn't match
  // must not reach RunAction.
  if (!ConditionMatches(rule.Expression, Message, Wide, InGroup)) return false;
  return RunAction(rule, Actions);
}

bool ApplyRules(orvane::TDataSet& Filters, TRuleDirection Direction, const TRuleMessage& Message,
                TRuleActions& Actions, const TGroupLookup& InGroup) {
  // Kind 3 serves both directions: an outgoing run takes kinds 2 and 3 and skips 1.
  const int ownKind = Direction == TRuleDirection::Incoming ? 1 : 2;
  const bool wide = Direction == TRuleDirection::Incoming;
  for (Filters.First(); !Filters.Eof(); Filters.Next()) {
    if (!Filters.FieldByName("active").AsBoolean()) continue;
    const int kind = Filters.FieldByName("kind").AsInteger();
    if (kind != ownKind && kind != 3) continue;
    const QString expression = FromCp1250(Filters.FieldByName("expression").AsString());
    const QString action = FromCp1250(Filters.FieldByName("action").AsString());
    // True needs both a match and a successful action, so a failed MoveTo, for example, lets the
    // next row be tried.
    if (ApplyRule(expression, action, Message, wide, Actions, InGroup)) return true;
  }
  return false;
}

TGroupLookup MakeGroupLookup(const std::string& SessionName, const std::string& DatabaseName) {
  // The names are captured by value because the returned function outlives this call's arguments;
  // each lookup builds its own query from them.
  return [SessionName, DatabaseName](int GroupId, const QString& Address) {
    TVlQuery query;
    query.SetSessionName(SessionName);
    query.SetDatabaseName(DatabaseName);
    query.SetSQLLines({"SELECT * FROM GROUPS G, GROUP_ADDRESSES GA, ADDRESS_BOOK A, CONTACTS C",
                       "WHERE G.GROUP_ID=:GROUP_ID", "AND G.GROUP_ID=GA.GROUP_ID", "AND GA.ADDRESS_ID=A.ADDRESS_ID",
                       "AND A.ADDRESS_ID=C.ADDRESS_ID", "AND C.CONTACT_TYPE_ID=3",
                       "AND UPPER(C.NUMBER)=UPPER(:EMAIL)"});
    try {
      query.ParamByName("GROUP_ID").SetAsInteger(GroupId);
      query.ParamByName("EMAIL").SetAsString(ToCp1250String(Address));
      query.Open();
      // Only the existence of a joined row matters, so an address found several times in the group
      // counts the same as once.
      const bool found = !query.IsEmpty();
      query.Close();
      query.UnPrepare();
      return found;
    } catch (...) {
      return false;
    }
  };
}

}  // namespace vl
