// The swap of a table's files: every combination of old and new files ends
// with the new ones under the table's names; a failed write, rename or delete
// at any step, or a process killed at any step, leaves the table wholly old
// or wholly new once the folder has been recovered.
#include "dbengine/tables/table_file_swap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

const std::vector<std::string> kKinds = {".dat", ".idx", ".blb"};
const std::vector<std::string> kBackupKinds = {".dbk", ".ibk", ".bbk"};

class TableFileSwapTest : public testing::EngineTest {
 protected:
  void TearDown() override {
    SetFileFaultHookForTests(nullptr);
    testing::EngineTest::TearDown();
  }

  std::string Place(bool InMemory) const { return InMemory ? std::string() : Folder; }

  void Put(bool InMemory, const std::string& Name, const std::string& Content) {
    TEngineFile file(&Engine);
    file.FileName = Place(InMemory) + Name;
    file.InMemory = InMemory;
    file.CreateFile();
    file.Write(Content.data(), static_cast<std::int32_t>(Content.size()));
    file.Close();
  }
  // The file's content, or "-" when there is no such file.
  std::string Get(bool InMemory, const std::string& Name) {
    TEngineFile file(&Engine);
    file.FileName = Place(InMemory) + Name;
    file.InMemory = InMemory;
    if (!file.FileExists()) return "-";
    file.Open();
    std::string content(static_cast<std::size_t>(file.GetSize()), '\0');
    file.Seek(kFileSeekFromStart, 0);
    file.Read(content.data(), static_cast<std::int32_t>(content.size()), false);
    file.Close();
    return content;
  }

  // Old table "T" with the files OldMask names, new work table "W" with
  // NewMask's (bit i: kKinds[i]).
  void Prepare(bool InMemory, unsigned OldMask, unsigned NewMask) {
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      if ((OldMask >> i & 1) != 0) Put(InMemory, "T" + kKinds[i], "old" + kKinds[i]);
      if ((NewMask >> i & 1) != 0) Put(InMemory, "W" + kKinds[i], "new" + kKinds[i]);
    }
  }
  TTableFileSwap SwapOf(bool InMemory, bool Backups) const {
    TTableFileSwap swap{.Folder = Place(InMemory), .InMemory = InMemory, .Location = "Dane", .Table = "T", .Files = {}};
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      swap.Files.push_back({.Target = "T" + kKinds[i],
                            .Source = "W" + kKinds[i],
                            .Backup = Backups ? "T" + kBackupKinds[i] : std::string()});
    }
    return swap;
  }
  // Drops Source names of files the new table lacks.
  static void DropMissingSources(TTableFileSwap& Swap, unsigned NewMask) {
    for (std::size_t i = 0; i < Swap.Files.size(); ++i) {
      if ((NewMask >> i & 1) == 0) Swap.Files[i].Source.clear();
    }
  }

  // What the table's names hold: "old", "new" or "mixed"; also checks that
  // nothing is left under parked or journal names.
  std::string TableState(bool InMemory, unsigned OldMask, unsigned NewMask) {
    bool old = true;
    bool fresh = true;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      const std::string held = Get(InMemory, "T" + kKinds[i]);
      const std::string oldForm = (OldMask >> i & 1) != 0 ? "old" + kKinds[i] : "-";
      const std::string newForm = (NewMask >> i & 1) != 0 ? "new" + kKinds[i] : "-";
      old = old && held == oldForm;
      fresh = fresh && held == newForm;
      EXPECT_EQ(Get(InMemory, "T" + kKinds[i] + "~"), "-");
    }
    EXPECT_EQ(Get(InMemory, "T.swj"), "-");
    if (old && fresh) return "same";
    return old ? "old" : fresh ? "new" : "mixed";
  }
};

TEST_F(TableFileSwapTest, EveryMixOfOldAndNewFilesEndsNew) {
  struct TCase {
    unsigned OldMask;
    unsigned NewMask;
  };
  // Data file always on the new side; old tables with and without index and
  // BLOB files, new tables gaining and losing them.
  const TCase cases[] = {{0b111, 0b111}, {0b111, 0b011}, {0b011, 0b111}, {0b001, 0b001},
                         {0b101, 0b011}, {0b000, 0b111}, {0b111, 0b001}};
  for (const bool inMemory : {false, true}) {
    for (const bool backups : {false, true}) {
      for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "memory " << inMemory << " backups " << backups << " old "
                                        << c.OldMask << " new " << c.NewMask);
        Prepare(inMemory, c.OldMask, c.NewMask);
        TTableFileSwap swap = SwapOf(inMemory, backups);
        DropMissingSources(swap, c.NewMask);
        SwapTableFiles(Engine, swap);
        EXPECT_EQ(TableState(inMemory, c.OldMask, c.NewMask), "new");
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
          EXPECT_EQ(Get(inMemory, "W" + kKinds[i]), "-");
          const bool hadOld = (c.OldMask >> i & 1) != 0;
          EXPECT_EQ(Get(inMemory, "T" + kBackupKinds[i]), backups && hadOld ? "old" + kKinds[i] : "-");
          // Clean up for the next case.
          Engine.DeleteFile(Place(inMemory) + "T" + kKinds[i], inMemory);
          Engine.DeleteFile(Place(inMemory) + "T" + kBackupKinds[i], inMemory);
        }
      }
    }
  }
}

