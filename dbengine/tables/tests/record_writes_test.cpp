// Record insert, change and delete through the editing cursor: ids and
// auto-increment values, unique checks, both lock protocols, the record hash
// and the trigger loop.
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/tests/edit_fixture.h"
#include "dbengine/testing/table_layout.h"

namespace orvane::edit_tests {
namespace {

TEST_F(EditTest, AppendAssignsIdsAndAutoIncrementValuesAndGivenValuesRaiseTheCounter) {
  MakeTable(true);
  const auto first = Append({{}, 5, "Anna", {}});
  const auto second = Append({{}, 6, "Beata", {}});
  EXPECT_EQ(Cursor->GetRecordID(first.data()), 1);
  EXPECT_EQ(Cursor->GetRecordID(second.data()), 2);
  Append({40, 7, "Celina", {}});
  Append({{}, 8, "Dorota", {}});
  std::vector<std::int32_t> ids;
  for (const TSeen& row : Verified()) ids.push_back(row.Id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 40, 41}));
  EXPECT_EQ(Cursor->GetLastAutoIncValue(), 41);
}

TEST_F(EditTest, AutoIncrementFollowsFieldDefinitionsChangedOnTheOpenTable) {
  MakeTable(true);
  TDataFile& data = *Cursor->GetTable()->GetDataFile();
  const auto redefine = [&](int FieldNo, std::uint16_t SubType) {
    TFieldDescriptor field = *data.GetFieldDescriptor(FieldNo);
    field.SubType = SubType;
    Cursor->SetFieldDef(FieldNo, field);
  };
  const auto idOf = [&](std::vector<std::uint8_t>& Record) {
    bool isNull = true;
    std::int32_t id = 0;
    Cursor->GetField(kId, Record.data(), isNull, &id);
    return isNull ? std::optional<std::int32_t>() : id;
  };
  // ID no longer counts: a NULL stays NULL and the counter stays.
  redefine(kId, 0);
  auto plain = Append({{}, 5, "Anna", {}});
  EXPECT_EQ(idOf(plain), std::nullopt);
  EXPECT_EQ(data.GetLastAutoIncValue(), 0);
  // ID counts again and Val now counts too: ID is drawn, and the given Val
  // raises the counter, on append and on modify.
  redefine(kId, stAutoInc);
  redefine(kVal, stAutoInc);
  auto counted = Append({{}, 77, "Beata", {}});
  EXPECT_EQ(idOf(counted), 1);
  EXPECT_EQ(data.GetLastAutoIncValue(), 77);
  ModifyForFaults(1, {1, 90, "Beata", {}});
  EXPECT_EQ(data.GetLastAutoIncValue(), 90);
}

TEST_F(EditTest, ExhaustedCountersRefuseTheInsertInsteadOfWrapping) {
  MakeTable(true);
  Append({{}, 1, "Anna", {}});
  struct TCase {
    const char* What;
    bool RecordID;
  };
  for (const TCase& test : {TCase{"record ids", true}, TCase{"auto-increment", false}}) {
    SCOPED_TRACE(test.What);
    TDataFile& data = *Cursor->GetTable()->GetDataFile();
    const std::int32_t keptId = data.GetLastRecordID();
    const std::int32_t keptAuto = data.GetLastAutoIncValue();
    if (test.RecordID) {
      data.SetLastRecordID(std::numeric_limits<std::int32_t>::max());
    } else {
      data.SetLastAutoIncValue(std::numeric_limits<std::int32_t>::max());
    }
    EXPECT_EQ(CodeOf([&] { Append({{}, 2, "Beata", {}}); }), ORVANE_TABLEFULL);
    EXPECT_EQ(Verified().size(), 1u);
    data.SetLastRecordID(keptId);
    data.SetLastAutoIncValue(keptAuto);
  }
  Append({{}, 2, "Beata", {}});
  EXPECT_EQ(Verified().size(), 2u);
}

TEST_F(EditTest, UniqueViolationsNameTheIndexAndChangeNothing) {
  MakeTable(true);
  Append({{}, 1, "Anna", {"notatka"}});
  Append({{}, 2, "Beata", {}});
  const auto sizeOf = [&](const char* Ext) {
    return std::filesystem::file_size(Folder + "Osoby" + Ext);
  };
  const auto before = std::vector<std::uintmax_t>{sizeOf(".dat"), sizeOf(".idx"), sizeOf(".blb")};
  try {
    Append({{}, 3, "Anna", {"inna"}});
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_KEYVIOL);
    EXPECT_NE(std::string(e.what()).find("ByName"), std::string::npos) << e.what();
  }
  EXPECT_EQ(CodeOf([&] { Append({2, 3, "Celina", {}}); }), ORVANE_KEYVIOL);
  // A change to a key another record holds is refused; the edit stays open.
  auto record = Seek(2);
  Cursor->StartEdit(record.data());
  Cursor->PutField(kName, record.data(), false, true, "Anna");
  EXPECT_EQ(CodeOf([&] { Cursor->ModifyRecord(record.data()); }), ORVANE_KEYVIOL);
  Cursor->CancelRecord();
  EXPECT_EQ(sizeOf(".dat"), before[0]);
  EXPECT_EQ(sizeOf(".idx"), before[1]);
  EXPECT_EQ(sizeOf(".blb"), before[2]);
  const std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (TSeen{1, 1, "Anna", "notatka"}));
  EXPECT_EQ(rows[1], (TSeen{2, 2, "Beata", ""}));
}

