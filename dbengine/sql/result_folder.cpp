#include "dbengine/sql/result_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/physical_file.h"

namespace orvane {

namespace {

struct TResultFolders {
  std::mutex Mutex;
  std::map<std::string, std::string> ByBase;

  ~TResultFolders() {
    for (const auto& entry : ByBase) ::rmdir(entry.second.c_str());
  }
};

TResultFolders& Folders() {
  static TResultFolders folders;
  return folders;
}

std::string WithSlash(std::string Folder) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

std::string ProcessResultFolder(std::string_view Base) {
  std::string base(Base);
  for (char& c : base) {
    if (c == '\\') c = '/';
  }
  if (base.empty()) {
    const char* temp = std::getenv("TMPDIR");
    base = temp != nullptr && *temp != 0 ? temp : "/tmp";
  }
  base = WithSlash(base);
  TResultFolders& folders = Folders();
  std::lock_guard<std::mutex> guard(folders.Mutex);
  const auto found = folders.ByBase.find(base);
  if (found != folders.ByBase.end()) return WithSlash(found->second);
  std::string pattern = base + "orvane-results-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    EngineErrors().RaiseError(ORVANE_OSEACCES, {.DatabaseName = base});
  }
  // Known by its real path from now on, so its files' names need no resolving.
  std::string folder = CanonicalFileName(pattern);
  if (folder.empty()) folder = pattern;
  else TrustOwnFolder(folder);
  folders.ByBase.emplace(base, folder);
  return WithSlash(folder);
}

}  // namespace orvane
