// Persons and groups: editing a person in place inside a transaction,
// deleting persons with every row that refers to them (one transaction per
// person), duplicate names, connections, group membership, and the person's
// mail.
#include <memory>
#include <string>

#include "datalayer/busy_cursor.h"
#include "datalayer/dataset_states.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/statement_cache.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TVariant;

// The statement with its two parameters ADDRESS_ID and GROUP_ID set.
TVlQuery& ForPair(TVlQuery& Query, std::int32_t AddressId, std::int32_t GroupId) {
  // Parameters are set by name, so the order in which a statement mentions them does not matter,
  // but it must contain both.
  Query.ParamByName("ADDRESS_ID").SetAsInteger(AddressId);
  Query.ParamByName("GROUP_ID").SetAsInteger(GroupId);
  return Query;
}

// Opens Query on SQL with the integer parameter ADDRESS_ID.
void OpenForAddress(TVlQuery& Query, const char* SQL, std::int32_t AddressId) {
  // DeleteSelectedAddresses uses the same query objects for one person after another, so the
  // previous person's rows are closed first.
  Query.Close();
  Query.SetSQL(SQL);
  Query.ParamByName("ADDRESS_ID").SetDataType(orvane::TFieldType::ftInteger);
  Query.ParamByName("ADDRESS_ID").SetAsInteger(AddressId);
  Query.Open();
}

// Empties whatever the data set currently shows, so it must already be limited to one person's
// rows. Delete brings the following row under the cursor, which is why the loop has no Next: three
// rows take three deletes at the same place.
void DeleteAllRows(TDataSet& DataSet) {
  if (!DataSet.Active()) DataSet.Open();
  DataSet.First();
  while (!DataSet.IsEmpty() && !DataSet.Eof()) DataSet.Delete();
}

}  // namespace

// Must run once per data module: a second call would wrap the handlers already chained, and each
// would then run twice for one event.
void TDocDM::InstallStorageHandlers() {
  const auto chain = [](TDataSet::TNotifyEvent& Event, TDataSet::TNotifyEvent Handler) {
    // The handler set earlier is moved into the new one and runs first, so it is kept rather than
    // replaced.
    Event = [before = std::move(Event), Handler = std::move(Handler)](TDataSet& D) {
      if (before) before(D);
      Handler(D);
    };
  };
  chain(MailFolders->BeforeDelete, [this](TDataSet&) { MailFoldersBeforeDelete(); });
  // The person's addresses have to be collected before the first message is filtered, since the
  // filter compares with that list.
  chain(AddressMail->BeforeOpen, [this](TDataSet&) { AddressMailBeforeOpen(); });
  // A refresh keeps the rows the filter accepted before; the person's
  // addresses changed, so the filter is put in anew.
  chain(AddressMail->BeforeRefresh, [this](TDataSet&) {
    AddressMailBeforeOpen();
    InstallAddressMailFilter();
  });
  InstallAddressMailFilter();
}

void TDocDM::InstallAddressMailFilter() {
  AddressMail->SetOnFilterRecord([this](TDataSet& D, bool& Accept) { Accept = AddressMailFilterRecord(D); });
}

// Points the detail sets at the person under one cursor: AddressBook while a person is edited or
// deleted, SelAddress while the list is browsed. The queries take it as a data source, the tables
// as a master source.
void TDocDM::SetAddressDetailSource(orvane::TDataSource* DataSource) {
  for (TVlQuery* detail : {PrivContacts, HomeContacts, WorkContacts, Additions}) detail->SetDataSource(DataSource);
  for (TVlTable* detail : {AddressAnnivers, Connections}) detail->SetMasterSource(DataSource);
}

// PostAddressEdit and CancelAddressEdit detach the handler before they reopen the list, so that
// their own cursor moves do not set it off.
void TDocDM::AttachSelAddressBeforeScroll(bool Attached) {
  if (Attached) {
    SelAddress->BeforeScroll = [this](TDataSet&) { SelAddressBeforeScroll(); };
  } else {
    SelAddress->BeforeScroll = nullptr;
  }
}

