/*
 * Converts single values between the engine's field types. ConvertFieldValue works in place: it
 * reads the source from the buffer, hands it to the rule for the source type and writes the
 * returned TResult only afterwards, because source and target share the same bytes. A rule returns
 * nothing when the pair has no conversion or the value does not fit. AssignConvertedValue does
 * this for expression nodes, takes short cuts for NULL, BLOB and equal types, and turns a failure
 * into NULL. CoerceConstantValue is a separate path for numbers and dates that clamps to the
 * smaller integer types or raises an error.
 */
#include "dbengine/expressions/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/core/number_routines.h"
#include "dbengine/core/number_text.h"
#include "dbengine/core/sql_literals.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/expressions/type_families.h"

namespace orvane {
namespace {

// Copies with memcpy because P need not be aligned for T.
template <class T>
void Store(std::uint8_t* P, const T& Value) {
  std::memcpy(P, &Value, sizeof Value);
}

// The result of one rule: a fixed-size value, a text, or the source's own
// bytes left where they are.
struct TResult {
  // Fixed uses Bytes and Size, Text uses the string. KeepBytes reads Text only when the source was
  // a string, to know where the text ends.
  enum class TKind { Fixed, Text, KeepBytes } Kind = TKind::Fixed;
  std::uint8_t Bytes[kBcdValueSize] = {};
  std::uint32_t Size = 0;
  std::string Text;
};

// The width written is that of T, so callers name T or cast where a literal would be wider:
// Fixed<std::int16_t>(-1) gives 2 bytes, a plain Fixed(-1) would give 4.
template <class T>
TResult Fixed(const T& Value) {
  TResult r;
  Store(r.Bytes, Value);
  r.Size = sizeof Value;
  return r;
}

TResult TextResult(std::string Text) {
  TResult r;
  r.Kind = TResult::TKind::Text;
  r.Text = std::move(Text);
  return r;
}

// Carries no size: ConvertFieldValue works out how many bytes stay from the source type and
// DstSize.
TResult KeepBytes() {
  TResult r;
  r.Kind = TResult::TKind::KeepBytes;
  return r;
}

using TMaybe = std::optional<TResult>;

// Truncates toward zero to a 64-bit integer; nothing for NaN or values
// outside the 64-bit range.
std::optional<std::int64_t> TruncToInt64(long double Value) {
  if (!std::isfinite(Value)) return std::nullopt;
  const long double t = std::trunc(Value);
  // The upper bound is excluded because 2^63 is one past the largest 64-bit integer, while -2^63
  // is itself a valid one. The test has to precede the cast, which is undefined outside the range.
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// Rounds to the nearest whole number, a half to the even neighbour; nothing
// outside the 64-bit range.
std::optional<std::int64_t> RoundHalfEven(long double Value) {
  if (!std::isfinite(Value)) return std::nullopt;
  long double r = std::floor(Value);
  const long double diff = Value - r;
  // As r is the floor, diff is never negative, and the rule holds below zero too: 2.5 has the even
  // floor 2 and stays there, while -2.5 has the odd floor -3 and moves up to -2.
  if (diff > 0.5L || (diff == 0.5L && std::fmod(r, 2.0L) != 0)) r += 1;
  return TruncToInt64(r);
}

// Count is in units of 1/kCurrencyScale; the result is empty when CurrencyToBcd refuses it at this
// scale.
std::optional<TBcd> CountToBcd(std::uint8_t Scale, Currency Count) {
  TBcd bcd{};
  if (!CurrencyToBcd(Scale, bcd, Count)) return std::nullopt;
  return bcd;
}

TMaybe IntegerToBcd(std::int64_t Value, std::uint8_t Scale) {
  Currency count = 0;
  // Scaling up can leave the 64-bit range for large integers; the checked product then gives no
  // result instead of a wrapped one.
  if (__builtin_mul_overflow(Value, kCurrencyScale, &count)) return std::nullopt;
  const auto bcd = CountToBcd(Scale, count);
  if (!bcd) return std::nullopt;
  return Fixed(*bcd);
}

// An integer value (already widened to 64 bits) stored as an integer-family
// target by its low bits, or as the other targets integers convert to.
TMaybe FromInteger(std::int64_t Value, bool Unsigned, TDataType Dst, std::uint8_t DstScale) {
  switch (Dst) {
    case dtString:
      return TextResult(Unsigned ? std::to_string(static_cast<std::uint64_t>(Value))
                                 : std::to_string(Value));
    // True is stored as -1, the 16-bit word with all bits set.
    case dtBoolean: return Fixed<std::int16_t>(Value != 0 ? -1 : 0);
    // The low 16 bits are kept without a range check: 70000 becomes 4464 and 40000 becomes -25536.
    // CoerceConstantValue is the path that clamps instead.
    case dtSmallInt: return Fixed(static_cast<std::int16_t>(static_cast<std::uint16_t>(Value)));
    case dtWord: return Fixed(static_cast<std::uint16_t>(Value));
    case dtInteger: return Fixed(static_cast<std::int32_t>(static_cast<std::uint32_t>(Value)));
    case dtLargeInt: return Fixed(Value);
    case dtFloat: return Fixed(static_cast<double>(Value));
    case dtBcd: return IntegerToBcd(Value, DstScale);
    case dtBytes: case dtVarBytes: return KeepBytes();
    default: return std::nullopt;
  }
}

// True counts as 1 in the numeric targets, not as the -1 that FromInteger writes when the target
// is a boolean.
TMaybe FromBoolean(bool Value, TDataType Dst, std::uint8_t DstScale) {
  switch (Dst) {
    case dtString: return TextResult(Value ? "True" : "False");
    case dtSmallInt: return Fixed<std::int16_t>(Value ? 1 : 0);
    case dtWord: return Fixed<std::uint16_t>(Value ? 1 : 0);
    case dtInteger: return Fixed<std::int32_t>(Value ? 1 : 0);
    case dtLargeInt: return Fixed<std::int64_t>(Value ? 1 : 0);
    case dtFloat: return Fixed(Value ? 1.0 : 0.0);
    case dtBcd: {
      const auto bcd = CountToBcd(DstScale, Value ? kCurrencyScale : 0);
      if (!bcd) return std::nullopt;
      return Fixed(*bcd);
    }
    case dtBytes: case dtVarBytes: return KeepBytes();
    default: return std::nullopt;
  }
}

TMaybe FromFloat(double Value, TDataType Dst, std::uint8_t DstScale) {
  switch (Dst) {
    case dtString: return TextResult(SqlFloatToStr(Value));
    // NaN compares unequal to 0.0, so it converts to true.
    case dtBoolean: return Fixed<std::int16_t>(Value != 0.0 ? -1 : 0);
    case dtSmallInt: case dtWord: case dtInteger: case dtLargeInt: {
      // The fraction is dropped first, then FromInteger takes the low bits: -2.9 gives -2, and
      // 70000.5 gives 4464 in a smallint. NaN, infinities and values beyond 64 bits fail here.
      const auto whole = TruncToInt64(Value);
      if (!whole) return std::nullopt;
      return FromInteger(*whole, false, Dst, DstScale);
    }
    case dtBcd: {
      // Rounding happens on the scaled count, so a half of the smallest currency unit goes to the
      // even neighbour.
      const auto count = RoundHalfEven(static_cast<long double>(Value) * kCurrencyScale);
      if (!count) return std::nullopt;
      const auto bcd = CountToBcd(DstScale, *count);
      if (!bcd) return std::nullopt;
      return Fixed(*bcd);
    }
    case dtBytes: case dtVarBytes: return KeepBytes();
    default: return std::nullopt;
  }
}

TMaybe FromBcd(const TBcd& Value, TDataType Dst, std::uint8_t DstScale) {
  Currency count = 0;
  // Each target goes through the count, so a BCD that does not fit a Currency fails even for the
  // bytes targets, which would otherwise just keep it in place.
  if (!BcdToCurrency(Value, count)) return std::nullopt;
  switch (Dst) {
    case dtString: return TextResult(CurrencyToText(count, '.'));
    case dtBoolean: return Fixed<std::int16_t>(count != 0 ? -1 : 0);
    case dtSmallInt: case dtWord: case dtInteger: case dtLargeInt:
      // Integer division drops the fraction toward zero, as for floats.
      return FromInteger(count / kCurrencyScale, false, Dst, DstScale);
    case dtFloat: return Fixed(static_cast<double>(static_cast<long double>(count) / kCurrencyScale));
    case dtBytes: case dtVarBytes: return KeepBytes();
    default: return std::nullopt;
  }
}

// A date-time text through a reader that throws EConvertError.
template <class Reader>
std::optional<TTimeStamp> ReadDateTimeText(const std::string& Text, Reader Read) {
  // A text can fail in two ways, by the reader's exception or by a date-time that has no time
  // stamp; both end as an empty result.
  try {
    TTimeStamp stamp;
    if (!TryDateTimeToTimeStamp(Read(Text), stamp)) return std::nullopt;
    return stamp;
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

TMaybe FromString(const std::string& Text, std::uint32_t SrcSize, TDataType Dst,
                  std::uint8_t DstScale) {
  switch (Dst) {
    case dtDate: {
      const auto stamp = ReadDateTimeText(Text, [](const std::string& s) { return SqlStrToDate(s); });
      if (!stamp) return std::nullopt;
      return Fixed(stamp->Date);
    }
    case dtTime: {
      const auto stamp = ReadDateTimeText(Text, [](const std::string& s) { return SqlStrToTime(s); });
      if (!stamp) return std::nullopt;
      return Fixed(stamp->Time);
    }
    case dtTimeStamp: {
      const auto stamp =
          ReadDateTimeText(Text, [](const std::string& s) { return SqlStrToDateTime(s); });
      if (!stamp) return std::nullopt;
      return Fixed(TimeStampToMSecs(*stamp));
    }
    case dtBoolean:
      try {
        return Fixed<std::int16_t>(SqlStrToBool(Text) ? 1 : 0);
      } catch (const EConvertError&) {
        return std::nullopt;
      }
    case dtSmallInt: case dtWord: case dtInteger: {
      // Smallint and word also read a 32-bit integer first and then keep its low 16 bits, so the
      // text "70000" gives 4464 in a word rather than a failure.
      std::int32_t value = 0;
      if (!TryTextToInteger(Text, value)) return std::nullopt;
      return FromInteger(value, false, Dst, DstScale);
    }
    case dtLargeInt: {
      std::int64_t value = 0;
      if (!TryTextToLargeInt(Text, value)) return std::nullopt;
      return Fixed(value);
    }
    case dtFloat:
      try {
        return Fixed(SqlStrToFloat(Text));
      } catch (const EConvertError&) {
        return std::nullopt;
      }
    case dtBcd: {
      Currency count = 0;
      if (!TryTextToCurrency(Text, '.', count)) return std::nullopt;
      const auto bcd = CountToBcd(DstScale, count);
      if (!bcd) return std::nullopt;
      return Fixed(*bcd);
    }
    case dtBytes: case dtVarBytes: {
      // The text and zeros after it up to SrcSize; written as kept bytes.
      TResult r = TextResult(Text);
      r.Kind = TResult::TKind::KeepBytes;
      r.Size = SrcSize;
      return r;
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> DayToText(std::int32_t Day) {
  TDateTime dt = 0;
  // The stamp's first member is the time, zero here, so the text is made from midnight of that
  // day.
  if (!TryTimeStampToDateTime(TTimeStamp{0, Day}, dt)) return std::nullopt;
  try {
    return SqlDateToStr(dt);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

TMaybe FromDate(std::int32_t Day, TDataType Dst) {
  switch (Dst) {
    case dtString: {
      auto text = DayToText(Day);
      if (!text) return std::nullopt;
      return TextResult(std::move(*text));
    }
    // A timestamp is a double counting milliseconds, so a date becomes the midnight that starts
    // it: day 700000 gives 60480000000000.
    case dtTimeStamp: return Fixed(static_cast<double>(Day) * kMSecsPerDay);
    case dtBytes: case dtVarBytes: return KeepBytes();
    default: return std::nullopt;
  }
}

TMaybe FromTime(std::int32_t MSecs, TDataType Dst) {
  switch (Dst) {
    case dtString:
      try {
        // The writer takes the time as a fraction of a day: 43200000 milliseconds become 0.5,
        // which is noon.
        return TextResult(SqlTimeToStr(kSqlTimeFormat24, static_cast<double>(MSecs) / kMSecsPerDay));
      } catch (const EConvertError&) {
        return std::nullopt;
      }
    case dtTimeStamp: {
      // A time has no day of its own, so it is placed on the current date; the result depends on
      // the day the conversion runs.
      TTimeStamp today;
      if (!TryDateTimeToTimeStamp(Today(), today)) return std::nullopt;
      return Fixed(static_cast<double>(today.Date) * kMSecsPerDay + MSecs);
    }
    case dtBytes: case dtVarBytes: return KeepBytes();
    default: return std::nullopt;
  }
}

TMaybe FromTimeStamp(double MSecs, TDataType Dst) {
  // Handled before the stamp is split, since keeping the bytes does not need a value that makes a
  // valid date and time.
  if (Dst == dtBytes || Dst == dtVarBytes) return KeepBytes();
  TTimeStamp stamp;
  if (!TryMSecsToTimeStamp(MSecs, stamp)) return std::nullopt;
  switch (Dst) {
    case dtString: {
      TDateTime dt = 0;
      if (!TryTimeStampToDateTime(stamp, dt)) return std::nullopt;
      try {
        return TextResult(SqlDateTimeToStr(kSqlTimeFormat24, dt));
      } catch (const EConvertError&) {
        return std::nullopt;
      }
    }
    case dtDate: return Fixed(stamp.Date);
    case dtTime: return Fixed(stamp.Time);
    default: return std::nullopt;
  }
}

// The text held in the first Size bytes of P, up to its terminator.
std::string ReadText(const std::uint8_t* P, std::size_t Size) {
  // Without a terminator in the first Size bytes the whole range is the text, so reading never
  // runs past Size.
  const void* end = std::memchr(P, 0, Size);
  const std::size_t length =
      end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - P) : Size;
  return std::string(reinterpret_cast<const char*>(P), length);
}

// To is cut to the buffer and a range that is empty or reversed does nothing, so callers may pass
// declared sizes larger than the buffer.
void ZeroBytes(std::span<std::uint8_t> Buffer, std::size_t From, std::size_t To) {
  To = std::min(To, Buffer.size());
  if (From < To) std::memset(Buffer.data() + From, 0, To - From);
}

// Writes a text result cut to DstSize - 1 characters, terminated, with the
// rest of DstSize zeroed.
bool WriteText(std::span<std::uint8_t> Buffer, std::uint32_t DstSize, const std::string& Text) {
  const std::size_t room = std::min<std::size_t>(DstSize, Buffer.size());
  // With no room even for the terminator there is no valid text to write, not even an empty one.
  if (room == 0) return false;
  // With DstSize 4, "hello" keeps "hel" and the last byte becomes the terminator; with DstSize 8
  // all five letters stay and three zeros follow.
  const std::size_t length = std::min(Text.size(), room - 1);
  std::memcpy(Buffer.data(), Text.data(), length);
  ZeroBytes(Buffer, length, room);
  return true;
}

// The target's zero value over max(DstSize, its fixed size) bytes of Buffer.
bool Fail(std::span<std::uint8_t> Buffer, TDataType DstType, std::uint32_t DstSize) {
  ZeroBytes(Buffer, 0, std::max(DstSize, FixedValueSize(DstType)));
  return false;
}

// Bytes read as another type: they stay where they are.
bool ReinterpretBytes(std::span<std::uint8_t> Buffer, std::uint32_t SrcSize, TDataType DstType,
                      std::uint32_t DstSize) {
  if (DstType == dtString) {
    const std::size_t room = std::min<std::size_t>(DstSize, Buffer.size());
    if (room == 0) return false;
    // The terminator goes right after the source bytes or, when they fill the room, over the last
    // one: 4 bytes in a room of 10 end at index 4, 16 bytes at index 9.
    Buffer[std::min<std::size_t>(SrcSize, room - 1)] = 0;
    return true;
  }
  const std::uint32_t fixed = FixedValueSize(DstType);
  if (fixed > 0) {
    if (Buffer.size() < fixed) return Fail(Buffer, DstType, DstSize);
    // A source shorter than the target type is filled up with zeros, so 2 bytes read as an integer
    // do not pick up stale bytes behind them. A longer source is simply read by its first bytes.
    ZeroBytes(Buffer, SrcSize, fixed);
    return true;
  }
  ZeroBytes(Buffer, SrcSize, DstSize);  // bytes to varbytes and back
  return true;
}

}  // namespace

// Buffer holds the source value on entry and the target value on return, so it must be large
// enough for both. When the result is false the value is not converted, and a caller has to treat
// it as missing.
bool ConvertFieldValue(TDataType SrcType, std::uint32_t SrcSize, std::uint8_t SrcScale,
                       TDataType DstType, std::uint32_t DstSize, std::uint8_t DstScale,
                       std::span<std::uint8_t> Buffer) {
  (void)SrcScale;
  if (SrcType == DstType) {
    // Equal types need no work unless a string shrinks: from size 20 to size 8, byte 7 becomes the
    // terminator and seven characters are left.
    if (SrcType == dtString && DstSize < SrcSize) {
      if (DstSize == 0 || Buffer.empty()) return false;
      Buffer[std::min<std::size_t>(DstSize, Buffer.size()) - 1] = 0;
    }
    return true;
  }
  // A BLOB source counts as converted with the buffer untouched, while no other type converts to a
  // BLOB. AssignConvertedValue copies BLOBs itself and does not get here with them.
  if (SrcType == dtBlob) return true;
  if (DstType == dtBlob) return Fail(Buffer, DstType, DstSize);
  // Must come before the switch below, which has no rule for bytes as a source.
  if (IsBytesFamily(SrcType)) return ReinterpretBytes(Buffer, SrcSize, DstType, DstSize);

  const std::uint8_t* p = Buffer.data();
  const std::uint32_t srcFixed = FixedValueSize(SrcType);
  // Covers both loading a fixed-size source and storing a fixed-size target. Strings and bytes
  // count as 0 here, because their readers and writers cut to the buffer themselves.
  if (Buffer.size() < std::max(srcFixed, FixedValueSize(DstType))) {
    return Fail(Buffer, DstType, DstSize);
  }
  TMaybe result;
  try {
    switch (SrcType) {
      case dtString:
        // The text is copied out of the buffer, so writing the result over the source later cannot
        // disturb it.
        result = FromString(ReadText(p, std::min<std::size_t>(SrcSize, Buffer.size())), SrcSize,
                            DstType, DstScale);
        break;
      case dtBoolean: result = FromBoolean(LoadUnaligned<std::uint16_t>(p) != 0, DstType, DstScale); break;
      case dtSmallInt: result = FromInteger(LoadUnaligned<std::int16_t>(p), false, DstType, DstScale); break;
      // A word is widened without a sign, so the bits FFFF mean 65535 here and -1 in a smallint.
      case dtWord: result = FromInteger(LoadUnaligned<std::uint16_t>(p), true, DstType, DstScale); break;
      case dtInteger: result = FromInteger(LoadUnaligned<std::int32_t>(p), false, DstType, DstScale); break;
      case dtLargeInt: result = FromInteger(LoadUnaligned<std::int64_t>(p), false, DstType, DstScale); break;
      case dtFloat: result = FromFloat(LoadUnaligned<double>(p), DstType, DstScale); break;
      case dtBcd: result = FromBcd(LoadUnaligned<TBcd>(p), DstType, DstScale); break;
      case dtDate: result = FromDate(LoadUnaligned<std::int32_t>(p), DstType); break;
      case dtTime: result = FromTime(LoadUnaligned<std::int32_t>(p), DstType); break;
      case dtTimeStamp: result = FromTimeStamp(LoadUnaligned<double>(p), DstType); break;
      default: break;
    }
  } catch (const EConvertError&) {
    result.reset();  // a value the text writers cannot write
  }
  if (!result) return Fail(Buffer, DstType, DstSize);

  switch (result->Kind) {
    case TResult::TKind::Text:
      if (!WriteText(Buffer, DstSize, result->Text)) return Fail(Buffer, DstType, DstSize);
      return true;
    case TResult::TKind::KeepBytes: {
      // The source's own bytes stay; a text source leaves its text and zeros.
      std::size_t kept = std::min<std::size_t>(SrcType == dtString ? SrcSize : srcFixed, DstSize);
      kept = std::min(kept, Buffer.size());
      if (SrcType == dtString) {
        // Clears what lay behind the terminator in the source: "ab" with SrcSize 5 and DstSize 8
        // keeps 2 bytes, zeroes 2 to 4 here and 5 to 7 below.
        const std::size_t length = std::min(result->Text.size(), kept);
        ZeroBytes(Buffer, length, kept);
      }
      ZeroBytes(Buffer, kept, DstSize);
      return true;
    }
    case TResult::TKind::Fixed:
      std::memcpy(Buffer.data(), result->Bytes, result->Size);
      return true;
  }
  return Fail(Buffer, DstType, DstSize);
}

// Target's type, size and scale must be set beforehand, as they say what to convert to. Its size
// changes only where a BLOB is involved and the target is no string. A value that cannot be
// converted becomes NULL instead of raising an error.
void AssignConvertedValue(TExpToken& Target, const TExpToken& Source) {
  // A node's Size can exceed the bytes it holds, so copies are limited by its capacity as well.
  const auto sourceBytes = [&Source] {
    return std::min<std::size_t>(Source.Size, Source.ValueCapacity());
  };
  const auto zeroTarget = [&Target] {
    std::memset(Target.Value(), 0, std::min(Target.Size, Target.ValueCapacity()));
  };
  if (Source.IsNull) {
    // Size 1 together with the zeroing below leaves a single terminator, an empty text, under the
    // NULL mark.
    if (Target.DataType == dtBlob) Target.SetDataSize(1);
    Target.IsNull = true;
    zeroTarget();
  } else if (Source.DataType == dtBlob || Target.DataType == dtBlob) {
    Target.IsNull = false;
    if (Target.DataType == dtString) {
      // The string keeps its declared size and the BLOB is cut to it: 8 bytes into a string of
      // size 5 leave four characters, as the fifth byte becomes the terminator.
      const std::size_t count = std::min<std::size_t>(sourceBytes(), Target.Size);
      zeroTarget();
      std::memcpy(Target.Value(), Source.Value(), std::min<std::size_t>(count, Target.ValueCapacity()));
      if (Target.Size > 0 && Target.Size <= Target.ValueCapacity()) Target.Value()[Target.Size - 1] = 0;
    } else {
      const std::size_t count = sourceBytes();
      // A target that is no string takes over the source's size along with its bytes, with no
      // conversion. The size is set first so that the copy has its room.
      Target.SetDataSize(static_cast<std::uint32_t>(count));
      std::memcpy(Target.Value(), Source.Value(), count);
    }
  } else if (Source.DataType == Target.DataType && &Source != &Target &&
             !(Target.DataType == dtString && Target.Size == 0)) {
    // Between equal types the value is its bytes, as the conversion below
    // gives them: cut to the target's size (a cut text ends in its
    // terminator), padded with zeros.
    const std::size_t count = std::min<std::size_t>(std::min<std::size_t>(Target.Size, Target.ValueCapacity()),
                                                    kConversionBufferSize);
    // Zeroing before the copy pads a shorter source, so nothing of the target's former value is
    // left behind it.
    zeroTarget();
    std::memcpy(Target.Value(), Source.Value(), std::min(count, sourceBytes()));
    if (Target.DataType == dtString) {
      // Size 0 is kept out by the branch condition, so the subtraction cannot wrap. For a target
      // of size 4 and a source of size 6, cut is 3 and the fourth byte becomes the terminator.
      const std::size_t cut = std::min<std::size_t>(Target.Size, kConversionBufferSize) - 1;
      if (Target.Size < Source.Size && cut < count) Target.Value()[cut] = 0;
      if (Target.Size <= Target.ValueCapacity()) Target.Value()[Target.Size - 1] = 0;
    }
    Target.IsNull = false;
  } else {
    // The conversion overwrites its input, so it runs on a zeroed copy: Source stays as it was,
    // and it may even be the same node as Target. Values longer than kConversionBufferSize are cut
    // to it.
    std::uint8_t work[kConversionBufferSize] = {};
    std::memcpy(work, Source.Value(), std::min<std::size_t>(sourceBytes(), sizeof work));
    const bool ok = ConvertFieldValue(Source.DataType, Source.Size, Source.Scale, Target.DataType,
                                      Target.Size, Target.Scale, std::span<std::uint8_t>(work));
    // Done on success and failure alike, so a failed conversion leaves zeros under the NULL mark
    // and not the old value.
    zeroTarget();
    if (ok) {
      const std::size_t count = std::min<std::size_t>(
          std::min<std::size_t>(Target.Size, Target.ValueCapacity()), sizeof work);
      std::memcpy(Target.Value(), work, count);
      if (Target.DataType == dtString && Target.Size > 0 && Target.Size <= Target.ValueCapacity()) {
        Target.Value()[Target.Size - 1] = 0;
      }
      Target.IsNull = false;
    } else {
      Target.IsNull = true;
    }
  }
  // The branches leave different words for true, such as -1 from an integer and 1 from a text, so
  // the value is brought to one form whichever branch ran. The capacity test protects the 2-byte
  // access.
  if (Target.DataType == dtBoolean && Target.ValueCapacity() >= 2) {
    Store(Target.Value(), NormalizeBoolean(LoadUnaligned<std::uint16_t>(Target.Value())));
  }
}

namespace {

[[noreturn]] void RaiseNotRepresentable(long double Value) {
  // std::to_string writes six decimals, so 70000 appears in the message as 70000.000000.
  RaiseConvertError("'%s' is outside the range of the compared column",
                    std::to_string(static_cast<double>(Value)));
}

// A numeric constant as a whole number for the integer targets: floats and BCD
// truncated toward zero.  Floats beyond the 64-bit range give the nearest end
// (they lie beyond every integer target's range too).
std::int64_t WholeValue(TDataType Type, const std::uint8_t* P, bool SaturateFloats) {
  switch (Type) {
    case dtBoolean: return LoadUnaligned<std::uint16_t>(P) != 0 ? 1 : 0;
    case dtSmallInt: return LoadUnaligned<std::int16_t>(P);
    case dtWord: return LoadUnaligned<std::uint16_t>(P);
    case dtInteger: return LoadUnaligned<std::int32_t>(P);
    case dtLargeInt: return LoadUnaligned<std::int64_t>(P);
    case dtBcd: return BcdToCurrency(LoadUnaligned<TBcd>(P)) / kCurrencyScale;
    case dtFloat: {
      const double value = LoadUnaligned<double>(P);
      if (const auto whole = TruncToInt64(value)) return *whole;
      // NaN has no nearest end and raises even when saturating. Otherwise 1e30 becomes the largest
      // 64-bit integer, which Clamp then brings down to the end of the smaller target type and
      // reports.
      if (!SaturateFloats || std::isnan(value)) RaiseNotRepresentable(value);
      return value < 0 ? std::numeric_limits<std::int64_t>::min()
                       : std::numeric_limits<std::int64_t>::max();
    }
    default: return 0;
  }
}

// Clamped is only ever set here, so the caller has to clear it first.
std::int64_t Clamp(std::int64_t Value, std::int64_t Low, std::int64_t High, bool& Clamped) {
  if (Value < Low) {
    Clamped = true;
    return Low;
  }
  if (Value > High) {
    Clamped = true;
    return High;
  }
  return Value;
}

// Booleans count as 0 or 1 here, although IsNumericFamily leaves them out.
bool IsCoercibleNumber(TDataType Type) {
  return Type == dtBoolean || IsNumericFamily(Type);
}

}  // namespace

// DstValue needs room for the target type and is written only for the pairs handled below; for
// other pairs it keeps its old content and Clamped stays false. Clamped tells the caller that the
// stored value is an end of the range and not the constant itself. It is not set when a fraction
// is dropped.
void CoerceConstantValue(TDataType SrcType, const void* SrcValue, TDataType DstType,
                         std::uint8_t DstScale, void* DstValue, bool& Clamped) {
  Clamped = false;
  const auto* src = static_cast<const std::uint8_t*>(SrcValue);
  auto* dst = static_cast<std::uint8_t*>(DstValue);
  switch (DstType) {
    case dtBoolean:
      // Only integers have a rule here: a float or BCD constant leaves the target untouched.
      if (IsIntegerFamily(SrcType)) Store<std::uint16_t>(dst, WholeValue(SrcType, src, false) != 0);
      return;
    case dtSmallInt:
      if (IsCoercibleNumber(SrcType)) {
        // A constant of 40000 is stored as 32767 and -40000 as -32768, both with Clamped set,
        // while 12.7 becomes 12 and leaves it false.
        Store(dst, static_cast<std::int16_t>(Clamp(WholeValue(SrcType, src, true), -32768, 32767, Clamped)));
      }
      return;
    case dtWord:
      if (IsCoercibleNumber(SrcType)) {
        // The low end is 0, so -5 is stored as 0 with Clamped set.
        Store(dst, static_cast<std::uint16_t>(Clamp(WholeValue(SrcType, src, true), 0, 65535, Clamped)));
      }
      return;
    case dtInteger:
      if (IsCoercibleNumber(SrcType)) {
        Store(dst, static_cast<std::int32_t>(Clamp(WholeValue(SrcType, src, true),
                                                   std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max(), Clamped)));
      }
      return;
    case dtLargeInt:
      // There is no wider integer to clamp from, so a float beyond the 64-bit range raises an
      // error instead of saturating.
      if (IsCoercibleNumber(SrcType)) Store(dst, WholeValue(SrcType, src, false));
      return;
    case dtFloat:
      if (IsIntegerFamily(SrcType)) {
        Store(dst, static_cast<double>(WholeValue(SrcType, src, false)));
      } else if (SrcType == dtBcd) {
        // The division is done in long double, so the only rounding to double precision is in the
        // final cast.
        Store(dst, static_cast<double>(static_cast<long double>(BcdToCurrency(LoadUnaligned<TBcd>(src))) /
                                       kCurrencyScale));
      }
      return;
    case dtBcd: {
      long double value = 0;
      if (IsIntegerFamily(SrcType)) {
        value = static_cast<long double>(WholeValue(SrcType, src, false));
      } else if (SrcType == dtFloat) {
        value = LoadUnaligned<double>(src);
      } else {
        return;
      }
      // A half goes away from zero here: 2.5 units of the smallest size become 3, where FromFloat
      // would give 2.
      const long double scaled = std::round(value * kCurrencyScale);
      const auto count = TruncToInt64(scaled);
      TBcd bcd{};
      // NaN and infinities arrive here with an empty count, so they raise the same error as
      // numbers too large for the BCD.
      if (!count || !CurrencyToBcd(DstScale, bcd, *count)) RaiseNotRepresentable(value);
      Store(dst, bcd);
      return;
    }
    case dtDate:
      if (SrcType == dtTimeStamp) {
        const double msecs = LoadUnaligned<double>(src);
        TTimeStamp stamp;
        if (!TryMSecsToTimeStamp(msecs, stamp)) RaiseNotRepresentable(msecs);
        // The time of day is dropped without setting Clamped, so the stored date alone does not
        // show that the constant lay later in that day.
        Store(dst, stamp.Date);
      }
      return;
    case dtTimeStamp:
      // The date becomes the midnight that starts it, as in FromDate.
      if (SrcType == dtDate) Store(dst, static_cast<double>(LoadUnaligned<std::int32_t>(src)) * kMSecsPerDay);
      return;
    default:
      return;
  }
}

}  // namespace orvane
