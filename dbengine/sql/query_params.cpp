/*
 * Holds parameter values and converts them to and from the bytes the engine works with. Values are
 * read and set through Carrier(), so parameters of one name in a list share the first one's value;
 * the list's generation number tells when a cached carrier or buffer layout is stale. For a run,
 * BuildBuffers first settles each value's type and size, then allocates the data block and writes
 * one flag byte plus the value into each slot. If the last build held only fixed-size values of
 * the same types, RewroteFixedValues overwrites the slots in place. In the other direction,
 * LoadEngineArgs makes one parameter per descriptor and reads its slot through SetEngineValue.
 */
#include "dbengine/sql/query_params.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/database_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/sql/component.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/field_type_mapping.h"
#include "dbengine/sql/query_component_messages.h"
#include "dbengine/sql/stream.h"

namespace orvane {

namespace {

// Folds only the ASCII letters a to z, so "Id" matches "ID" while bytes outside that range must be
// identical. The sizes are compared first because std::equal reads B for as many characters as A
// has.
bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

bool IsParamTextType(TFieldType Type) {
  return Type == TFieldType::ftString || Type == TFieldType::ftFixedChar ||
         Type == TFieldType::ftWideString;
}

// Put and Get copy bytes instead of casting the pointer: a value starts one byte after its slot's
// flag, so its address is often unaligned for its type.
template <typename T>
void Put(std::uint8_t* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof Value);
}

template <typename T>
T Get(const std::uint8_t* Buffer) {
  T value;
  std::memcpy(&value, Buffer, sizeof value);
  return value;
}

// A date-time the conversion rejects becomes the stamp 0/0 instead of raising; DateTimeOf answers
// 0 in the same way.
TTimeStamp StampOf(TDateTime Value) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(Value, stamp)) stamp = TTimeStamp{0, 0};
  return stamp;
}

TDateTime DateTimeOf(const TTimeStamp& Stamp) {
  TDateTime value = 0;
  if (!TryTimeStampToDateTime(Stamp, value)) value = 0;
  return value;
}

// The size of a fixed-size engine form, 0 for types of variable size.
std::uint32_t FixedDataSize(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean: return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime: return 4;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint: return 8;
    case TFieldType::ftBCD: return kBcdValueSize;
    // Callers rely on this 0: DataSizeOf goes on to the variable-size types, SetData skips its
    // exact-size check, and BuildBuffers does not keep the layout for the next run.
    default: return 0;
  }
}

// DataSizeOf counts one byte more for these types, so "abc" takes 4 bytes.
bool IsZeroTerminatedType(TFieldType Type) {
  return IsParamTextType(Type) || Type == TFieldType::ftMemo || Type == TFieldType::ftGuid;
}

}  // namespace

// Depends on the order of the enumerators: a type placed between ftBlob and ftTypedBinary counts
// as a BLOB and travels by reference.
bool IsParamBlobType(TFieldType Type) {
  return Type >= TFieldType::ftBlob && Type <= TFieldType::ftTypedBinary;
}

// ---- TORVANEParam ---------------------------------------------------------------------------------

TORVANEParam::TORVANEParam(TORVANEParams* Collection, std::string_view Name)
    : Collection_(Collection), Name_(Name) {}

// In a list of ID, NAME, id the third parameter resolves to the first. A parameter without a list,
// or whose name the list does not hold, carries its own value. The result is stored together with
// the list's generation, and Carrier() trusts it only while that number stands.
TORVANEParam& TORVANEParam::FindCarrier() const {
  if (Collection_ == nullptr) return const_cast<TORVANEParam&>(*this);
  TORVANEParam* found = Collection_->FindParam(Name_);
  Carrier_ = found != nullptr ? found : const_cast<TORVANEParam*>(this);
  CarrierGeneration_ = Collection_->Generation();
  return *Carrier_;
}

// The comparison is exact, so a change of letter case counts too. A new name can move this
// parameter to another carrier, or make it the carrier of others, which is why every cached
// look-up in the list must expire.
void TORVANEParam::SetName(std::string_view Value) {
  if (Name_ == Value) return;
  Name_ = std::string(Value);
  if (Collection_ != nullptr) Collection_->Changed();
}

