#include "os_temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "os_files.h"
#include "os_system.h"

namespace orvane {
namespace {

std::mutex PrivateFolderLock;
std::string PrivateFolder;  // guarded by PrivateFolderLock

void RemovePrivateFolder() {
  std::lock_guard<std::mutex> Guard(PrivateFolderLock);
  if (!PrivateFolder.empty()) ::rmdir(PrivateFolder.c_str());  // only when empty
}

}  // namespace

std::string OSPrivateTempFolder() {
  std::lock_guard<std::mutex> Guard(PrivateFolderLock);
  if (!PrivateFolder.empty()) return PrivateFolder;
  std::string Template = OSTempPath() + "orvane-XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) {
    OSSetLastError(errno);
    return {};
  }
  PrivateFolder = Template + "/";
  static const bool Registered = [] { return std::atexit(RemovePrivateFolder) == 0; }();
  (void)Registered;
  return PrivateFolder;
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
