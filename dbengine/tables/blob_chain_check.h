// TBlobChainCheck: the BLOB side of a table verification or repair.  It
// walks each record's block chain, remembers which record holds every block,
// walks the free-block chain against that map and, in a repair, rebuilds the
// free chain from every block no record holds.
//
// Contract:
// - Built on an open cursor of a table with BLOB fields; the map holds one
//   entry per block of the BLOB file, so memory follows the file's size.
// - VerifyBlob walks one value's chain in the order of the block links: the
//   first block must carry the value's stamp and a size above 0; every block
//   but the last must be full up to the size; links must stay inside the file
//   and never come back to a block of the same walk; each next block must
//   carry the stamp (FromUpgrade sets it instead); the data sizes must add up
//   to the stored size.  The walk itself only reads.  A chain that holds a
//   block an earlier value holds is a shared chain: the later value is
//   emptied in a repair and its blocks stay with the earlier one.  A repair
//   mends what the walk found only afterwards: it cuts the chain behind the
//   last sound block, sets the prior links and the stored size, and empties
//   a value (FirstBlock := 0) whose first block is wrong.  Each finding is
//   one log line naming the record; the answer is false after any finding.
// - ReadWhole (for a verification, which writes nothing) reads the whole
//   BLOB file in large reads past the cache when its cache could hold it;
//   the walks then take the block headers from that image.
// - Release forgets the blocks a record held (a record deleted later).
// - CheckFreeChain walks the free chain within the block count: a link out
//   of range, a cycle, a block that a value holds or a free block with used
//   bytes makes it invalid (one log line, false).
// - RebuildFreeChain (repair) links every block no value holds into a new
//   free chain, highest block first, when the chain was invalid or differs
//   from the blocks no value holds; otherwise it writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class TBlobFile;
class TTableCursor;

class TBlobChainCheck {
 public:
  explicit TBlobChainCheck(TTableCursor& Cursor);

  void ReadWhole();

  bool VerifyBlob(bool VerifyOnly, std::int32_t& FirstBlock, bool FromUpgrade,
                  std::int32_t RecordID, std::int32_t PhysicalRecord, std::int32_t Stamp);
  void Release(std::int32_t PhysicalRecord);
  bool CheckFreeChain(bool VerifyOnly);
  void RebuildFreeChain();
  std::int64_t BlockCount() const { return BlockCount_; }

 private:
  struct TBlockInfo {
    std::int32_t Next = 0;
    std::uint16_t DataSize = 0;
    std::int32_t Revision = 0;
    std::uint32_t BlobSize = 0;
  };
  TBlockInfo Load(std::int32_t Block);
  // Starts a new walk: no block is visited.
  void NewWalk();
  bool Visited(std::int32_t Block) const { return Visit_[static_cast<std::size_t>(Block)] == Walk_; }
  void Visit(std::int32_t Block) { Visit_[static_cast<std::size_t>(Block)] = Walk_; }
  void MendChain(const std::vector<std::int32_t>& Chain, bool Cut, bool FixSize, std::uint32_t Size,
                 bool Restamp, std::int32_t Stamp);

  TTableCursor& Cursor_;
  TBlobFile& File_;
  std::int64_t BlockCount_ = 0;
  std::uint32_t Capacity_ = 0;
  // Per block (index 0 unused): the physical record that holds it, 0 none.
  std::vector<std::int32_t> Owner_;
  std::vector<std::uint32_t> Visit_;
  std::uint32_t Walk_ = 0;
  // Blocks met on the free chain, and whether that chain was sound.
  std::vector<std::uint8_t> Free_;
  bool FreeChainSound_ = true;
  // The blocks as ReadWhole read them, or nothing.
  std::unique_ptr<std::uint8_t[]> Image_;
};

}  // namespace orvane