// Clears the value even when the type stays the same, so a value set before this call is lost. The
// Bound mark is left as it was.
void TORVANEParam::SetDataType(TFieldType Value) {
  TORVANEParam& carrier = Carrier();
  carrier.DataType_ = Value;
  carrier.Value_ = TVariant();
}

void TORVANEParam::SetValue(const TVariant& Value) {
  TORVANEParam& carrier = Carrier();
  carrier.Bound_ = !Value.IsEmpty();
  if (carrier.DataType_ == TFieldType::ftUnknown) {
    switch (Value.Type()) {
      // 2147483647 still gives ftInteger, 2147483648 gives ftLargeint.
      case TVarType::varInteger: {
        const std::int64_t number = Value.AsLargeInt();
        carrier.DataType_ = number >= std::numeric_limits<std::int32_t>::min() &&
                                    number <= std::numeric_limits<std::int32_t>::max()
                                ? TFieldType::ftInteger
                                : TFieldType::ftLargeint;
        break;
      }
      case TVarType::varFloat: carrier.DataType_ = TFieldType::ftFloat; break;
      // ftBCD keeps the decimal digits, whereas ftCurrency would be written to the engine as a
      // double.
      case TVarType::varCurrency: carrier.DataType_ = TFieldType::ftBCD; break;
      case TVarType::varDate: carrier.DataType_ = TFieldType::ftDateTime; break;
      case TVarType::varString: carrier.DataType_ = TFieldType::ftString; break;
      case TVarType::varBoolean: carrier.DataType_ = TFieldType::ftBoolean; break;
      // Other kinds, byte arrays among them, leave the type ftUnknown, and DataSizeOf then raises
      // for it.
      default: break;
    }
  }
  carrier.Value_ = Value;
}

// Type and Bound mark stay, so the parameter still travels as a NULL of its type.
void TORVANEParam::Clear() { Carrier().Value_ = TVariant(); }

std::string TORVANEParam::DisplayName() const { return Name_.empty() ? "TORVANEParam" : Name_; }

void TORVANEParam::SetTyped(TFieldType Type, const TVariant& Value) {
  // With no type given, SetValue has to derive one from the value, which it does only while the
  // stored type is ftUnknown.
  if (Type == TFieldType::ftUnknown) {
    SetDataType(Type);
    SetValue(Value);
    return;
  }
  // SetDataType then SetValue, without clearing the value first: a known
  // type is kept as it is.
  TORVANEParam& carrier = Carrier();
  carrier.DataType_ = Type;
  carrier.Bound_ = !Value.IsEmpty();
  carrier.Value_ = Value;
}

void TORVANEParam::SetAsBoolean(bool Value) { SetTyped(TFieldType::ftBoolean, TVariant(Value)); }
void TORVANEParam::SetAsFloat(double Value) { SetTyped(TFieldType::ftFloat, TVariant(Value)); }
void TORVANEParam::SetAsCurrency(Currency Value) { SetTyped(TFieldType::ftCurrency, TVariant::FromCurrency(Value)); }
// Stores the same variant as SetAsCurrency; only the type differs, and with it the engine form:
// decimal digits here, a double there.
void TORVANEParam::SetAsBCD(Currency Value) { SetTyped(TFieldType::ftBCD, TVariant::FromCurrency(Value)); }
void TORVANEParam::SetAsInteger(std::int32_t Value) { SetTyped(TFieldType::ftInteger, TVariant(Value)); }
void TORVANEParam::SetAsSmallInt(std::int16_t Value) {
  // The variant holds a plain integer; the type ftSmallint makes PutData narrow it to 16 bits
  // again.
  SetTyped(TFieldType::ftSmallint, TVariant(static_cast<int>(Value)));
}
void TORVANEParam::SetAsWord(std::uint16_t Value) { SetTyped(TFieldType::ftWord, TVariant(static_cast<int>(Value))); }
void TORVANEParam::SetAsLargeInt(std::int64_t Value) { SetTyped(TFieldType::ftLargeint, TVariant(Value)); }
void TORVANEParam::SetAsString(std::string_view Value) { SetTyped(TFieldType::ftString, TVariant(Value)); }
void TORVANEParam::SetAsMemo(std::string_view Value) { SetTyped(TFieldType::ftMemo, TVariant(Value)); }
void TORVANEParam::SetAsBlob(std::string_view Value) { SetTyped(TFieldType::ftBlob, TVariant(Value)); }
// The whole date-time is kept, here and in SetAsTime; PutData drops the part the type does not
// carry when it writes the slot.
void TORVANEParam::SetAsDate(TDateTime Value) { SetTyped(TFieldType::ftDate, TVariant::FromDateTime(Value)); }
void TORVANEParam::SetAsTime(TDateTime Value) { SetTyped(TFieldType::ftTime, TVariant::FromDateTime(Value)); }
void TORVANEParam::SetAsDateTime(TDateTime Value) { SetTyped(TFieldType::ftDateTime, TVariant::FromDateTime(Value)); }
void TORVANEParam::SetAsBytes(const TBytes& Value) { SetTyped(TFieldType::ftBytes, TVariant(Value)); }

