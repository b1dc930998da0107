// What the engine core relies on of an open table and of a table cursor.
//
// The table files, the buffer cache, the index keys and the expression
// evaluator work on behalf of the open table and the cursor that the table
// layer implements; these abstract classes are the only way the core reaches
// them.  The table layer derives its classes from them; tests use fakes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/field_descriptor.h"

namespace orvane {

class TDataFile;
class TIndexFile;
class TBlobFile;
class TDataSession;
struct TIndexDescriptor;

// The open table: one per table in each session's database, shared by that
// session's cursors.
class TDataTable {
 public:
  virtual ~TDataTable() = default;

  virtual TDataFile* GetDataFile() = 0;
  virtual TIndexFile* GetIndexFile() = 0;
  virtual TBlobFile* GetBlobFile() = 0;
  virtual TDataSession* GetSession() = 0;

  // Set while the table is inside a transaction: the cache then keeps modified
  // units in memory instead of writing them to make room.
  virtual bool GetInTransaction() const = 0;
  // Set by every write to one of the table's files; cleared when it closes.
  virtual bool GetWrittenSinceOpen() const = 0;
  virtual void SetWrittenSinceOpen(bool Value) = 0;

  // The names the table files report and name their errors with.
  virtual std::string GetTableName() const = 0;
  virtual std::string GetDatabaseName() const = 0;

  virtual std::uint16_t GetFieldCount() const = 0;
  // The descriptor at a position 1..field count; -1 RecordID, -2 RecordHash.
  virtual const TFieldDescriptor* GetFieldDescriptor(int Index) = 0;
  // The descriptor with that field number, or nullptr.
  virtual const TFieldDescriptor* FindFieldDef(int Number) = 0;
  virtual std::uint32_t GetBlobBlockSize() const = 0;
  virtual std::uint32_t GetIndexPageSize() const = 0;
  virtual const TIndexDescriptor* GetIndexDescriptor(int Slot) = 0;

  // Encryption with the table password's cipher context (8-byte blocks, in
  // place); the context is reset after each call.
  virtual bool GetEncrypted() const = 0;
  virtual void EncryptBuffer(void* Buffer, std::size_t Size) = 0;
  virtual void DecryptBuffer(void* Buffer, std::size_t Size) = 0;
  // Installs the cipher context of the session password whose check value is
  // CheckValue, asking the session for a password when none matches; raises
  // engine error 10498 when none is given.
  virtual void CheckPasswordValue(const std::array<std::uint8_t, 16>& CheckValue) = 0;
};

inline constexpr int kReadAheadForward = 1;
inline constexpr int kReadAheadBackward = 2;

// A table cursor.
class TDataCursor {
 public:
  virtual ~TDataCursor() = default;

  virtual TDataSession* GetSession() = 0;
  // Re-reads the table header when other processes may have changed it; true
  // (after dropping the caches) when its change counter moved.
  virtual bool CheckTableChanged() = 0;
  // 1..Count: how many records the cursor expects to visit next as
  // consecutive record numbers in Direction (kReadAheadForward / Backward).
  virtual std::int32_t GetReadAheadCount(std::int32_t Count, int Direction) = 0;
  // While the cursor steps through an index whose records do not follow
  // each other: the record numbers of up to Limit entries after the one being
  // read in Direction, into Numbers; answers how many (0 here and whenever
  // the read is not a step).
  virtual std::int32_t GetScatteredReadAhead(std::int32_t /*Limit*/, int /*Direction*/, std::int32_t* /*Numbers*/) {
    return 0;
  }
  // The smaller of the cursor's BLOB read-ahead count and Limit.
  virtual std::int32_t GetBlobReadAhead(std::int32_t Limit) = 0;
  // Passes a message to the cursor's log callback, when one is set.
  virtual void DoLog(std::string_view Text) = 0;

  // -1, 0 or 1: two keys of the current index compared part by part over
  // Length bytes (null bytes and non-text parts bytewise, texts by the
  // cursor's locale, each part reversed when descending).
  virtual int CompareKeys(const void* Key1, const void* Key2, std::uint16_t Length) = 0;
  // The key length of the current index (4 in physical record order).
  virtual std::uint16_t GetKeyLength() = 0;

  // Records visible through the cursor: above 0 exactly when one matches.
  virtual std::uint32_t GetRecordCount() = 0;
  virtual std::int32_t GetLastAutoIncValue() = 0;

  // Text search over one field's text with the table's text-index settings:
  // true when every search word (not a stop word) occurs among the field's
  // words, "word*" matching any word that begins with "word".
  virtual bool TextSearch(std::uint16_t FieldNo, std::string_view FieldName,
                          std::uint32_t Length, const char* FieldText,
                          std::uint32_t SearchLength, const char* SearchText) = 0;
  // The total number of occurrences of the search words among the field's words.
  virtual std::uint32_t TextOccurs(std::uint16_t FieldNo, std::string_view FieldName,
                                   std::uint32_t Length, const char* FieldText,
                                   std::uint32_t SearchLength, const char* SearchText) = 0;
};

}  // namespace orvane
