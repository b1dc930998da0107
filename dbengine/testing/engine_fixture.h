// EngineTest: the fixture of the engine tests that work on a real database
// folder.  Each test gets a fresh scratch folder (scratch_folder.h), an engine
// with its locales loaded, started and registered as the process's engine
// while the test runs, and a session, Session, that has the folder open as
// the database "Dane" (Dir).
//
// A derived fixture sets engine settings that must precede the start in
// ConfigureEngine, and frees its cursors in its TearDown before calling this
// one.  NewSession opens the same folder in another session of the engine;
// SpawnWithEngine runs a part of a test in another process, as another
// program using the folder would.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/core/data_engine.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Scratch.Valid());
    Folder = Scratch.Folder();
    Engine.LoadLocales();
    ConfigureEngine(Engine);
    Engine.Start();
    SetDataEngine(&Engine);
    Session = std::make_unique<TEngineSession>(&Engine);
    if (OpensFolder()) Dir = Session->OpenDirectory("Dane", Folder, false, false);
  }
  void TearDown() override {
    Session.reset();
    Dir = nullptr;
    SetDataEngine(nullptr);
    Engine.Stop();
  }

  // Settings taken before the engine starts; none by default.
  virtual void ConfigureEngine(TDataEngine& /*Engine*/) {}
  // Whether SetUp opens the folder in Session; a test of the lock file
  // itself wants the folder untouched.
  virtual bool OpensFolder() const { return true; }

  // Another session of the engine with the folder open as "Dane" in *Directory.
  std::unique_ptr<TEngineSession> NewSession(TDataDirectory** Directory) {
    auto session = std::make_unique<TEngineSession>(&Engine);
    *Directory = session->OpenDirectory("Dane", Folder, false, false);
    return session;
  }

  // Runs Body in a forked child process with an engine of its own (locales
  // loaded, Configure applied, started and registered); the child ends with
  // Body's answer, with 98 after an exception (whose text it writes to
  // standard error), and is killed after Seconds.  Answers its process id.
  static pid_t SpawnWithEngine(const std::function<int(TDataEngine&)>& Body,
                               const std::function<void(TDataEngine&)>& Configure = {},
                               unsigned Seconds = 30) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::alarm(Seconds);
    int status = 98;
    try {
      TDataEngine engine;
      engine.LoadLocales();
      if (Configure) Configure(engine);
      engine.Start();
      SetDataEngine(&engine);
      status = Body(engine);
      SetDataEngine(nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child process: %s\n", e.what());
    }
    ::_exit(status);
  }

  // A child's exit code; -1 when it did not exit (a signal, its time limit).
  static int ExitCodeOf(pid_t Pid) {
    int status = 0;
    if (::waitpid(Pid, &status, 0) != Pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  TTempFolder Scratch;
  std::string Folder;  // with its trailing delimiter
  TDataEngine Engine;
  std::unique_ptr<TEngineSession> Session;
  TDataDirectory* Dir = nullptr;
};

}  // namespace orvane::testing
