// The filter and order of the message list (MailMessages) and its
// record-by-record filters.
#include <exception>
#include <utility>

#include "datalayer/busy_cursor.h"
#include "datalayer/dataset_search.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/sql_literals.h"
#include "foundation/charset_routines.h"
#include "foundation/date_time_value.h"
#include "foundation/text_routines.h"

namespace vl {

namespace {

using orvane::TDataSet;

// Runs its action when the scope ends, however it ends.
template <typename TAction>
class TAtExit {
 public:
  explicit TAtExit(TAction Action) : Action_(std::move(Action)) {}
  // An exception leaving a destructor would end the program, so a failing action is swallowed
  // here.
  ~TAtExit() {
    try {
      Action_();
    } catch (...) {
    }
  }
  // A copy would run the action a second time.
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

 private:
  TAction Action_;
};

// The text of a message column as the record filters read it: converted
// from UTF-8 to windows-1250 for a message whose charset is "utf-8".
QByteArray StoredMessageText(TDataSet& Messages, std::string_view Field) {
  const QByteArray stored = QByteArray::fromStdString(Messages.FieldByName(Field).AsString());
  const QByteArray charset = QByteArray::fromStdString(Messages.FieldByName("char_set").AsString());
  return Utf8ToWindows1250(charset, stored);
}

// The row is the list's column number and the second subscript the direction: column 1 descending
// gives "SentDateDescIndex". The names must match the index names of mail_messages.
const char* const kSortIndexes[][2] = {
    {"PriorityAscIndex", "PriorityDescIndex"},   {"SentDateAscIndex", "SentDateDescIndex"},
    {"ReceivedDateAscIndex", "ReceivedDateDescIndex"}, {"FromAscIndex", "FromDescIndex"},
    {"RecipientAscIndex", "RecipientDescIndex"}, {"SubjectAscIndex", "SubjectDescIndex"},
    {"SizeAscIndex", "SizeDescIndex"},
};

}  // namespace

// A column outside the table gives an empty name, which ApplyMessageFilter sets as it is.
std::string TDocDM::GetSortIndexName(int Column, bool Descending) {
  if (Column < 0 || Column >= static_cast<int>(std::size(kSortIndexes))) return {};
  return kSortIndexes[Column][Descending ? 1 : 0];
}

// Builds the part of the filter the engine can evaluate as text, and sets RecordFilter when a
// handler must test the rows as well. Account 0 and folder 2 add no condition. Account 3, folder 8
// and mvUnread give ACCOUNT_ID=3 AND FOLDER_ID=8 AND READ=FALSE.
QString TDocDM::MessageFilterText(std::int32_t AccountId, std::int32_t FolderId, int ViewFilter, const QString& Text,
                                  bool& RecordFilter) const {
  QStringList parts;
  if (AccountId != 0) parts << QStringLiteral("ACCOUNT_ID=") + SqlInteger(AccountId);
  if (FolderId != 2) parts << QStringLiteral("FOLDER_ID=") + SqlInteger(FolderId);
  const QDate today = DateOfValue(Today());
  const bool sevenBit = IsSevenBitText(Text.toUtf8());
  RecordFilter = false;
  switch (ViewFilter) {
    case mvToday:
      // The range is half open, so a message sent at any time of the day is in and one sent at the
      // next midnight is out.
      parts << QStringLiteral("SENT_DATE>=") + SqlDate(today) + QStringLiteral(" AND SENT_DATE<") +
                   SqlDate(today.addDays(1));
      break;
    case mvYesterday:
      parts << QStringLiteral("SENT_DATE>=") + SqlDate(today.addDays(-1)) + QStringLiteral(" AND SENT_DATE<") +
                   SqlDate(today);
      break;
    case mvUnread: parts << QStringLiteral("READ=FALSE"); break;
    case mvRead: parts << QStringLiteral("READ=TRUE"); break;
    case mvFlagged: parts << QStringLiteral("FLAGGED=TRUE"); break;
    case mvWithAttachments: parts << QStringLiteral("ATTACHMENTS=TRUE"); break;
    case mvSenderText:
    case mvSubjectText:
      if (sevenBit) {
        const QString column = ViewFilter == mvSenderText ? QStringLiteral("FROM_SORT") : QStringLiteral("SUBJECT_SORT");
        parts << SqlLikeContaining(column, Text, true);
      } else {
        // Text beyond seven bits is left to the record filter, which compares converted and
        // upper-cased text. The account and folder conditions stay in the filter text and narrow
        // the rows as well.
        RecordFilter = true;
      }
      break;
    case mvFromContacts:
    case mvRecipientText:
    case mvSearchResults: RecordFilter = true; break;
    default: break;
  }
  return parts.join(QStringLiteral(" AND "));
}

void TDocDM::FilterMailMessages(std::int32_t AccountId, std::int32_t FolderId, int ViewFilter, int SortColumn,
                                bool Descending, const QString& Text) {
  FCurrentFolderId = FolderId;
  FCheckedKeys[ckMessages].Clear();
  TBusyCursor busy;
  // The guards below are undone in reverse order: the window is enabled again first, then the
  // notifications return.
  SetMailMessagesNotifications(false);
  // The notifications come back however the filter ends.
  TAtExit reattach([this] { SetMailMessagesNotifications(true); });

  bool recordFilter = false;
  const QString filterText = MessageFilterText(AccountId, FolderId, ViewFilter, Text, recordFilter);
  TDataSet::TFilterRecordEvent handler;
  if (recordFilter) {
    // The handlers stay on the table after this method returns and read the text at each later
    // row, so it is kept in a member. It is upper-cased once here because MessageFieldsContain
    // upper-cases the stored text.
    FFilterText = Text.toUpper();
    switch (ViewFilter) {
      case mvFromContacts: handler = [this](TDataSet& D, bool& Accept) { Accept = MessageFromContact(D); }; break;
      case mvSenderText:
        handler = [this](TDataSet& D, bool& Accept) { Accept = MessageFieldsContain(D, {"from"}); };
        break;
      case mvRecipientText:
        handler = [this](TDataSet& D, bool& Accept) {
          Accept = MessageFieldsContain(D, {"recipients", "cc_list", "bcc_list"});
        };
        break;
      case mvSubjectText:
        handler = [this](TDataSet& D, bool& Accept) { Accept = MessageFieldsContain(D, {"subject"}); };
        break;
      // Only mvSearchResults gets here, as the other views that set recordFilter have their own
      // case.
      default: handler = [this](TDataSet& D, bool& Accept) { Accept = MessageInResults(D); }; break;
    }
  }
  const std::string indexName = GetSortIndexName(SortColumn, Descending);

  TDocDMHost* host = Host();
  if (host != nullptr) host->SetMainWindowEnabled(false);
  TAtExit restore([this, host] {
    if (FSearchProgress != nullptr && FSearchProgress->Visible) {
      FSearchProgress->Visible = false;
      if (host != nullptr) host->SearchProgressChanged(*FSearchProgress);
    }
    if (host != nullptr) host->SetMainWindowEnabled(true);
  });
  if (recordFilter && FSearchProgress != nullptr) {
    FSearchProgress->Visible = true;
    FSearchProgress->Indefinite = true;
    FSearchProgress->CancelVisible = false;
    if (host != nullptr) host->SearchProgressChanged(*FSearchProgress);
  }
  ApplyMessageFilter(indexName, filterText, std::move(handler));
  MailMessages->First();
  // The checked keys were emptied at the start, so the first row of the new list becomes the only
  // checked one.
  if (!MailMessages->IsEmpty()) FCheckedKeys[ckMessages].Add(MailMessages->FieldByName("mail_msg_id").AsInteger());
  if (host != nullptr) {
    // Runs before the guards end, so the view is rebuilt while the notifications are still off.
    if (TMailViewHook* view = host->MailView()) view->UpdateListView();
  }
}

void TDocDM::ApplyMessageFilter(const std::string& IndexName, const QString& FilterText,
                                TDataSet::TFilterRecordEvent RecordFilter) {
  const std::string text = ToCp1250String(FilterText);
  // A filter text in force over the same order is replaced in one pass;
  // anything else is taken down and made anew over the new order.
  if (MailMessages->Filtered() && !MailMessages->OnFilterRecord() && !RecordFilter && !text.empty() &&
      MailMessages->IndexName() == IndexName) {
    MailMessages->SetFilter(text);
    return;
  }
  // Filtering goes off first so that no mix of old and new index, text and handler is applied to
  // the rows.
  MailMessages->SetFiltered(false);
  MailMessages->SetOnFilterRecord(nullptr);
  MailMessages->SetIndexName(IndexName);
  MailMessages->SetFilter(text);
  MailMessages->SetOnFilterRecord(std::move(RecordFilter));
  // Without a text or a handler, as for all accounts in folder 2 with no view filter, the table
  // stays unfiltered.
  MailMessages->SetFiltered(!text.empty() || MailMessages->OnFilterRecord());
}

// ---- record filters: a failure rejects the row ----

bool TDocDM::MessageInResults(TDataSet& Messages) {
  // Closed or empty results reject each row. Otherwise Lookup returns a clear value when no result
  // has this message's id.
  try {
    if (!Results->Active() || Results->IsEmpty()) return false;
    const std::int32_t message = Messages.FieldByName("mail_msg_id").AsInteger();
    return !Results->Lookup("Result_id", orvane::TVariant(message), "Result_id").IsClear();
  } catch (const std::exception&) {
    return false;
  }
}

bool TDocDM::MessageFromContact(TDataSet& Messages) {
  try {
    if (!AllContacts->Active()) return false;
    // Cleared for each row so that the address of an earlier message cannot be matched against
    // this one.
    FScratchAddress = {};
    if (!ParseFirstAddress(FromCp1250(StoredMessageText(Messages, "from")), FScratchAddress)) return false;
    // The sender's address is searched for in the "number" column of the contacts. An empty one is
    // turned away first.
    return !FScratchAddress.Address.isEmpty() && ContainsText(*AllContacts, "number", FScratchAddress.Address);
  } catch (const std::exception&) {
    return false;
  }
}

bool TDocDM::MessageFieldsContain(TDataSet& Messages, std::initializer_list<std::string_view> Fields) {
  try {
    for (const std::string_view field : Fields) {
      // One matching field is enough. An empty search text is contained in any text, so it accepts
      // the row, while an error ends the test without trying the remaining fields.
      if (FromCp1250(StoredMessageText(Messages, field)).toUpper().contains(FFilterText)) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace vl
