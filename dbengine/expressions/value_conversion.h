// Value conversion between field types.
//
// Values are in the engine's value layout (field_types.h): texts
// zero-terminated with the size counting the terminator, booleans 16-bit
// (0 false, any other value true), dates 32-bit day numbers, times 32-bit
// milliseconds of the day, timestamps doubles of milliseconds, BCD the 34-byte
// record, integers and floats as in memory.  BCD values pass through currency
// counts (value x 10,000), so they carry at most four decimals and the
// currency range.
//
// ConvertFieldValue converts in place.  Buffer is all the call may touch:
// the source is read from its first SrcSize bytes and the result written over
// its first DstSize bytes (a fixed-size source or target needs its 2, 4, 8 or
// 34 bytes); nothing outside Buffer is read or written.  Text results are cut
// to DstSize - 1 characters and always terminated, the rest of DstSize zeroed.
// The result is false when the value cannot be converted (an unreadable text, a
// number outside the target's range, a pair the engine does not convert, a
// BLOB target, a buffer too small); the buffer then holds the target's zero
// value (an empty text for a string) and the caller stores NULL.  Nothing is
// thrown.
//
// Rules by source type (anything not listed fails):
//   same type        unchanged; a string is cut to DstSize - 1 characters
//   BLOB             unchanged, success (callers move BLOB values themselves)
//   string           date, time, timestamp by the SQL literal readers; boolean
//                    "TRUE"/"FALSE" in any case as 1/0; smallint and word: a
//                    32-bit integer text, its low 16 bits; integer, largeint;
//                    float with "." whatever the locale; BCD as a currency
//                    text with DstScale decimals; bytes, varbytes: the text
//                    and zeros after it
//   boolean          "True"/"False"; 1 or 0 as any number
//   smallint, integer, word, largeint
//                    decimal text; boolean -1 (TRUE) when nonzero; other
//                    integers sign- (word: zero-) extended or cut to their low
//                    bits; float; BCD (fails outside the currency range)
//   float            SQL float text; boolean -1 when nonzero; integers
//                    truncated toward zero to 64 bits (fails outside) and cut to
//                    the low bits; BCD through the count rounded half to even
//   BCD              currency text ("." and at most four decimals); boolean;
//                    integers truncated toward zero; float.  A damaged record
//                    fails.
//   date             "yyyy-mm-dd"; timestamp at midnight
//   time             24-hour SQL time text; timestamp on today's local date
//   timestamp        24-hour SQL date and time text; date; time of day
//   bytes, varbytes  any type but BLOB: the bytes read as the target type (a
//                    string target cut at DstSize - 1 and terminated after the
//                    source's bytes; a fixed-size target zero-filled beyond
//                    SrcSize)
// A bytes or varbytes target keeps the source's own bytes, min(SrcSize,
// DstSize) of them, and zero after them up to DstSize.
#pragma once

#include <cstdint>
#include <span>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"

namespace orvane {

bool ConvertFieldValue(TDataType SrcType, std::uint32_t SrcSize, std::uint8_t SrcScale,
                       TDataType DstType, std::uint32_t DstSize, std::uint8_t DstScale,
                       std::span<std::uint8_t> Buffer);

// The bytes of the largest value that is not a BLOB: a 512-character text and
// its terminator.  AssignConvertedValue converts through a buffer of this size.
inline constexpr std::uint32_t kConversionBufferSize = 513;

// Gives Target (whose DataType, Size and Scale are set) Source's value
// converted to Target's type:
//   - Source NULL: Target NULL with its Size bytes zeroed (a BLOB Target is
//     first given size 1);
//   - either a BLOB: a string Target takes min(sizes) bytes and a terminator at
//     its last byte; any other Target takes Source's size and all its bytes;
//   - otherwise ConvertFieldValue through a zeroed 513-byte buffer; a failure
//     makes Target NULL and zero.
// A boolean Target always ends as 0 or 1.  Nothing is thrown.
void AssignConvertedValue(TExpToken& Target, const TExpToken& Source);

// Converts the constant SrcValue (not NULL, not a string) to DstType for a
// comparison with a column of that type, writing DstType's fixed-size value to
// DstValue (which must hold it: at most 34 bytes).  Integer targets clamp to
// their range (floats and BCD truncated toward zero first) and set Clamped
// when they did; a float beyond the 64-bit range clamps as well.  A date
// target takes the day of a timestamp and a timestamp the midnight of a date
// (neither sets Clamped).  Pairs without a rule leave DstValue as it was and
// Clamped false.  A value with no representation in DstType (a float beyond the
// 64-bit range for largeint, a value beyond the currency range for BCD, a NaN)
// throws EConvertError: the constant cannot be folded.
void CoerceConstantValue(TDataType SrcType, const void* SrcValue, TDataType DstType,
                         std::uint8_t DstScale, void* DstValue, bool& Clamped);

// 0 stays 0, any other value gives 1.
constexpr std::uint16_t NormalizeBoolean(std::uint16_t Value) { return Value == 0 ? 0 : 1; }

// -1, 0 or 1 by the sign of Value.
constexpr int IntSign(std::int32_t Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

}  // namespace orvane
