// TTableMarks: the marks one open table holds in its folder's lock file, as
// one folder object of this process holds them: the read mark (one byte of
// the table's lock region), the write mark (all of the region) and the
// transaction mark (the table's transaction byte).
//
// The tables layer takes and gives back marks through this interface; the
// layer of folders above implements it over the folder's lock file, whose
// contract states what each call does and raises.
//
// Contract:
// - Marks() mirrors what is held; the folder-wide operations of the lock
//   file, which lock every table at once, set and clear marks directly.
// - Slot() is the table's number in the lock file (from 1).
#pragma once

#include <cstdint>

namespace orvane {

class TTableMarks {
 public:
  static constexpr std::uint8_t kReadMark = 1;
  static constexpr std::uint8_t kWriteMark = 2;
  static constexpr std::uint8_t kTransMark = 4;

  virtual ~TTableMarks() = default;
  TTableMarks(const TTableMarks&) = delete;
  TTableMarks& operator=(const TTableMarks&) = delete;

  virtual bool ReadLock() = 0;
  virtual void ReadUnlock() = 0;
  virtual bool WriteLock(bool WithTrans) = 0;
  virtual void WriteUnlock(bool WithTrans) = 0;
  virtual bool TransLock() = 0;
  virtual void TransUnlock() = 0;
  virtual std::int32_t Slot() const = 0;

  std::uint8_t Marks() const { return Marks_; }
  bool HasMark(std::uint8_t Mark) const { return (Marks_ & Mark) != 0; }
  void SetMark(std::uint8_t Mark) { Marks_ = static_cast<std::uint8_t>(Marks_ | Mark); }
  void ClearMark(std::uint8_t Mark) { Marks_ = static_cast<std::uint8_t>(Marks_ & ~Mark); }

 protected:
  TTableMarks() = default;

 private:
  std::uint8_t Marks_ = 0;
};

}  // namespace orvane
