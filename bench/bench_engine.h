// What the engine-against-SQLite benchmarks share: temporary folders, and an
// engine started with 1 GiB caches on a folder of its own, opened as the
// database folder "Dane"; the folder goes with it.
#pragma once

#include <stdlib.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dbengine/core/data_engine.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"

namespace orvane::bench {

// A new folder "<base>/<Prefix>-XXXXXX/", with its trailing delimiter; the
// base is ORVANE_BENCH_FOLDER when set (a tmpfs such as /dev/shm makes
// syncs free on every side), else /tmp.
inline std::string MakeTempFolder(const std::string& Prefix) {
  const char* base = std::getenv("ORVANE_BENCH_FOLDER");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + Prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

// What kind of file system holds Folder, for the record.
inline std::string FileSystemOf(const std::string& Folder) {
  struct statfs info {};
  if (statfs(Folder.c_str(), &info) != 0) return "unknown";
  return info.f_type == 0x01021994 ? "tmpfs" : "a disk file system";
}

class TBenchEngine {
 public:
  TBenchEngine() : Folder_(MakeTempFolder("orvane-engine-bench")) {
    Engine_.LoadLocales();
    Engine_.MaxTableIndexBufferSize = 1 << 30;
    Engine_.MaxTableDataBufferSize = 1 << 30;
    Engine_.MaxTableBlobBufferSize = 1 << 30;
    Engine_.MaxTableIndexBufferCount = 1 << 20;
    Engine_.MaxTableDataBufferCount = 1 << 21;
    Engine_.MaxTableBlobBufferCount = 1 << 20;
    Engine_.Start();
    SetDataEngine(&Engine_);
    Session_ = std::make_unique<TEngineSession>(&Engine_);
    Directory_ = Session_->OpenDirectory("Dane", Folder_, false, false);
  }
  // Cursors on the folder must go first.
  ~TBenchEngine() {
    Session_.reset();
    SetDataEngine(nullptr);
    Engine_.Stop();
    std::filesystem::remove_all(Folder_);
  }
  TBenchEngine(const TBenchEngine&) = delete;
  TBenchEngine& operator=(const TBenchEngine&) = delete;

  TDataDirectory* Directory() const { return Directory_; }

 private:
  std::string Folder_;
  TDataEngine Engine_;
  std::unique_ptr<TEngineSession> Session_;
  TDataDirectory* Directory_ = nullptr;
};

}  // namespace orvane::bench
