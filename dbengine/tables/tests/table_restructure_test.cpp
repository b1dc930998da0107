// Restructuring: which work each kind of change takes (seen in the files),
// the data-lost protocol, conversions, the text index after a full copy or
// an index rebuild, and a full copy or index rebuild cut short by a failed
// write, rename or delete, or by a killed process.
#include "dbengine/tables/table_restructure.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/core/file_fault_shim.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/tests/edit_fixture.h"
#include "dbengine/tables/tests/filter_oracle.h"
#include "dbengine/tables/tests/text_index_entries.h"

namespace orvane::edit_tests {
namespace {

struct TLoss {
  TDataLostCause Cause;
  std::string Context;
  bool operator==(const TLoss&) const = default;
};

// The answers a data-lost callback gives, one per question; the last is
// repeated.
struct TAnswer {
  bool Continue = true;
  bool StopAsking = false;
};

// Every record of a table in primary order with its RecordID.
struct TFullRow {
  std::int32_t RecordID = 0;
  TSeen Seen;
  bool operator==(const TFullRow&) const = default;
};

class RestructureTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    MakeRows();
  }
  // The table "Osoby" made afresh with its records (texts of several words
  // when it has a text index).
  void MakeRows() {
    MakeTable(true);
    static const char* const kWords[] = {"kot", "pies", "dom", "las", "rzeka", "most", "the"};
    const auto word = [](int I) { return std::string(kWords[I % 7]); };
    // 12 records: Val repeats every 4, names unique, memos on every third.
    for (int i = 1; i <= 12; ++i) {
      TRow row{.Id = std::nullopt, .Val = i % 4, .Name = "n" + std::to_string(i), .Memo = std::nullopt};
      if (WithTextIndex) row.Name = word(i) + " " + word(i * 5 + 1) + " " + row.Name;
      if (i % 3 == 0) row.Memo = std::string(700 + i, static_cast<char>('a' + i));
      if (WithTextIndex && row.Memo) row.Memo = "The " + word(i + 2) + " i " + word(i * 3) + " nad " + *row.Memo;
      Append(row);
    }
    // Records enough for index trees of several pages, when asked for.
    for (int i = 1; i <= ExtraRows; ++i) {
      Append({.Id = std::nullopt, .Val = (i * 7) % 50, .Name = "x" + std::to_string(i), .Memo = std::nullopt});
    }
    // A deleted record leaves a hole in the slots.
    DeleteForFaults(5);
    StopWords = Cursor->GetTextIndexStopWords().Items();
    TextIndex = Cursor->GetIndexDef(kTextIndexNumber);
    Before = Rows();
    Cursor.reset();
  }
  void TearDown() override {
    SetFileFaultHookForTests(nullptr);
    SetWorkTableBatchRecordsForTests(4096);
    EditTest::TearDown();
  }

  // The table's definition as it stands.
  TTableDefinition Current() const {
    TTableDefinition definition;
    definition.Header.IndexPageSize = 1024;
    definition.Header.BlobBlockSize = 256;
    definition.Header.LastAutoIncValue = -1;
    definition.Fields = TableFields();
    definition.Indexes = {IndexOver(definition.Fields, "", {kId}, true),
                          IndexOver(definition.Fields, "ByName", {kName}, true),
                          IndexOver(definition.Fields, "ByVal", {kVal}, false)};
    definition.StopWords = StopWords;
    if (WithTextIndex) definition.TextIndex = TextIndex;
    return definition;
  }

  TRestructureResult Alter(const TTableDefinition& Definition, bool NoBackup = true,
                           std::vector<TAnswer> Answers = {}, std::vector<TLoss>* Losses = nullptr) {
    Cursor.reset();
    TEditCursor cursor(Dir);
    cursor.SetTableName("Osoby");
    cursor.Exclusive = true;
    std::size_t asked = 0;
    if (!Answers.empty()) {
      cursor.OnDataLost = [&](TDataLostCause Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
        if (Losses != nullptr) Losses->push_back({Cause, std::string(Context)});
        const TAnswer& answer = Answers[std::min(asked++, Answers.size() - 1)];
        Continue = answer.Continue;
        StopAsking = answer.StopAsking;
      };
    }
    return AlterTable(cursor, Definition, NoBackup);
  }

