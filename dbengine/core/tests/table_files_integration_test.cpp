// A whole table at the file level: a table with a field of every type, a
// primary index, two secondary indexes and BLOB values (memo, compressed
// graphic, plain), written in records, index pages and BLOB chains, closed,
// reopened and read back, plain and encrypted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/os_test_support.h"
#include "dbengine/core/tests/table_file_set.h"

namespace orvane {
namespace {

using testing::MakeField;
using testing::TTableFileSet;
using testing::TTempFolder;
using testing::TTestEngine;
using TBytes = std::vector<std::uint8_t>;

// Builds 160 rows in memory and pushes them through the data, BLOB and index files, then checks
// that a second set of file objects reads the same bytes. MakeRow gives a row's field data and
// BLOB values. The test writes the BLOB chains first, since the record stores where they start,
// then inserts the record and reads it back for its RecordID, which KeyOf needs for non-unique
// keys. Once the rows are in, the keys are sorted and BuildTree lays them into pages directly. The
// rows and sorted keys stay in memory as the expected values for the reopened files, which
// ReadTree walks.
constexpr std::uint32_t kPageSize = 4096;
constexpr std::uint32_t kBlockSize = 256;
constexpr int kRecords = 160;
constexpr int kPrimarySlot = 0;
constexpr int kNameSlot = 1;
constexpr int kAllSlot = 2;

// Numbers start at 1 and follow the order of the list in Fields(), so the descriptor of a field is
// at Number - 1. The keyable loop in the test runs up to fDuzy, so the last field must stay last
// here.
enum FieldNo : std::int16_t {
  fNazwa = 1, fKod, fSzeroki, fGuid, fData, fOpis, fObraz, fDane, fAktywny, fMaly, fId, fIlosc,
  fCena, fWaga, fKwota, fBajty, fCzas, fZnacznik, fSlowo, fZmienne, fDuzy
};

std::vector<TFieldDescriptor> Fields() {
  std::vector<TFieldDescriptor> fields = {
      MakeField(fNazwa, "Nazwa", dtString, 30),          MakeField(fKod, "Kod", dtString, 8, stFixedString),
      MakeField(fSzeroki, "Szeroki", dtString, 10, stWideString),
      MakeField(fGuid, "Guid", dtString, 38, stGuid),    MakeField(fData, "Data", dtDate),
      MakeField(fOpis, "Opis", dtBlob, 0, stMemo),       MakeField(fObraz, "Obraz", dtBlob, 0, stGraphic),
      MakeField(fDane, "Dane", dtBlob),                  MakeField(fAktywny, "Aktywny", dtBoolean),
      MakeField(fMaly, "Maly", dtSmallInt),              MakeField(fId, "Id", dtInteger, 0, stAutoInc),
      MakeField(fIlosc, "Ilosc", dtInteger),             MakeField(fCena, "Cena", dtFloat, 0, stMoney),
      MakeField(fWaga, "Waga", dtFloat),                 MakeField(fKwota, "Kwota", dtBcd),
      MakeField(fBajty, "Bajty", dtBytes, 6),            MakeField(fCzas, "Czas", dtTime),
      MakeField(fZnacznik, "Znacznik", dtTimeStamp),     MakeField(fSlowo, "Slowo", dtWord),
      MakeField(fZmienne, "Zmienne", dtVarBytes, 10),    MakeField(fDuzy, "Duzy", dtLargeInt)};
  // Must be the 2 that MakeRow passes to CurrencyToBcd for this field.
  fields[fKwota - 1].Scale = 2;
  fields[fObraz - 1].Compression = 6;
  testing::LayOut(fields);
  return fields;
}

bool IsBlob(int Number) { return Number == fOpis || Number == fObraz || Number == fDane; }

// One row's values: the field data of its record (BLOB areas filled when
// written) and its BLOB values.
struct TRow {
  // Starts at the field area of the record, not at the record's header, so a field lies at its
  // Offset minus record_image::FieldData.
  TBytes FieldData;
  std::map<int, TBytes> Blobs;
  std::int32_t RecNo = 0;
  // Known once the inserted record has been read back; the reopened record must still carry it.
  std::int32_t RecordID = 0;
};

// Writes a set flag of 1 and the raw value after it. A field that is never put keeps the flag 0
// and is null. The size copied is that of T, so the caller must pass the type the field stores,
// hence the casts in MakeRow.
template <class T>
void Put(TBytes& Data, const TFieldDescriptor& Field, const T& Value) {
  const std::size_t at = Field.Offset - record_image::FieldData;
  Data[at] = 1;
  std::memcpy(Data.data() + at + 1, &Value, sizeof(T));
}

// Copies no more than the field's PhysicalSize, so a long value cannot run into the next field.
// String callers count the terminating zero in.
void PutBytes(TBytes& Data, const TFieldDescriptor& Field, const void* Bytes, std::size_t Count) {
  const std::size_t at = Field.Offset - record_image::FieldData;
  Data[at] = 1;
  std::memcpy(Data.data() + at + 1, Bytes, std::min<std::size_t>(Count, Field.PhysicalSize));
}

// Values built from N are predictable, the rest come from Random in a fixed order of draws.
// Adding, removing or moving a draw changes the values of everything after it. The BLOB areas stay
// zero here, as the block numbers are not known until the chains are written.
TRow MakeRow(const std::vector<TFieldDescriptor>& Fields, std::size_t RecordSize, int N, std::mt19937& Random) {
  TRow row;
  row.FieldData.assign(RecordSize - record_image::FieldData, 0);
  TBytes& d = row.FieldData;
  const auto field = [&](int Number) -> const TFieldDescriptor& { return Fields[Number - 1]; };
  // Names repeat, so the non-unique index holds equal field parts.
  const std::string name = "Klient-" + std::to_string(N % 37) + "-ząb";
  // With 160 rows and 37 names, a name occurs four or five times: "Klient-0" is in rows 0, 37, 74,
  // 111 and 148.
  PutBytes(d, field(fNazwa), name.c_str(), name.size() + 1);
  const std::string code = "K" + std::to_string(1000 + N);
  PutBytes(d, field(fKod), code.c_str(), code.size() + 1);
  std::u16string wide = u"Łódź" + std::u16string(1, static_cast<char16_t>(u'a' + N % 26));
  // The count is in bytes: five UTF-16 units and the terminator make 12.
  PutBytes(d, field(fSzeroki), wide.c_str(), (wide.size() + 1) * 2);
  char guid[40];
  // The text is 38 characters long, the length of the Guid field, and its terminator still fits
  // the 40 bytes.
  std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", static_cast<unsigned>(Random()), N);
  PutBytes(d, field(fGuid), guid, std::strlen(guid) + 1);
  Put(d, field(fData), static_cast<std::int32_t>(730000 + Random() % 5000));
  // True is stored as 7, not 1. Field data is compared byte for byte after reopening, so the value
  // must come back unnormalized.
  Put(d, field(fAktywny), static_cast<std::uint16_t>(N % 3 == 0 ? 0 : 7));
  Put(d, field(fMaly), static_cast<std::int16_t>(static_cast<int>(Random() % 2000) - 1000));
  Put(d, field(fId), static_cast<std::int32_t>(N + 1));
  Put(d, field(fIlosc), static_cast<std::int32_t>(Random()));
  Put(d, field(fCena), static_cast<double>(Random() % 100000) / 100.0);
  // Eighths are exact in binary. In the skipped rows no number is drawn either, and the flag stays
  // 0, which gives the widest index null key parts.
  if (N % 7 != 0) Put(d, field(fWaga), -static_cast<double>(Random() % 1000) / 8.0);  // null every 7th
  TBcd bcd{};
  EXPECT_TRUE(CurrencyToBcd(2, bcd, static_cast<Currency>(static_cast<std::int64_t>(Random() % 2000000) - 1000000) * 100));
  Put(d, field(fKwota), bcd);
  // The zeros in the middle would cut the value short if it were handled as a terminated string.
  const std::uint8_t bytes[6] = {static_cast<std::uint8_t>(N), 0, 0, 1, 2, static_cast<std::uint8_t>(Random())};
  PutBytes(d, field(fBajty), bytes, sizeof bytes);
  Put(d, field(fCzas), static_cast<std::int32_t>(Random() % 86400000));
  Put(d, field(fZnacznik), static_cast<double>(Random() % 1000000) * 86400000.0);
  Put(d, field(fSlowo), static_cast<std::uint16_t>(Random()));
  const std::uint8_t var[10] = {3, 0, 'a', 'b', 'c'};
  PutBytes(d, field(fZmienne), var, sizeof var);
  // Widened before multiplying, so the product reaches about -4.2 trillion, well outside 32 bits.
  Put(d, field(fDuzy), static_cast<std::int64_t>(Random()) * -977);

  // The tail grows by 13 characters a row and starts over at 900: row 69 has 897, row 70 has 10.
  // Memos so range from less than one 256-byte block to several.
  const std::string memo = "Opis rekordu " + std::to_string(N) + ": " + std::string(N * 13 % 900, 'm');
  row.Blobs[fOpis] = TBytes(memo.begin(), memo.end());
  // Runs of 40 equal bytes give the compressed field something to shrink. Row 0 has an empty
  // image, row 56 has 2968 bytes, row 57 is back to 21.
  TBytes image(N * 53 % 3000, 0);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i / 40);
  row.Blobs[fObraz] = image;
  // Every fifth row has an empty value; the others have 1 to 700 random bytes.
  TBytes plain(N % 5 == 0 ? 0 : 1 + Random() % 700);
  for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(Random());
  row.Blobs[fDane] = plain;
  return row;
}

// The key of an index for a record image: the parts of its key fields, and
// the RecordID tail when the index is not unique.
TBytes KeyOf(TTableFileSet& Set, const TIndexDescriptor& Index, const TBytes& Record) {
  // The zero fill is the key of a null: its part stays all zero, flag included, and so sorts
  // before any part with flag 1.
  TBytes key(Index.KeyLength, 0);
  std::size_t at = 0;
  for (int k = 0; k < Index.FieldCount; ++k) {
    const TFieldDescriptor& field = *Set.Table.FindFieldDef(Index.FieldNumbers[k]);
    // Skips the flag byte of the record, so the value starts at Offset + 1.
    TBytes value(Record.begin() + field.Offset + 1, Record.begin() + field.Offset + 1 + field.PhysicalSize);
    if (Record[field.Offset] != 0) {
      key[at] = 1;
      FieldToKey(field, value.data(), key.data() + at, 0, false);
    }
    // Moves on for null fields as well, so later parts keep the same place in every key of the
    // index. The extra byte is the flag.
    at += FieldKeySize(field) + 1u;
  }
  // The tail keeps keys with equal field parts apart and puts them in RecordID order. Index()
  // reserves these 4 bytes in KeyLength. Record must be an image read from the file, as the row's
  // own data has no RecordID.
  if (!Index.Unique) {
    IntToKeyBytes(static_cast<std::int32_t>(LoadLE32(Record.data() + record_image::RecordID)), key.data() + at);
  }
  return key;
}

// Lays the sorted entries into leaves linked on one level and, when they
// take more than one leaf, an inner root with one entry (the leaf's highest
// key, its page and record count) per leaf.
void BuildTree(TTableFileSet& Set, int Slot, const std::vector<std::pair<TBytes, std::int32_t>>& Entries) {
  std::vector<TPage*> leaves;
  // Links the new leaf and the one before it in both directions, which has to happen before the
  // push, while back() is still the older leaf.
  const auto newLeaf = [&] {
    TPage* page = nullptr;
    EXPECT_TRUE(AllocatePage(Set.Index, &Set.Cursor, Slot, page));
    page->SetPageType(ptLeaf);
    if (!leaves.empty()) {
      page->SetPriorPage(leaves.back()->Number);
      leaves.back()->SetNextPage(page->Number);
    }
    leaves.push_back(page);
  };
  newLeaf();
  for (const auto& [key, recNo] : Entries) {
    TPage* leaf = leaves.back();
    // Appends after the keys already there without searching for the place, so Entries must come
    // sorted.
    int at = leaf->GetKeyCount();
    leaf->InsertKey(key.data(), at);
    leaf->SetKeyPointer(at, recNo);
    leaf->RecompressKey(at, true);
    // Fullness is known only after the key is in. A key that fills the leaf is taken out again,
    // with its compression undone first, and becomes the first key of a new leaf. No leaf is left
    // full.
    if (leaf->IsFull()) {
      leaf->RecompressKey(at, false);
      leaf->DeleteKey(at);
      newLeaf();
      leaf = leaves.back();
      at = 0;
      leaf->InsertKey(key.data(), at);
      leaf->SetKeyPointer(at, recNo);
      leaf->RecompressKey(at, true);
    }
  }
  // A single leaf serves as the root itself and needs its own page type, which ReadTree checks.
  if (leaves.size() == 1) {
    leaves[0]->SetPageType(ptLeafRoot);
    Set.Index.SetRootPage(Slot, leaves[0]->Number);
  } else {
    TPage* root = nullptr;
    ASSERT_TRUE(AllocatePage(Set.Index, &Set.Cursor, Slot, root));
    root->SetPageType(ptInnerRoot);
    for (TPage* leaf : leaves) {
      int at = root->GetKeyCount();
      // Keys are sorted, so the last one of a leaf is its highest.
      root->InsertKey(leaf->GetKeyBuffer(leaf->GetKeyCount()), at);
      root->SetKeyPointer(at, leaf->Number);
      root->SetKeyRecordCount(at, leaf->GetKeyCount());
    }
    // One inner level is all that is built here, so the leaves must fit under one root. More
    // records or longer keys could break this.
    ASSERT_FALSE(root->IsFull());
    Set.Index.SetRootPage(Slot, root->Number);
    Set.Index.ReleaseBuffer(root);
  }
  // The leaves are held until now because the root takes its keys, page numbers and counts from
  // them.
  for (TPage* leaf : leaves) Set.Index.ReleaseBuffer(leaf);
}

// The entries of a tree in order, checked on the way: inner counts add up,
// leaves are linked in order, the leaf count matches the inner entry.
std::vector<std::pair<TBytes, std::int32_t>> ReadTree(TTableFileSet& Set, int Slot) {
  std::vector<std::pair<TBytes, std::int32_t>> entries;
  TPage* root = nullptr;
  EXPECT_TRUE(Set.Index.GetPage(&Set.Cursor, Slot, Set.Index.GetRootPage(Slot), root));
  const auto readLeaf = [&](TPage& Leaf) {
    // Keys on a page are numbered from 1.
    for (int i = 1; i <= Leaf.GetKeyCount(); ++i) {
      const std::uint8_t* key = Leaf.GetKeyBuffer(i);
      entries.emplace_back(TBytes(key, key + Leaf.Settings().KeyLength), Leaf.GetKeyPointer(i));
    }
  };
  if (root->IsLeaf()) {
    EXPECT_EQ(root->GetPageType(), ptLeafRoot);
    readLeaf(*root);
  } else {
    // The first leaf must have 0 as its prior page; after that, each leaf must name the one read
    // before it.
    std::int32_t prior = 0;
    for (int i = 1; i <= root->GetKeyCount(); ++i) {
      TPage* leaf = nullptr;
      EXPECT_TRUE(Set.Index.GetPage(&Set.Cursor, Slot, root->GetKeyPointer(i), leaf));
      EXPECT_EQ(leaf->GetPriorPage(), prior);
      EXPECT_EQ(leaf->GetKeyCount(), root->GetKeyRecordCount(i));
      EXPECT_EQ(TBytes(leaf->GetKeyBuffer(leaf->GetKeyCount()),
                       leaf->GetKeyBuffer(leaf->GetKeyCount()) + leaf->Settings().KeyLength),
                TBytes(root->GetKeyBuffer(i), root->GetKeyBuffer(i) + root->Settings().KeyLength));
      readLeaf(*leaf);
      prior = leaf->Number;
      Set.Index.ReleaseBuffer(leaf);
    }
    EXPECT_EQ(root->GetTotalRecordCount(), static_cast<std::int64_t>(entries.size()));
  }
  Set.Index.ReleaseBuffer(root);
  return entries;
}

TIndexDescriptor Index(const std::string& Name, std::vector<std::int16_t> Numbers, bool Unique,
                       std::uint8_t Compression, TTableFileSet& Set) {
  TIndexDescriptor descriptor;
  descriptor.Name = Name;
  descriptor.Unique = Unique;
  descriptor.Compression = Compression;
  for (const std::int16_t number : Numbers) descriptor.FieldNumbers[descriptor.FieldCount++] = number;
  // Computed last, since ComputeKeySize works from the field numbers just filled in. It also takes
  // the table, so the set must have its fields before this is called. The 4 bytes are the RecordID
  // tail that KeyOf appends.
  descriptor.KeyLength = static_cast<std::uint16_t>(ComputeKeySize(Set.Table, descriptor) + (Unique ? 0 : 4));
  return descriptor;
}

bool Contains(const TBytes& Haystack, const std::string& Needle) {
  return std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) != Haystack.end();
}

