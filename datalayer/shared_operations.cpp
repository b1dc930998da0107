// Small operations the section views share: checked-record sets, bulk
// selection and update by key, category colours, the spam word table, the
// white list, trusted senders, read receipts and overdue tasks.
#include <string>
#include <utility>

#include "datalayer/busy_cursor.h"
#include "datalayer/dataset_search.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/statement_cache.h"
#include "mail/engine/mail_text_routines.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TVariant;

// Word rows beyond which the spam word table is thinned out.
constexpr std::int64_t kSpamWordLimit = 50000;

// The default colours of calendar categories 1 to 12, as 0x00BBGGRR.
constexpr std::int32_t kCategoryColors[] = {0x78FCFC, 0xD6AD8D, 0x93D79C, 0xFF00FF, 0x77AEF1, 0xC0C0C0,
                                            0x7774E8, 0x00FF00, 0x0080FF, 0xDF8FA6, 0x00A8A8, 0x008000};

// Count must select a single number as its first column. It is closed again so that the cached
// statement can be reused.
std::int64_t CountOf(TVlQuery& Count) {
  Count.Open();
  const std::int64_t count = Count.Fields()[0]->AsLargeInt();
  Count.Close();
  return count;
}

}  // namespace

// Flips the membership of the current row's key; the row itself is not written. The list changes
// before the refresh, so whatever the refresh recalculates sees the new set.
void TDocDM::ToggleKey(TDataSet& DataSet, std::string_view KeyField, TKeyList& KeyList) {
  if (!DataSet.Active() || DataSet.IsEmpty()) return;
  const std::int32_t key = DataSet.FieldByName(KeyField).AsInteger();
  if (KeyList.Contains(key)) {
    KeyList.Remove(key);
  } else {
    KeyList.Add(key);
  }
  DataSet.Refresh();
}

// Replaces KeyList with the keys of the rows that pass both WhereClause and FilterEvent. It
// borrows the shared Query and must hand it back closed and unfiltered on both exits, or the
// filter would also hide rows from the next user, such as OpenOverdueTasks.
void TDocDM::SelectAllKeys(const QString& TableName, const QString& KeyField, TKeyList& KeyList,
                           const QString& WhereClause, TDataSet::TFilterRecordEvent FilterEvent) {
  TBusyCursor busy;
  const bool withFilter = static_cast<bool>(FilterEvent);
  // A filter event may read any column, so it needs whole rows; without one the key column is
  // enough. The table name is appended in both cases, as in "SELECT id FROM tasks".
  QString sql = (withFilter ? QStringLiteral("SELECT * FROM ") : QStringLiteral("SELECT ") + KeyField +
                                                                      QStringLiteral(" FROM ")) +
                TableName;
  if (!WhereClause.isEmpty()) sql += QStringLiteral("\r\nWHERE ") + WhereClause;
  Query->Close();
  Query->SetSQL(ToCp1250String(sql));
  try {
    // Only the first parameter is filled, with today's date, so WhereClause can use at most one
    // and must mean today by it.
    if (Query->Params().Count() > 0) Query->Params().GetItem(0).SetAsDate(Today());
    if (withFilter) {
      Query->SetOnFilterRecord(std::move(FilterEvent));
      Query->SetFiltered(true);
    }
    Query->Open();
    // Cleared only after the query has opened, so a statement that fails to open leaves the
    // earlier selection intact.
    KeyList.Clear();
    orvane::TField& key = Query->FieldByName(ToCp1250String(KeyField));
    for (Query->First(); !Query->Eof(); Query->Next()) KeyList.Add(key.AsInteger());
  } catch (...) {
    Query->Close();
    Query->SetFiltered(false);
    Query->SetOnFilterRecord(nullptr);
    throw;
  }
  Query->Close();
  Query->SetFiltered(false);
  Query->SetOnFilterRecord(nullptr);
}

