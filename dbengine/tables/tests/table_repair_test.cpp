// Verification and repair of a small table with BLOBs, broken by hand at one
// spot per case: verification finds it and changes no byte; repair keeps
// copies of the old files, mends, and a second verification finds nothing.
#include <filesystem>

#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/tables/tests/edit_fixture.h"
#include "dbengine/tables/tests/text_index_entries.h"
#include "dbengine/testing/file_bytes.h"

namespace orvane::edit_tests {
namespace {

using testing::FileBytes;
using testing::PutBytes;
using testing::TBytes;

// Reads a little-endian 32-bit number at byte offset At. Neither this nor Put32 checks that At + 4
// lies within B, so offsets must come from a file known to be long enough.
std::int32_t Get32(const TBytes& B, std::size_t At) { return static_cast<std::int32_t>(LoadLE32(B.data() + At)); }
void Put32(TBytes& B, std::size_t At, std::int32_t V) { StoreLE32(B.data() + At, static_cast<std::uint32_t>(V)); }

// What a test expects of a record after the repair: its name and memo length.
struct TKept {
  // Memo is a length only: a memo the repair had to drop counts as 0, the same as one that was
  // never set.
  std::string Name;
  std::size_t Memo = 0;
  bool operator==(const TKept&) const = default;
};

// Block headers take part of the 256 bytes, but the memos still need the plain quotient rounded
// up: 600 bytes take 3 blocks, 300 take 2 and 50 take 1.
constexpr std::size_t kBlockSize = 256;
// The live records in the order Kept() returns them. It must stay above TDamage and kDamages,
// which copy it as a default while this file's globals are being initialized from top to bottom.
const std::vector<TKept> kAllKept = {{"Anna", 600}, {"Beata", 300}, {"Dorota", 50}, {"Franek", 0}};

class TableRepairTest : public EditTest {
 protected:
  // Slots: 1 Anna (3 blocks), 2 Beata (2), 3 Celina (deleted), 4 Dorota (1),
  // 5 Ewa (deleted, its 2 blocks on the free chain), 6 Franek (no memo).
  // The free-record chain runs 3, 5: repair must turn it round.  Text-index
  // parameters are stored; a table with a text index keeps the defaults its
  // words were made with.
  void SetUp() override {
    EditTest::SetUp();
    MakeTable(true);
    Append({{}, 10, "Anna", std::string(600, 'a')});
    Append({{}, 20, "Beata", std::string(300, 'b')});
    Append({{}, 30, "Celina", {}});
    Append({{}, 40, "Dorota", std::string(50, 'd')});
    Append({{}, 50, "Ewa", std::string(300, 'e')});
    Append({{}, 60, "Franek", {}});
    // Slot 5 goes first so that slot 3 ends up at the head of the free chain. A repaired chain
    // runs from the highest slot down, so this order makes a relinked chain distinguishable from
    // an untouched one.
    DeleteForFaults(5);
    DeleteForFaults(3);
    if (!WithTextIndex) {
      TLocaleStringList words;
      words.SetLocale(Cursor->GetLocaleID());
      words.Add("oraz");
      TCharSet none{};
      Cursor->SetTextIndexParams(&words, none, none);
    }
    // Kept because the offset helpers below work on the files after the cursor is gone. The cursor
    // is closed here so that tests can edit the files and Run() can open the table exclusively.
    RecordSize = Cursor->GetRecordSize();
    Cursor.reset();
  }

  std::string PathOf(const char* Extension) const { return Folder + "Osoby" + Extension; }
  // The order .dat, .idx, .blb is the same in Backups(), so the two arrays can be compared
  // directly, and tests that put the files back index into it.
  std::array<TBytes, 3> Files() const {
    return {FileBytes(PathOf(".dat")), FileBytes(PathOf(".idx")), FileBytes(PathOf(".blb"))};
  }
  std::array<TBytes, 3> Backups() const {
    return {FileBytes(PathOf(".dbk")), FileBytes(PathOf(".ibk")), FileBytes(PathOf(".bbk"))};
  }

