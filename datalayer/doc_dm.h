// TDocDM: the central data module of the running program.  It owns the
// engine component reference, the main thread's session "Session" and
// database "DocDB", and one dataset for every view of the open identity's
// tables that the section views, dialogs and operations of the main thread
// use (34 tables, 22 queries, the scratch query `Query`, the in-memory
// counter table `UnreadFolders` and search results `Results`), each with its
// data source, grouped into `Doc` and the nine section groups.  Section
// views bind to the data sources and call the module's operations instead
// of opening tables of their own.
//
// Contract:
// - Made once by the program (the constructor is the module's creation),
//   freed at its end.  Identities are opened into it and closed out of it;
//   between them every dataset is closed.  Everything runs on the main
//   thread.
// - Calls up a layer go through the host (doc_dm_host.h, nullptr: no main
//   window, no views) and the two factories of the mail engine.  The
//   settings are the host's (a module of its own without a host).
// - The fields of every dataset are persistent, made at its first open
//   (dataset_fields.h) with the lookups, calculated fields, titles and
//   display texts of the module (doc_dm_fields.cpp); record defaults and
//   stamps come from record_defaults.cpp.
// - Now answers the current local date-time (days since 1899-12-30); tests
//   fix it.
// - Operations raise the engine's errors and EVelmoError unless their
//   description says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include "datalayer/db_descr3.h"
#include "datalayer/db_doc.h"
#include "datalayer/db_section.h"
#include "datalayer/doc_dm_host.h"
#include "datalayer/month_calendar_marks.h"
#include "datalayer/search_progress.h"
#include "datalayer/spam_classifier.h"
#include "datalayer/stored_message.h"
#include "datalayer/vl_database.h"
#include "datalayer/zip_archive.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/memory_dataset.h"
#include "foundation/identities.h"
#include "foundation/key_list.h"
#include "mail/engine/address_list.h"
#include "mail/engine/msg_body.h"

class QTimer;

namespace vl {

class TFieldPlan;
class TStatementCache;

// What the program hands the module at its creation.
struct TDocDMServices {
  TDocDMHost* Host = nullptr;
  TSpamClassifierFactory NewSpamClassifier;
  TStoredMessageFactory NewStoredMessage;
};

// The nine checked-record lists, one per list view.
enum TCheckedList : std::uint8_t {
  ckMessages, ckTasks, ckAppointments, ckAnnivers, ckPersons, ckGroups, ckNotes, ckSafe, ckSMS
};
inline constexpr int kCheckedListCount = 9;

// The message list's view filters (FilterMailMessages).
enum TMailViewFilter : std::uint8_t {
  mvAll, mvToday, mvYesterday, mvUnread, mvRead, mvFlagged, mvWithAttachments, mvFromContacts,
  mvSenderText, mvRecipientText, mvSubjectText, mvSearchResults
};

class TDocDM;
// The program's one data module while it lives (set by its creation,
// cleared by its destruction).
extern TDocDM* DocDM;

class TDocDM : public orvane::TComponent {
 public:
  explicit TDocDM(TDocDMServices Services);
  ~TDocDM() override;

  TDocDMHost* Host() const { return Services_.Host; }
  TVlSettings& Settings() const;
  std::function<double()> Now;
  double Today() const;

  // ---- components ----
  orvane::TORVANEEngine& ORVANEEngine() const { return *Engine_; }
  TVlSession* Session = nullptr;
  TVlDatabase* DocDB = nullptr;
  TDBDoc* Doc = nullptr;
  TDBSection *SummarySection = nullptr, *MailSection = nullptr, *CalendarSection = nullptr,
             *TasksSection = nullptr, *AnniversSection = nullptr, *AddressSection = nullptr,
             *GroupsSection = nullptr, *NotesSection = nullptr, *SafeSection = nullptr;

