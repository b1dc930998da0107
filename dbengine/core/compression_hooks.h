// The engine's compression entry points: each calls the registered hook of
// TEngineHooks when there is one, else the default zlib routines.
//
// Contract:
// - Compress leaves in OutBuffer the compressed form of the Size bytes at
//   Buffer at Level (1 fastest .. 9 smallest; 0 stores); the default writes
//   one zlib stream (RFC 1950: header, deflate data, Adler-32).
// - Decompress leaves in OutBuffer the bytes that the compressed form holds.
//   The default reads one zlib stream; bytes after its end are ignored.
//   MaxOutSize bounds the result: a result that would be longer is an error
//   (the default stops inflating at the bound; a hook's result is checked).
// - Any failure inside Compress (zlib error, allocation failure, exception of
//   the hook) is raised as engine error 15001 "Error compressing data", any
//   failure inside Decompress (among them a damaged or cut stream) as 15002
//   "Error uncompressing data"; OutBuffer is then empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine_hooks.h"

namespace orvane {

inline constexpr std::size_t kUnboundedOutput = std::numeric_limits<std::size_t>::max();

void Compress(const TEngineHooks& Hooks, const std::uint8_t* Buffer, std::size_t Size,
              std::vector<std::uint8_t>& OutBuffer, int Level);
void Decompress(const TEngineHooks& Hooks, const std::uint8_t* Buffer, std::size_t Size,
                std::vector<std::uint8_t>& OutBuffer, std::size_t MaxOutSize = kUnboundedOutput);

// The defaults.  They throw std::runtime_error (or std::bad_alloc) on failure;
// Compress and Decompress turn that into the engine errors above.
void ZlibCompress(const std::uint8_t* Buffer, std::size_t Size, int Level,
                  std::vector<std::uint8_t>& OutBuffer);
void ZlibDecompress(const std::uint8_t* Buffer, std::size_t Size,
                    std::vector<std::uint8_t>& OutBuffer, std::size_t MaxOutSize = kUnboundedOutput);

}  // namespace orvane
