// The main window's creation, its host members for the data module and the
// services it offers the views.
#include "shell/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "datalayer/doc_dm.h"
#include "foundation/controls/password_dialog.h"
#include "foundation/controls/shell_hooks.h"
#include "foundation/file_routines.h"
#include "foundation/known_folders.h"
#include "foundation/velmo_ini.h"
#include "shell/section_form.h"
#include "shell/splash_form.h"

namespace vl {

namespace {


// The bar wraps the button in an action, and visibility is set on that action because the toolbar
// lays out its contents by it. The button stays hidden until UpdateSectionToolbar finds a default
// action on it.
QToolButton* AddToolButton(QToolBar* Bar, const QString& Name) {
  auto* button = new QToolButton(Bar);
  button->setObjectName(Name);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  Bar->addWidget(button)->setVisible(false);
  return button;
}

}  // namespace

// The build order matters. CreateMenus fills ShowActions, CreateToolBar makes OutlookBar, and
// CreateStatusBar makes the panels that ClockTick writes. The sections and the bar and menu built
// from them come after these. Doc_ and Splash_ are still null throughout and arrive later through
// AttachDocDM.
TVlMainForm::TVlMainForm(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("VlMainForm"));
  setWindowTitle(kAppTitle);
  setMinimumSize(640, 480);
  // Placed at (0, 0) at its design size, cut back to the screen's work area.
  QRect area(0, 0, 1366, 768);
  // With an available area of 1280 by 984 at the origin, the window becomes 1280 by 768. Without a
  // primary screen the design size is kept.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) area = area.intersected(screen->availableGeometry());
  setGeometry(area);

  StartDir = QDir::currentPath();
  Settings_.AppStorage = &AppStorage_;
  Settings_.AppStoragePath = QStringLiteral("Settings\\");
  Settings_.SetDefaults();
  // GetVisibleHandle is asked when the warning appears, not here, so the box gets this window as
  // parent only if it is on show at that moment.
  Settings_.OnWarning = [this](const QString& Title, const QString& Text) {
    QMessageBox::warning(GetVisibleHandle(), Title, Text);
  };
  const QString appData = GetAppDataDir() + QStringLiteral("/Velmo Radevadiv/");
  // mkpath also creates the missing parent folders, so the application's own data folder exists
  // from here on.
  QDir().mkpath(appData + QStringLiteral("Cache"));
  DiskCache_ = std::make_unique<ThtDiskCache>(appData + QStringLiteral("Cache/"));
  Sections.AppStorage = &AppStorage_;
  Sections.AppStoragePath = QStringLiteral("Sections\\");

  Frame = new QMdiArea(this);
  Frame->setObjectName(QStringLiteral("Frame"));
  setCentralWidget(Frame);
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  CreateDefaultSections();
  BuildSectionBar();
  BuildSectionMenu();

  // Files of old banners go after thirty days.
  AdvFolder_ = appData + QStringLiteral("Adv/");
  QDir().mkpath(AdvFolder_);
  // Only files one level down, inside the subfolders, are looked at. Files lying directly in
  // AdvFolder_ are left alone.
  for (const QFileInfo& sub : QDir(AdvFolder_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QDateTime limit = QDateTime::currentDateTime().addDays(-30);
    QDir folder(sub.absoluteFilePath());
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
      // On 31 March at 12:00 the limit is 1 March at 12:00, so a file last written at 11:59 that
      // day is removed and one written at 12:01 stays.
      if (file.lastModified() < limit) QFile::remove(file.absoluteFilePath());
    }
    // rmdir succeeds only on an empty folder, so a subfolder that still holds a newer file or a
    // nested folder survives.
    QDir(AdvFolder_).rmdir(sub.fileName());
  }

