// Where canned results live: owner-only files in a folder of the process's
// own, never through a planted link, and never a clear copy of encrypted rows
// on disk.  And the query plans the statements write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "dbengine/core/engine_file.h"
#include "dbengine/core/os_temp_files.h"
#include "dbengine/sql/result_folder.h"
#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

constexpr std::string_view kMarker = "MARKER-7f3a9c";

// The files under Folder whose bytes hold Text.
std::vector<std::string> FilesHolding(const std::string& Folder, std::string_view Text) {
  std::vector<std::string> found;
  std::error_code failed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder, failed)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find(Text) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

class SelectResultsTest : public SelectTest {
 protected:
  std::string ResultFolder() { return ProcessResultFolder(Session->GetPrivateDir()); }
};

// The files of Folder but its lock file and its owner file.
std::vector<std::string> TableFilesIn(const std::string& Folder, const std::string& LockFileName) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name != LockFileName && name != kOwnerFileName) found.push_back(entry.path().string());
  }
  return found;
}

// Ends a forked child the way a process ends, so its static objects go.
[[noreturn]] void EndChild(bool Passed) { std::exit(Passed ? 0 : 1); }

int WaitForChild(pid_t Child) {
  int status = 0;
  if (::waitpid(Child, &status, 0) != Child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SelectResultsTest, TheResultsFolderGoesWithItsFilesWhenItsOwnProcessEnds) {
  // The parent's folder, holding a result file and a lock file.
  const std::string parentFolder = ResultFolder();
  std::ofstream(parentFolder + "parent-result.db") << "rows";
  const std::filesystem::path childBase = std::filesystem::path(Session->GetPrivateDir()) / "child-base";
  std::filesystem::create_directories(childBase);
  int pathPipe[2];
  ASSERT_EQ(::pipe(pathPipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    // The child uses its parent's folder too, and makes one of its own.
    const bool sharesParents = ProcessResultFolder(Session->GetPrivateDir()) == parentFolder;
    const std::string own = ProcessResultFolder(childBase.string());
    std::ofstream(own + "left-unfreed.db") << "rows";
    std::ofstream(own + "folder.lck") << "lock";
    const bool sent = ::write(pathPipe[1], own.data(), own.size()) == static_cast<ssize_t>(own.size());
    EndChild(sharesParents && sent);
  }
  ::close(pathPipe[1]);
  ASSERT_EQ(WaitForChild(child), 0);
  char path[4096];
  const ssize_t length = ::read(pathPipe[0], path, sizeof(path));
  ::close(pathPipe[0]);
  ASSERT_GT(length, 0);
  const std::string childFolder(path, static_cast<std::size_t>(length));
  EXPECT_EQ(childFolder.rfind(std::filesystem::canonical(childBase).string(), 0), 0u) << childFolder;
  // The child's own folder went with its files; its parent's stayed whole.
  EXPECT_FALSE(std::filesystem::exists(childFolder)) << childFolder;
  EXPECT_TRUE(std::filesystem::exists(parentFolder + "parent-result.db"));
  std::filesystem::remove(parentFolder + "parent-result.db");
}

// A process killed with results in its folder leaves the folder behind; the
// next process that makes its own folder there removes it, but never the
// folder of a process that lives.
TEST_F(SelectResultsTest, TheResultsFolderOfAKilledProcessGoesWhenAnotherProcessMakesItsOwn) {
  const std::filesystem::path base = std::filesystem::path(Session->GetPrivateDir()) / "shared-base";
  std::filesystem::create_directories(base);
  // Children that make their folder with a result in it and answer its path;
  // one is killed at once, the other lives until its pipe closes.
  const auto childFolder = [&](bool Killed, int& Release) {
    int paths[2];
    int release[2];
    if (::pipe(paths) != 0 || ::pipe(release) != 0) return std::make_pair(pid_t{-1}, std::string());
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(30);
      ::close(paths[0]);
      ::close(release[1]);
      const std::string own = ProcessResultFolder(base.string());
      std::ofstream(own + "result.db") << "rows";
      (void)!::write(paths[1], own.data(), own.size());
      if (Killed) ::kill(::getpid(), SIGKILL);
      char ignored;
      (void)!::read(release[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(paths[1]);
    ::close(release[0]);
    Release = release[1];
    char path[4096];
    const ssize_t length = ::read(paths[0], path, sizeof(path));
    ::close(paths[0]);
    return std::make_pair(child, std::string(path, static_cast<std::size_t>(std::max<ssize_t>(length, 0))));
  };
  int livingRelease = -1;
  int killedRelease = -1;
  const auto [living, livingFolder] = childFolder(false, livingRelease);
  ASSERT_GT(living, 0);
  const auto [killed, killedFolder] = childFolder(true, killedRelease);
  ASSERT_GT(killed, 0);
  int status = 0;
  ::waitpid(killed, &status, 0);
  ::close(killedRelease);
  ASSERT_FALSE(killedFolder.empty());
  ASSERT_FALSE(livingFolder.empty());
  EXPECT_TRUE(std::filesystem::exists(killedFolder + "result.db"));

  const std::string mine = ProcessResultFolder(base.string());
  EXPECT_FALSE(std::filesystem::exists(killedFolder)) << killedFolder;
  EXPECT_TRUE(std::filesystem::exists(livingFolder + "result.db")) << livingFolder;
  EXPECT_TRUE(std::filesystem::exists(mine));
  ::close(livingRelease);
  ::waitpid(living, &status, 0);
}

TEST_F(SelectResultsTest, CannedResultsAreOwnerOnlyFilesInAFolderOfTheProcess) {
  CreateTable("notes", {{"id", dtInteger}, {"text", dtString, 40}},
              {{std::int64_t{1}, std::string(kMarker)}, {std::int64_t{2}, std::string("plain")}});
  // With no memory for results, every result goes to disk.
  Engine.TemporaryFileMemory.SetLimit(0);
  TFilteredCursor& result = Run("SELECT text FROM notes WHERE id = 1");
  ASSERT_EQ(RowsOf(result), std::vector<std::string>{std::string(kMarker)});
  const std::string folder = ResultFolder();
  // Answered by its real path, inside the session's private folder.
  EXPECT_EQ(folder, std::filesystem::canonical(folder).string() + "/");
  EXPECT_EQ(folder.rfind(std::filesystem::canonical(Session->GetPrivateDir()).string(), 0), 0u) << folder;
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The result rows are on disk there (this is what the encrypted case must
  // never show), in files only the owner can read.
  const std::vector<std::string> holding = FilesHolding(folder, kMarker);
  ASSERT_FALSE(holding.empty());
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
  }
  // Freeing the statement removes its result.
  Statements.clear();
  EXPECT_TRUE(FilesHolding(folder, kMarker).empty());
}

// The session keeps its results folder object from the first result on: a
// statement neither opens nor frees it, each result's files still go with
// their statement, a results folder elsewhere takes the kept use over, and
// releasing it (the session component's close) or the session's end lets go
// of it.
TEST_F(SelectResultsTest, TheSessionKeepsItsResultsFolderOpenAcrossStatements) {
  CreateTable("t", {{"id", dtInteger}, {"text", dtString, 40}}, {{std::int64_t{1}, std::string(kMarker)}});
  Engine.TemporaryFileMemory.SetLimit(0);
  const std::size_t folders = Session->DirectoryCount();
  const std::string first = ResultFolder();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Select("SELECT text FROM t WHERE id = 1"), std::vector<std::string>{std::string(kMarker)});
    EXPECT_FALSE(FilesHolding(first, kMarker).empty());
    Statements.clear();
    EXPECT_TRUE(FilesHolding(first, kMarker).empty());
    ASSERT_EQ(Session->DirectoryCount(), folders + 1);
    EXPECT_EQ(Session->DirectoryAt(folders)->Folder(), first);
    EXPECT_EQ(Session->DirectoryAt(folders)->RefCount(), 1);
  }
  Session->SetPrivateDir(Scratch.Subfolder("private2"));
  const std::string second = ResultFolder();
  ASSERT_NE(second, first);
  EXPECT_EQ(Select("SELECT text FROM t WHERE id = 1"), std::vector<std::string>{std::string(kMarker)});
  Statements.clear();
  ASSERT_EQ(Session->DirectoryCount(), folders + 1);
  EXPECT_EQ(Session->DirectoryAt(folders)->Folder(), second);
  Session->ReleaseResultDirectory();
  EXPECT_EQ(Session->DirectoryCount(), folders);
  EXPECT_EQ(Select("SELECT text FROM t WHERE id = 1"), std::vector<std::string>{std::string(kMarker)});
  Statements.clear();
  Folder = nullptr;
  Session->CloseAllDirectories();
  EXPECT_EQ(Session->DirectoryCount(), 0u);
  EXPECT_EQ(Engine.FileCount(false), 0u);  // no table or lock file left open
  EXPECT_TRUE(FilesHolding(first, kMarker).empty());
  EXPECT_TRUE(FilesHolding(second, kMarker).empty());
}

TEST_F(SelectResultsTest, AResultStaysInMemoryUntilItPassesTheBudgetThenSpillsAndReadsBackWhole) {
  std::vector<std::vector<TCell>> rows;
  std::vector<std::string> all;
  for (std::int64_t id = 1; id <= 3000; ++id) {
    const std::string text = std::string(kMarker) + "-" + std::to_string(id);
    rows.push_back({id, text});
    all.push_back(std::to_string(id) + "|" + text);
  }
  CreateTable("many", {{"id", dtInteger}, {"text", dtString, 40}}, rows);
  const std::string folder = ResultFolder();
  struct TCase {
    std::int64_t Budget;
    std::string Sql;
    std::vector<std::string> Rows;
    bool OnDisk;
  };
  const std::vector<TCase> cases = {
      {kDefaultTemporaryFileMemory, "SELECT id, text FROM many WHERE id = 7", {all[6]}, false},
      {kDefaultTemporaryFileMemory, "SELECT id, text FROM many", all, false},
      {65536, "SELECT id, text FROM many", all, true},
      {0, "SELECT id, text FROM many WHERE id = 7", {all[6]}, true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql + " within " + std::to_string(test.Budget));
    Engine.TemporaryFileMemory.SetLimit(test.Budget);
    EXPECT_EQ(Select(test.Sql), test.Rows);
    EXPECT_EQ(!TableFilesIn(folder, Engine.LockFileName).empty(), test.OnDisk);
    EXPECT_LE(Engine.TemporaryFileMemory.Used(), test.Budget);
    Statements.clear();
    EXPECT_EQ(TableFilesIn(folder, Engine.LockFileName), std::vector<std::string>{});
    EXPECT_EQ(Engine.TemporaryFileMemory.Used(), 0);
  }
}

// A run of a prepared statement whose result can't be written fails, leaves
// the result empty, and the next run is right: each write of a run fails in
// turn, with the result in memory and spilled to disk.  A result re-filled
// past its budget spills to owner-only files.
TEST_F(SelectResultsTest, AFailedWriteLeavesTheResultEmptyAndTheNextRunRight) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t id = 1; id <= 3000; ++id) rows.push_back({id, std::string(kMarker) + "-" + std::to_string(id)});
  CreateTable("many", {{"id", dtInteger}, {"text", dtString, 40}}, rows);
  const std::string folder = ResultFolder();
  for (const std::int64_t budget : {kDefaultTemporaryFileMemory, std::int64_t{65536}}) {
    SCOPED_TRACE(budget);
    Engine.TemporaryFileMemory.SetLimit(budget);
    TQueryStatement& statement = NewStatement();
    statement.Prepare("SELECT id, text FROM many WHERE id <= ?");
    const auto run = [&](std::int32_t Last) {
      SetIntegerParam(statement, Last);
      TFilteredCursor* result = nullptr;
      EXPECT_TRUE(statement.Execute(result));
      return RowsOf(*result);
    };
    const auto expected = [&](std::int32_t Last) {
      return Select("SELECT id, text FROM many WHERE id <= " + std::to_string(Last));
    };
    ASSERT_EQ(run(3000), expected(3000));
    const std::string table = folder + statement.Query().TargetCursor->GetTableName();
    int writes = 0;
    SetWriteFaultHookForTests([&](const std::string& Name, std::int32_t) {
      if (Name.rfind(table, 0) == 0) ++writes;
      return true;
    });
    ASSERT_EQ(run(2900), expected(2900));
    SetWriteFaultHookForTests(nullptr);
    ASSERT_GT(writes, 2);
    for (int failAt = 1; failAt <= writes; ++failAt) {
      SCOPED_TRACE(failAt);
      int seen = 0;
      SetWriteFaultHookForTests([&](const std::string& Name, std::int32_t) {
        return Name.rfind(table, 0) != 0 || ++seen != failAt;
      });
      const std::string error = ErrorOf([&] { run(2800); });
      SetWriteFaultHookForTests(nullptr);
      EXPECT_NE(error, "(no error)");
      TFilteredCursor& result = *statement.Query().TargetCursor;
      EXPECT_EQ(result.GetRecordCount(), 0u);
      EXPECT_EQ(RowsOf(result), std::vector<std::string>{});
      const std::int32_t last = 2000 + failAt;
      EXPECT_EQ(run(last), expected(last));
    }
    const std::vector<std::string> files = TableFilesIn(folder, Engine.LockFileName);
    EXPECT_EQ(!files.empty(), budget < kDefaultTemporaryFileMemory);
    for (const std::string& file : files) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 0077u, 0u) << file;
    }
    Statements.clear();
    EXPECT_EQ(Engine.TemporaryFileMemory.Used(), 0);
  }
}