  std::vector<TFullRow> Rows() {
    if (!Cursor) Cursor = Open();
    std::vector<TFullRow> rows;
    std::vector<TSeen> seen = Verified();
    Cursor->SetCurrentIndex(0);
    Cursor->Resync();
    Cursor->SetToBegin();
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
    std::size_t i = 0;
    while (Cursor->GetNextRecord(buffer.data()) == 0 && i < seen.size()) {
      rows.push_back({TTableCursor::GetRecordID(buffer.data()), seen[i++]});
    }
    EXPECT_EQ(rows.size(), seen.size());
    return rows;
  }

  std::string FileBytes(const std::string& Name) const {
    std::ifstream in(Folder + Name, std::ios::binary);
    if (!in) return "-";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> FilesInFolder() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.insert(entry.path().filename().string());
    return names;
  }

  // Every index tree of the open table is sound and counts every record,
  // whatever the table's fields.
  void TreesSound() {
    TDataFile& data = *Cursor->GetTable()->GetDataFile();
    const std::int32_t live = data.GetRecordCount();
    for (int i = 0; i <= Cursor->GetIndexCount(); ++i) {
      Cursor->SetCurrentIndex(i);
      if (live > 0) {
        EXPECT_TRUE(TIndexTree(*Cursor).VerifyIndexPage(Cursor->GetRootPage(), nullptr, live,
                                                        static_cast<std::int32_t>(data.GetUnitCount())))
            << "index " << i;
      }
      Cursor->Resync();
      Cursor->SetToBegin();
      std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
      std::int32_t seen = 0;
      while (Cursor->GetNextRecord(buffer.data()) == 0) ++seen;
      EXPECT_EQ(seen, live) << "index " << i;
    }
  }

  // The inode of a table file: a new file is a new one.
  std::uint64_t FileIdentity(const std::string& Name) const {
    struct stat info {};
    return ::stat((Folder + Name).c_str(), &info) == 0 ? info.st_ino : 0;
  }

  // A failed write, rename or delete at each step in turn of the change to
  // New; IsNew tells the changed table from the old one.
  void FaultAtEveryStep(const char* What, const TTableDefinition& New, bool NoBackup,
                        const std::function<bool(TEditCursor&)>& IsNew) {
    bool reachedEnd = false;
    std::map<std::string, int> outcomes;
    for (int k = 1; !reachedEnd && k < 2000; ++k) {
      SCOPED_TRACE(::testing::Message() << What << ", fault " << k);
      int count = 0;
      SetFileFaultHookForTests([&](TFileOperation, std::string_view) { return ++count != k; });
      bool raised = false;
      try {
        Alter(New, NoBackup);
      } catch (const EORVANEEngineError&) {
        raised = true;
      }
      SetFileFaultHookForTests(nullptr);
      reachedEnd = count < k;
      // Reopening the folder finishes or undoes what was left.
      Session.reset();
      Session = std::make_unique<TEngineSession>(&Engine);
      Dir = Session->OpenDirectory("Dane", Folder, false, false);
      Cursor = Open();
      const bool isNew = IsNew(*Cursor);
      // Rows() checks every index, the text index included.
      EXPECT_EQ(Rows(), Before);
      ++outcomes[isNew ? "new" : "old"];
      if (!raised) {
        EXPECT_TRUE(isNew);
      }
      Cursor.reset();
      for (const std::string& name : FilesInFolder()) {
        if (name != "orvane.lck" && name.rfind("Osoby.", 0) != 0) ADD_FAILURE() << "left behind: " << name;
      }
      if (isNew) Alter(Current(), true);
      for (const char* name : {"Osoby.dbk", "Osoby.ibk", "Osoby.bbk"}) std::filesystem::remove(Folder + name);
    }
    EXPECT_TRUE(reachedEnd) << What;
    EXPECT_GT(outcomes["old"], 0) << What;
  }

  int ExtraRows = 0;
  std::vector<TFullRow> Before;
  std::vector<std::string> StopWords;
  TIndexDescriptor TextIndex;
};

// The word keys of a text index without their slots (a full copy packs the
// records).
using TWordKey = std::tuple<int, std::string, std::int32_t>;
std::multiset<TWordKey> WordKeys(TEditCursor& C) {
  std::multiset<TWordKey> keys;
  for (const text_index_tests::TTextEntry& entry : text_index_tests::TextIndexEntries(C)) {
    keys.insert({entry.FieldNo, entry.Word, entry.RecordID});
  }
  return keys;
}

