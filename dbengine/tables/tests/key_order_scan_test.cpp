// Scans in key order while another process commits: the scan finds its place
// again by the key it stands on, so it never goes back, repeats or skips a
// record that stayed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <tuple>

#include "dbengine/tables/tests/filter_fixture.h"

namespace orvane::filter_tests {
namespace {

// The row of an ID.
TRow RowFor(std::int32_t Id) {
  TRow row;
  row.Id = Id;
  row.I = Id % 97;
  row.T = "t" + std::to_string(Id);
  return row;
}

class KeyOrderScanTest : public FilterTest {
 protected:
  // The engine's default caches: the scan reads past what they hold and so
  // meets another process's commit in the middle of a step.
  void ConfigureEngine(TDataEngine&) override {}

  // The table with IDs First, First + Step, ... (Count of them), written in
  // one transaction through a shared cursor.
  void MakeRows(std::int32_t First, std::int32_t Step, std::int32_t Count) {
    MakeTable(0, false);
    std::vector<TRow> rows;
    for (std::int32_t i = 0; i < Count; ++i) rows.push_back(RowFor(First + i * Step));
    AppendAll(rows);
    Cursor->Refresh();
  }
};

// A process that, each time it is asked, appends the IDs it is sent in one
// transaction, commits and answers.
class TInsertingProcess {
 public:
  explicit TInsertingProcess(const std::string& Folder) {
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
  ~TInsertingProcess() {
    close(Out_);
    close(In_);
    int status = 0;
    if (Pid_ > 0) waitpid(Pid_, &status, 0);
  }
  TInsertingProcess(const TInsertingProcess&) = delete;
  TInsertingProcess& operator=(const TInsertingProcess&) = delete;

  // True once the process committed the records of Ids.
  bool Insert(const std::vector<std::int32_t>& Ids) {
    const auto count = static_cast<std::int32_t>(Ids.size());
    if (write(Out_, &count, sizeof count) != sizeof count) return false;
    const auto bytes = static_cast<ssize_t>(Ids.size() * sizeof(std::int32_t));
    if (write(Out_, Ids.data(), static_cast<std::size_t>(bytes)) != bytes) return false;
    char done = 0;
    return read(In_, &done, 1) == 1 && done == '+';
  }

 private:
  static int Serve(const std::string& Folder, int In, int Out) {
    try {
      TDataEngine engine;
      engine.LoadLocales();
      engine.Start();
      SetDataEngine(&engine);
      {
        TEngineSession session(&engine);
        TDataDirectory* directory = session.OpenDirectory("Dane", Folder, false, false);
        TFilteredCursor cursor(directory);
        cursor.SetTableName("Rekordy");
        cursor.OpenCursor();
        std::int32_t count = 0;
        while (read(In, &count, sizeof count) == sizeof count) {
          std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
          const auto bytes = static_cast<ssize_t>(ids.size() * sizeof(std::int32_t));
          if (read(In, ids.data(), static_cast<std::size_t>(bytes)) != bytes) break;
          directory->StartTransaction({});
          for (const std::int32_t id : ids) {
            std::vector<std::uint8_t> record = MakeRecord(cursor, RowFor(id));
            cursor.AppendRecord(record.data());
          }
          directory->Commit({.EndTransaction = true});
          const char done = '+';
          if (write(Out, &done, 1) != 1) break;
        }
        cursor.CloseCursor(false);
      }
      SetDataEngine(nullptr);
      engine.Stop();
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "inserting process: %s\n", e.what());
      return 98;
    }
  }

  pid_t Pid_ = -1;
  int Out_ = -1;
  int In_ = -1;
};

// After the reader passed part of the table, another process inserts 100
// keys below its place and commits: the rest of the scan goes on from the
// key it stood on, in lazy and in strict change detection.
TEST_F(KeyOrderScanTest, AScanGoesOnFromItsKeyAfterAnotherProcessInsertedBelowIt) {
  MakeTable(0, false);
  TInsertingProcess other(Folder);
  std::vector<std::int32_t> rows;
  for (std::int32_t i = 0; i < 1000; ++i) rows.push_back(10000 + 10 * i);
  ASSERT_TRUE(other.Insert(rows));
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "lazy");
    Session->SetStrictChangeDetection(strict);
    Cursor->Resync();
    Cursor->Refresh();
    const std::uint32_t count = Cursor->GetRecordCount();
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0);
    std::vector<std::int32_t> ids;
    bool inserted = false;
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(buffer.data()) == 0) {
      ids.push_back(IdOf(*Cursor, buffer.data()));
      if (ids.back() == 10260 && !inserted) {
        inserted = true;
        // Keys in the gaps between ones already passed.
        const std::int32_t first = strict ? 10131 : 10001;
        std::vector<std::int32_t> below;
        for (std::int32_t i = 0; i < 100; ++i) below.push_back(first + i / 9 * 10 + i % 9);
        ASSERT_TRUE(other.Insert(below));
      }
    }
    EXPECT_EQ(ids.size(), count);
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end())
        << "keys not strictly increasing";
  }
  Session->SetStrictChangeDetection(false);
}