TEST_F(EditTest, ModifyUpdatesOnlyChangedKeysAndDeleteFreesTheSlotForReuse) {
  MakeTable(true);
  Append({{}, 1, "Anna", {}});
  Append({{}, 2, "Beata", {}});
  Append({{}, 3, "Celina", {}});
  auto record = Seek(2);
  Cursor->StartEdit(record.data());
  const std::int32_t val = 9;
  Cursor->PutField(kVal, record.data(), false, true, &val);
  Cursor->ModifyRecord(record.data());
  std::vector<std::int32_t> byVal;
  for (const TSeen& row : ReadAll(2)) byVal.push_back(row.Id);
  EXPECT_EQ(byVal, (std::vector<std::int32_t>{1, 3, 2}));

  record = Seek(1);
  const std::int32_t slot = Cursor->GetPhysicalRecordNo();
  Cursor->DeleteRecord(record.data(), true);
  const auto added = Append({{}, 4, "Dorota", {}});
  EXPECT_EQ(TTableCursor::GetRecordNumber(added.data()), slot);
  std::vector<std::string> names;
  for (const TSeen& row : Verified()) names.push_back(row.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Beata", "Celina", "Dorota"}));
}

TEST_F(EditTest, WritesThroughACursorOnAnyIndexKeepEveryIndexAndTheCursorsIndex) {
  // The cursor stands on the first, a middle and the last index, in a table
  // with and without a text index; each step changes the record's keys in
  // some indexes (or none) or deletes it.
  for (const bool text : {false, true}) {
    for (const int on : {0, 1, 2}) {
      const std::string label = std::string(text ? "text index" : "no text index") + ", on index " +
                                std::to_string(on);
      SCOPED_TRACE(label);
      if (Cursor != nullptr) {
        Cursor.reset();
        Dir->DeleteTableFiles("Osoby");
      }
      WithTextIndex = text;
      MakeTable(true);
      for (const TRow& row : {TRow{{}, 10, "alfa beta", "gamma"}, TRow{{}, 20, "delta", {}},
                              TRow{{}, 30, "epsilon zeta", "eta"}, TRow{{}, 40, "theta", {}}}) {
        Append(row);
      }
      const auto edit = [&](std::int32_t Id, const std::function<void(std::uint8_t*)>& Write) {
        Cursor->SetCurrentIndex(on);
        Cursor->Resync();
        std::vector<std::uint8_t> record = NewBuffer();
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(record.data()) == 0 && Read(*Cursor, record.data()).Id != Id) {
        }
        ASSERT_EQ(Read(*Cursor, record.data()).Id, Id);
        Write(record.data());
        EXPECT_EQ(Cursor->CurrentIndex().Number, on) << "record " << Id;
      };
      const auto modify = [&](std::int32_t Val, const char* Name) {
        return [=, this](std::uint8_t* Record) {
          Cursor->StartEdit(Record);
          Cursor->PutField(kVal, Record, false, true, &Val);
          Cursor->PutField(kName, Record, false, true, Name);
          Cursor->ModifyRecord(Record);
        };
      };
      const auto remove = [&](std::uint8_t* Record) { Cursor->DeleteRecord(Record, true); };
      edit(2, modify(5, "omega delta"));   // both secondary keys move
      edit(3, modify(30, "iota"));         // the name's key alone
      edit(4, modify(40, "theta"));        // no key
      edit(1, remove);
      edit(3, remove);
      std::vector<TSeen> expected = {{2, 5, "omega delta", ""}, {4, 40, "theta", ""}};
      EXPECT_EQ(Verified(), expected);
    }
  }
}

TEST_F(EditTest, ConcurrentChangesAreDetectedUnderBothLockProtocols) {
  for (const TLockProtocol protocol : {TLockProtocol::lpOptimistic, TLockProtocol::lpPessimistic}) {
    SCOPED_TRACE(protocol == TLockProtocol::lpOptimistic ? "optimistic" : "pessimistic");
    Second.reset();
    Cursor.reset();
    std::filesystem::remove(Folder + "Osoby.dat");
    std::filesystem::remove(Folder + "Osoby.idx");
    std::filesystem::remove(Folder + "Osoby.blb");
    Session->SetLockProtocol(protocol);
    MakeTable(false);
    Append({{}, 1, "Anna", {}});
    Second = Open();
    auto mine = Seek(1);
    auto theirs = Seek(1, Second.get());
    Cursor->StartEdit(mine.data());
    if (protocol == TLockProtocol::lpPessimistic) {
      EXPECT_EQ(CodeOf([&] { Second->StartEdit(theirs.data()); }), ORVANE_RECLOCKFAILED);
    } else {
      Second->StartEdit(theirs.data());
    }
    const std::int32_t val = 2;
    Cursor->PutField(kVal, mine.data(), false, true, &val);
    Cursor->ModifyRecord(mine.data());
    const std::int32_t other = 3;
    Second->PutField(kVal, theirs.data(), false, true, &other);
    if (protocol == TLockProtocol::lpPessimistic) {
      EXPECT_EQ(CodeOf([&] { Second->StartEdit(theirs.data()); }), ORVANE_KEYORRECDELETED);
    } else {
      EXPECT_EQ(CodeOf([&] { Second->ModifyRecord(theirs.data()); }),
                ORVANE_KEYORRECDELETED);
      Second->CancelRecord();
    }
    EXPECT_EQ(CodeOf([&] { Second->DeleteRecord(theirs.data(), true); }), ORVANE_KEYORRECDELETED);
    const std::vector<TSeen> rows = ReadAll(0, Second.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Val, 2);
    // A cancelled edit leaves the record free for the other cursor.
    mine = Seek(1);
    Cursor->StartEdit(mine.data());
    Cursor->CancelRecord();
    theirs = Seek(1, Second.get());
    Second->StartEdit(theirs.data());
    Second->PutField(kVal, theirs.data(), false, true, &other);
    Second->ModifyRecord(theirs.data());
    EXPECT_EQ(ReadAll(0)[0].Val, 3);
  }
}

