// The 2.0 conversion killed at random points (a child process, SIGKILL) and
// run again: the identity ends row for row as an uninterrupted conversion
// leaves it.  Every step that touches the engine runs in a child of its
// own, so that the parent never forks with the engine's state.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "datalayer/tests/doc_dm_fixture.h"
#include "datalayer/tests/file_helpers.h"
#include "datalayer/tests/identity20_fixture.h"

namespace vl::testing {
namespace {

// Runs Step with the process's engine and a module of its own.
void WithModule(const std::function<void(TDocDM&, TRecordingHost&)>& Step) {
  orvane::EngineComponent();
  {
    TRecordingHost host;
    host.TypedPassword = QStringLiteral("stare");
    TDocDMServices services;
    services.Host = &host;
    TDocDM module(std::move(services));
    module.Now = [] { return FixedNow(); };
    Step(module, host);
  }
  orvane::FinalizeEngineComponent();
}

// Runs Step in a child; with a Delay the child is killed then.  Answers
// whether the child was killed (false: it ended on its own, exit status 0
// expected).
bool InChild(const std::function<void()>& Step, std::chrono::microseconds Delay = {}) {
  const pid_t child = ::fork();
  if (child == 0) {
    int status = 0;
    try {
      Step();
      if (::testing::Test::HasFailure()) status = 2;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child: %s\n", error.what());
      status = 1;
    }
    ::_exit(status);
  }
  if (Delay.count() > 0) {
    ::usleep(static_cast<useconds_t>(Delay.count()));
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return false;
}

void CopyFolder(const QString& From, const QString& To) {
  QDir(To).removeRecursively();
  QDir().mkpath(To);
  for (const QString& name : QDir(From).entryList(QDir::Files | QDir::Hidden)) {
    ASSERT_TRUE(QFile::copy(From + name, To + name)) << name.toStdString();
  }
}

// The conversion as the open runs it: only while the folder reads as 2.0.
void Convert(const QString& Folder, bool MustFinish) {
  WithModule([&](TDocDM& Module, TRecordingHost&) {
    if (!Module.CheckListedFiles(Folder, 2)) return;
    const bool converted = Module.UpgradeDatabase(Folder);
    if (MustFinish) {
      EXPECT_TRUE(converted);
    }
  });
}

// The converted identity's tables and descriptor as text, written to File.
void DumpTo(const QString& Folder, const QString& File) {
  WithModule([&](TDocDM& Module, TRecordingHost&) {
    Module.Session->SetActive(true);
    Module.Session->AddPassword("stare");
    QByteArray text;
    for (const auto& [table, lines] : DumpIdentity(Folder)) {
      for (const std::string& line : lines) {
        QByteArray escaped = QByteArray::fromStdString(line).replace('\r', "\\r").replace('\n', "\\n");
        text += QByteArray::fromStdString(table) + '\t' + escaped + '\n';
      }
    }
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Folder + QStringLiteral("velmo_db.dat"));
    descriptor.SetOpenMode(omReadOnly);
    descriptor.Open();
    text += (descriptor.DBVersion() + u'|' + descriptor.DBOwner() + u'|' + descriptor.DBPassword()).toUtf8() + '\n';
    text += QFile::exists(Folder + QStringLiteral("velmo_db")) ? "old descriptor left\n" : "";
    WriteFile(File, text);
  });
}

TEST(UpgradeCrashTest, AKilledConversionFinishesOnTheNextRunWithNothingLost) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString pristine = root.filePath(QStringLiteral("pristine/"));
  const QString reference = root.filePath(QStringLiteral("reference/"));
  const QString work = root.filePath(QStringLiteral("work/"));
  QDir().mkpath(pristine);
  InChild([&] {
    WithModule([&](TDocDM& Module, TRecordingHost&) {
      Module.Session->SetActive(true);
      TIdentity20 spec;
      spec.Messages = 30;
      TIdentity20Writer(pristine, spec).Write();
    });
  });

  CopyFolder(pristine, reference);
  const auto start = std::chrono::steady_clock::now();
  InChild([&] { Convert(reference, true); });
  const auto duration =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  InChild([&] { DumpTo(reference, root.filePath(QStringLiteral("reference.txt"))); });
  const QByteArray expected = ReadFile(root.filePath(QStringLiteral("reference.txt")));
  ASSERT_TRUE(expected.contains("mail_messages\trow"));
  ASSERT_FALSE(expected.contains("old descriptor left"));

  std::mt19937 random(2024);
  int killed = 0;
  constexpr int kSeeds = 16;
  for (int seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    CopyFolder(pristine, work);
    // Odd seeds are killed twice before the run that may finish.
    for (int kill = 0; kill < 1 + seed % 2; ++kill) {
      const auto delay = std::chrono::microseconds(1 + random() % static_cast<unsigned long>(duration));
      killed += InChild([&] { Convert(work, false); }, delay);
    }
    InChild([&] { Convert(work, true); });
    InChild([&] { DumpTo(work, root.filePath(QStringLiteral("work.txt"))); });
    ASSERT_EQ(ReadFile(root.filePath(QStringLiteral("work.txt"))), expected);
  }
  EXPECT_GE(killed, kSeeds / 2) << "most runs must be killed before they end";
}

}  // namespace
}  // namespace vl::testing
