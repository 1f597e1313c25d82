// What the digital groups share: the bounds of their channel counts and the
// bit masks that pick a bank group's channels out of the module's "@" state
// reply.
#pragma once

#include <cstdint>

namespace rio {

// The widest digital module has 32 channels; state words are 32 bits.
constexpr std::uint32_t kMaxDigitalChannels = 32;
// The channel count of a model whose row in the driver's model table states
// none.
constexpr std::uint32_t kDefaultDigitalChannels = 8;

// Where a bank group's n channels lie in the module's "@" state word.
enum class StateMask : std::uint8_t {
  LowChannels,           // bits 0 to n-1
  AboveLowChannels,      // bits n to 2n-1: outputs above as many inputs
  AllBits,               // the whole word, channels from bit 0
  SecondByteWhenNarrow,  // bits 8 to 15 for up to 8 channels, else the whole word
};

std::uint32_t StateMaskBits(StateMask mask, std::uint32_t channels);

}  // namespace rio
