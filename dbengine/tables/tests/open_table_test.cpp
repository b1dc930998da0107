// The shared open table inside a database folder: one object per table and
// folder, its open, close, flush and discard, index-file recreation, passwords,
// read-only folders and files, and deleting and renaming table files that may
// be open elsewhere.
#include "dbengine/tables/open_table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/temp_files.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A file that is missing or can't be opened comes back as an empty vector, because the failed
// stream is at its end at once. Two missing files would therefore compare equal, so a test that
// must know a file is there asks fs::exists too.
std::vector<std::uint8_t> ReadAll(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the first four bytes of a table file together, lowest byte first: 01 02 00 00 gives 1 + 2 *
// 256 = 513. A file shorter than four bytes, or a missing one, gives 0, the same as a stored
// counter of 0.
std::uint32_t ChangeCounterOnDisk(const fs::path& Path) {
  const auto bytes = ReadAll(Path);
  if (bytes.size() < 4) return 0;
  // The top byte is widened to unsigned before the shift: as a plain int, a byte of 128 or more
  // shifted by 24 wouldn't fit.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

using testing::CodeOf;

// The smallest field list CreateFiles is given here. DataType is set before CalcFieldPhysicalSize,
// which works the size out from the descriptor; the blob test later reads that size to place a
// second field.
std::vector<TFieldDescriptor> OneIntegerField() {
  TFieldDescriptor field;
  field.FieldNo = 1;
  field.Name = "Ile";
  field.DataType = dtInteger;
  CalcFieldPhysicalSize(field);
  field.Offset = 25;
  return {field};
}

// A fresh folder under Base (another file system than the scratch folder's),
// or "" when Base can't hold one.
std::string MakeFolderUnder(const char* Base) {
  // mkdtemp writes the chosen letters over the six X in place, so the same string holds the
  // finished path afterwards.
  std::string pattern = std::string(Base) + "/orvane-table-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Two sessions of one process on the same folder: A with DirA stands for the user under test, B
// with DirB for somebody else. Each has its own table objects, so what one does reaches the other
// only through the files and the locks.
class OpenTableTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    A = Session.get();
    DirA = Dir;
    Other = NewSession(&DirB);
    B = Other.get();
  }
  void TearDown() override {
    // The second session goes first, while what the base fixture set up still stands. The extra
    // folders go last, because tests open them through A's session.
    Other.reset();
    EngineTest::TearDown();
    for (const auto& folder : ExtraFolders) fs::remove_all(folder);
  }

  fs::path File(const std::string& Name) const { return fs::path(Folder) / Name; }

  // Makes the three files of a table through a scratch shared table.
  void CreateTable(TDataDirectory* Directory, const std::string& Name,
                   const TTableHeaderSettings& Settings = {}) {
    // This object is not opened through the folder, so it doesn't count in OpenTableCount, and
    // each test starts with the files made but nothing open. The ASSERT at the end leaves only
    // this helper; the calling test goes on.
    TSharedTable table(Directory);
    table.SetTableName(Name);
    table.CreateFiles(Settings, OneIntegerField(), {}, nullptr);
    table.Close({});
    ASSERT_FALSE(table.IsOpen());
  }

  // Every successful call adds a cursor to the returned object and needs one CloseTable on the
  // same folder. The object belongs to the folder, not to the caller.
  TSharedTable* Open(TDataDirectory* Directory, const std::string& Name, bool Exclusive = false,
                     bool Temporary = false) {
    return Directory->OpenTable(Name, "", {.Temporary = Temporary, .Exclusive = Exclusive});
  }

  // Folders made outside the scratch folder. A test adds each one as soon as it exists, so that
  // TearDown removes it even when a later check fails.
  std::vector<std::string> ExtraFolders;
  TEngineSession* A = nullptr;
  TEngineSession* B = nullptr;
  // A test that closes and reopens the folder must set this anew, as the old pointer is of no use
  // after CloseDirectory.
  TDataDirectory* DirA = nullptr;
  TDataDirectory* DirB = nullptr;
  // Owns the session that B points to; B and DirB are not to be used once this is reset.
  std::unique_ptr<TEngineSession> Other;
};

TEST_F(OpenTableTest, CursorsOfOneFolderShareOneObject) {
  CreateTable(DirA, "klienci");
  TSharedTable* first = Open(DirA, "klienci");
  // The lookup drops the spaces around the name and ignores its case, so this finds the object
  // already open instead of making a second one over the same files.
  TSharedTable* second = Open(DirA, " KLIENCI ");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->CursorCount(), 2);
  EXPECT_EQ(DirA->OpenTableCount(), 1u);
  EXPECT_EQ(first->GetTableName(), "klienci");
  EXPECT_EQ(first->GetDatabaseName(), Scratch.Path());
  EXPECT_FALSE(first->IndexRecreated());
  // Registered in the lock file.
  ASSERT_NE(first->LockState(), nullptr);
  EXPECT_EQ(first->LockState(), DirA->Locks()->FindTable("klienci"));

  // Another session has its own object over the same files.
  TSharedTable* other = Open(DirB, "klienci");
  EXPECT_NE(other, first);

  // The count goes from 2 to 1, so the files must stay open. The second close takes it to 0 and
  // the folder drops the object, after which the test no longer touches it.
  DirA->CloseTable(first, {});
  EXPECT_TRUE(first->IsOpen());
  EXPECT_TRUE(first->GetDataFile()->Opened);
  DirA->CloseTable(first, {});
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
  // The object belongs to DirB. DirA looks only among its own tables and answers that there is no
  // such table.
  EXPECT_EQ(CodeOf([&] { DirA->CloseTable(other, {}); }), ORVANE_OSENOENT);
}