bool TORVANEParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
double TORVANEParam::AsFloat() const { return IsNull() ? 0 : Value().AsFloat(); }
Currency TORVANEParam::AsCurrency() const { return IsNull() ? 0 : Value().AsCurrency(); }
std::int32_t TORVANEParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
std::int64_t TORVANEParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsLargeInt(); }
TDateTime TORVANEParam::AsDateTime() const { return IsNull() ? 0 : Value().AsDateTime(); }

std::string TORVANEParam::AsString() const {
  if (IsNull()) return {};
  if (Value().Type() == TVarType::varBoolean) return Value().AsBoolean() ? "True" : "False";
  // The bytes are taken over one by one, zeros included, with no conversion to readable text.
  if (Value().Type() == TVarType::varBytes) {
    const TBytes bytes = Value().AsBytes();
    return std::string(bytes.begin(), bytes.end());
  }
  return Value().AsString();
}

void TORVANEParam::Assign(const TORVANEParam& Source) {
  // Must come before the value, since it clears it. The name is set last, so type, value and Bound
  // mark go to the carrier of the old name; AssignField renames first and therefore writes under
  // the field's name.
  SetDataType(Source.DataType());
  if (Source.IsNull()) {
    Clear();
  } else {
    // Written directly because SetValue would derive the Bound mark, and for ftUnknown the type,
    // from the value, while both are to come from Source.
    Carrier().Value_ = Source.Value();
  }
  SetBound(Source.Bound());
  SetName(Source.Name());
}

void TORVANEParam::AssignField(const TField& Field) {
  TFieldType type = Field.DataType();
  // A memo field of Size 512 stays ftMemo, one of 513 becomes ftString.
  if (type == TFieldType::ftMemo && Field.Size() > static_cast<int>(kMaxParamTextLength)) {
    type = TFieldType::ftString;
  }
  SetName(Field.FieldName());
  SetDataType(type);
  if (Field.IsNull()) {
    Clear();
  } else {
    Carrier().Value_ = Field.AsVariant();
  }
  // A NULL field counts as bound too: the NULL is the value it supplies.
  SetBound(true);
}

void TORVANEParam::AssignTo(TField& Field) const {
  if (IsNull()) {
    Field.Clear();
  } else {
    Field.SetAsVariant(Value());
  }
}

void TORVANEParam::LoadFromStream(TStream& Stream, TFieldType BlobType) {
  std::string text(static_cast<std::size_t>(Stream.Size()), '\0');
  // Reads from the start wherever the stream stands, so a stream that was just written can be
  // passed without rewinding.
  Stream.Seek(0, TSeekOrigin::soBeginning);
  // Cuts the text to the bytes really read; otherwise a short read would leave zeros at its end.
  text.resize(Stream.Read(text.data(), text.size()));
  SetDataType(BlobType);
  SetValue(TVariant(std::move(text)));
}

