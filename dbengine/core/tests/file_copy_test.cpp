// Plain whole-file copies between engine files, on disk and in memory.
#include "dbengine/core/file_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/core/tests/table_fakes.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not a failure, so absence is tested with
// fs::exists.
std::vector<std::uint8_t> ReadAll(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// More than two transfer chunks, and not a multiple of one.
std::vector<std::uint8_t> Pattern(std::size_t Size) {
  std::vector<std::uint8_t> bytes(Size);
  // The byte is taken from bits 3 to 10 of the product, so neighbours differ: positions 0, 1 and 2
  // give 0, 221 and 187. As 7919 is odd, the sequence repeats after 2048 bytes.
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  return bytes;
}

using testing::CodeOf;
using testing::TTestEngine;

// Folder is initialised from Scratch and Engine from Env, so both must stay declared after their
// source. The assertion in SetUp is fatal: without a scratch folder the test body does not run.
class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Scratch.Valid()); }

  testing::TTempFolder Scratch;
  fs::path Folder = Scratch.Path();
  TTestEngine Env;
  TDataEngine& Engine = Env.Engine;
};

TEST_F(FileCopyTest, CopyToFileMakesAnExactImage) {
  // 2097152 + 12345 = 2109497 bytes.
  const auto bytes = Pattern((2 << 20) + 12345);
  WriteAll(Folder / "a.idx", bytes);
  TEngineFile source(&Engine);
  source.FileName = (Folder / "a.idx").string();
  source.Open();  // an open source is copied through a handle of its own
  CopyToFile(source, (Folder / "a.ibk").string());
  EXPECT_EQ(ReadAll(Folder / "a.ibk"), bytes);
  // The copy must leave the source open and usable through its own handle.
  EXPECT_EQ(source.GetSize(), static_cast<std::int64_t>(bytes.size()));
  source.Close();
}

TEST_F(FileCopyTest, ExistingTargetAndMissingSourceAreRefused) {
  WriteAll(Folder / "a.idx", Pattern(100));
  WriteAll(Folder / "a.ibk", {1, 2, 3});
  TEngineFile source(&Engine);
  source.FileName = (Folder / "a.idx").string();
  EXPECT_EQ(CodeOf([&] { CopyToFile(source, (Folder / "a.ibk").string()); }), ORVANE_OSEACCES);
  // The refusal has to come before the target is truncated, or these three bytes would be gone.
  EXPECT_EQ(ReadAll(Folder / "a.ibk"), (std::vector<std::uint8_t>{1, 2, 3}));

  TEngineFile missing(&Engine);
  missing.FileName = (Folder / "brak.idx").string();
  EXPECT_EQ(CodeOf([&] { CopyToFile(missing, (Folder / "brak.ibk").string()); }), ORVANE_OSENOENT);
  // A failed copy must not leave an empty target behind, since that would block the next attempt
  // with ORVANE_OSEACCES.
  EXPECT_FALSE(fs::exists(Folder / "brak.ibk"));
}

TEST_F(FileCopyTest, CopyFromFileReplacesAndCutsTheTarget) {
  const auto shorter = Pattern(5000);
  WriteAll(Folder / "kopia", shorter);
  // The target starts out longer, 300000 bytes against 5000, so a copy that only overwrote the
  // beginning would leave a tail.
  WriteAll(Folder / "plik", Pattern(300000));
  TEngineFile target(&Engine);
  target.FileName = (Folder / "plik").string();
  CopyFromFile(target, (Folder / "kopia").string());
  EXPECT_EQ(ReadAll(Folder / "plik"), shorter);
}

TEST_F(FileCopyTest, MemoryFilesCopyToMemoryFiles) {
  const auto bytes = Pattern(70000);
  TEngineFile source(&Engine);
  source.FileName = "robocza.idx";
  source.InMemory = true;
  source.CreateFile();
  source.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  source.Close();  // a new file is held exclusively by its creator
  CopyToFile(source, "robocza.ibk");
  // The target takes over being in memory from the source, so nothing may appear on disk under its
  // name.
  EXPECT_FALSE(fs::exists("robocza.ibk"));

  TEngineFile copy(&Engine);
  copy.FileName = "robocza.ibk";
  copy.InMemory = true;
  copy.Open();
  // Ten spare bytes let the read run into the end of the copy: a file that is too long would
  // return more than 70000.
  std::vector<std::uint8_t> read(bytes.size() + 10);
  copy.Seek(kFileSeekFromStart, 0);
  EXPECT_EQ(copy.Read(read.data(), static_cast<std::int32_t>(read.size()), true),
            static_cast<std::int32_t>(bytes.size()));
  read.resize(bytes.size());
  EXPECT_EQ(read, bytes);
  copy.Close();
}

}  // namespace
}  // namespace orvane