  // Tables.
  TVlTable *RepeatEntry = nullptr, *CalCategories = nullptr, *ContactTypes = nullptr,
           *AnniversTypes = nullptr, *ConnectTypes = nullptr, *SafeCategories = nullptr,
           *AllContacts = nullptr, *AddressList = nullptr, *AddressBook = nullptr,
           *MailFilters = nullptr, *Accounts = nullptr, *MailSynchronize = nullptr,
           *MailFolders = nullptr, *MailMessages = nullptr, *Attachments = nullptr,
           *RelatedParts = nullptr, *AddressMail = nullptr, *Tasks = nullptr, *Workgroups = nullptr,
           *Appointm = nullptr, *Invitations = nullptr, *Annivers = nullptr,
           *AddressAnnivers = nullptr, *Connections = nullptr, *Groups = nullptr, *Notes = nullptr,
           *Safe = nullptr, *SMS = nullptr, *SpamBody = nullptr, *SpamSubject = nullptr,
           *WhiteList = nullptr, *BlackList = nullptr, *Signatures = nullptr, *SpamLog = nullptr;
  // Queries.
  TVlQuery *MailFolderCount = nullptr, *MailFolderSize = nullptr, *DayTasks = nullptr,
           *DayAppointm = nullptr, *DayAnnivers = nullptr, *MonthTasks = nullptr,
           *MonthAppointm = nullptr, *MonthAnnivers = nullptr, *SelTasks = nullptr,
           *SelAnnivers = nullptr, *SelAddress = nullptr, *PrivContacts = nullptr,
           *HomeContacts = nullptr, *WorkContacts = nullptr, *Additions = nullptr,
           *AddressTasks = nullptr, *AddressAppointm = nullptr, *GroupAddresses = nullptr,
           *Phones = nullptr, *CellPhones = nullptr, *EMails = nullptr, *SelNotes = nullptr;
  // The scratch query of the storage operations (live result, no row limit).
  TVlQuery* Query = nullptr;
  // unread_folders in the in-memory database "Memory" (exclusive).
  TVlTable* UnreadFolders = nullptr;
  // Results of the global search: Result_id, Description (256), Result_type.
  orvane::TMemoryDataSet* Results = nullptr;
  TVlZipArchive ZipArchive;
  QTimer* RefreshTimer = nullptr;

  // The data source of a dataset of the module ("ds" + its name), nullptr
  // for none.
  orvane::TDataSource* DataSourceOf(const orvane::TDataSet& DataSet) const;
  // Every dataset of the module by name (the tables and queries above).
  orvane::TDataSet* FindDataSet(std::string_view Name) const;

  // ---- state ----
  bool DatabaseOpen() const { return FDatabaseOpen; }
  TKeyList& CheckedKeys(TCheckedList List) { return FCheckedKeys[List]; }
  std::int32_t CurrentFolderId() const { return FCurrentFolderId; }
  std::int32_t SpamFolderId() const { return FSpamFolderId; }
  double DayViewDate() const { return FDayViewDate; }
  void SetDayViewDate(double Value) { FDayViewDate = Value; }
  const QString& AttachmentsFolder() const { return FAttachmentsFolder; }
  const QString& DatabaseFolder() const { return FDatabaseFolder; }
  const QString& IdentityName() const { return FIdentityName; }
  TVlIdentity& Identity() { return FIdentity; }
  TVlDBDescr3& Descriptor() { return *FDescriptor; }
  QStringList& TempFiles() { return FTempFiles; }
  TMsgBody& MsgBody() { return *FMsgBody; }
  TSpamClassifier* AntiSpam() const { return FAntiSpam.get(); }
  TRecordEditor* TaskEntry() const { return FTaskEntry.get(); }
  TRecordEditor* AppointmentEntry() const { return FAppointmentEntry.get(); }
  TRecordEditor* AnniversEntry() const { return FAnniversEntry.get(); }
  TRecordEditor* ContactEntry(int Kind) const { return FContactEntries.at(static_cast<std::size_t>(Kind)).get(); }
  TVlTable& MessagesByKey() const { return *FMessagesByKey; }
  TVlTable& PartsByKey() const { return *FPartsByKey; }
  orvane::TDataSource& MessagesByKeySource() const { return *FMessagesByKeySource; }
  const QList<TMailAddress>& PersonAddresses() const { return FPersonAddresses; }

