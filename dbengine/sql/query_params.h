// TORVANEParams and TORVANEParam: the values an SQL statement reads through
// its "?" markers, and the arguments of a custom-function call.
//
// Contract:
// - Same-name parameters share one value: every access to Value, DataType
//   and the null state goes through the first parameter of that name in the
//   list (found ignoring case, cached until the list changes).
// - Setting Value: Bound := the value is not unassigned; when DataType is
//   still ftUnknown it comes from the value's kind (Integer: ftInteger, or
//   ftLargeint beyond 32 bits; Float ftFloat; Currency ftBCD; DateTime
//   ftDateTime; String ftString; Boolean ftBoolean; anything else ftUnknown).
//   Setting DataType stores the type and clears the value, so callers set
//   DataType before Value.  Each As… setter sets its type, then the value.
// - Engine form of a value (GetDataSize, GetData, SetData): fixed-size types
//   as the engine stores them (16-bit smallint, word and boolean; 32-bit
//   integer, date day number and time milliseconds; doubles for float,
//   currency and date-time milliseconds; 64-bit largeint; 34-byte BCD);
//   byte arrays as their bytes; BLOB types as the bytes of the text; texts
//   with a terminating zero.  ftUnknown raises "Field '%s' is of an unknown
//   type", a type without engine form "Field '%s' is of an unsupported type".
//   SetData never reads past the size it is given.
// - BuildBuffers lays out one run's values (see TParamBuffers): a text of
//   more than 512 characters travels as a memo, BLOB types and memos by a
//   TMemoParamReference (full pointer) to an owned copy; a non-fixed engine
//   string loses its trailing spaces and travels as NULL when nothing is
//   left.  Sizes and offsets are 32-bit; more than 1023 parameters, or values
//   whose sum passes 4 GB, raise before anything is laid out; a type with no
//   engine type raises "No parameter type for parameter '%s'".
// - ParseSQL scans one statement of a script (query_sql_scan.cpp).
// - ReadDataForm reads the older binary form of a stored list; it checks
//   every count and length against the bytes left and every value size
//   against its type, and on a damaged form raises with the list left empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/sql/field_type.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/variant.h"

namespace orvane {

class TComponent;
class TField;
class TORVANEDataSet;
class TORVANEParams;
class TStream;

// The most parameters one statement takes.
inline constexpr std::size_t kMaxQueryParams = 1023;
// Texts longer than this travel as memos.
inline constexpr std::size_t kMaxParamTextLength = 512;

class TORVANEParam {
 public:
  explicit TORVANEParam(TORVANEParams* Collection, std::string_view Name = {});

  const std::string& Name() const { return Name_; }
  void SetName(std::string_view Value);
  TFieldType DataType() const { return Carrier().DataType_; }
  void SetDataType(TFieldType Value);
  const TVariant& Value() const { return Carrier().Value_; }
  void SetValue(const TVariant& Value);
  bool IsNull() const { return Carrier().Value_.IsClear(); }
  bool Bound() const { return Carrier().Bound_; }
  void SetBound(bool Value) { Carrier().Bound_ = Value; }
  // IsNull := true, the value unassigned.
  void Clear();
  // The name, else the platform's default text.
  std::string DisplayName() const;

  void SetAsBoolean(bool Value);
  void SetAsFloat(double Value);
  void SetAsCurrency(Currency Value);
  void SetAsBCD(Currency Value);
  void SetAsInteger(std::int32_t Value);
  void SetAsSmallInt(std::int16_t Value);
  void SetAsWord(std::uint16_t Value);
  void SetAsLargeInt(std::int64_t Value);
  void SetAsString(std::string_view Value);
  void SetAsMemo(std::string_view Value);
  void SetAsBlob(std::string_view Value);
  void SetAsDate(TDateTime Value);
  void SetAsTime(TDateTime Value);
  void SetAsDateTime(TDateTime Value);
  void SetAsBytes(const TBytes& Value);

