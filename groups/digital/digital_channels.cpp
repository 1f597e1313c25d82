/*
 * Computes which bits of the "@" state word a bank group's channels occupy.
 */
#include "groups/digital/digital_channels.h"

namespace rio {

std::uint32_t StateMaskBits(StateMask mask, std::uint32_t channels) {
  // The 64-bit shift keeps 32 channels defined; for 8 channels low is 0xFF, and AboveLowChannels
  // shifts it to 0xFF00.
  const std::uint64_t low = channels >= 32 ? 0xFFFFFFFFULL : (1ULL << channels) - 1;
  switch (mask) {
    case StateMask::LowChannels:
      return static_cast<std::uint32_t>(low);
    case StateMask::AboveLowChannels:
      return channels >= 32 ? 0 : static_cast<std::uint32_t>(low << channels);
    case StateMask::SecondByteWhenNarrow:
      return channels <= 8 ? 0x0000FF00U : 0xFFFFFFFFU;
    case StateMask::AllBits:
      break;
  }
  return 0xFFFFFFFFU;
}

}  // namespace rio
