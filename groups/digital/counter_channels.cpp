/*
 * Holds the per-channel counter state of a digital input group. Bind clamps the count and locates
 * the inputs, counters and resets. The header's CreateCounters fills reads_ and clears_ from the
 * input nodes. QueueCounters runs each scan, turning a 0-to-1 change of a reset variable into one
 * clear queued ahead of that channel's read.
 */
#include "groups/digital/counter_channels.h"

#include <cstdio>

#include "framework/node_binding.h"
#include "framework/tokens.h"

namespace rio {

void CounterChannels::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t count) {
  db_ = db;
  // The arrays hold 32 channels, so a larger count is cut to 32.
  count_ = count < kMaxDigitalChannels ? count : kMaxDigitalChannels;
  // All 32 slots are reset, including reset levels, so a rebind starts with no pending edge.
  for (std::uint32_t i = 0; i < kMaxDigitalChannels; ++i) {
    inputs_[i] = nullptr;
    counters_[i] = nullptr;
    resets_[i] = nullptr;
    resetLevels_[i] = 0;
  }
  // "DI %d" cannot take "DI Counter 2": a letter stands where the number
  // must begin.
  BindNumberedChildren(moduleNode, "DI ", inputs_, count_);
  BindNumberedChildren(moduleNode, "DI Counter ", counters_, count_);
  BindNumberedChildren(moduleNode, "DI Reset ", resets_, count_);
  for (std::uint32_t i = 0; i < kMaxDigitalChannels; ++i) resetVariables_[i] = VariableRef(db, resets_[i]);
}

bool CounterChannels::HasCounterOption(IoNode input) {
  TokenReader tokens(ParamsOf(input).text);
  return FirstChar(tokens.Next()) == 'E';
}

void CounterChannels::FormatChannel(std::uint32_t channel, ChannelDigits digits, char* text, std::size_t size) {
  switch (digits) {
    case ChannelDigits::Two:
      // Channel 5 gives "05"; channel 20 gives "14".
      std::snprintf(text, size, "%02X", static_cast<unsigned>(channel));
      return;
    case ChannelDigits::LowDigit:
      // Channel 20 gives "4" and channel 5 gives "5": one digit always.
      std::snprintf(text, size, "%X", static_cast<unsigned>(channel % 16));
      return;
    case ChannelDigits::Natural:
      break;
  }
  // Channel 5 gives "5" and channel 20 gives "14".
  std::snprintf(text, size, "%X", static_cast<unsigned>(channel));
}

void CounterChannels::QueueAllClears(RequestQueue& queue) {
  for (std::uint32_t i = 0; i < count_; ++i) Enqueue(queue, clears_[i].get());
}

void CounterChannels::QueueCounters(RequestQueue& queue) {
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (clears_[i]) {
      // Only channels with a clear command track a reset level.
      const std::uint8_t level = resetVariables_[i].GetBool();
      if (resetLevels_[i] == 0 && level != 0) Enqueue(queue, clears_[i].get());
      // The level is stored on every scan, so a reset held high yields one clear only; it must
      // fall to 0 before another rise counts.
      resetLevels_[i] = level;
    }
    Enqueue(queue, reads_[i].get());
  }
}

}  // namespace rio
