// TOtherProcess: a forked process with its own engine and session on a
// folder that holds the table of filter_table.h; it appends, changes and
// deletes records when asked through a pipe, or appends records one after
// the other until told to stop, reporting each one.
//
// Fork it while this process holds no lock of the folder: the child
// inherits the process's table of held lock ranges and would take them for
// its own sessions' locks.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/tables/tests/filter_grammar.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane::filter_tests {

// The row of an ID in its Version-th form: U spreads over 1..RowCount.
inline TRow RowFor(std::int32_t Id, std::uint32_t Version, std::int32_t RowCount) {
  TRandomChoices choices(static_cast<std::uint32_t>(Id) * 7919u + Version);
  TGrammarSettings settings;
  settings.RowCount = RowCount;
  TRow row = RandomRow(choices, settings, Id);
  row.U = static_cast<std::int32_t>(1 + choices.Next(static_cast<std::uint32_t>(RowCount)));
  return row;
}

class TOtherProcess {
 public:
  enum TCommand : std::int32_t { kStop = 0, kAppend = 1, kModify = 2, kDelete = 3, kKeepAppending = 4 };

  TOtherProcess(const std::string& Folder, std::int32_t RowCount) : RowCount_(RowCount) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    Pid_ = fork();
    if (Pid_ != 0) {
      close(toChild[0]);
      close(toParent[1]);
      Out_ = toChild[1];
      In_ = toParent[0];
      return;
    }
    close(toChild[1]);
    close(toParent[0]);
    alarm(60);
    _exit(Serve(Folder, toChild[0], toParent[1]));
  }
  ~TOtherProcess() {
    Ask(kStop, 0, 0);
    close(Out_);
    close(In_);
    int status = 0;
    if (Pid_ > 0) waitpid(Pid_, &status, 0);
  }
  TOtherProcess(const TOtherProcess&) = delete;
  TOtherProcess& operator=(const TOtherProcess&) = delete;

  // Answers the process's status: 0 done, else a failure.
  std::int32_t Ask(std::int32_t Command, std::int32_t Id, std::uint32_t Version) {
    if (!Send(Command, Id, Version)) return -1;
    if (Command == kStop || Command == kKeepAppending) return 0;
    std::int32_t status = -1;
    if (read(In_, &status, sizeof status) != sizeof status) return -1;
    return status;
  }

  // Asks without waiting for the answer (TryAnswer collects it).
  bool Send(std::int32_t Command, std::int32_t Id, std::uint32_t Version) {
    const std::int32_t message[3] = {Command, Id, static_cast<std::int32_t>(Version)};
    return write(Out_, message, sizeof message) == sizeof message;
  }

  // The answer to a sent command, when it has come.
  bool TryAnswer(std::int32_t& Status) {
    const int flags = fcntl(In_, F_GETFL);
    fcntl(In_, F_SETFL, flags | O_NONBLOCK);
    const bool got = read(In_, &Status, sizeof Status) == sizeof Status;
    fcntl(In_, F_SETFL, flags);
    return got;
  }

  // After kKeepAppending (from ID FirstId on): the records appended so far,
  // without waiting.
  int Appended() {
    const int flags = fcntl(In_, F_GETFL);
    fcntl(In_, F_SETFL, flags | O_NONBLOCK);
    char reports[256];
    ssize_t got = 0;
    while ((got = read(In_, reports, sizeof reports)) > 0) Appended_ += static_cast<int>(got);
    fcntl(In_, F_SETFL, flags);
    return Appended_;
  }
  // Ends kKeepAppending; answers the records appended in all.
  int StopAppending() {
    const char stop = 0;
    if (write(Out_, &stop, 1) != 1) return -1;
    char reports[256];
    ssize_t got = 0;
    while ((got = read(In_, reports, sizeof reports)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (reports[i] == 'x') return Appended_;
        ++Appended_;
      }
    }
    return -1;
  }

 private:
  int Serve(const std::string& Folder, int In, int Out) {
    try {
      TDataEngine engine;
      engine.LoadLocales();
      engine.Start();
      SetDataEngine(&engine);
      TEngineSession session(&engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", Folder, false, false);
      TFilteredCursor cursor(directory);
      cursor.SetTableName("Rekordy");
      cursor.OpenCursor();
      std::int32_t message[3];
      while (read(In, message, sizeof message) == sizeof message && message[0] != kStop) {
        if (message[0] == kKeepAppending) {
          KeepAppending(cursor, message[1], In, Out);
          continue;
        }
        std::int32_t status = 0;
        try {
          Change(cursor, message[0], message[1], static_cast<std::uint32_t>(message[2]), status);
        } catch (...) {
          status = 1;
        }
        if (write(Out, &status, sizeof status) != sizeof status) break;
      }
      cursor.CloseCursor(false);
      SetDataEngine(nullptr);
      engine.Stop();
      return 0;
    } catch (...) {
      return 98;
    }
  }

  void Change(TFilteredCursor& Cursor, std::int32_t Command, std::int32_t Id, std::uint32_t Version,
              std::int32_t& Status) {
    std::vector<std::uint8_t> record = MakeRecord(Cursor, RowFor(Id, Version, RowCount_));
    if (Command == kAppend) {
      Cursor.AppendRecord(record.data());
      return;
    }
    std::vector<std::uint8_t> values(Cursor.GetRecordSize(), 0);
    Cursor.PutField(kId, values.data(), false, true, &Id);
    std::vector<std::uint8_t> current(Cursor.GetRecordSize(), 0);
    if (!Cursor.LocateByIndex(kById, values.data(), current.data(), 0, false, 1)) {
      Status = 2;
    } else if (Command == kDelete) {
      Cursor.DeleteRecord(current.data(), false);
    } else {
      Cursor.StartEdit(current.data());
      std::memcpy(record.data(), current.data(), 25);
      Cursor.ModifyRecord(record.data(), {.Reposition = false});
    }
  }

  // Appends records from FirstId on, one report byte each, until a byte
  // arrives; then reports 'x'.
  void KeepAppending(TFilteredCursor& Cursor, std::int32_t FirstId, int In, int Out) {
    const int flags = fcntl(In, F_GETFL);
    fcntl(In, F_SETFL, flags | O_NONBLOCK);
    for (std::int32_t id = FirstId;; ++id) {
      char stop = 0;
      if (read(In, &stop, 1) == 1) break;
      std::vector<std::uint8_t> record = MakeRecord(Cursor, RowFor(id, 0, RowCount_));
      try {
        Cursor.AppendRecord(record.data());
      } catch (...) {
        // A write that found the table held too long: the next one tries again.
        continue;
      }
      const char report = '+';
      if (write(Out, &report, 1) != 1) break;
      // A writer at a human pace, which leaves readers their turn.
      usleep(2000);
    }
    fcntl(In, F_SETFL, flags);
    const char done = 'x';
    if (write(Out, &done, 1) != 1) return;
  }

  std::int32_t RowCount_;
  pid_t Pid_ = -1;
  int Out_ = -1;
  int In_ = -1;
  int Appended_ = 0;
};

}  // namespace orvane::filter_tests
