/*
 * Gives the microseconds a run of framed characters takes at a baud rate, rounded up; zero baud
 * gives zero.
 */
#include "iomodsim/wire_time.h"

namespace sim {

std::chrono::microseconds WireTime(std::size_t characters, unsigned baud, const CharacterFrame& frame) {
  if (baud == 0) return std::chrono::microseconds(0);
  const unsigned long long bits = static_cast<unsigned long long>(characters) * frame.Bits();
  return std::chrono::microseconds((bits * 1000000ull + baud - 1) / baud);
}

}  // namespace sim
