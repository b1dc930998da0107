/*
 * Builds the main window and the data module, joins them, and brings the program to the point
 * where the event loop can run. Start opens, repairs or creates an identity and then hands the
 * arguments to FinishStartup. Free takes everything down, both after a cancelled start and from
 * the destructor.
 */
#include "shell/program.h"

#include <QApplication>
#include <QLocale>

#include "datalayer/doc_dm.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/vl_anti_spam.h"
#include "shell/main_form.h"
#include "shell/quit_signals.h"
#include "shell/single_instance.h"
#include "shell/splash_form.h"

namespace vl {

void InitialiseApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Velmo Radevadiv"));
  QGuiApplication::setApplicationDisplayName(QString());
  // Dates, times and numbers are converted with fixed formats (yyyy-mm-dd,
  // hh:nn:ss, '.') whatever the user's locale says: the C locale's.
  QLocale::setDefault(QLocale::c());
}

TProgram::TProgram(QStringList Arguments, QString CommandLine, TSingleInstance* Instance)
    : Arguments_(std::move(Arguments)), CommandLine_(std::move(CommandLine)), Instance_(Instance) {}

TProgram::~TProgram() { Free(); }

// Runs twice after a cancelled start, so each step allows for a null pointer. The request handler
// and the signals go first because they call into MainForm_; Doc_ goes before the window that it
// has as its host.
void TProgram::Free() {
  if (Instance_ != nullptr) Instance_->OnRequest = nullptr;
  Signals_.reset();
  if (Doc_ != nullptr) Doc_->CloseIdentity(true);
  Splash_.reset();
  Doc_.reset();
  MainForm_.reset();
}

int TProgram::Start() {
  MainForm_ = std::make_unique<TVlMainForm>();
  if (Instance_ != nullptr) {
    Instance_->OnRequest = [this](const QStringList& Frames) { return MainForm_->HandleRequest(Frames); };
  }
  TDocDMServices services;
  services.Host = MainForm_.get();
  services.NewSpamClassifier = [] { return std::make_unique<TVlAntiSpam>(); };
  services.NewStoredMessage = [] { return std::make_unique<TIdDBMessage>(); };
  Doc_ = std::make_unique<TDocDM>(std::move(services));
  Splash_ = std::make_unique<TSplashForm>();
  MainForm_->AttachDocDM(Doc_.get(), Splash_.get());
  // SIGINT and SIGTERM close the identity with force and end the program.
  Signals_ = std::make_unique<TQuitSignals>([this](int) { MainForm_->CloseAppExecute(true); });

  if (MainForm_->Identities.GetCount() == 0) {
    if (!MainForm_->RunSettingsWizard(true)) {
      Free();
      return 0;
    }
  }
  if (Arguments_.value(0) == QStringLiteral("/repair")) {
    if (!MainForm_->ChooseAndRepairIdentity()) {
      Free();
      return 0;
    }
  } else if (!MainForm_->LoginIdentity(QString(), QString(), false)) {
    // With CloseOnCancel false a failed login does not end the program: it gets a skin and the
    // identities menu, from which an identity can still be opened.
    MainForm_->LoadSkin(QStringLiteral("Crayon"), false);
    MainForm_->BuildIdentitiesMenu();
  }
  MainForm_->FinishStartup(Arguments_, CommandLine_);
  return -1;
}

}  // namespace vl