// Another session's changes move the record within its index page; the
// record lock of an edit brings the cursor back onto the record, so the edit
// finds it unchanged.
TEST_F(EditTest, AnEditFindsItsRecordAgainAfterAnotherSessionMovedItInTheIndex) {
  MakeTable(false);
  for (int i = 1; i <= 60; ++i) Append({{}, i, "N" + std::to_string(i), {}});
  TDataDirectory* theirDir = nullptr;
  const auto theirSession = NewSession(&theirDir);
  auto theirs = std::make_unique<TEditCursor>(theirDir);
  theirs->SetTableName("Osoby");
  theirs->OpenCursor();
  auto record = Seek(50);
  for (const std::int32_t id : {5, 10, 15, 20, 25}) {
    auto gone = Seek(id, theirs.get());
    theirs->DeleteRecord(gone.data(), true);
  }
  Cursor->StartEdit(record.data());
  const std::int32_t val = 5000;
  Cursor->PutField(kVal, record.data(), false, true, &val);
  Cursor->ModifyRecord(record.data());
  theirs.reset();
  const std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), 55u);
  for (const TSeen& row : rows) EXPECT_EQ(row.Val, row.Id == 50 ? 5000 : row.Id) << row.Id;
}

// An edit hands out what a fresh read of the cursor's position gives: the
// record as it is now with the position's status, also where another
// session changed the table after the cursor read the record.
TEST_F(EditTest, AnEditHandsOutWhatAFreshReadOfThePositionGives) {
  struct TCase {
    const char* What;
    bool Exclusive;
    std::function<void()> Place;
    std::uint16_t Status;
  };
  std::unique_ptr<TEditCursor> theirs;
  std::unique_ptr<TEngineSession> theirSession;
  const auto changeAnother = [&] {
    if (!theirs) {
      TDataDirectory* theirDir = nullptr;
      theirSession = NewSession(&theirDir);
      theirs = std::make_unique<TEditCursor>(theirDir);
      theirs->SetTableName("Osoby");
      theirs->OpenCursor();
    }
    auto other = Seek(3, theirs.get());
    theirs->StartEdit(other.data());
    const std::int32_t val = 300;
    theirs->PutField(kVal, other.data(), false, true, &val);
    theirs->ModifyRecord(other.data());
  };
  const std::vector<TCase> cases = {
      {"on a record", false, [&] { Seek(2); }, 0},
      {"on a record another session's change left as it was", false, [&] { Seek(2); changeAnother(); }, 0},
      {"on a record, exclusive", true, [&] { Seek(2); }, 0},
      {"at the beginning, exclusive", true, [&] { Cursor->SetToBegin(); }, ORVANE_BOF},
      {"at the end, exclusive", true, [&] { Cursor->SetToEnd(); }, ORVANE_EOF},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    theirs.reset();
    theirSession.reset();
    Cursor.reset();
    for (const char* ext : {".dat", ".idx", ".blb"}) std::filesystem::remove(Folder + "Osoby" + ext);
    MakeTable(test.Exclusive);
    for (int i = 1; i <= 3; ++i) Append({{}, i, "N" + std::to_string(i), {}});
    std::vector<std::uint8_t> given = NewBuffer();
    if (test.Status != 0) {
      test.Place();
    } else {
      // The caller's copy is read before the other session's change.
      Seek(2);
      Cursor->GetCurrentRecord(given.data(), false);
      test.Place();
    }
    EXPECT_EQ(Cursor->StartEdit(given.data()), test.Status);
    std::vector<std::uint8_t> fresh = NewBuffer();
    EXPECT_EQ(Cursor->GetCurrentRecord(fresh.data(), false), test.Status);
    EXPECT_EQ(given, fresh);
    if (test.Status == 0) {
      EXPECT_EQ(Read(*Cursor, given.data()).Val, 2);
    }
    Cursor->CancelRecord();
  }
}