void TDocDM::ReopenSelAddress() {
  SelAddress->Close();
  SelAddress->Open();
  // Ends the link to AddressBook that an edit, an insert or a deletion has set up.
  SetAddressDetailSource(DataSourceOf(*SelAddress));
}

// AddressId reaches only the four queries. The two tables are merely refreshed and take their
// person from the master source, so the caller must have that source on the same person.
void TDocDM::FollowPerson(std::int32_t AddressId) {
  for (TVlQuery* detail : {PrivContacts, HomeContacts, WorkContacts, Additions}) {
    detail->Close();
    detail->ParamByName("ADDRESS_ID").SetDataType(orvane::TFieldType::ftInteger);
    detail->ParamByName("ADDRESS_ID").SetAsInteger(AddressId);
    detail->Open();
  }
  for (TVlTable* detail : {AddressAnnivers, Connections}) {
    if (!detail->Active()) detail->Open();
    detail->Refresh();
  }
}

bool TDocDM::BeginAddressEdit() {
  // Relinking the details moves their cursors, so the positions are saved first and restored below
  // whether or not the edit began.
  AddressSection->SaveBookmarks();
  bool editing = false;
  try {
    const std::int32_t person = SelAddress->FieldByName("address_id").AsInteger();
    if (!AddressBook->Active()) AddressBook->Open();
    // The exception is caught just below, so a person who is no longer in the table ends in the
    // same clean-up and a false result.
    if (!AddressBook->Locate("address_id", TVariant(person), 0)) throw EVelmoError(QStringLiteral("address_id"));
    SetAddressDetailSource(DataSourceOf(*AddressBook));
    DocDB->StartTransaction();
    AddressBook->Edit();
    // Set last, so true means that the transaction is open and the record is in edit state.
    // PostAddressEdit or CancelAddressEdit has to follow.
    editing = true;
  } catch (...) {
    CancelQuietly(*AddressBook);
    // The failure may have come before StartTransaction, hence the test.
    if (DocDB->InTransaction()) DocDB->Rollback();
    AddressBook->Refresh();
    // The id is read before the list is reopened, so that the list can be put back on the same
    // person.
    const std::int32_t person = AddressBook->IsEmpty() ? 0 : AddressBook->FieldByName("address_id").AsInteger();
    ReopenSelAddress();
    SelAddress->Locate("address_id", TVariant(person), 0);
  }
  AddressSection->RestoreBookmarks();
  AttachSelAddressBeforeScroll(true);
  return editing;
}

bool TDocDM::BeginAddressInsert() {
  bool inserting = false;
  try {
    if (!AddressBook->Active()) AddressBook->Open();
    if (!SelAddress->IsEmpty()) {
      AddressBook->Locate("address_id", TVariant(SelAddress->FieldByName("address_id").AsInteger()), 0);
    }
    SetAddressDetailSource(DataSourceOf(*AddressBook));
    DocDB->StartTransaction();
    AddressBook->Append();
    // The row is posted while still blank so that it exists and has an address_id, which
    // FollowPerson needs to open the contact queries for it. It is then edited like an existing
    // person. As all this happens inside the transaction, a rollback takes the blank row away
    // again.
    AddressBook->Post();
    FollowPerson(AddressBook->FieldByName("address_id").AsInteger());
    AddressBook->Edit();
    inserting = true;
  } catch (...) {
    CancelQuietly(*AddressBook);
    if (DocDB->InTransaction()) DocDB->Rollback();
    ReopenSelAddress();
  }
  if (AddressBook->Active() && !AddressBook->IsEmpty()) {
    SelAddress->Locate("address_id", TVariant(AddressBook->FieldByName("address_id").AsInteger()), 0);
  }
  return inserting;
}

