/*
 * Wires a bank module's digital inputs. Bind locates the channel variables using the count the
 * model table gives for the module's model name. CreateCommands builds the counters and one state
 * read masked to the input bits. Each scan then queues the read ahead of the counters.
 */
#include "groups/digital/bank_input_group.h"

#include "groups/digital/counter_commands.h"

namespace rio {

BankInputGroup::BankInputGroup(const ModelTable& models, StateMask inputMask)
    : models_(models), inputMask_(inputMask) {}

void BankInputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t /*flags*/) {
  db_ = db;
  moduleNode_ = moduleNode;
  channels_.Bind(db, moduleNode,
                 models_.ChannelsOf(ModelNameOf(moduleNode).text, kDefaultDigitalChannels, kMaxDigitalChannels));
}

void BankInputGroup::CreateCommands(std::uint8_t checksum) {
  const std::uint16_t address = ModuleAddressOf(moduleNode_);
  const std::uint32_t count = channels_.Count();
  const bool withChecksum = checksum != 0;
  // The 32-channel modules number every counter with two digits.
  channels_.CreateCounters<CounterReadCommand, CounterClearCommand>(
      withChecksum, address, count >= kMaxDigitalChannels ? ChannelDigits::Two : ChannelDigits::Natural);
  // The read keeps only the bits StateMaskBits picks: LowChannels with 16 channels gives 0xFFFF,
  // AboveLowChannels with 8 gives 0xFF00.
  Ensure(read_, withChecksum)
      .ConfigureForVariables(address, db_, channels_.InputNodes(), count, StateMaskBits(inputMask_, count));
}

void BankInputGroup::ScheduleCommands(std::uint8_t /*offline*/, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  // The state read goes first; QueueCounters then adds each channel's clear and counter read.
  Enqueue(queue, read_.get());
  channels_.QueueCounters(queue);
}

}  // namespace rio