// An edit starts from the record as it is when the edit locks it, not from
// the image the cursor read before, whoever changed or deleted the record in
// between: sharing the table, the edit of the copy read before is refused;
// alone on it, the edit hands out the record as it is now.
TEST_F(EditTest, AnEditStartsFromTheRecordAsItIsNotAsTheCursorReadIt) {
  constexpr std::int32_t kTheirVal = 200;
  const auto changeThrough = [&](TEditCursor& C, bool Delete) {
    auto record = Seek(2, &C);
    if (Delete) {
      C.DeleteRecord(record.data(), true);
      return;
    }
    C.StartEdit(record.data());
    C.PutField(kVal, record.data(), false, true, &kTheirVal);
    C.ModifyRecord(record.data());
  };
  const auto inAnotherSession = [&](bool Delete) {
    TDataDirectory* theirDir = nullptr;
    const auto theirSession = NewSession(&theirDir);
    TEditCursor theirs(theirDir);
    theirs.SetTableName("Osoby");
    theirs.OpenCursor();
    changeThrough(theirs, Delete);
  };
  std::vector<std::uint8_t> given;
  struct TCase {
    const char* What;
    bool Exclusive;
    std::function<void()> Change;
    std::uint16_t Code;
    std::int32_t Val;  // of the record handed out
  };
  const std::vector<TCase> cases = {
      {"nothing changed it", false, [] {}, 0, 2},
      {"another cursor of the session changed it", false, [&] { changeThrough(*Second, false); },
       ORVANE_KEYORRECDELETED, 0},
      {"another cursor of the session deleted it", false, [&] { changeThrough(*Second, true); },
       ORVANE_KEYORRECDELETED, 0},
      {"another session changed it", false, [&] { inAnotherSession(false); }, ORVANE_KEYORRECDELETED, 0},
      {"another session deleted it", false, [&] { inAnotherSession(true); }, ORVANE_KEYORRECDELETED, 0},
      {"another process changed it", false,
       [&] {
         // The child is forked with no read mark of this process held.
         Cursor->Refresh();
         Second->Refresh();
         const pid_t child = SpawnWithEngine([&](TDataEngine& Child) {
           TEngineSession session(&Child);
           TEditCursor theirs(session.OpenDirectory("Dane", Folder, false, false));
           theirs.SetTableName("Osoby");
           theirs.OpenCursor();
           changeThrough(theirs, false);
           return 0;
         });
         ASSERT_EQ(ExitCodeOf(child), 0);
       },
       ORVANE_KEYORRECDELETED, 0},
      {"the change it was read with was rolled back", false,
       [&] {
         // Without refreshes, as a statement's cursors walk, the cursor
         // keeps the counters it saved before the change.
         Cursor->NoRefresh = true;
         Dir->StartTransaction({});
         changeThrough(*Second, false);
         Cursor->GetCurrentRecord(given.data(), false);
         Dir->Rollback();
       },
       ORVANE_KEYORRECDELETED, 0},
      {"an uncounted cursor changed it, exclusive", true, [&] { changeThrough(*Second, false); }, 0, kTheirVal},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    Second.reset();
    Cursor.reset();
    for (const char* ext : {".dat", ".idx", ".blb"}) std::filesystem::remove(Folder + "Osoby" + ext);
    MakeTable(test.Exclusive);
    for (int i = 1; i <= 3; ++i) Append({{}, i, "N" + std::to_string(i), {}});
    if (test.Exclusive) {
      // Only a cursor that does not count as an opening shares an exclusive table.
      Second = std::make_unique<TEditCursor>(Dir);
      Second->SetTableName("Osoby");
      Second->Exclusive = true;
      Second->NotCounted = true;
      Second->OpenCursor();
    } else {
      Second = Open();
    }
    given = Seek(2);
    test.Change();
    if (test.Code != 0) {
      EXPECT_EQ(CodeOf([&] { Cursor->StartEdit(given.data()); }), test.Code);
      EXPECT_EQ(Cursor->KeptRecordLock(), 0);
      continue;
    }
    EXPECT_EQ(Cursor->StartEdit(given.data()), 0);
    std::vector<std::uint8_t> fresh = NewBuffer();
    EXPECT_EQ(Cursor->GetCurrentRecord(fresh.data(), false), 0);
    EXPECT_EQ(given, fresh);
    EXPECT_EQ(Read(*Cursor, given.data()).Val, test.Val);
    Cursor->CancelRecord();
  }
}

TEST_F(EditTest, HashIgnoresBlobReferencesAndAModifyKeepsTheNewerBlobValue) {
  MakeTable(false);
  Session->SetLockProtocol(TLockProtocol::lpOptimistic);
  auto written = Append({{}, 1, "Anna", {"pierwsza"}});
  TMD5Digest plain = Cursor->ComputeRecordHash(written.data());
  std::vector<std::uint8_t> moved = written;
  moved[Fields[3].Offset + 1] ^= 0x55;  // another first block, another stamp
  moved[Fields[3].Offset + 5] ^= 0x55;
  EXPECT_TRUE(DigestsEqual(plain, Cursor->ComputeRecordHash(moved.data())));
  const std::int32_t otherVal = 7;
  Cursor->PutField(kVal, moved.data(), false, true, &otherVal);
  EXPECT_FALSE(DigestsEqual(plain, Cursor->ComputeRecordHash(moved.data())));

  // The second cursor starts an edit; meanwhile the first rewrites only the
  // BLOB, which leaves the hash as it was.
  Second = Open();
  auto stale = Seek(1, Second.get());
  Second->StartEdit(stale.data());
  auto mine = Seek(1);
  Cursor->StartEdit(mine.data());
  Fill(*Cursor, mine.data(), {1, 1, "Anna", {"druga, dłuższa wartość notatki"}});
  Cursor->ModifyRecord(mine.data());
  // The second changes another field of its copy and posts.
  const std::int32_t val = 5;
  Second->PutField(kVal, stale.data(), false, true, &val);
  Second->ModifyRecord(stale.data());
  Second.reset();
  Reopen();
  const std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (TSeen{1, 5, "Anna", "druga, dłuższa wartość notatki"}));
}

