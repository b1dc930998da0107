// Plain whole-file copies between engine files (TEngineFile), as table
// maintenance needs them: moving a table to another file system, keeping and
// restoring a copy of an index file.  Unlike the backup copies of
// backup_copy.h these are byte-for-byte images.
//
// Contract:
// - CopyFileContent writes Source's whole content over Target from offset 0
//   and cuts Target at the end of it.  Both must be open.  Each transfer holds
//   its file's handle lock across the seek and the read or write, so other
//   handles of the same files may be used meanwhile.
// - CopyToFile copies the file named by Source (open or not; a handle of its
//   own is used) to a new file TargetName of the same kind (memory or disk):
//   an existing target is refused with 11013 and left alone; the copy is
//   forced to the device before it is closed; on failure the partial target
//   is deleted.
// - CopyFromFile replaces the content of the file named by Target (open or
//   not) with that of SourceName, forcing it to the device.
// - Errors are engine errors of the file concerned (9217, 9218, 11010,
//   11013, ...).
#pragma once

#include <string_view>

namespace orvane {

class TEngineFile;

void CopyFileContent(TEngineFile& Source, TEngineFile& Target);
void CopyToFile(const TEngineFile& Source, std::string_view TargetName);
void CopyFromFile(const TEngineFile& Target, std::string_view SourceName);

}  // namespace orvane