// "Osoby" with a text index over Name and Memo, whose texts hold several
// words (a stop word among them).
class RestructureWordsTest : public RestructureTest {
 protected:
  RestructureWordsTest() { WithTextIndex = true; }

  // The word keys of a new table made with Definition and given the records
  // of "Osoby", RecordIDs kept.
  std::multiset<TWordKey> FreshTableWords(TTableDefinition Definition) {
    const std::vector<TFullRow> rows = Rows();
    Cursor.reset();
    Definition.Header.LastAutoIncValue = 0;
    TEditCursor fresh(Dir);
    fresh.SetTableName("Swieze");
    fresh.Exclusive = true;
    CreateTable(fresh, Definition, false);
    fresh.KeepRecordID = true;
    fresh.OpenCursor();
    for (const TFullRow& row : rows) {
      TRow copy{.Id = row.Seen.Id, .Val = row.Seen.Val, .Name = row.Seen.Name, .Memo = row.Seen.Memo};
      if (row.Seen.Memo.empty()) copy.Memo.reset();
      std::vector<std::uint8_t> buffer(fresh.GetRecordSize(), 0);
      Fill(fresh, buffer.data(), copy);
      TTableCursor::SetRecordID(buffer.data(), row.RecordID);
      fresh.AppendRecord(buffer.data(), {.Reposition = true});
    }
    std::multiset<TWordKey> keys = WordKeys(fresh);
    fresh.CloseCursor(false);
    DeleteTable(fresh);
    return keys;
  }

  // TEXTSEARCH answers through the text index as record by record; answers
  // how many records the searches found.
  std::size_t SearchesAgree() {
    Cursor.reset();
    TFilteredCursor scan(Dir);
    scan.SetTableName("Osoby");
    scan.Exclusive = true;
    scan.OpenCursor();
    std::size_t found = 0;
    for (const std::string text : {"TEXTSEARCH('kot' IN Name)", "TEXTSEARCH('pies las' IN Name)",
                                   "TEXTSEARCH('rzeka' IN Memo)", "TEXTSEARCH('d*' IN Memo)",
                                   "TEXTSEARCH('the' IN Memo)", "NOT TEXTSEARCH('most' IN Name)"}) {
      SCOPED_TRACE(text);
      TFilter* filter = scan.AddFilter(text, {});
      const bool memo = text.find("Memo") != std::string::npos;
      EXPECT_EQ(filter->Expression()->OptimizeLevel > 0, scan.FieldInTextIndex(memo ? kMemo : kName));
      scan.ActivateFilter(filter);
      std::vector<std::int32_t> ids;
      std::vector<std::uint8_t> buffer(scan.GetRecordSize(), 0);
      scan.SetToBegin();
      while (scan.GetNextRecord(buffer.data()) == 0) {
        bool isNull = true;
        std::int32_t id = 0;
        scan.GetField(kId, buffer.data(), isNull, &id);
        ids.push_back(id);
      }
      scan.DropFilter(filter);
      scan.Resync();
      EXPECT_EQ(ids, filter_tests::PlainEvaluation(scan, text, {}));
      found += ids.size();
    }
    return found;
  }
};