  // Points the module at an identity folder (the open path of the lifecycle
  // does it; tests call it): the session and database settings of the
  // identity, FDatabaseFolder and FAttachmentsFolder.
  void SetIdentityFolder(const QString& Name, const QString& Folder);
  // Doc is active, every auto-open item's dataset open and every item marked
  // Prepare prepared.
  bool AllDatasetsOpen() const;

  // The search-progress window: made by the database's opening, freed by
  // its closing; nullptr between.
  void CreateSearchProgress();
  void FreeSearchProgress();
  TSearchProgress* SearchProgress() const { return FSearchProgress.get(); }

  // ---- module events ----
  void DocBeforeOpen();
  void DocProgress();
  void DocAfterOpen();
  void MailSectionAfterOpen();
  void AddressSectionBeforeOpen();
  void AddressSectionAfterOpen();
  void GroupsSectionAfterOpen();
  void RefreshTimerTimer();
  void SessionPassword(bool& Continue);
  static void SessionNoPassword(bool& Continue) { Continue = false; }
  void DocDBBackupProgress(int PercentDone);
  void ZipArchiveOverallProgress(double Progress, bool Processing);
  void ZipArchiveFileStep();
  void ArchiveFileAddUpdate();
  void ArchiveProgress();
  static void ZipArchiveConfirmOverwrite(bool& Overwrite) { Overwrite = true; }
  void BindMessageKeyTables();
  void CheckAntiSpamInit();
  void RunAntiSpamWizard();

  // ---- dataset notifications to the views ----
  void GroupsAfterScroll();
  void SelAddressAfterScroll();
  void SelAddressBeforeScroll();
  void SelNotesBeforeScroll();
  void MailFoldersAfterOpen();
  // Attaches or detaches the three notifications of MailMessages (after
  // open, scroll, refresh).
  void SetMailMessagesNotifications(bool Attached);

  // ---- record defaults (record_defaults.cpp) ----
  // The empty HTML document of new descriptions and notes.
  static QString EmptyHtmlDocument();
  void CheckDefaultContact();
  void ContactsBeforeDelete(orvane::TDataSet& Contacts);
  // The edit mask a view's edit gives the field ("" for none).
  static QString EditMaskOf(const orvane::TField& Field);

  // ---- unread counters and the message list (unread_counters.cpp,
  // message_list_filter.cpp) ----
  void CountUnreadMessages(std::int32_t FolderId, std::int32_t ParentId);
  void SetCounterAccount(std::int32_t AccountId);
  void SetCountersAccount(std::int32_t AccountId) { SetCounterAccount(AccountId); }
  void IncrementUnreadCount(std::int32_t FolderId);
  void DecrementUnreadCount(std::int32_t FolderId);
  int GetUnreadCount(std::int32_t FolderId);
  int GetFolderUnreadTotal(std::int32_t FolderId);
  void MarkCurrentMessageRead();
  void MarkMessageRead(std::int32_t MsgId);
  void MarkMessageUnread(std::int32_t MsgId);
  void MarkAllRead(std::int32_t AccountId, std::int32_t FolderId);
  void FilterMailMessages(std::int32_t AccountId, std::int32_t FolderId, int ViewFilter, int SortColumn,
                          bool Descending, const QString& Text);
  static std::string GetSortIndexName(int Column, bool Descending);
  // The filter text FilterMailMessages gives for these arguments, and whether
  // the view needs a record filter (views 7 to 11, and 8 and 10 for text that
  // is not 7-bit).
  QString MessageFilterText(std::int32_t AccountId, std::int32_t FolderId, int ViewFilter,
                            const QString& Text, bool& RecordFilter) const;