void TORVANEParam::SaveToStream(TStream& Stream) const {
  const std::string text = AsString();
  Stream.Write(text.data(), text.size());
}

// ---- engine form ----------------------------------------------------------------------------------

void TORVANEParam::RaiseFieldError(std::string_view Pattern) const {
  DatabaseErrorFmt(Pattern, Name_);
}

std::uint32_t TORVANEParam::GetDataSize() const { return DataSizeOf(DataType()); }

// The order of the tests matters: fixed sizes first, then byte arrays and BLOBs without a
// terminator, then texts with one. A NULL has a size as well: 2 for a smallint, 0 for a byte
// array, 1 for a text, which is just its terminating zero.
std::uint32_t TORVANEParam::DataSizeOf(TFieldType Type) const {
  if (Type == TFieldType::ftUnknown) RaiseFieldError(kUnknownFieldType);
  if (const std::uint32_t fixed = FixedDataSize(Type); fixed != 0) return fixed;
  if (Type == TFieldType::ftBytes || Type == TFieldType::ftVarBytes) {
    return Value().Type() == TVarType::varBytes ? static_cast<std::uint32_t>(Value().AsBytes().size()) : 0;
  }
  // ftMemo is left to the next test because its form ends with a zero.
  if (IsParamBlobType(Type) && Type != TFieldType::ftMemo) {
    return static_cast<std::uint32_t>(AsString().size());
  }
  if (IsZeroTerminatedType(Type)) return static_cast<std::uint32_t>(AsString().size() + 1);
  RaiseFieldError(kUnsupportedFieldType);
}

void TORVANEParam::GetData(std::uint8_t* Buffer) const {
  const TFieldType type = DataType();
  PutData(Buffer, type, DataSizeOf(type));
}

// Size must be DataSizeOf(Type) for the value as it stands, since the text branch copies the whole
// text without looking at Size. Plain numbers return from the first switch; a NULL and the
// remaining types go on to the zeroed buffer below.
void TORVANEParam::PutData(std::uint8_t* Buffer, TFieldType Type, std::uint32_t Size) const {
  // The carrier's value, looked up once: each AsX() below is value.AsX() for a value that is not NULL.
  const TVariant& value = Value();
  // A number fills its own bytes; only the Size bytes after them are zeroed.
  const auto put = [Buffer, Size]<typename T>(T Number) {
    Put<T>(Buffer, Number);
    if (Size > sizeof(T)) std::memset(Buffer + sizeof(T), 0, Size - sizeof(T));
  };
  if (!value.IsClear()) {
    switch (Type) {
      case TFieldType::ftSmallint: put(static_cast<std::int16_t>(value.AsInteger())); return;
      case TFieldType::ftWord: put(static_cast<std::uint16_t>(value.AsInteger())); return;
      case TFieldType::ftBoolean: put(static_cast<std::uint16_t>(value.AsBoolean() ? 1 : 0)); return;
      case TFieldType::ftInteger:
      case TFieldType::ftAutoInc: put(static_cast<std::int32_t>(value.AsInteger())); return;
      case TFieldType::ftDate: put(static_cast<std::int32_t>(StampOf(value.AsDateTime()).Date)); return;
      case TFieldType::ftTime: put(static_cast<std::int32_t>(StampOf(value.AsDateTime()).Time)); return;
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency: put(static_cast<double>(value.AsFloat())); return;
      // One count of milliseconds for date and time together, held in a double.
      case TFieldType::ftDateTime: put(static_cast<double>(TimeStampToMSecs(StampOf(value.AsDateTime())))); return;
      case TFieldType::ftLargeint: put(static_cast<std::int64_t>(value.AsLargeInt())); return;
      default: break;
    }
  }
  // A NULL value's content and a text's terminating zero both come from this fill, as the copies
  // below bring only the value's own bytes.
  std::memset(Buffer, 0, Size);
  if (value.IsClear()) return;
  switch (Type) {
    case TFieldType::ftBCD: {
      TBcd bcd{};
      // Four decimals, the same number BuildBuffers puts into the descriptor's Scale.
      CurrencyToBcd(4, bcd, value.AsCurrency());
      std::memcpy(Buffer, &bcd, sizeof bcd);
      break;
    }
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: {
      // Size is 0 for an empty array and also for a value that is not a byte array, so AsBytes is
      // not asked for either.
      if (Size > 0) std::memcpy(Buffer, Value().AsBytes().data(), Size);
      break;
    }
    default: {
      const std::string text = AsString();
      std::memcpy(Buffer, text.data(), text.size());
      break;
    }
  }
}

