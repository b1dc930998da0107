// Whole files of the in-memory database as bytes, for tests and fuzz targets
// that damage a table's files by hand while the table is closed.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/testing/file_bytes.h"

namespace orvane::testing {

inline TBytes MemoryFileBytes(TDataEngine& Engine, const std::string& Name) {
  TEngineFile file(&Engine);
  file.InMemory = true;
  file.FileName = Name;
  file.Open();
  TBytes bytes(static_cast<std::size_t>(file.GetSize()));
  file.Seek(0, 0);
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()), false);
  file.Close();
  return bytes;
}

// Replaces the in-memory file Name with Bytes.
inline void PutMemoryFileBytes(TDataEngine& Engine, const std::string& Name, const TBytes& Bytes) {
  TEngineFile file(&Engine);
  file.InMemory = true;
  file.FileName = Name;
  if (file.FileExists()) file.Delete();
  file.CreateFile();
  if (!Bytes.empty()) file.Write(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
  file.Close();
}

}  // namespace orvane::testing
