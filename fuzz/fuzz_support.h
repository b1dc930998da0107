// What the engine fuzzers share: an abort on a broken promise, the one
// started engine, and an open table as far as a table file needs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dbengine/core/crypto_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/table_services.h"

namespace orvane::fuzzing {

inline void Check(bool Condition) {
  if (!Condition) std::abort();
}

inline TDataEngine& Engine() {
  static TDataEngine* engine = [] {
    auto* created = new TDataEngine();
    created->Start();
    SetDataEngine(created);
    return created;
  }();
  return *engine;
}

// A table with no files of its own: the file under test reads its block or
// page size and its cipher here.
class TFuzzTable : public TDataTable {
 public:
  TFuzzTable() {
    const std::uint8_t key[16] = {'f', 'u', 'z', 'z'};
    CryptoInit(Engine().Hooks(), key, sizeof key, Context_);
  }
  TDataFile* GetDataFile() override { return nullptr; }
  TIndexFile* GetIndexFile() override { return nullptr; }
  TBlobFile* GetBlobFile() override { return nullptr; }
  TDataSession* GetSession() override { return nullptr; }
  bool GetInTransaction() const override { return false; }
  bool GetWrittenSinceOpen() const override { return false; }
  void SetWrittenSinceOpen(bool) override {}
  std::string GetTableName() const override { return "fuzz"; }
  std::string GetDatabaseName() const override { return "memory"; }
  std::uint16_t GetFieldCount() const override { return 0; }
  const TFieldDescriptor* GetFieldDescriptor(int) override { return nullptr; }
  const TFieldDescriptor* FindFieldDef(int) override { return nullptr; }
  std::uint32_t GetBlobBlockSize() const override { return BlockSize; }
  std::uint32_t GetIndexPageSize() const override { return PageSize; }
  const TIndexDescriptor* GetIndexDescriptor(int) override { return nullptr; }
  bool GetEncrypted() const override { return Encrypted; }
  void EncryptBuffer(void* Buffer, std::size_t Size) override {
    ::orvane::EncryptBuffer(Engine().Hooks(), Context_, Buffer, Size);
  }
  void DecryptBuffer(void* Buffer, std::size_t Size) override {
    ::orvane::DecryptBuffer(Engine().Hooks(), Context_, Buffer, Size);
  }
  void CheckPasswordValue(const std::array<std::uint8_t, 16>&) override {}

  std::uint32_t BlockSize = 64;
  std::uint32_t PageSize = 1024;
  bool Encrypted = false;

 private:
  TCipherContext Context_;
};

}  // namespace orvane::fuzzing