  std::size_t RecordAt(std::int32_t Slot) const {
    // Slots count from 1, so slot 1 starts right after the header and the field descriptors. With
    // six slots, slot 6 starts five record sizes further on. Slot 0 means the end of a chain and
    // must not be passed in.
    return kDataHeaderSize + kFieldDescriptorSize * Fields.size() + (Slot - 1) * std::size_t{RecordSize};
  }
  // Field numbers count from 1 while Fields counts from 0, hence the minus one.
  std::size_t MemoAt(std::int32_t Slot) const { return RecordAt(Slot) + Fields[kMemo - 1].Offset; }
  // Blocks count from 1 as well: block 3 starts 512 bytes after the BLOB header. Block 0 ends a
  // chain and has no position.
  static std::size_t BlockAt(std::int32_t Block) { return kBlobHeaderSize + (Block - 1) * kBlockSize; }

  // Edits one of the closed table's files.
  void Edit(const char* Extension, const std::function<void(TBytes&)>& Change) {
    // Reads the whole file, lets Change work on the bytes in memory and writes everything back.
    // The table must be closed, or an open cursor could hold or write other contents.
    TBytes bytes = FileBytes(PathOf(Extension));
    Change(bytes);
    PutBytes(PathOf(Extension), bytes);
  }

  // The blocks of a record's memo, following the links.
  std::vector<std::int32_t> ChainOf(std::int32_t Slot) {
    const TBytes data = FileBytes(PathOf(".dat"));
    const TBytes blobs = FileBytes(PathOf(".blb"));
    std::vector<std::int32_t> chain;
    // The limit of 10 ends the walk on a looping chain; the longest sound memo here has 3 blocks.
    // Links are not checked against the file's length, so the damage cases call this before they
    // break anything.
    for (std::int32_t b = Get32(data, MemoAt(Slot) + blob_area::FirstBlock); b != 0 && chain.size() < 10;
         b = Get32(blobs, BlockAt(b) + block_header::NextBlock)) {
      chain.push_back(b);
    }
    return chain;
  }

  // The record's checksum over the new field bytes, as the engine takes it.
  void Rehash(TBytes& Data, std::int32_t Slot) {
    // Starts from zeros and copies in only the ordinary fields, so record header bytes and BLOB
    // areas do not affect the checksum. That is why cases that change a record ID or a memo
    // pointer expect no checksum message.
    TBytes copy(RecordSize, 0);
    for (const TFieldDescriptor& field : Fields) {
      if (field.DataType == dtBlob) continue;
      // The extra byte is the one stored ahead of each field's value; it belongs to the hashed
      // image too.
      std::memcpy(copy.data() + field.Offset, Data.data() + RecordAt(Slot) + field.Offset, 1u + field.PhysicalSize);
    }
    TMD5Digest digest{};
    // Hashing starts at byte 25 of the image. The start must agree with the engine's, or
    // verification would report the record's checksum as well.
    MD5DigestBuffer(copy.data() + 25, RecordSize - 25u, digest);
    std::memcpy(Data.data() + RecordAt(Slot) + record_image::RecordHash, digest.Bytes, 16);
  }

  // Changes index I's keys of the record with id Id through the engine's tree.
  void ChangeKey(int I, std::int32_t Id, bool Remove, std::int32_t Slot) {
    // The key is built from the stored record, so Id must belong to a live one. Slot matters only
    // for an insertion: ExtraKey adds record 1's key to index 2 pointing at slot 3, which is
    // deleted, while MissingKey removes record 4's key from index 1.
    Cursor = Open();
    std::vector<std::uint8_t> record = Seek(Id);
    Cursor->SetCurrentIndex(I);
    TKeyBuffer key{};
    Cursor->BuildKey(record.data(), key.data());
    Cursor->WriteLockTable();
    if (Remove) {
      TIndexTree(*Cursor).DeleteKey(key.data());
    } else {
      TIndexTree(*Cursor).InsertKey(key.data(), Slot);
    }
    // Flushed with the index header while the write lock is still held, so that the file read by
    // the test afterwards contains the changed tree.
    Cursor->GetTable()->FlushBuffers({.Headers = {.Index = true}});
    Cursor->WriteUnlockTable();
    Cursor.reset();
  }

