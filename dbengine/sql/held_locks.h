// Locks a folder operation holds across several steps (a commit, a journal
// playback), as guards: whatever the scope still holds when it is left by a
// failure is given back there without raising, so that the failure being
// reported stays the one that counts.
//
// Contract:
// - THeldLock takes its lock in the constructor (a refused lock raises and
//   nothing is held).  Release gives it back and raises a refused release;
//   once released, or after a failed release, the guard holds nothing.  The
//   destructor gives back a lock still held, quietly.
// - THeldRegions holds the lock regions of several tables, taken one by one
//   (Take); Release gives back those whose write mark is still set (a table's
//   own commit may have given its region back already), raising the first
//   refusal after trying all; ReleaseQuietly and the destructor do the same
//   quietly.  Either way the guard holds nothing afterwards.
#pragma once

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "dbengine/core/quietly.h"
#include "dbengine/tables/table_marks.h"

namespace orvane {

class THeldLock {
 public:
  THeldLock(const std::function<void()>& Take, std::function<void()> Give) : Give_(std::move(Give)) {
    Take();
    Held_ = true;
  }
  ~THeldLock() {
    if (Held_) Quietly(Give_);
  }
  THeldLock(const THeldLock&) = delete;
  THeldLock& operator=(const THeldLock&) = delete;

  void Release() {
    if (!Held_) return;
    Held_ = false;
    Give_();
  }
  // The caller gives the lock back itself.
  void Forget() { Held_ = false; }

 private:
  std::function<void()> Give_;
  bool Held_ = false;
};

class THeldRegions {
 public:
  THeldRegions() = default;
  ~THeldRegions() { ReleaseQuietly(); }
  THeldRegions(const THeldRegions&) = delete;
  THeldRegions& operator=(const THeldRegions&) = delete;

  // Takes the table's region (without its transaction byte) unless its write
  // mark is set already.
  void Take(TTableMarks& Marks) {
    if (Marks.HasMark(TTableMarks::kWriteMark)) return;
    Marks.WriteLock(false);
    Regions_.push_back(&Marks);
  }

  void Release() {
    std::vector<TTableMarks*> regions = std::move(Regions_);
    Regions_.clear();
    std::exception_ptr failure;
    for (TTableMarks* marks : regions) {
      if (!marks->HasMark(TTableMarks::kWriteMark)) continue;
      try {
        marks->WriteUnlock(false);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

  void ReleaseQuietly() noexcept { Quietly([&] { Release(); }); }

 private:
  std::vector<TTableMarks*> Regions_;
};

}  // namespace orvane
