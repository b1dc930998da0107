#include "dbengine/sql/result_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/os_temp_files.h"
#include "dbengine/core/physical_file.h"

namespace orvane {

namespace {

// Removes the files directly inside Folder (the results left unfreed and the
// folder's lock file) and then the folder, following no link.
void RemoveFolderAndItsFiles(const std::string& Folder) {
  const int folder = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) {
    if (DIR* entries = ::fdopendir(folder)) {
      while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") ::unlinkat(folder, entry->d_name, 0);
      }
      ::closedir(entries);
    } else {
      ::close(folder);
    }
  }
  ::rmdir(Folder.c_str());
}

struct TResultFolder {
  std::string Path;
  // The process that made it: a forked child that ends leaves it alone.
  pid_t Maker;
};

struct TResultFolders {
  std::mutex Mutex;
  std::map<std::string, TResultFolder> ByBase;

  ~TResultFolders() {
    for (const auto& entry : ByBase) {
      if (entry.second.Maker == ::getpid()) RemoveFolderAndItsFiles(entry.second.Path);
    }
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
  if (found != folders.ByBase.end()) return WithSlash(found->second.Path);
  // The folders of processes that ended without removing theirs go first.
  OSRemoveLeftPrivateFolders(base);
  std::string pattern = base + "orvane-results-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    EngineErrors().RaiseError(ORVANE_OSEACCES, {.DatabaseName = base});
  }
  // Known by its real path from now on, so its files' names need no resolving.
  std::string folder = CanonicalFileName(pattern);
  if (folder.empty()) folder = pattern;
  else TrustOwnFolder(folder);
  OSLockAsOwner(folder);
  folders.ByBase.emplace(base, TResultFolder{folder, ::getpid()});
  return WithSlash(folder);
}

}  // namespace orvane
