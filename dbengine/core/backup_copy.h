// Whole-file copies of table files: backup copies beside a table, copies
// inside a database backup stream, and their restores.
//
// Copy format (numbers little-endian).  Uncompressed: the file's bytes as they
// are.  Compressed:
//   offset 0, 16 bytes: the marker, MD5 of the text "ORVANE_COMP"
//   offset 16, 1 byte:  the compression level, 1 to 9
//   offset 17:          chunks in source order; a chunk is a 32-bit signed
//                       length L (1 to 131,072) and L bytes holding the
//                       compressed form (Compress, compression_hooks.h) of the
//                       next 65,536 source bytes (the last chunk: the rest).
//                       An empty source has no chunk; a source whose length
//                       is a multiple of 65,536 ends with a full chunk.
// A reader tells the forms apart by the first 16 bytes.
//
// Contract:
// - Files are TBaseFile objects with an open handle.  Each copy holds the
//   handle lock of both files from start to end, the table file's first.
//   Backups read the source from offset 0; restores write the target from
//   offset 0 and never cut it (the caller decides its final length).
// - Progress (when set) receives the name of the table file (the source of a
//   backup, the target of a restore) and a percentage: 0 first, then the
//   rounded percentage (below 100) whenever it has grown by at least
//   ProgressStep since the last call, and 100 last, only when the copy has
//   succeeded.
// - Level 0 writes the uncompressed form; 1 to 9 the compressed form.
// - Failures raise engine errors and report nothing as done: a failed or
//   read 9217 and a failed or short write 9218, naming the file; a copy that
//   ends before its data is complete (a cut file, a chunk that reaches past
//   the end, a stream copy whose last chunk comes before its size is reached)
//   9218 naming the copy; a damaged copy (a chunk length below 1 or above
//   131,072, a level outside 1 to 9, a chunk that does not unpack to its
//   65,536 bytes or to the rest) 9217 naming the copy; 15001 and 15002 from
//   compressing and uncompressing (a chunk never unpacks beyond 65,536
//   bytes).  The bytes written to the target before the failure stay there.
// - A whole-file restore knows no expected size: a backup cut exactly behind
//   a complete chunk, or an uncompressed backup cut anywhere, cannot be told
//   from a shorter file.  Stream copies carry their size and are checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base_file.h"
#include "engine_hooks.h"
#include "md5.h"

namespace orvane {

class TDataEngine;

// The caller's data value is whatever the function captures.
using TCopyProgress = std::function<void(std::string_view FileName, std::uint16_t Percent)>;

inline constexpr std::int32_t kCopyChunkSize = 65536;
inline constexpr std::int32_t kMaxStoredChunkSize = 131072;
inline constexpr std::int32_t kCompressedCopyHeadSize = 17;

// MD5 of "ORVANE_COMP": 8cb77dc0b6cd531a5c9e2610d2bb0297.
const TMD5Digest& CompressionMarker();

// Writes a copy of the source at the target's current position.  Answers 0.
std::int32_t BackupFileToStream(const TEngineHooks& Hooks, TBaseFile* SourceFile,
                                std::int32_t SourceHandle, std::uint16_t ProgressStep,
                                const TCopyProgress& Progress, std::uint8_t Level,
                                TBaseFile* TargetFile, std::int32_t TargetHandle);

// Restores the copy of Size uncompressed bytes that starts at the source's
// current position into the target.  Answers 0; the source is left just
// behind the copy.
std::int32_t RestoreFileFromStream(const TEngineHooks& Hooks, TBaseFile* TargetFile,
                                   std::int32_t TargetHandle, std::uint16_t ProgressStep,
                                   const TCopyProgress& Progress, std::int64_t Size,
                                   TBaseFile* SourceFile, std::int32_t SourceHandle);

// Moves the source just behind the copy of Size uncompressed bytes that starts
// at its current position, checking it as a restore would.  Answers 0.
std::int32_t SkipFileInStream(const TEngineHooks& Hooks, TBaseFile* SourceFile,
                              std::int32_t SourceHandle, std::int64_t Size);

// A whole backup file: writes the copy of the source at the start of Backup
// (already open, emptied), or restores the whole of Backup into the target.
// The table file's lock is taken first.  Answer 0.
std::int32_t BackupFileToFile(const TEngineHooks& Hooks, TBaseFile* SourceFile,
                              std::int32_t SourceHandle, std::uint16_t ProgressStep,
                              const TCopyProgress& Progress, std::uint8_t Level,
                              TBaseFile* BackupFile, std::int32_t BackupHandle);
std::int32_t RestoreFileFromFile(const TEngineHooks& Hooks, TBaseFile* TargetFile,
                                 std::int32_t TargetHandle, std::uint16_t ProgressStep,
                                 const TCopyProgress& Progress, TBaseFile* BackupFile,
                                 std::int32_t BackupHandle);

// Backup files beside a table, through the engine's open-file table and with
// its hooks.  BackupFile creates BackupName (any content is discarded) and
// writes the copy of the source into it; RestoreFile opens BackupName
// exclusively for reading and restores it into the target.  The backup's
// handle is closed through the open-file table when the copy ends, also on
// failure.  Answer 0, or the negated code of creating or opening the backup
// file; failures of the copy itself raise as above.
std::int32_t BackupFile(TDataEngine& Engine, TBaseFile* SourceFile, std::int32_t SourceHandle,
                        std::uint16_t ProgressStep, const TCopyProgress& Progress,
                        std::uint8_t Level, std::string_view BackupName, bool InMemory);
std::int32_t RestoreFile(TDataEngine& Engine, TBaseFile* TargetFile, std::int32_t TargetHandle,
                         std::uint16_t ProgressStep, const TCopyProgress& Progress,
                         std::string_view BackupName, bool InMemory);

}  // namespace orvane
