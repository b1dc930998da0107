// What the central data module's tests share: a host that records what the
// module asks of the main window and its views, a classifier that records
// its training, and a module on an identity folder made from the template,
// with a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QDate>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "datalayer/tests/template_extraction.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/identity_schema.h"
#include "datalayer/identity_template.h"
#include "datalayer/table_restructure_settings.h"
#include "datalayer/zip_archive.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/testing/scratch_folder.h"
#include "foundation/date_time_value.h"
#include "foundation/resource_folder.h"

namespace vl::testing {

// Records every call a view gets; the answers are the test's.
class TRecordingMailView : public TMailViewHook {
 public:
  // The log is held by reference, so what this view records falls in one sequence with the host's
  // own entries. The vector must outlive the view.
  explicit TRecordingMailView(std::vector<std::string>& Log) : Log_(Log) {}
  bool UnreadCountShown() const override { return CountsShown; }
  // The lookup answers from SubtreeCounts and removes nothing from it, so repeated calls give the
  // same result. With SubtreeCounts = {3: 2}, folder 3 gives 2 and folder 4 gives nullopt, which
  // tells the caller that no count is known, as opposed to a count of 0.
  std::optional<int> TakeSubtreeUnreadCount(std::int32_t FolderId) override {
    Log_.push_back("mail.subtree " + std::to_string(FolderId));
    const auto found = SubtreeCounts.find(FolderId);
    if (found == SubtreeCounts.end()) return std::nullopt;
    return found->second;
  }
  void ReloadFoldersTree() override { Log_.push_back("mail.reload"); }
  void UpdateMessageActions() override { Log_.push_back("mail.actions"); }
  void UpdateListView() override {
    Log_.push_back("mail.list");
    // The entry is logged before the throw, so a test can tell that the update was attempted even
    // when it failed.
    if (FailListUpdate) throw std::runtime_error("the list view failed");
  }

  bool CountsShown = true;
  bool FailListUpdate = false;
  std::map<std::int32_t, int> SubtreeCounts;

 private:
  std::vector<std::string>& Log_;
};

// This view keeps no log: it answers questions about dates and selection from its public fields,
// and a call to ReopenTasksQuery leaves no trace.
class TRecordingCalendarView : public TCalendarViewHook {
 public:
  double MonthCalendarFirstDate() const override { return FirstDate; }
  bool DaySelection(double& Start, double& End) const override {
    // Without a selection Start and End stay as the caller set them, so the caller has to look at
    // the result before it uses them.
    if (!Selection) return false;
    Start = Selection->first;
    End = Selection->second;
    return true;
  }
  int Granularity() const override { return GranularityMinutes; }
  void ReopenTasksQuery() override {}

  double FirstDate = 0;
  std::optional<std::pair<double, double>> Selection;
  int GranularityMinutes = 30;
};

// The status call is logged, while the first date is a plain answer that the test sets through
// FirstDate.
class TRecordingTasksView : public TTasksViewHook {
 public:
  explicit TRecordingTasksView(std::vector<std::string>& Log) : Log_(Log) {}
  double MonthCalendarFirstDate() const override { return FirstDate; }
  void UpdateStatus() override { Log_.push_back("tasks.status"); }
  double FirstDate = 0;

 private:
  std::vector<std::string>& Log_;
};

// A view hook whose only member records one name.
template <typename THook>
class TRecordingStatusView : public THook {
 public:
  // One template serves several views whose status call has the same name. The Name given at
  // construction is what tells their entries apart, as in "safe.status" and "sms.status".
  TRecordingStatusView(std::vector<std::string>& Log, std::string Name) : Log_(Log), Name_(std::move(Name)) {}
  void UpdateStatusBar() override { Log_.push_back(Name_); }

