// UNION, INTERSECT and EXCEPT: the members of a chain checked against the
// first query when it is bound, and their rows merged into the first query's
// canned result when it runs.
//
// Contract:
// - CheckSetMembers: every member has as many select-list columns as the
//   first query; BLOB columns only with ALL; each pair of columns comparable,
//   BLOBs only with BLOBs of a plain, memo or graphic subtype.  A string or
//   bytes column of the first query is widened to its widest member
//   (at most 512), so that no member value is cut.  Errors are 11949 at the
//   offending column.
// - MergeSetOperations: the members, in statement order, each merged into the
//   rows the result holds so far.  A member row is built by position in the
//   result's columns (the result's defaults first); a value of another type
//   is converted, and a value the conversion cannot carry, or a number it
//   would change, raises 11950 "Internal error: type mismatch between
//   columns in UNION, INTERSECT, or EXCEPT operation".  Rows are found
//   through a temporary index "Merge" on RecordHash (unique for the distinct
//   kinds, whose building deletes the duplicates the result already holds),
//   kept from one member to the next while it serves both, so that a chain
//   costs in proportion to its members and their rows; the hash is the result cursor's own, and a row counts as found only when
//   its values equal the member row's, BLOB contents included.
//   UNION appends a row not found, UNION ALL every row; INTERSECT marks the
//   rows found (INTERSECT ALL one unmarked row per member row) and then
//   deletes every unmarked row, the marks ending with the member; EXCEPT and
//   EXCEPT ALL delete one row found per member row.  TOP then keeps the first
//   TOP rows of the primary index.  The rows change inside one transaction
//   of the result table per member, as the result's own rows do.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

constexpr std::uint16_t kMaxWidenedLength = 512;
constexpr std::string_view kMergeIndex = "Merge";
constexpr std::string_view kTypeMismatch =
    "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation";

bool IsDistinctKind(std::uint8_t Kind) { return Kind == soUnion || Kind == soIntersect || Kind == soExcept; }
bool IsIntersectKind(std::uint8_t Kind) { return Kind == soIntersect || Kind == soIntersectAll; }

// The select-list columns of a query, without the hidden ones of aggregates.
std::vector<TResultField*> SelectedColumns(const TDataQuery& Query) {
  std::vector<TResultField*> columns;
  for (const auto& column : Query.ResultFields) {
    if (!column->HiddenAggregate) columns.push_back(column.get());
  }
  return columns;
}

// The room a column's values take: string length + 1, bytes length.
std::uint16_t ValueRoom(const TResultField& Column) { return Column.Size; }

// Bytes and varbytes values hold their bytes alike: one family when widened
// and copied.
bool SameRoomKind(TDataType A, TDataType B) { return A == B || (IsBytesFamily(A) && IsBytesFamily(B)); }

bool SameBytes(const std::uint8_t* A, const std::uint8_t* B, std::size_t Size) {
  return std::memcmp(A, B, Size) == 0;
}

}  // namespace

// ---- binding ----------------------------------------------------------------------------------

void TDataQuery::CheckSetMembers() {
  TExpressionVerifier& verifier = Statement->Verifier();
  const std::vector<TResultField*> own = SelectedColumns(*this);
  const TSubTypeSet blobSubTypes = SubTypeBit(0) | SubTypeBit(stMemo) | SubTypeBit(stGraphic);
  for (const auto& member : SetQueries) {
    const std::vector<TResultField*> theirs = SelectedColumns(*member);
    if (own.size() != theirs.size()) {
      const TResultField& extra = own.size() > theirs.size() ? *own[theirs.size()] : *theirs[own.size()];
      verifier.RaiseError(extra.Expression.get(),
                          "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
                          "operation must match");
    }
    if (IsDistinctKind(member->SetOperation)) {
      for (const TResultField* column : own) {
        if (column->DataType == dtBlob) {
          verifier.RaiseError(column->Expression.get(),
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                              "clause on queries containing BLOB columns");
        }
      }
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
      TExpToken* left = own[i]->Expression.get();
      TExpToken* right = theirs[i]->Expression.get();
      verifier.CheckComparable(left, right, true);
      if (left->DataType == dtBlob || right->DataType == dtBlob) {
        verifier.CheckType(left, TypeBit(dtBlob), true, blobSubTypes);
        verifier.CheckType(right, TypeBit(dtBlob), true, blobSubTypes);
      }
    }
  }
  // Strings and bytes take the room of their widest member.
  for (std::size_t i = 0; i < own.size(); ++i) {
    TResultField& column = *own[i];
    const bool text = column.DataType == dtString;
    if (!text && !IsBytesFamily(column.DataType)) continue;
    std::uint16_t room = ValueRoom(column);
    for (const auto& member : SetQueries) {
      const TResultField& other = *SelectedColumns(*member)[i];
      if (SameRoomKind(other.DataType, column.DataType)) room = std::max(room, ValueRoom(other));
    }
    column.Size = std::min<std::uint16_t>(room, text ? kMaxWidenedLength + 1 : kMaxWidenedLength);
  }
}

