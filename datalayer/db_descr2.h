// TVlDBDescr2: the descriptor of an identity folder of the previous format
// ("velmo_db", descriptor_record.h), read during the conversion.
//
// Contract (beyond db_descriptor.h):
// - The password field is 10 characters.
// - ReadRecord reads the 95-byte record; false for a damaged one (the values
//   then unchanged).  The stored checksum is not compared.
// - While the file is open in a writing mode, an empty marker file "lock_db"
//   exists in its folder: Open creates it when it was missing, and Close
//   (and destruction) deletes the one it created.
#pragma once

#include "datalayer/db_descriptor.h"

namespace vl {

class TVlDBDescr2 : public TVlDBDescr {
 public:
  explicit TVlDBDescr2(orvane::TComponent* Owner = nullptr);
  ~TVlDBDescr2() override;

  bool ReadRecord() override;
  // The marker's path for the current FileName.
  QString LockFileName() const;

 protected:
  void AfterOpen() override;
  void BeforeClose() override;

 private:
  QString CreatedMarker_;
};

}  // namespace vl
