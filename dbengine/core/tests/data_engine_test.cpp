// The engine object: start and stop with their limits and lock constants, the
// open-file tables (one shared object per file, exclusive holds, temporary and
// memory files, renames and deletes), sessions, custom functions, trigger
// marks and the forwarding of errors.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/core/tests/os_test_support.h"

namespace orvane {
namespace {

using testing::TTempFolder;
namespace fs = std::filesystem;

// Opening returns a positive handle or a negated error code, so refusals are compared with these
// negative values.
constexpr std::int32_t kNotFound = -ORVANE_OSENOENT;
constexpr std::int32_t kDenied = -ORVANE_OSEACCES;

// Open through the table with the usual flags.
struct TOpened {
  std::int32_t Handle = 0;
  TBaseFile* File = nullptr;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
};

// Gathers the handle, the file object and the access that was actually granted, which may be
// narrower than the access asked for. A refused open is reported through a negative Handle, not an
// exception.
TOpened Open(TDataEngine& Engine, const std::string& Name, bool InMemory, bool Exclusive = false,
             bool ReadOnly = false, bool Temporary = false) {
  TOpened result;
  TFileAccess access;
  result.Handle = Engine.OpenFile(
      Name, InMemory, {.ReadOnly = ReadOnly, .Exclusive = Exclusive, .Temporary = Temporary},
      access, result.File);
  result.ReadOnly = access.ReadOnly;
  result.ReadOnlyAttribute = access.ReadOnlyAttribute;
  return result;
}

// Members are destroyed in reverse order, so Engine, which may still hold files open, goes before
// the folder that contains them.
class DataEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and skips the test body, so no test runs against an engine
    // that was not started.
    ASSERT_TRUE(Folder.Valid());
    Engine.Start();
  }
  TTempFolder Folder;
  TDataEngine Engine;
};

// Start and stop.

struct TLimitsCase {
  // The input of the case; the other fields are the values expected once the engine has started.
  bool LargeFiles;
  std::int64_t MaxTableFileSize;
  // The highest lock offset: 2^32 - 1 without large files and 2^63 - 1 with them.
  std::int64_t Top;
  std::int32_t RecordLockAreaSize;
};

TEST(DataEngineStart, LimitsAndLockConstantsFollowLargeFileSupport) {
  const TLimitsCase cases[] = {
      {false, 4000000000LL, 4294967295LL, 200000000},
      {true, 128000000000LL, 9223372036854775807LL, 1000000000},
  };
  for (const TLimitsCase& c : cases) {
    TDataEngine engine;
    EXPECT_FALSE(engine.Active());
    // Set before Start, so that the limits checked below follow from it.
    engine.LargeFileSupport = c.LargeFiles;
    engine.Start("db.lck");
    EXPECT_TRUE(engine.Active());
    EXPECT_EQ(engine.LockFileName, "db.lck");
    EXPECT_EQ(engine.MaxTableFileSize, c.MaxTableFileSize);
    EXPECT_EQ(engine.RecordLockAreaSize, c.RecordLockAreaSize);
    EXPECT_EQ(engine.LockFileTop, c.Top);
    EXPECT_EQ(engine.RecordLockTop, c.Top);
    EXPECT_EQ(engine.RecordLockArea, c.RecordLockAreaSize);
    // The regions are laid out downwards from the top. With 4294967295 the slots top out at
    // 4294901760, and the read and write locks 4096 lower at 4294897664.
    EXPECT_EQ(engine.TableSlotTop, c.Top - 65535);
    EXPECT_EQ(engine.TableReadTop, c.Top - 65535 - 4096);
    EXPECT_EQ(engine.TableWriteTop, engine.TableReadTop);
    // Without large files this is 4294967295 - 200000000 = 4094967295. Taking off the 1024
    // semaphore bytes leaves 4094966271, still above the largest table size of 4000000000, so
    // these locks cannot collide with table data.
    EXPECT_EQ(engine.SemaphoreLockTop, c.Top - c.RecordLockAreaSize);
    // Equal to 65535 * 4096, the product of the two sizes checked next.
    EXPECT_EQ(engine.TableRegionsSize, 268431360);
    EXPECT_EQ(engine.LockFileHeaderSize, 65535);
    EXPECT_EQ(engine.TransLockSize, 4096);
    EXPECT_EQ(engine.SemaphoreLockCount, 1024);
    // The semaphore and record lock bytes lie beyond the largest table file.
    EXPECT_GT(engine.SemaphoreLockTop - engine.SemaphoreLockCount, engine.MaxTableFileSize);
    EXPECT_FALSE(engine.SeparateCaseMapping);
    engine.Stop();
    EXPECT_FALSE(engine.Active());
  }
}

