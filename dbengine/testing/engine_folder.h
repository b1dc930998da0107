// TEngineFolder: an engine with its locales loaded, started and registered as
// the process's engine, and two sessions, A and B, with one fresh scratch
// folder (scratch_folder.h) open as the database "Dane" (DirA, DirB): B makes
// changes "by another user".  For tests and benchmarks that build their own
// fixture around it; EngineTest (engine_fixture.h) is the GoogleTest fixture
// with one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_descriptor.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane::testing {

class TEngineFolder {
 public:
  TEngineFolder() : Folder(Scratch_.Valid() ? Scratch_.Folder() : std::string()) {
    Engine.LoadLocales();
    Engine.Start();
    SetDataEngine(&Engine);
    A = std::make_unique<TEngineSession>(&Engine);
    B = std::make_unique<TEngineSession>(&Engine);
    DirA = A->OpenDirectory("Dane", Folder, false, false);
    DirB = B->OpenDirectory("Dane", Folder, false, false);
  }
  ~TEngineFolder() {
    A.reset();
    B.reset();
    SetDataEngine(nullptr);
    Engine.Stop();
  }
  TEngineFolder(const TEngineFolder&) = delete;
  TEngineFolder& operator=(const TEngineFolder&) = delete;

  void SetLockProtocol(TLockProtocol Protocol) {
    A->SetLockProtocol(Protocol);
    B->SetLockProtocol(Protocol);
  }

  // Creates the table Name in the folder (index pages of 4,096 bytes, BLOB
  // blocks of 512) and closes it.
  void CreateTable(const std::string& Name, const std::vector<TFieldDescriptor>& Fields,
                   const std::vector<TIndexDescriptor>& Indexes, std::uint32_t LocaleID = 1045) {
    TTableHeaderSettings settings;
    settings.LocaleID = LocaleID;
    settings.IndexPageSize = 4096;
    settings.BlobBlockSize = 512;
    TSharedTable table(DirA);
    table.SetTableName(Name);
    table.CreateFiles(settings, Fields, Indexes, nullptr);
    table.Close({});
  }

 private:
  // Removed last, after the sessions have closed their files.
  TTempFolder Scratch_;

 public:
  // The scratch folder with its trailing delimiter.
  std::string Folder;
  TDataEngine Engine;
  std::unique_ptr<TEngineSession> A;
  std::unique_ptr<TEngineSession> B;
  TDataDirectory* DirA = nullptr;
  TDataDirectory* DirB = nullptr;
};

}  // namespace orvane::testing