// ---- merging ----------------------------------------------------------------------------------

namespace {

// One member's rows merged into the result.
class TMemberMerge {
 public:
  TMemberMerge(TDataQuery& First, TFilteredCursor& Result, TDataQuery& Member)
      : First_(First), Result_(Result), Member_(Member), Kind_(Member.SetOperation),
        Row_(Result.GetRecordSize(), 0), Found_(Result.GetRecordSize(), 0) {
    const std::vector<TResultField*> own = SelectedColumns(First);
    const std::vector<TResultField*> theirs = SelectedColumns(Member);
    for (std::size_t i = 0; i < own.size(); ++i) {
      // A live member's cursor shows its select list too.
      Columns_.push_back({own[i]->ColumnNumber, theirs[i]->ColumnNumber});
    }
    Blobs_.resize(Columns_.size());
  }

  // Merges every row of the member; the result's rows change.
  void MergeRows() {
    TFilteredCursor& member = *Member_.TargetCursor;
    std::vector<std::uint8_t> record(member.GetRecordSize(), 0);
    member.SetToBegin();
    while (member.GetNextRecord(record.data()) == 0) {
      if (TTableCursor::GetRecordStatus(record.data()) != kRecordLive) continue;
      BuildRow(member, record.data());
      MergeRow();
    }
  }

  // After an INTERSECT member: the rows it did not mark go.
  void DeleteUnmarkedRows() {
    std::vector<std::vector<std::uint8_t>> doomed;
    const std::uint16_t length = Result_.GetBookmarkSize();
    Result_.SetToBegin();
    while (Result_.GetNextRecord(Found_.data()) == 0) {
      if (Marked_.count(TTableCursor::GetRecordID(Found_.data())) > 0) continue;
      doomed.emplace_back(length, 0);
      Result_.GetBookmark(doomed.back().data());
    }
    for (const auto& bookmark : doomed) {
      if (!Result_.SetToBookmark(bookmark.data(), false, true)) continue;
      if (Result_.GetCurrentRecord(Found_.data(), false) != 0) continue;
      Result_.DeleteRecord(Found_.data(), false);
    }
    Marked_.clear();
  }

 private:
  struct TColumnPair {
    std::uint16_t ResultField;
    std::uint16_t MemberField;
  };
  struct TBlobValue {
    bool IsNull = true;
    std::vector<std::uint8_t> Bytes;
  };

  void BuildRow(TFilteredCursor& Member, const std::uint8_t* Record) {
    Result_.InitRecord(Row_.data());
    for (std::size_t i = 0; i < Columns_.size(); ++i) {
      const TFieldDescriptor& to = Result_.GetFieldDef(Columns_[i].ResultField);
      const TFieldDescriptor& from = Member.GetFieldDef(Columns_[i].MemberField);
      if (to.DataType == dtBlob) {
        TExpToken value;
        value.Kind = ekColumn;
        value.FieldNo = static_cast<std::uint16_t>(Member.ColumnNumberOf(Columns_[i].MemberField));
        TTableCursor::ReadColumnForExpression(&Member, Record, value);
        TBlobValue& blob = Blobs_[i];
        blob.IsNull = value.IsNull;
        std::size_t size = value.IsNull ? 0 : value.Size;
        if (from.SubType == stMemo && size > 0) --size;  // the reader's terminator
        blob.Bytes.assign(value.Value(), value.Value() + size);
        if (blob.Bytes.empty()) blob.IsNull = true;
        continue;
      }
      const std::uint8_t* area = Record + from.Offset;
      if (area[0] == 0) {
        Result_.PutField(Columns_[i].ResultField, Row_.data(), true, true, nullptr);
      } else if (SameRoomKind(from.DataType, to.DataType) && from.Scale == to.Scale &&
                 (from.DataType == dtString || IsBytesFamily(from.DataType) || from.PhysicalSize == to.PhysicalSize)) {
        CopyValue(from, area, to);
      } else {
        PutConverted(from, area + 1, Columns_[i].ResultField, to);
      }
    }
  }

  // The member's value as it stands, in the (at least as wide) result field.
  void CopyValue(const TFieldDescriptor& From, const std::uint8_t* Area, const TFieldDescriptor& To) {
    std::uint8_t* target = Row_.data() + To.Offset;
    std::memset(target + 1, 0, To.PhysicalSize);
    std::size_t size = std::min(From.PhysicalSize, To.PhysicalSize);
    if (From.DataType == dtString) {
      size = ::strnlen(reinterpret_cast<const char*>(Area + 1), size);
      size = std::min<std::size_t>(size, To.PhysicalSize > 0 ? To.PhysicalSize - 1u : 0u);
    }
    std::memcpy(target + 1, Area + 1, size);
    target[0] = Area[0];
  }