// Another session deletes the record the reader stands on: the next step in
// either direction gives the record beside the place the reader held, never
// the one after that.
TEST_F(KeyOrderScanTest, AStepFromARecordDeletedElsewhereGivesTheRecordBesideIt) {
  MakeRows(10, 10, 20);
  TDataDirectory* otherDir = nullptr;
  const std::unique_ptr<TEngineSession> other = NewSession(&otherDir);
  TFilteredCursor& writer = OpenCursor(otherDir, false);
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0);
  std::int32_t doomed = 40;
  for (const bool strict : {false, true}) {
    Session->SetStrictChangeDetection(strict);
    for (const bool backward : {false, true}) {
      SCOPED_TRACE(std::string(strict ? "strict" : "lazy") + (backward ? " backward" : " forward"));
      doomed += 30;
      const auto step = [&] {
        return backward ? Cursor->GetPriorRecord(buffer.data()) : Cursor->GetNextRecord(buffer.data());
      };
      if (backward) {
        Cursor->SetToEnd();
      } else {
        Cursor->SetToBegin();
      }
      while (step() == 0 && IdOf(*Cursor, buffer.data()) != doomed) {
      }
      ASSERT_EQ(IdOf(*Cursor, buffer.data()), doomed);
      DeleteId(doomed, false, &writer);
      ASSERT_EQ(step(), 0);
      EXPECT_EQ(IdOf(*Cursor, buffer.data()), backward ? doomed - 10 : doomed + 10);
    }
  }
  Session->SetStrictChangeDetection(false);
}

// ---- readers scanning while writers in other processes commit -------------------------------

// IDs 4 .. 4 x kRandomRows.  A writer owns the IDs of one residue modulo 4
// (1 or 2) and inserts, changes and deletes them; the others (0 and 3) stay
// as they were written, in every index.
constexpr std::int32_t kRandomRows = 600;
constexpr int kWriters = 2;

// The row of an ID in its Version-th form; IDs that stay keep version 0.
TRow RandomRow(std::int32_t Id, std::uint32_t Version) {
  const std::uint32_t mix = static_cast<std::uint32_t>(Id) * 2654435761u + Version * 40503u;
  TRow row;
  row.Id = Id;
  row.I = static_cast<std::int32_t>(mix % 41);
  row.S = static_cast<std::int16_t>(mix / 41 % 700);
  char text[16];
  std::snprintf(text, sizeof text, "%05u", mix / 7 % 90000);
  row.T = text;
  row.U = static_cast<std::int32_t>(mix / 13 % 1000);
  return row;
}

bool WriterOwns(int Writer, std::int32_t Id) { return Id % 4 == Writer + 1; }

