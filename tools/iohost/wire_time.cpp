/*
 * Converts a bus's line settings into the simulator's character frame and wire time, and formats
 * them as text.
 */
#include "wire_time.h"

#include <cstdio>

namespace iohost {

sim::CharacterFrame FrameOf(const station::Bus& bus) {
  return {bus.dataBits, bus.parity != station::Parity::kNone, bus.stopBits};
}

std::uint64_t WireTimeUs(std::size_t characters, const station::Bus& bus) {
  return static_cast<std::uint64_t>(sim::WireTime(characters, bus.baud, FrameOf(bus)).count());
}

void FormatLine(const station::Bus& bus, char* out, std::size_t size) {
  const char parity = bus.parity == station::Parity::kNone ? 'N'
                      : bus.parity == station::Parity::kEven ? 'E' : 'O';
  std::snprintf(out, size, "%u %u%c%u", bus.baud, bus.dataBits, parity, bus.stopBits);
}

}  // namespace iohost
