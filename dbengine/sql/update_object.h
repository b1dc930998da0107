// TORVANEDataSetUpdateObject: what a database-bound dataset asks for the
// statement that applies a provider's change to one record (see
// provider_operations.h).  The program defines no kind of it; a subclass
// answers a statement text per update kind, its parameters named after the
// dataset's fields ("OLD_" + name for a field's old value).
//
// Contract: an update object serves at most one dataset at a time; the
// dataset binds it (TORVANEDBDataSet::AssignUpdateObject), which unbinds it
// from any other dataset first.
#pragma once

#include <string>

#include "dbengine/sql/component.h"
#include "dbengine/sql/engine_dataset.h"

namespace orvane {

class TORVANEDBDataSet;

class TORVANEDataSetUpdateObject : public TComponent {
 public:
  using TComponent::TComponent;

  virtual TORVANEDBDataSet* GetDataSet() const = 0;
  virtual void SetDataSet(TORVANEDBDataSet* DataSet) = 0;
  // The statement for UpdateKind; empty when the object has none.
  virtual std::string GetSQL(TUpdateKind UpdateKind) const = 0;
};

}  // namespace orvane