// A writer's run: transactions of a few inserts, changes and deletes of its
// own IDs, committed (now and then rolled back), until Seconds passed.
int RunWriter(TDataEngine& Engine, const std::string& Folder, int Writer, double Seconds) {
  TEngineSession session(&Engine);
  TDataDirectory* directory = session.OpenDirectory("Dane", Folder, false, false);
  TFilteredCursor cursor(directory);
  cursor.SetTableName("Rekordy");
  cursor.OpenCursor();
  std::vector<std::uint32_t> versions(4 * kRandomRows + 4, 0);
  std::vector<bool> present(versions.size(), false);
  std::vector<std::int32_t> own;
  for (std::int32_t id = 4; id <= 4 * kRandomRows; ++id) {
    if (!WriterOwns(Writer, id)) continue;
    own.push_back(id);
    present[static_cast<std::size_t>(id)] = id % 3 != 0;
  }
  std::mt19937 random(static_cast<std::uint32_t>(7 + Writer));
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  int commits = 0;
  while (std::chrono::steady_clock::now() < end) {
    directory->StartTransaction({});
    std::vector<bool> presentAfter = present;
    const int changes = 1 + static_cast<int>(random() % 40);
    for (int n = 0; n < changes; ++n) {
      const std::int32_t id = own[random() % own.size()];
      const auto at = static_cast<std::size_t>(id);
      std::vector<std::uint8_t> values(cursor.GetRecordSize(), 0);
      cursor.PutField(kId, values.data(), false, true, &id);
      std::vector<std::uint8_t> current(cursor.GetRecordSize(), 0);
      if (!presentAfter[at]) {
        std::vector<std::uint8_t> record = MakeRecord(cursor, RandomRow(id, ++versions[at]));
        cursor.AppendRecord(record.data());
        presentAfter[at] = true;
      } else if (!cursor.LocateByIndex(kById, values.data(), current.data(), 0, false, 1)) {
        return 2;
      } else if (random() % 2 == 0) {
        cursor.DeleteRecord(current.data(), false);
        presentAfter[at] = false;
      } else {
        std::vector<std::uint8_t> record = MakeRecord(cursor, RandomRow(id, ++versions[at]));
        std::memcpy(record.data(), current.data(), 25);
        cursor.StartEdit(current.data());
        cursor.ModifyRecord(record.data(), {.Reposition = false});
      }
    }
    if (random() % 8 == 0) {
      directory->Rollback();
    } else {
      directory->Commit({.EndTransaction = true});
      present = std::move(presentAfter);
      ++commits;
    }
  }
  cursor.CloseCursor(false);
  return commits > 0 ? 0 : 3;
}

// The order key of a row read in an index: compared as a tuple, strictly
// increasing along a forward scan.
using TOrderKey = std::tuple<std::int64_t, std::string, std::int32_t>;

class RandomKeyOrderScanTest : public KeyOrderScanTest {
 protected:
  // Small caches, in the writers too: reads miss often, so the readers meet
  // commits in the middle of their steps.
  static void SmallCaches(TDataEngine& E) {
    E.MaxTableIndexBufferCount = 8;
    E.MaxTableIndexBufferSize = 8 << 10;
    E.MaxTableDataBufferCount = 16;
    E.MaxTableDataBufferSize = 4 << 10;
  }
  void ConfigureEngine(TDataEngine& E) override { SmallCaches(E); }

  // The order key of a row read in an index: compared as a tuple, strictly
  // increasing along a forward scan.
  static TOrderKey OrderKeyOf(TFilteredCursor& C, const std::uint8_t* Record, int Index) {
    bool isNull = false;
    const std::int32_t recordID = TTableCursor::GetRecordID(Record);
    switch (Index) {
      case kById:
        return {IdOf(C, Record), "", 0};
      case kByI: {
        std::int32_t i = 0;
        C.GetField(kI, Record, isNull, &i);
        return {i, "", recordID};
      }
      case kBySDesc: {
        std::int16_t value = 0;
        C.GetField(kS, Record, isNull, &value);
        return {-value, "", recordID};
      }
      default: {
        char text[16] = {};
        C.GetField(kT, Record, isNull, text);
        return {0, text, recordID};
      }
    }
  }
};