// In a result table equal values hash equal: a text up to its terminator,
// and no hidden column at all.
TEST_F(EditTest, AResultTableHashesTextsToTheirTerminatorAndSkipsHiddenColumns) {
  std::vector<TFieldDescriptor> fields = testing::LayOut(
      {testing::Field("Name", dtString, 6), testing::Field("Val", dtInteger), testing::Field("Count", dtInteger)});
  fields[2].Hidden = true;
  {
    TSharedTable table(Dir);
    table.SetTableName("Wynik");
    table.CreateFiles(TTableHeaderSettings{}, fields, {DefaultPrimaryIndex()}, nullptr);
    table.Close({});
  }
  const auto hashes = [&](bool Result) {
    TEditCursor cursor(Dir);
    cursor.SetTableName("Wynik");
    cursor.ResultCursor = Result;
    cursor.OpenCursor();
    EXPECT_TRUE(cursor.GetFieldDef(3).Hidden);
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    const auto hashOf = [&](const char (&Name)[7], std::int32_t Val, std::int32_t Count) {
      std::fill(record.begin(), record.end(), 0);
      cursor.PutField(2, record.data(), false, true, &Val);
      cursor.PutField(3, record.data(), false, true, &Count);
      record[cursor.GetFieldDef(1).Offset] = 1;
      std::memcpy(record.data() + cursor.GetFieldDef(1).Offset + 1, Name, 6);
      return cursor.ComputeRecordHash(record.data());
    };
    const TMD5Digest plain = hashOf("ab\0\0\0\0", 1, 1);
    return std::vector<bool>{
        DigestsEqual(plain, hashOf("ab\0zzz", 1, 1)),      // leftovers after the terminator
        DigestsEqual(plain, hashOf("ab\0\0\0\0", 1, 9)),  // another hidden value
        DigestsEqual(plain, hashOf("ac\0\0\0\0", 1, 1)),  // another text
        DigestsEqual(plain, hashOf("ab\0\0\0\0", 2, 1))}; // another visible value
  };
  EXPECT_EQ(hashes(true), (std::vector<bool>{true, true, false, false}));
  // A table's own records keep every byte in their hash.
  EXPECT_EQ(hashes(false), (std::vector<bool>{false, false, false, false}));
}

// A hash handed to an append is written only while it can still be the
// record's: not when an auto-increment value is drawn into the record, nor
// when a trigger handler may have changed it.  A stand-in digest shows
// which one was written.
TEST_F(EditTest, AnAppendWritesAGivenHashOnlyForTheBytesItWasGivenFor) {
  MakeTable(true);
  TMD5Digest standIn{};
  standIn.Bytes[0] = 0x5A;
  struct TCase {
    const char* Name;
    std::optional<std::int32_t> Id;  // empty: drawn
    bool Handler;
    bool StandInWritten;
  };
  const TCase cases[] = {
      {"as given", 10, false, true},
      {"an identity drawn", std::nullopt, false, false},
      {"a handler that may change it", 20, true, false},
  };
  std::int32_t val = 0;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    if (test.Handler) {
      Engine.SetTriggerHook([](TTriggerKind, TDataSession*, std::uint8_t*, std::uint8_t*, std::int64_t, TDataCursor*,
                               std::string_view) {});
    }
    auto buffer = NewBuffer();
    Fill(*Cursor, buffer.data(), {test.Id, ++val, "Name " + std::to_string(val), {}});
    Cursor->AppendRecord(buffer.data(), {.Reposition = true, .Hash = &standIn});
    Engine.SetTriggerHook({});
    const std::int32_t id = TTableCursor::GetRecordID(buffer.data());
    ASSERT_GT(id, 0);
    std::vector<std::uint8_t> stored(buffer.size(), 0);
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(stored.data()) == 0 && TTableCursor::GetRecordID(stored.data()) != id) {
    }
    ASSERT_EQ(TTableCursor::GetRecordID(stored.data()), id);
    const TMD5Digest written = TTableCursor::GetRecordHash(stored.data());
    EXPECT_EQ(DigestsEqual(written, standIn), test.StandInWritten);
    if (!test.StandInWritten) {
      EXPECT_TRUE(DigestsEqual(written, Cursor->ComputeRecordHash(stored.data())));
    }
  }
}