TEST(DataEngineStart, DefaultsAndSignature) {
  TDataEngine engine;
  EXPECT_EQ(engine.LockFileName, "orvane.lck");
  EXPECT_EQ(engine.EngineSignature().size(), 10u);
  EXPECT_EQ(engine.TableDataExtension, ".dat");
  EXPECT_EQ(engine.TableBlobBackupExtension, ".bbk");
  EXPECT_EQ(engine.TableIndexUpgradeExtension, ".iup");
  EXPECT_EQ(engine.MaxTableIndexBufferSize, 65536);
  EXPECT_EQ(engine.TableWriteLockRetryCount, 32768);
  EXPECT_EQ(engine.TableMaxReadLockCount, 100);
  EXPECT_EQ(engine.TableFilterIndexThreshhold, 1);
  EXPECT_FALSE(engine.CreateTempTablesInDatabase);

  // The stored digest must be the MD5 of the signature text, both for the default and after the
  // signature is replaced. A digest left over from the old text would fail the second comparison.
  TMD5Digest expected{};
  MD5DigestString(engine.EngineSignature(), expected);
  EXPECT_TRUE(DigestsEqual(engine.SignatureDigest(), expected));
  engine.SetEngineSignature("OtherSign!");
  MD5DigestString("OtherSign!", expected);
  EXPECT_TRUE(DigestsEqual(engine.SignatureDigest(), expected));
}