  // Getters: NULL reads as false, 0 or the empty text.
  bool AsBoolean() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  // Booleans read "True" or "False".
  std::string AsString() const;
  std::string AsMemo() const { return AsString(); }
  std::string AsBlob() const { return AsString(); }
  TDateTime AsDateTime() const;

  // From another parameter: DataType, value (or clear), Bound and Name.
  void Assign(const TORVANEParam& Source);
  // From a field: its type (a fixed-width string field gives ftFixedChar, a
  // memo field of Size above 512 ftString), value, Bound true and its name.
  void AssignField(const TField& Field);
  // Into a field: the value, or clear.
  void AssignTo(TField& Field) const;
  // From a list of lines: AsMemo := its text, every line ended by CR LF.
  void AssignStrings(const std::vector<std::string>& Lines);
  // From a table or query component: its records saved as a table stream
  // (the dataset's SaveToStream), DataType ftBlob.
  void AssignDataSet(TORVANEDataSet& Source);
  // From an object that saves itself to a stream (SaveTo writes it),
  // DataType ftGraphic.
  void AssignStreamObject(const std::function<void(TStream&)>& SaveTo);
  // Into a table or query component: the value read as a table stream and
  // its records appended (the dataset's LoadFromStream).
  void AssignToDataSet(TORVANEDataSet& Dest) const;
  // DataType := BlobType, the value := the whole stream as text.
  void LoadFromStream(TStream& Stream, TFieldType BlobType);
  void SaveToStream(TStream& Stream) const;

  // ---- engine form ----
  std::uint32_t GetDataSize() const;
  // Writes GetDataSize() bytes.
  void GetData(std::uint8_t* Buffer) const;
  // Reads the value of the parameter's DataType from Size bytes; a size that
  // does not fit the type raises "Invalid value size for parameter '%s'".
  void SetData(const std::uint8_t* Buffer, std::size_t Size);
  std::uint8_t EngineDataType() const;
  std::uint8_t EngineSubType() const;
  // 16 (a TMemoParamReference) for values that travel by reference.
  std::uint32_t EngineValueSize() const;
  // Reads an engine value: BLOB types (by reference) into AsBlob, the others
  // through SetData.
  void SetEngineValue(const std::uint8_t* Value, std::size_t Size);
  bool TravelsByReference() const;

 private:
  friend class TORVANEParams;
  // The parameter of the collection that carries this name's value (the
  // first one so named); looked up again after the collection changed.
  TORVANEParam& Carrier() const;
  TORVANEParam& FindCarrier() const;
  // The engine form for a value of Type, the parameter's DataType() looked up
  // once by the caller.
  std::uint32_t DataSizeOf(TFieldType Type) const;
  // Writes Size (DataSizeOf(Type)) bytes.
  void PutData(std::uint8_t* Buffer, TFieldType Type, std::uint32_t Size) const;
  bool TravelsByReference(TFieldType Type) const;
  // The engine's value size, type and subtype of a value of Type that
  // travels by reference or not (TravelsByReference(Type)).
  std::uint32_t EngineValueSizeOf(TFieldType Type, bool ByReference) const;
  static std::uint8_t EngineDataTypeFor(TFieldType Type, bool ByReference);
  static std::uint8_t EngineSubTypeFor(TFieldType Type, bool ByReference);
  // DataType := Type, then Value.
  void SetTyped(TFieldType Type, const TVariant& Value);
  [[noreturn]] void RaiseFieldError(std::string_view Pattern) const;