  // A value of another type, converted; numbers must come through unchanged.
  void PutConverted(const TFieldDescriptor& From, const std::uint8_t* Value, std::uint16_t FieldNo,
                    const TFieldDescriptor& To) {
    std::vector<std::uint8_t> converted(kConversionBufferSize + 1, 0);
    std::memcpy(converted.data(), Value, std::min<std::size_t>(From.PhysicalSize, kConversionBufferSize));
    if (!ConvertFieldValue(From.DataType, From.PhysicalSize, From.Scale, To.DataType, To.PhysicalSize, To.Scale,
                           converted)) {
      First_.RaiseInternalError(kTypeMismatch);
    }
    if (IsNumericFamily(From.DataType)) {
      std::vector<std::uint8_t> back(converted);
      if (!ConvertFieldValue(To.DataType, To.PhysicalSize, To.Scale, From.DataType, From.PhysicalSize, From.Scale,
                             back) ||
          !SameBytes(back.data(), Value, From.PhysicalSize)) {
        First_.RaiseInternalError(kTypeMismatch);
      }
    }
    Result_.PutField(FieldNo, Row_.data(), true, true, converted.data());
  }

  void MergeRow() {
    if (Kind_ == soUnionAll) {
      Append(true, true);
      return;
    }
    TTableCursor::SetRecordHash(Row_.data(), Result_.ComputeRecordHash(Row_.data()));
    switch (Kind_) {
      case soUnion:
        // Only a row whose hash no row has can skip the unique check.
        if (!FindEqualRow(false)) Append(false, !HashFound_);
        break;
      case soIntersect:
        if (FindEqualRow(false)) Marked_.insert(TTableCursor::GetRecordID(Found_.data()));
        break;
      case soIntersectAll:
        if (FindEqualRow(true)) Marked_.insert(TTableCursor::GetRecordID(Found_.data()));
        break;
      default:  // EXCEPT, EXCEPT ALL
        if (FindEqualRow(false)) {
          Result_.DeleteRecord(Found_.data(), false);
          Result_.ComputeRangeBounds();
        }
        break;
    }
  }

  // Appends the member row; the keys of the result without the index
  // "Merge" all end with the row's own RecordID, so only that index can
  // refuse a row.
  void Append(bool ComputeHash, bool SkipUniqueCheck) {
    for (std::size_t i = 0; i < Columns_.size(); ++i) {
      const TBlobValue& blob = Blobs_[i];
      if (Result_.GetFieldDef(Columns_[i].ResultField).DataType != dtBlob) continue;
      if (blob.IsNull) {
        Result_.PutField(Columns_[i].ResultField, Row_.data(), true, true, nullptr);
        continue;
      }
      Result_.OpenBlob(Columns_[i].ResultField, Row_.data(), kBlobModeWrite, false, true);
      Result_.PutBlob(Columns_[i].ResultField, Row_.data(), 0, blob.Bytes.data(),
                      static_cast<std::uint32_t>(blob.Bytes.size()), false);
    }
    Result_.AppendRecord(Row_.data(),
                         {.KeepAutoInc = true, .SkipUniqueCheck = SkipUniqueCheck, .ComputeHash = ComputeHash});
    // Look-ups reach the keys of the view: it grows with the row.
    if (Kind_ != soUnionAll) Result_.ComputeRangeBounds();
  }

  // Stands on the first row of the Merge index with the member row's hash
  // and values (with Unmarked, the first such row not marked yet) and copies
  // it to Found_.
  bool FindEqualRow(bool Unmarked) {
    HashFound_ = Result_.FindRecord(Row_.data(), Found_.data());
    if (!HashFound_) return false;
    const TMD5Digest hash = TTableCursor::GetRecordHash(Row_.data());
    for (;;) {
      if (!SameBytes(TTableCursor::GetRecordHash(Found_.data()).Bytes, hash.Bytes, sizeof hash.Bytes)) return false;
      if (ValuesEqual() && (!Unmarked || Marked_.count(TTableCursor::GetRecordID(Found_.data())) == 0)) return true;
      if (Result_.GetNextRecord(Found_.data()) != 0) return false;
    }
  }