TEST_F(OpenTableTest, ExclusiveUseIsRefusedWhileTheTableIsInUse) {
  CreateTable(DirA, "klienci");
  TSharedTable* shared = Open(DirA, "klienci");
  EXPECT_EQ(CodeOf([&] { Open(DirA, "klienci", true); }), ORVANE_OSEACCES);
  // Another session can't take the files for itself either.
  EXPECT_EQ(CodeOf([&] { Open(DirB, "klienci", true); }), ORVANE_OSEACCES);
  // A refused open must take back the entry it began, or the folder would go on listing a table
  // that has no files open.
  EXPECT_EQ(DirB->OpenTableCount(), 0u);
  DirA->CloseTable(shared, {});

  TSharedTable* exclusive = Open(DirA, "klienci", true);
  EXPECT_EQ(exclusive->LockState(), nullptr);  // no lock-file locks at all
  EXPECT_EQ(CodeOf([&] { Open(DirA, "klienci"); }), ORVANE_OSEACCES);
  EXPECT_EQ(CodeOf([&] { Open(DirB, "klienci"); }), ORVANE_OSEACCES);
  // The two refused opens must not have been counted as cursors; otherwise the single close below
  // would leave the table open.
  EXPECT_EQ(exclusive->CursorCount(), 1);
  DirA->CloseTable(exclusive, {});
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
}

TEST_F(OpenTableTest, KeptOpenTablesStayWithTheirFiles) {
  CreateTable(DirA, "klienci");
  DirA->KeepTablesOpen = true;
  TSharedTable* table = Open(DirA, "klienci");
  // Noted before the close, to tell a table whose files stayed open from one opened afresh.
  const std::int32_t handle = table->GetDataFile()->Handle();
  DirA->CloseTable(table, {});
  ASSERT_EQ(DirA->OpenTableCount(), 1u);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_EQ(table->CursorCount(), 0);
  TSharedTable* again = Open(DirA, "klienci");
  EXPECT_EQ(again, table);
  EXPECT_EQ(again->GetDataFile()->Handle(), handle);  // not reopened
  DirA->CloseTable(again, {});
  DirA->CloseUnusedTables();
  EXPECT_EQ(DirA->OpenTableCount(), 1u);  // still kept: not exclusive
  // To another session the kept files are in use; to their own folder they
  // are no other user: its exclusive opening closes them and has the table
  // alone, which is not kept once closed.
  EXPECT_EQ(CodeOf([&] { Open(DirB, "klienci", true); }), ORVANE_OSEACCES);
  // From here on only this pointer is used: the exclusive opening has closed the kept files that
  // the earlier pointers stood for.
  TSharedTable* alone = Open(DirA, "klienci", true);
  EXPECT_TRUE(alone->Exclusive);
  EXPECT_EQ(alone->CursorCount(), 1);
  EXPECT_EQ(CodeOf([&] { Open(DirA, "klienci"); }), ORVANE_OSEACCES);
  EXPECT_EQ(CodeOf([&] { Open(DirB, "klienci"); }), ORVANE_OSEACCES);
  DirA->CloseTable(alone, {});
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
}

TEST_F(OpenTableTest, MissingDataFileLeavesNothingBehind) {
  EXPECT_EQ(CodeOf([&] { Open(DirA, "brak"); }), ORVANE_OSENOENT);
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
  // The data file has to be found before a missing index file is made anew. In the other order a
  // mistyped name would leave a lone brak.idx in the folder.
  EXPECT_FALSE(fs::exists(File("brak.idx")));
}

