// The hooks through which the engine component above the engine supplies
// encryption, compression, text-index filtering, custom functions and
// triggers.  The engine object holds one TEngineHooks; an empty member means
// "not registered", and the caller then applies the engine's own default
// (Blowfish and zlib for the crypto and compression hooks, no filtering,
// no custom functions, no triggers).
//
// A handler's data value is whatever the std::function captures.  Unless the
// calling routine says otherwise, an exception thrown by a handler passes to
// the caller of the engine operation unchanged.
//
// Contracts of the handlers:
// - OnCryptoInit allocates and keys a cipher context from Key and leaves it in
//   Context; the context's size is Context.size().  The context is an opaque
//   block of bytes that its owner may copy byte for byte.
// - OnEncryptBlock / OnDecryptBlock transform one 8-byte block in place with
//   the context's chaining state; OnCryptoReset returns the context to its
//   initial chaining state.
// - OnCompress fills OutBuffer with the compressed form of Buffer at Level
//   (1..9); OnDecompress fills OutBuffer with the original bytes.  The output
//   length is OutBuffer.size().
// - OnTextIndexFilter may replace Text (a copy of the column's text) before it
//   is split into words; OnTextIndexTokenFilter sets Include (which starts
//   true) to false to keep Word out of the text index.
// - OnFunctionsProvider appends at most MaxCount custom-function descriptions
//   to Functions.
// - OnCustomFunction computes a custom function: Values holds the arguments
//   laid out like a record (per argument an indicator byte, then the value, at
//   the offset in its descriptor); ArgumentDescriptors points to
//   ArgumentCount descriptors.  The handler leaves a result buffer in Result
//   (empty optional: no result, the value is NULL).
// - OnTrigger / OnTriggerError receive their arguments unchanged from the
//   table layer; they run with the session marked as inside a trigger.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_descriptor.h"

namespace orvane {

class TDataSession;
class TDataCursor;

// An opaque cipher context: the default is a TBlowfishContext (4,184 bytes).
using TCipherContext = std::vector<std::uint8_t>;

// The most custom functions the engine registers, and the most arguments one
// of them declares.
inline constexpr std::uint16_t kMaxCustomFunctions = 1023;
inline constexpr std::uint8_t kMaxCustomFunctionArguments = 64;

// One registered custom function.
struct TCustomFunctionDescription {
  std::string Name;  // at most 128 characters
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::uint8_t ArgumentCount = 0;
  struct TArgumentType {
    std::uint8_t DataType = 0;
    std::uint8_t SubType = 0;
  };
  std::array<TArgumentType, kMaxCustomFunctionArguments> Arguments{};
};

// Trigger kinds (OnTrigger) and record-error kinds (OnTriggerError).
enum class TTriggerKind : std::uint8_t {
  BeforeInsert = 0, AfterInsert = 1, BeforeUpdate = 2,
  AfterUpdate = 3, BeforeDelete = 4, AfterDelete = 5
};
enum class TTriggerErrorKind : std::uint8_t { InsertError = 0, UpdateError = 1, DeleteError = 3 };

// What the record-error handler chooses: 0 re-raise, 1 abort silently, 2 retry.
enum class TTriggerErrorAction : std::uint8_t { Fail = 0, Abort = 1, Retry = 2 };

struct TEngineHooks {
  std::function<void(const std::uint8_t* Key, std::size_t KeyLength, TCipherContext& Context)>
      OnCryptoInit;
  std::function<void(TCipherContext& Context, std::uint8_t* Block)> OnEncryptBlock;
  std::function<void(TCipherContext& Context, std::uint8_t* Block)> OnDecryptBlock;
  std::function<void(TCipherContext& Context)> OnCryptoReset;

  std::function<void(const std::uint8_t* Buffer, std::size_t Size, int Level,
                     std::vector<std::uint8_t>& OutBuffer)>
      OnCompress;
  std::function<void(const std::uint8_t* Buffer, std::size_t Size,
                     std::vector<std::uint8_t>& OutBuffer)>
      OnDecompress;

  std::function<void(std::string_view TableName, std::string_view FieldName, std::string& Text)>
      OnTextIndexFilter;
  std::function<void(std::string_view TableName, std::string_view FieldName, bool& Include,
                     std::string_view Word)>
      OnTextIndexTokenFilter;

  std::function<void(std::vector<TCustomFunctionDescription>& Functions, std::uint16_t MaxCount)>
      OnFunctionsProvider;
  std::function<void(std::string_view Name, std::uint16_t ArgumentCount,
                     std::optional<std::vector<std::uint8_t>>& Result, std::uint8_t ResultType,
                     const std::uint8_t* Values, std::uint16_t MaxCount,
                     const TFieldDescriptor* ArgumentDescriptors)>
      OnCustomFunction;

  std::function<void(TTriggerKind Kind, TDataSession* Session, std::uint8_t* OldRecord,
                     std::uint8_t* NewRecord, std::int64_t RecordNo, TDataCursor* Cursor,
                     std::string_view Directory)>
      OnTrigger;
  std::function<void(TTriggerErrorKind Kind, TDataSession* Session, TTriggerErrorAction& Action,
                     const std::exception& Error, std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                     std::int64_t RecordNo, TDataCursor* Cursor, std::string_view Directory)>
      OnTriggerError;
};

}  // namespace orvane
