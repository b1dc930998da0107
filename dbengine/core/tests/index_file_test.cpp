// The index file: header and descriptor layout, open checks, definition
// limits, verification and repair, the free-page chain, damaged pages on
// disk and encryption.
#include "dbengine/core/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/page_entry_block.h"
#include "dbengine/core/tests/os_test_support.h"
#include "dbengine/core/tests/table_file_set.h"
#include "dbengine/testing/case_names.h"

namespace orvane {
namespace {

using testing::MakeField;
using testing::TTableFileSet;
using testing::TTempFolder;
using testing::TTestEngine;

// Fields: 1 "Nazwa" string 20, 2 "Ile" integer, 3 "Opis" memo, 4 "Dlugi"
// string 400.
std::vector<TFieldDescriptor> Fields() {
  // As keys, the fields take their stored size plus an indicator byte: 22, 5, 9 and 402 bytes. The
  // key lengths used in the tests follow from these.
  std::vector<TFieldDescriptor> fields = {MakeField(1, "Nazwa", dtString, 20),
                                          MakeField(2, "Ile", dtInteger),
                                          MakeField(3, "Opis", dtBlob, 0, stMemo),
                                          MakeField(4, "Dlugi", dtString, 400)};
  testing::LayOut(fields);
  return fields;
}

// FieldCount grows with the list, so count and numbers agree. KeyLength is stored as given and not
// compared with the fields, which lets tests build definitions with a wrong length on purpose.
TIndexDescriptor IndexOn(const std::string& Name, std::initializer_list<std::int16_t> FieldNumbers,
                         bool Unique, std::uint16_t KeyLength) {
  TIndexDescriptor descriptor;
  descriptor.Name = Name;
  descriptor.Unique = Unique;
  descriptor.KeyLength = KeyLength;
  for (const std::int16_t number : FieldNumbers) descriptor.FieldNumbers[descriptor.FieldCount++] = number;
  return descriptor;
}

// "Nazwa" is 21 bytes + indicator; not unique adds the RecordID tail.
TIndexDescriptor NameIndex(const std::string& Name = "PoNazwie") { return IndexOn(Name, {1}, false, 26); }

// Returns 0 when nothing is raised. Exceptions of other types pass through and fail the test.
std::uint16_t ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EORVANEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// An unreadable file comes back empty, so the tests assert the size before they index into the
// bytes.
std::vector<std::uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters for the case that cuts the file: old bytes behind the new end would hide the
// damage.
void WriteBytes(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// NewSet only builds objects for the table path, and CreateSet also creates the files. Two sets in
// one test share the files but not their state, so the first must be flushed and closed before the
// second can read its changes. The sets refer to Env, so they must not outlive the fixture; as
// locals of the test body they are gone before it.
class IndexFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<TTableFileSet> NewSet() {
    return std::make_unique<TTableFileSet>(Env.Engine, &Env.Session, Folder.File("klienci"));
  }
  std::unique_ptr<TTableFileSet> CreateSet(std::uint32_t PageSize = 1024, const std::string& Password = {}) {
    auto set = NewSet();
    set->Create(Fields(), PageSize, 512, Password);
    return set;
  }
  std::string IndexPath() const { return Folder.File("klienci.idx"); }

  TTempFolder Folder;
  TTestEngine Env;
};

// Writes known values through the setters, then reads the raw file at literal offsets. The offsets
// are literal so that a layout change fails here even when writer and reader change together.
TEST_F(IndexFileTest, HeaderAndDescriptorsLieAtTheirOffsets) {
  {
    auto set = CreateSet();
    set->Index.SetPrimaryIndex(IndexOn("", {2}, true, 5));
    set->Index.AddIndex(NameIndex());
    set->Index.SetRootPage(1, 77);
    set->Index.SetDataRootPage(kTextIndexSlot, 5);
    set->Index.SetFirstFreePage(0);
    set->Flush();
    set->Close();
  }
  const std::vector<std::uint8_t> bytes = ReadBytes(IndexPath());
  // A 512-byte header and 32 descriptor slots of 768 bytes make 512 + 24576 = 25088. No page was
  // allocated, so the file ends with the slots and the next page number is still 1.
  ASSERT_EQ(bytes.size(), 25088u);
  EXPECT_EQ(bytes[index_header::Version], 6);
  EXPECT_EQ(LoadLE32(bytes.data() + index_header::NextPageNo), 1u);
  // Counts secondary indexes only: the primary in slot 0 and the full-text index in slot 31 are
  // left out.
  EXPECT_EQ(bytes[index_header::IndexCount], 1);
  // Root pages are 4-byte numbers by slot from offset 34, so slot 1 lies at 38. The 32 numbers end
  // at 34 + 128 = 162, where the data root pages begin; slot 31 of those lies at 286.
  EXPECT_EQ(LoadLE32(bytes.data() + 34 + 4), 77u);
  EXPECT_EQ(LoadLE32(bytes.data() + 162 + 4 * 31), 5u);
  const std::uint8_t* primary = bytes.data() + 512;
  EXPECT_EQ(primary[0], 0);  // no name
  EXPECT_EQ(LoadLE16(primary + 61), 5);
  EXPECT_EQ(primary[128], 1);
  EXPECT_EQ(primary[130], 1);
  EXPECT_EQ(static_cast<std::int16_t>(LoadLE16(primary + 259)), 2);
  const std::uint8_t* secondary = bytes.data() + 512 + 768;
  EXPECT_EQ(LoadShortString(secondary), "PoNazwie");
  EXPECT_EQ(LoadLE16(secondary + 61), 26);
  EXPECT_EQ(secondary[128], 0);
  const std::uint8_t* text = bytes.data() + 512 + 31 * 768;
  EXPECT_EQ(LoadShortString(text), "Sys Text");
  EXPECT_EQ(LoadLE16(text + 61), 68);
  EXPECT_EQ(text[129], icFull);
  EXPECT_EQ(text[515], 1);

  // Fresh objects must read back from disk what the first set wrote. Open succeeds in spite of the
  // impossible root page, because page pointers are left to VerifyHeader.
  auto set = NewSet();
  set->Open();
  EXPECT_EQ(set->Index.GetIndexCount(), 1);
  EXPECT_EQ(set->Index.GetIndexDescriptor(1).Name, "PoNazwie");
  EXPECT_EQ(set->Index.GetRootPage(1), 77);
  EXPECT_FALSE(set->Index.HasDefaultPrimary());
  // Root page 77 is no page of the file.
  EXPECT_EQ(ErrorOf([&] { set->Index.VerifyHeader(); }), ORVANE_HEADERCORRUPT);
}

// The result is the plain sum of the fields: 4 + 1 for the integer, 22 + 5 = 27 for both. The
// RecordID tail is not in it, although the second index is not unique, so a stored KeyLength can
// be 4 larger. A field number the table does not have gives 0.
TEST_F(IndexFileTest, KeySizesFollowTheFields) {
  auto set = CreateSet();
  EXPECT_EQ(ComputeKeySize(set->Table, IndexOn("a", {2}, true, 0)), 5u);
  EXPECT_EQ(ComputeKeySize(set->Table, IndexOn("a", {1, 2}, false, 0)), 27u);
  EXPECT_EQ(ComputeKeySize(set->Table, IndexOn("a", {9}, false, 0)), 0u);
}

// A refused definition must leave the index count at 1, so the limits have to be tested before a
// slot is filled. Names are compared trimmed and without regard to case. The key length is held
// against the page limit only: the last index is accepted with 337 bytes although its field needs
// 22.
TEST_F(IndexFileTest, DefinitionsAreRefusedBeforeAnythingChanges) {
  auto set = CreateSet();
  TIndexFile& index = set->Index;
  index.AddIndex(NameIndex("idx"));
  TIndexDescriptor tooManyFields = NameIndex("wiele");
  // Only the count is raised; the limit has to stop it before field numbers are read that far.
  tooManyFields.FieldCount = 129;
  struct TCase {
    const char* Name;
    TIndexDescriptor Descriptor;
    std::uint16_t Code;
  };
  const TCase cases[] = {
      {"missing name", NameIndex(""), ORVANE_INDEXNAMEREQUIRED},
      {"first character", NameIndex("1abc"), ORVANE_INVALIDINDEXNAME},
      {"duplicate after trimming", NameIndex("IDX  "), ORVANE_INDEXEXISTS},
      {"BLOB key field", IndexOn("memo", {3}, true, 9), ORVANE_SEARCHCOLREQD},
      {"too many key fields", tooManyFields, ORVANE_INDEXLIMIT},
      {"key beyond a third of the page", IndexOn("dlugi", {4}, true, 402), ORVANE_INDEXLIMIT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorOf([&] { index.AddIndex(c.Descriptor); }), c.Code);
    EXPECT_EQ(index.GetIndexCount(), 1);
  }
  // The loop above has shown that this call raises, so here only the error's context is of
  // interest: it must name the field, the index and the table.
  try {
    index.AddIndex(IndexOn("memo", {3}, true, 9));
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().FieldName(), "Opis");
    EXPECT_EQ(error.Context().IndexName(), "memo");
    EXPECT_EQ(error.Context().TableName(), "klienci");
  }
  // The largest key of a 1024-byte page is a third of 1011.
  EXPECT_NO_THROW(index.AddIndex(IndexOn("najwiekszy", {1}, true, 337)));
  EXPECT_TRUE(index.IndexNameExists("NAJWIEKSZY"));
  EXPECT_FALSE(index.IndexNameExists("brak"));
}

// Slots 1 to 30 are for secondary indexes, between the primary in 0 and the full-text index in 31,
// so the 31st is refused. Code that keeps an index number across a removal must look it up again,
// since later indexes move down by one.
TEST_F(IndexFileTest, ThirtySecondaryIndexesAndRemovalShiftsTheLaterOnes) {
  auto set = CreateSet();
  TIndexFile& index = set->Index;
  for (int i = 1; i <= 30; ++i) {
    index.AddIndex(NameIndex("idx" + std::to_string(i)));
    // A root page of 100 + i marks its index, so the test can see whether the page moved along
    // with the descriptor.
    index.SetRootPage(i, 100 + i);
  }
  EXPECT_EQ(ErrorOf([&] { index.AddIndex(NameIndex("idx31")); }), ORVANE_INDEXLIMIT);
  // Removing slot 5 brings idx6 into it and idx30 with root page 130 into slot 29. Slot 30 must be
  // cleared, or a stale copy of idx30 would be written to disk.
  index.DeleteIndexDescriptor(5, true);
  EXPECT_EQ(index.GetIndexCount(), 29);
  EXPECT_EQ(index.GetIndexDescriptor(5).Name, "idx6");
  EXPECT_EQ(index.GetIndexDescriptor(29).Name, "idx30");
  EXPECT_EQ(index.GetRootPage(29), 130);
  EXPECT_EQ(index.GetIndexDescriptor(30).Name, "");
  EXPECT_EQ(index.GetRootPage(30), 0);
  set->Flush();
  set->Close();
  auto reopened = NewSet();
  reopened->Open();
  EXPECT_EQ(reopened->Index.GetIndexDescriptor(29).Name, "idx30");
  EXPECT_EQ(reopened->Index.GetIndexDescriptor(30).KeyLength, 0);
}

// A refused primary leaves the default in place, so a valid one can still follow. Once set, it
// cannot be replaced, only deleted, which brings the default back.
TEST_F(IndexFileTest, PrimaryIndexOnceAndBackToTheDefault) {
  auto set = CreateSet();
  TIndexFile& index = set->Index;
  EXPECT_TRUE(index.HasDefaultPrimary());
  EXPECT_EQ(ErrorOf([&] { index.SetPrimaryIndex(IndexOn("", {3}, true, 9)); }), ORVANE_SEARCHCOLREQD);
  // The name and the missing Unique are overruled: the primary is stored unnamed and unique.
  index.SetPrimaryIndex(IndexOn("ignored", {2}, false, 5));
  EXPECT_FALSE(index.HasDefaultPrimary());
  EXPECT_TRUE(index.GetIndexDescriptor(0).Unique);
  EXPECT_EQ(index.GetIndexDescriptor(0).Name, "");
  EXPECT_EQ(ErrorOf([&] { index.SetPrimaryIndex(IndexOn("", {1}, true, 22)); }), ORVANE_PRIMARYKEYREDEFINE);
  index.SetRootPage(0, 3);
  index.DeleteIndexDescriptor(0, false);
  EXPECT_TRUE(index.HasDefaultPrimary());
  // The default's key length is 5 as well, the same as that of the removed definition, so
  // HasDefaultPrimary is what tells the two apart. The root page goes back to 0 because the old
  // tree belonged to the removed definition.
  EXPECT_EQ(index.GetIndexDescriptor(0).KeyLength, 5);
  EXPECT_EQ(index.GetRootPage(0), 0);
  index.SetRootPage(0, 4);
  index.DeleteIndexDescriptor(0, false);
  EXPECT_EQ(index.GetRootPage(0), 4);  // deleting the default primary changes nothing
}

// Versions below 6 are reported as old, while a higher one counts as a foreign file and gives
// ORVANE_BADSIGNATURE. The file cut to 3000 bytes has a whole header but ends inside the
// descriptor of slot 3, so the error comes from reading.
TEST_F(IndexFileTest, OpenRefusesForeignAndDamagedHeaders) {
  {
    auto set = CreateSet();
    set->Close();
  }
  const std::vector<std::uint8_t> good = ReadBytes(IndexPath());
  struct TCase {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    std::uint16_t Code;
  };
  const TCase cases[] = {
      {"older version", [](auto& B) { B[index_header::Version] = 5; }, ORVANE_OLDVERSION},
      {"newer version", [](auto& B) { B[index_header::Version] = 9; }, ORVANE_BADSIGNATURE},
      {"signature", [](auto& B) { B[index_header::Signature] ^= 1; }, ORVANE_BADSIGNATURE},
      {"31 secondary indexes", [](auto& B) { B[index_header::IndexCount] = 31; }, ORVANE_HEADERCORRUPT},
      {"cut descriptors", [](auto& B) { B.resize(3000); }, ORVANE_READERR},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting from the good bytes keeps the damages from adding up.
    std::vector<std::uint8_t> bytes = good;
    c.Damage(bytes);
    WriteBytes(IndexPath(), bytes);
    auto set = NewSet();
    // The data file is opened by itself, so that the error can only come from Index.Open. A failed
    // open must also leave Opened false.
    set->Data.Open();
    EXPECT_EQ(ErrorOf([&] { set->Index.Open(); }), c.Code);
    EXPECT_FALSE(set->Index.Opened);
  }
}

// The data file takes the size into its header without complaint; the refusal comes when the index
// file is created for it.
TEST_F(IndexFileTest, AnUnusablePageSizeIsRefused) {
  auto set = NewSet();
  set->Data.CreateFile();
  set->Data.SetFieldDescriptors(Fields());
  set->Data.SetHeaderInfo(0, 0, 0, 512, 1000, "", {}, false, 0);
  EXPECT_EQ(ErrorOf([&] { set->Index.CreateFile(); }), ORVANE_INDEXLIMIT);
}

// FirstMessage must match the first log line exactly in a check, and be its beginning in a repair.
// Where Mended is false, the test does not ask for a valid header afterwards.
struct TRepairCase {
  const char* Name;
  // Damages the open files (descriptors through raw slots, header through
  // the setters).
  std::function<void(TTableFileSet&)> Damage;
  std::string FirstMessage;
  bool Mended;  // VerifyHeader passes after the repair
};

class IndexFileRepairTest : public IndexFileTest, public ::testing::WithParamInterface<TRepairCase> {};

// The index PoNazwie is in slot 1 before the damage is done. VerifyHeader raises, CheckHeader with
// true only reports, and with false it reports and repairs. The log is cleared before each pass so
// that its front belongs to that pass.
TEST_P(IndexFileRepairTest, VerifyRaisesCheckReportsAndRepairMends) {
  const TRepairCase& c = GetParam();
  auto set = CreateSet();
  set->Index.AddIndex(NameIndex());
  c.Damage(*set);
  EXPECT_EQ(ErrorOf([&] { set->Index.VerifyHeader(); }), ORVANE_HEADERCORRUPT);
  set->Cursor.Log.clear();
  EXPECT_FALSE(set->Index.CheckHeader(&set->Cursor, true));
  ASSERT_FALSE(set->Cursor.Log.empty());
  EXPECT_EQ(set->Cursor.Log.front(), c.FirstMessage);
  EXPECT_EQ(ErrorOf([&] { set->Index.VerifyHeader(); }), ORVANE_HEADERCORRUPT);  // nothing changed

  set->Cursor.Log.clear();
  // A repair returns false too: the result tells whether the header was sound when the check
  // began, not whether it is now.
  EXPECT_FALSE(set->Index.CheckHeader(&set->Cursor, false));
  ASSERT_FALSE(set->Cursor.Log.empty());
  // Compares the beginning only, since more text can follow, such as " and index removed".
  EXPECT_EQ(set->Cursor.Log.front().rfind(c.FirstMessage + ", error fixed", 0), 0u) << set->Cursor.Log.front();
  EXPECT_TRUE(set->Index.HeaderModified());
  EXPECT_TRUE(set->Index.DescriptorsModified());
  if (c.Mended) {
    EXPECT_NO_THROW(set->Index.VerifyHeader());
    EXPECT_TRUE(set->Index.CheckHeader(&set->Cursor, true));
  }
}

// Writes the files, changes the bytes of one descriptor slot on disk and
// opens the files again.
void PatchSlot(TTableFileSet& S, int Slot, const std::function<void(std::uint8_t*)>& Patch) {
  // The pending definitions must reach the disk before the bytes are read, or the patch would
  // change an old slot. Slot 1 begins at 512 + 768 = 1280. Opening again loads the patched bytes
  // without passing through the setters.
  S.Flush();
  S.Close();
  std::vector<std::uint8_t> bytes = ReadBytes(S.Index.FileName);
  Patch(bytes.data() + 512 + static_cast<std::size_t>(Slot) * 768);
  WriteBytes(S.Index.FileName, bytes);
  S.Open();
}

// Meant for SetIndexDescriptor, which stores a name such as 9lat that AddIndex would refuse.
TIndexDescriptor WithName(TIndexDescriptor D, const std::string& Name) {
  D.Name = Name;
  return D;
}

// The messages also pin the order of the checks, because only the first one is compared. A new
// check placed ahead of the others can therefore change the expected text of a case whose damage
// trips it as well.
INSTANTIATE_TEST_SUITE_P(
    Faults, IndexFileRepairTest,
    ::testing::Values(
        TRepairCase{"free page", [](TTableFileSet& S) { S.Index.SetFirstFreePage(7); },
                    "Invalid free index page pointer", false},
        TRepairCase{"first character",
                    [](TTableFileSet& S) { S.Index.SetIndexDescriptor(1, WithName(NameIndex(), "9lat")); },
                    "Invalid index name for index 9lat", true},
        TRepairCase{"too long",
                    [](TTableFileSet& S) {
                      // Names are cut when stored; a longer one comes only from the file.
                      PatchSlot(S, 1, [](std::uint8_t* D) {
                        // The 70 characters run past the name into the key length at byte 61, so
                        // that is damaged too. The name must still be reported first.
                        D[0] = 70;
                        std::memset(D + 1, 'n', 70);
                      });
                    },
                    "Invalid index name (too long) for index " + std::string(70, 'n'), true},
        TRepairCase{"duplicate",
                    [](TTableFileSet& S) {
                      // The index is added properly first, so that the count covers slot 2, and
                      // only then is its name overwritten. The names differ in case and a trailing
                      // space, which must not make them distinct.
                      S.Index.AddIndex(NameIndex("Drugi"));
                      S.Index.SetIndexDescriptor(2, WithName(NameIndex(), "ponazwie "));
                    },
                    "Duplicate index name for index PoNazwie", true},
        TRepairCase{"primary with a name",
                    [](TTableFileSet& S) {
                      // SetPrimaryIndex drops a name, so this one is written into the slot's
                      // bytes.
                      PatchSlot(S, 0, [](std::uint8_t* D) { StoreShortString(D, "x", kIndexNameMax); });
                    },
                    "Invalid primary index definition", true},
        TRepairCase{"unknown key field",
                    [](TTableFileSet& S) { S.Index.SetIndexDescriptor(1, IndexOn("PoNazwie", {1, 99}, false, 26)); },
                    "Invalid field number 99 in index PoNazwie", true},
        TRepairCase{"stored key length",
                    [](TTableFileSet& S) { S.Index.SetIndexDescriptor(1, IndexOn("PoNazwie", {1}, false, 30)); },
                    "Invalid key size of 30 for index PoNazwie", true},
        TRepairCase{"key size beyond the page",
                    [](TTableFileSet& S) { S.Index.SetIndexDescriptor(1, IndexOn("PoNazwie", {4}, true, 402)); },
                    "Invalid key size of 402 for index PoNazwie", true},
        TRepairCase{"field count",
                    [](TTableFileSet& S) {
                      TIndexDescriptor d = NameIndex();
                      // The count claims three key fields where only field 1 was entered.
                      d.FieldCount = 3;
                      S.Index.SetIndexDescriptor(1, d);
                    },
                    "Invalid key field count of 3 for index PoNazwie", true},
        TRepairCase{"root page", [](TTableFileSet& S) { S.Index.SetRootPage(1, 40); },
                    "Invalid root page pointer for index PoNazwie", false},
        TRepairCase{"full-text definition",
                    [](TTableFileSet& S) {
                      TIndexDescriptor d = TextIndexDefinition();
                      // The full-text slot must hold its fixed definition, whose key length is 68.
                      d.KeyLength = 70;
                      S.Index.SetIndexDescriptor(kTextIndexSlot, d);
                    },
                    "Invalid index definition for index Sys Text", true}),
    orvane::testing::CaseNamesFrom(&TRepairCase::Name));

// A key of 402 bytes matches its field but exceeds the page's limit of 337, so no corrected length
// can save the index. The repair removes it, and Drugi moves from slot 2 to slot 1.
TEST_F(IndexFileTest, RepairRemovesAnIndexWhoseKeyCannotFit) {
  auto set = CreateSet();
  set->Index.AddIndex(NameIndex("Pierwszy"));
  set->Index.AddIndex(NameIndex("Drugi"));
  set->Index.SetIndexDescriptor(1, IndexOn("Pierwszy", {4}, true, 402));
  EXPECT_FALSE(set->Index.CheckHeader(&set->Cursor, false));
  EXPECT_EQ(set->Cursor.Log.front(), "Invalid key size of 402 for index Pierwszy, error fixed and index removed");
  EXPECT_EQ(set->Index.GetIndexCount(), 1);
  EXPECT_EQ(set->Index.GetIndexDescriptor(1).Name, "Drugi");
  EXPECT_NO_THROW(set->Index.VerifyHeader());
}

// Freeing 2 and then 3 puts 3 at the head of the chain with 2 behind it. The chain must survive
// closing, as it is followed again after reopening. The third allocation finds it empty and
// extends the file with page 5.
TEST_F(IndexFileTest, FreePagesAreReusedLastInFirstOut) {
  auto set = CreateSet();
  set->Index.AddIndex(NameIndex());
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 4; ++i) {
    TPage* page = nullptr;
    ASSERT_TRUE(AllocatePage(set->Index, &set->Cursor, 1, page));
    page->SetPageType(ptLeaf);
    numbers.push_back(page->Number);
    set->Index.ReleaseBuffer(page);
  }
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 3, 4}));
  for (const std::int32_t number : {2, 3}) {
    TPage* page = nullptr;
    ASSERT_TRUE(set->Index.GetPage(&set->Cursor, 1, number, page));
    FreePage(set->Index, *page);
    // A freed page is still pinned by GetPage and has to be released like the others.
    set->Index.ReleaseBuffer(page);
  }
  EXPECT_EQ(set->Index.GetFirstFreePage(), 3);
  set->Flush();
  set->Close();

  auto reopened = NewSet();
  reopened->Open();
  EXPECT_EQ(reopened->Index.GetFirstFreePage(), 3);
  std::vector<std::int32_t> reused;
  for (int i = 0; i < 3; ++i) {
    TPage* page = nullptr;
    ASSERT_TRUE(AllocatePage(reopened->Index, &reopened->Cursor, 1, page));
    // A reused page must show nothing of its former content and carry the key length of the index
    // it is now for.
    EXPECT_EQ(page->GetKeyCount(), 0);
    EXPECT_EQ(page->Settings().KeyLength, 26);
    reused.push_back(page->Number);
    reopened->Index.ReleaseBuffer(page);
  }
  EXPECT_EQ(reused, (std::vector<std::int32_t>{3, 2, 5}));
  EXPECT_EQ(reopened->Index.GetFirstFreePage(), 0);
}