TEST(DataEngineStart, TableVersions) {
  std::string text;
  const char* expected[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (int code = 0; code <= 6; ++code) {
    EXPECT_TRUE(IsValidTableVersion(code));
    TableVersionText(code, text);
    EXPECT_EQ(text, expected[code]);
  }
  // The values -1 and 7 lie just outside the valid codes 0 to 6. The text still holds "4.00" from
  // the loop above, so the check also proves that an unknown code clears it.
  for (int code : {-1, 7, 255}) {
    EXPECT_FALSE(IsValidTableVersion(code));
    TableVersionText(code, text);
    EXPECT_EQ(text, "");
  }
}

TEST(DataEngineStart, ProcessEngineIsTheRegisteredOne) {
  {
    // The inner scope destroys the engine while it is registered. Its destructor has to withdraw
    // the registration, or GetDataEngine would return a dangling pointer.
    TDataEngine engine;
    SetDataEngine(&engine);
    EXPECT_EQ(GetDataEngine(), &engine);
  }
  EXPECT_EQ(GetDataEngine(), nullptr) << "a destroyed engine stays registered";
}

// Open-file tables: one object per file.

TEST_F(DataEngineTest, EverySpellingOfAPathSharesOneObject) {
  fs::create_directory(Folder.File("dir"));
  const std::string path = Folder.Write("dir/x.dat", "payload");
  fs::create_directory_symlink(Folder.File("dir"), Folder.File("link"));
  // The same file by its plain path, with a dot, with a doubled slash, relative to the current
  // folder, through a symbolic link and with backslashes. Backslashes are ordinary name characters
  // to the system here, so the engine has to convert them itself.
  const std::string spellings[] = {
      path,
      Folder.Path() + "/dir/./x.dat",
      Folder.Path() + "/dir//x.dat",
      fs::relative(path, fs::current_path()).string(),
      Folder.Path() + "/link/x.dat",
      Folder.Path() + "\\dir\\x.dat",
  };
  std::vector<TOpened> opened;
  for (const std::string& name : spellings) {
    opened.push_back(Open(Engine, name, false));
    ASSERT_GT(opened.back().Handle, 0) << name;
    EXPECT_EQ(opened.back().File, opened.front().File) << name;
  }
  EXPECT_EQ(Engine.FileCount(false), 1u);
  // Each open adds to the count of the shared object, while the set below shows that each opener
  // still got a handle of its own.
  EXPECT_EQ(opened.front().File->OpenCount(), static_cast<std::int32_t>(std::size(spellings)));
  std::set<std::int32_t> handles;
  for (const TOpened& o : opened) handles.insert(o.Handle);
  EXPECT_EQ(handles.size(), std::size(spellings));

  int index = -1;
  // The lookup accepts an unresolved spelling too, and the only entry in the table has index 0.
  EXPECT_TRUE(Engine.FindFile(Folder.Path() + "/link/../dir/x.dat", false, index));
  EXPECT_EQ(index, 0);
}

// A file handle resolves its name once for the check and the open: every
// spelling still reaches the one object, and a missing file is refused.
TEST_F(DataEngineTest, FileHandlesOpenedUnderAnySpellingShareOneObject) {
  fs::create_directory(Folder.File("dir"));
  const std::string path = Folder.Write("dir/x.dat", "payload");
  // The last spelling has a space on either side, which must be trimmed before the name is
  // resolved.
  const std::string spellings[] = {path, Folder.Path() + "/dir/./x.dat", Folder.Path() + "//dir//x.dat",
                                   Folder.Path() + "\\dir\\x.dat", " " + path + " "};
  std::vector<std::unique_ptr<TEngineFile>> files;
  for (const std::string& name : spellings) {
    // The handles are kept in the vector so that all of them stay open together; otherwise the
    // comparison with the first file object would mean nothing.
    files.push_back(std::make_unique<TEngineFile>(&Engine));
    files.back()->FileName = name;
    ASSERT_EQ(testing::CodeOf([&] { files.back()->Open(); }), 0) << name;
    EXPECT_EQ(files.back()->File(), files.front()->File()) << name;
  }
  EXPECT_EQ(Engine.FileCount(false), 1u);
  // A name of blanks counts as a missing file. After these refusals the table must still list just
  // the one shared file.
  for (const std::string& missing : {Folder.File("dir/y.dat"), Folder.Path() + "//dir/./y.dat", std::string(" ")}) {
    TEngineFile file(&Engine);
    file.FileName = missing;
    EXPECT_EQ(testing::CodeOf([&] { file.Open(); }), ORVANE_OSENOENT) << missing;
    EXPECT_FALSE(file.Opened);
  }
  EXPECT_EQ(Engine.FileCount(false), 1u);
}

TEST_F(DataEngineTest, LastCloseFreesAPhysicalFileAndItsSystemHandle) {
  const std::string path = Folder.Write("t.dat", "abc");
  const TOpened first = Open(Engine, path, false);
  const TOpened second = Open(Engine, path, false);
  ASSERT_EQ(first.File, second.File);
  // The cast is valid because the file was opened as a physical one. The system handle is noted
  // now, since the last close frees the object that holds it.
  const TOSHandle os = static_cast<TPhysicalFile*>(first.File)->OSHandle();

  EXPECT_EQ(Engine.CloseFile(first.File, false, first.Handle), 0);
  EXPECT_EQ(Engine.FileCount(false), 1u);
  // F_GETFD fails with -1 on a closed descriptor. It must succeed while one opener remains and
  // fail after the second close.
  EXPECT_NE(::fcntl(os, F_GETFD), -1);
  EXPECT_EQ(Engine.CloseFile(second.File, false, second.Handle), 0);
  EXPECT_EQ(Engine.FileCount(false), 0u);
  EXPECT_EQ(::fcntl(os, F_GETFD), -1) << "the system file stayed open";
  // Only temporary files vanish with their last handle; this one stays on disk.
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(DataEngineTest, NamesDifferingInCaseAreDifferentPhysicalFiles) {
  const std::string lower = Folder.Write("a.dat", "lower");
  const std::string upper = Folder.Write("A.dat", "upper");
  const TOpened a = Open(Engine, lower, false);
  const TOpened b = Open(Engine, upper, false);
  ASSERT_GT(a.Handle, 0);
  ASSERT_GT(b.Handle, 0);
  EXPECT_NE(a.File, b.File);
  char c = 0;
  // The first letter tells the files apart: 'u' comes from the upper-case name, so the second open
  // did not reach the first file's content.
  ASSERT_EQ(b.File->Read(b.Handle, &c, 1), 1);
  EXPECT_EQ(c, 'u');
}

TEST_F(DataEngineTest, ExclusiveHoldsConflict) {
  const std::string path = Folder.Write("e.dat", "x");
  const TOpened exclusive = Open(Engine, path, false, true);
  ASSERT_GT(exclusive.Handle, 0);
  // Another opener of an exclusively held file, by another spelling too.
  EXPECT_EQ(Open(Engine, path, false).Handle, kDenied);
  EXPECT_EQ(Open(Engine, Folder.Path() + "/./e.dat", false).Handle, kDenied);
  // The exclusive hold has to end here, or the shared open below would be refused as well.
  EXPECT_EQ(Engine.CloseFile(exclusive.File, false, exclusive.Handle), 0);

  // An exclusive request on a file that another opener holds.
  const TOpened shared = Open(Engine, path, false);
  ASSERT_GT(shared.Handle, 0);
  // The exclusive request fails even though the present holder did not ask for exclusive use, and
  // no file object is handed out.
  const TOpened refused = Open(Engine, path, false, true);
  EXPECT_EQ(refused.Handle, kDenied);
  EXPECT_EQ(refused.File, nullptr);
  // Creating a file that has open handles.
  TBaseFile* created = nullptr;
  EXPECT_EQ(Engine.CreateFile(path, false, {}, created), kDenied);
  // Neither refused request may leave a trace: the count stays at 1, and the content shows that
  // the create call did not truncate the file before it noticed the open handle.
  EXPECT_EQ(shared.File->OpenCount(), 1);
  EXPECT_EQ(TTempFolder::Read(path), "x");
}

// Another process's hold excludes the same requests, through the system's share rules.
TEST_F(DataEngineTest, ExclusiveHoldsOfAnotherProcessConflict) {
  const std::string path = Folder.Write("p.dat", "x");
  {
    // The block limits the first child's exclusive hold, so it is over before the second child
    // opens the same file.
    testing::TChildHolder child([&] { return OSOpenFile(path, {.Exclusive = true}) >= 0; });
    ASSERT_TRUE(child.Started() && child.Result());
    // This engine's own table has no entry for the file, so the refusal comes from the system and
    // is also found in LastOSError.
    EXPECT_EQ(Open(Engine, path, false).Handle, kDenied);
    EXPECT_EQ(Engine.LastOSError(), ORVANE_OSEACCES);
    EXPECT_EQ(Engine.FileCount(false), 0u) << "a refused open was left in the table";
  }
  {
    testing::TChildHolder child([&] { return OSOpenFile(path, {}) >= 0; });
    ASSERT_TRUE(child.Started() && child.Result());
    // A shared hold elsewhere blocks an exclusive open but leaves an ordinary one possible.
    EXPECT_EQ(Open(Engine, path, false, true).Handle, kDenied);
    const TOpened shared = Open(Engine, path, false);
    EXPECT_GT(shared.Handle, 0);
    EXPECT_EQ(Engine.CloseFile(shared.File, false, shared.Handle), 0);
  }
}

TEST_F(DataEngineTest, CreatedFileIsHeldExclusively) {
  TBaseFile* file = nullptr;
  const std::int32_t handle = Engine.CreateFile(Folder.File("n.dat"), false, {}, file);
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(file->Exclusive());
  // The creator's hold is exclusive without being asked for, so even the same engine cannot open
  // the file a second time.
  EXPECT_EQ(Open(Engine, Folder.File("n.dat"), false).Handle, kDenied);

  TBaseFile* memory = nullptr;
  ASSERT_GT(Engine.CreateFile("Memory\\m.dat", true, {}, memory), 0);
  // Memory names ignore case and treat both slashes alike, so this is the file created above and
  // the open is denied, not answered with not found.
  EXPECT_EQ(Open(Engine, "memory/M.DAT", true).Handle, kDenied);
}

TEST_F(DataEngineTest, SecondOpenerOfAReadOnlySystemFileIsToldSo) {
  const std::string path = Folder.Write("r.dat", "x");
  const TOpened reader = Open(Engine, path, false, false, true);
  ASSERT_GT(reader.Handle, 0);
  EXPECT_TRUE(reader.ReadOnly);
  // This opener asks for write access but shares the object whose system handle was opened for
  // reading. It must be told so, and its write returns -1.
  const TOpened writer = Open(Engine, path, false, false, false);
  ASSERT_GT(writer.Handle, 0);
  EXPECT_TRUE(writer.ReadOnly) << "told it may write through a read-only system handle";
  EXPECT_EQ(writer.File->Write(writer.Handle, "y", 1), -1);
}

TEST_F(DataEngineTest, ReadOnlyAttributeIsReported) {
  const std::string path = Folder.Write("ro.dat", "x");
  // With no write permission for anyone, an open that asks for write access still succeeds, but as
  // read-only. The second flag tells the caller that the file's attribute is the cause.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const TOpened opened = Open(Engine, path, false);
  ASSERT_GT(opened.Handle, 0);
  EXPECT_TRUE(opened.ReadOnly);
  EXPECT_TRUE(opened.ReadOnlyAttribute);
}

TEST_F(DataEngineTest, MissingFilesAndUnknownObjects) {
  EXPECT_EQ(Open(Engine, Folder.File("none.dat"), false).Handle, kNotFound);
  EXPECT_EQ(Engine.FileCount(false), 0u);
  EXPECT_EQ(Open(Engine, "Memory/none.dat", true).Handle, kNotFound);
  EXPECT_EQ(Open(Engine, "   ", false).Handle, kNotFound);

  // The engine has never listed this object. Closing it must return not found and leave it alone,
  // since it lives on the stack.
  TMemoryFile stranger(&Engine, "x");
  EXPECT_EQ(Engine.CloseFile(&stranger, true, 1), kNotFound);
  EXPECT_EQ(Engine.CloseFile(nullptr, false, 1), kNotFound);

  // A listed memory file without handles.
  TBaseFile* file = nullptr;
  const std::int32_t handle = Engine.CreateFile("Memory/k.dat", true, {}, file);
  // The last close keeps an ordinary memory file in the table, so the pointer stays valid for the
  // second close, which fails because its handle is already gone.
  ASSERT_EQ(Engine.CloseFile(file, true, handle), 0);
  EXPECT_EQ(Engine.CloseFile(file, true, handle), kNotFound);
}

TEST_F(DataEngineTest, MemoryFileKeepsItsContentUntilStop) {
  TBaseFile* file = nullptr;
  const std::int32_t handle = Engine.CreateFile("Memory/keep.dat", true, {}, file);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(file->Write(handle, "stored", 6), 6);
  ASSERT_EQ(Engine.CloseFile(file, true, handle), 0);
  EXPECT_EQ(Engine.FileCount(true), 1u);

  // Spaces, letter case and slash direction all differ from the name used at creation, and the
  // entry is still found.
  const TOpened again = Open(Engine, " memory\\KEEP.dat ", true);
  ASSERT_GT(again.Handle, 0);
  EXPECT_EQ(again.File, file);
  char back[6] = {};
  // The new handle reads from the start of the content, not from the position where the closed
  // handle finished writing.
  ASSERT_EQ(again.File->Read(again.Handle, back, 6), 6);
  EXPECT_EQ(std::string(back, 6), "stored");

  // Stop empties the memory table although one handle is still open, and a restart begins without
  // the old content.
  Engine.Stop();
  EXPECT_EQ(Engine.FileCount(true), 0u);
  Engine.Start();
  EXPECT_EQ(Open(Engine, "Memory/keep.dat", true).Handle, kNotFound);
}

TEST_F(DataEngineTest, TemporaryFilesGoWithTheirLastHandle) {
  TBaseFile* file = nullptr;
  const std::string path = Folder.File("tmp.dat");
  // The temporary flag is given at creation. The file exists on disk while it is open, and the
  // last close removes both the table entry and the file.
  const std::int32_t first = Engine.CreateFile(path, false, {.Temporary = true}, file);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(fs::exists(path));
  ASSERT_EQ(Engine.CloseFile(file, false, first), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Engine.FileCount(false), 0u);

  TBaseFile* memory = nullptr;
  const std::int32_t handle = Engine.CreateFile("Temp/1.dat", true, {.Temporary = true}, memory);
  ASSERT_GT(handle, 0);
  // Unlike an ordinary memory file, a temporary one leaves the table with its last handle.
  ASSERT_EQ(Engine.CloseFile(memory, true, handle), 0);
  EXPECT_EQ(Engine.FileCount(true), 0u);
  EXPECT_FALSE(Engine.FileExists("Temp/1.dat", true));
}

TEST_F(DataEngineTest, RenameAndDelete) {
  // Memory: unknown names, open targets, and a move under the new name.
  EXPECT_EQ(Engine.RenameFile("Memory/a.dat", true, "Memory/b.dat"), kNotFound);
  EXPECT_EQ(Engine.DeleteFile("Memory/a.dat", true), kNotFound);
  TBaseFile* a = nullptr;
  TBaseFile* b = nullptr;
  // Both files are kept open to show that renaming is denied when the target name is taken, and
  // also when the target is free but the source is in use.
  const std::int32_t ha = Engine.CreateFile("Memory/a.dat", true, {}, a);
  const std::int32_t hb = Engine.CreateFile("Memory/b.dat", true, {}, b);
  EXPECT_EQ(Engine.RenameFile("Memory/a.dat", true, "Memory/b.dat"), kDenied);
  EXPECT_EQ(Engine.RenameFile("Memory/a.dat", true, "Memory/c.dat"), kDenied);  // a is open
  EXPECT_EQ(Engine.DeleteFile("Memory/a.dat", true), kDenied);
  ASSERT_EQ(Engine.CloseFile(a, true, ha), 0);
  ASSERT_EQ(Engine.CloseFile(b, true, hb), 0);
  // With all handles closed the rename succeeds. '0' sorts before 'b', so the entry is expected at
  // index 0, ahead of the remaining file.
  EXPECT_EQ(Engine.RenameFile("Memory/a.dat", true, "Memory/0.dat"), 0);
  int index = -1;
  EXPECT_TRUE(Engine.FindFile("Memory/0.dat", true, index));
  EXPECT_EQ(index, 0);  // moved to its sorted place
  EXPECT_FALSE(Engine.FindFile("Memory/a.dat", true, index));
  EXPECT_EQ(Engine.DeleteFile("Memory/0.dat", true), 0);
  // The file b.dat is the one left, untouched by the refused rename and by the deletion.
  EXPECT_EQ(Engine.FileCount(true), 1u);

  // Physical files that are not listed are renamed and deleted on disk.
  const std::string old = Folder.Write("p.dat", "x");
  EXPECT_EQ(Engine.RenameFile(old, false, Folder.File("q.dat")), 0);
  EXPECT_TRUE(fs::exists(Folder.File("q.dat")));
  // The old name no longer exists after the first rename, so a second one finds nothing.
  EXPECT_EQ(Engine.RenameFile(old, false, Folder.File("r.dat")), kNotFound);
  const TOpened q = Open(Engine, Folder.File("q.dat"), false);
  EXPECT_EQ(Engine.RenameFile(Folder.File("q.dat"), false, Folder.File("s.dat")), kDenied);
  // The open file is recognised under another spelling too; without that, a file in use could be
  // deleted.
  EXPECT_EQ(Engine.DeleteFile(Folder.Path() + "//q.dat", false), kDenied);
  // The handle must be given back first, since renames and deletes of an open file are denied.
  ASSERT_EQ(Engine.CloseFile(q.File, false, q.Handle), 0);
  EXPECT_EQ(Engine.DeleteFile(Folder.File("q.dat"), false), 0);
  EXPECT_FALSE(fs::exists(Folder.File("q.dat")));
  EXPECT_EQ(Engine.DeleteFile(Folder.File("q.dat"), false), kNotFound);
}

TEST_F(DataEngineTest, FileExistsAndListFiles) {
  Folder.Write("one.dat", "");
  Folder.Write("two.idx", "");
  EXPECT_TRUE(Engine.FileExists(Folder.File("one.dat"), false));
  EXPECT_FALSE(Engine.FileExists(Folder.File("three.dat"), false));
  // Asking for a memory file looks only among memory files, so the same name on disk does not
  // count.
  EXPECT_FALSE(Engine.FileExists(Folder.File("one.dat"), true));
  // Any spelling of an unlisted file's path finds it on disk.
  for (const std::string& spelling : {Folder.Path() + "//one.dat", Folder.Path() + "/./one.dat",
                                      Folder.Path() + "\\one.dat", " " + Folder.File("one.dat")}) {
    EXPECT_TRUE(Engine.FileExists(spelling, false)) << spelling;
  }

  for (const char* name : {"Memory/t1.dat", "Memory/t1.idx", "Memory/t2.dat", "Other/t3.dat"}) {
    TBaseFile* file = nullptr;
    const std::int32_t handle = Engine.CreateFile(name, true, {}, file);
    // The files are closed at once but remain listed, since they are not temporary.
    ASSERT_EQ(Engine.CloseFile(file, true, handle), 0);
  }
  std::vector<std::string> list;
  // The last argument decides whether names keep their extension. The pattern ignores case and
  // slash direction, and the file under Other is left out because its folder differs.
  Engine.ListFiles(true, "memory\\*.dat", list, false);
  EXPECT_EQ(list, (std::vector<std::string>{"t1", "t2"}));
  // The list still holds the earlier result, so the exact comparison proves that each call
  // replaces the content instead of adding to it.
  Engine.ListFiles(true, "Memory/*", list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"t1.dat", "t1.idx", "t2.dat"}));
  Engine.ListFiles(false, Folder.Path() + "/*.dat", list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"one.dat"}));
}

