// TDocDMHost: what the central data module needs of the program's main
// window, which lives in the shell above the data layer and implements this
// interface.  Through it the module reaches the window's caption and status
// bar, the new-mail count and tray icon, the sections, the section views'
// hooks (view_hooks.h), new message editors and viewers, prompts, the
// splash window, the mail dispatcher and the record editors of the views.
//
// Contract:
// - Main thread only.  No member throws unless its description says so.
// - A view's hook is handed out only while the view exists and is not being
//   created; nullptr otherwise.  The hooks and windows stay the host's.
// - Section numbers are TVelmoSection ordinals; CurrentSection answers -1
//   while no section is shown.
// - Prompts are modal, owned by the main window and titled with the
//   application's title.
// - Splash: SetProgress sets the text, the range and the position (an empty
//   text clears the status line); StepProgress moves one step; SetStatus
//   changes the text alone; Refresh repaints the window and brings it to the
//   front.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "datalayer/search_progress.h"
#include "datalayer/view_hooks.h"
#include "foundation/identities.h"
#include "foundation/vl_settings.h"
#include "foundation/vl_types.h"

namespace orvane {
class TDataSet;
class TDataSource;
class TORVANEDatabase;
}  // namespace orvane

namespace vl {

class TBackupRunner;

enum class TPromptAnswer : std::uint8_t { Yes, No, Cancel };
enum class TMessageKind : std::uint8_t { Information, Warning, Error };

// A record editor of a view (task or appointment, anniversary, contact),
// made by the host for the module, which keeps it.
class TRecordEditor {
 public:
  virtual ~TRecordEditor() = default;
};

// What a task or appointment editor is given at creation.
struct TCalendarEntrySetup {
  TCalEntryType EntryType = etTask;
  orvane::TDataSet* Master = nullptr;
  orvane::TDataSource* MasterSource = nullptr;
  orvane::TDataSet* Detail = nullptr;
  orvane::TDataSource* DetailSource = nullptr;
  orvane::TDataSet* Persons = nullptr;
  orvane::TDataSource* PersonsSource = nullptr;
  orvane::TDataSet* Categories = nullptr;
  orvane::TDataSource* CategoriesSource = nullptr;
  orvane::TDataSet* RepeatTable = nullptr;
  orvane::TORVANEDatabase* Database = nullptr;
};

// What the anniversary editor is given at creation.
struct TAnniversEntrySetup {
  orvane::TDataSet* Annivers = nullptr;
  orvane::TDataSource* AnniversSource = nullptr;
  orvane::TDataSet* Persons = nullptr;
  orvane::TDataSource* PersonsSource = nullptr;
  orvane::TDataSet* Types = nullptr;
  orvane::TDataSource* TypesSource = nullptr;
  orvane::TORVANEDatabase* Database = nullptr;
  bool EnablePerson = true;
};

// What a contact editor is given at creation.
struct TContactEntrySetup {
  orvane::TDataSet* Contacts = nullptr;
  orvane::TDataSource* ContactsSource = nullptr;
  orvane::TDataSet* Types = nullptr;
  orvane::TDataSource* TypesSource = nullptr;
  QString Caption;
};

// How the spam training dialog runs.
struct TSpamTrainerRun {
  // 1: the current message of the message list; 2: the checked messages.
  int Mode = 1;
  bool AsSpam = true;
  QString CancelQuestion;
};

class TDocDMHost {
 public:
  virtual ~TDocDMHost() = default;

  // ---- the identity's settings (the main window owns them) ----
  virtual TVlSettings& Settings() = 0;

  // ---- main window ----
  virtual void SetCaption(const QString& Caption) = 0;
  virtual void SetStatusText(int Panel, const QString& Text) = 0;
  virtual void SetNewMailTotal(int Count) = 0;
  virtual void UpdateTrayIcon() = 0;
  virtual int CurrentSection() const = 0;
  virtual bool IsSectionOpen(int Section) const = 0;
  // Enables or disables the main window for the user's input.
  virtual void SetMainWindowEnabled(bool Enabled) = 0;
  // Lets pending window events be processed.
  virtual void ProcessPendingEvents() = 0;
  virtual void RepaintMainWindow() = 0;

  // ---- section views (nullptr while absent) ----
  virtual TMailViewHook* MailView() = 0;
  virtual TCalendarViewHook* CalendarView() = 0;
  virtual TTasksViewHook* TasksView() = 0;
  virtual TAnniversViewHook* AnniversView() = 0;
  virtual TAddressViewHook* AddressView() = 0;
  virtual TGroupsViewHook* GroupsView() = 0;
  virtual TNotesViewHook* NotesView() = 0;
  virtual TSafeViewHook* SafeView() = 0;
  virtual TSMSViewHook* SMSView() = 0;