  // The member row and the found row hold the same values.
  bool ValuesEqual() {
    const int count = Result_.GetFieldCount();
    for (int field = 1; field <= count; ++field) {
      const TFieldDescriptor& def = Result_.GetFieldDef(field);
      if (def.Hidden) continue;
      const std::uint8_t* a = Row_.data() + def.Offset;
      const std::uint8_t* b = Found_.data() + def.Offset;
      if (def.DataType == dtBlob) {
        if (!BlobEqual(field)) return false;
        continue;
      }
      if ((a[0] == 0) != (b[0] == 0)) return false;
      if (a[0] == 0) continue;
      if (def.DataType == dtString) {
        const auto* left = reinterpret_cast<const char*>(a + 1);
        if (::strncmp(left, reinterpret_cast<const char*>(b + 1), def.PhysicalSize) != 0) return false;
      } else if (!SameBytes(a + 1, b + 1, def.PhysicalSize)) {
        return false;
      }
    }
    return true;
  }

  bool BlobEqual(int FieldNo) {
    const auto pair = std::find_if(Columns_.begin(), Columns_.end(),
                                   [&](const TColumnPair& P) { return P.ResultField == FieldNo; });
    if (pair == Columns_.end()) return true;
    const TBlobValue& mine = Blobs_[static_cast<std::size_t>(pair - Columns_.begin())];
    TExpToken value;
    value.Kind = ekColumn;
    value.FieldNo = static_cast<std::uint16_t>(FieldNo);
    TTableCursor::ReadColumnForExpression(&Result_, Found_.data(), value);
    std::size_t size = value.IsNull ? 0 : value.Size;
    if (Result_.GetFieldDef(FieldNo).SubType == stMemo && size > 0) --size;
    if (size == 0 || mine.IsNull) return size == 0 && mine.IsNull;
    return size == mine.Bytes.size() && SameBytes(value.Value(), mine.Bytes.data(), size);
  }

  TDataQuery& First_;
  TFilteredCursor& Result_;
  TDataQuery& Member_;
  std::uint8_t Kind_;
  std::vector<TColumnPair> Columns_;
  std::vector<TBlobValue> Blobs_;
  std::vector<std::uint8_t> Row_;
  std::vector<std::uint8_t> Found_;
  bool HashFound_ = false;  // the last look-up met a row with the member row's hash
  std::unordered_set<std::int32_t> Marked_;  // RecordIDs of the rows an INTERSECT member matched
};

}  // namespace

void TDataQuery::MergeSetOperations() {
  if (SetQueries.empty()) return;
  TFilteredCursor& result = *ResultCursor_;
  result.Resync();
  // Member rows take new RecordIDs after those the result's own rows kept.
  const bool keepRecordID = result.KeepRecordID;
  result.KeepRecordID = false;
  // The index "Merge" stays from one member to the next while it serves
  // both: building it reads every row the result holds, which a chain of many
  // members must not pay for each.  A unique one serves every kind but UNION
  // ALL, whose rows may repeat; one that allows duplicates serves every kind
  // but the distinct ones, which build a unique one to drop the duplicates the
  // result holds.
  enum class TMergeIndex : std::uint8_t { None, Unique, Duplicates };
  TMergeIndex held = TMergeIndex::None;
  try {
    for (const auto& member : SetQueries) {
      TMemberMerge merge(*this, result, *member);
      const std::uint8_t kind = member->SetOperation;
      TMergeIndex wanted = TMergeIndex::None;
      if (IsDistinctKind(kind)) {
        wanted = TMergeIndex::Unique;
      } else if (kind != soUnionAll || held == TMergeIndex::Duplicates) {
        wanted = held == TMergeIndex::None ? TMergeIndex::Duplicates : held;
      }
      if (held != wanted && held != TMergeIndex::None) {
        result.DeleteIndex(kMergeIndex);
        held = TMergeIndex::None;
      }
      if (wanted != TMergeIndex::None && held == TMergeIndex::None) {
        TIndexDescriptor index;
        index.Name = std::string(kMergeIndex);
        index.Unique = wanted == TMergeIndex::Unique;
        index.FieldNumbers[index.FieldCount++] = -2;  // RecordHash
        held = wanted;
        result.AddSecondaryIndex(index, true);
      }
      if (held != TMergeIndex::None) result.SetIndexName(kMergeIndex);
      InResultTransaction([&] {
        merge.MergeRows();
        if (IsIntersectKind(kind)) merge.DeleteUnmarkedRows();
        return true;
      });
      result.SelectIndex(0);
    }
    if (held != TMergeIndex::None) {
      result.DeleteIndex(kMergeIndex);
      held = TMergeIndex::None;
    }
    if (Top >= 0) {
      InResultTransaction([&] {
        DeleteRowsPastTop();
        return true;
      });
    }
  } catch (...) {
    result.KeepRecordID = keepRecordID;
    if (held != TMergeIndex::None) Quietly([&] { result.DeleteIndex(kMergeIndex); });
    throw;
  }
  result.KeepRecordID = keepRecordID;
}

}  // namespace orvane