// Every check runs before the first write, so a call that raises leaves the parameter as it was.
// Byte arrays are refused here, although PutData can write them.
void TORVANEParam::SetData(const std::uint8_t* Buffer, std::size_t Size) {
  const TFieldType type = DataType();
  if (type == TFieldType::ftUnknown) RaiseFieldError(kUnknownFieldType);
  if (type == TFieldType::ftBytes || type == TFieldType::ftVarBytes ||
      (!IsZeroTerminatedType(type) && !IsParamBlobType(type) && FixedDataSize(type) == 0)) {
    RaiseFieldError(kUnsupportedFieldType);
  }
  const std::uint32_t fixed = FixedDataSize(type);
  // Fixed types need their exact size: 4 bytes for an ftSmallint raise just as 1 byte does. For
  // the other types Size is only an upper bound.
  if (fixed != 0 && Size != fixed) RaiseFieldError(kInvalidParamValueSize);
  TORVANEParam& carrier = Carrier();
  // Sets value and Bound mark but not the type, which is known at this point and decides how the
  // bytes are read.
  const auto keep = [&](TVariant Value) {
    carrier.Value_ = std::move(Value);
    carrier.Bound_ = true;
  };
  switch (type) {
    case TFieldType::ftSmallint: keep(TVariant(static_cast<int>(Get<std::int16_t>(Buffer)))); return;
    case TFieldType::ftWord: keep(TVariant(static_cast<int>(Get<std::uint16_t>(Buffer)))); return;
    case TFieldType::ftBoolean: keep(TVariant(Get<std::uint16_t>(Buffer) != 0)); return;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: keep(TVariant(static_cast<int>(Get<std::int32_t>(Buffer)))); return;
    case TFieldType::ftLargeint: keep(TVariant(Get<std::int64_t>(Buffer))); return;
    case TFieldType::ftTime:
      // kDateDelta is the day of date-time 0, so only the time of day remains: 43200000
      // milliseconds give 0.5, noon.
      keep(TVariant::FromDateTime(DateTimeOf(TTimeStamp{Get<std::int32_t>(Buffer), kDateDelta})));
      return;
    case TFieldType::ftDate:
      keep(TVariant::FromDateTime(DateTimeOf(TTimeStamp{0, Get<std::int32_t>(Buffer)})));
      return;
    case TFieldType::ftDateTime: {
      TTimeStamp stamp;
      // The stamp is filled by the condition and used only when that succeeds; a number that is no
      // valid date-time reads as 0.
      keep(TVariant::FromDateTime(TryMSecsToTimeStamp(Get<double>(Buffer), stamp) ? DateTimeOf(stamp) : 0));
      return;
    }
    case TFieldType::ftBCD: {
      TBcd bcd;
      std::memcpy(&bcd, Buffer, sizeof bcd);
      Currency value = 0;
      // A decimal number that does not fit Currency reads as 0 instead of raising.
      if (!BcdToCurrency(bcd, value)) value = 0;
      keep(TVariant::FromCurrency(value));
      return;
    }
    case TFieldType::ftFloat: keep(TVariant(Get<double>(Buffer))); return;
    case TFieldType::ftCurrency:
      // Rounds to the nearest unit: the product of a double can fall just below the whole number,
      // and cutting it off would lose the last decimal.
      keep(TVariant::FromCurrency(std::llround(Get<double>(Buffer) * kCurrencyScale)));
      return;
    default: {
      // Texts and BLOB values: the bytes up to the first zero.
      const auto* text = reinterpret_cast<const char*>(Buffer);
      // The length stops at Size when no zero is found, so the text need not be terminated.
      keep(TVariant(std::string(text, strnlen(text, Size))));
      // The other BLOB types all become ftBlob once read, while a memo keeps its type.
      if (IsParamBlobType(type) && type != TFieldType::ftMemo) carrier.DataType_ = TFieldType::ftBlob;
      return;
    }
  }
}

