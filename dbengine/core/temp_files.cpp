/*
 * Finds a free name by trying counters behind a fixed prefix until a candidate is unknown to the
 * caller's table and, on disk, could also be newly created. The TDataEngine overload wraps the
 * engine's table in a lambda and hands over to the function that does the search. Failures come
 * back as negated codes, with Name still empty from its clearing at the start.
 */
#include "temp_files.h"

#include <cerrno>

#include "data_engine.h"
#include "engine_error.h"
#include "engine_error_codes.h"
#include "name_routines.h"
#include "os_files.h"
#include "os_system.h"
#include "os_temp_files.h"

namespace orvane {
namespace {

constexpr std::uint32_t kTempNameCount = 65536;

std::int32_t NegatedLastOSError() { return -static_cast<std::int32_t>(EngineErrors().SetLastOSError()); }

}  // namespace

std::string TempNameDigits() { return std::to_string(OSThreadId()).substr(0, 5); }

std::int32_t MakeTempFileName(const std::function<bool(std::string_view)>& FileExists,
                              std::string_view Folder, std::string_view Extension,
                              std::string& Name, bool InMemory) {
  Name.clear();
  std::string Prefix = IncludeTrailingDelimiter(Folder);
  if (!InMemory && OSFolderIsShared(Prefix)) {
    Prefix = OSPrivateTempFolder();
    if (Prefix.empty()) return NegatedLastOSError();
  }
  Prefix += TempNameDigits();
  for (std::uint32_t Counter = 0; Counter < kTempNameCount; ++Counter) {
    std::string Candidate = Prefix + std::to_string(Counter) + std::string(Extension);
    if (FileExists(Candidate)) continue;
    if (!InMemory && !OSCreateNewFile(Candidate)) {
      // EEXIST means that the disk holds a file the table does not know, so the next counter is
      // tried; another error ends the search.
      if (OSLastError() == EEXIST) continue;
      return NegatedLastOSError();
    }
    Name = std::move(Candidate);
    return 0;
  }
  return -static_cast<std::int32_t>(ORVANE_OSEACCES);
}

std::int32_t MakeTempFileName(TDataEngine& Engine, std::string_view Folder,
                              std::string_view Extension, std::string& Name, bool InMemory) {
  return MakeTempFileName(
      [&Engine, InMemory](std::string_view Candidate) { return Engine.FileExists(Candidate, InMemory); },
      Folder, Extension, Name, InMemory);
}

}  // namespace orvane