// A prepared statement run again and again: a result that fits in the
// memory the engine gives results and in 64 KB is never committed, its index
// and headers stay in the cache; a larger one is written, and so is every
// result when results get no memory.  Each run shows its own rows only, with
// record numbers and bookmarks in step, and stays a snapshot when its source
// changes after it.  Freeing the statement leaves no file and no memory.
TEST_F(SelectResultsTest, SmallResultsOfAPreparedRunStayOutOfTheirFilesAndEachRunShowsItsOwnRows) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t id = 1; id <= 3000; ++id) rows.push_back({id, std::string(kMarker) + "-" + std::to_string(id)});
  CreateTable("many", {{"id", dtInteger}, {"text", dtString, 40}}, rows, {{"", {1}, true}});
  const std::string folder = ResultFolder();
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id, text FROM many WHERE id <= ?");
  struct TCase {
    std::int32_t Last;
    std::int64_t Budget;
    bool Written;
  };
  constexpr std::int64_t kAll = kDefaultTemporaryFileMemory;
  // Records may reach the data file as they are appended; a commit (and an
  // emptying) writes the index file.  800 rows of 72 bytes fit in 65,536
  // bytes, 3000 do not; a run after a written result empties the files.
  const std::vector<TCase> cases = {{1, kAll, false}, {0, kAll, false}, {800, kAll, false}, {3000, kAll, true},
                                    {2, kAll, true},  {0, kAll, true},  {3, kAll, false},   {5, 0, true},
                                    {1, kAll, true},  {1, kAll, false}};
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::to_string(test.Last) + " within " + std::to_string(test.Budget));
    Engine.TemporaryFileMemory.SetLimit(test.Budget);
    const std::string table = folder + statement.Query().TargetCursor->GetTableName();
    int writes = 0;
    SetWriteFaultHookForTests([&](const std::string& Name, std::int32_t) {
      if (Name.rfind(table, 0) == 0 && Name.ends_with(Engine.TableIndexExtension)) ++writes;
      return true;
    });
    SetIntegerParam(statement, test.Last);
    TFilteredCursor* ran = nullptr;
    EXPECT_TRUE(statement.Execute(ran));
    SetWriteFaultHookForTests(nullptr);
    ASSERT_NE(ran, nullptr);
    TFilteredCursor& result = *ran;
    EXPECT_EQ(writes > 0, test.Written) << writes;
    const std::vector<std::string> expected = Select("SELECT id, text FROM many WHERE id <= " + std::to_string(test.Last));
    EXPECT_EQ(result.GetRecordCount(), expected.size());
    EXPECT_EQ(RowsOf(result), expected);
    // Record numbers count the rows; each bookmark finds its row again.
    std::vector<std::uint8_t> buffer(result.GetRecordSize(), 0);
    std::vector<std::vector<std::uint8_t>> marks;
    result.SetToBegin();
    while (result.GetNextRecord(buffer.data()) == 0) {
      EXPECT_EQ(result.GetRecordNumber(), static_cast<std::int32_t>(marks.size() + 1));
      marks.emplace_back(result.GetBookmarkSize(), 0);
      result.GetBookmark(marks.back().data());
    }
    for (std::size_t at = marks.size(); at-- > 0;) {
      ASSERT_TRUE(result.SetToBookmark(marks[at].data(), false, false)) << at;
      ASSERT_EQ(result.GetCurrentRecord(buffer.data(), false), 0) << at;
      EXPECT_EQ(CellText(result, 1, buffer.data()), std::to_string(at + 1));
    }
  }
  Engine.TemporaryFileMemory.SetLimit(kDefaultTemporaryFileMemory);
  SetIntegerParam(statement, 2);
  TFilteredCursor* ran = nullptr;
  EXPECT_TRUE(statement.Execute(ran));
  ASSERT_NE(ran, nullptr);
  // The result is a snapshot: a change of its source shows in the next run.
  EXPECT_EQ(Change("UPDATE many SET text = 'changed' WHERE id = 2"), 1u);
  EXPECT_EQ(RowsOf(*ran)[1], "2|" + std::string(kMarker) + "-2");
  EXPECT_TRUE(statement.Execute(ran));
  ASSERT_NE(ran, nullptr);
  EXPECT_EQ(RowsOf(*ran)[1], "2|changed");
  Statements.clear();
  EXPECT_EQ(TableFilesIn(folder, Engine.LockFileName), std::vector<std::string>{});
  EXPECT_EQ(Engine.TemporaryFileMemory.Used(), 0);
}