bool TORVANEParam::TravelsByReference() const { return TravelsByReference(DataType()); }

bool TORVANEParam::TravelsByReference(TFieldType Type) const {
  if (IsParamBlobType(Type)) return true;
  // Counts bytes: 512 still travel inside the slot, 513 by reference.
  return IsParamTextType(Type) && AsString().size() > kMaxParamTextLength;
}

std::uint8_t TORVANEParam::EngineDataType() const {
  const TFieldType type = DataType();
  return EngineDataTypeFor(type, TravelsByReference(type));
}

std::uint8_t TORVANEParam::EngineDataTypeFor(TFieldType Type, bool ByReference) {
  return ByReference ? dtBlob : EngineTypeOf(Type);
}

std::uint8_t TORVANEParam::EngineSubType() const {
  const TFieldType type = DataType();
  return EngineSubTypeFor(type, TravelsByReference(type));
}

std::uint8_t TORVANEParam::EngineSubTypeFor(TFieldType Type, bool ByReference) {
  // Without its own subtype a long text would be announced as a plain BLOB; short texts keep the
  // subtype of their type.
  if (IsParamTextType(Type) && ByReference) return stMemo;
  return EngineSubTypeOf(Type);
}

std::uint32_t TORVANEParam::EngineValueSize() const {
  const TFieldType type = DataType();
  return EngineValueSizeOf(type, TravelsByReference(type));
}

// By reference, the slot holds only pointer and length, so its size does not depend on how long
// the value is.
std::uint32_t TORVANEParam::EngineValueSizeOf(TFieldType Type, bool ByReference) const {
  return ByReference ? static_cast<std::uint32_t>(sizeof(TMemoParamReference)) : DataSizeOf(Type);
}

void TORVANEParam::SetEngineValue(const std::uint8_t* Value, std::size_t Size) {
  if (!IsParamBlobType(DataType())) {
    SetData(Value, Size);
    return;
  }
  // The bytes hold a TMemoParamReference here, so fewer than its size cannot be read. It is copied
  // out because the address may be unaligned. A null Text gives the empty value, and SetAsBlob
  // leaves the type at ftBlob whichever BLOB type it was.
  if (Size < sizeof(TMemoParamReference)) RaiseFieldError(kInvalidParamValueSize);
  TMemoParamReference reference;
  std::memcpy(&reference, Value, sizeof reference);
  const std::string_view bytes =
      reference.Text == nullptr ? std::string_view() : std::string_view(reference.Text, reference.Length);
  SetAsBlob(bytes);
}

// ---- TORVANEParams --------------------------------------------------------------------------------

TORVANEParam& TORVANEParams::Add(std::string_view Name) {
  // Each parameter lives in its own allocation, so references handed out by Add stay valid while
  // the list grows. A name already present is allowed; the new entry then shares the first one's
  // value.
  Items_.push_back(std::make_unique<TORVANEParam>(this, Name));
  Changed();
  return *Items_.back();
}

void TORVANEParams::Clear() {
  // Destroys the parameters, so references and pointers obtained from this list end here.
  Items_.clear();
  Changed();
}

TORVANEParam* TORVANEParams::FindParam(std::string_view Name) const {
  // The first match wins, so the order of the list decides which parameter carries a shared value.
  for (const auto& item : Items_) {
    if (SameName(item->Name(), Name)) return item.get();
  }
  return nullptr;
}

TORVANEParam& TORVANEParams::ParamByName(std::string_view Name) const {
  TORVANEParam* param = FindParam(Name);
  if (param == nullptr) DatabaseErrorFmt(kParamNotFound, Name);
  return *param;
}