bool TDocDM::PostAddressEdit() {
  TBusyCursor busy;
  // Reopening and locating below move the list's cursor, which must not trigger the scroll
  // handler.
  AttachSelAddressBeforeScroll(false);
  bool saved = false;
  try {
    // A connection still being typed is posted first, so that it goes into the same commit as the
    // person. Data sets that are not in edit state are left alone.
    if (Connections->Active() && IsEditing(*Connections)) Connections->Post();
    if (IsEditing(*AddressBook)) AddressBook->Post();
    if (DocDB->InTransaction()) DocDB->Commit(true);
    Doc->FlushBuffers();
    saved = true;
  } catch (...) {
    saved = false;
  }
  // Remembered before the list is rebuilt; 0 means that there is no person to return to.
  const std::int32_t person =
      AddressBook->Active() && !AddressBook->IsEmpty() ? AddressBook->FieldByName("address_id").AsInteger() : 0;
  AddressSection->SaveBookmarks();
  TAddressViewHook* view = Host() != nullptr ? Host()->AddressView() : nullptr;
  if (view != nullptr && view->LetterFilterOn()) {
    const QString name = person != 0 ? FromCp1250(AddressBook->FieldByName("search_name").AsString()) : QString();
    // The list goes to the first character of the saved search name, since the edit may have
    // changed it: a person renamed from Adams to Baker is looked for under B. An empty name goes
    // under #.
    view->ShowLetter(name.isEmpty() ? QChar(u'#') : name.at(0));
    // ReopenSelAddress would restore this link, but it is not called on this path.
    SetAddressDetailSource(DataSourceOf(*SelAddress));
  } else {
    ReopenSelAddress();
  }
  AddressSection->RestoreBookmarks();
  // After saving, the person is the only one checked, or nobody is if the list does not contain
  // that person.
  FCheckedKeys[ckPersons].Clear();
  if (person != 0 && SelAddress->Active() && SelAddress->Locate("address_id", TVariant(person), 0)) {
    FCheckedKeys[ckPersons].Add(person);
  }
  return saved;
}

void TDocDM::CancelAddressEdit() {
  // Pending edits are dropped in both data sets before the rollback, so neither is left in edit
  // state on rows that the rollback withdraws.
  CancelQuietly(*Connections);
  AttachSelAddressBeforeScroll(false);
  CancelQuietly(*AddressBook);
  // This also undoes rows posted since the edit began, among them the blank person that
  // BeginAddressInsert posts.
  if (DocDB->InTransaction()) DocDB->Rollback();
  AddressSection->SaveBookmarks();
  ReopenSelAddress();
  AddressSection->RestoreBookmarks();
}

// Deletes one person in a transaction of its own; false means that the person was not found or
// that everything was rolled back. AddressBook must be open and the detail sets linked to it,
// because AddressAnnivers finds its rows through that link. The four queries belong to the caller,
// who also closes them.
bool TDocDM::DeletePerson(std::int32_t AddressId, TVlQuery& WorkgroupRows, TVlQuery& InvitationRows,
                          TVlQuery& ConnectionRows, TVlQuery& GroupLinkRows) {
  if (!AddressBook->Locate("address_id", TVariant(AddressId), 0)) return false;
  // Puts the contact queries and the anniversaries on this person; the loop below deletes whatever
  // they show.
  FollowPerson(AddressId);
  OpenAddressWorkgroups(WorkgroupRows, AddressId);
  OpenAddressInvitations(InvitationRows, AddressId);
  OpenAddressConnections(ConnectionRows, AddressId);
  OpenAddressGroupLinks(GroupLinkRows, AddressId);
  try {
    DocDB->StartTransaction();
    AddressBook->Edit();
    // The person's row points at two contact entries that are about to be deleted, so these
    // references are cleared and posted first.
    AddressBook->FieldByName("default_phone_id").Clear();
    AddressBook->FieldByName("default_e_mail_id").Clear();
    AddressBook->Post();
    AddressBook->Edit();
    // The dependent rows go before the person, so that no row is left referring to a missing one.
    // ConnectionRows is used here, as it finds the person on either side of a connection.
    for (TDataSet* rows : std::initializer_list<TDataSet*>{&WorkgroupRows, &InvitationRows, AddressAnnivers,
                                                           &ConnectionRows, &GroupLinkRows, PrivContacts, HomeContacts, WorkContacts,
                                                           Additions}) {
      DeleteAllRows(*rows);
    }
    // Nothing was changed since the second Edit, so Cancel just leaves the edit state before the
    // row is deleted.
    AddressBook->Cancel();
    AddressBook->Delete();
    if (DocDB->InTransaction()) DocDB->Commit(false);
    return true;
  } catch (...) {
    CancelQuietly(*AddressBook);
    // Only this person's rows come back; persons deleted earlier in the same run were committed
    // separately.
    if (DocDB->InTransaction()) DocDB->Rollback();
    AddressBook->Refresh();
    return false;
  }
}