TEST_F(SelectResultsTest, ResultsOfEncryptedTablesNeverReachTheDiskInTheClear) {
  // Not even when results spill to disk.
  Engine.TemporaryFileMemory.SetLimit(0);
  Session->AddPassword("tajne haslo");
  CreateTable("secret", {{"id", dtInteger}, {"text", dtString, 40}},
              {{std::int64_t{1}, std::string(kMarker)}, {std::int64_t{2}, std::string("other")}}, {}, "tajne haslo");
  CreateTable("open", {{"id", dtInteger}}, {{std::int64_t{1}}});
  // (A live result is the table itself: these results are all copies.)
  const std::vector<std::string> queries = {
      "SELECT DISTINCT text FROM secret WHERE id = 1",
      "SELECT s.text, o.id FROM open o INNER JOIN secret s ON o.id = s.id",
      "SELECT id FROM open WHERE id IN (SELECT id FROM secret WHERE text = '" + std::string(kMarker) + "')",
  };
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    TFilteredCursor& result = Run(sql, true);
    EXPECT_EQ(RowsOf(result).size(), 1u);
    EXPECT_EQ(FilesHolding(Scratch.Path(), kMarker), std::vector<std::string>{});
    // Freeing the statement removes its result from memory too.
    const std::string data = result.GetDirectory()->Folder() + result.GetTableName() + Engine.TableDataExtension;
    ASSERT_TRUE(Engine.FileExists(data, true)) << data;
    Statements.clear();
    EXPECT_FALSE(Engine.FileExists(data, true)) << data;
  }
}