  struct TRun {
    bool Result = false;
    std::vector<std::string> Lines;  // without the first and last line
    std::vector<std::string> Steps;
  };
  // Runs verification or repair through a fresh exclusive cursor and collects what it logs. Result
  // is true only when nothing was wrong: a repair that mended everything still returns false. An
  // engine error passes through to the caller, and the checks below are then skipped.
  TRun Run(bool VerifyOnly, bool Force = false) {
    TEditCursor cursor(Dir);
    cursor.SetTableName("Osoby");
    cursor.Exclusive = true;
    TRun run;
    std::vector<std::string> lines;
    cursor.OnLog = [&](std::string_view Line) { lines.emplace_back(Line); };
    cursor.OnSteppedProgress = [&](std::string_view Step, int Percent) {
      // A step is recorded when it reports 100 percent, so Steps lists finished steps rather than
      // started ones.
      if (Percent == 100) run.Steps.emplace_back(Step);
    };
    run.Result = cursor.RepairTable(VerifyOnly, false, Force);
    EXPECT_FALSE(cursor.IsOpen());
    EXPECT_GE(lines.size(), 2u);
    // ASSERT macros cannot be used in a function that returns a value, so this test guards
    // front(), back() and the iterator arithmetic after a failed count check.
    if (lines.size() >= 2) {
      const std::string what = VerifyOnly ? "Verification of table Osoby " : "Repair of table Osoby ";
      // rfind with position 0 is a prefix test. The time that follows differs from run to run and
      // is not compared.
      EXPECT_EQ(lines.front().rfind(what + "started at ", 0), 0u) << lines.front();
      EXPECT_EQ(lines.back().rfind(what + "completed at ", 0), 0u) << lines.back();
      run.Lines.assign(lines.begin() + 1, lines.end() - 1);
    }
    return run;
  }

  std::vector<TKept> Kept() {
    // Reads the records back through the engine rather than from raw bytes, so it also shows that
    // the mended table can be opened and its memos read.
    Cursor = Open();
    std::vector<TKept> kept;
    for (const TSeen& seen : Verified()) kept.push_back({seen.Name, seen.Memo.size()});
    Cursor.reset();
    return kept;
  }

  // The slots of the free-record chain from its head, at most 20.
  std::vector<std::int32_t> FreeRecordChain() {
    const TBytes data = FileBytes(PathOf(".dat"));
    std::vector<std::int32_t> chain;
    // The table has six slots, so a chain that reaches 20 entries is looping; the limit makes such
    // a case fail its comparison instead of hanging.
    for (std::int32_t slot = Get32(data, data_header::FirstFree); slot != 0 && chain.size() < 20;
         slot = Get32(data, RecordAt(slot) + record_image::Link)) {
      chain.push_back(slot);
    }
    return chain;
  }

