// A walk over the leaves of an index tree, for passes that take every key
// of an index in its order without a descent per key.
//
// Contract: WalkIndexLeaves goes from Root down the first entry of each
// inner page to the leftmost leaf, then along the leaf chain, and hands
// Visit every page from that leaf on (a page of the chain that is no leaf
// too: a sound tree never links one).  It reads at most as many pages as
// the index file holds.  Visit answers false to end the walk.  The answer
// is true when the chain ended (Root 0: at once), false when a page could
// not be read, the page bound was passed or Visit ended the walk.
#pragma once

#include <cstdint>
#include <functional>

namespace orvane {

class TPage;
class TTableCursor;

bool WalkIndexLeaves(TTableCursor& Cursor, std::int32_t Root, const std::function<bool(const TPage&)>& Visit);

}  // namespace orvane
