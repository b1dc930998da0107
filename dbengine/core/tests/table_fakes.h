// Test fakes of the open table and the table cursor that the table files work
// for, an engine that is started for the test, and helpers that lay out field
// descriptors and build a small data file.
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/crypto_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/table_services.h"

namespace orvane::testing {

// An engine of its own for each test, started, with one session.
struct TTestEngine {
  TTestEngine() {
    Engine.Start();
    SetDataEngine(&Engine);
  }
  ~TTestEngine() { SetDataEngine(nullptr); }
  TDataEngine Engine;
  TDataSession Session{&Engine};
};

class TFakeTable : public TDataTable {
 public:
  TFakeTable(TDataEngine& Engine, TDataSession* Session) : Engine_(Engine), Session_(Session) {}

  TDataFile* GetDataFile() override { return Data; }
  TIndexFile* GetIndexFile() override { return nullptr; }
  TBlobFile* GetBlobFile() override { return nullptr; }
  TDataSession* GetSession() override { return Session_; }
  bool GetInTransaction() const override { return InTransaction; }
  bool GetWrittenSinceOpen() const override { return Written; }
  void SetWrittenSinceOpen(bool Value) override { Written = Value; }
  std::string GetTableName() const override { return "klienci"; }
  std::string GetDatabaseName() const override { return "baza"; }
  std::uint16_t GetFieldCount() const override { return Data != nullptr ? Data->GetFieldCount() : 0; }
  const TFieldDescriptor* GetFieldDescriptor(int Index) override {
    return Data != nullptr ? Data->GetFieldDescriptor(Index) : nullptr;
  }
  const TFieldDescriptor* FindFieldDef(int Number) override {
    return Data != nullptr ? Data->FindFieldByNumber(Number) : nullptr;
  }
  std::uint32_t GetBlobBlockSize() const override { return Data != nullptr ? Data->GetBlobBlockSize() : 0; }
  std::uint32_t GetIndexPageSize() const override { return Data != nullptr ? Data->GetIndexPageSize() : 0; }
  const TIndexDescriptor* GetIndexDescriptor(int) override { return nullptr; }
  bool GetEncrypted() const override { return Data != nullptr && Data->GetEncrypted(); }
  void EncryptBuffer(void* Buffer, std::size_t Size) override {
    ++EncryptCalls;
    ::orvane::EncryptBuffer(Engine_.Hooks(), Context_, Buffer, Size);
  }
  void DecryptBuffer(void* Buffer, std::size_t Size) override {
    ++DecryptCalls;
    ::orvane::DecryptBuffer(Engine_.Hooks(), Context_, Buffer, Size);
  }
  void CheckPasswordValue(const std::array<std::uint8_t, 16>& CheckValue) override {
    if (CheckValue != PasswordCheck(Password)) {
      EngineErrors().RaiseError(ORVANE_NOTSUFFTABLERIGHTS, {.DatabaseName = GetDatabaseName(),
                                                            .TableName = GetTableName()});
    }
    UsePassword(Password);
  }

  // Keys the cipher context with Text.
  void UsePassword(const std::string& Text) {
    Password = Text;
    CryptoInit(Engine_.Hooks(), reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size(),
               Context_);
  }
  // The value a table created with Text carries in its header.
  std::array<std::uint8_t, 16> PasswordCheck(const std::string& Text) {
    TMD5Digest digest{};
    MD5DigestString(Text, digest);
    std::array<std::uint8_t, 16> check{};
    std::memcpy(check.data(), digest.Bytes, check.size());
    TCipherContext context;
    CryptoInit(Engine_.Hooks(), reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size(), context);
    ::orvane::EncryptBuffer(Engine_.Hooks(), context, check.data(), check.size());
    return check;
  }

  TDataFile* Data = nullptr;
  bool InTransaction = false;
  bool Written = false;
  std::string Password;
  int EncryptCalls = 0;
  int DecryptCalls = 0;

 private:
  TDataEngine& Engine_;
  TDataSession* Session_;
  TCipherContext Context_;
};

class TFakeCursor : public TDataCursor {
 public:
  TFakeCursor(TDataSession* Session, TBufferedFile* File) : Session_(Session), File_(File) {}