  // ---- the identity's database files (doc_dm_lifecycle.cpp) ----
  // The program's file list of that format (2 or 3) holds at least one name
  // and every listed file is in Folder; the listed files (and the lock file)
  // are then made writable for their owner.
  bool CheckListedFiles(const QString& Folder, int Version);
  // The password of Folder's descriptor ("" when it has none).
  void ReadFolderPassword(const QString& Folder, QString& Password);
  // A new identity folder from the template archive, its descriptor owned by
  // the setting UserName.  Failures are shown through the host; false then.
  bool CreateNewDatabase(const QString& Folder);
  // Rewrites every present identity table of Folder in primary-key order
  // (backup files kept), the splash showing the progress.
  void CompactDatabase(const QString& Folder);
  void CompactTable(TVlTable& Table);
  void CompactProgress(int Percent);
  // Every present identity table under Password (SafeOnly: `safe` alone,
  // every other one without).  Password is taken as the descriptor keeps
  // it.  False on any failure, every table then back under the password it
  // had.  A table never loses a record here: one that would is a failure.
  bool RekeyDatabase(const QString& Password, bool SafeOnly);
  void RekeyTable(TVlTable& Table, const QString& Password);
  // The identity password prompt until the typed text equals Expected
  // (true) or the prompt is cancelled (false).
  bool AskIdentityPassword(const QString& Expected);
  void SetIdentityName(const QString& Name);
  static bool IsEditingAllowed() { return true; }

  // ---- opening (doc_dm_open.cpp) ----
  // Settles a restore swap left unfinished, checks the version, brings the
  // open-time additions in and opens the descriptor and the session.
  // Raises EVelmoError with the version message (files or descriptor
  // version not supported) or the open message (additions, indexes or a
  // swap that could not be finished); false when the tables could not be
  // read (the identity is closed again).
  bool OpenIdentity(const QString& Name, const QString& Folder, bool Interactive);
  // A folder of the 2.0 file list is converted first (UpgradeDatabase;
  // false when it is not).  Then Folder must hold a 3.0 file list and a
  // descriptor of version 3.0; the
  // engine's large-file support follows the descriptor.
  bool CheckDatabaseVersion(const QString& Folder);
  // Brings spam_log, sms and the folder name index of FDatabaseFolder up to
  // date (with the descriptor's password when the tables ask for one);
  // false on any failure.
  bool EnsureLogTables();
  // The index check without changes: false when a checked index is
  // missing.  An unopenable table raises.
  bool EnsureIndexes();
  void OpenDescriptor(const QString& Folder, bool Shared);
  // Opens every dataset; raises EVelmoError with the open message when one
  // stayed closed.
  void OpenDatabase();
  // The conversion of a 2.0 identity folder after the user agreed
  // (TUpgradeIdentityDlg through the host), with the backup asked for
  // (nothing converts when it fails), the repair without deep checks and
  // every table converted under the identity's password; the new descriptor
  // is written last, so an interrupted conversion runs again on the next
  // open and finishes it (schema_upgrade.h).  False when refused, cancelled
  // or failed; the 2.0 descriptor then stays.
  bool UpgradeDatabase(const QString& Folder);
  // The message for a version the program does not support.
  QString VersionMessage() const;

  // ---- repair (doc_dm_repair.cpp) ----
  // Raises EVelmoError with the version message for an unsupported folder;
  // otherwise repairs it deeply with the descriptor's password and then
  // brings the open-time additions in.
  void RepairIdentity(const QString& Folder);
  // Every identity table checked by the engine and cleaned of rows with a
  // bad key (a missing one comes from the template, under Password); Deep
  // also re-creates the checked indexes, removes unreadable messages (three
  // passes at most), orphan contacts, additions and connections, restores
  // the fixed mail folders, moves messages of a lost folder to the trash
  // and attachment contents into files.  Failures propagate.
  void RepairDatabase(const QString& Folder, const QString& Password, bool Deep);
  void CheckTable(TVlTable& Table);
  void ExtractTemplateTable(const QString& Folder, const std::string& TableName, const QString& Password = {});
  void RepairProgress(const std::string& TableName, int Percent);
  // One pass over the open table: rows whose FieldName cannot be
  // decompressed are deleted.  False when a delete failed (the table is
  // then closed and rewritten).
  bool RemoveUnreadableRecords(TVlTable& Table, const std::string& FieldName);
  void RemoveOrphanContacts(TVlTable& PersonsTable, TVlTable& ContactsTable, TVlTable& AdditionsTable,
                            TVlTable& ConnectionsTable);
  // No attachment file is deleted once a part row could not be read.
  void CheckMailFolders(TVlTable& FoldersTable, TVlTable& Messages, const QString& AttachmentsFolderName, TVlTable& Parts);
  static void PrepareMaintenanceTable(TVlTable& Table, const std::string& TableName);
  // A new table component made ready by PrepareMaintenanceTable.
  static std::unique_ptr<TVlTable> NewMaintenanceTable(const std::string& TableName);
  // Folder with one trailing "/".
  static QString WithSlash(const QString& Folder);
  // What the last repair could not keep: records a restructure dropped
  // (table, cause, index, then the count) and unreadable rows left; also
  // appended to the identity folder's "repair.log".
  const QStringList& RepairLog() const { return FRepairLog; }