TEST_F(RestructureTest, EachKindOfChangeDoesTheLeastWork) {
  struct TCase {
    const char* What;
    std::function<void(TTableDefinition&)> Change;
    TRestructureKind Kind;
    bool DataFileRewritten;  // a new data file (full copy)
  };
  const TCase cases[] = {
      {"nothing", [](TTableDefinition&) {}, TRestructureKind::HeaderOnly, false},
      {"description and versions",
       [](TTableDefinition& D) {
         D.Header.Description = "Osoby i firmy";
         D.Header.UserMajorVersion = 4;
       },
       TRestructureKind::HeaderOnly, false},
      {"field and index names",
       [](TTableDefinition& D) {
         D.Fields[1].Name = "Value";
         D.Indexes[2].Name = "ByValue";
       },
       TRestructureKind::HeaderOnly, false},
      {"index fields", [](TTableDefinition& D) { D.Indexes[2] = IndexOver(D.Fields, "ByVal", {kVal, kName}, false); },
       TRestructureKind::IndexRebuild, false},
      {"index dropped", [](TTableDefinition& D) { D.Indexes.pop_back(); }, TRestructureKind::IndexRebuild, false},
      {"index added", [](TTableDefinition& D) { D.Indexes.push_back(IndexOver(D.Fields, "ByNameVal", {kName, kVal}, false)); },
       TRestructureKind::IndexRebuild, false},
      {"stop words", [](TTableDefinition& D) { D.StopWords = std::vector<std::string>{"i"}; },
       TRestructureKind::IndexRebuild, false},
      {"BLOB block size", [](TTableDefinition& D) { D.Header.BlobBlockSize = 512; }, TRestructureKind::FullCopy, true},
      {"index page size", [](TTableDefinition& D) { D.Header.IndexPageSize = 2048; }, TRestructureKind::FullCopy, true},
      {"field size", [](TTableDefinition& D) { D.Fields[2].Size = 30; }, TRestructureKind::FullCopy, true},
      {"encryption",
       [](TTableDefinition& D) {
         D.Header.Encrypted = true;
         D.Header.Password = "klucz";
       },
       TRestructureKind::FullCopy, true},
  };
  for (const bool noBackup : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.What << (noBackup ? "" : " with backups"));
      TTableDefinition definition = Current();
      c.Change(definition);
      const std::string data = FileBytes("Osoby.dat");
      const std::uint64_t dataFile = FileIdentity("Osoby.dat");
      const std::string blobs = FileBytes("Osoby.blb");
      const TRestructureResult result = Alter(definition, noBackup);
      EXPECT_EQ(result.Kind, c.Kind);
      EXPECT_TRUE(result.Completed);
      EXPECT_EQ(FileIdentity("Osoby.dat") != dataFile, c.DataFileRewritten);
      if (c.Kind != TRestructureKind::FullCopy) {
        EXPECT_EQ(FileBytes("Osoby.blb"), blobs);
      }
      const bool copies = !noBackup && c.Kind == TRestructureKind::FullCopy;
      EXPECT_EQ(FileBytes("Osoby.dbk") == data, copies);
      EXPECT_EQ(FileBytes("Osoby.bbk") == blobs, copies);
      EXPECT_EQ(FileBytes("Osoby.ibk") != "-", !noBackup && c.Kind != TRestructureKind::HeaderOnly);
      std::vector<TFullRow> after = Rows();
      EXPECT_EQ(after, Before);
      Cursor.reset();
      // Back to the original structure for the next case.
      Alter(Current(), true);
      for (const char* name : {"Osoby.dbk", "Osoby.ibk", "Osoby.bbk"}) std::filesystem::remove(Folder + name);
    }
  }
  EXPECT_EQ(FilesInFolder(), (std::set<std::string>{"Osoby.blb", "Osoby.dat", "Osoby.idx", "orvane.lck"}));
}

TEST_F(RestructureTest, StoredNamesAndHeaderValues) {
  TTableDefinition definition = Current();
  definition.Fields[1].Name = "Value";
  definition.Indexes[2].Name = "ByValue";
  definition.Header.Description = "Nowy opis";
  definition.Header.LastAutoIncValue = 500;
  Alter(definition);
  Cursor = Open();
  EXPECT_EQ(Cursor->GetFieldDef(kVal).Name, "Value");
  EXPECT_EQ(Cursor->GetIndexDef(2).Name, "ByValue");
  EXPECT_EQ(Cursor->GetDescription(), "Nowy opis");
  EXPECT_EQ(Cursor->GetLastAutoIncValue(), 500);
}