  std::uint16_t RecordSize = 0;
};

TEST_F(TableRepairTest, SoundTableVerifiesAndForcedRebuildKeepsIt) {
  const auto before = Files();
  const TRun verified = Run(true);
  EXPECT_TRUE(verified.Result);
  // The message after << is evaluated only when the check fails, which means Lines is not empty,
  // so front() is valid there. The other checks of this form rely on the same thing.
  EXPECT_TRUE(verified.Lines.empty()) << verified.Lines.front();
  EXPECT_EQ(Files(), before);

  const TRun rebuilt = Run(false, true);
  EXPECT_TRUE(rebuilt.Result);
  EXPECT_TRUE(rebuilt.Lines.empty()) << rebuilt.Lines.front();
  // With no damage the log stays empty, so the finished step is the evidence that Force really
  // rebuilt the indexes.
  EXPECT_NE(std::find(rebuilt.Steps.begin(), rebuilt.Steps.end(), "Rebuilding indexes"), rebuilt.Steps.end());
  EXPECT_EQ(Backups(), before);
  EXPECT_EQ(Kept(), kAllKept);
  // The chain was 3, 5 before. A forced run relinks it even though nothing was reported.
  EXPECT_EQ(FreeRecordChain(), (std::vector<std::int32_t>{5, 3}));
  EXPECT_TRUE(Run(true).Result);
}

// One kind of damage with the exact log lines, in order, that verification and repair must give.
// Break takes the base fixture because DamageTest is declared later and needs this type as its
// parameter; the lambdas cast back, which is valid only for a DamageTest object. Entries that
// leave out the last two members expect all four records and the free chain 5, 3.
struct TDamage {
  const char* Name;
  std::function<void(TableRepairTest&)> Break;
  std::vector<std::string> Verify;
  std::vector<std::string> Repair;
  std::vector<TKept> Kept = kAllKept;
  std::vector<std::int32_t> FreeRecords = {5, 3};
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const TDamage& Damage, std::ostream* Out) { *Out << Damage.Name; }

// The using declarations make protected fixture members public, because the Break lambdas are not
// members and could not reach them otherwise.
class DamageTest : public TableRepairTest, public ::testing::WithParamInterface<TDamage> {
 public:
  using TableRepairTest::ChainOf;
  using TableRepairTest::Fields;
  using TableRepairTest::ChangeKey;
  using TableRepairTest::Edit;
  using TableRepairTest::MemoAt;
  using TableRepairTest::RecordAt;
  using TableRepairTest::Rehash;
  static std::size_t Block(std::int32_t B) { return BlockAt(B); }
};

// These strings must be defined before kDamages, which copies them during the initialization of
// globals.
const std::string kIndexesInvalid = "Indexes do not match record data and are invalid";
const std::string kFixingIndexes = "Indexes do not match record data and are invalid, starting to fix indexes";
const std::string kIndexesFixed = "Invalid indexes fixed";

// The text-index parameters' root page pointed at Page(index file).
TDamage TextParametersAt(const char* Name, std::int32_t (*Page)(const TBytes&)) {
  // Page receives the index file's bytes before the change, so a case can derive the bad page
  // number from the file itself. One bad pointer gives three findings: the pointer, the parameters
  // behind it and the indexes as a whole.
  return {Name,
          [Page](TableRepairTest& T) {
            static_cast<DamageTest&>(T).Edit(".idx", [Page](TBytes& x) {
              // Root pages are stored as consecutive 4-byte numbers, one for each index number, so
              // this overwrites only the text index's entry.
              Put32(x, index_header::DataRootPages + 4 * kTextIndexNumber, Page(x));
            });
          },
          {"Invalid data root page pointer for index Sys Text", "Invalid or corrupt text indexing parameters in index",
           kIndexesInvalid},
          {"Invalid data root page pointer for index Sys Text, error fixed",
           "Invalid or corrupt text indexing parameters in index, error fixed", kFixingIndexes, kIndexesFixed}};
}

const std::vector<TDamage> kDamages = {
    {"DuplicateRecordID",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       // Record 1 already has ID 1, and the later slot is the one blamed. The repair gives it
       // another ID and keeps its fields, so all four records are still expected.
       t.Edit(".dat", [&](TBytes& d) { Put32(d, t.RecordAt(2) + record_image::RecordID, 1); });
     },
     {"Record ID 1 for physical record # 2 is invalid", kIndexesInvalid},
     {"Record ID 1 for physical record # 2 is invalid, error fixed", kFixingIndexes, kIndexesFixed}},
    {"ZeroRecordID",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       t.Edit(".dat", [&](TBytes& d) { Put32(d, t.RecordAt(4) + record_image::RecordID, 0); });
     },
     {"Record ID 0 for physical record # 4 is invalid", kIndexesInvalid},
     {"Record ID 0 for physical record # 4 is invalid, error fixed", kFixingIndexes, kIndexesFixed}},
    {"BadChecksum",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       // Flips bits in the stored hash and leaves the fields alone. The record therefore survives
       // whole and only its checksum is replaced.
       t.Edit(".dat", [&](TBytes& d) { d[t.RecordAt(1) + record_image::RecordHash + 3] ^= 0x5A; });
     },
     {"Checksum for physical record # 1 (logical record ID of 1) is invalid and the data is most likely corrupted"},
     {"Checksum for physical record # 1 (logical record ID of 1) is invalid and the data is most likely "
      "corrupted, error fixed"}},
    {"DeletedRecordWithBlob",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       t.Edit(".dat", [&](TBytes& d) {
         // A Null byte of 1 marks a memo with a value and 0 marks none, so the deleted slot 5 now
         // claims block 7. A deleted record may own no blocks, and the repair clears the claim
         // without touching live records.
         d[t.MemoAt(5) + blob_area::Null] = 1;
         Put32(d, t.MemoAt(5) + blob_area::FirstBlock, 7);
       });
     },
     {"Invalid BLOB offset into BLOB file for physical record # 5 (logical record ID of 5)"},
     {"Invalid BLOB offset into BLOB file for physical record # 5 (logical record ID of 5), error fixed"}},
    {"BlobPointerPastTheFile",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       // The memos written in SetUp need only 3 + 2 + 1 + 2 = 8 blocks, so 999 lies far outside
       // the file. Anna loses the memo but keeps the record.
       t.Edit(".dat", [&](TBytes& d) { Put32(d, t.MemoAt(1) + blob_area::FirstBlock, 999); });
     },
     {"Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)"},
     {"Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1), error fixed"},
     {{"Anna", 0}, {"Beata", 300}, {"Dorota", 50}, {"Franek", 0}}},
    {"SelfLinkedBlock",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       const std::int32_t last = t.ChainOf(1).back();
       // The last block links to itself instead of ending with 0. All 600 bytes are still
       // reachable, so the repair cuts the loop and the memo keeps its length.
       t.Edit(".blb", [&](TBytes& b) { Put32(b, DamageTest::Block(last) + block_header::NextBlock, last); });
     },
     {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1)"},
     {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1), error fixed"}},
    {"ShortChain",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       const std::int32_t first = t.ChainOf(1).front();
       // The first block now claims 700 bytes for a 600-byte memo. The expected length after the
       // repair is 600, so the false size must not be taken over.
       t.Edit(".blb", [&](TBytes& b) { Put32(b, DamageTest::Block(first) + block_header::BlobSize, 700); });
     },
     {"BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1)"},
     {"BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1), error fixed"}},
    {"WrongStamp",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       const std::int32_t first = t.ChainOf(2).front();
       // One flipped bit makes the block's stamp disagree with the record. The contents can no
       // longer be tied to Beata, so the memo is dropped, unlike the two cases above.
       t.Edit(".blb", [&](TBytes& b) { b[DamageTest::Block(first) + block_header::Revision] ^= 0x40; });
     },
     {"Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2)"},
     {"Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
     {{"Anna", 600}, {"Beata", 0}, {"Dorota", 50}, {"Franek", 0}}},
    {"TwoRecordsShareBlocks",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       t.Edit(".dat", [&](TBytes& d) {
         // Slot 4 now points at Beata's blocks. The first record in slot order keeps them, so
         // Dorota ends with an empty memo, not with 300 bytes of Beata's.
         std::memcpy(d.data() + t.MemoAt(4), d.data() + t.MemoAt(2), blob_area::Size);
       });
     },
     {"Shared BLOB block in BLOB file for physical record # 4 (logical record ID of 4)"},
     {"Shared BLOB block in BLOB file for physical record # 4 (logical record ID of 4), error fixed"},
     {{"Anna", 600}, {"Beata", 300}, {"Dorota", 0}, {"Franek", 0}}},
    {"FreeChainWithACycle",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       t.Edit(".blb", [&](TBytes& b) {
         const std::int32_t head = Get32(b, blob_header::FirstFreeBlock);
         const std::int32_t second = Get32(b, DamageTest::Block(head) + block_header::NextBlock);
         // The chain holds Ewa's two blocks. Linking the second back to the first leaves no end,
         // so a walk that merely waits for 0 would never stop.
         Put32(b, DamageTest::Block(second) + block_header::NextBlock, head);
       });
     },
     {"Invalid free BLOB block chain in BLOB file"},
     {"Invalid free BLOB block chain in BLOB file, error fixed"}},
    {"FreeChainThroughALiveBlock",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       const std::int32_t live = t.ChainOf(1)[1];
       t.Edit(".blb", [&](TBytes& b) {
         const std::int32_t head = Get32(b, blob_header::FirstFreeBlock);
         // The head of the free chain now leads to the middle one of Anna's three blocks. The live
         // record has the stronger claim: its memo must still be 600 bytes after the repair.
         Put32(b, DamageTest::Block(head) + block_header::NextBlock, live);
       });
     },
     {"Invalid free BLOB block chain in BLOB file"},
     {"Invalid free BLOB block chain in BLOB file, error fixed"}},
    {"MissingKey",
     [](TableRepairTest& T) { static_cast<DamageTest&>(T).ChangeKey(1, 4, true, 4); },
     {kIndexesInvalid},
     {kFixingIndexes, kIndexesFixed}},
    {"ExtraKey",
     [](TableRepairTest& T) { static_cast<DamageTest&>(T).ChangeKey(2, 1, false, 3); },
     {kIndexesInvalid},
     {kFixingIndexes, kIndexesFixed}},
    {"KeysWithNoLiveRecord",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       t.Edit(".dat", [&](TBytes& d) {
         // Slots 3 and 5 are deleted already. The memo areas are cleared along with the status,
         // since a deleted record that still points at blocks would be reported on its own.
         for (const std::int32_t slot : {1, 2, 4, 6}) {
           d[t.RecordAt(slot) + record_image::Status] = kRecordDeleted;
           d[t.MemoAt(slot) + blob_area::Null] = 0;
           Put32(d, t.MemoAt(slot) + blob_area::FirstBlock, 0);
         }
         // The count must match the records left, or a second message would hide what this case is
         // for: keys in the indexes with no live record at all. The repair then has all six slots
         // to chain, from 6 down to 1.
         Put32(d, data_header::RecordCount, 0);
       });
     },
     {kIndexesInvalid},
     {kFixingIndexes, kIndexesFixed},
     {},
     {6, 5, 4, 3, 2, 1}},
    {"CollidingUniqueKeys",
     [](TableRepairTest& T) {
       auto& t = static_cast<DamageTest&>(T);
       t.Edit(".dat", [&](TBytes& d) {
         std::memcpy(d.data() + t.RecordAt(4) + t.Fields[kName - 1].Offset,
                     d.data() + t.RecordAt(2) + t.Fields[kName - 1].Offset, 1u + t.Fields[kName - 1].PhysicalSize);
         // Without a new checksum the copied name would be reported as corrupted data. As it is,
         // verification sees only the index mismatch, and the collision comes out when the repair
         // rebuilds the keys: slot 2 goes in first, slot 4 is deleted, and the stored count of 4
         // is then one too high.
         t.Rehash(d, 4);
       });
     },
     {kIndexesInvalid},
     {kFixingIndexes,
      "Error rebuilding index keys for physical record # 4 (logical record ID of 4), error fixed but physical "
      "record deleted",
      kIndexesFixed, "Invalid total record count of 4, error fixed"},
     {{"Anna", 600}, {"Beata", 300}, {"Franek", 0}},
     {5, 4, 3}},
    {"WrongRecordCount",
     [](TableRepairTest& T) {
       static_cast<DamageTest&>(T).Edit(".dat", [](TBytes& d) { Put32(d, data_header::RecordCount, 9); });
     },
     {"Invalid total record count of 9"},
     {"Invalid total record count of 9, error fixed"}},
    {"LastRecordIDBehind",
     [](TableRepairTest& T) {
       // Records have been numbered up to 6, so 2 would let new records receive IDs already in
       // use.
       static_cast<DamageTest&>(T).Edit(".dat", [](TBytes& d) { Put32(d, data_header::LastRecordID, 2); });
     },
     {"Invalid next available record ID of 2"},
     {"Invalid next available record ID of 2, error fixed"}},
    {"LastAutoIncBehind",
     [](TableRepairTest& T) {
       static_cast<DamageTest&>(T).Edit(".dat", [](TBytes& d) { Put32(d, data_header::LastAutoInc, 1); });
     },
     {"Invalid next available auto-increment value of 1"},
     {"Invalid next available auto-increment value of 1, error fixed"}},
    TextParametersAt("CorruptTextIndexParameters", [](const TBytes&) { return 9999; }),
    // The page a new one would take: reading it must not make it.
    TextParametersAt("TextIndexParametersPastTheLastPage",
                     [](const TBytes& x) { return Get32(x, index_header::NextPageNo); }),
};

