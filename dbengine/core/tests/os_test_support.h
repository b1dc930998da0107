// Test helpers of the OS layer tests: the scratch folder of every engine test
// (dbengine/testing/scratch_folder.h), and a child process that holds a file
// while the parent probes it.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dbengine/testing/scratch_folder.h"

namespace orvane::testing {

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
