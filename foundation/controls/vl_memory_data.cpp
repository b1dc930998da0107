/*
 * Syncs in two passes over the key values: the first walks Dest and searches this table, the
 * second walks this table and searches Dest, so both cursors end up moved and neither is restored.
 */
#include "foundation/controls/vl_memory_data.h"

namespace vl {

void TVlMemoryData::SyncToDataSet(orvane::TDataSet& Dest, std::string_view KeyField) {
  orvane::TField& destKey = Dest.FieldByName(KeyField);
  orvane::TField& ownKey = FieldByName(KeyField);
  Dest.First();
  while (!Dest.Eof()) {
    if (Locate(KeyField, destKey.Value(), 0)) {
      Dest.Next();
    } else {
      Dest.Delete();
    }
  }
  for (First(); !Eof(); Next()) {
    if (Dest.Locate(KeyField, ownKey.Value(), 0)) {
      Dest.Edit();
    } else {
      Dest.Insert();
    }
    for (int i = 1; i < Dest.FieldCount(); ++i) {
      orvane::TField* field = Dest.Fields()[i];
      if (field->FieldKind() == orvane::TFieldKind::fkData) field->SetValue(Fields()[i]->Value());
    }
  }
}

}  // namespace vl