TEST_F(OpenTableTest, OnlyAMissingIndexFileIsRecreated) {
  CreateTable(DirA, "klienci");
  fs::remove(File("klienci.idx"));
  TSharedTable* table = Open(DirA, "klienci");
  // The table opens normally, so this flag is how a caller learns that the index file it now uses
  // is a new one.
  EXPECT_TRUE(table->IndexRecreated());
  EXPECT_TRUE(fs::exists(File("klienci.idx")));
  EXPECT_TRUE(table->GetIndexFile()->HasDefaultPrimary());
  DirA->CloseTable(table, {});

  // An index file that can't be read is kept as it is and the open fails.
  std::vector<std::uint8_t> damaged = ReadAll(File("klienci.idx"));
  // Cuts the index file that was just recreated down to its first 100 bytes. The file exists but
  // is incomplete, which must not be treated like a missing one.
  damaged.resize(100);
  {
    // The inner block closes the stream, so all 100 bytes are in the file before the open below
    // reads it.
    std::ofstream out(File("klienci.idx"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(damaged.data()), 100);
  }
  EXPECT_EQ(CodeOf([&] { Open(DirA, "klienci"); }), ORVANE_READERR);
  EXPECT_EQ(ReadAll(File("klienci.idx")), damaged);
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
}

TEST_F(OpenTableTest, AChangeOfTheIndexFileAloneMovesTheDataChangeCounter) {
  CreateTable(DirA, "klienci");
  TSharedTable* table = Open(DirA, "klienci");
  TSharedTable* other = Open(DirB, "klienci");
  const std::uint32_t before = ChangeCounterOnDisk(File("klienci.dat"));
  EXPECT_FALSE(other->CheckForChanges());
  // Only the index header is marked, yet the flush must also raise the counter in klienci.dat: a
  // counter of 7 there has to read 8 afterwards. Otherwise the other session would go on using
  // index data it already holds.
  table->GetIndexFile()->MarkHeaderChanged();
  table->FlushBuffers({.Trim = true, .ForceSystemFlush = true});
  EXPECT_EQ(ChangeCounterOnDisk(File("klienci.dat")), before + 1);
  // The other session sees it once.
  EXPECT_TRUE(other->CheckForChanges());
  // The check that answered true also took over the new counter, so the same change is not
  // reported twice.
  EXPECT_FALSE(other->CheckForChanges());
  // Nothing to write: nothing moves.
  table->FlushBuffers({.Trim = true});
  EXPECT_EQ(ChangeCounterOnDisk(File("klienci.dat")), before + 1);
}

TEST_F(OpenTableTest, ClosingExclusiveTablesFlushesOrDiscards) {
  CreateTable(DirA, "stala");
  CreateTable(DirA, "robocza");
  TTableHeaderSettings changed;
  changed.Description = "zmieniony opis";

  TSharedTable* kept = Open(DirA, "stala", true);
  // This alters the header held in memory. The close with default options has to write it, and the
  // test proves that by reading the description through a newly opened table.
  kept->SetHeaderInfo(changed);
  DirA->CloseTable(kept, {});
  TSharedTable* check = Open(DirA, "stala");
  EXPECT_EQ(check->GetDataFile()->GetDescription(), "zmieniony opis");
  DirA->CloseTable(check, {});

  // A temporary table's files go when it closes; a second link keeps the
  // content to look at.
  const auto before = ReadAll(File("robocza.dat"));
  fs::create_hard_link(File("robocza.dat"), File("robocza.kopia"));
  TSharedTable* work = Open(DirA, "robocza", true, true);
  work->SetHeaderInfo(changed);
  // The hard link names the same file content, so any header bytes written during this close would
  // show in robocza.kopia. With Discard the changed description must be dropped before the files
  // go.
  DirA->CloseTable(work, {.Discard = true});
  EXPECT_FALSE(fs::exists(File("robocza.dat")));
  EXPECT_EQ(ReadAll(File("robocza.kopia")), before);
}

TEST_F(OpenTableTest, RollbackLeavesTheFilesAsTheyWere) {
  CreateTable(DirA, "klienci");
  TSharedTable* table = Open(DirA, "klienci");
  const auto data = ReadAll(File("klienci.dat"));
  const auto index = ReadAll(File("klienci.idx"));
  table->StartTransaction();
  TTableHeaderSettings changed;
  changed.Description = "w transakcji";
  table->SetHeaderInfo(changed);
  table->GetIndexFile()->MarkHeaderChanged();
  // Asks for both headers to be written outright. Inside a transaction even that must not reach
  // klienci.dat, because other sessions would read changes that may still be taken back.
  table->FlushBuffers({.Trim = true, .Headers = {.Data = true, .Index = true}});
  EXPECT_EQ(ReadAll(File("klienci.dat")), data);
  // Ending without a commit is the rollback. The header held in memory has to go back as well as
  // the files, so the description is checked after the bytes.
  table->EndTransaction();
  EXPECT_EQ(ReadAll(File("klienci.dat")), data);
  EXPECT_EQ(ReadAll(File("klienci.idx")), index);
  EXPECT_EQ(table->GetDataFile()->GetDescription(), "");
}

// A rollback may take the headers held at the start instead of reading
// them: both leave the files and the headers held as they were.  Images are
// only offered while no header has changes the files lack.
TEST_F(OpenTableTest, RollbackFromTheHeadersHeldAtTheStartMatchesOneThatReadsThem) {
  CreateTable(DirA, "klienci");
  TSharedTable* table = Open(DirA, "klienci");
  const auto data = ReadAll(File("klienci.dat"));
  const auto index = ReadAll(File("klienci.idx"));
  TTableHeaderSettings changed;
  changed.Description = "w transakcji";
  // The second round starts from the state the first one put back, so a rollback that left
  // anything behind would also upset the round after it.
  for (const bool fromImages : {false, true}) {
    SCOPED_TRACE(fromImages);
    table->StartTransaction();
    // Must be taken before SetHeaderInfo. Once a header holds changes the files lack, the call
    // answers nothing, as the check further down shows.
    const std::optional<TTableHeaderImages> atStart = table->WrittenHeaderImages();
    ASSERT_TRUE(atStart.has_value());
    table->SetHeaderInfo(changed);
    table->GetIndexFile()->MarkHeaderChanged();
    EXPECT_FALSE(table->WrittenHeaderImages().has_value());
    // A null pointer makes the rollback read the headers from the files. Otherwise it takes them
    // from atStart, which stays alive until the checks below are done.
    table->EndTransaction(fromImages ? &*atStart : nullptr);
    EXPECT_EQ(ReadAll(File("klienci.dat")), data);
    EXPECT_EQ(ReadAll(File("klienci.idx")), index);
    EXPECT_EQ(table->GetDataFile()->GetDescription(), "");
    EXPECT_EQ(table->GetDataFile()->HeaderImage(), atStart->Data);
    EXPECT_EQ(table->GetIndexFile()->HeaderImage(), atStart->Index);
    // A header still marked as modified would be written by a later flush and move the counters,
    // though the transaction was taken back.
    EXPECT_FALSE(table->GetDataFile()->HeaderModified() || table->GetIndexFile()->HeaderModified());
  }
}

TEST_F(OpenTableTest, ListedTransactionHoldsTheTransactionByteUntilCommit) {
  CreateTable(DirA, "klienci");
  // No retries, so the write lock refused further down fails without more attempts.
  Engine.TableWriteLockRetryCount = 0;
  TSharedTable* table = Open(DirA, "klienci");
  TSharedTable* other = Open(DirB, "klienci");
  // The folder's state is set by hand and the transaction started on the table itself, so the test
  // can follow this one table. Both flags are cleared at the end, before teardown closes the
  // folder.
  DirA->InTransaction = true;
  DirA->RestrictedTransaction = true;
  table->StartTransaction();
  EXPECT_TRUE(table->GetInTransaction());
  EXPECT_TRUE(table->LockState()->HasMark(TTableMarks::kTransMark));
  // Writers of other sessions wait; readers don't.
  EXPECT_EQ(CodeOf([&] { other->LockState()->WriteLock(true); }), ORVANE_WRITELOCK);
  EXPECT_TRUE(other->LockState()->ReadLock());
  other->LockState()->ReadUnlock();

  // A commit that keeps the transaction writes and keeps the byte.
  const std::uint32_t before = ChangeCounterOnDisk(File("klienci.dat"));
  table->GetIndexFile()->MarkHeaderChanged();
  // EndTransaction is not set, so the changes go to disk but the transaction goes on. Only the
  // index header was marked, and still the data file's counter moves by one.
  table->CommitTransaction({});
  EXPECT_EQ(ChangeCounterOnDisk(File("klienci.dat")), before + 1);
  EXPECT_TRUE(table->GetInTransaction());
  EXPECT_TRUE(table->LockState()->HasMark(TTableMarks::kTransMark));
  table->CommitTransaction({.ForceFlush = true, .EndTransaction = true});
  EXPECT_FALSE(table->GetInTransaction());
  // The commit that ends the transaction must let go of its mark as well; the write lock taken
  // next by the other session shows that the way is free.
  EXPECT_EQ(table->LockState()->Marks(), 0);
  EXPECT_TRUE(other->LockState()->WriteLock(true));
  other->LockState()->WriteUnlock(true);
  DirA->InTransaction = false;
  DirA->RestrictedTransaction = false;
}

TEST_F(OpenTableTest, TablesOpenedDuringAFolderWideTransactionJoinIt) {
  CreateTable(DirA, "klienci");
  // Started while the folder has no table open, so the table opened next can only get its
  // transaction and its mark from the folder's own state.
  DirA->StartTransaction({});
  TSharedTable* table = Open(DirA, "klienci");
  EXPECT_TRUE(table->GetInTransaction());
  EXPECT_TRUE(table->LockState()->HasMark(TTableMarks::kTransMark));
  // Closing the cursor keeps the table: the transaction still holds it.
  DirA->CloseTable(table, {});
  ASSERT_EQ(DirA->OpenTableCount(), 1u);
  EXPECT_TRUE(table->IsOpen());
  // Fetched while the table is still open. The commit closes the table, but the marks belong to
  // the folder's lock file and can be read afterwards.
  TTableMarks* locks = table->LockState();
  // Ending the transaction closes the tables no cursor uses.
  DirA->CommitIfActive();
  EXPECT_FALSE(DirA->InTransaction);
  EXPECT_EQ(locks->Marks(), 0);
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
}

// Adds an encrypted table to the two sessions. The tests open it through B, which was given no
// password, so what B adds or its hook supplies decides the result.
class PasswordTableTest : public OpenTableTest {
 protected:
  void SetUp() override {
    OpenTableTest::SetUp();
    TTableHeaderSettings settings;
    settings.Encrypted = true;
    settings.Password = "tajne";
    CreateTable(DirA, "sejf", settings);
    // Cleared after the creation, so that A is left holding no password for the table either.
    A->RemoveAllPasswords();
  }
};

TEST_F(PasswordTableTest, NoPasswordAndNoHookRefuses) {
  EXPECT_EQ(CodeOf([&] { Open(DirB, "sejf"); }), ORVANE_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(DirB->OpenTableCount(), 0u);
  B->AddPassword("inne");
  // A wrong password gets the same answer as none at all.
  EXPECT_EQ(CodeOf([&] { Open(DirB, "sejf"); }), ORVANE_NOTSUFFTABLERIGHTS);
}

TEST_F(PasswordTableTest, HookThatAddsTheRightPasswordOpensTheTable) {
  int asked = 0;
  B->SetPasswordHook([&] {
    // The first call adds "zle" and takes asked from 0 to 1; the open is tried again, fails, and
    // the second call adds "tajne" and takes asked to 2. Answering true means "try again".
    B->AddPassword(asked++ == 0 ? "zle" : "tajne");
    return true;
  });
  TSharedTable* table = Open(DirB, "sejf");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(table->GetPassword(), "tajne");
  EXPECT_TRUE(table->GetEncrypted());
  // Removing the session's password leaves the open table working.
  B->RemovePassword("tajne");
  table->GetIndexFile()->MarkHeaderChanged();
  // Writes an encrypted file's header after the session has dropped the password, so the table has
  // to rely on the one it keeps itself.
  table->FlushBuffers({.Trim = true, .Headers = {.Index = true}});
  DirB->CloseTable(table, {});
}

TEST_F(PasswordTableTest, HookThatAnswersTrueWithoutAddingAnythingStops) {
  int asked = 0;
  B->SetPasswordHook([&] {
    ++asked;
    B->AddPassword("zle");  // the same wrong text every time: nothing new after the first
    return true;
  });
  EXPECT_EQ(CodeOf([&] { Open(DirB, "sejf"); }), ORVANE_NOTSUFFTABLERIGHTS);
  // The first call adds something new, which earns another try. The second adds nothing new, and
  // that ends the open. If the hook's true alone decided, this would loop for ever.
  EXPECT_EQ(asked, 2);
}

TEST_F(OpenTableTest, ReadOnlyFolderRefusesEveryWrite) {
  CreateTable(DirA, "klienci");
  // Both sessions let go of the folder first, so that the next opening meets the lock file with
  // its changed permissions instead of using one already open for writing.
  A->CloseDirectory(DirA);
  B->CloseDirectory(DirB);
  fs::permissions(File("orvane.lck"), fs::perms::owner_read);
  TDataDirectory* readOnly = A->OpenDirectory("Dane", Folder, false, false);
  ASSERT_TRUE(readOnly->ReadOnly());
  TSharedTable* table = Open(readOnly, "klienci");
  // The table's own files can still be written; it is read-only because its folder is.
  EXPECT_TRUE(table->ReadOnly);
  EXPECT_EQ(CodeOf([&] { readOnly->CheckWritable("klienci"); }), ORVANE_OSEACCES);
  DirA = readOnly;
  DirA->CloseTable(table, {});
  EXPECT_EQ(CodeOf([&] { DirA->DeleteTable("klienci"); }), ORVANE_OSEACCES);
  EXPECT_EQ(CodeOf([&] { DirA->RenameTable("klienci", nullptr, false, "nowa"); }), ORVANE_OSEACCES);
  EXPECT_TRUE(fs::exists(File("klienci.dat")));
}

TEST_F(OpenTableTest, ReadOnlyFilesTakeNoLocks) {
  CreateTable(DirA, "archiwum");
  for (const char* name : {"archiwum.dat", "archiwum.idx"}) {
    fs::permissions(File(name), fs::perms::owner_read | fs::perms::group_read);
  }
  TSharedTable* table = Open(DirA, "archiwum");
  EXPECT_TRUE(table->ReadOnly);
  EXPECT_TRUE(table->ReadOnlyFile());
  EXPECT_EQ(table->LockState(), nullptr);
  // The lock file itself can be written here, so it is the table's read-only files that keep the
  // table out of it.
  EXPECT_EQ(DirA->Locks()->FindTable("archiwum"), nullptr);
  DirA->CloseTable(table, {});

  // Nothing is written beside read-only files: a missing index file is not made.
  fs::remove(File("archiwum.idx"));
  EXPECT_EQ(CodeOf([&] { Open(DirA, "archiwum"); }), ORVANE_OSENOENT);
  EXPECT_FALSE(fs::exists(File("archiwum.idx")));
}

TEST_F(OpenTableTest, DeletingRefusesTablesOpenElsewhere) {
  CreateTable(DirA, "klienci");
  TSharedTable* inB = Open(DirB, "klienci");
  // The refusal has to come before the first file is touched. Removing one file and then failing
  // on the next would leave half a table.
  EXPECT_EQ(CodeOf([&] { DirA->DeleteTable("klienci"); }), ORVANE_OSEACCES);
  EXPECT_EQ(CodeOf([&] { DirA->RenameTable("klienci", nullptr, false, "inni"); }), ORVANE_OSEACCES);
  EXPECT_TRUE(fs::exists(File("klienci.dat")));
  EXPECT_TRUE(fs::exists(File("klienci.idx")));
  EXPECT_FALSE(fs::exists(File("inni.dat")));
  // A cursor in the folder itself.
  TSharedTable* inA = Open(DirA, "klienci");
  EXPECT_EQ(CodeOf([&] { DirA->DeleteTable("klienci"); }), ORVANE_OSEACCES);
  DirA->CloseTable(inA, {});
  DirB->CloseTable(inB, {});

  DirA->DeleteTable("klienci");
  EXPECT_FALSE(fs::exists(File("klienci.dat")));
  EXPECT_FALSE(fs::exists(File("klienci.idx")));
  EXPECT_EQ(CodeOf([&] { DirA->DeleteTable("klienci"); }), ORVANE_OSENOENT);
}

TEST_F(OpenTableTest, DeletingRefusesATableOpenInAnotherProcess) {
  CreateTable(DirA, "klienci");
  // One pipe brings the child's "table is open" to the parent, the other tells the child to
  // finish. This keeps the table open in the child for as long as the parent tries to delete it.
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Ends the child if the parent stops early and its byte does not come. The child holds a copy
    // of the pipe's write end itself, so the read wouldn't see an end of file.
    alarm(30);
    int status = 1;
    {
      TDataEngine engine;
      engine.Start();
      // Replaces the engine in the child's memory only; the parent's stays as it was.
      SetDataEngine(&engine);
      TEngineSession session(&engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", Folder, false, false);
      try {
        directory->OpenTable("klienci", "", {});
        // Reached only if the open succeeded; an exception leaves status at 1. The byte sent is
        // then '0' for success or '1' for failure.
        status = 0;
      } catch (...) {
      }
      char byte = static_cast<char>('0' + status);
      if (write(toParent[1], &byte, 1) != 1) status = 1;
      // Waits here with the table still open. Leaving the block afterwards ends the session and
      // the engine before the process goes.
      if (read(toChild[0], &byte, 1) < 0) status = 1;
    }
    // Leaves without the exit handlers and static objects copied from the parent, and without
    // returning into the test runner, which would run the remaining tests a second time.
    _exit(status);
  }
  alarm(60);
  char ready = 0;
  // Nothing may be tried before this byte arrives, or the delete could run before the child has
  // opened the table.
  ASSERT_EQ(read(toParent[0], &ready, 1), 1);
  EXPECT_EQ(ready, '0');
  EXPECT_EQ(CodeOf([&] { DirA->DeleteTable("klienci"); }), ORVANE_OSEACCES);
  EXPECT_EQ(CodeOf([&] { DirA->RenameTable("klienci", nullptr, false, "inni"); }), ORVANE_OSEACCES);
  EXPECT_TRUE(fs::exists(File("klienci.dat")));
  EXPECT_TRUE(fs::exists(File("klienci.idx")));
  char done = 'x';
  ASSERT_EQ(write(toChild[1], &done, 1), 1);
  int status = 0;
  // Waits for the child's end, because only then are its files and locks surely released for the
  // delete below.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  alarm(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  DirA->DeleteTable("klienci");
  EXPECT_FALSE(fs::exists(File("klienci.dat")));
}

TEST_F(OpenTableTest, RenamingWithinAndAcrossFileSystems) {
  CreateTable(DirA, "klienci");
  const auto data = ReadAll(File("klienci.dat"));
  const auto index = ReadAll(File("klienci.idx"));
  DirA->RenameTable("klienci", nullptr, false, "kontrahenci");
  EXPECT_FALSE(fs::exists(File("klienci.dat")));
  EXPECT_EQ(ReadAll(File("kontrahenci.dat")), data);
  TSharedTable* renamed = Open(DirA, "kontrahenci");
  DirA->CloseTable(renamed, {});

  // Another file system (a memory-backed one): copied, then the original goes.
  const std::string elsewhere = MakeFolderUnder("/dev/shm");
  // The rename within the folder has been checked by now; only the second half is skipped.
  if (elsewhere.empty()) GTEST_SKIP() << "no second file system";
  ExtraFolders.push_back(elsewhere);
  TDataDirectory* target = A->OpenDirectory("Inne", elsewhere, false, false);
  DirA->RenameTable("kontrahenci", target, false, "przeniesieni");
  EXPECT_FALSE(fs::exists(File("kontrahenci.dat")));
  EXPECT_FALSE(fs::exists(File("kontrahenci.idx")));
  EXPECT_EQ(ReadAll(fs::path(elsewhere) / "przeniesieni.dat"), data);
  EXPECT_EQ(ReadAll(fs::path(elsewhere) / "przeniesieni.idx"), index);
  TSharedTable* moved = Open(target, "przeniesieni");
  EXPECT_EQ(moved->GetFieldCount(), 1);
  target->CloseTable(moved, {});
}

TEST_F(OpenTableTest, RenamingOntoAnyExistingFileMovesNothing) {
  CreateTable(DirA, "klienci");
  { std::ofstream(File("inni.idx")) << "obcy plik"; }
  const auto data = ReadAll(File("klienci.dat"));
  // The target has an index file but no data file. A rename that looked only for inni.dat would
  // move the data and then fail on the index, so all target names must be checked before anything
  // moves.
  EXPECT_EQ(CodeOf([&] { DirA->RenameTable("klienci", nullptr, false, "inni"); }), ORVANE_OSEACCES);
  EXPECT_EQ(ReadAll(File("klienci.dat")), data);
  EXPECT_TRUE(fs::exists(File("klienci.idx")));
  EXPECT_FALSE(fs::exists(File("inni.dat")));
  EXPECT_EQ(ReadAll(File("inni.idx")), (std::vector<std::uint8_t>{'o', 'b', 'c', 'y', ' ', 'p', 'l', 'i', 'k'}));
  EXPECT_EQ(CodeOf([&] { DirA->RenameTable("brak", nullptr, false, "nowa"); }), ORVANE_OSENOENT);
}

TEST_F(OpenTableTest, RenamingToBackupReplacesAnEarlierBackup) {
  CreateTable(DirA, "klienci");
  { std::ofstream(File("klienci.dbk")) << "stara kopia"; }
  const auto data = ReadAll(File("klienci.dat"));
  // The name stays the same and the backup flag changes the extensions: klienci.dat becomes
  // klienci.dbk and klienci.idx becomes klienci.ibk. Unlike a plain rename, this one writes over
  // files already there.
  DirA->RenameTable("klienci", nullptr, true, "klienci");
  EXPECT_EQ(ReadAll(File("klienci.dbk")), data);
  EXPECT_TRUE(fs::exists(File("klienci.ibk")));
  EXPECT_FALSE(fs::exists(File("klienci.dat")));
}

TEST_F(OpenTableTest, IndexFileBackupAndRestore) {
  CreateTable(DirA, "klienci");
  TSharedTable* table = Open(DirA, "klienci");
  table->BackupIndexFile(nullptr);
  const auto saved = ReadAll(File("klienci.idx"));
  EXPECT_EQ(ReadAll(File("klienci.ibk")), saved);

  // A later change is undone by restoring the copy.
  table->GetIndexFile()->MarkHeaderChanged();
  table->FlushBuffers({.Trim = true, .Headers = {.Index = true}});
  // Makes sure that the flush really changed the file; otherwise the restore below would prove
  // nothing.
  ASSERT_NE(ReadAll(File("klienci.idx")), saved);
  table->RestoreIndexFile(nullptr, {.DeleteBackup = true});
  EXPECT_EQ(ReadAll(File("klienci.idx")), saved);
  EXPECT_FALSE(fs::exists(File("klienci.ibk")));
  // The open table must take the restored header into memory too. With the later change count
  // still held, it would disagree with its own file.
  EXPECT_EQ(table->GetIndexFile()->GetChangeCount(), ChangeCounterOnDisk(File("klienci.idx")));

  // A copy kept in another folder is moved home, replacing an older one.
  const std::string elsewhere = Scratch.Subfolder("kopie");
  TDataDirectory* other = A->OpenDirectory("Kopie", elsewhere, false, false);
  // The index file equals saved again after the restore above, so this copy can be checked against
  // the same bytes.
  table->BackupIndexFile(other);
  { std::ofstream(File("klienci.ibk")) << "stara"; }
  table->RestoreIndexFile(other, {.KeepCurrent = true});
  EXPECT_FALSE(fs::exists(fs::path(elsewhere) / "klienci.ibk"));
  EXPECT_EQ(ReadAll(File("klienci.ibk")), saved);
  DirA->CloseTable(table, {});
}

TEST_F(OpenTableTest, ExistenceAndTemporaryNames) {
  CreateTable(DirA, "klienci");
  EXPECT_TRUE(DirA->TableExists("klienci", {}));
  // Table names are caseless: another spelling finds the same files.
  EXPECT_TRUE(DirA->TableExists("KLIENCI.dat", {}));
  // The files exist, but with OpenOnly just the folder's open tables count.
  EXPECT_FALSE(DirA->TableExists("klienci", {.OpenOnly = true}));
  TSharedTable* table = Open(DirA, "klienci");
  EXPECT_TRUE(DirA->TableExists("klienci", {.OpenOnly = true}));
  DirA->CloseTable(table, {});

  const std::string prefix = TempNameDigits();
  EXPECT_EQ(DirA->GetTempTableName(), prefix + "0.dat");
  CreateTable(DirA, prefix + "0");
  { std::ofstream(File(prefix + "1.dat")) << "x"; }
  // Number 0 is taken by a real table and 1 by a mere file of one letter, so 2 is the first free
  // one. The existence of the file decides, not its content.
  EXPECT_EQ(DirA->GetTempTableName(), prefix + "2.dat");

  std::vector<std::string> names;
  DirA->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{prefix + "0", prefix + "1", "klienci"}));
}