TEST_F(RestructureTest, TheDataLostProtocol) {
  const auto dropVal = [](TTableDefinition& D) {
    D.Fields.erase(D.Fields.begin() + 1);
    D.Indexes.pop_back();
  };
  const auto uniqueVal = [](TTableDefinition& D) { D.Indexes[2] = IndexOver(D.Fields, "ByVal", {kVal}, true); };
  const auto shortNames = [](TTableDefinition& D) {
    D.Fields[2].Size = 1;  // every name becomes "n": the unique index refuses all but one
  };
  const auto minimumVal = [](TTableDefinition& D) { D.Fields[1].MinValue = "2"; };
  const TLoss deletion{TDataLostCause::dlFieldDeletion, "Val"};
  const TLoss duplicateVal{TDataLostCause::dlKeyViolation, "ByVal"};
  const TLoss duplicateName{TDataLostCause::dlKeyViolation, "ByName"};
  const TLoss belowMinimum{TDataLostCause::dlValidityCheckFail, "Val"};
  struct TCase {
    const char* What;
    std::function<void(TTableDefinition&)> Change;
    std::vector<TAnswer> Answers;  // none: no callback
    bool Completed;
    std::uint16_t Code;  // of a failed call
    std::vector<TLoss> Asked;
    std::size_t RecordsAfter;
  };
  const TCase cases[] = {
      {"drop a field, asked every record", dropVal, {{}}, true, 0, std::vector<TLoss>(11, deletion), 11},
      {"drop a field, stop asking", dropVal, {{.StopAsking = true}}, true, 0, {deletion}, 11},
      {"drop a field, stop", dropVal, {{.Continue = false}}, false, 0, {deletion}, 11},
      {"drop a field, stop at the third", dropVal, {{}, {}, {.Continue = false}}, false, 0, {deletion, deletion, deletion}, 11},
      {"drop a field, no callback", dropVal, {}, true, 0, {}, 11},
      {"unique index over duplicates", uniqueVal, {{}}, true, 0, std::vector<TLoss>(7, duplicateVal), 4},
      {"unique index, stop asking", uniqueVal, {{.StopAsking = true}}, true, 0, {duplicateVal}, 4},
      {"unique index, stop", uniqueVal, {{.Continue = false}}, false, 0, {duplicateVal}, 11},
      {"unique index, no callback", uniqueVal, {}, false, ORVANE_KEYVIOL, {}, 11},
      {"copy over a unique index", shortNames, {{}}, true, 0, std::vector<TLoss>(10, duplicateName), 1},
      {"copy over a unique index, no callback", shortNames, {}, false, ORVANE_KEYVIOL, {}, 11},
      {"minimum check", minimumVal, {{}}, true, 0, std::vector<TLoss>(5, belowMinimum), 6},
      {"minimum check, stop", minimumVal, {{.Continue = false}}, false, 0, {belowMinimum}, 11},
      {"minimum check, no callback", minimumVal, {}, false, ORVANE_MINVALERR, {}, 11},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTableDefinition definition = Current();
    c.Change(definition);
    std::vector<TLoss> asked;
    bool completed = false;
    const std::uint16_t code = testing::CodeOf([&] { completed = Alter(definition, true, c.Answers, &asked).Completed; });
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(completed, c.Completed && code == 0);
    EXPECT_EQ(asked, c.Asked);
    Cursor = Open();
    EXPECT_EQ(static_cast<std::size_t>(Cursor->GetTable()->GetDataFile()->GetRecordCount()), c.RecordsAfter);
    TreesSound();
    if (!(c.Completed && code == 0)) {
      EXPECT_EQ(Rows(), Before);
    }
    Cursor.reset();
    EXPECT_EQ(FilesInFolder(), (std::set<std::string>{"Osoby.blb", "Osoby.dat", "Osoby.idx", "orvane.lck"}));
    // Back to the original table.
    if (c.RecordsAfter != 11 || c.Completed) {
      TEditCursor doomed(Dir);
      doomed.SetTableName("Osoby");
      DeleteTable(doomed);
      MakeRows();
    }
  }
}