  // ---- section positions and detail masters (doc_dm_sections.cpp) ----
  // SectionId 0..8: summary, mail, calendar, tasks, anniversaries, address
  // book, groups, notes, safe; other ids do nothing.
  void SaveSectionPosition(int SectionId);
  void RestoreSectionPosition(int SectionId);
  // Clears the checked lists of messages, tasks, appointments,
  // anniversaries, persons, groups and notes, then points the detail tables
  // the section shows at its masters (and makes the anniversary editor the
  // section needs).
  void BindSectionDetails(int SectionId);
  TDBSection* SectionGroup(int SectionId) const;

  // ---- closing (doc_dm_lifecycle.cpp) ----
  // Closes every dataset; not Silent, the trash and spam clean-ups of the
  // settings run first (their errors ignored).  False when the current
  // section refuses to be left.
  bool CloseDatabase(bool Silent);
  // Closes the database (Silent = Force), the session and the descriptor.
  // Unless Force: waits for a running mail transfer (false when the user
  // gives up) and runs the backup on exit when it is due.
  bool CloseIdentity(bool Force);
  bool Closing() const { return FClosing; }

  // ---- backup and restore (doc_dm_backup.cpp) ----
  // One backup of the identity folder through the host's progress window;
  // true when the archive was made.  A version-3 backup that was made stamps
  // the descriptor's LastBackup with today.
  bool RunBackup(bool ZipFormat, const QString& FileName, bool Compress, bool IncludeAttachments, int ListVersion);
  bool BackupToZip(const QString& FileName, bool Compress, bool IncludeAttachments, int ListVersion);
  bool BackupToArchive(const QString& FileName, bool Compress, bool IncludeAttachments, int ListVersion);
  // BackupFolder / identity folder name + "(" + yyyy-mm-dd + ").zip".
  void GetAutoBackupFileName(QString& FileName) const;
  bool AutoBackup();
  // A ".bak" file (any letter case) is a ZLB archive, any other a ZIP one;
  // true when the restored files are in place.
  bool RestoreBackup(const QString& FileName);
  // The name of the identity's folder (its last part).
  QString GetIdentityFolderName() const;

  // ---- shared operations (shared_operations.cpp) ----
  void ToggleKey(orvane::TDataSet& DataSet, std::string_view KeyField, TKeyList& KeyList);
  void SelectAllKeys(const QString& TableName, const QString& KeyField, TKeyList& KeyList,
                     const QString& WhereClause, orvane::TDataSet::TFilterRecordEvent FilterEvent = nullptr);
  void SetFieldForKeys(const QString& TableName, const QString& KeyField, const QString& FieldName,
                       const orvane::TVariant& Value, const TKeyList& KeyList);
  void SetCategoryColor(std::int32_t Color);
  void InitCategoryColors();
  void PruneSpamWords();
  void AddToWhiteList(const QString& Address);
  bool IsTrustedSender(const QString& Address);
  bool IsReadReceiptRequested(orvane::TDataSet& Messages);
  void OpenOverdueTasks();