TBytes ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The parameter is the password; an empty one makes a plain table.
class TableFilesIntegrationTest : public ::testing::TestWithParam<std::string> {};

TEST_P(TableFilesIntegrationTest, EverythingWrittenIsReadBackAfterReopening) {
  const std::string password = GetParam();
  TTempFolder folder;
  TTestEngine env;
  const std::string base = folder.File("kontakty");
  std::vector<TRow> rows;
  std::map<int, std::vector<std::pair<TBytes, std::int32_t>>> trees;
  // A fixed seed, so a failing row fails again with the same values.
  std::mt19937 random(2026);

  {
    // Lives in its own block, so these file objects are closed and destroyed before the second set
    // opens the same files.
    TTableFileSet set(env.Engine, &env.Session, base);
    set.Create(Fields(), kPageSize, kBlockSize, password);
    // Replaces the default primary index that Create put in, before any index page exists. The two
    // AddIndex calls must keep their order, as kNameSlot and kAllSlot count on it.
    set.Index.SetPrimaryIndex(Index("", {fId}, true, icDuplicateByte, set));
    set.Index.AddIndex(Index("PoNazwie", {fNazwa, fKwota, fData}, false, icFull, set));
    std::vector<std::int16_t> keyable;
    for (std::int16_t n = 1; n <= fDuzy; ++n) {
      if (!IsBlob(n)) keyable.push_back(n);
    }
    set.Index.AddIndex(Index("Wszystko", keyable, false, icTrailingByte, set));
    // 21 fields less the three BLOB fields.
    ASSERT_EQ(set.Index.GetIndexDescriptor(kAllSlot).FieldCount, 18);

    for (int n = 0; n < kRecords; ++n) {
      TRow row = MakeRow(Fields(), set.Data.GetRecordSize(), n, random);
      for (auto& [number, value] : row.Blobs) {
        const TFieldDescriptor& field = *set.Data.GetFieldDescriptor(number);
        std::int32_t first = 0;
        const std::int32_t revision = set.Data.NextBlobRevision();
        ASSERT_TRUE(WriteBlobChain(set.Blob, &set.Cursor, field, value, revision, first));
        const std::size_t area = field.Offset - record_image::FieldData;
        // The BLOB area is a flag byte, the first block at +1 and the revision at +5. The flag is
        // set for empty values too, so they are stored as empty and not as null.
        row.FieldData[area] = 1;
        StoreLE32(row.FieldData.data() + area + 1, static_cast<std::uint32_t>(first));
        StoreLE32(row.FieldData.data() + area + 5, static_cast<std::uint32_t>(revision));
      }
      ASSERT_TRUE(InsertRecord(set.Data, &set.Cursor, row.FieldData, row.RecNo));
      TBytes image;
      TRecordStamp stamp;
      ASSERT_TRUE(ReadRecord(set.Data, &set.Cursor, row.RecNo, image, stamp));
      row.RecordID = stamp.RecordID;
      for (const int slot : {kPrimarySlot, kNameSlot, kAllSlot}) {
        trees[slot].emplace_back(KeyOf(set, set.Index.GetIndexDescriptor(slot), image), row.RecNo);
      }
      rows.push_back(std::move(row));
    }
    for (auto& [slot, entries] : trees) {
      // Compares keys as unsigned bytes from the left, the order the index pages must have.
      std::sort(entries.begin(), entries.end());
      BuildTree(set, slot, entries);
    }
    set.Flush();
    set.Close();
  }

  // The plain branch shows that such text can be found in the raw files, which gives its absence
  // in the encrypted ones a meaning.
  if (!password.empty()) {
    EXPECT_FALSE(Contains(ReadFileBytes(base + ".dat"), "Klient-1"));
    EXPECT_FALSE(Contains(ReadFileBytes(base + ".idx"), "Klient-1"));
    EXPECT_FALSE(Contains(ReadFileBytes(base + ".idx"), "PoNazwie"));
    EXPECT_FALSE(Contains(ReadFileBytes(base + ".blb"), "Opis rekordu"));
  } else {
    EXPECT_TRUE(Contains(ReadFileBytes(base + ".blb"), "Opis rekordu"));
    EXPECT_TRUE(Contains(ReadFileBytes(base + ".idx"), "Klient-1"));
  }

  TTableFileSet set(env.Engine, &env.Session, base);
  set.Open(password);
  EXPECT_EQ(set.Data.GetRecordCount(), kRecords);
  EXPECT_NO_THROW(set.Data.VerifyHeader());
  EXPECT_NO_THROW(set.Index.VerifyHeader());
  EXPECT_NO_THROW(set.Blob.VerifyHeader());
  // The primary index is not counted, though it takes slot 0.
  ASSERT_EQ(set.Index.GetIndexCount(), 2);
  EXPECT_EQ(set.Index.GetIndexDescriptor(kNameSlot).Name, "PoNazwie");
  EXPECT_EQ(set.Index.GetIndexDescriptor(kAllSlot).Compression, icTrailingByte);

  // Records and BLOB values.
  for (const TRow& row : rows) {
    TBytes image;
    TRecordStamp stamp;
    ASSERT_TRUE(ReadRecord(set.Data, &set.Cursor, row.RecNo, image, stamp));
    EXPECT_EQ(stamp.RecordID, row.RecordID);
    // Covers the null flags and the BLOB references as well as the values.
    ASSERT_EQ(TBytes(image.begin() + record_image::FieldData, image.end()), row.FieldData);
    for (const auto& [number, value] : row.Blobs) {
      TBytes read;
      ASSERT_TRUE(ReadBlobField(set.Blob, &set.Cursor, row.RecNo, *set.Data.GetFieldDescriptor(number), image, read));
      EXPECT_EQ(read, value) << "record " << row.RecNo << " field " << number;
    }
  }

  // Index pages hold every record's key, in order, pointing at the record.
  for (const auto& [slot, expected] : trees) {
    SCOPED_TRACE(slot);
    const auto entries = ReadTree(set, slot);
    ASSERT_EQ(entries, expected);
    for (const auto& [key, recNo] : entries) {
      TBytes image;
      TRecordStamp stamp;
      ASSERT_TRUE(ReadRecord(set.Data, &set.Cursor, recNo, image, stamp));
      // Ties the two files together: the key on the page must equal the one worked out from the
      // record it points at.
      EXPECT_EQ(KeyOf(set, set.Index.GetIndexDescriptor(slot), image), key);
    }
  }
  // The widest index took several leaves under an inner root.
  TPage* root = nullptr;
  ASSERT_TRUE(set.Index.GetPage(&set.Cursor, kAllSlot, set.Index.GetRootPage(kAllSlot), root));
  EXPECT_TRUE(root->IsInner());
  // At least three leaves, so one of them has a neighbour on both sides.
  EXPECT_GT(root->GetKeyCount(), 2);
  set.Index.ReleaseBuffer(root);
}

// Test names may hold only letters, digits and underscores and cannot be empty, so the plain case
// needs a name of its own.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, TableFilesIntegrationTest, ::testing::Values("", "tajne"),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           return Info.param.empty() ? std::string("Plain") : std::string("Encrypted");
                         });

}  // namespace
}  // namespace orvane
