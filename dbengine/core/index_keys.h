// Index key parts: how a field value becomes the bytes of an index key.
//
// A key part is one null byte (managed by the caller: 0 NULL, 1 a value) and
// FieldKeySize bytes of the value in key form:
//   string                 the text up to and including its terminating zero,
//                          the rest of the part zero-filled; with IgnoreCase
//                          the text is first upper-cased under Locale, in the
//                          caller's value buffer itself.  Texts are compared by
//                          the index locale (TDataCursor::CompareKeys), not
//                          bytewise, unless the locale is 0.
//   date, integer, time    IntToKeyBytes        (4 bytes)
//   smallint               SmallIntToKeyBytes   (2)
//   boolean                WordToKeyBytes of 0 or 1 (2); every value other
//                          than 0 is true and keys as 1
//   word                   WordToKeyBytes       (2)
//   float, timestamp       FloatToKeyBytes      (8)
//   BCD                    CurrencyToKeyBytes of its currency value (8)
//   largeint               Int64ToKeyBytes      (8)
//   BLOB, bytes, varbytes  the physical size copied unchanged
// The numeric forms compare bytewise (memcmp) in value order.
//
// Value is the field's value in record form (PhysicalSize bytes); a string
// value without a terminator inside PhysicalSize is taken as PhysicalSize
// characters, so nothing outside the value is read or written.
#pragma once

#include <cstdint>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/table_services.h"

namespace orvane {

// 8 for a BCD field, else the field's physical size.
std::uint16_t FieldKeySize(const TFieldDescriptor& FieldDesc);

// Writes the key form of Value into the part that starts at Key; the value
// bytes begin at Key + 1 and take FieldKeySize bytes.
void FieldToKey(const TFieldDescriptor& FieldDesc, void* Value, std::uint8_t* Key,
                std::uint32_t Locale, bool IgnoreCase);
// True for a field of a number type stored in its own width: FieldToKey
// reads exactly those bytes of the value and writes every byte of the part.
bool IsScalarKey(const TFieldDescriptor& Field);

// Two saved keys of Cursor's current index by its key comparison over its key
// length.
int CompareKeyEntries(TDataCursor& Cursor, const void* Key1, const void* Key2);

}  // namespace orvane