TEST_F(RestructureTest, ValuesAreConvertedByFieldNumber) {
  // Name (text) becomes an integer at the front, Val (integer) a float, the
  // memo stays, a new field with a default joins at the end.
  Cursor = Open();
  for (const char* name : {"17", "-4"}) Append({.Id = std::nullopt, .Val = 9, .Name = name, .Memo = std::nullopt});
  const std::vector<TFullRow> before = Rows();
  Cursor.reset();
  TTableDefinition definition = Current();
  TFieldDescriptor number = definition.Fields[2];
  number.DataType = dtInteger;
  number.Size = 0;
  TFieldDescriptor real = definition.Fields[1];
  real.DataType = dtFloat;
  TFieldDescriptor added;
  added.FieldNo = 40;
  added.Name = "Added";
  added.DataType = dtSmallInt;
  added.DefaultValue = "7";
  definition.Fields = {number, definition.Fields[0], real, definition.Fields[3], added};
  definition.Indexes = {IndexOver(TableFields(), "", {kId}, true)};
  definition.Indexes[0].FieldNumbers[0] = kId;
  std::vector<TLoss> asked;
  const TRestructureResult result = Alter(definition, true, {{}}, &asked);
  EXPECT_EQ(result.Kind, TRestructureKind::FullCopy);
  // Every name but "17" and "-4" is no number.
  EXPECT_EQ(asked, std::vector<TLoss>(11, (TLoss{TDataLostCause::dlFieldConversion, "Name"})));
  Cursor = Open();
  ASSERT_EQ(Cursor->GetFieldCount(), 5);
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
  Cursor->SetCurrentIndex(0);
  Cursor->Resync();
  Cursor->SetToBegin();
  std::size_t i = 0;
  while (Cursor->GetNextRecord(buffer.data()) == 0) {
    ASSERT_LT(i, before.size());
    const TFullRow& old = before[i++];
    SCOPED_TRACE(old.Seen.Name);
    EXPECT_EQ(TTableCursor::GetRecordID(buffer.data()), old.RecordID);
    bool isNull = true;
    std::int32_t asNumber = 0;
    Cursor->GetField(1, buffer.data(), isNull, &asNumber);
    if (old.Seen.Name == "17" || old.Seen.Name == "-4") {
      EXPECT_FALSE(isNull);
      EXPECT_EQ(asNumber, std::stoi(old.Seen.Name));
    } else {
      EXPECT_TRUE(isNull);
    }
    std::int32_t id = 0;
    Cursor->GetField(2, buffer.data(), isNull, &id);
    EXPECT_EQ(id, old.Seen.Id);
    double value = 0;
    Cursor->GetField(3, buffer.data(), isNull, &value);
    EXPECT_EQ(value, static_cast<double>(old.Seen.Val));
    std::int16_t small = 0;
    Cursor->GetField(5, buffer.data(), isNull, &small);
    EXPECT_EQ(small, 7);
    const std::uint32_t size = Cursor->OpenBlob(4, buffer.data(), kBlobModeRead, false, true);
    std::string memo(size, '\0');
    if (size > 0) Cursor->GetBlob(4, buffer.data(), 0, memo.data(), size, false);
    Cursor->FreeBlob(4, buffer.data(), false);
    EXPECT_EQ(memo, old.Seen.Memo);
  }
  EXPECT_EQ(i, before.size());
}

// The in-memory database keeps no backups: the old files go once the new
// ones stand under the table's name.
TEST_F(RestructureTest, AFullCopyInTheMemoryDatabase) {
  TDataDirectory* memory = Session->OpenDirectory("Memory", "", false, false);
  TEditCursor maker(memory);
  maker.SetTableName("Osoby");
  maker.Exclusive = true;
  TTableDefinition definition = Current();
  definition.Header.LastAutoIncValue = 0;
  CreateTable(maker, definition, false);
  {
    TEditCursor cursor(memory);
    cursor.SetTableName("Osoby");
    cursor.OpenCursor();
    for (const TFullRow& row : Before) {
      TRow copy{.Id = row.Seen.Id, .Val = row.Seen.Val, .Name = row.Seen.Name, .Memo = row.Seen.Memo};
      if (row.Seen.Memo.empty()) copy.Memo.reset();
      Append(copy, &cursor);
    }
  }
  TEditCursor cursor(memory);
  cursor.SetTableName("Osoby");
  cursor.Exclusive = true;
  // The copy writes its work table out and empties its caches on the way.
  SetWorkTableBatchRecordsForTests(4);
  definition.Header.BlobBlockSize = 1024;
  definition.Header.LastAutoIncValue = -1;
  EXPECT_EQ(AlterTable(cursor, definition, false).Kind, TRestructureKind::FullCopy);
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetTable()->GetBlobBlockSize(), 1024u);
  std::vector<TSeen> rows = ReadAll(0, &cursor);
  ASSERT_EQ(rows.size(), Before.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], Before[i].Seen);
  std::vector<std::string> files;
  Engine.ListFiles(true, "*", files, true);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
            (std::set<std::string>{"orvane.lck", "Osoby.blb", "Osoby.dat", "Osoby.idx"}));
}