void TORVANEParams::AssignValues(const TORVANEParams& Source) {
  for (const auto& item : Source.Items_) {
    // Names this list lacks are skipped. Assign also takes over the source's spelling, so a target
    // "ID" fed from "Id" is renamed.
    if (TORVANEParam* target = FindParam(item->Name()); target != nullptr) target->Assign(*item);
  }
}

void TORVANEParams::Assign(const TORVANEParams& Source) {
  // Clear would otherwise empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (const auto& item : Source.Items_) {
    TORVANEParam& copy = Add(item->Name());
    // Copies each parameter's own fields, not its carrier's, so every entry keeps exactly its own
    // state. Cached carriers are not copied, as they point into the other list.
    copy.DataType_ = item->DataType_;
    copy.Value_ = item->Value_;
    copy.Bound_ = item->Bound_;
  }
}

// Compares position by position: the same parameters in another order are unequal, and names must
// match in letter case too. Values and types are those of the carriers.
bool TORVANEParams::IsEqual(const TORVANEParams& Other) const {
  if (Count() != Other.Count()) return false;
  for (std::size_t i = 0; i < Count(); ++i) {
    const TORVANEParam& a = *Items_[i];
    const TORVANEParam& b = *Other.Items_[i];
    if (a.Value().Type() != b.Value().Type() || (!a.Value().IsEmpty() && !(a.Value() == b.Value())) ||
        a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() ||
        a.Bound() != b.Bound()) {
      return false;
    }
  }
  return true;
}

TParamBuffers TORVANEParams::BuildBuffers() const {
  TParamBuffers buffers;
  BuildBuffers(buffers);
  return buffers;
}

void TORVANEParams::BuildBuffers(TParamBuffers& Into) const {
  const std::size_t count = Items_.size();
  if (count > kMaxQueryParams) {
    DatabaseErrorFmt(kTooManyParams, std::to_string(count), std::to_string(kMaxQueryParams));
  }
  if (RewroteFixedValues(Into)) return;
  // No list has generation 0, so if a later step raises, the half-built buffers cannot pass for a
  // finished layout on the next run.
  Into.LaidOutGeneration = 0;
  Into.LaidOutTypes.clear();
  Into.Copies.clear();
  Into.Descriptors.resize(count);
  bool fixed = true;
  std::uint64_t total = 0;
  // Each parameter's engine form comes from one look-up of its type and goes
  // into its descriptor here; the value's pass reads it from there.
  for (std::size_t i = 0; i < count; ++i) {
    const TORVANEParam& param = GetItem(i);
    const TFieldType type = param.DataType();
    if (EngineTypeOf(type) == 0 && !IsParamBlobType(type)) DatabaseErrorFmt(kNoParamType, Items_[i]->Name());
    TParamDescriptor& descriptor = Into.Descriptors[i];
    const bool byReference = param.TravelsByReference(type);
    descriptor.Size = param.EngineValueSizeOf(type, byReference);
    descriptor.DataType = TORVANEParam::EngineDataTypeFor(type, byReference);
    descriptor.SubType = TORVANEParam::EngineSubTypeFor(type, byReference);
    // The extra byte is the slot's flag. An integer and the text "abc" need (4 + 1) + (4 + 1) = 10
    // bytes, at offsets 0 and 5. The sum is 64-bit so that it cannot wrap before it is checked
    // against the 32-bit limit.
    total += std::uint64_t{descriptor.Size} + 1;
    fixed = fixed && !byReference && FixedDataSize(type) != 0;
  }
  if (total > std::numeric_limits<std::uint32_t>::max()) DatabaseError(kParamValuesTooLarge);
  // Allocated once, when all sizes are known.
  Into.Data.assign(static_cast<std::size_t>(total), 0);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TORVANEParam& param = GetItem(i);
    TParamDescriptor& descriptor = Into.Descriptors[i];
    const std::uint32_t size = descriptor.Size;
    // Numbers start at 1, and the limit checked above keeps them within 16 bits.
    descriptor.Number = static_cast<std::uint16_t>(i + 1);
    // Takes the name as it stands in the list, not the carrier's spelling, cut to 60 bytes.
    descriptor.Name.assign(Items_[i]->Name(), 0, 60);
    descriptor.Scale = descriptor.DataType == dtBcd ? 4 : 0;
    descriptor.Offset = offset;
    std::uint8_t* slot = Into.Data.data() + offset;
    bool present = !param.IsNull();
    // dtBlob is the form of exactly the values that travel by reference: the
    // other types EngineTypeOf maps to it have no size (the first pass raised).
    if (descriptor.DataType == dtBlob) {
      // The string sits in its own allocation because the slot keeps its address: a short string
      // stored directly in the vector would move its characters when the vector grows.
      auto copy = std::make_unique<std::string>(param.IsNull() ? std::string() : param.AsString());
      TMemoParamReference reference;
      reference.Length = static_cast<std::uint32_t>(copy->size());
      reference.Text = copy->data();
      std::memcpy(slot + 1, &reference, sizeof reference);
      Into.Copies.push_back(std::move(copy));
    } else {
      param.PutData(slot + 1, param.DataType(), size);
      if (present && descriptor.DataType == dtString && descriptor.SubType != stFixedString) {
        // A non-fixed text loses its trailing spaces; nothing left is NULL.
        auto* text = reinterpret_cast<char*>(slot + 1);
        std::size_t length = strnlen(text, size);
        while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
        // The descriptor's size stays as laid out: "ab" with two trailing spaces keeps its 5
        // bytes, now "ab" and three zeros. An empty text or one of spaces only gets flag 0.
        present = length > 0;
      }
    }
    slot[0] = present ? 1 : 0;
    offset += size + 1;
  }
  // Sizes of texts, byte arrays and BLOBs follow the value, so such a layout cannot serve the next
  // run.
  if (!fixed) return;
  for (std::size_t i = 0; i < count; ++i) Into.LaidOutTypes.push_back(GetItem(i).DataType());
  // Set last, when descriptors, data and types are complete, since this number is what declares
  // the layout reusable.
  Into.LaidOutGeneration = Generation_;
}

