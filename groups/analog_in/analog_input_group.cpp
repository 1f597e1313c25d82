/*
 * Reads up to kMaxChannels "AI n" channels with one all-channel request on every scan; the
 * constructor caps the count, so Bind and Configure stay within channels_.
 */
#include "groups/analog_in/analog_input_group.h"

#include "framework/node_binding.h"

namespace rio {

AnalogInputGroup::AnalogInputGroup(std::uint32_t channelCount)
    : channelCount_(channelCount < kMaxChannels ? channelCount : kMaxChannels) {}

void AnalogInputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t /*flags*/) {
  db_ = db;
  moduleNode_ = moduleNode;
  BindNumberedChildren(moduleNode, "AI ", channels_, channelCount_);
}

void AnalogInputGroup::CreateCommands(std::uint8_t checksum) {
  Ensure(read_, checksum != 0)
      .Configure("#AA", ModuleAddressOf(moduleNode_), db_, channels_, channelCount_,
                 ReadFormatFor(ModuleParamsOf(moduleNode_).text));
}

// No set-up requests exist, so offline and writeAll change nothing.
void AnalogInputGroup::ScheduleCommands(std::uint8_t /*offline*/, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  Enqueue(queue, read_.get());
}

}  // namespace rio