TEST_F(OpenTableTest, TablesWithBlobFieldsCarryTheirBlobFile) {
  std::vector<TFieldDescriptor> fields = OneIntegerField();
  TFieldDescriptor memo;
  memo.FieldNo = 2;
  memo.Name = "Notatka";
  memo.DataType = dtBlob;
  memo.SubType = 22;
  CalcFieldPhysicalSize(memo);
  // Places the second field one byte past the end of the first: with an offset of 25 and a size of
  // 4 this would be 25 + 4 + 1 = 30. The size must have been calculated by then.
  memo.Offset = static_cast<std::uint16_t>(fields[0].Offset + fields[0].PhysicalSize + 1);
  fields.push_back(memo);
  {
    TSharedTable table(DirA);
    table.SetTableName("notatki");
    table.CreateFiles({}, fields, {}, nullptr);
    ASSERT_NE(table.GetBlobFile(), nullptr);
    EXPECT_TRUE(table.HasBlobFields());
    table.Close({});
  }
  ASSERT_TRUE(fs::exists(File("notatki.blb")));
  TSharedTable* table = Open(DirA, "notatki");
  EXPECT_TRUE(table->GetBlobFile() != nullptr && table->GetBlobFile()->Opened);
  const std::uint32_t before = ChangeCounterOnDisk(File("notatki.dat"));
  // Nothing has been changed, but asking for the blob header by name counts as a write and moves
  // the data file's counter. A plain flush with nothing to write leaves it alone.
  table->FlushBuffers({.Trim = true, .Headers = {.Blob = true}});
  EXPECT_EQ(ChangeCounterOnDisk(File("notatki.dat")), before + 1);
  DirA->CloseTable(table, {});
  DirA->DeleteTable("notatki");
  EXPECT_FALSE(fs::exists(File("notatki.blb")));
  EXPECT_FALSE(fs::exists(File("notatki.dat")));
}

TEST_F(OpenTableTest, InMemoryDatabaseTables) {
  TDataDirectory* memory = A->OpenDirectory("Memory", "", false, false);
  CreateTable(memory, "robocza");
  EXPECT_TRUE(Engine.FileExists("robocza.dat", true));
  // A relative path, so this looks in the working directory, where an in-memory table must leave
  // no file.
  EXPECT_FALSE(fs::exists("robocza.dat"));
  TSharedTable* table = Open(memory, "robocza");
  EXPECT_EQ(table->GetDatabaseName(), "Memory");
  // Tables in memory have lock marks like those in a folder, since several sessions can share
  // them.
  EXPECT_NE(table->LockState(), nullptr);
  memory->CloseTable(table, {});
  std::vector<std::string> names;
  memory->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"robocza"});
  memory->DeleteTable("robocza");
  EXPECT_FALSE(Engine.FileExists("robocza.dat", true));
}

}  // namespace
}  // namespace orvane