// Readers in a lazy and a strict session scan the table in key order, on
// each index, forward and backward, with and without a range and a filter,
// while two writer processes commit: keys come strictly in order, and every
// record that stayed and lies in the view is read, once.
TEST_F(RandomKeyOrderScanTest, ScansInKeyOrderNeitherGoBackNorMissRecordsThatStayed) {
  MakeTable(0, false);
  {
    std::vector<TRow> rows;
    for (std::int32_t id = 4; id <= 4 * kRandomRows; ++id) {
      const bool owned = WriterOwns(0, id) || WriterOwns(1, id);
      if (!owned || id % 3 != 0) rows.push_back(RandomRow(id, 0));
    }
    AppendAll(rows);
    Cursor->Refresh();
  }
  TDataDirectory* strictDir = nullptr;
  const std::unique_ptr<TEngineSession> strictSession = NewSession(&strictDir);
  strictSession->SetStrictChangeDetection(true);
  TFilteredCursor& strictReader = OpenCursor(strictDir, false);
  TFilteredCursor& lazyReader = *Cursor;

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const std::string folder = Folder;
    writers.push_back(SpawnWithEngine([folder, w](TDataEngine& E) { return RunWriter(E, folder, w, 2.0); },
                                      &RandomKeyOrderScanTest::SmallCaches));
  }
  std::mt19937 random(1234);
  const int indexes[] = {kById, kByI, kBySDesc, kByT};
  int scans = 0;
  // The writers' exit codes as they end (-1 while one runs).
  std::vector<int> exits(writers.size(), -1);
  const auto writersRunning = [&] {
    bool running = false;
    for (std::size_t w = 0; w < writers.size(); ++w) {
      int status = 0;
      if (exits[w] == -1 && waitpid(writers[w], &status, WNOHANG) == writers[w]) {
        exits[w] = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
      }
      running = running || exits[w] == -1;
    }
    return running;
  };
  while (true) {
    const bool running = writersRunning();
    TFilteredCursor& reader = random() % 2 == 0 ? lazyReader : strictReader;
    const int index = indexes[random() % 4];
    const bool backward = random() % 2 == 0;
    const bool ranged = (index == kById || index == kByI) && random() % 3 == 0;
    const int filter = static_cast<int>(random() % 4);  // 0 none, 1 wide, 2 very selective
    reader.DropFilter(nullptr);
    reader.SetCurrentIndex(index);
    reader.Resync();
    std::int32_t low = 0;
    std::int32_t high = 0;
    if (ranged) {
      low = index == kById ? static_cast<std::int32_t>(random() % (4 * kRandomRows)) : static_cast<std::int32_t>(random() % 41);
      high = low + (index == kById ? static_cast<std::int32_t>(random() % 1500) : static_cast<std::int32_t>(random() % 20));
      std::vector<std::uint8_t> lowRecord(reader.GetRecordSize(), 0);
      std::vector<std::uint8_t> highRecord(reader.GetRecordSize(), 0);
      const int field = index == kById ? kId : kI;
      reader.PutField(field, lowRecord.data(), false, true, &low);
      reader.PutField(field, highRecord.data(), false, true, &high);
      reader.SetRange(false, lowRecord.data(), 1, highRecord.data(), 1);
    } else {
      reader.ResetRange();
    }
    const std::int32_t uBelow = filter == 1 ? 400 : 12;
    if (filter == 1 || filter == 2) {
      reader.ActivateFilter(reader.AddFilter("U < " + std::to_string(uBelow), {}));
    }
    // The rows that stay and lie in the view.
    std::vector<std::int32_t> expected;
    for (std::int32_t id = 4; id <= 4 * kRandomRows; ++id) {
      if (WriterOwns(0, id) || WriterOwns(1, id)) continue;
      const TRow row = RandomRow(id, 0);
      if (ranged && index == kById && (id < low || id > high)) continue;
      if (ranged && index == kByI && (*row.I < low || *row.I > high)) continue;
      if ((filter == 1 || filter == 2) && *row.U >= uBelow) continue;
      expected.push_back(id);
    }
    std::vector<TOrderKey> keys;
    std::vector<std::int32_t> stayed;
    std::vector<std::uint8_t> buffer(reader.GetRecordSize(), 0);
    if (backward) {
      reader.SetToEnd();
    } else {
      reader.SetToBegin();
    }
    while ((backward ? reader.GetPriorRecord(buffer.data()) : reader.GetNextRecord(buffer.data())) == 0) {
      keys.push_back(OrderKeyOf(reader, buffer.data(), index));
      const std::int32_t id = IdOf(reader, buffer.data());
      if (!WriterOwns(0, id) && !WriterOwns(1, id)) stayed.push_back(id);
    }
    if (backward) {
      std::reverse(keys.begin(), keys.end());
      std::reverse(stayed.begin(), stayed.end());
    }
    const std::string what = std::string(&reader == &lazyReader ? "lazy" : "strict") + " scan " +
                             std::to_string(scans) + " of index " + std::to_string(index) +
                             (backward ? " backward" : " forward") + (ranged ? " ranged" : "") +
                             " filter " + std::to_string(filter);
    const auto wrong = std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>());
    ASSERT_TRUE(wrong == keys.end()) << what << ": keys out of order at " << wrong - keys.begin();
    std::sort(stayed.begin(), stayed.end(), [&](std::int32_t A, std::int32_t B) { return A < B; });
    std::vector<std::int32_t> missed;
    std::set_difference(expected.begin(), expected.end(), stayed.begin(), stayed.end(), std::back_inserter(missed));
    std::vector<std::int32_t> extra;
    std::set_difference(stayed.begin(), stayed.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    ASSERT_TRUE(missed.empty() && extra.empty())
        << what << ": " << missed.size() << " missed, first " << (missed.empty() ? 0 : missed[0]) << "; "
        << extra.size() << " more than once, first " << (extra.empty() ? 0 : extra[0]);
    ++scans;
    if (!running) break;
  }
  for (const int code : exits) EXPECT_EQ(code, 0);
  EXPECT_GT(scans, 10);
}

}  // namespace
}  // namespace orvane::filter_tests