  TORVANEParams* Collection_;
  std::string Name_;
  TFieldType DataType_ = TFieldType::ftUnknown;
  TVariant Value_;
  bool Bound_ = false;
  mutable TORVANEParam* Carrier_ = nullptr;
  mutable std::uint64_t CarrierGeneration_ = 0;
};

// One run's values as the statement handle takes them (query_statement.h).
// Descriptors and Data point into Copies for values that go by reference;
// they are valid while this object lives and is not changed.
// LaidOutGeneration and LaidOutTypes name the list and types the descriptors
// were laid out for when every value had a fixed size (0: none such).
struct TParamBuffers {
  std::vector<TParamDescriptor> Descriptors;
  std::vector<std::uint8_t> Data;
  std::vector<std::unique_ptr<std::string>> Copies;
  std::uint64_t LaidOutGeneration = 0;
  std::vector<TFieldType> LaidOutTypes;
};

// Where the scan of a script stands: Position is the 1-based index of the
// next character, LineStart the index of its line's first character.
struct TSQLScanState {
  std::uint32_t Position = 1;
  std::uint32_t Line = 1;
  std::uint32_t LineStart = 1;
  std::uint32_t Column = 1;
  bool operator==(const TSQLScanState&) const = default;
};

class TORVANEParams {
 public:
  // Owner names the component in "Parameter '%s' not found".
  explicit TORVANEParams(TComponent* Owner = nullptr) : Owner_(Owner) {}
  TORVANEParams(const TORVANEParams&) = delete;
  TORVANEParams& operator=(const TORVANEParams&) = delete;

  TComponent* Owner() const { return Owner_; }
  std::size_t Count() const { return Items_.size(); }
  // The parameter at Index as it stands in the list.
  TORVANEParam& Items(std::size_t Index) const { return *Items_.at(Index); }
  // The parameter at Index resolved to the one that carries its value.
  TORVANEParam& GetItem(std::size_t Index) const { return Items_.at(Index)->Carrier(); }
  TORVANEParam& Add(std::string_view Name);
  void Clear();
  TORVANEParam* FindParam(std::string_view Name) const;
  // "Parameter '%s' not found".
  TORVANEParam& ParamByName(std::string_view Name) const;
  // Every parameter of Source assigns itself to the first one of its name here.
  void AssignValues(const TORVANEParams& Source);
  // A copy of Source's parameters, names and values.
  void Assign(const TORVANEParams& Source);
  bool IsEqual(const TORVANEParams& Other) const;

  // Scans one statement of Text from State (query_sql_scan.cpp) and answers
  // its text with parameters replaced by "?"; with Create, a parameter is
  // appended for every non-empty name met.
  std::string ParseSQL(std::string_view Text, TSQLScanState& State, bool Create);

  TParamBuffers BuildBuffers() const;
  // The same into Into, whose memory is used again: what it held before is
  // replaced entirely (on a failure it holds no usable values).  Into is as
  // the last build left it or new; when it was built from this list with the
  // same types, all of fixed size, only the values are written again.
  void BuildBuffers(TParamBuffers& Into) const;
  // Rebuilds the list from the arguments of a custom-function call.
  void LoadEngineArgs(std::uint16_t Count, const TFieldDescriptor* Descriptors,
                      const std::uint8_t* Values);

  // The older binary form of a stored list (see the header comment).
  void ReadDataForm(std::span<const std::uint8_t> Data);

  // Unique among all lists of the process: no two lists, nor two states of
  // one list's names and members, share a generation.
  std::uint64_t Generation() const { return Generation_; }
  void Changed() { Generation_ = NewGeneration(); }

 private:
  static std::uint64_t NewGeneration();
  // When Into's descriptors were laid out for this list and its types as
  // they stand, writes each value into its slot again and answers true.
  // False: some slots may be written, the descriptors are as they were.
  bool RewroteFixedValues(TParamBuffers& Into) const;

  TComponent* Owner_;
  std::vector<std::unique_ptr<TORVANEParam>> Items_;
  std::uint64_t Generation_ = NewGeneration();
};

// BLOB types as the parameters know them: ftBlob to ftTypedBinary.
bool IsParamBlobType(TFieldType Type);

inline TORVANEParam& TORVANEParam::Carrier() const {
  if (Collection_ != nullptr && Carrier_ != nullptr && CarrierGeneration_ == Collection_->Generation()) {
    return *Carrier_;
  }
  return FindCarrier();
}

}  // namespace orvane