 private:
  std::vector<std::string>& Log_;
  std::string Name_;
};

class TRecordingNotesView : public TNotesViewHook {
 public:
  explicit TRecordingNotesView(std::vector<std::string>& Log) : Log_(Log) {}
  void UpdateStatus() override { Log_.push_back("notes.status"); }
  // The plus sign marks a save that reselects the note. Since "notes.save" is a prefix of
  // "notes.save+", a search with Entries("notes.save") finds both kinds.
  void SaveCurrentNote(bool Reselect) override { Log_.push_back(Reselect ? "notes.save+" : "notes.save"); }

 private:
  std::vector<std::string>& Log_;
};

// The editing flag is real state: what SetEditing stores, Editing gives back. Neither call is
// logged. PostEdit is logged but leaves the flag as it was, so a test that needs the flag cleared
// must see SetEditing(false) called.
class TRecordingAddressView : public TAddressViewHook {
 public:
  explicit TRecordingAddressView(std::vector<std::string>& Log) : Log_(Log) {}
  void UpdateControls() override { Log_.push_back("address.controls"); }
  bool Editing() const override { return Editing_; }
  void SetEditing(bool Value) override { Editing_ = Value; }
  void PostEdit() override { Log_.push_back("address.post"); }
  bool LetterFilterOn() const override { return false; }
  void ShowLetter(QChar) override {}

 private:
  std::vector<std::string>& Log_;
  bool Editing_ = false;
};

// Calls that change the outside world go to Log as short text lines, while questions are answered
// from public fields that a test sets beforehand. Some calls, such as ShowSplash and
// SplashStepProgress, change a field instead of logging, so a missing log entry does not prove
// that they were not made.
class TRecordingHost : public TDocDMHost {
 public:
  // The settings are filled with their defaults here, so a test changes just the ones it is about.
  TRecordingHost() { Settings_.SetDefaults(); }

  TVlSettings& Settings() override { return Settings_; }
  void SetCaption(const QString& Caption) override { Log.push_back("caption " + Caption.toStdString()); }
  void SetStatusText(int Panel, const QString& Text) override {
    Log.push_back("status" + std::to_string(Panel) + " " + Text.toStdString());
  }
  void SetNewMailTotal(int Count) override { Log.push_back("newmail " + std::to_string(Count)); }
  void UpdateTrayIcon() override { Log.push_back("tray"); }
  int CurrentSection() const override { return Section; }
  // The answer is false for any section, even while WithViews hands out the views. A test cannot
  // use WithViews to make a section count as open.
  bool IsSectionOpen(int) const override { return false; }
  void SetMainWindowEnabled(bool Enabled) override { Log.push_back(Enabled ? "enable" : "disable"); }
  void ProcessPendingEvents() override {}
  void RepaintMainWindow() override {}

  // The nine view getters share the WithViews switch. When it is false they return null, which
  // stands for a main window whose views have not been created. The pointers lead to members of
  // the host, so the caller must not delete them.
  TMailViewHook* MailView() override { return WithViews ? &Mail : nullptr; }
  TCalendarViewHook* CalendarView() override { return WithViews ? &Calendar : nullptr; }
  TTasksViewHook* TasksView() override { return WithViews ? &TasksHook : nullptr; }
  TAnniversViewHook* AnniversView() override { return WithViews ? &Annivers : nullptr; }
  TAddressViewHook* AddressView() override { return WithViews ? &Address : nullptr; }
  TGroupsViewHook* GroupsView() override { return WithViews ? &GroupsHook : nullptr; }
  TNotesViewHook* NotesView() override { return WithViews ? &NotesHook : nullptr; }
  TSafeViewHook* SafeView() override { return WithViews ? &SafeHook : nullptr; }
  TSMSViewHook* SMSView() override { return WithViews ? &SMSHook : nullptr; }

