// Writers sharing one table: cursors of shared use with caches far smaller
// than the table, writes that reposition on keys in random order, folder-wide
// commits after them, and several processes writing the table at once.
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "dbengine/sql/table_locks.h"
#include "dbengine/tables/tests/edit_fixture.h"

namespace orvane::edit_tests {
namespace {

// A name of eight letters drawn from Random: keys of the name index in random order.
std::string RandomName(std::mt19937& Random) {
  std::string name(8, 'a');
  for (char& c : name) c = static_cast<char>('a' + Random() % 26);
  return name;
}

class SharedWritesTest : public EditTest {
 protected:
  // Caches of three units per file, so that most reads miss.
  void UseTinyCaches(TDataEngine& E) {
    E.MaxTableDataBufferCount = 3;
    E.MaxTableIndexBufferCount = 3;
    E.MaxTableBlobBufferCount = 3;
  }

  // Lock waits of at most about 150 ms: a lock held by mistake fails a test
  // at once instead of after the default minute and a half.
  static void WaitBriefly(TDataEngine& E) {
    E.TableReadLockRetryCount = 50;
    E.TableWriteLockRetryCount = 50;
    E.TableTransLockRetryCount = 50;
  }

  bool HoldsMark(std::uint8_t Mark) const { return Cursor->GetTable()->LockState()->HasMark(Mark); }

  // Runs Body in a child process with its own engine (caches of three
  // units, Configure applied) and a shared cursor on "Osoby"; answers the
  // child's process id (ExitCodeOf: Body's answer).
  pid_t SpawnWriter(const std::function<int(TEditCursor&, TDataDirectory&)>& Body,
                    const std::function<void(TDataEngine&)>& Configure = {}) {
    return SpawnWithEngine(
        [&](TDataEngine& E) {
          TEngineSession session(&E);
          TDataDirectory* directory = session.OpenDirectory("Dane", Folder, false, false);
          TEditCursor cursor(directory);
          cursor.SetTableName("Osoby");
          cursor.OpenCursor();
          return Body(cursor, *directory);
        },
        [&](TDataEngine& E) {
          UseTinyCaches(E);
          if (Configure) Configure(E);
        });
  }
};

// A write that repositions reads the record it stands on again; with tiny
// caches that read misses and asks other sessions for changes under the read
// mark.  Every write must end with the mark given back: otherwise a commit
// over the folder and every writer elsewhere wait for it in vain.
TEST_F(SharedWritesTest, WritesThatRepositionGiveBackTheReadMarkSoCommitsAndOtherWritersGoOnAtOnce) {
  UseTinyCaches(Engine);
  MakeTable(false);
  Cursor->SetIndexName("ByName");
  std::mt19937 random(20260421);
  std::set<std::string> names;
  std::vector<std::int32_t> live;
  std::int32_t lastId = 0;
  // Positions on the record Id by the primary index, then stands on it in
  // name order again.
  const auto seekByName = [&](std::int32_t Id) {
    std::vector<std::uint8_t> record = Seek(Id);
    Cursor->SetIndexName("ByName");
    return record;
  };
  for (int i = 0; i < 120; ++i) {
    std::string name = RandomName(random);
    if (!names.insert(name).second) continue;
    Append({std::nullopt, i, name, std::nullopt});
    live.push_back(++lastId);
    ASSERT_FALSE(HoldsMark(TDataTableLocks::kReadMark)) << "after insert " << i;
    ASSERT_FALSE(HoldsMark(TDataTableLocks::kWriteMark)) << "after insert " << i;
    if (i % 3 == 0) {
      const std::int32_t id = live[random() % live.size()];
      std::vector<std::uint8_t> record = seekByName(id);
      Cursor->StartEdit(record.data());
      Fill(*Cursor, record.data(), {id, 1000 + i, RandomName(random) + "z", std::nullopt});
      Cursor->ModifyRecord(record.data());
      ASSERT_FALSE(HoldsMark(TDataTableLocks::kReadMark)) << "after change " << i;
    }
    if (i % 7 == 6) {
      const std::size_t at = random() % live.size();
      std::vector<std::uint8_t> record = seekByName(live[at]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      Cursor->DeleteRecord(record.data(), true);
      ASSERT_FALSE(HoldsMark(TDataTableLocks::kReadMark)) << "after delete " << i;
    }
  }

  WaitBriefly(Engine);
  Dir->StartTransaction({});
  Append({std::nullopt, 5000, "wtransakcji", std::nullopt});
  EXPECT_EQ(CodeOf([&] { Dir->Commit({.EndTransaction = true}); }), 0);
  EXPECT_FALSE(Dir->InTransaction);
  EXPECT_FALSE(HoldsMark(TDataTableLocks::kReadMark));

  const pid_t child = SpawnWriter(
      [&](TEditCursor& Theirs, TDataDirectory&) {
        Append({std::nullopt, 6000, "zinnegoprocesu", std::nullopt}, &Theirs);
        return 0;
      },
      WaitBriefly);
  EXPECT_EQ(ExitCodeOf(child), 0);
  const std::vector<TSeen> rows = Verified();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TSeen& R) { return R.Val >= 5000; }), 2);
}

