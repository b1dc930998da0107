// The module's creation and destruction, its engine and session settings,
// and the module-level events.
#include "datalayer/doc_dm.h"

#include <cmath>
#include <utility>

#include <QDateTime>
#include <QFile>
#include <QTimer>

#include "datalayer/busy_cursor.h"
#include "datalayer/dataset_fields.h"
#include "datalayer/engine_text.h"
#include "datalayer/statement_cache.h"
#include "foundation/date_time_value.h"
#include "foundation/known_folders.h"
#include "foundation/message_table.h"

namespace vl {

// Points to the module from the end of its constructor until its destructor. A second module takes
// the pointer over, and only the module it points to clears it.
TDocDM* DocDM = nullptr;

namespace {

// Runs Body with the host's hook of a view when the view exists.
template <typename THook, typename TBody>
void WithView(THook* Hook, TBody&& Body) {
  // The view is asked for at the time of each event, so views may come and go while the handlers
  // stay installed. A missing view is simply skipped.
  if (Hook != nullptr) Body(*Hook);
}

}  // namespace

// The order matters: the settings come first, as the handlers read them, then the engine, then the
// components. The calendar and contact entries follow because they are given pointers to the
// datasets made by CreateComponents().
TDocDM::TDocDM(TDocDMServices Services) : Services_(std::move(Services)) {
  SetName("DocDM");
  // The clock is a replaceable function. Today() is derived from it, so setting Now moves both.
  Now = [] { return ValueOfDateTime(QDateTime::currentDateTime()); };
  // Without a host the module keeps its own settings with default values, so that Settings() has
  // something to return.
  if (Services_.Host == nullptr) {
    OwnSettings_ = std::make_unique<TVlSettings>();
    OwnSettings_->SetDefaults();
  }
  ConfigureEngine();
  CreateComponents();

  FDatabaseOpen = false;
  FClosing = false;
  FCloseRequested = false;
  FDescriptor = std::make_unique<TVlDBDescr3>();
  FMsgBody = std::make_unique<TMsgBody>();
  FTempFiles.clear();
  FPasswordDialogShown = false;
  if (Services_.NewSpamClassifier) FAntiSpam = Services_.NewSpamClassifier();
  // The classifier is optional: without a factory, or when the factory returns nothing, FAntiSpam
  // stays null and this setup is skipped.
  if (FAntiSpam != nullptr) {
    FAntiSpam->SetSpamBody(SpamBody);
    FAntiSpam->SetSpamSub(SpamSubject);
    FAntiSpam->SetAutoLearn(false);
    FAntiSpam->SetCharSet(QString());
    FAntiSpam->SetColorPercent(5);
    FAntiSpam->SetFontMinSize(u'3');
  }
  if (TDocDMHost* host = Host()) {
    TCalendarEntrySetup task{.EntryType = etTask, .Master = Tasks, .MasterSource = DataSourceOf(*Tasks),
                             .Detail = Workgroups, .DetailSource = DataSourceOf(*Workgroups),
                             .Persons = AddressList, .PersonsSource = DataSourceOf(*AddressList),
                             .Categories = CalCategories, .CategoriesSource = DataSourceOf(*CalCategories),
                             .RepeatTable = RepeatEntry, .Database = DocDB};
    FTaskEntry = host->CreateCalendarEntry(task);
    // The appointment setup starts as a copy of the task's, so persons, categories, the repeat
    // table and the database are shared. Only the type, master and detail are replaced.
    TCalendarEntrySetup appointment = task;
    appointment.EntryType = etAppointm;
    appointment.Master = Appointm;
    appointment.MasterSource = DataSourceOf(*Appointm);
    appointment.Detail = Invitations;
    appointment.DetailSource = DataSourceOf(*Invitations);
    FAppointmentEntry = host->CreateCalendarEntry(appointment);
    FAnniversEntry = host->CreateAnniversEntry({.Annivers = Annivers, .AnniversSource = DataSourceOf(*Annivers),
                                                .Persons = AddressList, .PersonsSource = DataSourceOf(*AddressList),
                                                .Types = AnniversTypes, .TypesSource = DataSourceOf(*AnniversTypes),
                                                .Database = DocDB, .EnablePerson = true});
    // The position in this table is the index in FContactEntries: 0 private, 1 home, 2 work.
    const std::pair<TVlQuery*, const char*> contacts[] = {
        {PrivContacts, "Kontakt prywatny"}, {HomeContacts, "Kontakt domowy"}, {WorkContacts, "Kontakt do pracy"}};
    for (std::size_t i = 0; i < 3; ++i) {
      FContactEntries[i] = host->CreateContactEntry(
          {.Contacts = contacts[i].first, .ContactsSource = DataSourceOf(*contacts[i].first),
           .Types = ContactTypes, .TypesSource = DataSourceOf(*ContactTypes),
           .Caption = QString::fromUtf8(contacts[i].second)});
    }
  }
  for (TKeyList& keys : FCheckedKeys) keys.Clear();
  FScratchAddress = {};
  FPersonAddresses.clear();
  Session->SetPrivateDir(ToCp1250String(GetTempDir()));
  // Set last, so that nobody reaches a half-built module through the global pointer.
  DocDM = this;
}

TDocDM::~TDocDM() {
  if (FDatabaseOpen || Doc->Active()) {
    // An exception leaving a destructor would end the program, so failures to close are swallowed
    // here and in the loop below.
    try {
      Doc->Close();
    } catch (...) {
    }
    FDatabaseOpen = false;
  }
  // Every dataset closes before the fields it shows are freed (the fields
  // are the module's, freed before the datasets).
  for (std::size_t i = ComponentCount(); i-- > 0;) {
    // The index is lowered in the loop's condition before use, so the last component comes first,
    // index 0 is still visited, and the unsigned counter cannot wrap inside the body. Components
    // that are not datasets are skipped.
    if (auto* dataSet = dynamic_cast<orvane::TDataSet*>(Components(i))) {
      try {
        dataSet->Close();
      } catch (...) {
      }
    }
  }
  // The temporary files go after the datasets are closed. A file that cannot be removed is passed
  // over, as the result of remove() is not looked at.
  for (const QString& file : std::as_const(FTempFiles)) QFile::remove(file);
  Statements_.reset();
  // The entries were given the module's datasets, so they are released here while those still
  // exist.
  FContactEntries = {};
  FAnniversEntry.reset();
  FAppointmentEntry.reset();
  FTaskEntry.reset();
  FAntiSpam.reset();
  // The timer was created without a parent, so nobody else deletes it. Its handler captures this
  // module and must not fire after it.
  delete RefreshTimer;
  RefreshTimer = nullptr;
  if (DocDM == this) DocDM = nullptr;
}

// Returns a reference to the live settings, so each call sees the host's current values.
// OwnSettings_ exists only when the module was created without a host.
TVlSettings& TDocDM::Settings() const { return Host() != nullptr ? Host()->Settings() : *OwnSettings_; }

// Dropping the fraction removes the time of day: 45000.75 becomes 45000, the day's midnight.
double TDocDM::Today() const { return std::floor(Now()); }

void TDocDM::ConfigureEngine() {
  orvane::TORVANEEngine& engine = *Engine_;
  if (engine.Active()) return;  // the process's engine runs already: its settings stand
  engine.SetEngineType(orvane::TEngineType::etClient);
  engine.SetLockFileName("orvane.lck");
  engine.SetTableDataExtension(".dat");
  engine.SetTableIndexExtension(".idx");
  engine.SetTableBlobExtension(".blb");
  engine.SetTableDataBackupExtension(".dbk");
  engine.SetTableIndexBackupExtension(".ibk");
  engine.SetTableBlobBackupExtension(".bbk");
  engine.SetTableDataUpgradeExtension(".dup");
  engine.SetTableIndexUpgradeExtension(".iup");
  engine.SetTableBlobUpgradeExtension(".bup");
  // Temporary tables get the same three extensions as stored ones, so the ending of a file name
  // does not tell them apart.
  engine.SetTableDataTempExtension(".dat");
  engine.SetTableIndexTempExtension(".idx");
  engine.SetTableBlobTempExtension(".blb");
  engine.SetCreateTempTablesInDatabase(false);
  engine.SetMaxTableDataBufferSize(32768);
  engine.SetMaxTableDataBufferCount(8192);
  engine.SetMaxTableIndexBufferSize(65536);
  engine.SetMaxTableIndexBufferCount(8192);
  engine.SetMaxTableBlobBufferSize(32768);
  engine.SetMaxTableBlobBufferCount(8192);
  engine.SetLargeFileSupport(false);
  engine.SetFilterRecordCounts(true);
  engine.SetTableFilterIndexThreshhold(1);
  engine.SetTableReadLockWaitTime(3);
  engine.SetTableReadLockRetryCount(32768);
  engine.SetTableWriteLockWaitTime(3);
  engine.SetTableWriteLockRetryCount(32768);
  engine.SetTableTransLockWaitTime(3);
  engine.SetTableTransLockRetryCount(32768);
  engine.SetTableMaxReadLockCount(1);
}

// The session's name is the link to it: DocDB and the statement cache name the same "Session", so
// a change here must be made there too.
void TDocDM::ConfigureSession() {
  Session->SetSessionName("Session");
  Session->SetLockProtocol(orvane::TLockProtocol::lpPessimistic);
  Session->SetLockRetryCount(15);
  Session->SetLockWaitTime(100);
  Session->SetProgressSteps(20);
  Session->OnPassword = [this](orvane::TORVANESession&, bool& Continue) { SessionPassword(Continue); };
}

// The session and database come first because the cache and the datasets refer to them by name.
// The install steps need the datasets, and the section handlers are attached last, before anything
// is opened.
void TDocDM::CreateComponents() {
  Session = new TVlSession(this);
  Session->SetName("Session");
  ConfigureSession();
  DocDB = new TVlDatabase(this);
  DocDB->SetName("DocDB");
  DocDB->SetSessionName("Session");
  DocDB->SetDatabaseName("DocDB");
  DocDB->SetKeepTablesOpen(false);
  // The handler passes on only the percentage; the database and the step's text are dropped.
  DocDB->OnBackupProgress = [this](orvane::TORVANEDatabase&, std::string_view, std::uint16_t Percent) {
    DocDBBackupProgress(Percent);
  };
  Statements_ = std::make_unique<TStatementCache>(*this, "DocDB", "Session");
  CreateDataSets();
  CreateGroups();
  InstallFieldPlans();
  InstallRecordDefaults();
  InstallNotifications();
  InstallStorageHandlers();

  Doc->BeforeOpen = [this](TDBDoc&) { DocBeforeOpen(); };
  Doc->AfterOpen = [this](TDBDoc&) { DocAfterOpen(); };
  Doc->OnProgress = [this](TDBDoc&, int) { DocProgress(); };
  MailSection->AfterOpen = [this](TDBSection&) { MailSectionAfterOpen(); };
  AddressSection->BeforeOpen = [this](TDBSection&) { AddressSectionBeforeOpen(); };
  AddressSection->AfterOpen = [this](TDBSection&) { AddressSectionAfterOpen(); };
  GroupsSection->AfterOpen = [this](TDBSection&) { GroupsSectionAfterOpen(); };

  // The timer is only prepared here, not started. Whoever starts it gets one refresh a second
  // later, as RefreshTimerTimer() stops it again.
  RefreshTimer = new QTimer();
  RefreshTimer->setInterval(1000);
  QObject::connect(RefreshTimer, &QTimer::timeout, [this] { RefreshTimerTimer(); });

  ZipArchive.OnConfirmOverwrite = [](const QString&, bool& Overwrite) { ZipArchiveConfirmOverwrite(Overwrite); };
  // Processing is passed as true for each report, so the percentage reaches the splash window
  // whenever there is a host.
  ZipArchive.OnOverallProgress = [this](int Percent, bool&) { ZipArchiveOverallProgress(Percent, true); };
  ZipArchive.OnFileProgress = [this](const QString&, int Percent, bool&) {
    // A file reports several percentages on its way; only the one at 100 moves the splash window
    // on by a step.
    if (Percent >= 100) ZipArchiveFileStep();
  };
}

void TDocDM::SetIdentityFolder(const QString& Name, const QString& Folder) {
  FIdentityName = Name;
  // The folder must end in a slash, as the attachments folder is made by appending to it: "Jan"
  // gives "Jan/" and "Jan/Attachments/".
  FDatabaseFolder = Folder.endsWith(u'/') ? Folder : Folder + u'/';
  FAttachmentsFolder = FDatabaseFolder + QStringLiteral("Attachments/");
  // An open database is closed before its directory changes. It is not reopened here; that is left
  // to the caller.
  if (DocDB->Connected()) DocDB->Close();
  Session->SetActive(true);
  DocDB->SetDirectory(ToCp1250String(FDatabaseFolder));
}

// Tells whether the document is completely open: each dataset marked AutoOpen must be active, and
// each query marked Prepare must be prepared. One that misses its mark makes the answer false.
bool TDocDM::AllDatasetsOpen() const {
  if (!Doc->Active()) return false;
  for (int i = 0; i < Doc->DataSets().Count(); ++i) {
    const TDBDocItem& item = Doc->DataSets().Items(i);
    orvane::TDataSet* dataSet = item.DataSet();
    if (dataSet == nullptr) continue;
    if (item.AutoOpen() && !dataSet->Active()) return false;
    if (item.Prepare()) {
      // Only queries can be prepared, so the mark is ignored for a dataset of another kind.
      const auto* query = dynamic_cast<const TVlQuery*>(dataSet);
      if (query != nullptr && !query->Prepared()) return false;
    }
  }
  return true;
}

void TDocDM::CreateSearchProgress() {
  // An existing progress object is kept, so a repeated call does not lose its state.
  if (FSearchProgress == nullptr) FSearchProgress = std::make_unique<TSearchProgress>();
}

void TDocDM::FreeSearchProgress() { FSearchProgress.reset(); }

// ---- module events ----------------------------------------------------------------------------

void TDocDM::DocBeforeOpen() {
  // The number of datasets is the splash window's range, and DocProgress() then moves it on one
  // step at a time.
  if (Host() != nullptr) Host()->SplashSetProgress(MessageText(64255), Doc->DataSets().Count(), 0);
}

void TDocDM::DocProgress() {
  if (Host() != nullptr) Host()->SplashStepProgress();
}

void TDocDM::DocAfterOpen() {
  if (Host() != nullptr) Host()->SplashSetProgress(QString(), 100, 0);
  // The splash window is reset first in either case. Counting and positioning need open datasets,
  // so they wait for an active document.
  if (!Doc->Active()) return;
  CountUnreadMessages(0, 0);
  MailFolders->FindKey({orvane::TVariant(3)});
}

void TDocDM::MailSectionAfterOpen() {
  // The spam check may start the wizard, so the tables read by key are bound before it.
  BindMessageKeyTables();
  CheckAntiSpamInit();
}

// The query is rebuilt at each opening, so a changed FilterAddress setting takes effect the next
// time the section opens.
void TDocDM::AddressSectionBeforeOpen() {
  std::string sql = "SELECT * FROM ADDRESS_BOOK";
  const bool byLetter = Settings().FilterAddress;
  if (byLetter) sql += " WHERE SEARCH_NAME LIKE :SEARCH_NAME";
  sql += " ORDER BY SEARCH_NAME";
  // The query is closed before its statement is replaced, as a dataset opened earlier still holds
  // the old one.
  SelAddress->Close();
  SelAddress->SetSQL(sql);
  if (byLetter) {
    orvane::TORVANEParam& letter = SelAddress->ParamByName("SEARCH_NAME");
    letter.SetDataType(orvane::TFieldType::ftString);
    // The filtered list starts at the letter A: "A%" matches the search names that begin with it.
    letter.SetAsString("A%");
  }
}

void TDocDM::AddressSectionAfterOpen() {
  // Selections from an earlier opening are dropped, and the current row becomes the only checked
  // person. An empty or closed list leaves nothing checked.
  FCheckedKeys[ckPersons].Clear();
  if (SelAddress->Active() && !SelAddress->IsEmpty()) {
    FCheckedKeys[ckPersons].Add(SelAddress->FieldByName("address_id").AsInteger());
  }
  // The mail section binds these tables too. A repeated call does no harm, since the binding
  // starts by closing both.
  BindMessageKeyTables();
}

void TDocDM::GroupsSectionAfterOpen() {
  FCheckedKeys[ckGroups].Clear();
  if (Groups->Active() && !Groups->IsEmpty()) FCheckedKeys[ckGroups].Add(Groups->FieldByName("group_id").AsInteger());
}

void TDocDM::RefreshTimerTimer() {
  // Stopping first makes each start good for one refresh. Starting the timer again before it fires
  // puts the refresh off, so a burst of changes ends in a single one.
  RefreshTimer->stop();
  // The casts bring the three pointers to one common type, which the braced list needs.
  for (orvane::TDataSet* dataSet : {static_cast<orvane::TDataSet*>(MailFolders),
                                    static_cast<orvane::TDataSet*>(MailMessages),
                                    static_cast<orvane::TDataSet*>(FMessagesByKey)}) {
    if (dataSet->Active()) dataSet->Refresh();
  }
}

void TDocDM::SessionPassword(bool& Continue) {
  // The answer is no until a password has been entered, so a missing host or a cancelled dialog
  // ends the attempt. A wrong password is not noticed here: it is only added to the session.
  Continue = false;
  if (Host() == nullptr) return;
  // The flag is true just while the dialog is up. It is cleared on the normal way out and also
  // before an exception is passed on; otherwise it would stay set.
  FPasswordDialogShown = true;
  try {
    QString password;
    if (Host()->AskPassword(FIdentityName, password)) {
      Session->AddPassword(ToCp1250String(password));
      Continue = true;
    }
  } catch (...) {
    FPasswordDialogShown = false;
    throw;
  }
  FPasswordDialogShown = false;
}

void TDocDM::DocDBBackupProgress(int PercentDone) {
  if (Host() == nullptr) return;
  Host()->SplashSetPosition(PercentDone);
  Host()->SplashRefresh();
}

void TDocDM::ZipArchiveOverallProgress(double Progress, bool Processing) {
  if (!Processing || Host() == nullptr) return;
  // Rounds to the nearest whole percent, so 49.6 shows as 50 where a plain cast would give 49.
  Host()->SplashSetPosition(static_cast<int>(std::lround(Progress)));
  Host()->SplashRefresh();
}

void TDocDM::ZipArchiveFileStep() {
  if (Host() == nullptr) return;
  Host()->SplashStepProgress();
  Host()->SplashRefresh();
}

void TDocDM::ArchiveFileAddUpdate() {
  if (Host() != nullptr) Host()->SplashStepProgress();
}

void TDocDM::ArchiveProgress() {
  if (Host() != nullptr) Host()->RepaintMainWindow();
}

// Ties the parts table to the message table as its detail, so that moving to a message limits the
// parts to those with its mail_msg_id. Both tables are closed before they are renamed, which also
// makes the method fit to be called again.
void TDocDM::BindMessageKeyTables() {
  FMessagesByKey->Close();
  FMessagesByKey->SetSessionName(DocDB->SessionName());
  FMessagesByKey->SetDatabaseName(DocDB->DatabaseName());
  FMessagesByKey->SetTableName("mail_messages");
  FMessagesByKey->Open();
  FMessagesByKey->SetIndexFieldNames("mail_msg_id");
  FPartsByKey->Close();
  FPartsByKey->SetSessionName(DocDB->SessionName());
  FPartsByKey->SetDatabaseName(DocDB->DatabaseName());
  FPartsByKey->SetTableName("message_parts");
  FPartsByKey->Open();
  FMessagesByKeySource->SetDataSet(FMessagesByKey);
  // The index must be on the linking field, as the engine finds the parts of the current message
  // through it.
  FPartsByKey->SetIndexName("mail_msg_id");
  FPartsByKey->SetMasterSource(FMessagesByKeySource);
  FPartsByKey->SetMasterFields("mail_msg_id");
}

void TDocDM::CheckAntiSpamInit() {
  // Waiting events are handled first, so the window is drawn before the wizard may take over.
  if (Host() != nullptr) Host()->ProcessPendingEvents();
  // The wizard is offered only when the filter is switched on, there are messages to learn from,
  // and the word table is open but still empty.
  if (Settings().AntiSpamActive && MailMessages->Active() && !MailMessages->IsEmpty() && SpamBody->Active() &&
      SpamBody->IsEmpty()) {
    RunAntiSpamWizard();
  }
}

// Automatic mail checking is off while the wizard runs, so no new run starts beneath it. Each way
// out after that point, by return or by exception, goes through enableTimer.
void TDocDM::RunAntiSpamWizard() {
  TDocDMHost* host = Host();
  if (host == nullptr) return;
  host->SetMailCheckTimerEnabled(false);
  const auto enableTimer = [&] {
    // The timer comes back only if the user wants automatic checks; otherwise it stays off.
    if (Settings().CheckNewMail) host->SetMailCheckTimerEnabled(true);
  };
  try {
    if (host->MailRunInProgress()) {
      // When the wait fails, the wizard is given up for this time. No totals row is written, so it
      // can be offered again at a later opening.
      if (!host->WaitForMailDispatcher()) {
        enableTimer();
        return;
      }
      // The run may still be going after a successful wait, so it is asked again and stopped if
      // needed.
      if (host->MailRunInProgress()) host->StopSendReceive();
    }
    const bool completed = host->RunAntiSpamWizard();
    if (!completed) {
      // The table may have been closed during the wizard, and IsEmpty() needs it open.
      if (!SpamBody->Active()) SpamBody->Open();
      if (SpamBody->IsEmpty()) {
        // The totals row, so that the wizard is not offered again.
        SpamBody->Append();
        SpamBody->FieldByName("word").SetAsString("");
        SpamBody->FieldByName("spam").SetAsInteger(1);
        SpamBody->FieldByName("ham").SetAsInteger(1);
        SpamBody->Post();
        SpamBody->FlushBuffers();
      }
    }
  } catch (...) {
    enableTimer();
    throw;
  }
  enableTimer();
}

// ---- notifications to the views ---------------------------------------------------------------

void TDocDM::InstallNotifications() {
  // Set before the host is looked at, because the id of the spam folder is needed without any
  // views too.
  MailFolders->AfterOpen = [this](orvane::TDataSet&) { MailFoldersAfterOpen(); };
  TDocDMHost* host = Host();
  if (host == nullptr) return;
  // Gives one handler to both events: it is copied for scrolling, then moved for refreshing.
  const auto both = [](orvane::TDataSet& DataSet, orvane::TDataSet::TNotifyEvent Handler) {
    DataSet.AfterScroll = Handler;
    DataSet.AfterRefresh = std::move(Handler);
  };
  SetMailMessagesNotifications(true);
  both(*SelTasks, [host](orvane::TDataSet&) { WithView(host->TasksView(), [](auto& V) { V.UpdateStatus(); }); });
  both(*SelAnnivers,
       [host](orvane::TDataSet&) { WithView(host->AnniversView(), [](auto& V) { V.UpdateStatusBar(); }); });
  both(*SMS, [host](orvane::TDataSet&) { WithView(host->SMSView(), [](auto& V) { V.UpdateStatusBar(); }); });
  both(*Safe, [host](orvane::TDataSet&) { WithView(host->SafeView(), [](auto& V) { V.UpdateStatusBar(); }); });
  both(*SelNotes, [host](orvane::TDataSet&) { WithView(host->NotesView(), [](auto& V) { V.UpdateStatus(); }); });
  // Notes are saved before the list moves, while the list still stands on the note being edited.
  SelNotes->BeforeScroll = [this](orvane::TDataSet&) { SelNotesBeforeScroll(); };
  Groups->AfterScroll = [this](orvane::TDataSet&) { GroupsAfterScroll(); };
  Groups->AfterRefresh = [host](orvane::TDataSet&) {
    WithView(host->GroupsView(), [](auto& V) { V.UpdateStatusBar(); });
  };
  SelAddress->AfterRefresh = [host](orvane::TDataSet&) {
    WithView(host->AddressView(), [](auto& V) { V.UpdateControls(); });
  };
  SelAddress->AfterScroll = [this](orvane::TDataSet&) { SelAddressAfterScroll(); };
  MailFolders->AfterRefresh = [host](orvane::TDataSet&) {
    WithView(host->MailView(), [](auto& V) { V.ReloadFoldersTree(); });
  };
  Notes->AfterScroll = [this, host](orvane::TDataSet&) {
    host->SetStatusText(2, Notes->Active() ? QString::number(Notes->RecordCount()) : QString());
  };
}

// Passing false, or having no host, assigns an empty handler and so clears all three events. That
// lets a caller move through many messages without updating the view at each step.
void TDocDM::SetMailMessagesNotifications(bool Attached) {
  TDocDMHost* host = Host();
  orvane::TDataSet::TNotifyEvent notify;
  if (Attached && host != nullptr) {
    notify = [host](orvane::TDataSet&) {
      WithView(host->MailView(), [](auto& V) { V.UpdateMessageActions(); });
    };
  }
  MailMessages->AfterOpen = notify;
  MailMessages->AfterScroll = notify;
  MailMessages->AfterRefresh = notify;
}

void TDocDM::GroupsAfterScroll() {
  if (Host() != nullptr) WithView(Host()->GroupsView(), [](auto& V) { V.UpdateStatusBar(); });
  if (!Groups->Active()) return;
  // The query is prepared once and then reused; at each scroll only the parameter changes.
  if (!GroupAddresses->Prepared()) GroupAddresses->Prepare();
  // The query must be closed and opened again for the new group's id to take effect, as an open
  // result keeps the old rows.
  GroupAddresses->Close();
  orvane::TORVANEParam& group = GroupAddresses->Params().GetItem(0);
  group.SetDataType(orvane::TFieldType::ftInteger);
  group.SetAsInteger(Groups->FieldByName("group_id").AsInteger());
  GroupAddresses->Open();
}

void TDocDM::SelAddressAfterScroll() {
  if (Host() != nullptr) WithView(Host()->AddressView(), [](auto& V) { V.UpdateControls(); });
  if (!SelAddress->Active()) return;
  const std::int32_t person = SelAddress->FieldByName("address_id").AsInteger();
  // Each of these queries shows rows of the current person, so all six are run again with the new
  // id on every move. A query added to the person's view belongs in this list.
  for (TVlQuery* detail : {PrivContacts, HomeContacts, WorkContacts, Additions, AddressTasks, AddressAppointm}) {
    detail->Close();
    orvane::TORVANEParam& address = detail->ParamByName("address_id");
    address.SetDataType(orvane::TFieldType::ftInteger);
    address.SetAsInteger(person);
    detail->Open();
  }
  // The person's mail is refreshed only if it is already open, which spares the search when nobody
  // looks at it. The busy cursor lasts until the end of the block.
  if (AddressMail->Active()) {
    TBusyCursor busy;
    AddressMail->Refresh();
    AddressMail->First();
  }
}

void TDocDM::SelAddressBeforeScroll() {
  TAddressViewHook* view = Host() != nullptr ? Host()->AddressView() : nullptr;
  // A pending edit is written before the move, so that it lands in the record it was made in.
  if (view != nullptr && view->Editing()) view->PostEdit();
}

void TDocDM::SelNotesBeforeScroll() {
  const orvane::TDataSetState state = Notes->State();
  // Without an open edit or insert there is nothing to save, and the list is not refreshed
  // needlessly.
  if (state != orvane::TDataSetState::dsEdit && state != orvane::TDataSetState::dsInsert) return;
  if (Host() != nullptr) WithView(Host()->NotesView(), [](auto& V) { V.SaveCurrentNote(false); });
  // The list is a separate dataset from Notes, so it shows the saved note only after a refresh.
  SelNotes->Refresh();
}

void TDocDM::MailFoldersAfterOpen() {
  const orvane::TVariant id = MailFolders->Lookup("folder_name", orvane::TVariant("Spam"), "folder_id");
  // Without a folder named "Spam" the lookup gives a cleared value, and 0 stands for no such
  // folder.
  FSpamFolderId = id.IsClear() ? 0 : static_cast<std::int32_t>(id.AsInteger());
}

}  // namespace vl