  // ---- message windows (nullptr when the host gives none) ----
  // Priority: 1 high, 2 normal, 3 low.
  virtual TMsgEditorHook* CreateMsgEditor(TMailMsgType Type, std::int32_t RecordId, int Priority) = 0;
  virtual TMsgViewerHook* CreateMsgViewer() = 0;

  // ---- record editors of the views ----
  virtual std::unique_ptr<TRecordEditor> CreateCalendarEntry(const TCalendarEntrySetup& Setup) = 0;
  virtual std::unique_ptr<TRecordEditor> CreateAnniversEntry(const TAnniversEntrySetup& Setup) = 0;
  virtual std::unique_ptr<TRecordEditor> CreateContactEntry(const TContactEntrySetup& Setup) = 0;

  // ---- prompts ----
  virtual TPromptAnswer Ask(const QString& Text, bool WithCancel) = 0;
  virtual void ShowMessage(TMessageKind Kind, const QString& Text) = 0;
  // The identity password prompt: true after OK with the typed text.
  virtual bool AskPassword(const QString& Identity, QString& Password) = 0;

  // ---- splash window ----
  virtual bool SplashVisible() const = 0;
  virtual void ShowSplash() = 0;
  virtual void CloseSplash() = 0;
  virtual void SplashSetProgress(const QString& Text, int Range, int Position) = 0;
  virtual void SplashStepProgress() = 0;
  virtual void SplashSetStatus(const QString& Text) = 0;
  virtual void SplashSetPosition(int Position) = 0;
  virtual void SplashRefresh() = 0;

  // ---- search-progress window ----
  // The state changed (shown, hidden, moved); the host draws it at once.
  virtual void SearchProgressChanged(TSearchProgress& State) = 0;

  // ---- mail dispatcher ----
  virtual bool MailRunInProgress() const = 0;
  // The modal wait for a running mail transfer; false when the user gives up.
  virtual bool WaitForMailDispatcher() = 0;
  virtual void StopSendReceive() = 0;
  virtual void SetMailCheckTimerEnabled(bool Enabled) = 0;
  // Empties the mail coordinator's password cache, when it exists.
  virtual void ClearMailPasswordCache() = 0;
  // Runs the main window's "send all messages" action.
  virtual void SendAllMessages() = 0;

  // ---- backups ----
  // Runs one backup or restore with the tray menus locked and the main
  // window hidden while it was visible (shown again afterwards), showing the
  // progress window modally; answers Runner.Run().  Without a window of the
  // host's, the run goes on without one and its messages are prompts.
  virtual bool RunBackupWindow(TBackupRunner& Runner);

  // ---- the identity's life (defaults: nothing to do) ----
  // The identity of that name in the main window's identity list; false
  // when it lists none.
  virtual bool FindIdentity(const QString& Name, TVlIdentity& Identity) {
    (void)Name;
    (void)Identity;
    return false;
  }
  // Loads the identity's settings file.
  virtual void LoadIdentitySettings() {}
  // The identity is open: the identities menu, the network watch, the
  // timers and, with Interactive, the start-up actions.
  virtual void IdentityOpened(bool Interactive) { (void)Interactive; }
  // The datasets are open: the send/receive menu and the default section.
  virtual void DatabaseOpened() {}
  // False when the current section refuses to be left (unsaved edits).
  virtual bool CanLeaveSection() { return true; }
  // Stops the clock timer and closes every section view.
  virtual void CloseSectionViews() {}
  // Saves the window state, the settings file, the form placement and the
  // section list, detaches the settings from their file and stops the
  // alarm, mail and clock-synchronisation timers and the network watch; the
  // alarm scheduler and the mail coordinator go.
  virtual void IdentityClosing() {}
  // Rebuilds the identities menu.
  virtual void RebuildIdentitiesMenu() {}

  // ---- the 2.0 conversion (defaults: no window, so nothing converts) ----
  // Shows the modal TUpgradeIdentityDlg; false on "Anuluj".  Backup answers
  // the state of its check box "Utwórz kopię zapasową".
  virtual bool RunUpgradeIdentityDlg(bool& Backup) {
    Backup = false;
    return false;
  }
  // The main window's backup save dialog; false when no file was chosen.
  virtual bool AskBackupFileName(QString& FileName) {
    (void)FileName;
    return false;
  }

  // ---- mail dialogs ----
  // The spam filter's set-up wizard; true when it ended with OK.
  virtual bool RunAntiSpamWizard() = 0;
  virtual void RunSpamTrainer(const TSpamTrainerRun& Run) = 0;
};

}  // namespace vl