// A failed write, rename or delete at every step leaves the table old or new,
// whole, once the folder is opened again.
TEST_F(RestructureTest, AFaultAtEveryStepLeavesTheTableOldOrNew) {
  struct TCase {
    const char* What;
    std::function<void(TTableDefinition&)> Change;
    bool NoBackup;
    int ExtraRows = 0;
  };
  const TCase cases[] = {
      {"full copy", [](TTableDefinition& D) { D.Header.BlobBlockSize = 512; }, true},
      {"full copy with backups", [](TTableDefinition& D) { D.Header.BlobBlockSize = 512; }, false},
      {"index rebuild", [](TTableDefinition& D) { D.Indexes[2] = IndexOver(D.Fields, "ByVal", {kVal, kName}, false); },
       true},
      // The copy builds its non-unique index of several pages from sorted
      // keys, and writes its work table out every 64 records.
      {"full copy with trees of several pages", [](TTableDefinition& D) { D.Header.BlobBlockSize = 512; }, true, 400},
  };
  for (const TCase& c : cases) {
    SetWorkTableBatchRecordsForTests(c.ExtraRows > 0 ? 64 : 4096);
    if (c.ExtraRows != ExtraRows) {
      ExtraRows = c.ExtraRows;
      TEditCursor doomed(Dir);
      doomed.SetTableName("Osoby");
      DeleteTable(doomed);
      MakeRows();
      Cursor = Open();
      Cursor->SetCurrentIndex(2);
      TPage* root = nullptr;
      ASSERT_TRUE(Cursor->ReadIndexPage(Cursor->GetRootPage(), root));
      EXPECT_TRUE(root->IsInner());
      Cursor->ReleasePage(root);
      Cursor.reset();
    }
    TTableDefinition definition = Current();
    c.Change(definition);
    FaultAtEveryStep(c.What, definition, c.NoBackup, [](TEditCursor& C) {
      return C.GetTable()->GetBlobBlockSize() == 512 || C.GetIndexDef(2).FieldCount == 2;
    });
  }
}