// In strict change detection a call that finds the data header's change
// counter unmoved reads its cache without taking the read mark; the call
// after another process's commit still sees that commit, though every unit
// it reads is cached here.
TEST_F(SharedWritesTest, StrictDetectionSeesAnotherProcessCommitAtTheNextCall) {
  MakeTable(false);
  for (int i = 1; i <= 20; ++i) Append({std::nullopt, i, "osoba" + std::to_string(i), std::nullopt});
  Session->SetStrictChangeDetection(true);
  const std::vector<TSeen> before = ReadAll(0);
  ASSERT_EQ(before.size(), 20u);
  EXPECT_EQ(ReadAll(0), before);
  const auto valueOf = [&](std::int32_t Id) {
    std::vector<std::uint8_t> key = NewBuffer();
    std::vector<std::uint8_t> record = NewBuffer();
    Cursor->PutField(kId, key.data(), false, true, &Id);
    if (!Cursor->FindKey(false, key.data(), record.data(), 0, false, 0)) return -1;
    return Read(*Cursor, record.data()).Val;
  };
  Cursor->SetCurrentIndex(0);
  ASSERT_EQ(valueOf(5), 5);

  const pid_t child = SpawnWriter(
      [&](TEditCursor& Theirs, TDataDirectory&) {
        std::vector<std::uint8_t> record = Seek(5, &Theirs);
        Theirs.StartEdit(record.data());
        Fill(Theirs, record.data(), {5, 500, "zmieniona", std::nullopt});
        Theirs.ModifyRecord(record.data());
        Append({std::nullopt, 21, "nowa", std::nullopt}, &Theirs);
        return 0;
      },
      WaitBriefly);
  ASSERT_EQ(ExitCodeOf(child), 0);
  EXPECT_EQ(valueOf(5), 500);
  EXPECT_EQ(valueOf(21), 21);
  EXPECT_FALSE(HoldsMark(TDataTableLocks::kReadMark));
  const std::vector<TSeen> after = ReadAll(0);
  ASSERT_EQ(after.size(), 21u);
  EXPECT_EQ(after[4].Name, "zmieniona");
}

// Four processes write one table at once through caches of three units:
// inserts, changes and deletes of their own rows, in transactions over the
// folder or over the table alone that are committed or rolled back at
// random, and without a transaction.  Afterwards
// the table holds exactly what each of them committed, and every index
// agrees with the records.
class ConcurrentWritersTest : public SharedWritesTest {
 protected:
  using TRows = std::map<std::string, TSeen>;

  // Stands on the row named Name (index ByName) and copies it to Out.
  static bool FindName(TEditCursor& C, const std::string& Name, std::vector<std::uint8_t>& Out) {
    C.SetIndexName("ByName");
    std::vector<std::uint8_t> key(C.GetRecordSize(), 0);
    C.PutField(kName, key.data(), false, true, Name.c_str());
    Out.assign(C.GetRecordSize(), 0);
    return C.FindKey(false, key.data(), Out.data(), 0, false, 0);
  }

