/*
 * XORs a buffer in place with key bytes stepped from two seeds.
 */
#include "dbengine/core/scramble.h"

namespace orvane {

void ScrambleBuffer(void* Buffer, std::size_t Length, std::uint8_t Seed1,
                    std::uint8_t Seed2) {
  auto* bytes = static_cast<std::uint8_t*>(Buffer);
  std::uint8_t low = Seed1;
  std::uint8_t high = Seed2;
  for (std::size_t i = 0; i < Length; ++i) {
    // Seeds 5 and 3 give key bytes 6, 4, 6.
    bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ high ^ low);
    ++low;
    --high;
  }
}

}  // namespace orvane