TEST_F(DataEngineTest, ConcurrentOpenersShareOneObject) {
  const std::string path = Folder.Write("c.dat", "x");
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Each thread writes only to its own inner vector, and the outer one has its full size before
  // the threads start, so no lock is needed.
  std::vector<std::vector<TOpened>> held(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run; the shared state is captured by reference.
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const TOpened o = Open(Engine, t % 2 == 0 ? path : Folder.Path() + "/./c.dat", false);
        if (o.Handle <= 0) {
          ++failures;
          continue;
        }
        // Even rounds keep their handle and odd rounds close it. Round 0 is kept, so after the
        // first open the count never falls to zero and the shared object cannot be replaced by a
        // new one.
        if (r % 2 == 0) {
          held[static_cast<std::size_t>(t)].push_back(o);
        } else if (Engine.CloseFile(o.File, false, o.Handle) != 0) {
          ++failures;
        }
      }
    });
  }
  // All threads must finish before their results are read without a lock.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Engine.FileCount(false), 1u);
  std::set<std::int32_t> handles;
  TBaseFile* shared = held[0].front().File;
  for (const auto& list : held) {
    for (const TOpened& o : list) {
      EXPECT_EQ(o.File, shared);
      handles.insert(o.Handle);
    }
  }
  // 8 threads keep 25 handles each, so 200 distinct handles are expected. The open count of 200
  // below shows that no concurrent open or close was lost.
  EXPECT_EQ(handles.size(), static_cast<std::size_t>(kThreads * kRounds / 2));
  EXPECT_EQ(shared->OpenCount(), kThreads * kRounds / 2);
}