int TDocDM::DeleteSelectedAddresses() {
  TKeyList& checked = FCheckedKeys[ckPersons];
  if (checked.Count() == 0) return 0;
  if (!AddressBook->Active()) AddressBook->Open();
  SetAddressDetailSource(DataSourceOf(*AddressBook));
  // The helper queries use the session and database of DocDB so that their deletions belong to its
  // transaction, and they are live because DeleteAllRows deletes through them.
  const auto helper = [this] {
    auto query = std::make_unique<TVlQuery>();
    query->SetSessionName(DocDB->SessionName());
    query->SetDatabaseName(DocDB->DatabaseName());
    query->SetRequestLive(true);
    return query;
  };
  auto workgroups = helper(), invitations = helper(), connections = helper(), groupLinks = helper();
  TDocDMHost* host = Host();
  if (host != nullptr) {
    host->ShowSplash();
    host->SplashSetProgress(QStringLiteral("Usuwanie adresów..."), checked.Count(), 0);
  }
  int deleted = 0;
  // Backwards, because a deleted person is removed from the list during the loop. Persons who
  // could not be deleted stay checked.
  for (int i = checked.Count(); i-- > 0;) {
    const std::int32_t person = checked.Items(i);
    if (!AddressBook->Locate("address_id", TVariant(person), 0)) continue;
    if (DeletePerson(person, *workgroups, *invitations, *connections, *groupLinks)) {
      checked.Remove(person);
      ++deleted;
    }
    if (host != nullptr) host->SplashStepProgress();
  }
  // One flush for the whole run, after the last commit.
  Doc->FlushBuffers();
  if (host != nullptr) {
    host->CloseSplash();
    if (TAddressViewHook* view = host->AddressView()) view->SetEditing(false);
  }
  for (auto* query : {workgroups.get(), invitations.get(), connections.get(), groupLinks.get()}) query->Close();
  ReopenSelAddress();
  // If nobody is left checked, the person on whom AddressBook now stands is checked instead. After
  // a partial failure the remaining checks are kept.
  if (!AddressBook->IsEmpty() && checked.Count() == 0) {
    const std::int32_t person = AddressBook->FieldByName("address_id").AsInteger();
    if (SelAddress->Locate("address_id", TVariant(person), 0)) checked.Add(person);
  }
  return deleted;
}

// Looks for another person with the same names; AddressId is excluded so that a saved person does
// not match itself. Names that are given must both match, and an empty one is left out of the
// condition. With both empty any other person counts as a duplicate, so at least one name should
// be given.
bool TDocDM::IsDuplicateAddress(std::int32_t AddressId, const QString& SearchName, const QString& DisplayName) {
  std::string sql = "SELECT ADDRESS_ID FROM ADDRESS_BOOK\r\nWHERE ADDRESS_ID<>:ADDRESS_ID";
  if (!SearchName.isEmpty()) sql += "\r\nAND SEARCH_NAME=:SEARCH_NAME";
  if (!DisplayName.isEmpty()) sql += "\r\nAND DISPLAY_NAME=:DISPLAY_NAME";
  TVlQuery& query = Statements_->Get(sql);
  query.ParamByName("ADDRESS_ID").SetAsInteger(AddressId);
  // A parameter exists only if its condition was added above, so the same test guards the
  // assignment.
  if (!SearchName.isEmpty()) query.ParamByName("SEARCH_NAME").SetAsString(ToCp1250String(SearchName));
  if (!DisplayName.isEmpty()) query.ParamByName("DISPLAY_NAME").SetAsString(ToCp1250String(DisplayName));
  query.Open();
  const bool duplicate = !query.IsEmpty();
  query.Close();
  return duplicate;
}

