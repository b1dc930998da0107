// TDetailDataLink and TMasterDataLink: the links through which a detail
// dataset follows its master.
//
// Contract (TMasterDataLink):
// - Fields are the master's fields named by FieldNames (";"-separated),
//   looked up whenever the link activates, the layout changes or the names
//   change (a missing name raises "Field '%s' not found" and leaves no fields).
// - OnMasterChange runs when the link activates with fields, when the master
//   moves to another record, and when one of Fields changes (not while the
//   master edits a key); OnMasterDisable when the link deactivates or has no
//   fields while the detail is open.
// - Before the master leaves its record or state, a detail that is editing
//   posts or cancels (CheckBrowseMode).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/data_link.h"

namespace orvane {

class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* Detail) : Detail_(Detail) {}

  const std::string& FieldNames() const { return FieldNames_; }
  void SetFieldNames(std::string_view Names);
  const std::vector<TField*>& Fields() const { return Fields_; }
  TDataSet* GetDetailDataSet() const override { return Detail_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* Detail_;
  std::string FieldNames_;
  std::vector<TField*> Fields_;
};

}  // namespace orvane