// After a full copy or an index rebuild the text index holds what a new
// table given the same records holds, and TEXTSEARCH through it answers as
// record by record does.
TEST_F(RestructureWordsTest, TheTextIndexHoldsTheWordsOfAFreshTable) {
  const auto textIndexOver = [](std::vector<std::int16_t> Keys) {
    return [Keys](TTableDefinition& D) {
      D.TextIndex.FieldCount = static_cast<std::uint8_t>(Keys.size());
      D.TextIndex.FieldNumbers = {};
      for (std::size_t k = 0; k < Keys.size(); ++k) D.TextIndex.FieldNumbers[k] = Keys[k];
    };
  };
  const auto uniqueVal = [](TTableDefinition& D) { D.Indexes[2] = IndexOver(D.Fields, "ByVal", {kVal}, true); };
  struct TCase {
    const char* What;
    std::function<void(TTableDefinition&)> Change;
    TRestructureKind Kind;
    bool DropsRecords;  // a new unique index refuses some
  };
  const TCase cases[] = {
      {"text widened", [](TTableDefinition& D) { D.Fields[2].Size = 40; }, TRestructureKind::FullCopy, false},
      {"field added",
       [](TTableDefinition& D) {
         TFieldDescriptor added;
         added.FieldNo = 5;
         added.Name = "Notka";
         added.DataType = dtString;
         added.Size = 10;
         D.Fields.push_back(added);
       },
       TRestructureKind::FullCopy, false},
      {"text index over the memo only", textIndexOver({kMemo}), TRestructureKind::IndexRebuild, false},
      {"text index over the memo, then the name", textIndexOver({kMemo, kName}), TRestructureKind::IndexRebuild,
       false},
      {"text index dropped", textIndexOver({}), TRestructureKind::IndexRebuild, false},
      {"stop words", [](TTableDefinition& D) { D.StopWords = std::vector<std::string>{"kot", "i"}; },
       TRestructureKind::IndexRebuild, false},
      {"unique index, text index kept", uniqueVal, TRestructureKind::IndexRebuild, true},
      {"unique index, text index changed",
       [&](TTableDefinition& D) {
         uniqueVal(D);
         textIndexOver({kName})(D);
       },
       TRestructureKind::IndexRebuild, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTableDefinition definition = Current();
    c.Change(definition);
    std::vector<TLoss> losses;
    const TRestructureResult result = Alter(definition, true, {{}}, &losses);
    EXPECT_EQ(result.Kind, c.Kind);
    EXPECT_TRUE(result.Completed);
    EXPECT_EQ(losses.empty(), !c.DropsRecords);
    // Rows() checks the text index against the words of the records.
    const std::vector<TFullRow> after = Rows();
    if (!c.DropsRecords) {
      EXPECT_EQ(after, Before);
    }
    const std::multiset<TWordKey> words = WordKeys(*Cursor);
    EXPECT_EQ(words.empty(), definition.TextIndex.FieldCount == 0);
    EXPECT_EQ(words, FreshTableWords(definition));
    EXPECT_GT(SearchesAgree(), 0u);
    // The next case starts from the table as it was made.
    Cursor.reset();
    TEditCursor table(Dir);
    table.SetTableName("Osoby");
    DeleteTable(table);
    MakeRows();
  }
}

// A failed write, rename or delete at every step of a change that rebuilds
// the text index leaves it old or new, and consistent.
TEST_F(RestructureWordsTest, AFaultAtEveryStepLeavesTheTextIndexOldOrNew) {
  TTableDefinition memoOnly = Current();
  memoOnly.TextIndex.FieldCount = 1;
  memoOnly.TextIndex.FieldNumbers = {};
  memoOnly.TextIndex.FieldNumbers[0] = kMemo;
  FaultAtEveryStep("text index rebuilt", memoOnly, true,
                   [](TEditCursor& C) { return C.TextIndexFields().size() == 1; });
  TTableDefinition copied = Current();
  copied.Header.BlobBlockSize = 512;
  FaultAtEveryStep("full copy", copied, true, [](TEditCursor& C) { return C.GetTable()->GetBlobBlockSize() == 512; });
}

// Emptying a table empties its text index; words come back with new records.
TEST_F(RestructureWordsTest, EmptyingATableEmptiesItsTextIndex) {
  Cursor = Open();
  ASSERT_FALSE(text_index_tests::TextIndexEntries(*Cursor).empty());
  EmptyTable(*Cursor);
  EXPECT_TRUE(text_index_tests::TextIndexEntries(*Cursor).empty());
  Append({.Id = std::nullopt, .Val = 1, .Name = "kot i pies", .Memo = std::string("dom nad rzeka")});
  const std::multiset<TWordKey> words = WordKeys(*Cursor);
  const std::int32_t id = words.empty() ? 0 : std::get<2>(*words.begin());
  EXPECT_EQ(words, (std::multiset<TWordKey>{{kName, "I", id},
                                            {kName, "KOT", id},
                                            {kName, "PIES", id},
                                            {kMemo, "DOM", id},
                                            {kMemo, "NAD", id},
                                            {kMemo, "RZEKA", id}}));
  EXPECT_EQ(Verified().size(), 1u);
}

// A process restructuring the table is killed at a different file operation
// in each round: the folder then opens with the table whole, old or new.
TEST_F(RestructureTest, AKilledRestructureLeavesTheTableWhole) {
  TTableDefinition definition = Current();
  definition.Header.BlobBlockSize = 512;
  const std::string folder = Folder;
  std::map<std::string, int> outcomes;
  // The child writes its work table out every few records.
  SetWorkTableBatchRecordsForTests(5);
  for (unsigned seed = 1; seed <= 24; ++seed) {
    // The full copy of this table takes somewhat over 200 file operations.
    const int victim = static_cast<int>((seed * 2654435761u) % 260u) + 1;
    SCOPED_TRACE(::testing::Message() << "killed at operation " << victim);
    Session.reset();
    Dir = nullptr;
    const pid_t child = SpawnWithEngine([&](TDataEngine& ChildEngine) {
      TEngineSession session(&ChildEngine);
      TDataDirectory* dir = session.OpenDirectory("Dane", folder, false, false);
      int count = 0;
      SetFileFaultHookForTests([&](TFileOperation, std::string_view) {
        if (++count == victim) ::raise(SIGKILL);
        return true;
      });
      TEditCursor cursor(dir);
      cursor.SetTableName("Osoby");
      cursor.Exclusive = true;
      AlterTable(cursor, definition, false);
      return 0;
    });
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    Session = std::make_unique<TEngineSession>(&Engine);
    Dir = Session->OpenDirectory("Dane", Folder, false, false);
    Cursor = Open();
    const bool isNew = Cursor->GetTable()->GetBlobBlockSize() == 512;
    EXPECT_EQ(Rows(), Before);
    ++outcomes[isNew ? "new" : "old"];
    Cursor.reset();
    if (isNew) Alter(Current(), true);
    for (const std::string& name : FilesInFolder()) {
      if (name == "orvane.lck" || name.rfind("Osoby.", 0) == 0) continue;
      // A work table whose swap never started is an orphan; it goes.
      std::filesystem::remove(Folder + name);
    }
    for (const char* name : {"Osoby.dbk", "Osoby.ibk", "Osoby.bbk"}) std::filesystem::remove(Folder + name);
  }
  EXPECT_GT(outcomes["old"], 0);
  EXPECT_GT(outcomes["new"], 0);
}

}  // namespace
}  // namespace orvane::edit_tests