TEST_F(SelectResultsTest, APlantedLinkAtTheResultsNameIsNeverFollowed) {
  CreateTable("t", {{"id", dtInteger}}, {{std::int64_t{1}}, {std::int64_t{2}}});
  const std::string folder = ResultFolder();
  TDataDirectory* results = Session->OpenDirectory(folder, folder, false, false);
  const std::string next = results->GetTempTableName();
  const std::string victim = Scratch.File("victim.dat");
  {
    std::ofstream file(victim, std::ios::binary);
    file << "keep me";
  }
  ASSERT_EQ(::symlink(victim.c_str(), (folder + next).c_str()), 0);
  const std::string error = ErrorOf([&] { Run("SELECT id FROM t"); });
  std::ifstream file(victim, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "keep me") << error;
  EXPECT_TRUE(std::filesystem::is_symlink(folder + next));
  Session->CloseDirectory(results);
}

// The plan with the run's time masked.
std::string PlanOf(TQueryStatement& Statement) {
  const std::string text = Statement.PlanText();
  return std::regex_replace(text, std::regex(" rows affected in [0-9.eE+-]+ seconds"), " rows affected in T seconds");
}

class SelectPlanTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    CreateTable("t", {{"id", dtInteger}, {"v", dtInteger}},
                {{std::int64_t{1}, std::int64_t{5}}, {std::int64_t{2}, std::int64_t{6}}}, {{"", {1}, true}});
    CreateTable("big", {{"id", dtInteger}, {"w", dtInteger}},
                {{std::int64_t{1}, std::int64_t{1}}, {std::int64_t{2}, std::int64_t{2}}, {std::int64_t{3}, std::int64_t{3}},
                 {std::int64_t{4}, std::int64_t{4}}},
                {{"", {1}, true}});
  }

  std::string Plan(std::string_view Sql, bool Live = false, int Runs = 1) {
    TQueryStatement& statement = NewStatement();
    statement.RequestLive = Live;
    statement.GeneratePlan = true;
    statement.Prepare(Sql);
    for (int i = 0; i < Runs; ++i) {
      TFilteredCursor* result = nullptr;
      statement.Execute(result);
    }
    return PlanOf(statement);
  }
};

