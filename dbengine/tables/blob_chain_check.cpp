/*
 * Checks the block chains of BLOB values and the chain of free blocks with the help of arrays
 * indexed by block number. VerifyBlob follows one value's links through Load, enters the value's
 * record in Owner_ and leaves the writing of repairs to MendChain. CheckFreeChain compares the
 * free chain with Owner_, so the values have to be verified before it. RebuildFreeChain then works
 * from Owner_, Free_ and FreeChainSound_. Both kinds of walk share Visit_, which NewWalk resets
 * between them.
 */
#include "dbengine/tables/blob_chain_check.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_preload.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/tables/units_on_disk.h"

namespace orvane {

namespace {

constexpr std::int32_t kReadAhead = kPreloadRun;

// Holds one block of the cursor's table pinned and gives it back.
class TBlockHold {
 public:
  // Chains mostly run upwards through the file: reads fetch the following
  // blocks too.
  TBlockHold(TTableCursor& Cursor, std::int32_t Block) : Cursor_(Cursor) {
    // A read answers false only when another process dropped the cache.
    if (!Cursor_.ReadBlock(Block, true, Block_, kReadAhead) && !Cursor_.ReadBlock(Block, true, Block_, kReadAhead)) {
      Cursor_.RaiseError(ORVANE_MEMOCORRUPT);
    }
  }
  ~TBlockHold() { Cursor_.ReleaseBlock(Block_); }
  TBlockHold(const TBlockHold&) = delete;
  TBlockHold& operator=(const TBlockHold&) = delete;
  TBlock* operator->() const { return Block_; }
  TBlock& operator*() const { return *Block_; }

 private:
  TTableCursor& Cursor_;
  TBlock* Block_ = nullptr;
};

}  // namespace

TBlobChainCheck::TBlobChainCheck(TTableCursor& Cursor)
    : Cursor_(Cursor), File_(*Cursor.GetTable()->GetBlobFile()) {
  BlockCount_ = UnitsOnDisk(File_);
  Capacity_ = File_.GetUnitDataSize();
  const auto entries = static_cast<std::size_t>(BlockCount_) + 1;
  Owner_.assign(entries, 0);
  Visit_.assign(entries, 0);
  Free_.assign(entries, 0);
}

void TBlobChainCheck::ReadWhole() {
  // An empty file, or one larger than the cache's capacity, leaves Image_ empty, and Load then
  // pins blocks one at a time.
  if (BlockCount_ == 0 || BlockCount_ > static_cast<std::int64_t>(File_.Capacity())) return;
  auto image = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(BlockCount_) * File_.GetUnitSize());
  ReadUnitRun(File_, 1, BlockCount_, image.get());
  Image_ = std::move(image);
}

TBlobChainCheck::TBlockInfo TBlobChainCheck::Load(std::int32_t Block) {
  if (Image_) {
    // Blocks are numbered from 1, so with units of 512 bytes block 3 starts at offset 1024.
    const std::uint8_t* at = Image_.get() + static_cast<std::size_t>(Block - 1) * File_.GetUnitSize();
    return {static_cast<std::int32_t>(LoadLE32(at + block_header::NextBlock)), LoadLE16(at + block_header::DataSize),
            static_cast<std::int32_t>(LoadLE32(at + block_header::Revision)), LoadLE32(at + block_header::BlobSize)};
  }
  TBlockHold block(Cursor_, Block);
  return {block->GetNextBlock(), block->GetDataSize(), block->GetRevision(), block->GetBlobSize()};
}

void TBlobChainCheck::NewWalk() {
  // Raising the walk number makes all older marks stale without clearing the array. When the
  // number wraps to 0 the marks are wiped, as old ones could match again, and 0 stays free to mean
  // never visited.
  if (++Walk_ == 0) {
    std::fill(Visit_.begin(), Visit_.end(), 0);
    Walk_ = 1;
  }
}

