// The scratch folder of an engine test: a fresh folder under the system's
// temporary folder (TMPDIR when set), removed with its contents.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace orvane::testing {

class TTempFolder {
 public:
  TTempFolder() {
    std::error_code failed;
    const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
    if (failed) return;
    std::string pattern = (base / "orvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) Path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    if (!Path_.empty()) std::filesystem::remove_all(Path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  bool Valid() const { return !Path_.empty(); }
  // Without a trailing delimiter.
  const std::string& Path() const { return Path_; }
  // With the trailing delimiter, as the engine takes a database folder.
  std::string Folder() const { return Path_ + "/"; }
  std::string File(const std::string& Name) const { return Path_ + "/" + Name; }
  // A new empty folder inside this one, with its trailing delimiter.
  std::string Subfolder(const std::string& Name) const {
    std::filesystem::create_directories(File(Name));
    return File(Name) + "/";
  }

  // Writes Contents to the file Name and answers its path.
  std::string Write(const std::string& Name, const std::string& Contents) const {
    const std::string path = File(Name);
    std::ofstream(path, std::ios::binary) << Contents;
    return path;
  }

  static std::string Read(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string Path_;
};

}  // namespace orvane::testing