// The head of the chain is not taken on trust: a number beyond the file and a page that still
// holds keys both raise. Handing out the second would overwrite live keys.
TEST_F(IndexFileTest, ADamagedFreeChainHandsOutNoPage) {
  auto set = CreateSet();
  set->Index.AddIndex(NameIndex());
  TPage* page = nullptr;
  ASSERT_TRUE(AllocatePage(set->Index, &set->Cursor, 1, page));
  page->SetPageType(ptLeaf);
  const std::vector<std::uint8_t> key(26, 'k');
  int at = 0;
  page->InsertKey(key.data(), at);
  set->Index.ReleaseBuffer(page);

  set->Index.SetFirstFreePage(9);  // no such page
  EXPECT_EQ(ErrorOf([&] { AllocatePage(set->Index, &set->Cursor, 1, page); }), ORVANE_INDEXCORRUPT);
  set->Index.SetFirstFreePage(1);  // a page that holds keys
  EXPECT_EQ(ErrorOf([&] { AllocatePage(set->Index, &set->Cursor, 1, page); }), ORVANE_INDEXCORRUPT);
  // The page was fetched to be examined, so the failing path has to unpin it again.
  EXPECT_EQ(set->Index.FindCached(1)->PinCount, 0);
}

TEST_F(IndexFileTest, DamagedPagesOnDiskStayRefused) {
  {
    auto set = CreateSet();
    set->Index.AddIndex(NameIndex());
    for (int i = 0; i < 2; ++i) {
      TPage* page = nullptr;
      ASSERT_TRUE(AllocatePage(set->Index, &set->Cursor, 1, page));
      page->SetPageType(i == 0 ? ptLeaf : ptInnerRoot);
      const std::vector<std::uint8_t> key(26, static_cast<std::uint8_t>('a' + i));
      int at = 0;
      page->InsertKey(key.data(), at);
      page->SetKeyPointer(1, 1);
      set->Index.ReleaseBuffer(page);
    }
    set->Flush();
    set->Close();
  }
  std::vector<std::uint8_t> bytes = ReadBytes(IndexPath());
  ASSERT_EQ(bytes.size(), 25088u + 2 * 1024);
  // Page n starts at 25088 + (n - 1) * 1024, so the leaf is at 25088. 900 keys of 26 bytes cannot
  // fit into 1024.
  StoreLE16(bytes.data() + 25088 + page_header::KeyCount, 900);          // leaf: count beyond the page
  // In an inner page the child's number follows the 26 key bytes, so the first one lies 26 bytes
  // after the page header.
  StoreLE32(bytes.data() + 25088 + 1024 + kPageHeaderSize + 26, 50);     // inner: child beyond the file
  WriteBytes(IndexPath(), bytes);

  auto set = NewSet();
  set->Open();
  for (const std::int32_t number : {1, 2}) {
    SCOPED_TRACE(number);
    TPage* page = nullptr;
    EXPECT_EQ(ErrorOf([&] { set->Index.GetPage(&set->Cursor, 1, number, page); }), ORVANE_INDEXCORRUPT);
    // Still refused from the cache, and never left pinned.
    EXPECT_EQ(ErrorOf([&] { set->Index.GetPage(&set->Cursor, 1, number, page); }), ORVANE_INDEXCORRUPT);
    // The refused page stays in the cache, so its content has to be checked on every GetPage, not
    // only when it is read from disk.
    ASSERT_NE(set->Index.FindCached(number), nullptr);
    EXPECT_EQ(set->Index.FindCached(number)->PinCount, 0);
  }
}

