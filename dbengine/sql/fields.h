// TFields: the ordered list of a dataset's fields.  It refers to the fields;
// default fields are owned by their dataset, persistent ones by their owner.
// Names are compared without regard to case.
#pragma once

#include <string_view>
#include <vector>

namespace orvane {

class TField;

class TFields {
 public:
  int Count() const { return static_cast<int>(List_.size()); }
  TField* operator[](int Index) const { return List_.at(static_cast<std::size_t>(Index)); }
  TField* FindField(std::string_view Name) const;
  // "Field '%s' not found" when there is none.
  TField& FieldByName(std::string_view Name) const;
  // The data field with that field number, nullptr when none.
  TField* FieldByNumber(int FieldNo) const;
  int IndexOf(const TField* Field) const;
  void Add(TField* Field);
  void Remove(TField* Field);
  void Clear() { List_.clear(); }
  auto begin() const { return List_.begin(); }
  auto end() const { return List_.end(); }

 private:
  std::vector<TField*> List_;
};

}  // namespace orvane