// Sessions.

class TCountingSession : public TDataSession {
 public:
  TCountingSession(TDataEngine* Engine, int& Freed) : TDataSession(Engine), Freed_(Freed) {}
  // Counts destructions, which works through a base pointer because the base destructor is
  // virtual.
  ~TCountingSession() override { ++Freed_; }

 private:
  // Refers to a counter in the test, which has to outlive the session.
  int& Freed_;
};

TEST_F(DataEngineTest, SessionsAreCreatedWithDefaultsAndFreed) {
  TDataSession* session = Engine.CreateSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Engine(), &Engine);
  EXPECT_EQ(session->LockRetryCount, 15);
  EXPECT_EQ(session->LockWaitTime, 100);
  EXPECT_FALSE(session->ForceBufferFlush);
  EXPECT_FALSE(session->StrictChangeDetection);
  EXPECT_EQ(session->PrivateFolder, OSTempPath());
  EXPECT_FALSE(session->PrivateFolder.empty());

  int freed = 0;
  // From here on the engine builds its sessions through this factory; the session created earlier
  // keeps its plain type and does not count.
  Engine.SetSessionFactory([&freed](TDataEngine& E) { return std::make_unique<TCountingSession>(&E, freed); });
  TDataSession* a = Engine.CreateSession();
  Engine.CreateSession();
  // One default session and two counting ones.
  EXPECT_EQ(Engine.SessionCount(), 3u);

  TCountingSession stranger(&Engine, freed);
  // The engine must ignore a session it does not list. Deleting this one would be an error, since
  // it is a local variable.
  Engine.FreeSession(&stranger);  // not listed: nothing
  EXPECT_EQ(freed, 0);
  Engine.FreeSession(a);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(Engine.SessionCount(), 2u);
  Engine.FreeAllSessions();
  // The last counting session raises the count to 2. The default session goes as well, but it has
  // no counter.
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(Engine.SessionCount(), 0u);
}

