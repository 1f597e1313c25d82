// Time that characters take on a serial line. Every wire delay of the
// simulator, and every timeout of the host that depends on the line speed,
// comes from this one function.
#pragma once

#include <chrono>
#include <cstddef>

namespace sim {

// How one character is framed on the wire.
struct CharacterFrame {
  unsigned dataBits = 8;
  bool parity = false;
  unsigned stopBits = 1;

  // Start bit, data bits, parity bit if any, stop bits: 10 for 8N1, 11 for 7E2.
  unsigned Bits() const { return 1 + dataBits + (parity ? 1 : 0) + stopBits; }
};

// characters x frame bits / baud, rounded up to whole microseconds; 0 for baud 0.
std::chrono::microseconds WireTime(std::size_t characters, unsigned baud, const CharacterFrame& frame = {});

}  // namespace sim