  // The identity list: beside the program for a portable installation.
  const bool portable = ReadVelmoIniBool(QStringLiteral("Internal"), QStringLiteral("Portable"));
  // Set before LoadFromFile, so the list already knows how its paths are kept when the entries are
  // read.
  Identities.RelativePaths = portable;
  Identities.FileName = ProfilesFileName(portable, ProgramFolder());
  // The folder is made even when there is no list file in it yet. In that case the list simply
  // stays as constructed.
  QDir().mkpath(QFileInfo(Identities.FileName).absolutePath());
  if (QFileInfo::exists(Identities.FileName)) Identities.LoadFromFile(Identities.FileName);
  // Read after the load, so a value stored in the list file can decide this. With AutoLogin on, no
  // skin is loaded here.
  if (!Identities.AutoLogin) LoadSkin(QStringLiteral("Crayon"), false);

  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TVlMainForm::ClockTick);
  Timer->start();
  // Called once by hand, otherwise the date and time panels would stay blank for the first second.
  ClockTick();

  // The hook holds a raw this, which is why the destructor clears it.
  ShellHooks().MainWindow = [this]() -> QWidget* { return this; };
  ShellCommands.Name = kAppTitle;
  ShellCommands.OnCmdOpenFile = [this](const QString& FileName, const QString&) { OpenFileCommand(FileName); };
}

TVlMainForm::~TVlMainForm() {
  ShellHooks().MainWindow = nullptr;
  // The forms are deleted in the destructor body, while the window's members still exist. A form
  // that is already gone has turned its QPointer null, and deleting null does nothing.
  for (auto& form : SectionForms) delete form.data();
}

// Both pointers are borrowed: the window never deletes them. Until this call they are null, and
// the members here that use them test for that first.
void TVlMainForm::AttachDocDM(TDocDM* Module, TSplashForm* Splash) {
  Doc_ = Module;
  Splash_ = Splash;
}

void TVlMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Plik"));
  miIdentities = file->addMenu(QStringLiteral("&Tożsamości"));
  miIdentities->setObjectName(QStringLiteral("miIdentities"));
  file->addSeparator();
  CloseApp = file->addAction(QStringLiteral("&Zakończ"));
  CloseApp->setObjectName(QStringLiteral("CloseApp"));
  // Not forced, so an open view or the identity may still refuse the close.
  connect(CloseApp, &QAction::triggered, this, [this] { CloseAppExecute(false); });
  menuBar()->addMenu(QStringLiteral("&Edycja"));
  QMenu* view = menuBar()->addMenu(QStringLiteral("&Widok"));
  miSection = menuBar()->addMenu(QStringLiteral("Se&kcja"));
  miSection->setObjectName(QStringLiteral("miSection"));
  menuBar()->addMenu(QStringLiteral("&Narzędzia"));
  menuBar()->addMenu(QStringLiteral("Pomo&c"));

  // An action group is exclusive by default, so checking one section's action unchecks the
  // previous one.
  ShowActionGroup = new QActionGroup(this);
  // The order must follow the section numbers, because the index here is the id given to
  // SectionCaption, ShowSection and ShowActions.
  static const char* const names[kSectionCount] = {"ShowSummary", "ShowMail",  "ShowCalendar", "ShowTasks",
                                                   "ShowAnnivers", "ShowAddress", "ShowGroups", "ShowNotes",
                                                   "ShowSafe",     "ShowSMS"};
  for (int id = 0; id < kSectionCount; ++id) {
    auto* action = new QAction(SectionCaption(id), this);
    action->setObjectName(QString::fromLatin1(names[id]));
    action->setCheckable(true);
    // Sections cannot be chosen until DatabaseOpened enables the actions. IdentityClosing disables
    // them again.
    action->setEnabled(false);
    ShowActionGroup->addAction(action);
    // The id is captured by value because the loop variable is gone when the action fires.
    // OutlookBar does not exist yet at this point, but it is reached through this and only on a
    // trigger.
    connect(action, &QAction::triggered, this, [this, id] {
      OutlookBar->setEnabled(false);
      try {
        ShowSection(id);
      } catch (...) {
        // The bar must be enabled on the failing path too, or an exception from ShowSection would
        // leave it dead. The exception is then passed on unchanged.
        OutlookBar->setEnabled(true);
        throw;
      }
      OutlookBar->setEnabled(true);
    });
    ShowActions[id] = action;
  }
  DataSetFirst = view->addAction(QStringLiteral("Pierwszy"));
  DataSetPrior = view->addAction(QStringLiteral("Poprzedni"));
  DataSetNext = view->addAction(QStringLiteral("Następny"));
  DataSetLast = view->addAction(QStringLiteral("Ostatni"));
  // Hides the four record actions until a view supplies a data source. They must all exist by now,
  // since the call goes through each pointer.
  SetNavigatorDataSource(nullptr);
}

