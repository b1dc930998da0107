// Fuzzes the recovery of table-file swap journals: whatever a journal left in
// a folder holds, recovery ends in success or an engine error, never a
// crash, and moves or deletes nothing outside its folder; every file it
// leaves is one of the folder's files, whole, under some name.
//
// Input: the bytes of the journal "T.swj" in a folder that also holds the
// table T and the work table W (data and index files each).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "dbengine/core/engine_error.h"
#include "dbengine/tables/table_file_swap.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;

namespace {

namespace fs = std::filesystem;

const fs::path& Base() {
  static const fs::path base = [] {
    // A memory file system when there is one: every input writes files.
    std::error_code failed;
    const fs::path root = fs::is_directory("/dev/shm", failed) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (root / "orvane-swap-fuzz-XXXXXX").string();
    fuzzing::Check(::mkdtemp(pattern.data()) != nullptr);
    fs::create_directory(fs::path(pattern) / "db");
    std::ofstream(fs::path(pattern) / "outside.dat") << "outside";
    // Removed at exit; the path is kept in plain storage, which outlives
    // every static object.
    static char kept[4096];
    std::snprintf(kept, sizeof kept, "%s", pattern.c_str());
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::path(kept), ignored);
    });
    return fs::path(pattern);
  }();
  return base;
}

const std::set<std::string> kContents = {"T.dat", "T.idx", "W.dat", "W.idx"};

void Put(const fs::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

std::string Get(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const fs::path folder = Base() / "db";
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  for (const std::string& name : kContents) Put(folder / name, name);
  Put(folder / "T.swj", std::string(reinterpret_cast<const char*>(Data), Size));
  try {
    RecoverTableFileSwaps(fuzzing::Engine(), folder.string() + "/", "Dane");
  } catch (const EORVANEEngineError&) {
  }
  // Nothing outside the folder moved.
  std::set<std::string> outside;
  for (const auto& entry : fs::directory_iterator(Base())) outside.insert(entry.path().filename().string());
  fuzzing::Check(outside == std::set<std::string>{"db", "outside.dat"});
  fuzzing::Check(Get(Base() / "outside.dat") == "outside");
  // Every file left is one of the folder's files, whole.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "T.swj") continue;
    fuzzing::Check(entry.is_regular_file());
    fuzzing::Check(kContents.count(Get(entry.path())) == 1);
  }
  return 0;
}
