// The main of a fuzz target in the normal build: runs the target once over
// every input it is given, the way libFuzzer runs the files it is handed, so
// that the seed corpus and every saved crash input are checked without the
// fuzzing build.  A broken promise aborts, as it does under libFuzzer.
//
// Usage: <target>_replay <corpus folder> [<folder>...]
// The corpus folder must hold at least one input; a further folder (the
// target's saved crash inputs) is read when it exists.  Folders are read
// recursively, their files in name order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& folder) {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool ReadInput(const fs::path& path, std::vector<char>& bytes) {
  std::ifstream file(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Runs the target over one input in a buffer of exactly its size, as
// libFuzzer does, so that a read past the end is a read past the buffer.
void Replay(const std::vector<char>& bytes) {
  const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), data.get());
  LLVMFuzzerTestOneInput(data.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [<folder>...]\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> folders(argv + 1, argv + argc);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  std::size_t replayed = 0;
  for (std::size_t index = 0; index < folders.size(); ++index) {
    const fs::path folder(folders[index]);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      if (index == 0) {
        std::fprintf(stderr, "no corpus folder %s\n", folder.c_str());
        return 2;
      }
      continue;
    }
    const std::vector<fs::path> inputs = InputsIn(folder);
    if (index == 0 && inputs.empty()) {
      std::fprintf(stderr, "the corpus folder %s holds no input\n", folder.c_str());
      return 2;
    }
    std::vector<char> bytes;
    for (const fs::path& input : inputs) {
      // Named before it runs: a crash leaves the input's name as the last line.
      std::fprintf(stderr, "%s\n", input.c_str());
      std::fflush(stderr);
      if (!ReadInput(input, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 2;
      }
      Replay(bytes);
      ++replayed;
    }
  }
  std::printf("%zu inputs replayed\n", replayed);
  return 0;
}