// FirstBlock is the caller's variable: a repair that empties the value only sets it to 0 here.
bool TBlobChainCheck::VerifyBlob(bool VerifyOnly, std::int32_t& FirstBlock, bool FromUpgrade,
                                 std::int32_t RecordID, std::int32_t PhysicalRecord,
                                 std::int32_t Stamp) {
  if (FirstBlock == 0) return true;
  const auto report = [&](const char* What) {
    Cursor_.DoLog(What + std::string(" in BLOB file for physical record # ") + std::to_string(PhysicalRecord) +
                  " (logical record ID of " + std::to_string(RecordID) + (VerifyOnly ? ")" : "), error fixed"));
  };
  // A value whose first block is wrong can only be emptied.
  const auto empty = [&](const char* What) {
    report(What);
    if (!VerifyOnly) FirstBlock = 0;
    return false;
  };
  // The range is tested before Load, which turns the number into a position in the file.
  if (FirstBlock < 0 || FirstBlock > BlockCount_) return empty("Invalid BLOB offset");

  const TBlockInfo first = Load(FirstBlock);
  bool restamp = false;
  if (first.Revision != Stamp) {
    if (!FromUpgrade) return empty("Invalid BLOB offset");
    restamp = true;
  }
  const std::uint32_t size = first.BlobSize;
  if (size == 0 || size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return empty("BLOB size mismatch");
  }

  bool sound = true;
  bool cut = false;
  std::int64_t done = 0;
  std::vector<std::int32_t> chain{FirstBlock};
  NewWalk();
  Visit(FirstBlock);
  TBlockInfo current = first;
  while (current.Next != 0) {
    // With a capacity of 500 and a size of 1200, the blocks are expected to hold 500, 500 and 200
    // bytes; blocks linked beyond that are expected to hold 0. The last block is not tested here
    // but counted after the loop.
    const std::int64_t expected = std::clamp<std::int64_t>(size - done, 0, Capacity_);
    const char* fault = nullptr;
    TBlockInfo next;
    if (current.DataSize != expected) {
      // The link's range is tested next, since Visited and Load both use the link as an index.
      fault = "Invalid block size";
    } else if (current.Next < 1 || current.Next > BlockCount_) {
      fault = "Invalid intra-block pointer";
    } else if (Visited(current.Next)) {
      fault = "Recursive intra-block pointer";
    } else {
      next = Load(current.Next);
      if (next.Revision != Stamp) {
        if (FromUpgrade) {
          restamp = true;
        } else {
          fault = "Invalid intra-block pointer";
        }
      }
    }
    // The faulty link's target has not been added to the chain, so the current block becomes the
    // last one kept.
    if (fault != nullptr) {
      report(fault);
      sound = false;
      cut = true;
      break;
    }
    done += current.DataSize;
    chain.push_back(current.Next);
    Visit(current.Next);
    current = next;
  }
  // The cap keeps an overlarge DataSize from counting bytes the block cannot hold. Blocks of 500,
  // 500 and 150 against a stored size of 1200 give 1150, which a repair stores as the new size.
  done += std::min<std::uint32_t>(current.DataSize, Capacity_);
  const bool fixSize = done != size;
  if (fixSize) {
    report("BLOB size mismatch");
    sound = false;
    // No bytes are left to keep. Returning before the blocks are claimed leaves them without an
    // owner, free for the new chain.
    if (!VerifyOnly && done == 0) {
      FirstBlock = 0;
      return false;
    }
  }

  // A block an earlier value holds stays with it.
  for (const std::int32_t block : chain) {
    const std::int32_t owner = Owner_[static_cast<std::size_t>(block)];
    if (owner != 0 && owner != PhysicalRecord) {
      report("Shared BLOB block");
      if (!VerifyOnly) FirstBlock = 0;
      return false;
    }
  }
  // Claiming starts only after the whole chain has passed the test above, so a refused value
  // leaves no entries in the map.
  for (const std::int32_t block : chain) Owner_[static_cast<std::size_t>(block)] = PhysicalRecord;
  if (!VerifyOnly) MendChain(chain, cut, fixSize, static_cast<std::uint32_t>(done), restamp, Stamp);
  return sound;
}

void TBlobChainCheck::MendChain(const std::vector<std::int32_t>& Chain, bool Cut, bool FixSize,
                                std::uint32_t Size, bool Restamp, std::int32_t Stamp) {
  for (std::size_t i = 0; i < Chain.size(); ++i) {
    TBlockHold block(Cursor_, Chain[i]);
    // The walk never looks at prior links, so a repair sets them on every block, whether or not a
    // fault was found.
    block->SetPriorBlock(i == 0 ? 0 : Chain[i - 1]);
    if (i == 0 && FixSize) block->SetBlobSize(Size);
    if (Restamp) block->SetRevision(Stamp);
    if (i + 1 == Chain.size()) {
      if (Cut) block->SetNextBlock(0);
      // Matches the cap used when the bytes were added up, so that the block agrees with the
      // stored size.
      if (block->GetDataSize() > Capacity_) block->SetDataSize(static_cast<std::uint16_t>(Capacity_));
    }
  }
}

void TBlobChainCheck::Release(std::int32_t PhysicalRecord) {
  // No list of a record's blocks is kept, so this scans the whole map, and its cost follows the
  // file's size.
  std::replace(Owner_.begin(), Owner_.end(), PhysicalRecord, 0);
  Owner_[0] = 0;
}

bool TBlobChainCheck::CheckFreeChain(bool VerifyOnly) {
  NewWalk();
  std::fill(Free_.begin(), Free_.end(), 0);
  bool sound = true;
  for (std::int32_t block = File_.GetFirstFreeBlock(); block != 0;) {
    // The range test comes first because the two tests after it index arrays by the block number.
    if (block < 1 || block > BlockCount_ || Visited(block) || Owner_[static_cast<std::size_t>(block)] != 0) {
      sound = false;
      break;
    }
    Visit(block);
    Free_[static_cast<std::size_t>(block)] = 1;
    const TBlockInfo info = Load(block);
    if (info.DataSize != 0) {
      sound = false;
      break;
    }
    block = info.Next;
  }
  FreeChainSound_ = sound;
  if (!sound) {
    Cursor_.DoLog(VerifyOnly ? "Invalid free BLOB block chain in BLOB file"
                             : "Invalid free BLOB block chain in BLOB file, error fixed");
  }
  return sound;
}

void TBlobChainCheck::RebuildFreeChain() {
  bool needed = !FreeChainSound_;
  for (std::size_t block = 1; block < Owner_.size() && !needed; ++block) {
    // A block must be either held or on the free chain. If a value's chain was cut before blocks 4
    // and 5, they are neither, and the free chain is rebuilt.
    needed = (Owner_[block] == 0) != (Free_[block] != 0);
  }
  if (!needed) return;
  // Linked from the lowest block up, so the highest one heads the chain.
  File_.SetFirstFreeBlock(0);
  // With blocks 2, 5 and 9 unheld, the new chain runs 9, 5, 2.
  for (std::size_t block = 1; block < Owner_.size(); ++block) {
    if (Owner_[block] != 0) continue;
    TBlockHold free(Cursor_, static_cast<std::int32_t>(block));
    Cursor_.FreeBlock(*free);
  }
}

}  // namespace orvane
