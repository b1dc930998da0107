// Sorting runs of keys (contract in key_order.h).
#include "dbengine/tables/key_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>

#include "dbengine/tables/table_cursor.h"

namespace orvane {

namespace {

// The first bytes of a key as a number that orders as the bytes do.
std::uint64_t KeyPrefix(const std::uint8_t* Key, std::size_t Length) {
  std::uint8_t bytes[8] = {};
  std::memcpy(bytes, Key, std::min<std::size_t>(Length, sizeof bytes));
  std::uint64_t prefix = 0;
  std::memcpy(&prefix, bytes, sizeof prefix);
  // The first byte the most significant.
  if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
  return prefix;
}

struct TPrefixedRow {
  std::uint64_t Prefix;
  std::uint32_t Row;
};

// A stable sort on the prefixes, least significant byte first; a byte
// that is the same in every prefix costs one counting pass and no move.
void SortByPrefix(std::vector<TPrefixedRow>& Rows) {
  std::vector<TPrefixedRow> moved(Rows.size());
  // The counts of every byte, taken in one pass: a pass moves the rows but
  // keeps the bytes each position holds.
  std::vector<std::array<std::size_t, 256>> byteCounts(8, std::array<std::size_t, 256>{});
  for (const TPrefixedRow& row : Rows) {
    for (int b = 0; b < 8; ++b) ++byteCounts[static_cast<std::size_t>(b)][(row.Prefix >> (8 * b)) & 0xFF];
  }
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 256>& counts = byteCounts[static_cast<std::size_t>(shift / 8)];
    if (std::find(counts.begin(), counts.end(), Rows.size()) != counts.end()) continue;
    std::size_t at = 0;
    for (std::size_t& count : counts) {
      const std::size_t here = count;
      count = at;
      at += here;
    }
    for (const TPrefixedRow& row : Rows) moved[counts[(row.Prefix >> shift) & 0xFF]++] = row;
    Rows.swap(moved);
  }
}

}  // namespace

std::vector<std::uint32_t> OrderOfKeys(TTableCursor& Cursor, const std::uint8_t* Keys, std::size_t Stride,
                                       std::size_t Count, std::uint16_t Compared) {
  std::vector<std::uint32_t> order(Count);
  if (!Cursor.KeysCompareAsBytes()) {
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t A, std::uint32_t B) {
      return Cursor.CompareKeys(Keys + A * Stride, Keys + B * Stride, Compared) < 0;
    });
    return order;
  }
  std::vector<TPrefixedRow> rows(Count);
  for (std::size_t i = 0; i < Count; ++i) {
    rows[i] = {KeyPrefix(Keys + i * Stride, Compared), static_cast<std::uint32_t>(i)};
  }
  SortByPrefix(rows);
  // Rows with equal prefixes, in the order they came, sorted on the rest.
  const std::size_t rest = Compared > 8 ? Compared - 8u : 0;
  for (std::size_t first = 0; rest > 0 && first < Count;) {
    std::size_t end = first + 1;
    while (end < Count && rows[end].Prefix == rows[first].Prefix) ++end;
    if (end - first > 1) {
      std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](const TPrefixedRow& A, const TPrefixedRow& B) {
                         return std::memcmp(Keys + A.Row * Stride + 8, Keys + B.Row * Stride + 8, rest) < 0;
                       });
    }
    first = end;
  }
  for (std::size_t i = 0; i < Count; ++i) order[i] = rows[i].Row;
  return order;
}

}  // namespace orvane