TEST_P(DamageTest, VerificationFindsRepairMendsAndKeepsCopies) {
  const TDamage& damage = GetParam();
  damage.Break(*this);
  const auto broken = Files();

  const TRun verified = Run(true);
  EXPECT_FALSE(verified.Result);
  EXPECT_EQ(verified.Lines, damage.Verify);
  EXPECT_EQ(Files(), broken) << "verification changed the files";

  const TRun repaired = Run(false);
  // False although everything was mended: the result tells whether damage was found. The
  // verification that follows is what shows the repair worked.
  EXPECT_FALSE(repaired.Result);
  EXPECT_EQ(repaired.Lines, damage.Repair);
  // The copies must hold the damaged bytes as they were before the repair, not the mended ones.
  EXPECT_EQ(Backups(), broken);

  const TRun again = Run(true);
  EXPECT_TRUE(again.Result);
  EXPECT_TRUE(again.Lines.empty()) << again.Lines.front();
  EXPECT_EQ(Kept(), damage.Kept);
  EXPECT_EQ(FreeRecordChain(), damage.FreeRecords);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The same table with a text index over Name and Memo: verification checks
// every record's words and that the index holds no other; repair rebuilds
// the words with the other indexes.
class TableRepairWordsTest : public TableRepairTest {
 public:
  // Set in the constructor because SetUp reads it when it makes the table and decides whether to
  // store text-index parameters.
  TableRepairWordsTest() { WithTextIndex = true; }
  using TableRepairTest::Edit;
  using TableRepairTest::MemoAt;

  // Adds (Slot > 0) or removes (Slot 0) the key of Word in field FieldNo of
  // the record with RecordID, through the engine's tree.
  void ChangeWordKey(std::int16_t FieldNo, const char* Word, std::int32_t RecordID, std::int32_t Slot) {
    Cursor = Open();
    // The key is built from the word itself, not from a stored record as in ChangeKey. That allows
    // entries for a deleted record or for a word that no record contains.
    TKeyBuffer key{};
    Cursor->BuildTextKey(FieldNo, Word, RecordID, key.data());
    Cursor->SetCurrentIndex(kTextIndexNumber);
    Cursor->WriteLockTable();
    if (Slot == 0) {
      TIndexTree(*Cursor).DeleteKey(key.data());
    } else {
      TIndexTree(*Cursor).InsertKey(key.data(), Slot);
    }
    Cursor->GetTable()->FlushBuffers({.Headers = {.Index = true}});
    Cursor->WriteUnlockTable();
    Cursor.reset();
  }

  // The text index holds exactly the words of the records.
  void WordsMatchTheRecords() {
    Cursor = Open();
    const auto entries = text_index_tests::TextIndexEntries(*Cursor);
    // Without this check, an index and a rebuilt list that were both empty would count as a match.
    EXPECT_FALSE(entries.empty());
    EXPECT_EQ(entries, text_index_tests::RebuiltTextEntries(*Cursor));
    Cursor.reset();
  }
};

TEST_F(TableRepairWordsTest, ASoundTableVerifiesAndARebuildKeepsItsWords) {
  const auto before = Files();
  const TRun verified = Run(true);
  EXPECT_TRUE(verified.Result);
  EXPECT_TRUE(verified.Lines.empty()) << verified.Lines.front();
  EXPECT_EQ(Files(), before);
  const TRun rebuilt = Run(false, true);
  EXPECT_TRUE(rebuilt.Result);
  EXPECT_TRUE(rebuilt.Lines.empty()) << rebuilt.Lines.front();
  WordsMatchTheRecords();
  EXPECT_TRUE(Run(true).Result);
}

TEST_F(TableRepairWordsTest, DamagedWordEntriesAreFoundAndRebuilt) {
  struct TCase {
    const char* What;
    std::function<void(TableRepairWordsTest&)> Break;
    std::vector<std::string> Verify;
    std::vector<std::string> Repair;
  };
  const TCase cases[] = {
      {"a word key missing", [](TableRepairWordsTest& T) { T.ChangeWordKey(kName, "Beata", 2, 0); },
       {kIndexesInvalid}, {kFixingIndexes, kIndexesFixed}},
      {"a word no record has", [](TableRepairWordsTest& T) { T.ChangeWordKey(kName, "Zenon", 2, 2); },
       {kIndexesInvalid}, {kFixingIndexes, kIndexesFixed}},
      {"the words of a deleted record", [](TableRepairWordsTest& T) { T.ChangeWordKey(kName, "Celina", 3, 3); },
       {kIndexesInvalid}, {kFixingIndexes, kIndexesFixed}},
      {"a word leading to another record",
       [](TableRepairWordsTest& T) {
         T.ChangeWordKey(kName, "Dorota", 4, 0);
         // The same key goes back in with slot 6 instead of 4. The set of words is then complete
         // and correct, so only a check of where each key leads can find the damage.
         T.ChangeWordKey(kName, "Dorota", 4, 6);
       },
       {kIndexesInvalid}, {kFixingIndexes, kIndexesFixed}},
      // A memo that can't be read leaves its words unchecked; the repair
      // indexes the value as mended.
      {"an indexed memo past the file",
       [](TableRepairWordsTest& T) {
         T.Edit(".dat", [&](TBytes& d) { Put32(d, T.MemoAt(1) + blob_area::FirstBlock, 500); });
       },
       {"Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)"},
       {"Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1), error fixed",
        kFixingIndexes, kIndexesFixed}},
  };
  // SetUp runs once for the whole test, so the sound files are kept here and written back before
  // each case; otherwise each case would start from the previous repair's output.
  const auto sound = Files();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    for (int f = 0; f < 3; ++f) PutBytes(PathOf(std::array{".dat", ".idx", ".blb"}[f]), sound[f]);
    c.Break(*this);
    const auto broken = Files();
    const TRun verified = Run(true);
    EXPECT_FALSE(verified.Result);
    EXPECT_EQ(verified.Lines, c.Verify);
    EXPECT_EQ(Files(), broken) << "verification changed the files";
    const TRun repaired = Run(false);
    EXPECT_FALSE(repaired.Result);
    EXPECT_EQ(repaired.Lines, c.Repair);
    // From the second case on, backups of the previous case already exist, so this also checks
    // that they are replaced.
    EXPECT_EQ(Backups(), broken);
    const TRun again = Run(true);
    EXPECT_TRUE(again.Result);
    EXPECT_TRUE(again.Lines.empty()) << again.Lines.front();
    WordsMatchTheRecords();
  }
}

}  // namespace
}  // namespace orvane::edit_tests

