// Field look-ups and flushing of TEditCursor (contract in edit_cursor.h).
#include <array>
#include <string>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

namespace {

// Names match without regard to ASCII case: the lengths must agree, then A to Z are folded by
// adding 32, so 'A' (65) compares as 'a' (97). Other bytes, accented letters included, must be
// identical, and no locale plays a part.
bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    auto lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; };
    if (lower(static_cast<unsigned char>(A[i])) != lower(static_cast<unsigned char>(B[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A shared cursor, or a forced flush, writes the buffers out now. An exclusive cursor without
// Force only has them marked changed, and Trim is ignored there. The change counters are saved on
// both branches.
void TEditCursor::FlushBuffers(const TCursorFlushOptions& Options) {
  TSharedTable& table = *GetTable();
  if (!Exclusive || Options.Force) {
    table.FlushBuffers({.Trim = Options.Trim, .Headers = Options.Headers});
  } else {
    table.MarkBuffersChanged(Options.Headers);
  }
  SaveChangeCounters();
}

// Searches the cursor's own field list from 1 and returns the first match. An unknown name raises
// ORVANE_OUTOFRANGE instead of returning; HasField answers the same question without raising.
const TFieldDescriptor& TEditCursor::FindFieldDef(std::string_view Name) const {
  for (int i = 1; i <= GetFieldCount(); ++i) {
    const TFieldDescriptor& field = GetFieldDef(i);
    if (SameName(field.Name, Name)) return field;
  }
  RaiseError(ORVANE_OUTOFRANGE, Name);
}

bool TEditCursor::HasField(std::string_view Name) const {
  for (int i = 1; i <= GetFieldCount(); ++i) {
    if (SameName(GetFieldDef(i).Name, Name)) return true;
  }
  return false;
}

int TEditCursor::GetFieldPosition(std::string_view Name) const {
  // The two pseudo-fields are tested before the table, so they answer even without one and win
  // over a real field of the same name. Real fields answer from 1 up, and 0 means not found.
  if (SameName(Name, "RecordID")) return -1;
  if (SameName(Name, "RecordHash")) return -2;
  TSharedTable* table = GetTable();
  if (table == nullptr) return 0;
  for (int i = 1; i <= table->GetFieldCount(); ++i) {
    const TFieldDescriptor* field = table->GetFieldDescriptor(i);
    if (field != nullptr && SameName(field->Name, Name)) return i;
  }
  return 0;
}

const TFieldDescriptor* TEditCursor::FindTableFieldDef(std::string_view Name) const {
  const int position = GetFieldPosition(Name);
  // Turns away unknown names (0) and the negative pseudo-fields, which have no descriptor. A
  // positive position also proves that the table exists.
  if (position <= 0) return nullptr;
  return GetTable()->GetFieldDescriptor(position);
}

const TIndexDescriptor& TEditCursor::GetIndexDef(int IndexNo) {
  return GetTable()->GetIndexFile()->GetIndexDescriptor(IndexNo);
}

void TEditCursor::SetFieldDef(int FieldNo, const TFieldDescriptor& Def) {
  TDataFile* data = GetTable()->GetDataFile();
  if (FieldNo < 1 || FieldNo > data->GetFieldCount()) {
    // There may be no field to name, so the error carries the refused number as its field name.
    EngineErrors().RaiseError(ORVANE_OUTOFRANGE,
                              {.TableName = GetTable()->TableName(), .FieldName = std::to_string(FieldNo)});
  }
  data->UpdateFieldDescriptor(FieldNo, Def);
}

void TEditCursor::SetIndexCount(int Count) { GetTable()->GetIndexFile()->SetIndexCount(Count); }

void TEditCursor::FlushOSBuffers() { GetTable()->FlushOSBuffers(); }

void TEditCursor::DiscardTableBuffers(bool Trim, bool RereadHeaders, bool RereadIndexDescriptors) {
  GetTable()->DiscardBuffers({.Trim = Trim,
                              .RereadHeaders = RereadHeaders,
                              .RereadIndexDescriptors = RereadIndexDescriptors});
}

std::string TEditCursor::GetDescription() {
  if (IsOpen()) return GetTable()->GetDataFile()->GetDescription();
  // A closed cursor has no data file object to ask, so the description is taken from the raw
  // header bytes.
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  std::string text = LoadShortString(header.data() + data_header::Description);
  // The stored length may exceed the field's limit, so the text is cut to DescriptionMax.
  if (text.size() > data_header::DescriptionMax) text.resize(data_header::DescriptionMax);
  return text;
}

bool TEditCursor::GetEncrypted() {
  if (IsOpen()) return GetTable()->GetEncrypted();
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  return header[data_header::Encrypted] != 0;
}

std::string TEditCursor::GetPassword() {
  // The password comes from the open table alone; a closed cursor answers an empty string, with no
  // look at the header.
  if (!IsOpen()) return {};
  return GetTable()->GetPassword();
}

std::int64_t TEditCursor::GetRecordSlotCount() { return GetTable()->GetDataFile()->GetUnitCount(); }

std::int64_t TEditCursor::GetIndexPageCount() { return GetTable()->GetIndexFile()->GetUnitCount(); }

std::int64_t TEditCursor::GetBlobFileBlockCount() {
  TBlobFile* file = GetTable()->GetBlobFile();
  // Counts as 0 unless the table has BLOB fields and their file is open, so a table without BLOBs
  // can be asked too. GetBlobFileSize keeps the same rule.
  return GetTable()->HasBlobFields() && file != nullptr && file->Opened ? file->GetUnitCount() : 0;
}

std::int64_t TEditCursor::GetBlobFileSize() {
  TBlobFile* file = GetTable()->GetBlobFile();
  return GetTable()->HasBlobFields() && file != nullptr && file->Opened ? file->GetSize() : 0;
}

}  // namespace orvane