// Pages of indexes whose keys differ in length, made in any order, all come
// from the file's unit pool, each with room for a full uncompressed leaf.
TEST_F(IndexFileTest, PagesOfEveryIndexComeFromThePoolWithRoomForAFullLeaf) {
  auto set = CreateSet();
  set->Index.AddIndex(NameIndex());
  set->Index.AddIndex(IndexOn("PoIle", {2}, true, 5));
  const std::uint32_t pageSize = set->Index.GetPageSize();
  // If both key lengths needed the same block, the size test below would prove nothing about
  // mixing them.
  ASSERT_NE(PageEntryBlockBytes(pageSize, 26), PageEntryBlockBytes(pageSize, 5));
  // The order alternates key lengths of 26 and 5 bytes, with the default primary in slot 0 between
  // them.
  for (const int indexNo : {1, 2, 0, 1, 2}) {
    SCOPED_TRACE(indexNo);
    TPage* page = nullptr;
    ASSERT_TRUE(AllocatePage(set->Index, &set->Cursor, indexNo, page));
    EXPECT_NE(page->Pool(), nullptr);
    EXPECT_GE(page->AllocatedSize(), PageEntryBlockBytes(pageSize, set->Index.GetIndexDescriptor(indexNo).KeyLength));
    set->Index.ReleaseBuffer(page);
  }
}