namespace orvane::edit_tests {
namespace {

const TDamage& DamageNamed(std::string_view Name) {
  // Compares by content, since the string_view side turns == into a text comparison. Name must be
  // one listed in kDamages, because the iterator is dereferenced without a check for a miss.
  return *std::find_if(kDamages.begin(), kDamages.end(), [&](const TDamage& D) { return D.Name == Name; });
}

// The k-th write, rename or delete of a file of the table (backups
// included) fails, for every k: the repair then fails with the table's files
// as they were, or it completed and the table verifies.  Older backups are
// there to be replaced from the second round on.
class RepairFaultTest : public DamageTest {};

TEST_P(RepairFaultTest, EveryFailedWriteLeavesTheOldFilesOrARepairedTable) {
  const TDamage& damage = GetParam();
  damage.Break(*this);
  const auto broken = Files();
  int failures = 0;
  bool failed = true;
  // Each round lets one more operation through before the failure, and the loop ends with the
  // first repair that throws nothing. The limit of 500 stops it if the repair never gets through.
  for (int k = 1; failed && k < 500; ++k) {
    SCOPED_TRACE("failing write " + std::to_string(k));
    // Only the table's own files are restored. Backups left by earlier rounds stay, so replacing
    // them is exposed to failures too.
    PutBytes(PathOf(".dat"), broken[0]);
    PutBytes(PathOf(".idx"), broken[1]);
    PutBytes(PathOf(".blb"), broken[2]);
    int operations = 0;
    SetFileFaultHookForTests([&](TFileOperation, std::string_view Name) {
      // Returning false makes the operation fail. Files of other names are let through without
      // being counted, and just the k-th counted operation fails, so whatever the repair does
      // afterwards to restore the old files can succeed.
      return Name.find("Osoby.") == std::string_view::npos || ++operations != k;
    });
    failed = false;
    try {
      Run(false);
    } catch (const EORVANEEngineError&) {
      failed = true;
      ++failures;
    }
    // The hook refers to this round's local counter and must be gone before that goes out of
    // scope. Removing it here also keeps it away from the verification below and the writes that
    // start the next round.
    SetFileFaultHookForTests(nullptr);
    if (failed) {
      // All three files are compared together, so a mixture of old and new files fails even if
      // each of them is sound by itself.
      EXPECT_EQ(Files(), broken);
    } else {
      EXPECT_TRUE(Run(true).Result);
      EXPECT_EQ(Kept(), damage.Kept);
    }
  }
  EXPECT_FALSE(failed) << "the repair never completed";
  // If the hook never matched a file name, the first round would complete and the check above
  // would pass. Requiring at least four failures shows that the faults really reached the repair.
  EXPECT_GE(failures, 4);
}

// Damages whose repair writes all three files, rebuilds the indexes and
// deletes a record.
INSTANTIATE_TEST_SUITE_P(Fixtures, RepairFaultTest,
                         ::testing::Values(DamageNamed("CollidingUniqueKeys"), DamageNamed("WrongStamp"),
                                           DamageNamed("CorruptTextIndexParameters")),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace orvane::edit_tests
