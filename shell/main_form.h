// TVlMainForm: the program's main window.  A frame that hosts the ten
// section views (one at a time current, the others minimised behind it),
// the shared tool bar, the section bar, the menus and the status bar with
// seven panels (0 hints, 1 "Online", 2 record count, 3 checked count, 4 date,
// 5 time, 6 spare).  It is the central data module's host (doc_dm_host.h)
// and offers the shell's services to the views (shell_services.h).
//
// Contract:
// - Made before the data module (the module's host is this window); the
//   program calls AttachDocDM once the module exists.  Main thread only.
// - Section switching is refused silently while the database is not open or
//   the current view refuses to be left.  Showing the current section again
//   refreshes its datasets and restores its saved position.
// - Commands from a second start (HandleRequest) wait in a bounded queue
//   while StartingUp and run when start-up ends (FinishStartup).
// - Closing: CloseApp (and a "Close" request, SIGINT, SIGTERM) closes the
//   identity and then the window, which ends the program.  A close of the
//   window without MinimizeOnClose is the same; with it the window hides.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "datalayer/doc_dm_host.h"
#include "foundation/controls/image_list.h"
#include "foundation/controls/skin_manager.h"
#include "foundation/form_list.h"
#include "foundation/ht_disk_cache.h"
#include "foundation/identities.h"
#include "foundation/section_list.h"
#include "foundation/shell_command_interface.h"
#include "foundation/vl_settings.h"
#include "foundation/xml_app_storage.h"
#include "shell/shell_services.h"

class QAction;
class QActionGroup;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace vl {

class TDocDM;
class TSplashForm;
class TVlSectionForm;

// The application's title: the caption of its message boxes.
inline const QString kAppTitle = QStringLiteral("Velmo Radevadiv");
inline constexpr int kSectionCount = 10;
inline constexpr int kStatusPanelCount = 7;
// Requests kept while the program starts; more are dropped.
inline constexpr std::size_t kMaxQueuedRequests = 16;

class TVlMainForm : public QMainWindow, public TDocDMHost, public TShellServices {
  Q_OBJECT
 public:
  explicit TVlMainForm(QWidget* Parent = nullptr);
  ~TVlMainForm() override;

  void AttachDocDM(TDocDM* Module, TSplashForm* Splash);
  TDocDM* Doc() const { return Doc_; }

  // ---- state ----
  bool StartingUp = true;
  bool RestoreReceived = true;
  bool Locked = false;
  bool CloseRequested = false;
  // The window closed for good (the program ends).
  bool Closed = false;
  bool FirstShow = true;
  QString StartDir;
  TVlIdentityList Identities;
  TSectionList Sections;
  TShellCommandInterface ShellCommands;
  std::array<bool, kSectionCount> SectionOpen{};
  std::array<QPointer<TVlSectionForm>, kSectionCount> SectionForms{};

  // ---- controls (named as the views know them) ----
  QMdiArea* Frame = nullptr;
  QToolBar* ToolBar = nullptr;
  QToolButton *Action1Btn = nullptr, *Action2Btn = nullptr, *Action3Btn = nullptr, *Action4Btn = nullptr,
              *Action5Btn = nullptr, *DelBtn = nullptr, *EditBtn = nullptr, *FindBtn = nullptr,
              *PrintBtn = nullptr, *DialDefaultBtn = nullptr, *SMSDefaultBtn = nullptr,
              *MailDefaultBtn = nullptr, *SendRecvBtn = nullptr, *SpamSwitchBtn = nullptr,
              *DayViewBtn = nullptr, *WorkWeekBtn = nullptr, *WeekViewBtn = nullptr,
              *MonthViewBtn = nullptr, *SMSQueueBtn = nullptr;
  QWidget* OutlookBar = nullptr;
  std::array<QLabel*, kStatusPanelCount> StatusPanels{};
  QMenu* miIdentities = nullptr;
  QMenu* miSection = nullptr;
  QAction* CloseApp = nullptr;
  QAction *DataSetFirst = nullptr, *DataSetPrior = nullptr, *DataSetNext = nullptr, *DataSetLast = nullptr;
  std::array<QAction*, kSectionCount> ShowActions{};
  QActionGroup* ShowActionGroup = nullptr;
  QTimer* Timer = nullptr;
  TVlSkinMgr SkinMgr;
  TVlImageList SectionImages{32, 32}, ToolbarImagesList{24, 24}, MenuImagesList{16, 16},
      MailFolderImagesList{16, 16}, MailMsgImagesList{16, 16}, ContactImages{16, 16}, InvitationImages{16, 16},
      NewMailImages{16, 16}, CheckMailImages{16, 16}, MailTaskImages{16, 16}, CalendarImages{16, 16},
      AnniversImages{16, 16}, SafeImages{16, 16}, SettingsImages{16, 16};

