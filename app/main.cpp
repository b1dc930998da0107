// The program's entry: the application object, the error box, the
// single-instance check (a second start hands its command line over and
// ends), the OpenPGP library, then the start-up and the event loop.
#include <QApplication>
#include <QMessageBox>

#include "dbengine/sql/exception_handling.h"
#include "mail/engine/sigrel_binding.h"
#include "foundation/controls/shell_hooks.h"
#include "shell/grid_section_form.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/single_instance.h"
#include "shell/start_arguments.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  vl::InitialiseApplication();
  QApplication::setQuitOnLastWindowClosed(false);

  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  const QString commandLine = arguments.join(QLatin1Char(' '));

  vl::TSingleInstance instance;
  if (!instance.TryBecomeFirst()) {
    // The running program takes the request; this start ends either way.
    vl::TSingleInstance::Forward(vl::ForwardRequest(arguments, commandLine), 10000);
    return 0;
  }
  instance.Listen();

  orvane::SetApplicationExceptionHandler([](const std::exception& error) {
    QMessageBox::critical(vl::MainWindow(), QStringLiteral("Velmo Radevadiv"), QString::fromUtf8(error.what()));
  });
  vl::LoadSigrelLibrary();
  vl::RegisterGridSectionForms();

  int code = 0;
  {
    vl::TProgram program(arguments, commandLine, &instance);
    code = program.Start();
    if (code < 0) code = program.MainForm()->Closed ? 0 : QApplication::exec();
  }
  vl::UnloadSigrelLibrary();
  return code;
}