// A hash handed to a modify is written only while it can still be the
// record's: not when a trigger handler may have changed the record.  A
// stand-in digest shows which one was written.
TEST_F(EditTest, AModifyWritesAGivenHashOnlyWhileNoHandlerCanChangeTheRecord) {
  MakeTable(true);
  Append({{}, 1, "Anna", {}});
  TMD5Digest standIn{};
  standIn.Bytes[0] = 0x5A;
  struct TCase {
    const char* Name;
    bool Handler;
    bool StandInWritten;
  };
  const TCase cases[] = {
      {"no handler", false, true},
      {"a handler that may change it", true, false},
  };
  std::int32_t val = 1;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    if (test.Handler) {
      Engine.SetTriggerHook([](TTriggerKind, TDataSession*, std::uint8_t*, std::uint8_t*, std::int64_t, TDataCursor*,
                               std::string_view) {});
    }
    std::vector<std::uint8_t> record = Seek(1);
    Cursor->StartEdit(record.data());
    ++val;
    Cursor->PutField(kVal, record.data(), false, true, &val);
    Cursor->ModifyRecord(record.data(), {.Hash = &standIn});
    Engine.SetTriggerHook({});
    const std::vector<std::uint8_t> stored = Seek(1);
    const TMD5Digest written = TTableCursor::GetRecordHash(stored.data());
    EXPECT_EQ(DigestsEqual(written, standIn), test.StandInWritten);
    if (!test.StandInWritten) {
      EXPECT_TRUE(DigestsEqual(written, Cursor->ComputeRecordHash(stored.data())));
    }
  }
}

TEST_F(EditTest, TriggerLoopCallsHooksInOrderAndFollowsTheErrorAction) {
  MakeTable(true);
  Append({{}, 1, "Anna", {}});
  std::vector<int> kinds;
  Engine.SetTriggerHook([&](TTriggerKind Kind, TDataSession*, std::uint8_t*, std::uint8_t* NewRecord,
                            std::int64_t, TDataCursor*, std::string_view) {
    kinds.push_back(static_cast<int>(Kind));
    // A before-insert handler that makes a duplicate name unique.
    if (Kind == TTriggerKind::BeforeInsert && kinds.size() > 1) {
      Cursor->PutField(kName, NewRecord, false, true, "Anna 2");
    }
  });
  TTriggerErrorAction choice = TTriggerErrorAction::Retry;
  int errors = 0;
  Engine.SetTriggerErrorHook([&](TTriggerErrorKind, TDataSession*, TTriggerErrorAction& Action,
                                 const std::exception&, std::uint8_t*, std::uint8_t*, std::int64_t,
                                 TDataCursor*, std::string_view) {
    ++errors;
    Action = choice;
  });
  Append({{}, 2, "Anna", {}});  // fails once, the retry's before-trigger renames it
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(errors, 1);

  kinds.clear();
  choice = TTriggerErrorAction::Abort;
  Engine.SetTriggerHook([&](TTriggerKind Kind, TDataSession*, std::uint8_t*, std::uint8_t*,
                            std::int64_t, TDataCursor*, std::string_view) {
    kinds.push_back(static_cast<int>(Kind));
  });
  EXPECT_THROW(Append({{}, 3, "Anna", {}}), TEngineAbort);
  choice = TTriggerErrorAction::Fail;
  EXPECT_EQ(CodeOf([&] { Append({{}, 3, "Anna", {}}); }), ORVANE_KEYVIOL);
  auto record = Seek(1);
  Cursor->DeleteRecord(record.data(), true);
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 4, 5}));
  // NoTriggers: neither hook runs.
  Cursor->NoTriggers = true;
  kinds.clear();
  Append({{}, 4, "Dorota", {}});
  EXPECT_TRUE(kinds.empty());
  EXPECT_EQ(Verified().size(), 2u);
}

TEST_F(EditTest, ReadOnlyCursorsAreRefusedAndCloneCopiesValuesWithoutAutoIncrement) {
  MakeTable(true);
  Append({{}, 1, "Anna", {"treść"}});
  auto buffer = NewBuffer();
  Cursor->SetToBegin();
  Cursor->GetNextRecord(buffer.data());
  auto clone = NewBuffer();
  ASSERT_EQ(Cursor->CloneCurrentRecord(clone.data()), 0);
  Cursor->PutField(kName, clone.data(), false, true, "Kopia");
  Cursor->AppendRecord(clone.data(), {.Reposition = true});
  const std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (TSeen{2, 1, "Kopia", "treść"}));

  Cursor->ReadOnly = true;
  EXPECT_EQ(CodeOf([&] { Append({{}, 5, "Ewa", {}}); }), ORVANE_OSEACCES);
  Cursor->ReadOnly = false;
}

