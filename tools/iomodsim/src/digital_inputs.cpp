/*
 * Simulates a bank of digital inputs with edge counters. Each unpinned input follows a square wave
 * derived only from its channel number and the time. Pinned inputs hold a test-set level instead.
 * Advance and Pin must see non-decreasing times so that each rising edge is counted exactly once.
 */
#include "digital_inputs.h"

namespace sim {
namespace {

// Input i stays at each level for (i + 1) x 100 ms.
std::uint64_t HalfPeriod(unsigned channel) { return 100 * (static_cast<std::uint64_t>(channel) + 1); }

// High during odd half-periods: channel 0 is low for 0–99 and high for 100–199.
bool WaveLevel(unsigned channel, std::uint64_t now) { return (now / HalfPeriod(channel)) % 2 == 1; }

// Rising edges of the waveform from time 0 up to now.
std::uint64_t RisingEdges(unsigned channel, std::uint64_t now) { return (now / HalfPeriod(channel) + 1) / 2; }

}  // namespace

DigitalInputBank::DigitalInputBank(unsigned channels) : counters_(channels, 0), clearsTaken_(channels, 0), pins_(channels) {}

bool DigitalInputBank::Level(unsigned channel, std::uint64_t now) const {
  // at() throws for a channel past Count(), and a pin overrides the wave.
  return pins_.at(channel) ? *pins_[channel] : WaveLevel(channel, now);
}

std::uint32_t DigitalInputBank::Levels(std::uint64_t now) const {
  std::uint32_t levels = 0;
  // Only the first 32 inputs fit in the word; later ones are left out.
  for (unsigned channel = 0; channel < Count() && channel < 32; ++channel) {
    if (Level(channel, now)) levels |= 1u << channel;
  }
  return levels;
}

void DigitalInputBank::Advance(std::uint64_t now) {
  // The first call only records the start time, and an earlier or equal time adds nothing.
  if (lastAdvance_ && now > *lastAdvance_) {
    for (unsigned channel = 0; channel < Count(); ++channel) {
      // Pinned inputs skip wave edges; Pin counts their edges itself.
      if (pins_[channel]) continue;
      counters_[channel] += static_cast<std::uint32_t>(RisingEdges(channel, now) - RisingEdges(channel, *lastAdvance_));
    }
  }
  if (!lastAdvance_ || now > *lastAdvance_) lastAdvance_ = now;
}

void DigitalInputBank::PowerOn() {
  // Leaves clear counts and pins as they are.
  for (auto& counter : counters_) counter = 0;
}

bool DigitalInputBank::Pin(unsigned channel, std::optional<bool> level, std::uint64_t now) {
  if (channel >= Count()) return false;
  // Counts the wave edges up to now first, so the change of pin is not counted twice.
  Advance(now);
  bool before = Level(channel, now);
  pins_[channel] = level;
  // Only a low-to-high change counts, including an unpin that returns to a high wave.
  if (!before && Level(channel, now)) ++counters_[channel];
  return true;
}

}  // namespace sim