// Writes one value into one field of every row whose key is listed, row by row through an open
// cursor. It starts no transaction itself, so after a failure the rows already posted stay changed
// unless the caller holds one.
void TDocDM::SetFieldForKeys(const QString& TableName, const QString& KeyField, const QString& FieldName,
                             const TVariant& Value, const TKeyList& KeyList) {
  TBusyCursor busy;
  TVlQuery& rows = Statements_->Get("SELECT * FROM " + ToCp1250String(TableName), true);
  rows.Open();
  try {
    const std::string key = ToCp1250String(KeyField);
    orvane::TField& field = rows.FieldByName(ToCp1250String(FieldName));
    for (int i = 0; i < KeyList.Count(); ++i) {
      // A key whose row no longer exists is skipped.
      if (!rows.Locate(key, TVariant(KeyList.Items(i)), 0)) continue;
      rows.Edit();
      field.SetAsVariant(Value);
      rows.Post();
    }
    rows.FlushBuffers();
  } catch (...) {
    // Drops the half-made edit of the failing row before the cursor closes.
    if (rows.State() == orvane::TDataSetState::dsEdit) rows.Cancel();
    rows.Close();
    throw;
  }
  rows.Close();
}

// Works on the current row of CalCategories, so the caller must have positioned it.
void TDocDM::SetCategoryColor(std::int32_t Color) {
  CalCategories->Edit();
  CalCategories->FieldByName("color").SetAsInteger(Color);
  CalCategories->Post();
}

void TDocDM::InitCategoryColors() {
  for (std::int32_t id = 1; id <= static_cast<std::int32_t>(std::size(kCategoryColors)); ++id) {
    // Ids start at 1 and the array at 0: category 1 takes the first colour and category 12 the
    // last. Categories that are not found are passed over.
    if (CalCategories->Locate("cal_category_id", TVariant(id), 0)) SetCategoryColor(kCategoryColors[id - 1]);
  }
}

// Deletes rare words, seen at most once on each side, but only when the rare ones alone exceed the
// limit. With 60000 rows of which 20000 are rare nothing happens; with 55000 rare, 5000 rows
// remain. The condition on word spares the totals row.
void TDocDM::PruneSpamWords() {
  if (CountOf(Statements_->Get("SELECT COUNT(*) FROM SPAM_BODY")) <= kSpamWordLimit) return;
  if (CountOf(Statements_->Get("SELECT COUNT(*) FROM SPAM_BODY WHERE word<>'' AND spam<=1 AND ham<=1")) <=
      kSpamWordLimit) {
    return;
  }
  Statements_->Get("DELETE FROM SPAM_BODY WHERE word<>'' AND spam<=1 AND ham<=1").ExecSQL();
}

void TDocDM::AddToWhiteList(const QString& Address) {
  if (!WhiteList->Active()) WhiteList->Open();
  const QString bare = ExtractEmailAddress(Address);
  // Text without an address, or an address already listed, adds nothing.
  if (bare.isEmpty() || ContainsText(*WhiteList, "email", bare)) return;
  WhiteList->Append();
  WhiteList->FieldByName("email").SetAsString(ToCp1250String(bare));
  WhiteList->Post();
  WhiteList->FlushBuffers();
}

bool TDocDM::IsTrustedSender(const QString& Address) {
  switch (Settings().BlockExtImages) {
    case 1: {
      // Under setting 1 both lists must already be open; they are not opened here, and the answer
      // is then no.
      if (!AllContacts->Active() || !WhiteList->Active()) return false;
      const QString bare = ExtractEmailAddress(Address);
      return ContainsText(*AllContacts, "number", bare) || ContainsText(*WhiteList, "email", bare);
    }
    case 2: return false;
    default: return true;
  }
}

bool TDocDM::IsReadReceiptRequested(TDataSet& Messages) {
  if (MailFolders->Active()) {
    const TVariant folder =
        MailFolders->Lookup("folder_id", TVariant(Messages.FieldByName("folder_id").AsInteger()), "folder_name");
    // A clear variant means that the folder was not found; the decision then rests on the
    // message's own fields, as it does when MailFolders is closed.
    if (!folder.IsClear()) {
      const std::string name = folder.AsString();
      if (name == "Spam" || name == "Kwarantanna") return false;
    }
  }
  return Messages.FieldByName("state").AsString() == "R" && !Messages.FieldByName("receipt_recipient").IsNull();
}

void TDocDM::OpenOverdueTasks() {
  Query->Close();
  // The cast drops the time of day, so a task that ends today at any hour is not yet overdue; it
  // is from tomorrow on. The result stays open in the shared Query until its next use.
  Query->SetSQL("SELECT * FROM TASKS\r\nWHERE CAST(END_DATE AS DATE)<:CURR_DATE and COMPLETED_ON IS NULL\r\n"
                "ORDER BY PRIORITY");
  Query->ParamByName("CURR_DATE").SetAsDate(Today());
  Query->Open();
}

}  // namespace vl