  TMsgEditorHook* CreateMsgEditor(TMailMsgType Type, std::int32_t RecordId, int Priority) override {
    // The numbers are logged in the order type, record, priority. A type with the value 2, record
    // 7 and priority 3 give "editor 2 7 3".
    Log.push_back("editor " + std::to_string(Type) + " " + std::to_string(RecordId) + " " + std::to_string(Priority));
    return Editor;
  }
  // Unlike the editor, a request for a viewer is not logged. The pointer belongs to the test, as
  // Editor does, and is null unless the test sets it.
  TMsgViewerHook* CreateMsgViewer() override { return Viewer; }
  // The three entry factories give the caller ownership of a plain TRecordEditor. Here a type
  // other than etTask is logged as an appointment.
  std::unique_ptr<TRecordEditor> CreateCalendarEntry(const TCalendarEntrySetup& Setup) override {
    Log.push_back(Setup.EntryType == etTask ? "entry task" : "entry appointment");
    return std::make_unique<TRecordEditor>();
  }
  std::unique_ptr<TRecordEditor> CreateAnniversEntry(const TAnniversEntrySetup&) override {
    Log.push_back("entry anniversary");
    return std::make_unique<TRecordEditor>();
  }
  std::unique_ptr<TRecordEditor> CreateContactEntry(const TContactEntrySetup& Setup) override {
    Log.push_back("entry contact " + Setup.Caption.toStdString());
    return std::make_unique<TRecordEditor>();
  }

  // The flag in the second parameter is neither logged nor used. The same Answer goes to each
  // question until the test changes it, so a flow with several questions gets one answer for them
  // all.
  TPromptAnswer Ask(const QString& Text, bool) override {
    Log.push_back("ask " + Text.toStdString());
    return Answer;
  }
  void ShowMessage(TMessageKind, const QString& Text) override { Log.push_back("message " + Text.toStdString()); }
  bool AskPassword(const QString& Identity, QString& Password) override {
    Log.push_back("password " + Identity.toStdString());
    // The typed text is handed over whatever PasswordOk says. A refused prompt therefore also
    // changes the caller's string, and the caller must go by the result.
    Password = TypedPassword;
    return PasswordOk;
  }

  // Showing and closing the splash moves this flag without a log entry. A test reads Splash after
  // the work to see whether it was closed again.
  bool SplashVisible() const override { return Splash; }
  void ShowSplash() override { Splash = true; }
  void CloseSplash() override { Splash = false; }
  void SplashSetProgress(const QString& Text, int Range, int Position) override {
    // The range and the position follow the text, so a start with range 3200 at position 0 ends in
    // " 3200 0". Entries("splash ") would also find the status and position lines, which begin
    // with the same word.
    Log.push_back("splash " + Text.toStdString() + " " + std::to_string(Range) + " " + std::to_string(Position));
  }
  // Steps are counted, not logged, so long progress does not fill Log and a test can check simply
  // that some progress was made.
  void SplashStepProgress() override { ++SplashSteps; }
  void SplashSetStatus(const QString& Text) override { Log.push_back("splash status " + Text.toStdString()); }
  // The prefix "splash at " is ten characters long. The compaction test cuts off exactly that many
  // to read the number, so a change of this text breaks it.
  void SplashSetPosition(int Position) override { Log.push_back("splash at " + std::to_string(Position)); }
  void SplashRefresh() override {}

  void SearchProgressChanged(TSearchProgress& State) override {
    // CancelVisible matters just while the progress is visible: a hidden progress gives the same
    // entry with or without it. The state is read and not changed.
    Log.push_back(State.Visible ? (State.CancelVisible ? "progress shown" : "progress shown, no cancel")
                                : "progress hidden");
  }