  // ---- start-up and commands (main_form_commands.cpp) ----
  // Hides (or, without a notification area, minimises) the window when asked
  // or when no identity is open, runs the start-up command, ends StartingUp
  // and runs the queued requests.
  void FinishStartup(const QStringList& Arguments, const QString& CommandLine);
  void RunStartupCommand(bool OpenNow, const QStringList& Arguments, const QString& CommandLine);
  void RunCommand(const QString& Switch, const QString& Payload, const QString& CommandLine);
  // A request of a second start (instance_frames.h); the answer's code.
  int HandleRequest(const QStringList& Frames);
  // 0 done, 3 no identity.
  int HandleMapiSendMail(const QString& Text);
  bool RelaunchToFront();
  // Closes the identity and the window.  Force: a signal asks, nothing may
  // refuse (the identity is closed with force).
  void CloseAppExecute(bool Force = false);
  bool Visible() const { return isVisible() && !isMinimized(); }

  // ---- sections (main_form_sections.cpp) ----
  void ShowSummarySection(bool Open);
  void ShowMailSection(bool Open) override;
  void ShowCalendarSection(bool Open) override;
  void ShowTasksSection(bool Open);
  void ShowAnniversSection(bool Open);
  void ShowAddressSection(bool Open) override;
  void ShowGroupsSection(bool Open);
  void ShowNotesSection(bool Open);
  void ShowSafeSection(bool Open);
  void ShowSMSSection(bool Open);
  bool ShowSection(int SectionId);
  bool CanLeaveSection(bool CloseWindows);
  void CloseAllSections();
  void DeactivateCurrentSection();
  void SuspendSectionForm(TVlSectionForm* Form);
  void ActivateSectionForm(TVlSectionForm* Form);
  void CreateDefaultSections();
  void BuildSectionBar();
  void BuildSectionMenu();
  void RefreshMailViews();
  // The section's caption ("Podsumowanie" ... "SMS").
  static QString SectionCaption(int SectionId);

  // ---- identities (main_form_login.cpp) ----
  bool LoginIdentity(QString Name, QString Folder, bool CloseOnCancel);
  bool ChooseIdentity(QString& Name, QString& Folder);
  bool ChooseAndRepairIdentity();
  bool RunSettingsWizard(bool NewIdentity);
  QString GetSettingsFileName(bool Shared) const;
  void SaveWindowSettings();
  void LoadSkin(const QString& Name, bool Force);
  void BuildIdentitiesMenu();
  bool IsOnProgramDrive(const QString& Path) const;

  // ---- TDocDMHost ----
  TVlSettings& Settings() override { return Settings_; }
  void SetCaption(const QString& Caption) override;
  void SetStatusText(int Panel, const QString& Text) override;
  void SetNewMailTotal(int Count) override;
  void UpdateTrayIcon() override {}
  int CurrentSection() const override { return CurrentSection_; }
  bool IsSectionOpen(int Section) const override;
  void SetMainWindowEnabled(bool Enabled) override { setEnabled(Enabled); }
  void ProcessPendingEvents() override;
  void RepaintMainWindow() override { repaint(); }
  TMailViewHook* MailView() override { return nullptr; }
  TCalendarViewHook* CalendarView() override { return nullptr; }
  TTasksViewHook* TasksView() override { return nullptr; }
  TAnniversViewHook* AnniversView() override { return nullptr; }
  TAddressViewHook* AddressView() override { return nullptr; }
  TGroupsViewHook* GroupsView() override { return nullptr; }
  TNotesViewHook* NotesView() override { return nullptr; }
  TSafeViewHook* SafeView() override { return nullptr; }
  TSMSViewHook* SMSView() override { return nullptr; }
  TMsgEditorHook* CreateMsgEditor(TMailMsgType, std::int32_t, int) override { return nullptr; }
  TMsgViewerHook* CreateMsgViewer() override { return nullptr; }
  std::unique_ptr<TRecordEditor> CreateCalendarEntry(const TCalendarEntrySetup&) override { return nullptr; }
  std::unique_ptr<TRecordEditor> CreateAnniversEntry(const TAnniversEntrySetup&) override { return nullptr; }
  std::unique_ptr<TRecordEditor> CreateContactEntry(const TContactEntrySetup&) override { return nullptr; }
  TPromptAnswer Ask(const QString& Text, bool WithCancel) override;
  void ShowMessage(TMessageKind Kind, const QString& Text) override;
  bool AskPassword(const QString& Identity, QString& Password) override;
  bool SplashVisible() const override;
  void ShowSplash() override;
  void CloseSplash() override;
  void SplashSetProgress(const QString& Text, int Range, int Position) override;
  void SplashStepProgress() override;
  void SplashSetStatus(const QString& Text) override;
  void SplashSetPosition(int Position) override;
  void SplashRefresh() override;
  void SearchProgressChanged(TSearchProgress&) override {}
  bool MailRunInProgress() const override { return false; }
  bool WaitForMailDispatcher() override { return true; }
  void StopSendReceive() override {}
  void SetMailCheckTimerEnabled(bool) override {}
  void ClearMailPasswordCache() override {}
  void SendAllMessages() override {}
  bool FindIdentity(const QString& Name, TVlIdentity& Identity) override;
  void LoadIdentitySettings() override;
  void IdentityOpened(bool Interactive) override;
  void DatabaseOpened() override;
  bool CanLeaveSection() override { return CanLeaveSection(true); }
  void CloseSectionViews() override { CloseAllSections(); }
  void IdentityClosing() override;
  void RebuildIdentitiesMenu() override { BuildIdentitiesMenu(); }
  bool RunUpgradeIdentityDlg(bool& Backup) override;
  bool AskBackupFileName(QString& FileName) override;
  bool RunAntiSpamWizard() override { return false; }
  void RunSpamTrainer(const TSpamTrainerRun&) override {}

