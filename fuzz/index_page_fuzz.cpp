// Fuzzes the unpacking of index pages: a page image read with arbitrary key
// settings, alone or as a page of an index file in memory.  Every input must
// end in success or an engine error, never a crash, a hang or an unbounded
// allocation; a page that unpacks must pack into its page again (or be
// refused as too full) and unpack to the same keys.
//
// Input: byte 0 the settings (bits 0-1 compression, bit 2 unique, bit 3 no
// record counts, bit 4 through an index file); bytes 1-2 the key length
// (little-endian); byte 3 the page size (1024 << (byte % 5)); the rest is the
// page image, cut or zero-filled to the page size (in the file: pages 1, 2,
// ... of the index file, the first free page taken from the image's last 4
// bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/table_services.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using orvane::fuzzing::Check;
using orvane::fuzzing::Engine;
using orvane::fuzzing::TFuzzTable;

namespace {

std::vector<std::uint8_t> KeyOf(const TPage& Page, int Index) {
  const std::uint8_t* at = Page.GetKeyBuffer(Index);
  return std::vector<std::uint8_t>(at, at + Page.Settings().KeyLength);
}

void CheckUsedSpace(const TPage& Page) {
  if (!Page.IsCompressedLeaf()) return;
  std::int32_t sum = 0;
  for (int i = 1; i <= Page.GetKeyCount(); ++i) sum += Page.PackedSize(i);
  Check(sum == Page.GetUsedSpace());
}

// A page that unpacked: it packs again (unless it is too full) and unpacks to
// the same keys; an entry can be inserted and deleted with the upkeep intact.
void Exercise(TPage& Page, std::uint32_t PageSize) {
  Check(!Page.Damaged());
  if (Page.IsRaw() || Page.GetKeyCount() == 0) return;
  Check(static_cast<std::size_t>(Page.GetKeyCount()) * 5 <= PageSize - kPageHeaderSize);
  CheckUsedSpace(Page);
  std::vector<std::uint8_t> image(PageSize, 0);
  try {
    Page.SaveTo(image.data(), image.size());
  } catch (const EORVANEEngineError&) {
    Check(Page.IsFull() || Page.IsCompressedLeaf());
    return;
  }
  TPage again(PageSize, Page.Settings());
  again.LoadFrom(image.data(), image.size());
  Check(again.GetKeyCount() == Page.GetKeyCount());
  for (int i = 1; i <= Page.GetKeyCount(); ++i) {
    Check(KeyOf(again, i) == KeyOf(Page, i));
    Check(again.GetKeyPointer(i) == Page.GetKeyPointer(i));
  }
  const std::vector<std::uint8_t> key = KeyOf(Page, 1);
  int at = 1;
  again.InsertKey(key.data(), at);
  again.RecompressKey(at, true);
  CheckUsedSpace(again);
  again.RecompressKey(at, false);
  again.DeleteKey(at);
  CheckUsedSpace(again);
}

void FuzzAlone(const TPageSettings& Settings, std::uint32_t PageSize, std::vector<std::uint8_t> Image) {
  TPage page(PageSize, Settings);
  try {
    page.LoadFrom(Image.data(), Image.size());
  } catch (const EORVANEEngineError& error) {
    Check(error.ErrorCode() == 8965);
    Check(page.Damaged() && page.GetKeyCount() == 0);
    return;
  }
  Exercise(page, PageSize);
}

void FuzzInFile(const TPageSettings& Settings, std::uint32_t PageSize, const std::uint8_t* Data,
                std::size_t Size) {
  TDataEngine& engine = Engine();
  const std::string name = "fuzz.idx";
  TFuzzTable table;
  table.PageSize = PageSize;
  const std::size_t pages = std::max<std::size_t>((Size + PageSize - 1) / PageSize, 1);
  {
    TIndexFile writer(&table, &engine);
    writer.InMemory = true;
    writer.FileName = name;
    writer.CreateFile();
    TIndexDescriptor descriptor;
    descriptor.Name = "Fuzz";
    descriptor.KeyLength = Settings.KeyLength;
    descriptor.Unique = Settings.Unique;
    descriptor.NoRecordCounts = Settings.NoRecordCounts;
    descriptor.Compression = Settings.Compression;
    descriptor.FieldCount = 1;
    descriptor.FieldNumbers[0] = -1;
    writer.SetIndexDescriptor(kPrimaryIndexSlot, DefaultPrimaryIndex());
    writer.SetIndexDescriptor(1, descriptor);
    writer.SetIndexCount(1);
    writer.SetIndexDescriptor(kTextIndexSlot, TextIndexDefinition());
    std::vector<std::uint8_t> area(pages * PageSize, 0);
    std::memcpy(area.data(), Data, Size);
    for (std::size_t i = 0; i < pages; ++i) writer.IncUnitCount();
    std::int32_t firstFree = 0;
    if (Size >= 4) std::memcpy(&firstFree, Data + Size - 4, 4);
    writer.SetFirstFreePage(firstFree % static_cast<std::int32_t>(pages + 2));
    writer.WriteHeader(true);
    writer.WriteIndexDescriptors(true);
    writer.Seek(kFileSeekFromStart, kFirstIndexPageOffset);
    writer.Write(area.data(), static_cast<std::int32_t>(area.size()));
    writer.Close();
  }
  {
    TIndexFile file(&table, &engine);
    file.InMemory = true;
    file.FileName = name;
    try {
      file.Open();
      file.CheckHeader(nullptr, true);
      for (std::int32_t number = 1; number <= static_cast<std::int32_t>(pages); ++number) {
        for (int attempt = 0; attempt < 2; ++attempt) {
          TPage* page = nullptr;
          try {
            Check(file.GetPage(nullptr, 1, number, page));
            Exercise(*page, PageSize);
            file.ReleaseBuffer(page);
          } catch (const EORVANEEngineError& error) {
            Check(error.ErrorCode() == 8965);
            Check(page == nullptr);
          }
        }
      }
      for (int i = 0; i < 3; ++i) {
        TPage* page = nullptr;
        Check(AllocatePage(file, nullptr, 1, page));
        Check(page->GetKeyCount() == 0);
        file.ReleaseBuffer(page);
      }
      file.FlushBuffers(false);
    } catch (const EORVANEEngineError&) {
    }
    for (const std::int32_t number : file.CachedNumbers()) Check(file.FindCached(number)->PinCount == 0);
  }
  engine.DeleteFile(name, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 4) return 0;
  TPageSettings settings;
  settings.Compression = Data[0] & 3;
  settings.Unique = (Data[0] & 4) != 0;
  settings.NoRecordCounts = (Data[0] & 8) != 0;
  const bool inFile = (Data[0] & 16) != 0;
  settings.KeyLength = static_cast<std::uint16_t>((Data[1] | (Data[2] << 8)) % (kMaxKeyLength + 2));
  const std::uint32_t pageSize = 1024u << (Data[3] % 5);
  Data += 4;
  Size -= 4;
  if (inFile) {
    if (settings.KeyLength == 0) settings.KeyLength = 1;
    FuzzInFile(settings, pageSize, Data, std::min<std::size_t>(Size, 4 * pageSize));
  } else {
    std::vector<std::uint8_t> image(Data, Data + std::min<std::size_t>(Size, pageSize));
    image.resize(pageSize, 0);
    FuzzAlone(settings, pageSize, std::move(image));
  }
  return 0;
}
