// The program's start over an identity with 100,000 messages in its inbox,
// in-process on the offscreen platform: from the creation of the main window
// to its first painted picture (target: at most 1 s), and from the click on
// the mail section to its first painted message list (target: under 300 ms).
// The identity is made once, in a home of its own, with 100,000 messages in
// folder 3; both measures read it through the program's own data module
// (the engine's default cache), nothing else runs beside them.  The
// counter "rows" is the inbox's message count as the list shows it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "datalayer/doc_dm.h"
#include "datalayer/vl_database.h"
#include "dbengine/sql/engine_component.h"
#include "foundation/identities.h"
#include "foundation/known_folders.h"
#include "foundation/vl_settings.h"
#include "foundation/xml_app_storage.h"
#include "shell/grid_section_form.h"
#include "shell/main_form.h"
#include "shell/program.h"

namespace vl {
namespace {

constexpr int kMessages = 100000;

// A home with one identity "Jan" whose inbox holds kMessages messages.
class TBenchHome {
 public:
  TBenchHome() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const QString folder = root_.filePath(QString::fromLatin1(name));
      QDir().mkpath(folder);
      qputenv(name, QFile::encodeName(folder));
    }
    QFile::setPermissions(root_.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString folder = root_.filePath(QStringLiteral("data/Jan/"));
    QDir().mkpath(folder);
    {
      TDocDM module{TDocDMServices{}};
      if (!module.CreateNewDatabase(folder)) std::abort();
    }
    TVlXmlStorage storage;
    storage.SetFileName(folder + QStringLiteral("velmo_db.xml"));
    TVlSettings settings;
    settings.AppStorage = &storage;
    settings.AppStoragePath = QStringLiteral("Settings\\");
    settings.SetDefaults();
    settings.RunWizard = false;
    settings.Save();
    storage.Flush();
    FillInbox(folder);
    TVlIdentityList list;
    TVlIdentity* identity = list.Add();
    identity->Name = QStringLiteral("Jan");
    identity->Path = folder;
    QDir().mkpath(GetAppDataDir() + QStringLiteral("/Velmo Radevadiv"));
    list.SaveToFile(ProfilesFileName(false, GetProgramFolder()));
  }

 private:
  static void FillInbox(const QString& Folder) {
    TVlSession session;
    session.SetSessionName("Filler");
    session.Open();
    TVlDatabase database;
    database.SetSessionName("Filler");
    database.SetDatabaseName("Filler");
    database.SetDirectory(QFile::encodeName(Folder).toStdString());
    database.Open();
    TVlTable list;
    list.SetSessionName("Filler");
    list.SetDatabaseName("Filler");
    list.SetTableName("mail_messages");
    list.Open();
    database.StartTransaction();
    for (int i = 0; i < kMessages; ++i) {
      list.Append();
      list.FieldByName("state").SetAsString("R");
      list.FieldByName("folder_id").SetAsInteger(3);
      list.FieldByName("account_id").SetAsInteger(0);
      list.FieldByName("read").SetAsBoolean(i % 3 == 0);
      list.FieldByName("priority").SetAsString("N");
      list.FieldByName("size").SetAsInteger(1000 + i % 5000);
      list.FieldByName("sent_date").SetAsDateTime(45000.0 + i / 100.0);
      list.FieldByName("received_date").SetAsDateTime(45000.0 + i / 100.0);
      list.FieldByName("from").SetAsString("Nadawca " + std::to_string(i % 997) + " <n@example.pl>");
      list.FieldByName("subject").SetAsString("Temat wiadomości " + std::to_string(i));
      list.Post();
      if (i % 10000 == 9999) {
        database.Commit(true);
        database.StartTransaction();
      }
    }
    database.Commit(true);
    list.Close();
    database.Close();
  }

  QTemporaryDir root_;
};

TBenchHome& Home() {
  static TBenchHome home;
  return home;
}

void BM_StartToPaintedMainWindow(benchmark::State& State) {
  Home();
  for (auto _ : State) {
    auto program = std::make_unique<TProgram>(QStringList{}, QString());
    if (program->Start() != -1 || !program->Doc()->DatabaseOpen()) {
      State.SkipWithError("the identity did not open");
      break;
    }
    const QPixmap picture = program->MainForm()->grab();
    benchmark::DoNotOptimize(picture);
    State.PauseTiming();
    program.reset();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_StartToPaintedMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MailSectionToFirstPaintedList(benchmark::State& State) {
  Home();
  auto program = std::make_unique<TProgram>(QStringList{}, QString());
  if (program->Start() != -1) {
    State.SkipWithError("the identity did not open");
    return;
  }
  TVlMainForm& main = *program->MainForm();
  for (auto _ : State) {
    main.ShowSection(sectMail);
    // The inbox, as the mail view goes to it: its 100,000 messages.
    program->Doc()->FilterMailMessages(0, 3, mvAll, 0, true, QString());
    auto* form = static_cast<TGridSectionForm*>(main.SectionForms[sectMail].data());
    const QPixmap list = form->grab();
    benchmark::DoNotOptimize(list);
    State.PauseTiming();
    main.ShowSection(sectSummary);
    main.ShowMailSection(false);
    State.ResumeTiming();
  }
  main.ShowSection(sectMail);
  program->Doc()->FilterMailMessages(0, 3, mvAll, 0, true, QString());
  State.counters["rows"] = program->Doc()->MailMessages->RecordCount();
}
BENCHMARK(BM_MailSectionToFirstPaintedList)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vl

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  vl::InitialiseApplication();
  vl::RegisterGridSectionForms();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orvane::FinalizeEngineComponent();
  return 0;
}