// Custom functions and hooks.

TEST(DataEngineFunctions, ProviderFillsTheRegistryWithinItsLimits) {
  TDataEngine engine;
  engine.SetFunctionsProviderHook([](std::vector<TCustomFunctionDescription>& Functions, std::uint16_t MaxCount) {
    EXPECT_EQ(MaxCount, 1023);
    // The provider offers more than the permitted 1023 functions. The engine keeps the first 1023,
    // which are indices 0 to 1022, and drops the rest.
    for (int i = 0; i < 1500; ++i) {
      TCustomFunctionDescription d;
      d.Name = i == 0 ? std::string(200, 'L') : "Func" + std::to_string(i);
      d.ArgumentCount = 2;
      Functions.push_back(d);
    }
  });
  engine.Start();
  EXPECT_EQ(engine.CustomFunctionCount(), 1023);
  // The search ignores case, while the entry keeps the spelling the provider gave it.
  const TCustomFunctionDescription* found = engine.FindCustomFunction("FUNC17");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name, "Func17");
  EXPECT_EQ(engine.FindCustomFunction("func1022")->Name, "Func1022");
  EXPECT_EQ(engine.FindCustomFunction("Func1023"), nullptr);
  // The 200-letter name was stored cut to 128 letters. The name searched for is not cut, so only
  // the 128-letter form finds the entry.
  EXPECT_EQ(engine.FindCustomFunction(std::string(200, 'l')), nullptr);
  EXPECT_NE(engine.FindCustomFunction(std::string(128, 'l')), nullptr);
  // Stop clears the registry, so the pointer obtained above must not be used after this point.
  engine.Stop();
  EXPECT_EQ(engine.CustomFunctionCount(), 0);
  EXPECT_EQ(engine.FindCustomFunction("Func17"), nullptr);
}