  // ---- messages, folders and accounts (message_storage.cpp) ----
  // Messages is on the message; Parts its message_parts detail.  False for a
  // parked message, which is left alone.
  bool DeleteMessage(bool ToTrash, orvane::TDataSet& Messages, orvane::TDataSet& Parts);
  void MoveMessage(std::int32_t FolderId, orvane::TDataSet& Messages);
  void CopyMessage(std::int32_t FolderId, orvane::TDataSet& Source, orvane::TDataSet& SourceParts,
                   orvane::TDataSet& DestMessages, orvane::TDataSet& DestParts);
  // The current message of MailMessages back to its folder; one whose folder
  // is gone (or was never kept) stays in the trash.
  void UndeleteMessage();
  void DeleteSelectedMessages(bool ToTrash);
  void MoveSelectedMessages(std::int32_t FolderId);
  void CopySelectedMessages(std::int32_t FolderId);
  void UndeleteSelectedMessages();
  void EmptyFolder(std::int32_t AccountId, std::int32_t FolderId, bool ToTrash);
  // Parked messages, their parts and files stay.
  void PurgeFolderMessages(std::int32_t AccountId, std::int32_t FolderId);
  // False when the folder still holds a parked message (the row stays).
  bool DeleteFolderRow(orvane::TDataSet& Folders);
  void MailFoldersBeforeDelete();
  void ClearDeleteFolderReferences(std::int32_t FolderId);
  // False also when the chain of parents loops.
  bool IsSubfolderOf(std::int32_t FolderId, std::int32_t AncestorId);
  bool DeleteAccount();
  void SetDefaultAccount();
  void ForgetAccountPasswords();
  bool HasAccounts();
  // One of the accounts' own addresses (whole addresses, any letter case).
  // Also called IsAccountAddress.
  bool IsOwnAddress(const TMailAddress& Item);

  // ---- new messages from stored mail (new_messages.cpp) ----
  // Each needs an editor or viewer of the host: none, nothing happens.
  void NewMessage();
  // Files are copied into the editor's folder under safe, unique names.
  void MailFiles(const QStringList& FileNames);
  void ReplyToMessage(bool ReplyAll);
  void ForwardMessage();
  void EditStoredMessage();
  void LoadDefaultSignature(QStringList& Lines);
  void SetDefaultSignature();
  void GetOriginalInReplyTo(QString& Value);
  // Only an http, https or mailto address comes back; empty otherwise.
  static void ParseListUnsubscribe(const QString& Headers, QString& Address);
  void GetListUnsubscribe(QString& Address);
  static void UnsubscribePromptFromHeaders(const QString& Headers, QString& Prompt);
  // Also called GetUnsubscribeQuestion.
  void UnsubscribePrompt(QString& Prompt);
  // False when the account is gone or no message factory was given.
  bool QueueTextMessage(std::int32_t AccountId, std::int32_t FolderId, const QStringList& Body,
                        const QString& Subject, const QString& Recipients);
  void QueueReadReceipt();
  void SendReadReceipt(std::int32_t MsgId, orvane::TDataSet& Messages);
  void DeclineReadReceipt(std::int32_t MsgId, orvane::TDataSet& Messages);
  // Also called SaveSelectedAsEml.
  void SaveSelectedMessagesAsFiles(const QString& Folder, QStringList& FileNames);
  void OpenMessageFile(const QString& FileName);
  // Also called OpenMessageInViewer.
  void OpenCurrentMessage();
  // Also called AddToAddressBook.
  void AddRecipientToContacts(const TMailAddress& Item);
  static void InitializeISOCharset(QByteArray& CharSet);

  // ---- spam verdicts and clean-up (spam_operations.cpp) ----
  void MarkAsSpam(bool IsSpam, orvane::TDataSet& Messages, bool Retrain);
  void RunSpamTrainer(bool AsSpam, bool CurrentOnly);
  void ShowSpamScore();
  void PurgeOldSpam();
  void PurgeSpamLog();
  void DeleteMessageRow(orvane::TDataSet& LogRows);
  void SetSyncReadForSender(const QString& FromAddress, bool Read);

