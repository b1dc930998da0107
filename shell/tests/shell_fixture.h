// What the shell's tests share: an isolated home (XDG folders and runtime
// folder of its own), identities made from the built template and listed in
// the identity list, and the program started in-process with its dialogs
// answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QStringList>

#include "datalayer/doc_dm.h"
#include "dbengine/sql/engine_component.h"
#include "foundation/identities.h"
#include "foundation/known_folders.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"
#include "foundation/vl_settings.h"
#include "foundation/xml_app_storage.h"
#include "shell/grid_section_form.h"
#include "shell/main_form.h"
#include "shell/program.h"

namespace vl::testing {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Home.IsValid());
    InitialiseApplication();
    RegisterGridSectionForms();
    QDir().mkpath(GetAppDataDir() + QStringLiteral("/Velmo Radevadiv"));
    // A modal window nobody answers within a few seconds fails the test and
    // is closed, so that no test waits forever.
    QObject::connect(&Watchdog, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != Seen) {
        Seen = modal;
        SeenSince.start();
        return;
      }
      if (modal == nullptr || SeenSince.elapsed() < 3000) return;
      UnexpectedDialogs << QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(": ") + modal->windowTitle();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(QDialog::Rejected);
      } else {
        modal->close();
      }
    });
    Watchdog.start(100);
  }
  void TearDown() override {
    Program.reset();
    Watchdog.stop();
    EXPECT_EQ(UnexpectedDialogs, QStringList());
    orvane::FinalizeEngineComponent();
  }

  QString ProfilesFile() const { return ProfilesFileName(false, GetProgramFolder()); }

  // A new identity's data folder inside the home, made by the data layer.
  QString MakeIdentityFolder(const QString& Name) {
    const QString folder = Home.Path(QStringLiteral("data/") + Name) + QLatin1Char('/');
    {
      TDocDM module{TDocDMServices{}};
      EXPECT_TRUE(module.CreateNewDatabase(folder));
    }
    // Its settings file, as the wizard leaves it.
    TVlXmlStorage storage;
    storage.SetFileName(folder + QStringLiteral("velmo_db.xml"));
    TVlSettings settings;
    settings.AppStorage = &storage;
    settings.AppStoragePath = QStringLiteral("Settings\\");
    settings.SetDefaults();
    settings.RunWizard = false;
    settings.Save();
    EXPECT_TRUE(storage.Flush());
    return folder;
  }

  // Writes the identity list: the names with their folders (made from the
  // template unless given), the default and the automatic login.
  void ListIdentities(const QList<QPair<QString, QString>>& Entries, const QString& Default = {}, bool AutoLogin = true) {
    TVlIdentityList list;
    for (const auto& [name, folder] : Entries) {
      TVlIdentity* identity = list.Add();
      identity->Name = name;
      identity->Path = folder.isEmpty() ? MakeIdentityFolder(name) : folder;
    }
    list.DefaultIdentity = Default;
    list.AutoLogin = AutoLogin;
    list.SaveToFile(ProfilesFile());
  }

  // Starts the program in-process; the exit code when start-up ended it,
  // -1 when it runs.
  int Start(const QStringList& Arguments = {}) {
    Program = std::make_unique<TProgram>(Arguments, Arguments.join(QLatin1Char(' ')));
    return Program->Start();
  }
  TVlMainForm& Main() const { return *Program->MainForm(); }
  TDocDM& Doc() const { return *Program->Doc(); }

  // Runs the event loop until Done or the time is up; Done's last answer.
  template <typename TDone>
  static bool WaitFor(TDone Done, int TimeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!Done()) {
      if (timer.elapsed() > TimeoutMs) return Done();
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  IsolatedHome Home;
  QTimer Watchdog;
  QPointer<QWidget> Seen;
  QElapsedTimer SeenSince;
  QStringList UnexpectedDialogs;
  std::unique_ptr<TProgram> Program;
};

}  // namespace vl::testing
