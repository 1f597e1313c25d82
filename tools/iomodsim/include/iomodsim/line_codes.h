// How a module's configuration names its line settings: the baud code in
// the low 6 bits of CC and the checksum setting in FF bit 6. A module and
// whatever commissions it must agree on them, so the simulator and the
// host's scan and configure read them from here.
#pragma once

#include <cstdint>

namespace sim {

constexpr std::uint8_t kChecksumBit = 0x40;  // FF bit 6

struct BaudCode {
  unsigned baud;
  std::uint8_t code;
};
constexpr BaudCode kBaudCodes[] = {{1200, 0x03}, {2400, 0x04},  {4800, 0x05},  {9600, 0x06},
                                   {19200, 0x07}, {38400, 0x08}, {57600, 0x09}, {115200, 0x0A}};

// CC's baud code of a rate; 0 for a rate without a code.
constexpr std::uint8_t BaudCodeOf(unsigned baud) {
  for (const BaudCode& entry : kBaudCodes) {
    if (entry.baud == baud) return entry.code;
  }
  return 0;
}

// The rate a baud code names; 0 for a code without a rate.
constexpr unsigned BaudOfCode(unsigned code) {
  for (const BaudCode& entry : kBaudCodes) {
    if (entry.code == code) return entry.baud;
  }
  return 0;
}

}  // namespace sim