  // One writer: Rounds transactions of up to five changes each.  Answers the
  // rows it committed, as they must be in the table.
  TRows Write(TEditCursor& C, TDataDirectory& Directory, int Writer, int Rounds) {
    std::mt19937 random(7919u * static_cast<unsigned>(Writer + 1));
    TRows committed;
    int made = 0;
    for (int round = 0; round < Rounds; ++round) {
      TRows pending = committed;
      // A quarter of the rounds write without a transaction: each change
      // stands on its own.
      const unsigned kind = random() % 4;
      if (kind == 1) Directory.StartTransaction({});
      if (kind >= 2) Directory.StartTransaction({"Osoby"});
      const int changes = 1 + static_cast<int>(random() % 5);
      for (int i = 0; i < changes; ++i) {
        const unsigned what = random() % 4;
        const std::string memo(random() % 3 == 0 ? 0 : random() % 1500, static_cast<char>('a' + random() % 26));
        const auto val = static_cast<std::int32_t>(random() % 100000);
        if (pending.empty() || what < 2) {
          const std::string name = "p" + std::to_string(Writer) + "-" + std::to_string(made++);
          Append({std::nullopt, val, name, memo}, &C);
          pending[name] = {0, val, name, memo};
          continue;
        }
        auto row = pending.begin();
        std::advance(row, static_cast<std::ptrdiff_t>(random() % pending.size()));
        std::vector<std::uint8_t> record;
        if (!FindName(C, row->first, record)) ADD_FAILURE() << "writer " << Writer << " lost " << row->first;
        if (what == 2) {
          bool isNull = true;
          std::int32_t id = 0;
          C.GetField(kId, record.data(), isNull, &id);
          C.StartEdit(record.data());
          Fill(C, record.data(), {id, val, row->first, memo});
          C.ModifyRecord(record.data());
          row->second.Val = val;
          row->second.Memo = memo;
        } else {
          C.DeleteRecord(record.data(), true);
          pending.erase(row);
        }
      }
      if (kind == 0) {
        committed = pending;
      } else if (random() % 5 == 0) {
        Directory.Rollback();
      } else {
        Directory.Commit({.EndTransaction = true});
        committed = pending;
      }
    }
    return committed;
  }

  static void Save(const TRows& Rows, const std::string& Path) {
    std::ofstream out(Path);
    for (const auto& [name, row] : Rows) out << name << ' ' << row.Val << ' ' << row.Memo.size() << ' ' << row.Memo << '\n';
  }

  static TRows Load(const std::string& Path) {
    TRows rows;
    std::ifstream in(Path);
    std::string name;
    std::int32_t val = 0;
    std::size_t size = 0;
    while (in >> name >> val >> size) {
      std::string memo(size, '\0');
      in.get();
      in.read(memo.data(), static_cast<std::streamsize>(size));
      rows[name] = {0, val, name, memo};
    }
    return rows;
  }
};

TEST_F(ConcurrentWritersTest, FourProcessesInTransactionsLeaveExactlyWhatEachCommitted) {
  constexpr int kWriters = 4;
  MakeTable(false);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.push_back(SpawnWriter([&, writer](TEditCursor& C, TDataDirectory& Directory) {
      Save(Write(C, Directory, writer, 30), Folder + "writer" + std::to_string(writer) + ".txt");
      return ::testing::Test::HasFailure() ? 97 : 0;
    }));
  }
  for (const pid_t pid : writers) EXPECT_EQ(ExitCodeOf(pid), 0);
  TRows expected;
  for (int writer = 0; writer < kWriters; ++writer) {
    const TRows rows = Load(Folder + "writer" + std::to_string(writer) + ".txt");
    expected.insert(rows.begin(), rows.end());
  }
  ASSERT_FALSE(expected.empty());
  Reopen();
  TRows seen;
  for (TSeen row : Verified()) {
    row.Id = 0;
    seen[row.Name] = row;
  }
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(seen == expected);
}

}  // namespace
}  // namespace orvane::edit_tests