  bool MailRunInProgress() const override { return MailRunning; }
  // The wait returns at once and does not touch MailRunning. After a successful wait
  // MailRunInProgress still answers true, until the test resets the field.
  bool WaitForMailDispatcher() override {
    Log.push_back("wait dispatcher");
    return WaitSucceeds;
  }
  void StopSendReceive() override { Log.push_back("stop mail"); }
  void SetMailCheckTimerEnabled(bool Enabled) override { Log.push_back(Enabled ? "timer on" : "timer off"); }
  void ClearMailPasswordCache() override { Log.push_back("forget passwords"); }
  void SendAllMessages() override { Log.push_back("send all"); }
  bool RunAntiSpamWizard() override {
    Log.push_back("spam wizard");
    return WizardCompletes;
  }
  void RunSpamTrainer(const TSpamTrainerRun& Run) override {
    // The mode is logged as its number, followed by the direction: mode 1 with AsSpam set gives
    // "spam trainer 1 spam".
    Log.push_back("spam trainer " + std::to_string(Run.Mode) + (Run.AsSpam ? " spam" : " ham"));
  }

  bool RunUpgradeIdentityDlg(bool& Backup) override {
    Log.push_back("upgrade dialog");
    // Backup is set even when the upgrade is declined, so a caller that ignores the result would
    // still see the choice.
    Backup = UpgradeBackup;
    return UpgradeAgreed;
  }
  bool AskBackupFileName(QString& FileName) override {
    Log.push_back("backup dialog");
    FileName = BackupFileName;
    // An empty name stands for a cancelled dialog. It is the default, so a test that wants a
    // backup file has to set BackupFileName first.
    return !FileName.isEmpty();
  }

  // The log entries that start with Prefix, in order.
  std::vector<std::string> Entries(const std::string& Prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : Log) {
      // rfind with start position 0 can match just at the beginning of the entry, so this is a
      // "starts with" test. "newmail 1" finds "newmail 1" and also "newmail 12", while an empty
      // prefix returns the whole log.
      if (entry.rfind(Prefix, 0) == 0) found.push_back(entry);
    }
    return found;
  }

  // The views below refer to this same vector. Clearing it in the middle of a test therefore drops
  // their entries along with the host's, and their later calls still arrive here.
  std::vector<std::string> Log;
  bool WithViews = true;
  int Section = sectMail;
  bool Splash = false;
  int SplashSteps = 0;
  bool PasswordOk = true;
  QString TypedPassword;
  bool MailRunning = false;
  bool WaitSucceeds = true;
  bool WizardCompletes = true;
  TPromptAnswer Answer = TPromptAnswer::Yes;
  bool UpgradeAgreed = true;
  bool UpgradeBackup = false;
  QString BackupFileName;
  // The windows the host hands out (none by default).
  TMsgEditorHook* Editor = nullptr;
  TMsgViewerHook* Viewer = nullptr;
  // The views take Log by reference at construction and are destroyed before it, because members
  // go in the reverse order of their declaration.
  TRecordingMailView Mail{Log};
  TRecordingCalendarView Calendar;
  TRecordingTasksView TasksHook{Log};
  TRecordingStatusView<TAnniversViewHook> Annivers{Log, "annivers.status"};
  TRecordingAddressView Address{Log};
  TRecordingStatusView<TGroupsViewHook> GroupsHook{Log, "groups.status"};
  TRecordingNotesView NotesHook{Log};
  TRecordingStatusView<TSafeViewHook> SafeHook{Log, "safe.status"};
  TRecordingStatusView<TSMSViewHook> SMSHook{Log, "sms.status"};

 private:
  TVlSettings Settings_;
};

// Records the classifier's calls in order.
class TRecordingClassifier : public TSpamClassifier {
 public:
  void OpenTables() override { Calls.push_back("open"); }
  void PrepareTokens() override { Calls.push_back("prepare"); }
  // Nothing is calculated: the result is the Score that the test has set, so a test can put a
  // message on either side of a limit.
  double CalcScore() override {
    Calls.push_back("score");
    return Score;
  }
  // First-time learning and a change of verdict get different entries. "spam" is new training and
  // "ham>spam" moves a message that was learnt as ham, so a test can tell a correction from a
  // second learning.
  void LearnSpam() override { Calls.push_back("spam"); }
  void LearnHam() override { Calls.push_back("ham"); }
  void HamToSpam() override { Calls.push_back("ham>spam"); }
  void SpamToHam() override { Calls.push_back("spam>ham"); }

