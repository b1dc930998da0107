// Fuzzes the reading, writing and freeing of BLOB chains over a damaged BLOB
// file in memory.  Every input must end in success or an engine error, never
// a crash, a hang or an unbounded allocation; a value that was written must
// read back unchanged.
//
// Input: byte 0 the table (bits 0-1 block size 64 << n, bit 2 a compressed
// field, bit 3 encrypted, bit 4 a header that claims two blocks more than the
// file holds); bytes 1-4 the first block of the value (modulo blocks + 2),
// bytes 5-8 its revision, bytes 9-12 the first free block (modulo blocks +
// 2); the rest is the file's blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/compression_hooks.h"
#include "dbengine/core/crypto_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/table_services.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using orvane::fuzzing::Check;
using orvane::fuzzing::Engine;
using orvane::fuzzing::TFuzzTable;

namespace {

std::uint32_t Load32(const std::uint8_t* P) { return LoadLE32(P); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 13) return 0;
  TDataEngine& engine = Engine();
  TFuzzTable table;
  table.BlockSize = 64u << (Data[0] & 3);
  table.Encrypted = (Data[0] & 8) != 0;
  TFieldDescriptor field;
  field.FieldNo = 1;
  field.Name = "Obraz";
  field.DataType = 3;
  field.Compression = (Data[0] & 4) != 0 ? 6 : 0;
  const bool lyingCount = (Data[0] & 16) != 0;
  const std::size_t contentSize = std::min<std::size_t>(Size - 13, 64 * table.BlockSize);
  const std::int64_t blocks = static_cast<std::int64_t>(contentSize / table.BlockSize);
  const auto first = static_cast<std::int32_t>(Load32(Data + 1) % static_cast<std::uint32_t>(blocks + 2));
  const auto revision = static_cast<std::int32_t>(Load32(Data + 5));
  const auto firstFree = static_cast<std::int32_t>(Load32(Data + 9) % static_cast<std::uint32_t>(blocks + 2));
  const std::string name = "fuzz.blb";

  {
    TBlobFile writer(&table, &engine);
    writer.InMemory = true;
    writer.FileName = name;
    writer.CreateFile();
    for (std::int64_t i = 0; i < blocks + (lyingCount ? 2 : 0); ++i) writer.IncUnitCount();
    writer.SetFirstFreeBlock(firstFree);
    writer.WriteHeader(true);
    // The blocks go in as given: in an encrypted table they decipher to noise.
    writer.Seek(kFileSeekFromStart, static_cast<std::int64_t>(kBlobHeaderSize));
    if (contentSize > 0) writer.Write(Data + 13, static_cast<std::int32_t>(contentSize));
    writer.Close();
  }
  {
    TBlobFile file(&table, &engine);
    file.InMemory = true;
    file.FileName = name;
    try {
      file.Open();
      file.CheckHeader(nullptr, true);
      std::vector<std::uint8_t> stored;
      if (ReadBlobChain(file, nullptr, first, revision, stored) == TBlobChainRead::Read) {
        Check(static_cast<std::int64_t>(stored.size()) <= blocks * static_cast<std::int64_t>(file.GetUnitDataSize()));
        if (field.Compression != 0 && !stored.empty()) {
          std::vector<std::uint8_t> value;
          try {
            Decompress(engine.Hooks(), stored.data(), stored.size(), value, kMaxBlobValueSize);
          } catch (const EORVANEEngineError&) {
          }
        }
      }
    } catch (const EORVANEEngineError&) {
    }
    try {
      // Rewrite the value along its chain; what was written reads back.
      std::vector<std::uint8_t> value(300 + (Size % 700));
      for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 7 + Size);
      std::int32_t newFirst = first;
      const std::int32_t newRevision = IncrementCounter(revision);
      if (file.Opened && WriteBlobChain(file, nullptr, field, value, newRevision, newFirst)) {
        std::vector<std::uint8_t> stored;
        Check(ReadBlobChain(file, nullptr, newFirst, newRevision, stored) == TBlobChainRead::Read);
        std::vector<std::uint8_t> back = stored;
        if (field.Compression != 0) Decompress(engine.Hooks(), stored.data(), stored.size(), back);
        Check(back == value);
        Check(FreeBlobChain(file, nullptr, newFirst));
        file.FlushBuffers(false);
      }
    } catch (const EORVANEEngineError&) {
    }
    for (const std::int32_t number : file.CachedNumbers()) Check(file.FindCached(number)->PinCount == 0);
  }
  engine.DeleteFile(name, true);
  return 0;
}