TEST(DataEngineFunctions, CustomFunctionCallStartsWithNoResult) {
  TDataEngine engine;
  // Starts with a value so that the check can show the engine clearing it, even when no hook is
  // set to supply a new one.
  std::optional<std::vector<std::uint8_t>> result = std::vector<std::uint8_t>{1, 2};
  engine.DoCustomFunction("f", 0, result, 6, nullptr, 1023, nullptr);
  EXPECT_FALSE(result.has_value());

  std::string seen;
  engine.SetCustomFunctionHook([&seen](std::string_view Name, std::uint16_t, auto& Result, std::uint8_t,
                                       const std::uint8_t*, std::uint16_t, const TFieldDescriptor*) {
    seen = std::string(Name);
    Result = std::vector<std::uint8_t>{7};
  });
  engine.DoCustomFunction("Twice", 1, result, 6, nullptr, 1023, nullptr);
  EXPECT_EQ(seen, "Twice");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::vector<std::uint8_t>{7});
}

TEST(DataEngineTriggers, SessionIsMarkedInsideTriggerWhileTheHandlerRuns) {
  TDataEngine engine;
  TDataSession session(&engine);
  bool markDuringCall = false;
  // Starts with a kind that is not the one triggered below, so a handler that never ran would be
  // noticed.
  TTriggerKind seenKind = TTriggerKind::AfterDelete;
  engine.SetTriggerHook([&](TTriggerKind Kind, TDataSession* S, std::uint8_t*, std::uint8_t*, std::int64_t,
                            TDataCursor*, std::string_view) {
    markDuringCall = S->InTrigger();
    seenKind = Kind;
  });
  // The mark is set before the handler runs and taken away after it returns.
  engine.DoTrigger(TTriggerKind::BeforeUpdate, &session, nullptr, nullptr, 1, nullptr, "db");
  EXPECT_TRUE(markDuringCall);
  EXPECT_EQ(seenKind, TTriggerKind::BeforeUpdate);
  EXPECT_FALSE(session.InTrigger());

  // Already inside a trigger: the mark stays.
  session.SetInTrigger(true);
  engine.DoTrigger(TTriggerKind::AfterInsert, &session, nullptr, nullptr, 1, nullptr, "db");
  EXPECT_TRUE(session.InTrigger());
  // Removed by hand, so that the failing handler below starts from an unmarked session.
  session.SetInTrigger(false);

  // A failing handler: the exception passes on and the mark is cleared.
  engine.SetTriggerErrorHook([](TTriggerErrorKind, TDataSession*, TTriggerErrorAction& Action,
                                const std::exception&, std::uint8_t*, std::uint8_t*, std::int64_t,
                                TDataCursor*, std::string_view) {
    // Action is a reference set before the throw, so the handler's choice reaches the caller even
    // though the call ends in an exception.
    Action = TTriggerErrorAction::Retry;
    throw std::runtime_error("handler failed");
  });
  TTriggerErrorAction action = TTriggerErrorAction::Fail;
  const std::runtime_error error("insert failed");
  EXPECT_THROW(engine.DoTriggerError(TTriggerErrorKind::InsertError, &session, action, error, nullptr,
                                     nullptr, 1, nullptr, "db"),
               std::runtime_error);
  EXPECT_EQ(action, TTriggerErrorAction::Retry);
  EXPECT_FALSE(session.InTrigger());
}