void TVlMainForm::CreateToolBar() {
  ToolBar = addToolBar(QStringLiteral("Pasek narzedzi"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  Action1Btn = AddToolButton(ToolBar, QStringLiteral("Action1Btn"));
  Action2Btn = AddToolButton(ToolBar, QStringLiteral("Action2Btn"));
  Action3Btn = AddToolButton(ToolBar, QStringLiteral("Action3Btn"));
  Action4Btn = AddToolButton(ToolBar, QStringLiteral("Action4Btn"));
  Action5Btn = AddToolButton(ToolBar, QStringLiteral("Action5Btn"));
  DelBtn = AddToolButton(ToolBar, QStringLiteral("DelBtn"));
  EditBtn = AddToolButton(ToolBar, QStringLiteral("EditBtn"));
  FindBtn = AddToolButton(ToolBar, QStringLiteral("FindBtn"));
  PrintBtn = AddToolButton(ToolBar, QStringLiteral("PrintBtn"));
  DialDefaultBtn = AddToolButton(ToolBar, QStringLiteral("DialDefaultBtn"));
  SMSDefaultBtn = AddToolButton(ToolBar, QStringLiteral("SMSDefaultBtn"));
  MailDefaultBtn = AddToolButton(ToolBar, QStringLiteral("MailDefaultBtn"));
  SendRecvBtn = AddToolButton(ToolBar, QStringLiteral("SendRecvBtn"));
  SpamSwitchBtn = AddToolButton(ToolBar, QStringLiteral("SpamSwitchBtn"));
  DayViewBtn = AddToolButton(ToolBar, QStringLiteral("DayViewBtn"));
  WorkWeekBtn = AddToolButton(ToolBar, QStringLiteral("WorkWeekBtn"));
  WeekViewBtn = AddToolButton(ToolBar, QStringLiteral("WeekViewBtn"));
  MonthViewBtn = AddToolButton(ToolBar, QStringLiteral("MonthViewBtn"));
  SMSQueueBtn = AddToolButton(ToolBar, QStringLiteral("SMSQueueBtn"));

  auto* dock = new QToolBar(QStringLiteral("Sekcje"), this);
  dock->setObjectName(QStringLiteral("SectionBarDock"));
  dock->setMovable(false);
  OutlookBar = new QWidget(dock);
  OutlookBar->setObjectName(QStringLiteral("OutlookBar"));
  OutlookBar->setLayout(new QVBoxLayout);
  OutlookBar->setMinimumWidth(110);
  dock->addWidget(OutlookBar);
  addToolBar(Qt::LeftToolBarArea, dock);
}

// Panel 0 takes the stretch and fills the free space, so its width of 0 is not used. For the other
// panels a width of 0 means hidden, which applies to panel 6: text set there is stored but not
// seen.
void TVlMainForm::CreateStatusBar() {
  static constexpr int widths[kStatusPanelCount] = {0, 75, 75, 100, 70, 45, 0};
  const QString texts[kStatusPanelCount] = {QString(), QStringLiteral("Online"), QStringLiteral("0"),
                                            QStringLiteral("Zaznaczonych: 0"), QString(), QString(), QString()};
  for (int i = 0; i < kStatusPanelCount; ++i) {
    auto* panel = new QLabel(texts[i], this);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    if (i == 0) {
      statusBar()->addWidget(panel, 1);
    } else {
      panel->setMinimumWidth(widths[i]);
      statusBar()->addPermanentWidget(panel);
      panel->setVisible(widths[i] > 0);
    }
    StatusPanels[i] = panel;
  }
}

void TVlMainForm::ClockTick() {
  // The clock is read once, so the date and the time shown cannot fall on different sides of
  // midnight.
  const QDateTime now = QDateTime::currentDateTime();
  StatusPanels[4]->setText(now.date().toString(QStringLiteral("yyyy-MM-dd")));
  StatusPanels[5]->setText(now.time().toString(QStringLiteral("HH:mm:ss")));
}

QString TVlMainForm::ProgramFolder() const { return GetProgramFolder(); }

// ---- host members ----

void TVlMainForm::SetCaption(const QString& Caption) { setWindowTitle(Caption); }

// A panel number outside 0 to 6 is ignored without notice.
void TVlMainForm::SetStatusText(int Panel, const QString& Text) {
  if (Panel >= 0 && Panel < kStatusPanelCount) StatusPanels[Panel]->setText(Text);
}

void TVlMainForm::SetNewMailTotal(int Count) { (void)Count; }

bool TVlMainForm::IsSectionOpen(int Section) const {
  // The range test comes first and stops the evaluation, so a bad number gives false instead of
  // reading outside the array.
  return Section >= 0 && Section < kSectionCount && SectionOpen[Section];
}

// Handlers run inside this call, so the state of the window or the data may have changed when it
// returns.
void TVlMainForm::ProcessPendingEvents() { QCoreApplication::processEvents(); }

TPromptAnswer TVlMainForm::Ask(const QString& Text, bool WithCancel) {
  const auto buttons = WithCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                  : QMessageBox::Yes | QMessageBox::No;
  switch (QMessageBox::question(GetVisibleHandle(), kAppTitle, Text, buttons)) {
    case QMessageBox::Yes: return TPromptAnswer::Yes;
    case QMessageBox::No: return TPromptAnswer::No;
    // Every answer other than Yes and No counts as Cancel, so callers need no fourth case.
    default: return TPromptAnswer::Cancel;
  }
}

void TVlMainForm::ShowMessage(TMessageKind Kind, const QString& Text) {
  switch (Kind) {
    case TMessageKind::Information: QMessageBox::information(GetVisibleHandle(), kAppTitle, Text); break;
    case TMessageKind::Warning: QMessageBox::warning(GetVisibleHandle(), kAppTitle, Text); break;
    case TMessageKind::Error: QMessageBox::critical(GetVisibleHandle(), kAppTitle, Text); break;
  }
}

// Password is written only when the dialog is accepted. On false the caller's string is unchanged.
bool TVlMainForm::AskPassword(const QString& Identity, QString& Password) {
  TPasswordDialog dialog;
  dialog.SetIdentity(Identity);
  if (!dialog.Execute()) return false;
  Password = dialog.Password();
  return true;
}

bool TVlMainForm::SplashVisible() const { return Splash_ != nullptr && Splash_->isVisible(); }
void TVlMainForm::ShowSplash() {
  if (Splash_ != nullptr) Splash_->show();
}
void TVlMainForm::CloseSplash() {
  if (Splash_ != nullptr) Splash_->hide();
}
void TVlMainForm::SplashSetProgress(const QString& Text, int Range, int Position) {
  if (Splash_ != nullptr) Splash_->SetProgress(Text, Range, Position);
}
void TVlMainForm::SplashStepProgress() {
  if (Splash_ != nullptr) Splash_->StepProgress();
}
void TVlMainForm::SplashSetStatus(const QString& Text) {
  // ShowStatus takes text and position together, so the current position is read back and passed
  // along. With the bar at 40, a new text leaves it at 40. SplashSetPosition does the same the
  // other way round and keeps the text.
  if (Splash_ != nullptr) Splash_->ShowStatus(Text, Splash_->ProgressBar->value());
}
void TVlMainForm::SplashSetPosition(int Position) {
  if (Splash_ != nullptr) Splash_->ShowStatus(Splash_->Status->text(), Position);
}
void TVlMainForm::SplashRefresh() {
  if (Splash_ != nullptr) {
    Splash_->raise();
    // repaint draws at once instead of waiting for the event loop, so the splash is updated even
    // while start-up work keeps the loop from running.
    Splash_->repaint();
  }
}

bool TVlMainForm::FindIdentity(const QString& Name, TVlIdentity& Identity) {
  const int index = Identities.IndexOf(Name);
  // An unknown name leaves Identity untouched. A known one is copied into the caller's object, so
  // no pointer into the list is handed out.
  if (index < 0) return false;
  Identity.CopyFrom(*Identities.GetItem(index));
  return true;
}

void TVlMainForm::IdentityOpened(bool Interactive) {
  (void)Interactive;
  BuildIdentitiesMenu();
}

// Counterpart of IdentityClosing. The actions are enabled before the default section is shown.
void TVlMainForm::DatabaseOpened() {
  for (QAction* action : ShowActions) action->setEnabled(true);
  ShowSection(Settings_.DefaultSection);
}

void TVlMainForm::IdentityClosing() {
  // Saved first, while the storage still has the file name in use for this identity. The next line
  // replaces that name.
  SaveWindowSettings();
  AppStorage_.SetFileName(QString());
  for (QAction* action : ShowActions) action->setEnabled(false);
}

// ---- services ----

void TVlMainForm::SetNavigatorDataSource(orvane::TDataSource* Source) {
  // The source is only tested for null here. The actions are shown or hidden by it but not
  // connected to it.
  for (QAction* action : {DataSetFirst, DataSetPrior, DataSetNext, DataSetLast}) action->setVisible(Source != nullptr);
}

void TVlMainForm::CheckCurrentSectionAction() {
  // setChecked does not emit triggered, so marking the action does not start ShowSection again.
  if (CurrentSection_ >= 0 && CurrentSection_ < kSectionCount) ShowActions[CurrentSection_]->setChecked(true);
}

void TVlMainForm::UpdateSectionToolbar() {
  // A button is shown only if the section wants it and it has a default action. Passing true
  // therefore means "show it if a view has given it something to do". The bar's action is looked
  // up from the widget, because hiding has to go through that action.
  const auto show = [this](QToolButton* Button, bool Visible) {
    for (QAction* action : ToolBar->actions()) {
      if (ToolBar->widgetForAction(action) == Button) action->setVisible(Visible && Button->defaultAction() != nullptr);
    }
  };
  show(SpamSwitchBtn, CurrentSection_ == sectMail);
  for (QToolButton* button : {DayViewBtn, WorkWeekBtn, WeekViewBtn, MonthViewBtn}) show(button, CurrentSection_ == sectCalendar);
  show(SMSQueueBtn, CurrentSection_ == sectSMS);
  for (QToolButton* button : {Action1Btn, Action2Btn, Action3Btn, Action4Btn, Action5Btn, DelBtn, EditBtn,
                              FindBtn, PrintBtn, DialDefaultBtn, SendRecvBtn}) {
    show(button, true);
  }
  show(MailDefaultBtn, CurrentSection_ != sectMail);
  show(SMSDefaultBtn, CurrentSection_ != sectSMS);
  // Captions without accelerators and without a trailing ellipsis.
  for (QAction* action : ToolBar->actions()) {
    auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(action));
    if (button == nullptr || button->defaultAction() == nullptr) continue;
    // An action text of "&Drukuj..." gives the caption "Drukuj". Only the button's text is set, so
    // the action keeps its own text for menus.
    QString caption = button->defaultAction()->text();
    caption.remove(QLatin1Char('&'));
    if (caption.endsWith(QStringLiteral("..."))) caption.chop(3);
    button->setText(caption);
  }
}

QWidget* TVlMainForm::GetVisibleHandle() const {
  // Null makes a message box a top-level window of its own, which is needed while this window is
  // hidden. A minimised window still counts as visible to Qt. The cast is there because dialogs
  // take a non-const parent.
  return isVisible() ? const_cast<TVlMainForm*>(this) : nullptr;
}

QWidget* TVlMainForm::GetActivePopup() const {
  for (int i = 0; i < OpenForms_.GetCount(); ++i) {
    auto* window = qobject_cast<QWidget*>(OpenForms_.GetItem(i));
    // The list may hold objects that are not widgets. The cast gives null for those and they are
    // passed over.
    if (window != nullptr && window->isActiveWindow()) return window;
  }
  return nullptr;
}

void TVlMainForm::RestoreActivePopup(QWidget* Window) {
  // Nothing is raised while another program is in front, so the focus is not taken from it.
  if (Window == nullptr || QGuiApplication::applicationState() != Qt::ApplicationActive) return;
  for (int i = 0; i < OpenForms_.GetCount(); ++i) {
    // Window is only compared until it is found among the open forms. One that has left the list
    // is never called.
    if (OpenForms_.GetItem(i) == Window) {
      Window->raise();
      Window->activateWindow();
    }
  }
}

bool TVlMainForm::CommitSectionEdits(bool CloseWindows) {
  TVlSectionForm* form = CurrentSection_ >= 0 && CurrentSection_ < kSectionCount ? SectionForms[CurrentSection_].data() : nullptr;
  // The current view is asked first, and its refusal ends the call before any window is closed.
  // With CloseWindows false, its consent is enough.
  if (form != nullptr && !form->CanLeave()) return false;
  return !CloseWindows || CanLeaveSection(true);
}

void TVlMainForm::ShowMainWindow() {
  // Covers an identity that is active while its database is still closed. A failure to open is
  // reported as a warning and the window is shown all the same.
  if (Doc_ != nullptr && !Doc_->DatabaseOpen() && Doc_->Descriptor().Active()) {
    try {
      Doc_->OpenDatabase();
    } catch (const std::exception& error) {
      ShowMessage(TMessageKind::Warning, QString::fromUtf8(error.what()));
    }
  }
  // show alone would leave a minimised window minimised.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TVlMainForm::ComposeMessage(const TComposeRequest& Request) { UnsentCompose.push_back(Request); }

void TVlMainForm::NewMessageFromMailto(const TMailtoRequest& Request) { UnsentMailto.push_back(Request); }

void TVlMainForm::OpenAttachment(const QString& FileName) {
  // fromLocalFile treats the name as a path, so characters such as # or % in it are not read as
  // URL syntax.
  QDesktopServices::openUrl(QUrl::fromLocalFile(FileName));
}

void TVlMainForm::OpenURL(const QString& URL) {
  const QString address = URL.trimmed();
  static const char* const schemes[] = {"file://", "ftp://",  "gopher://", "http://", "https://", "mailto:",
                                        "news:",   "telnet:", "wais:",     "gg:",     "skype:",   "tel:"};
  bool known = false;
  // The comparison ignores case and a match is kept once found. "  tel:123 " is trimmed and opened
  // as "tel:123", while "host/page" matches nothing and gets the http prefix. A scheme missing
  // from the list is treated as no scheme.
  for (const char* scheme : schemes) known = known || address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive);
  QDesktopServices::openUrl(QUrl(known ? address : QStringLiteral("http://") + address));
}

void TVlMainForm::BuildCharsetMenu(QMenu& Menu) {
  // The group belongs to the menu and goes with it. Entries are appended without clearing, so a
  // second call on the same menu would repeat them.
  auto* group = new QActionGroup(&Menu);
  for (const char* caption : {"Środkowoeuropejski (ISO-8859-2)", "Środkowoeuropejski (Windows-1250)",
                              "Zachodnioeuropejski (ISO-8859-1)", "Zachodnioeuropejski (Windows-1252)",
                              "Unicode (UTF-8)"}) {
    QAction* action = Menu.addAction(QString::fromUtf8(caption));
    action->setCheckable(true);
    group->addAction(action);
  }
  Menu.addSeparator();
  Menu.addMenu(QStringLiteral("Więcej"));
}

void TVlMainForm::CheckCharsetMenuItem(QMenu& Menu, const QString& Charset) {
  for (QAction* action : Menu.actions()) {
    // The charset is searched for within the caption, so "iso-8859-2" checks the entry that has
    // "ISO-8859-2" in brackets. Captions must therefore keep the charset name. A name found in no
    // caption leaves the check marks as they were.
    if (action->isCheckable() && action->text().contains(Charset, Qt::CaseInsensitive)) action->setChecked(true);
  }
}

void TVlMainForm::OpenFileCommand(const QString& FileName) {
  OpenedFiles.append(FileName);
  OpenAttachment(FileName);
}

void TVlMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // A showing before the database is open does not count, so FirstShow stays true until a later
  // one.
  if (FirstShow && Doc_ != nullptr && Doc_->DatabaseOpen()) FirstShow = false;
}

void TVlMainForm::closeEvent(QCloseEvent* Event) {
  if (CloseRequested || !Settings_.MinimizeOnClose) {
    // CloseIdentity may refuse. Only when it agrees, or when there is no module, does the window
    // close and the program end.
    if (Doc_ == nullptr || Doc_->CloseIdentity(false)) {
      Closed = true;
      Event->accept();
      QCoreApplication::quit();
      return;
    }
    // After a refusal the request is dropped, so that a later close by the user follows
    // MinimizeOnClose again instead of ending the program.
    CloseRequested = false;
    Event->ignore();
    return;
  }
  // Hidden to the notification area; without one the window is minimised.
  Event->ignore();
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else {
    showMinimized();
  }
}

}  // namespace vl