  TDataSession* GetSession() override { return Session_; }
  // Re-reads the header; a moved change counter drops the cache.
  bool CheckTableChanged() override {
    ++ChangeChecks;
    if (File_ == nullptr || !File_->RefreshHeader()) return false;
    File_->FreeAllBuffers();
    ++ChangesSeen;
    return true;
  }
  std::int32_t GetReadAheadCount(std::int32_t Count, int Direction) override {
    LastReadAheadDirection = Direction;
    return ReadAhead > 0 ? std::min(ReadAhead, Count) : Count;
  }
  std::int32_t GetBlobReadAhead(std::int32_t Limit) override { return Limit; }
  void DoLog(std::string_view Text) override { Log.emplace_back(Text); }
  int CompareKeys(const void*, const void*, std::uint16_t) override { return 0; }
  std::uint16_t GetKeyLength() override { return 4; }
  std::uint32_t GetRecordCount() override { return 0; }
  std::int32_t GetLastAutoIncValue() override { return 0; }
  bool TextSearch(std::uint16_t, std::string_view, std::uint32_t, const char*, std::uint32_t,
                  const char*) override {
    return false;
  }
  std::uint32_t TextOccurs(std::uint16_t, std::string_view, std::uint32_t, const char*,
                           std::uint32_t, const char*) override {
    return 0;
  }

  std::int32_t ReadAhead = 0;  // 0: as many as asked
  int LastReadAheadDirection = 0;
  int ChangeChecks = 0;
  int ChangesSeen = 0;
  std::vector<std::string> Log;

 private:
  TDataSession* Session_;
  TBufferedFile* File_;
};

// A descriptor of the given type, laid out after Previous (or first).
inline TFieldDescriptor MakeField(std::int16_t Number, std::string Name, std::uint8_t DataType,
                                  std::uint16_t Size = 0, std::uint8_t SubType = stNone) {
  TFieldDescriptor field;
  field.FieldNo = Number;
  field.Name = std::move(Name);
  field.DataType = DataType;
  field.SubType = SubType;
  field.Size = Size;
  CalcFieldPhysicalSize(field);
  return field;
}

// Gives each descriptor its offset by the record layout rule (32-bit sums).
inline void LayOut(std::vector<TFieldDescriptor>& Fields) {
  std::uint32_t offset = 25;
  for (TFieldDescriptor& field : Fields) {
    field.Offset = static_cast<std::uint16_t>(offset);
    offset += field.PhysicalSize + 1u;
  }
}

// Two fields: "Nazwa" string of 20 (offset 25, 21 bytes) and "Ile" integer
// (offset 47, 4 bytes): records of 56 bytes.
inline std::vector<TFieldDescriptor> SmallTableFields() {
  std::vector<TFieldDescriptor> fields = {MakeField(1, "Nazwa", dtString, 20),
                                          MakeField(2, "Ile", dtInteger)};
  LayOut(fields);
  return fields;
}

// Field data (the record from offset 25) of the small table.
inline std::vector<std::uint8_t> SmallRecord(std::string_view Name, std::int32_t Count) {
  std::vector<std::uint8_t> data(56 - 25, 0);
  data[0] = 1;
  std::memcpy(data.data() + 1, Name.data(), std::min<std::size_t>(Name.size(), 20));
  data[22] = 1;
  std::memcpy(data.data() + 23, &Count, 4);
  return data;
}

// Creates FileName as a small table file with header and descriptors
// written, and closes it again.
inline void CreateSmallTable(TDataEngine& Engine, TDataSession* Session, const std::string& FileName,
                             const std::string& Password = {}) {
  TFakeTable table(Engine, Session);
  TDataFile file(&table, &Engine);
  table.Data = &file;
  file.FileName = FileName;
  file.CreateFile();
  file.SetFieldDescriptors(SmallTableFields());
  if (!Password.empty()) {
    table.UsePassword(Password);
    file.SetHeaderInfo(0, 0, 0, 512, 4096, "opis", table.PasswordCheck(Password), true, 0);
  } else {
    file.SetHeaderInfo(0, 0, 0, 512, 4096, "opis", {}, false, 0);
  }
  file.WriteHeader(true);
  file.WriteFieldDescriptors();
  file.Close();
}

}  // namespace orvane::testing