  // ---- persons and groups (person_storage.cpp) ----
  void SetAddressDetailSource(orvane::TDataSource* DataSource);
  bool BeginAddressEdit();
  bool BeginAddressInsert();
  bool PostAddressEdit();
  void CancelAddressEdit();
  // Also called DeleteCheckedAddresses.
  int DeleteSelectedAddresses();
  bool IsDuplicateAddress(std::int32_t AddressId, const QString& SearchName, const QString& DisplayName);
  void DeleteConnection(std::int32_t ConnectId);
  void OpenAddressMail();
  void OpenAddressWorkgroups(TVlQuery& Rows, std::int32_t AddressId);
  void OpenAddressInvitations(TVlQuery& Rows, std::int32_t AddressId);
  void OpenAddressGroupLinks(TVlQuery& Rows, std::int32_t AddressId);
  void OpenAddressConnections(TVlQuery& Rows, std::int32_t AddressId);
  void AddAddressToGroup(std::int32_t AddressId, std::int32_t GroupId);
  void RemoveAddressFromGroup(std::int32_t AddressId, std::int32_t GroupId);
  void ClearGroup(std::int32_t GroupId);
  bool IsAddressInGroup(std::int32_t AddressId, std::int32_t GroupId);
  bool DeleteCurrentGroup();
  // Also called DeleteCheckedGroups.
  int DeleteSelectedGroups();
  void AddressMailBeforeOpen();
  bool AddressMailFilterRecord(orvane::TDataSet& Messages);
  bool SelAddressFilterRecord(orvane::TDataSet& Persons);

  // ---- calendar, tasks and anniversaries (organizer_storage.cpp) ----
  void OpenDayQueries(double Date);
  void CloseDayQueries();
  void MarkCalendarDays(int Kind, TMonthCalendarMarks& MonthCalendar);
  void MarkMonthDays(int Kind, TMonthCalendarMarks& MonthCalendar, const QDate& Date);
  void SelectTasks(int View, int Order, double BeginDate, double EndDate);
  void ToggleTaskCompleted(std::int32_t TaskId);
  void SetTaskPriority(std::int32_t TaskId, int Priority);
  // Also called DeleteCheckedAnniversaries.
  int DeleteSelectedAnniversaries();
  void FlushTaskTables();
  void FlushAppointmentTables();

 private:
  friend class TDocDMFields;

