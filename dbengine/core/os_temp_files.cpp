#include "os_temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "os_files.h"
#include "os_system.h"

namespace orvane {
namespace {

constexpr std::string_view kPrivatePrefix = "orvane-";
constexpr std::string_view kResultsPrefix = "orvane-results-";
constexpr std::size_t kPrivateSuffixLength = 6;  // mkdtemp's XXXXXX
// The name of the owner file until it is locked.
constexpr char kOwnerFileUnlocked[] = "owner.new";

struct TPrivateFolder {
  std::string Path;  // with its trailing "/"; empty until made
  pid_t Maker = 0;
  int OwnerLock = -1;  // held for the process's life
};

std::mutex PrivateFolderLock;
TPrivateFolder Private;  // guarded by PrivateFolderLock

}  // namespace

int OSLockAsOwner(const std::string& Folder) {
  const int folder = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  int lock = ::openat(folder, kOwnerFileUnlocked, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock >= 0 && (::flock(lock, LOCK_EX | LOCK_NB) != 0 ||
                    ::renameat(folder, kOwnerFileUnlocked, folder, kOwnerFileName) != 0)) {
    ::unlinkat(folder, kOwnerFileUnlocked, 0);
    ::close(lock);
    lock = -1;
  }
  ::close(folder);
  return lock;
}

namespace {

// Calls Each with the name of every entry of Folder but its owner file;
// false when the folder can't be listed.
template <typename TEach>
bool ForEachBesideOwner(int Folder, const TEach& Each) {
  const int listing = ::dup(Folder);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != kOwnerFileName) Each(entry->d_name);
  }
  ::closedir(entries);
  return true;
}

// At exit the process's own folder goes when nothing but its owner file is
// left in it.  A folder with files left goes at a later start of an engine
// (OSRemoveLeftPrivateFolders), the lock being given back with the process.
void RemovePrivateFolder() {
  std::lock_guard<std::mutex> Guard(PrivateFolderLock);
  if (Private.Path.empty() || Private.Maker != ::getpid()) return;
  const int folder = ::open(Private.Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  bool empty = true;
  if (ForEachBesideOwner(folder, [&](const char*) { empty = false; }) && empty) {
    ::unlinkat(folder, kOwnerFileName, 0);
    ::rmdir(Private.Path.c_str());
  }
  ::close(folder);
}

// "orvane-XXXXXX" or "orvane-results-XXXXXX", X a letter or digit.
bool IsPrivateFolderName(std::string_view Name) {
  const std::size_t prefix = Name.starts_with(kResultsPrefix) ? kResultsPrefix.size() : kPrivatePrefix.size();
  if (Name.size() != prefix + kPrivateSuffixLength || !Name.starts_with(kPrivatePrefix)) return false;
  for (const char c : Name.substr(prefix)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes the private folder Name of Root when it is this user's and its
// owner file is there and not locked: its owner has ended.  A folder without
// an owner file (being made, or made by another program) stays.
void RemoveIfOwnerGone(int Root, const char* Name) {
  const int folder = ::openat(Root, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  struct stat status {};
  const bool ours = ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
                    (status.st_mode & 077) == 0;
  const int owner = ours ? ::openat(folder, kOwnerFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  // Only one remover at a time gets the lock, and none while the owner lives.
  if (owner >= 0 && ::fstat(owner, &status) == 0 && S_ISREG(status.st_mode) &&
      ::flock(owner, LOCK_EX | LOCK_NB) == 0) {
    bool all = true;
    const bool listed = ForEachBesideOwner(folder, [&](const char* Entry) {
      if (::unlinkat(folder, Entry, 0) != 0) all = false;
    });
    // The owner file goes last: a folder only partly removed keeps it for
    // the next try.
    if (listed && all && ::unlinkat(folder, kOwnerFileName, 0) == 0) ::unlinkat(Root, Name, AT_REMOVEDIR);
  }
  if (owner >= 0) ::close(owner);
  ::close(folder);
}

}  // namespace

std::string OSPrivateTempFolder() {
  std::lock_guard<std::mutex> Guard(PrivateFolderLock);
  // A forked child makes a folder of its own: its parent's goes with the
  // parent.
  if (!Private.Path.empty() && Private.Maker == ::getpid()) return Private.Path;
  std::string Template = OSTempPath() + std::string(kPrivatePrefix) + "XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) {
    OSSetLastError(errno);
    return {};
  }
  Private.Path = Template + "/";
  Private.Maker = ::getpid();
  // The parent's lock descriptor stays shared with it; only the child's own
  // is kept here.
  Private.OwnerLock = OSLockAsOwner(Private.Path);
  static const bool Registered = [] { return std::atexit(RemovePrivateFolder) == 0; }();
  (void)Registered;
  return Private.Path;
}

void OSRemoveLeftPrivateFolders(const std::string& Root) {
  const std::string root = Root.empty() ? OSTempPath() : Root;
  const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  const int listing = ::dup(folder);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    ::close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (IsPrivateFolderName(entry->d_name)) RemoveIfOwnerGone(folder, entry->d_name);
  }
  ::closedir(entries);
  ::close(folder);
}

bool OSCreateNewFile(std::string_view FileName) {
  const std::string Name(FileName);
  const int Descriptor =
      ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Descriptor < 0) {
    OSSetLastError(errno);
    return false;
  }
  ::close(Descriptor);
  return true;
}

bool OSFolderIsShared(std::string_view Folder) {
  const std::string Name = Folder.empty() ? std::string(".") : std::string(Folder);
  struct stat Status {};
  if (::stat(Name.c_str(), &Status) != 0) return false;
  return S_ISDIR(Status.st_mode) && (Status.st_mode & S_IWOTH) != 0;
}

}  // namespace orvane