  // ---- TShellServices ----
  TVlXmlStorage& AppStorage() override { return AppStorage_; }
  ThtDiskCache* DiskCache() override { return DiskCache_.get(); }
  TFormList& OpenForms() override { return OpenForms_; }
  TVlImageList& MailFolderImages() override { return MailFolderImagesList; }
  TVlImageList& MailMsgImages() override { return MailMsgImagesList; }
  TVlImageList& MenuImages() override { return MenuImagesList; }
  TVlImageList& ToolbarImages() override { return ToolbarImagesList; }
  QString ProgramFolder() const override;
  QString SkinFolder() const override { return SkinFolder_; }
  QString AdvFolder() const override { return AdvFolder_; }
  bool Online() const override { return true; }
  bool RefreshingSections() const override { return false; }
  void SetStatusPanel(int Panel, const QString& Text) override { SetStatusText(Panel, Text); }
  void SetNavigatorDataSource(orvane::TDataSource* Source) override;
  void CheckCurrentSectionAction() override;
  void UpdateSectionToolbar() override;
  QWidget* GetVisibleHandle() const override;
  QWidget* GetActivePopup() const override;
  void RestoreActivePopup(QWidget* Window) override;
  bool CommitSectionEdits(bool CloseWindows) override;
  void ShowMainWindow() override;
  bool ForceToFront() override { return RelaunchToFront(); }
  void ShowOptions(QWidget*, int) override {}
  void ShowCategories(int) override {}
  void ShowFindDialog(int, const QString&) override {}
  void ShowTrayNotice(const QString&, const QString&, const QString&, int) override {}
  bool CheckClipboardMonitor() override { return true; }
  void ComposeMessage(const TComposeRequest& Request) override;
  void NewMessageFromMailto(const TMailtoRequest& Request) override;
  void StartSendReceive(int, bool, std::int32_t, bool, bool) override {}
  void OpenAttachment(const QString& FileName) override;
  void OpenURL(const QString& URL) override;
  void AddSenderToAddressBook(QWidget*, const QString&) override {}
  void BuildCharsetMenu(QMenu& Menu) override;
  void CheckCharsetMenuItem(QMenu& Menu, const QString& Charset) override;
  void NewSMS(const QString&, const QString&, const QString&) override {}
  void EditSMS(std::int32_t) override {}
  void RunSMSTask(int, const QString&) override {}
  void DialWithForm(const QString&, const QString&) override {}
  void CheckAlarms() override {}
  void SetAlarmTimer() override {}
  void ImportExecute() override {}

  // What the tests and the command runner read back: the last message box
  // text is not kept; the compose requests that found no editor are.
  std::vector<TComposeRequest> UnsentCompose;
  std::vector<TMailtoRequest> UnsentMailto;
  QStringList OpenedFiles;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void ClockTick();
  void ShowSectionForm(int SectionId, bool Open);
  void OpenFileCommand(const QString& FileName);
  void RunRequest(const QStringList& Frames, int& Result);

  TDocDM* Doc_ = nullptr;
  TSplashForm* Splash_ = nullptr;
  TVlSettings Settings_;
  TVlXmlStorage AppStorage_;
  std::vector<std::unique_ptr<TSection>> SectionObjects_;
  std::unique_ptr<ThtDiskCache> DiskCache_;
  TFormList OpenForms_;
  QString SkinFolder_;
  QString AdvFolder_;
  int CurrentSection_ = 0;
  std::array<QMdiSubWindow*, kSectionCount> SubWindows_{};
  std::deque<QStringList> QueuedRequests_;
  QPointer<QWidget> LoginDialog_;
};

}  // namespace vl
