// Test helpers of the OS layer tests: a temporary folder that removes itself, and
// a child process that holds a file while the parent probes it.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace orvane::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-os-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) Path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    if (!Path_.empty()) std::filesystem::remove_all(Path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  bool Valid() const { return !Path_.empty(); }
  std::string File(const std::string& Name) const { return Path_ + "/" + Name; }
  const std::string& Path() const { return Path_; }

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

// Runs Action in a forked child, which then keeps whatever it holds until the
// object is destroyed.  Result() is the child's answer of Action.  An alarm
// kills the whole test if either side waits longer than a test ever should.
class TChildHolder {
 public:
  explicit TChildHolder(const std::function<bool()>& Action) {
    ::alarm(60);
    int answer[2];
    int release[2];
    if (::pipe(answer) != 0 || ::pipe(release) != 0) return;
    Child_ = ::fork();
    if (Child_ == 0) {
      ::close(answer[0]);
      ::close(release[1]);
      const char result = Action() ? '1' : '0';
      (void)!::write(answer[1], &result, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // returns when the parent lets go
      ::_exit(0);
    }
    ::close(answer[1]);
    ::close(release[0]);
    Release_ = release[1];
    char result = '?';
    if (Child_ > 0 && ::read(answer[0], &result, 1) == 1) Result_ = result == '1';
    Started_ = Child_ > 0 && (result == '0' || result == '1');
    ::close(answer[0]);
  }
  ~TChildHolder() { Finish(); }
  TChildHolder(const TChildHolder&) = delete;
  TChildHolder& operator=(const TChildHolder&) = delete;

  bool Started() const { return Started_; }
  bool Result() const { return Result_; }

  // Lets the child go and waits for it to end.
  void Finish() {
    if (Release_ >= 0) ::close(Release_);
    Release_ = -1;
    if (Child_ > 0) {
      int status = 0;
      ::waitpid(Child_, &status, 0);
      Child_ = -1;
    }
    ::alarm(0);
  }

 private:
  pid_t Child_ = -1;
  int Release_ = -1;
  bool Started_ = false;
  bool Result_ = false;
};

}  // namespace orvane::testing