void TDocDM::DeleteConnection(std::int32_t ConnectId) {
  TVlQuery& query = Statements_->Get("DELETE FROM CONNECTIONS\r\nWHERE CONNECT_ID=:CONNECT_ID");
  query.ParamByName("CONNECT_ID").SetAsInteger(ConnectId);
  query.ExecSQL();
}

void TDocDM::OpenAddressMail() {
  TBusyCursor busy;
  // Either way the handlers from InstallStorageHandlers collect the current person's addresses
  // first; a refresh also puts the filter in anew.
  if (AddressMail->Active()) {
    AddressMail->Refresh();
  } else {
    AddressMail->Open();
  }
  if (!Attachments->Active()) Attachments->Open();
  if (!RelatedParts->Active()) RelatedParts->Open();
}

void TDocDM::OpenAddressWorkgroups(TVlQuery& Rows, std::int32_t AddressId) {
  TBusyCursor busy;
  OpenForAddress(Rows, "SELECT * FROM WORKGROUPS\r\nWHERE ADDRESS_ID=:ADDRESS_ID", AddressId);
}

void TDocDM::OpenAddressInvitations(TVlQuery& Rows, std::int32_t AddressId) {
  TBusyCursor busy;
  OpenForAddress(Rows, "SELECT * FROM INVITATIONS\r\nWHERE ADDRESS_ID=:ADDRESS_ID", AddressId);
}

void TDocDM::OpenAddressGroupLinks(TVlQuery& Rows, std::int32_t AddressId) {
  TBusyCursor busy;
  OpenForAddress(Rows, "SELECT * FROM GROUP_ADDRESSES\r\nWHERE ADDRESS_ID=:ADDRESS_ID", AddressId);
}

void TDocDM::OpenAddressConnections(TVlQuery& Rows, std::int32_t AddressId) {
  // A connection stores two persons, and the one asked for may be in either column.
  OpenForAddress(Rows, "SELECT * FROM CONNECTIONS\r\nWHERE ADDRESS1_ID=:ADDRESS_ID\r\nOR ADDRESS2_ID=:ADDRESS_ID",
                 AddressId);
}

// ---- groups -------------------------------------------------------------------------------------

void TDocDM::AddAddressToGroup(std::int32_t AddressId, std::int32_t GroupId) {
  TBusyCursor busy;
  // Adds the row without looking for an existing one; IsAddressInGroup tells whether the person is
  // already a member.
  ForPair(Statements_->Get("INSERT INTO GROUP_ADDRESSES (GROUP_ID,ADDRESS_ID) VALUES (:GROUP_ID,:ADDRESS_ID)"),
          AddressId, GroupId)
      .ExecSQL();
}

void TDocDM::RemoveAddressFromGroup(std::int32_t AddressId, std::int32_t GroupId) {
  TBusyCursor busy;
  // Removes every row of this pair, so a membership entered twice is gone after one call.
  ForPair(Statements_->Get("DELETE FROM GROUP_ADDRESSES\r\nWHERE ADDRESS_ID=:ADDRESS_ID\r\nAND GROUP_ID=:GROUP_ID"),
          AddressId, GroupId)
      .ExecSQL();
}

void TDocDM::ClearGroup(std::int32_t GroupId) {
  TBusyCursor busy;
  // Deletes the memberships but neither the group nor its persons. It starts no transaction, so
  // DeleteCurrentGroup can run it inside its own.
  TVlQuery& query = Statements_->Get("DELETE FROM GROUP_ADDRESSES\r\nWHERE GROUP_ID=:GROUP_ID");
  query.ParamByName("GROUP_ID").SetAsInteger(GroupId);
  query.ExecSQL();
}