// A plan text written with LF line ends, as the statement writes it (CR LF).
std::string Golden(std::string_view Text) { return std::regex_replace(std::string(Text), std::regex("\n"), "\r\n"); }

// The plan's words without its line breaks, for looking up a sentence.
std::string Unwrapped(const std::string& Plan) { return std::regex_replace(Plan, std::regex("\r\n"), ""); }

const std::string kBar(80, '=');
const std::string kLine(80, '-');

TEST_F(SelectPlanTest, ALiveSelectOfAWholeTable) {
  EXPECT_EQ(Plan("SELECT * FROM t", true),
            kBar + "\r\nSQL statement (Executed with 4.26 Build 3)\r\n" + kBar +
                "\r\n\r\nSELECT * FROM t\r\n\r\n"
                "Tables Involved\r\n---------------\r\n\r\n"
                "t (t) table opened shared, has 2 rows\r\n\r\n"
                "Result Set Generation\r\n---------------------\r\n\r\n"
                "Result set will be live\r\n\r\n"
                "Result set will consist of one or more rows\r\n\r\n"
                "Result set will be ordered by the primary index for the table t\r\n\r\n" +
                kBar + "\r\n>>>>> 2 rows affected in T seconds\r\n" + kBar);
}

// EXCLUSIVE after a source table opens it for the statement alone: the plan
// says so, and while a live result holds it no other cursor gets the table.
TEST_F(SelectPlanTest, ASourceWrittenExclusiveIsOpenedExclusively) {
  const auto otherCursorOpens = [&] {
    return ErrorOf([&] {
      TFilteredCursor cursor(Folder);
      cursor.SetTableName("t");
      cursor.OpenCursor();
    });
  };
  TFilteredCursor& shared = Run("SELECT * FROM t", true);
  EXPECT_EQ(otherCursorOpens(), "(no error)");
  shared.CloseCursor(false);
  EXPECT_NE(Unwrapped(Plan("SELECT * FROM t EXCLUSIVE", true)).find("t (t) table opened exclusive, has 2 rows"),
            std::string::npos);
  EXPECT_EQ(otherCursorOpens(), "Access denied to table or backup file 't'");
}