// Equal generations prove the same names and members but not the same types, because SetDataType
// does not change the generation; hence the type test for each parameter. Stopping halfway does no
// harm, as BuildBuffers then lays out everything anew.
bool TORVANEParams::RewroteFixedValues(TParamBuffers& Into) const {
  if (Into.LaidOutGeneration != Generation_ || Into.LaidOutTypes.size() != Items_.size()) return false;
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    // The carrier holds its own type and value.
    const TORVANEParam& param = Items_[i]->Carrier();
    if (param.DataType_ != Into.LaidOutTypes[i]) return false;
    const TParamDescriptor& descriptor = Into.Descriptors[i];
    std::uint8_t* slot = Into.Data.data() + descriptor.Offset;
    param.PutData(slot + 1, Into.LaidOutTypes[i], descriptor.Size);
    // The flag is rewritten with the value, so a parameter may change between NULL and a value
    // from run to run.
    slot[0] = param.Value_.IsClear() ? 0 : 1;
  }
  return true;
}

// Atomic, so lists on different threads get different numbers; relaxed order is enough because
// only uniqueness counts. The first number is 1, which leaves 0 free to mean "no layout".
std::uint64_t TORVANEParams::NewGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TORVANEParams::LoadEngineArgs(std::uint16_t Count, const TFieldDescriptor* Descriptors,
                                   const std::uint8_t* Values) {
  Clear();
  for (std::uint16_t i = 0; i < Count; ++i) {
    const TFieldDescriptor& descriptor = Descriptors[i];
    TORVANEParam& param = Add(descriptor.Name);
    // Set before the value is read, because SetEngineValue chooses between reference and plain
    // bytes by the type.
    param.DataType_ = FieldTypeOf(descriptor.DataType, descriptor.SubType);
    const std::uint8_t* slot = Values + descriptor.Offset;
    // Slots have the layout BuildBuffers writes: a flag byte, then the value. With flag 0 the
    // bytes after it are not read.
    if (slot[0] != 0) {
      param.SetEngineValue(slot + 1, descriptor.PhysicalSize);
    } else {
      param.Clear();
    }
  }
}

}  // namespace orvane
