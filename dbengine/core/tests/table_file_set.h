// A table's three files for tests: the fake open table that hands out its
// data, index and BLOB files, and a set that creates, opens, flushes and
// closes them together as the table layer does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/tests/table_fakes.h"

namespace orvane::testing {

class TTableWithFiles : public TFakeTable {
 public:
  using TFakeTable::TFakeTable;
  TIndexFile* GetIndexFile() override { return Index; }
  TBlobFile* GetBlobFile() override { return Blob; }
  const TIndexDescriptor* GetIndexDescriptor(int Slot) override {
    return Index != nullptr ? &Index->GetIndexDescriptor(Slot) : nullptr;
  }

  TIndexFile* Index = nullptr;
  TBlobFile* Blob = nullptr;
};

struct TTableFileSet {
  TTableFileSet(TDataEngine& Engine, TDataSession* Session, const std::string& Base)
      : Table(Engine, Session), Data(&Table, &Engine), Index(&Table, &Engine), Blob(&Table, &Engine),
        Cursor(Session, nullptr) {
    Table.Data = &Data;
    Table.Index = &Index;
    Table.Blob = &Blob;
    Data.FileName = Base + ".dat";
    Index.FileName = Base + ".idx";
    Blob.FileName = Base + ".blb";
  }

  // New files: the data file with Fields, the index file with the default
  // primary and the full-text definition, the BLOB file.
  void Create(const std::vector<TFieldDescriptor>& Fields, std::uint32_t PageSize,
              std::uint32_t BlockSize, const std::string& Password = {}) {
    Data.CreateFile();
    Data.SetFieldDescriptors(Fields);
    std::array<std::uint8_t, 16> check{};
    if (!Password.empty()) {
      Table.UsePassword(Password);
      check = Table.PasswordCheck(Password);
    }
    Data.SetHeaderInfo(0, 0, 0, BlockSize, PageSize, "opis", check, !Password.empty(), 0);
    Index.CreateFile();
    Index.SetIndexDescriptor(kPrimaryIndexSlot, DefaultPrimaryIndex());
    Index.SetIndexDescriptor(kTextIndexSlot, TextIndexDefinition());
    Blob.CreateFile();
    Flush();
  }

  void Open(const std::string& Password = {}) {
    Table.Password = Password;
    Data.Open();
    Index.Open();
    Blob.Open();
  }

  // The table's flush: units, then headers, then descriptors, file by file.
  void Flush() {
    Data.FlushBuffers(false);
    Data.WriteHeader(true);
    Data.WriteFieldDescriptors();
    Index.FlushBuffers(false);
    Index.WriteHeader(true);
    Index.WriteIndexDescriptors(true);
    Blob.FlushBuffers(false);
    Blob.WriteHeader(true);
  }

  void Close() {
    Blob.Close();
    Index.Close();
    Data.Close();
  }

  TTableWithFiles Table;
  TDataFile Data;
  TIndexFile Index;
  TBlobFile Blob;
  TFakeCursor Cursor;
};

}  // namespace orvane::testing