bool TDocDM::IsAddressInGroup(std::int32_t AddressId, std::int32_t GroupId) {
  TBusyCursor busy;
  TVlQuery& query = ForPair(
      Statements_->Get("SELECT GROUP_ADDRESS_ID FROM GROUP_ADDRESSES\r\nWHERE ADDRESS_ID=:ADDRESS_ID\r\nAND GROUP_ID=:GROUP_ID"),
      AddressId, GroupId);
  query.Open();
  // Membership is simply whether a row exists; the answer is taken before the query is closed.
  const bool member = !query.IsEmpty();
  query.Close();
  return member;
}

// Works on the group under the cursor of Groups, so the caller must locate it first. The
// memberships go before the group, and a failure in either step rolls both back.
bool TDocDM::DeleteCurrentGroup() {
  try {
    DocDB->StartTransaction();
    ClearGroup(Groups->FieldByName("group_id").AsInteger());
    Groups->Delete();
    DocDB->Commit(true);
    return true;
  } catch (...) {
    if (DocDB->InTransaction()) DocDB->Rollback();
    return false;
  }
}

int TDocDM::DeleteSelectedGroups() {
  TKeyList& checked = FCheckedKeys[ckGroups];
  const bool any = checked.Count() > 0;
  int deleted = 0;
  // Each group has its own transaction, so one failure does not undo the others, and the failed
  // group stays checked. Running backwards keeps the remaining indexes valid after Remove.
  for (int i = checked.Count(); i-- > 0;) {
    const std::int32_t group = checked.Items(i);
    if (!Groups->Locate("group_id", TVariant(group), 0)) continue;
    if (DeleteCurrentGroup()) {
      checked.Remove(group);
      ++deleted;
    }
  }
  if (any) Groups->Refresh();
  return deleted;
}

// ---- the person's mail --------------------------------------------------------------------------

void TDocDM::AddressMailBeforeOpen() {
  EMails->Close();
  // The id 0 stands for no current person when the list is closed or empty.
  EMails->ParamByName("ADDRESS_ID").SetAsInteger(
      SelAddress->Active() && !SelAddress->IsEmpty() ? SelAddress->FieldByName("address_id").AsInteger() : 0);
  EMails->Open();
  FPersonAddresses.clear();
  for (EMails->First(); !EMails->Eof(); EMails->Next()) {
    const QString number = FromCp1250(EMails->FieldByName("number").AsString()).trimmed().toLower();
    if (!number.isEmpty()) FPersonAddresses.append(TMailAddress{QString(), number});
  }
  EMails->Close();
}

bool TDocDM::AddressMailFilterRecord(TDataSet& Messages) {
  // A person without addresses gets an empty mail list, not all messages.
  if (FPersonAddresses.isEmpty()) return false;
  // Whole parsed addresses, without regard to letter case: "a@b.c" is not
  // found inside "aa@b.com".
  for (const char* column : {"from", "recipients", "cc_list", "bcc_list"}) {
    // One match in any of the four columns is enough, so mail from the person and mail to the
    // person are both accepted.
    const QList<TMailAddress> listed = ParseAddressList(FromCp1250(Messages.FieldByName(column).AsString()));
    for (const TMailAddress& item : listed) {
      for (const TMailAddress& own : std::as_const(FPersonAddresses)) {
        if (item.Address.trimmed().compare(own.Address, Qt::CaseInsensitive) == 0) return true;
      }
    }
  }
  return false;
}

// Accepts the persons whose ids are in Results and nobody while it is closed. Each test moves the
// cursor of Results, so code that reads that table must not rely on its position.
bool TDocDM::SelAddressFilterRecord(TDataSet& Persons) {
  if (!Results->Active()) return false;
  return Results->Locate("Result_id", TVariant(Persons.FieldByName("address_id").AsInteger()), 0);
}

}  // namespace vl
