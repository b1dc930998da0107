/*
 * Copies a row between datasets by field name; AppendRecordCopy wraps CopyFieldValues in an insert
 * that is posted or cancelled.
 */
#include "datalayer/record_copy.h"

namespace vl {

void CopyFieldValues(orvane::TDataSet& Source, orvane::TDataSet& Dest) {
  Source.FieldDefs().Update();
  for (orvane::TField* field : Source.Fields()) {
    if (field->FieldKind() != orvane::TFieldKind::fkData || field->DataType() == orvane::TFieldType::ftAutoInc) {
      continue;
    }
    orvane::TField* target = Dest.FindField(field->FieldName());
    if (target != nullptr && target->CanModify()) target->SetValue(field->Value());
  }
}

void AppendRecordCopy(orvane::TDataSet& Source, orvane::TDataSet& Dest) {
  Dest.Insert();
  try {
    CopyFieldValues(Source, Dest);
    Dest.Post();
  } catch (...) {
    // Takes Dest out of the insert state before the exception reaches the caller.
    Dest.Cancel();
    throw;
  }
}

}  // namespace vl