// A record changed step by step, each step touching few of the bytes its
// keys are made of; after each, every index holds the key each record makes
// now, pointing at it, and nothing else.
// Appends while the keys are deferred with their unique check: a repeated
// key of a unique index the deferral still holds fails its build; once the
// index went past the budget (its keys inserted, no longer deferred), the
// append that repeats a key is refused itself.
TEST_F(EditTest, AnAppendChecksTheUniqueIndexesItsDeferralNoLongerHolds) {
  const struct {
    std::size_t Budget;
    bool RefusedAtAppend;
  } cases[] = {{TDeferredIndexKeys::kDefaultBudget, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.Budget));
    if (Cursor != nullptr) {
      Cursor.reset();
      Dir->DeleteTableFiles("Osoby");
    }
    MakeTable(true);
    TDeferredIndexKeys deferred(*Cursor, true, c.Budget, true);
    const auto append = [&](std::int32_t Id, const char* Name) {
      std::vector<std::uint8_t> buffer = NewBuffer();
      Fill(*Cursor, buffer.data(), {Id, Id, Name, {}});
      Cursor->AppendRecord(buffer.data());
    };
    append(1, "Anna");
    append(2, "Beata");
    if (c.RefusedAtAppend) {
      EXPECT_FALSE(deferred.HoldsFirst(3));
      EXPECT_EQ(CodeOf([&] { append(3, "Anna"); }), ORVANE_KEYVIOL);
      EXPECT_EQ(CodeOf([&] { append(2, "Celina"); }), ORVANE_KEYVIOL);
      deferred.BuildAll();
      EXPECT_EQ(Verified().size(), 2u);
    } else {
      EXPECT_TRUE(deferred.HoldsFirst(3));
      append(3, "Anna");
      EXPECT_EQ(CodeOf([&] { deferred.BuildAll(); }), ORVANE_KEYVIOL);
    }
  }
}

