// Unique names for temporary table files.
//
// MakeTempFileName answers 0 and a name made of the folder (with a trailing
// delimiter), the first five digits of the calling thread's identifier, a
// counter from 0 to 65,535 and Extension: the first such name that the
// engine's open-file table does not know.
// - In memory (InMemory), the name is only checked against the memory table;
//   the caller creates the file.
// - On disk, the name is also reserved: the empty file is created
//   exclusively (O_EXCL, mode 0600), so that no other process or user can
//   take the name between this call and the caller's own create, which then
//   empties the reserved file.  A folder that other users may write (such as
//   the system's temporary folder) is replaced by the process's private
//   folder of mode 0700 (OSPrivateTempFolder).
// - A failure answers a negated engine code with Name empty: the system
//   error of creating the file or the private folder, or -11013 when all
//   65,536 names are taken.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

class TDataEngine;

std::int32_t MakeTempFileName(TDataEngine& Engine, std::string_view Folder,
                              std::string_view Extension, std::string& Name, bool InMemory);

// The same against any table: FileExists answers whether a name is taken.
std::int32_t MakeTempFileName(const std::function<bool(std::string_view)>& FileExists,
                              std::string_view Folder, std::string_view Extension,
                              std::string& Name, bool InMemory);

// The first five digits of the calling thread's identifier.
std::string TempNameDigits();

}  // namespace orvane