// The definitions survive, but root pages must be reset with the pages they pointed to. The file
// shrinks to header and slots, 25088 bytes, and numbering starts again at 1.
TEST_F(IndexFileTest, EmptyDropsThePagesAndKeepsTheDefinitions) {
  auto set = CreateSet();
  set->Index.AddIndex(NameIndex());
  TPage* page = nullptr;
  ASSERT_TRUE(AllocatePage(set->Index, &set->Cursor, 1, page));
  set->Index.ReleaseBuffer(page);
  set->Index.SetRootPage(1, 1);
  // Writes the page out first, so that Empty has something on disk to cut off.
  set->Flush();
  set->Index.Empty();
  EXPECT_EQ(set->Index.GetNextPageNo(), 1);
  EXPECT_EQ(set->Index.GetRootPage(1), 0);
  EXPECT_EQ(set->Index.GetIndexDescriptor(1).Name, "PoNazwie");
  EXPECT_EQ(set->Index.GetSize(), 25088);
}

TEST_F(IndexFileTest, AnEncryptedHeaderNeedsTheTablePassword) {
  {
    auto set = CreateSet(1024, "tajne");
    set->Index.AddIndex(NameIndex());
    set->Flush();
    set->Close();
  }
  const std::vector<std::uint8_t> bytes = ReadBytes(IndexPath());
  // The bytes of slot 1, from 1280 up to 2048, where a plain file would show the name.
  const std::string text(bytes.begin() + 512 + 768, bytes.begin() + 512 + 2 * 768);
  EXPECT_EQ(text.find("PoNazwie"), std::string::npos);
  {
    auto set = NewSet();
    set->Open("tajne");
    EXPECT_EQ(set->Index.GetIndexDescriptor(1).Name, "PoNazwie");
    set->Close();
  }
  auto set = NewSet();
  // The data file is opened with the right password and only then is another one set, so the
  // failure belongs to the index header alone.
  set->Table.Password = "tajne";
  set->Data.Open();
  set->Table.UsePassword("inne");
  const std::uint16_t code = ErrorOf([&] { set->Index.Open(); });
  // With the wrong password the header decrypts to arbitrary bytes, so either code may come up: a
  // version that looks lower than 6 gives the first, other mismatches the second.
  EXPECT_TRUE(code == ORVANE_OLDVERSION || code == ORVANE_BADSIGNATURE) << code;
}

}  // namespace
}  // namespace orvane