  std::vector<std::string> Calls;
  double Score = 0;
};

// 2024-03-15 10:30, the fixed clock of the tests.
inline double FixedNow() { return ValueOf(QDate(2024, 3, 15), QTime(10, 30)); }

// A module on a new identity folder made from the template (with the
// spam_log table that the opening adds), not opened yet.
class DocDMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT leaves SetUp at once, and the framework then skips the test body but still
    // calls TearDown. TearDown has to work with a null Module for that reason.
    ASSERT_TRUE(Scratch.Valid());
    // The engine component is brought up before the module is made, and TearDown finalizes it
    // after the module has gone. The module thus lives wholly inside the component's lifetime.
    orvane::EngineComponent();
    const QString archiveName = TemplateArchivePath();
    ASSERT_TRUE(QFileInfo::exists(archiveName)) << archiveName.toStdString();
    // The template is unpacked before MakeModule, which looks for spam_log among the tables of
    // this folder.
    ExtractIdentityTemplate(QString::fromStdString(Scratch.Path()));
    MakeModule();
  }
  void TearDown() override {
    // The module goes first, so its destructor can still use the engine that the next line
    // finalizes. Classifier must not be used after this, since the module owned what it points to.
    Module.reset();
    orvane::FinalizeEngineComponent();
  }

  void MakeModule() {
    TDocDMServices services;
    // The module gets a plain pointer to the fixture's host. Host is declared before Module and so
    // outlives it.
    services.Host = &Host;
    // The module owns the classifier it asks for, and the fixture keeps a plain pointer to the
    // latest one so that a test can read Calls and set Score. Classifier is null until the module
    // makes its first request, and it is valid just as long as the module keeps the object.
    services.NewSpamClassifier = [this] {
      auto made = std::make_unique<TRecordingClassifier>();
      Classifier = made.get();
      return made;
    };
    // On a repeated call the new module is built before the old one is destroyed, because the
    // assignment replaces the old pointer last.
    Module = std::make_unique<TDocDM>(std::move(services));
    // A fixed clock makes results that depend on the date, such as the age of a backup, the same
    // on whatever day the tests run.
    Module->Now = [] { return FixedNow(); };
    // The folder is set before the spam_log step, because NewTable reaches that table through the
    // module's session and database.
    Module->SetIdentityFolder(QStringLiteral("Test"), QString::fromStdString(Scratch.Path()));
    auto spamLog = NewTable("spam_log");
    // The table is created just when it is missing, so another MakeModule on the same folder keeps
    // the rows already there. The schema must list spam_log, since the result of FindIdentityTable
    // is dereferenced unchecked.
    if (!spamLog->Exists()) CreateSchemaTable(*spamLog, *FindIdentityTable("spam_log"), IdentityTableSettings());
  }

  // A table component of the module's database, closed.
  static std::unique_ptr<TVlTable> NewTable(const std::string& Name) {
    auto table = std::make_unique<TVlTable>();
    // The names "Session" and "DocDB" are the sole link to the module, which is why these helpers
    // can be static. They still need a live module, because it provides the session and database
    // behind the names.
    table->SetSessionName("Session");
    table->SetDatabaseName("DocDB");
    table->SetTableName(Name);
    return table;
  }

  // Drops one index of a closed table of the module's database (rows may
  // then share its key).
  static void DropIndex(const std::string& TableName, const std::string& IndexName) {
    auto table = NewTable(TableName);
    table->Open();
    table->Close();
    // Both definition lists are refreshed from the table before the edit, so that the index is
    // searched for and deleted in the table's present structure.
    table->FieldDefs().Update();
    table->IndexDefs().Update();
    const int index = table->IndexDefs().IndexOf(IndexName);
    // A negative position means that the index was not found. The failed ASSERT leaves just this
    // helper: the calling test is marked as failed but runs on.
    ASSERT_GE(index, 0);
    table->IndexDefs().Delete(index);
    ASSERT_TRUE(table->AlterTable(KeptTableSettings(*table, ""), true));
  }

  // Runs SQL (UTF-8 here, the program's code page in the tables) through a
  // query of the module's database.
  static void Exec(const std::string& SQL) {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    // The source text is UTF-8 and the tables hold one byte per letter. The "ł" of 'Do wysłania'
    // is the two bytes C5 82 here and the single byte B3 after the conversion. Without it Polish
    // text would be stored as two wrong characters per letter.
    query.SetSQL(ToCp1250String(QString::fromStdString(SQL)));
    query.ExecSQL();
  }

  // The first column of the first row of a SELECT.
  static std::int64_t Scalar(const std::string& SQL) {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    // Unlike Exec, this passes the text on unconverted, so the SQL should keep to ASCII letters.
    query.SetSQL(SQL);
    query.Open();
    // A result without rows gives 0, the same as a row holding 0. That makes no difference for
    // SELECT COUNT(*), which returns a row even for an empty table, but it does for a plain
    // column.
    const std::int64_t value = query.IsEmpty() ? 0 : query.Fields()[0]->AsLargeInt();
    query.Close();
    return value;
  }

  // A few rows in every table the module shows (ids count from 1 in the
  // order inserted).
  static void Seed() {
    // The statements run one by one in the order of the array, and that order fixes the ids other
    // rows refer to. The folders get 1 to 9: 'Odebrane' is 3, 'Kosz' is 7, and 'Projekty' is 8
    // with parent 3. A row inserted in the middle would shift the later ids and break these
    // references, so new rows belong after the last one of their table.
    for (const char* sql : kSeed) Exec(sql);
  }
  // Several dates are set around the fixed clock of 2024-03-15 10:30: the task 'Raport' ends four
  // hours later, the appointment starts at 12:00, and both anniversaries fall on that day. Some
  // texts are awkward on purpose of searching: "100%" and "Zebranie_01" hold the LIKE wildcards,
  // O''Brien is stored with one apostrophe, and the address of Anna appears in different letter
  // cases in the messages, contacts and white list.
  static constexpr const char* kSeed[] = {
      "INSERT INTO accounts (account_name, from_name, from_address, default_account, remove_deleted) VALUES "
      "('Praca', 'Jan Nowak', 'jan@praca.pl', TRUE, FALSE)",
      "INSERT INTO accounts (account_name, from_name, from_address, default_account, remove_deleted) VALUES "
      "('Dom', 'Jan Nowak', 'jan@dom.pl', FALSE, TRUE)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('R', 'Velmo', 0, 0)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Foldery "
      "lokalne', 1, 1)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Odebrane', 2, 2)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Robocze', 2, 3)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Do wysłania', 2, "
      "4)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Wysłane', 2, 5)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Kosz', 2, 7)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Projekty', 3, 8)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) VALUES ('L', 'Spam', 2, 6)",
      // Messages: folder, account, read, answered, forwarded, priority, from, subject, sent date.
      "INSERT INTO mail_messages (state, folder_id, account_id, \"read\", answered, forwarded, priority, \"from\", "
      "from_sort, recipients, subject, subject_sort, sent_date, \"size\", char_set, body_format) VALUES ('R', 3, 1, "
      "FALSE, FALSE, FALSE, 'N', 'Anna Kowalska <anna@x.pl>', 'Anna Kowalska', 'Jan <jan@praca.pl>', 'Oferta', "
      "'Oferta', '2024-03-15 09:00:00', 1200, 'iso-8859-2', 'P')",
      "INSERT INTO mail_messages (state, folder_id, account_id, \"read\", answered, forwarded, priority, \"from\", "
      "from_sort, recipients, subject, subject_sort, sent_date, \"size\", char_set, body_format) VALUES ('R', 3, 2, "
      "TRUE, TRUE, FALSE, 'H', 'Piotr <piotr@y.pl>', 'Piotr', 'jan@dom.pl', 'Re: Rabat 100% dla Ciebie', "
      "'Rabat 100% dla Ciebie', '2024-03-14 18:00:00', 3000, 'iso-8859-2', 'H')",
      "INSERT INTO mail_messages (state, folder_id, account_id, \"read\", answered, forwarded, priority, \"from\", "
      "from_sort, recipients, subject, subject_sort, sent_date, \"size\", char_set, body_format) VALUES ('R', 8, 1, "
      "FALSE, FALSE, TRUE, 'L', 'Żaneta Łęcka <zaneta@z.pl>', 'Żaneta Łęcka', 'jan@praca.pl', 'Zebranie_01', "
      "'Zebranie_01', '2024-03-01 08:00:00', 500, 'iso-8859-2', 'P')",
      "INSERT INTO mail_messages (state, folder_id, account_id, \"read\", answered, forwarded, priority, \"from\", "
      "from_sort, recipients, subject, subject_sort, sent_date, \"size\", char_set, body_format) VALUES ('S', 6, 1, "
      "TRUE, FALSE, FALSE, 'N', 'Jan <jan@praca.pl>', 'Jan', 'Anna <anna@x.pl>', 'O''Brien', 'O''Brien', "
      "'2024-02-01 12:00:00', 800, 'iso-8859-2', 'P')",
      "INSERT INTO message_parts (mail_msg_id, kind, content_type, file_name, file_size) VALUES (1, 'A', "
      "'application/pdf', 'oferta.pdf', 2048)",
      "INSERT INTO message_parts (mail_msg_id, kind, content_type, content_id, file_name, file_size) VALUES (2, 'R', "
      "'image/png', 'img1', 'logo.png', 100)",
      "INSERT INTO cal_categories (cal_category, picture_id, color) VALUES ('Praca', 11, 0)",
      "INSERT INTO cal_categories (cal_category, picture_id, color) VALUES ('Dom', 12, 0)",
      "INSERT INTO contact_types (contact_type, stationary, picture_id) VALUES ('Komórka', FALSE, 1)",
      "INSERT INTO contact_types (contact_type, stationary, picture_id) VALUES ('Fax', TRUE, 2)",
      "INSERT INTO contact_types (contact_type, stationary, picture_id) VALUES ('E-mail', FALSE, 3)",
      "INSERT INTO contact_types (contact_type, stationary, picture_id) VALUES ('GG', FALSE, 4)",
      "INSERT INTO contact_types (contact_type, stationary, picture_id) VALUES ('Telefon', TRUE, 5)",
      "INSERT INTO annivers_types (annivers_type, picture_id) VALUES ('Urodziny', 21)",
      "INSERT INTO annivers_types (annivers_type, picture_id) VALUES ('Imieniny', 22)",
      "INSERT INTO connect_types (connect_type, picture_id) VALUES ('Brat', 31)",
      "INSERT INTO address_book (first_name, last_name, search_name, display_name, firm, home_street, home_post_code, "
      "home_city, home_province, home_country, work_street, office_location, work_city, default_phone_id, "
      "default_e_mail_id) VALUES ('Anna', 'Kowalska', 'Kowalska, Anna', 'Anna Kowalska', 'Firma A', 'Polna 1', "
      "'00-001', 'Warszawa', 'mazowieckie', 'Polska', 'Biurowa 2', 'pok. 5', 'Kraków', 1, 2)",
      "INSERT INTO address_book (first_name, last_name, search_name, display_name) VALUES ('Piotr', 'Zieliński', "
      "'Zieliński, Piotr', 'Piotr Zieliński')",
      "INSERT INTO contacts (address_id, kind, contact_type_id, number, description) VALUES (1, 'P', 1, '600100200', "
      "'')",
      "INSERT INTO contacts (address_id, kind, contact_type_id, number, description) VALUES (1, 'P', 3, 'Anna@X.pl', "
      "'prywatny')",
      "INSERT INTO contacts (address_id, kind, contact_type_id, number, description) VALUES (1, 'W', 5, '221234567', "
      "'')",
      "INSERT INTO tasks (state, priority, subject, begin_date, end_date, cal_category_id, alarm_on) VALUES (1, 2, "
      "'Raport', '2024-03-14 00:00:00', '2024-03-15 14:30:00', 1, TRUE)",
      "INSERT INTO tasks (state, priority, subject, begin_date, end_date, completed_on, cal_category_id) VALUES (3, 1, "
      "'Faktura', '2024-03-01 00:00:00', '2024-03-10 00:00:00', '2024-03-15 09:00:00', 2)",
      "INSERT INTO workgroups (task_id, address_id) VALUES (1, 2)",
      "INSERT INTO appointments (appointm_date, duration, subject, place, cal_category_id, alarm_on) VALUES "
      "('2024-03-15 12:00:00', '01:00:00', 'Obiad', 'Rynek', 2, FALSE)",
      "INSERT INTO invitations (appointm_id, address_id, status) VALUES (1, 1, 'I')",
      "INSERT INTO anniversaries (address_id, annivers_type_id, annivers_date, count_annivers) VALUES (1, 1, "
      "'1990-03-15', TRUE)",
      "INSERT INTO anniversaries (address_id, annivers_type_id, annivers_date, count_annivers) VALUES (2, 2, "
      "'2024-03-15', TRUE)",
      "INSERT INTO connections (address1_id, address2_id, connect_type_id) VALUES (1, 2, 1)",
      "INSERT INTO groups (group_name) VALUES ('Rodzina')",
      "INSERT INTO groups (group_name) VALUES ('Znajomi')",
      "INSERT INTO group_addresses (group_id, address_id) VALUES (1, 1)",
      "INSERT INTO notes (note_date, subject, color) VALUES ('2024-03-02 07:05:00', 'Zakupy', 1)",
      "INSERT INTO safe (title, category_id) VALUES ('Bank', 2)",
      "INSERT INTO sms (sms_type, state, number, message, status) VALUES (2, 'S', '600100200', 'Hej', 4)",
      "INSERT INTO spam_body (word, spam, ham) VALUES ('', 3, 4)",
      "INSERT INTO spam_body (word, spam, ham) VALUES ('kredyt', 5, 0)",
      "INSERT INTO spam_subject (word, spam, ham) VALUES ('promocja', 2, 0)",
      "INSERT INTO white_list (email) VALUES ('Anna@X.PL')",
      "INSERT INTO black_list (email) VALUES ('spam@zly.pl')",
      "INSERT INTO signatures (signature_name) VALUES ('Podpis')",
      "INSERT INTO mail_filters (name, \"order\", active) VALUES ('Reguła', 1, TRUE)",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (2, 'uid-1')",
      "INSERT INTO additions (address_id, addition_name) VALUES (1, 'Hobby')",
      "INSERT INTO repeat_entry (frequency) VALUES ('D')",
      "INSERT INTO spam_log (log_date, msg_from, msg_size) VALUES ('2024-03-10 10:00:00', 'Spamer <spam@zly.pl>', "
      "2500)",
  };

  // Declared first, the folder is destroyed last, after the module and the host that may still
  // work with its files.
  orvane::testing::TTempFolder Scratch;
  TRecordingHost Host;
  // This points into an object owned by the module and must not be deleted here.
  TRecordingClassifier* Classifier = nullptr;
  std::unique_ptr<TDocDM> Module;
};

}  // namespace vl::testing
