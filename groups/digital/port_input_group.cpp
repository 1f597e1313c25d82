/*
 * Wires a port module's inputs. The channel count is fixed at kChannels, the port-form counters
 * are numbered by one hexadecimal digit, and one read covers the input byte. Offline scans clear
 * every counter before the reads.
 */
#include "groups/digital/port_input_group.h"

#include "groups/digital/counter_commands.h"

namespace rio {

void PortInputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t /*flags*/) {
  db_ = db;
  moduleNode_ = moduleNode;
  channels_.Bind(db, moduleNode, kChannels);
}

void PortInputGroup::CreateCommands(std::uint8_t checksum) {
  const std::uint16_t address = ModuleAddressOf(moduleNode_);
  const bool withChecksum = checksum != 0;
  channels_.CreateCounters<PortCounterReadCommand, PortCounterClearCommand>(withChecksum, address,
                                                                            ChannelDigits::LowDigit);
  // Mask 0: the input byte of the reply, every channel.
  Ensure(read_, withChecksum).Configure(address, db_, channels_.InputNodes(), kChannels, 0);
}

void PortInputGroup::ScheduleCommands(std::uint8_t offline, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  // Clearing before the read means counts start from zero after start-up or after the module was
  // lost.
  if (offline != 0) channels_.QueueAllClears(queue);
  Enqueue(queue, read_.get());
  channels_.QueueCounters(queue);
}

}  // namespace rio