TEST_F(TableFileSwapTest, AnOldBackupIsReplacedAndAStaleParkedFileDropped) {
  Prepare(false, 0b111, 0b111);
  Put(false, "T.dbk", "older backup");
  Put(false, "T.idx~", "stale");
  SwapTableFiles(Engine, SwapOf(false, true));
  EXPECT_EQ(TableState(false, 0b111, 0b111), "new");
  EXPECT_EQ(Get(false, "T.dbk"), "old.dat");
}

TEST_F(TableFileSwapTest, RefusalsChangeNothing) {
  struct TCase {
    const char* What;
    std::function<void(TTableFileSwap&)> Spoil;
    std::uint16_t Code;
  };
  const TCase cases[] = {
      {"missing new file", [](TTableFileSwap& S) { S.Files[1].Source = "X.idx"; }, ORVANE_OSENOENT},
      {"name with a folder", [](TTableFileSwap& S) { S.Files[0].Target = "../T.dat"; }, ORVANE_OSEACCES},
      {"dot-dot backup", [](TTableFileSwap& S) { S.Files[2].Backup = ".."; }, ORVANE_OSEACCES},
      {"no files", [](TTableFileSwap& S) { S.Files.clear(); }, ORVANE_OSEACCES},
  };
  Prepare(false, 0b111, 0b111);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTableFileSwap swap = SwapOf(false, false);
    c.Spoil(swap);
    try {
      SwapTableFiles(Engine, swap);
      ADD_FAILURE() << "no error";
    } catch (const EORVANEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
    }
    EXPECT_EQ(TableState(false, 0b111, 0b111), "old");
    EXPECT_EQ(Get(false, "W.idx"), "new.idx");
  }
}

TEST_F(TableFileSwapTest, AFileHeldOpenMakesTheSwapPutEverythingBack) {
  Prepare(false, 0b111, 0b111);
  TEngineFile held(&Engine);
  held.FileName = Folder + "T.blb";
  held.Open();
  try {
    SwapTableFiles(Engine, SwapOf(false, false));
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_OSEACCES);
  }
  held.Close();
  EXPECT_EQ(TableState(false, 0b111, 0b111), "old");
  for (const std::string& kind : kKinds) EXPECT_EQ(Get(false, "W" + kind), "new" + kind);
}

// Fails the k-th write, rename or delete of a swap for every k: the swap
// either raises with the table old and the new files still under their work
// names, or succeeds with the table new; recovery then leaves no journal.
TEST_F(TableFileSwapTest, AFaultAtEveryStepLeavesTheTableOldOrNew) {
  for (const bool inMemory : {false, true}) {
    for (const bool backups : {false, true}) {
      for (const unsigned oldMask : {0b111u, 0b001u}) {
        bool reachedEnd = false;
        for (int k = 1; !reachedEnd && k < 100; ++k) {
          SCOPED_TRACE(::testing::Message() << "memory " << inMemory << " backups " << backups
                                          << " old " << oldMask << " fault " << k);
          Prepare(inMemory, oldMask, 0b111);
          int count = 0;
          SetFileFaultHookForTests([&](TFileOperation, std::string_view) { return ++count != k; });
          bool raised = false;
          try {
            SwapTableFiles(Engine, SwapOf(inMemory, backups));
          } catch (const EORVANEEngineError&) {
            raised = true;
          }
          SetFileFaultHookForTests(nullptr);
          reachedEnd = count < k;
          // A raised swap hands the work files back for the caller to delete.
          for (const std::string& kind : kKinds) {
            EXPECT_EQ(Get(inMemory, "W" + kind), raised ? "new" + kind : "-");
          }
          if (!inMemory) RecoverTableFileSwaps(Engine, Folder, "Dane");
          // A memory folder has no journal to finish a failed last step with:
          // its old files wait under their parked names for the next swap.
          bool finishFailed = false;
          for (const std::string& kind : kKinds) {
            if (inMemory && !raised && Get(inMemory, "T" + kind + "~") != "-") {
              finishFailed = true;
              Engine.DeleteFile("T" + kind + "~", true);
            }
          }
          const std::string state = TableState(inMemory, oldMask, 0b111);
          EXPECT_EQ(state, raised ? "old" : "new");
          for (const std::string& kind : kKinds) {
            Engine.DeleteFile(Place(inMemory) + "W" + kind, inMemory);
            Engine.DeleteFile(Place(inMemory) + "T" + kind, inMemory);
          }
          if (backups && !raised && !finishFailed) {
            EXPECT_EQ(Get(inMemory, "T.dbk"), "old.dat");
          }
        }
        EXPECT_TRUE(reachedEnd);
      }
    }
  }
}

