// When seeks of one index by equal keys move to a map of its keys
// (TFilteredCursor::KeepEqualKeyMap): the join's seeks per outer row, and a
// prepared statement's key seek per run, weighed by what a run costs.
#pragma once
#include <algorithm>
#include <cstdint>

namespace orvane {

// Seeks of an index over Records records after which its keys are mapped:
// once the descents have cost about one walk of its leaves, which makes the
// map, and never before 64.  A descent of a three-level index costs about
// what mapping 64 of its keys does: the seeks of a sixty-fourth of its keys.
inline std::int64_t SeeksBeforeEqualKeyMap(std::int64_t Records) {
  constexpr std::int64_t kFewestSeeks = 64;
  return std::max<std::int64_t>(kFewestSeeks, Records / 64);
}

// Runs of a prepared statement that seeks an index over Records records by
// one equal key, after which its keys are mapped.  A run costs about what
// kRunDescents descents do (its seek, then opening, filling and reading its
// result), so its map is made once the runs have cost about what the map
// does: a kRunDescents-th of the join's seeks, and never before 64.
inline std::int64_t RunsBeforeEqualKeyMap(std::int64_t Records) {
  constexpr std::int64_t kFewestRuns = 64;
  constexpr std::int64_t kRunDescents = 4;
  return std::max<std::int64_t>(kFewestRuns, Records / (64 * kRunDescents));
}

}  // namespace orvane