// A deferral's build finds a repeated key of a unique index wherever it
// lies: among keys that came in order (found by the pass that sees them in
// order) or not, in an index of plain bytes (the identifier) or of text (the
// name).
TEST_F(EditTest, ADeferredBuildFindsARepeatedUniqueKeyWhereverItLies) {
  const struct {
    const char* Name;
    std::vector<std::int32_t> Ids;
    std::vector<const char*> Names;
    bool Repeated;
  } cases[] = {
      {"in order", {1, 2, 3, 4}, {"Anna", "Beata", "Celina", "Dorota"}, false},
      {"out of order", {4, 2, 3, 1}, {"Dorota", "Beata", "Celina", "Anna"}, false},
      {"an identifier in order, repeated last", {1, 2, 3, 3}, {"Anna", "Beata", "Celina", "Dorota"}, true},
      {"an identifier in order, repeated first", {1, 1, 2, 3}, {"Anna", "Beata", "Celina", "Dorota"}, true},
      {"an identifier out of order, repeated", {3, 1, 2, 3}, {"Anna", "Beata", "Celina", "Dorota"}, true},
      {"a name in order, repeated", {1, 2, 3, 4}, {"Anna", "Beata", "Beata", "Dorota"}, true},
      {"a name out of order, repeated", {1, 2, 3, 4}, {"Dorota", "Beata", "Celina", "Beata"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (Cursor != nullptr) {
      Cursor.reset();
      Dir->DeleteTableFiles("Osoby");
    }
    MakeTable(true);
    TDeferredIndexKeys deferred(*Cursor, true, TDeferredIndexKeys::kDefaultBudget, true);
    for (std::size_t i = 0; i < c.Ids.size(); ++i) {
      std::vector<std::uint8_t> buffer = NewBuffer();
      Fill(*Cursor, buffer.data(), {c.Ids[i], c.Ids[i], c.Names[i], {}});
      Cursor->AppendRecord(buffer.data());
    }
    if (c.Repeated) {
      EXPECT_EQ(CodeOf([&] { deferred.BuildAll(); }), ORVANE_KEYVIOL);
    } else {
      deferred.BuildAll();
      EXPECT_EQ(Verified().size(), c.Ids.size());
    }
  }
}

// A run of appends in a transaction leaves each row it put in and the
// cursor's current record as appends one at a time do, also when a row of
// the run repeats a unique key: the rows before it stay in.
TEST_F(EditTest, ARunOfAppendsLeavesItsRowsAndTheCurrentRecordAsAppendsOneByOne) {
  std::vector<TFieldDescriptor> fields = TableFields();
  fields.resize(3);  // no BLOB field: a run builds its records in the rows
  const std::vector<TIndexDescriptor> indexes = {IndexOver(fields, "", {kId}, true),
                                                 IndexOver(fields, "ByVal", {kVal}, false)};
  const struct {
    const char* Name;
    std::vector<TRow> Rows;
    std::size_t In;
  } cases[] = {
      {"every row goes in", {{{}, 5, "Anna", {}}, {7, 3, "Beata", {}}, {{}, 5, "Celina", {}}}, 3},
      {"the third row repeats an identifier",
       {{{}, 5, "Anna", {}}, {7, 3, "Beata", {}}, {7, 1, "Celina", {}}, {{}, 2, "Dorota", {}}},
       2},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each way into a table of its own: the run, and appends one by one.
    std::vector<std::vector<std::uint8_t>> rows[2];
    std::vector<std::uint8_t> current[2];
    std::size_t appended[2] = {0, 0};
    std::unique_ptr<TEditCursor> cursors[2];
    for (int way = 0; way < 2; ++way) {
      const std::string name = "Run" + std::to_string(++made);
      TSharedTable table(Dir);
      table.SetTableName(name);
      TIndexDescriptor text = TextIndexDefinition();
      table.CreateFiles({}, fields, indexes, &text);
      table.Close({});
      cursors[way] = std::make_unique<TEditCursor>(Dir);
      cursors[way]->SetTableName(name);
      cursors[way]->OpenCursor();
    }
    Dir->StartTransaction({});
    for (int way = 0; way < 2; ++way) {
      TEditCursor& cursor = *cursors[way];
      for (const TRow& row : c.Rows) {
        rows[way].emplace_back(cursor.GetRecordSize(), 0);
        Fill(cursor, rows[way].back().data(), row);
      }
      std::vector<std::uint8_t*> pointers;
      for (std::vector<std::uint8_t>& row : rows[way]) pointers.push_back(row.data());
      const int code = CodeOf([&] {
        if (way == 0) {
          cursor.AppendRecords(pointers.data(), pointers.size(), nullptr, appended[way]);
          return;
        }
        for (; appended[way] < pointers.size(); ++appended[way]) {
          cursor.AppendRecord(pointers[appended[way]]);
        }
      });
      EXPECT_EQ(code, c.In < c.Rows.size() ? ORVANE_KEYVIOL : 0);
      current[way].assign(cursor.CurrentRecord(), cursor.CurrentRecord() + cursor.GetRecordSize());
    }
    Dir->Commit({.EndTransaction = true});
    EXPECT_EQ(appended[0], c.In);
    EXPECT_EQ(appended[1], c.In);
    for (std::size_t i = 0; i < c.In; ++i) EXPECT_EQ(rows[0][i], rows[1][i]) << "row " << i;
    EXPECT_EQ(current[0], current[1]);
    EXPECT_EQ(cursors[0]->GetTable()->GetDataFile()->GetRecordCount(), static_cast<std::int64_t>(c.In));
  }
}

TEST_F(EditTest, AModifyLeavesEveryIndexHoldingTheKeysTheRecordsMakeNow) {
  const std::vector<TFieldDescriptor> fields = TableFields();
  TIndexDescriptor byName = IndexOver(fields, "ByName", {kName}, true);
  byName.CaseInsensitive = true;
  TIndexDescriptor byValName = IndexOver(fields, "ByValName", {kVal, kName}, false);
  byValName.FieldDescending[1] = 1;
  byValName.Descending = true;
  MakeTable(true, {IndexOver(fields, "", {kId}, true), byName, byValName});
  Append({{}, 4, "Anna", {}});
  Append({{}, 0, "beata", {}});
  Append({{}, 4, "Celina", {}});
  const auto put = [](int Field, const void* Value) {
    return [=](TEditCursor& C, std::uint8_t* Record) { C.PutField(Field, Record, false, true, Value); };
  };
  static constexpr std::int32_t kSix = 6;
  const struct {
    const char* Step;
    std::function<void(TEditCursor&, std::uint8_t*)> Change;
  } steps[] = {
      {"0 becomes NULL: only the null byte differs", put(kVal, nullptr)},
      {"a change of case, equal in the case-insensitive index", put(kName, "Beata")},
      {"the text's last byte, a descending second key field", put(kName, "Beatb")},
      {"NULL becomes a value equal to another record's", put(kVal, &kSix)},
      {"an unindexed field only",
       [](TEditCursor& C, std::uint8_t* Record) {
         C.OpenBlob(kMemo, Record, kBlobModeWrite, false, false);
         C.PutBlob(kMemo, Record, 0, "nowa", 4, false);
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Step);
    std::vector<std::uint8_t> record = Seek(2);
    Cursor->StartEdit(record.data());
    step.Change(*Cursor, record.data());
    Cursor->ModifyRecord(record.data());
    ExpectEveryIndexHoldsTheKeysOf({1, 2, 3});
    EXPECT_EQ(Verified().size(), 3u);
  }
}

// A modify replaces the keys of the record as it is stored when it posts,
// not of the image its edit started from: a cursor sharing the exclusive
// table uncounted may change the record in between.
TEST_F(EditTest, AModifyReplacesTheKeysOfTheRecordAsStoredWhenItPosts) {
  MakeTable(true);
  for (int i = 1; i <= 3; ++i) Append({{}, i, "N" + std::to_string(i), {}});
  Second = std::make_unique<TEditCursor>(Dir);
  Second->SetTableName("Osoby");
  Second->Exclusive = true;
  Second->NotCounted = true;
  Second->OpenCursor();
  std::vector<std::uint8_t> mine = Seek(2);
  ASSERT_EQ(Cursor->StartEdit(mine.data()), 0);
  std::vector<std::uint8_t> theirs = Seek(2, Second.get());
  Second->StartEdit(theirs.data());
  constexpr std::int32_t kTheirVal = 200;
  Second->PutField(kVal, theirs.data(), false, true, &kTheirVal);
  Second->ModifyRecord(theirs.data());
  Cursor->PutField(kName, mine.data(), false, true, "Mine");
  Cursor->ModifyRecord(mine.data());
  ExpectEveryIndexHoldsTheKeysOf({1, 2, 3});
  const std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], (TSeen{2, 2, "Mine", ""}));
}

}  // namespace
}  // namespace orvane::edit_tests