TEST(DataEngineTriggers, NoHookNoCallNoMark) {
  TDataEngine engine;
  TDataSession session(&engine);
  // With no hook registered the call returns without an effect and leaves the session unmarked.
  engine.DoTrigger(TTriggerKind::BeforeInsert, &session, nullptr, nullptr, 1, nullptr, "db");
  EXPECT_FALSE(session.InTrigger());
}

// Errors go through the process's error state.

TEST_F(DataEngineTest, ErrorsAreRaisedThroughTheEngine) {
  // The failed open also records the system error, which RaiseError picks up below.
  EXPECT_EQ(Open(Engine, Folder.File("gone.dat"), false).Handle, kNotFound);
  EXPECT_EQ(Engine.LastOSError(), ORVANE_OSENOENT);
  try {
    // The exception takes over the recorded system error, and the record is then cleared, so a
    // later error does not carry an old cause. The error context stays, which lets GetErrorMessage
    // still fill in the table name.
    Engine.RaiseError(ORVANE_OSENOENT, TErrorTexts{.TableName = "gone.dat"});
    FAIL() << "RaiseError returned";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_OSENOENT);
    EXPECT_EQ(e.OSErrorCode(), ORVANE_OSENOENT);
    EXPECT_STREQ(e.what(), "ORVANE Engine Error # 11010 Table or backup file 'gone.dat' does not exist");
  }
  EXPECT_EQ(Engine.LastOSError(), 0u);
  EXPECT_EQ(Engine.ErrorContext().Code, ORVANE_OSENOENT);
  EXPECT_EQ(Engine.GetErrorMessage(ORVANE_OSENOENT), "Table or backup file 'gone.dat' does not exist");

  // By position: the fourth text is the table name.
  try {
    // The sixth text is the index name. The message uses just the table and index names, so the
    // database text does not appear in it.
    Engine.RaiseError(ORVANE_KEYVIOL, {"", "", "db", "contacts", "", "ByName", "", "", ""}, 0, 0);
    FAIL() << "RaiseError returned";
  } catch (const EORVANEEngineError& e) {
    EXPECT_STREQ(e.what(),
                 "ORVANE Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'contacts'");
  }
}

}  // namespace
}  // namespace orvane