TEST_F(SelectPlanTest, EachRunWritesAWholePlan) {
  const std::string once = Plan("SELECT id FROM t WHERE v = 6");
  EXPECT_EQ(once, Golden(R"(================================================================================
SQL statement (Executed with 4.26 Build 3)
================================================================================

SELECT id FROM t WHERE v = 6

Tables Involved
---------------

t (t) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

WHERE Clause Execution
----------------------

The expression:

v = 6

is UN-OPTIMIZED and will be applied to each candidate row in the t table (t) as 
the result set is generated

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"));
  EXPECT_EQ(Plan("SELECT id FROM t WHERE v = 6", false, 2), once + "\r\n" + once);
}

TEST_F(SelectPlanTest, AReorderedJoinSplitsItsWhereCondition) {
  const std::string plan =
      Plan("SELECT b.id FROM big b INNER JOIN t ON b.id = t.id LEFT OUTER JOIN big c ON t.id = c.id "
           "WHERE t.id < 3 AND b.w * 2 > 1 AND c.w = 1");
  // The smaller table drives; t.id < 3 is an index filter, b.w * 2 > 1 costs more
  // than that and is tested row by row, c.w = 1 waits for the OUTER join.
  EXPECT_EQ(plan, Golden(R"(================================================================================
SQL statement (Executed with 4.26 Build 3)
================================================================================

SELECT b.id FROM big b INNER JOIN t ON b.id = t.id LEFT OUTER JOIN big c ON t.id
= c.id WHERE t.id < 3 AND b.w * 2 > 1 AND c.w = 1

Tables Involved
---------------

big (b) table opened shared, has 4 rows
t (t) table opened shared, has 2 rows
big (c) table opened shared, has 4 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

WHERE Clause Execution
----------------------

The expression:

t.id < 3

is OPTIMIZED, covers 2 rows or index keys, costs 80 bytes, and will be applied 
to the t table (t) before any joins

Join Ordering
-------------

The driver table is the big table (b)

The big table (b) is joined to the t table (t) with the INNER JOIN expression:

b.id = t.id

The t table (t) is joined to the big table (c) with the LEFT OUTER JOIN 
expression:

t.id = c.id

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the 
optimizer to leave the joins in their declared order

Optimized Join Ordering
-----------------------

The driver table is the t table (t)

The t table (t) is joined to the big table (c) with the LEFT OUTER JOIN 
expression:

t.id = c.id

The t table (t) is joined to the big table (b) with the INNER JOIN expression:

t.id = b.id

The expression:

b.w * 2 > 1

is UN-OPTIMIZED and will be applied to each candidate row in the big table (b) 
as the result set is generated

The expression:

c.w = 1

will be applied to each candidate row in the result set as the result set is 
generated due to the big table (c) being the target of an OUTER join

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the 
optimizer to consider costs when optimizing this join

The expression:

t.id = c.id

is OPTIMIZED

The expression:

t.id = b.id

is OPTIMIZED

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"));
}

TEST_F(SelectPlanTest, NoJoinOptimizeKeepsTheWrittenOrder) {
  const std::string plan = Unwrapped(Plan("SELECT * FROM big b INNER JOIN t ON b.id = t.id NOJOINOPTIMIZE"));
  EXPECT_NE(plan.find("The driver table is the big table (b)The big table (b) is joined to the t table (t) with the "
                      "INNER JOIN expression:b.id = t.id"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("The joins have not been attempted to be optimized due to the inclusion of the "
                      "NOJOINOPTIMIZE clause"),
            std::string::npos);
  EXPECT_EQ(plan.find("Optimized Join Ordering"), std::string::npos);
  EXPECT_EQ(plan.find("Optimizer will attempt"), std::string::npos);

  // Without it the smaller table drives.
  const std::string reordered = Unwrapped(Plan("SELECT * FROM big b INNER JOIN t ON b.id = t.id"));
  EXPECT_NE(reordered.find("Optimized Join Ordering-----------------------The driver table is the t table (t)"),
            std::string::npos)
      << reordered;
}

TEST_F(SelectPlanTest, ASubQueryIsFramedAndStandsBeforeTheOuterTables) {
  const std::string plan = Plan("SELECT id FROM t WHERE id IN (SELECT id FROM big WHERE w > 2)");
  const std::size_t sub = plan.find(kLine + "\r\nSub-query\r\n" + kLine);
  const std::size_t outer = plan.find("t (t) table opened shared");
  ASSERT_NE(sub, std::string::npos) << plan;
  ASSERT_NE(outer, std::string::npos);
  EXPECT_LT(sub, outer);
  EXPECT_NE(plan.find("Sub-Query Execution"), std::string::npos);
  EXPECT_EQ(Plan("SELECT id FROM t", false, 0), "");
}

TEST_F(SelectPlanTest, SetMembersAreFramedBeforeTheMergedResult) {
  EXPECT_EQ(Plan("SELECT id, v FROM t UNION ALL SELECT * FROM big WHERE w > 2 EXCEPT SELECT id, v FROM t WHERE v = 5", true),
            Golden(R"(================================================================================
SQL statement (Executed with 4.26 Build 3)
================================================================================

SELECT id, v FROM t UNION ALL SELECT * FROM big WHERE w > 2 EXCEPT SELECT id, v 
FROM t WHERE v = 5

--------------------------------------------------------------------------------
UNION ALL query
--------------------------------------------------------------------------------

SELECT * FROM big WHERE w > 2

Tables Involved
---------------

big (big) table opened shared, has 4 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be in physical record order for the table big

WHERE Clause Execution
----------------------

The expression:

w > 2

is UN-OPTIMIZED, covers 4 rows or index keys, costs 160 bytes, and will be 
applied to the big table (big) before any joins

--------------------------------------------------------------------------------

--------------------------------------------------------------------------------
EXCEPT query
--------------------------------------------------------------------------------

SELECT id, v FROM t WHERE v = 5

Tables Involved
---------------

t (t) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be in physical record order for the table t

WHERE Clause Execution
----------------------

The expression:

v = 5

is UN-OPTIMIZED, covers 2 rows or index keys, costs 80 bytes, and will be 
applied to the t table (t) before any joins

--------------------------------------------------------------------------------

Tables Involved
---------------

t (t) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be merged with another result set by the UNION, INTERSECT, or 
EXCEPT operations, and any distinct merging will use a temporary index

================================================================================
>>>>> 3 rows affected in T seconds
================================================================================)"));
}

}  // namespace
}  // namespace orvane::select_tests