  void CreateComponents();
  void CreateDataSets();
  void CreateGroups();
  void InstallFieldPlans();
  void InstallRecordDefaults();
  void InstallNotifications();
  void ConfigureEngine();
  void ConfigureSession();
  TVlTable* NewTable(std::string_view Name, std::string_view TableName);
  TVlQuery* NewQuery(std::string_view Name, std::string_view SQL);
  orvane::TDataSource* NewDataSource(orvane::TDataSet& DataSet);
  void AfterMailChange();
  // The count of the folder's row of UnreadFolders (false without one).
  bool FindUnreadRow(std::int32_t FolderId);
  std::int32_t ParentOfFolder(std::int32_t FolderId);
  // Record filters of the message list.
  bool MessageInResults(orvane::TDataSet& Messages);
  bool MessageFromContact(orvane::TDataSet& Messages);
  bool MessageFieldsContain(orvane::TDataSet& Messages, std::initializer_list<std::string_view> Fields);
  // Puts MailMessages in that order under that filter text and record filter.
  void ApplyMessageFilter(const std::string& IndexName, const QString& FilterText,
                          orvane::TDataSet::TFilterRecordEvent RecordFilter);
  // Storage operations' helpers.
  void InstallStorageHandlers();
  void InstallAddressMailFilter();
  static bool IsParkedMessage(orvane::TDataSet& Messages);
  static void FlushDataSet(orvane::TDataSet& DataSet);
  QString PartFileName(std::int32_t AttachmentId) const;
  bool AccountRemovesDeleted(std::int32_t AccountId);
  // Marks the account's server copy of Uid deleted when the account asks
  // for it; with TryWithoutSize also under the uid cut before ",S=".
  bool MarkServerCopyDeleted(std::int32_t AccountId, const std::string& Uid, bool TryWithoutSize);
  bool FolderExists(std::int32_t FolderId);
  bool FolderHoldsMessages(std::int32_t FolderId);
  std::int32_t SpamFolderIdByName();
  std::int32_t EnsureSpamFolder();
  template <typename TStep>
  void ForEachCheckedMessage(TStep&& Step);
  void MoveFolderMessagesToTrash(std::int32_t AccountId, std::int32_t FolderId);
  // Each message of a live query of its own (SQL, parameters set by
  // SetParams) through DeleteMessage; Progress (may be empty) hears
  // (0, total) first and then each message done.
  void DeleteQueriedMessages(const std::string& SQL, const std::function<void(TVlQuery&)>& SetParams, bool ToTrash,
                             const std::function<void(int Done, int Total)>& Progress);
  void FlushMessageKeyTables();
  void EmptyFolderTree(std::int32_t AccountId, std::int32_t FolderId);
  void GiveMessageToClassifier(orvane::TDataSet& Messages);
  void TrainClassifier(orvane::TDataSet& Messages, bool IsSpam, bool Retrain);
  void ResetComposer(bool SetCharSet);
  QList<QByteArray> ToByteLines(const QStringList& Lines) const;
  void ComposeContent(TMsgEditorHook& Editor, const QByteArray& FromAddress, const QByteArray& CharSet, bool IsHTML);
  void CopyPartsToEditor(TMsgEditorHook& Editor, orvane::TDataSet& Parts, bool Related, bool ConvertNames,
                         QStringList& Taken);
  QByteArray ReplySenderAddress();
  void QuoteStoredMessage(bool Quote);
  void SignReplyOrForward();
  bool ReplyFormatIsHTML() const;
  void ConvertUtf8Original();
  void ClearReceiptRecipient(orvane::TDataSet& Messages);
  // Signature, format, parts, sender, UTF-8 conversion and content of a
  // reply or forward, then the editor is shown.
  void FinishReplyOrForward(TMsgEditorHook& Editor, bool WithAttachments);
  void AttachSelAddressBeforeScroll(bool Attached);
  void ReopenSelAddress();
  // The person's detail datasets on AddressId.
  void FollowPerson(std::int32_t AddressId);
  bool DeletePerson(std::int32_t AddressId, TVlQuery& WorkgroupRows, TVlQuery& InvitationRows,
                    TVlQuery& ConnectionRows, TVlQuery& GroupLinkRows);

  TDocDMServices Services_;
  std::unique_ptr<TVlSettings> OwnSettings_;
  orvane::TEngineComponentReference Engine_;
  std::vector<std::unique_ptr<TFieldPlan>> FieldPlans_;
  std::unique_ptr<TStatementCache> Statements_;

  bool FDatabaseOpen = false;
  bool FClosing = false;
  bool FCloseRequested = false;
  QString FAttachmentsFolder, FDatabaseFolder, FIdentityName;
  TVlIdentity FIdentity;
  std::unique_ptr<TVlDBDescr3> FDescriptor;
  double FDayViewDate = 0;
  std::int32_t FCurrentFolderId = 0;
  bool FPasswordDialogShown = false;
  std::int32_t FSpamFolderId = 0;
  QStringList FTempFiles;
  std::unique_ptr<TMsgBody> FMsgBody;
  std::unique_ptr<TSpamClassifier> FAntiSpam;
  std::unique_ptr<TRecordEditor> FTaskEntry, FAppointmentEntry, FAnniversEntry;
  std::array<std::unique_ptr<TRecordEditor>, 3> FContactEntries;
  std::array<TKeyList, kCheckedListCount> FCheckedKeys;
  TMailAddress FScratchAddress;
  QList<TMailAddress> FPersonAddresses;
  QString FFilterText;
  TVlTable* FMessagesByKey = nullptr;
  TVlTable* FPartsByKey = nullptr;
  orvane::TDataSource* FMessagesByKeySource = nullptr;
  std::unique_ptr<TSearchProgress> FSearchProgress;
  // The folders an EmptyFolder call has reached (a looping chain ends).
  std::set<std::int32_t> FFoldersBeingEmptied;
  // The splash position the running compaction's table starts at.
  int FCompactBase = 0;
  QStringList FRepairLog;
  void WriteRepairLog(const QString& Folder) const;
};

}  // namespace vl
