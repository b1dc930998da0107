// TVlDBDescr3: the descriptor of an identity folder in the current format
// ("velmo_db.dat", descriptor_record.h): it marks the folder as a database of
// this system and keeps the database password, the owner, the language and
// the dates of the last backup and the last compaction.
//
// Contract (beyond db_descriptor.h):
// - Defaults add last compaction 0 and large-file support on; the password
//   field is 25 characters.
// - ReadRecord reads the record of the open file (the earlier 129-byte form
//   with large-file support off); false for a damaged record, the values
//   then unchanged.
// - Write writes the whole record at offset 0 in one call and syncs it
//   (a 129-byte file becomes the 134-byte form); false when no file is open
//   or the write fails.
// - CreateFile (not in omReadOnly) replaces FileName by a new file that holds
//   the default record and closes it; the previous file must be free and
//   writable.  Every refusal raises EVelmoError (64245).
#pragma once

#include "datalayer/db_descriptor.h"

namespace vl {

class TVlDBDescr3 : public TVlDBDescr {
 public:
  explicit TVlDBDescr3(orvane::TComponent* Owner = nullptr);
  ~TVlDBDescr3() override;

  double LastCompact() const { return LastCompact_; }
  void SetLastCompact(double Value) { LastCompact_ = Value; }
  bool LargeFileSupport() const { return LargeFileSupport_; }
  void SetLargeFileSupport(bool Value) { LargeFileSupport_ = Value; }

  void SetDefaults() override;
  bool ReadRecord() override;
  bool Write();
  void CreateFile();

 private:
  double LastCompact_ = 0;
  bool LargeFileSupport_ = true;
};

}  // namespace vl