// A process killed at its k-th write, rename or delete of the swap, for every
// k: recovery (here by opening the folder in a new session) makes the table
// wholly old or wholly new, and drops the work files of an undone swap.
TEST_F(TableFileSwapTest, AProcessKilledAtEveryStepIsRecoveredWhole) {
  bool reachedEnd = false;
  std::map<std::string, int> outcomes;
  for (int k = 1; !reachedEnd && k < 100; ++k) {
    SCOPED_TRACE(::testing::Message() << "killed at " << k);
    Prepare(false, 0b111, 0b111);
    const std::string folder = Folder;
    const pid_t child = SpawnWithEngine([&](TDataEngine& Child) {
      int count = 0;
      SetFileFaultHookForTests([&](TFileOperation, std::string_view) {
        if (++count == k) ::_exit(7);
        return true;
      });
      TTableFileSwap swap = SwapOf(false, true);
      SwapTableFiles(Child, swap);
      return 0;
    });
    const int exit = ExitCodeOf(child);
    ASSERT_TRUE(exit == 7 || exit == 0) << exit;
    reachedEnd = exit == 0;
    TDataDirectory* dir = nullptr;
    auto session = NewSession(&dir);
    const std::string state = TableState(false, 0b111, 0b111);
    ASSERT_TRUE(state == "old" || state == "new") << state;
    ++outcomes[state];
    // Work files go with an undone swap, unless the journal never got
    // written: then they stay whole, for no one knew them.
    const std::string workData = Get(false, "W.dat");
    EXPECT_TRUE(workData == "-" || (state == "old" && workData == "new.dat")) << workData;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      EXPECT_EQ(Get(false, "W" + kKinds[i]), workData == "-" ? "-" : "new" + kKinds[i]);
      Engine.DeleteFile(Folder + "W" + kKinds[i], false);
      EXPECT_EQ(Get(false, "T" + kBackupKinds[i]), state == "new" ? "old" + kKinds[i] : "-");
      Engine.DeleteFile(Folder + "T" + kBackupKinds[i], false);
    }
  }
  EXPECT_TRUE(reachedEnd);
  EXPECT_GT(outcomes["old"], 0);
  EXPECT_GT(outcomes["new"], 0);
}

TEST_F(TableFileSwapTest, ALiveSwappersJournalIsLeftAlone) {
  Prepare(false, 0b111, 0b111);
  int recovered = -1;
  int renames = 0;
  bool midway = false;
  SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view) {
    // Half way through the moves, another reader of the folder looks for
    // journals to recover.
    if (Operation == TFileOperation::Rename && ++renames == 4) {
      recovered = RecoverTableFileSwaps(Engine, Folder, "Dane");
      midway = std::filesystem::exists(Folder + "T.swj");
    }
    return true;
  });
  SwapTableFiles(Engine, SwapOf(false, false));
  SetFileFaultHookForTests(nullptr);
  EXPECT_EQ(recovered, 0);
  EXPECT_TRUE(midway);
  EXPECT_EQ(TableState(false, 0b111, 0b111), "new");
}

TEST_F(TableFileSwapTest, ADamagedJournalIsOnlyDeleted) {
  Prepare(false, 0b111, 0b111);
  const std::vector<std::string> journals = {"", "ORVSWAP1", std::string("ORVSWAP1\x01\x01\0\0\0", 13),
                                             "something else entirely"};
  for (const std::string& bytes : journals) {
    Put(false, "T.swj", bytes);
    EXPECT_EQ(RecoverTableFileSwaps(Engine, Folder, "Dane"), 1);
    EXPECT_EQ(TableState(false, 0b111, 0b111), "old");
    for (const std::string& kind : kKinds) EXPECT_EQ(Get(false, "W" + kind), "new" + kind);
  }
}

}  // namespace
}  // namespace orvane
