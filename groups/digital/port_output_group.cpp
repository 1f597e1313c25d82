/*
 * Drives a port module's outputs. CreateCommands reads power-on, safe and follow tokens into bit
 * masks. It builds a write masked to the channels that do not follow, a read-back for those that
 * do, and one defaults request. ScheduleCommands sends the defaults while offline, unless they are
 * kept, then the write and the read-back.
 */
#include "groups/digital/port_output_group.h"

#include "framework/node_binding.h"
#include "framework/tokens.h"
#include "groups/digital/digital_channels.h"

namespace rio {

PortOutputGroup::PortOutputGroup(std::uint32_t channelCount)
    : count_(channelCount < kMaxChannels ? channelCount : kMaxChannels) {}

void PortOutputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t flags) {
  db_ = db;
  moduleNode_ = moduleNode;
  keepDefaults_ = (flags & kFlagKeepDefaults) != 0;
  for (std::uint32_t i = 0; i < kMaxChannels; ++i) outputs_[i] = nullptr;
  BindNumberedChildren(moduleNode, "DO ", outputs_, count_);
  for (std::uint32_t i = 0; i < kMaxChannels; ++i) outputVariables_[i] = VariableRef(db, outputs_[i]);
}

std::uint8_t PortOutputGroup::IsTriggered() {
  // A following channel keeps the group triggered on every scan, so its read-back keeps copying
  // the module's state.
  if (followCount_ != 0) return 1;
  if (write_ && write_->IsAwaitingReply()) return 1;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (follows_[i] == 0 && outputVariables_[i].GetBool() != lastWritten_[i]) return 1;
  }
  return 0;
}

void PortOutputGroup::CreateCommands(std::uint8_t checksum) {
  const std::uint16_t address = ModuleAddressOf(moduleNode_);
  std::uint8_t powerOn = 0;
  std::uint8_t safe = 0;
  std::uint8_t follow = 0;
  followCount_ = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    follows_[i] = 0;
    if (outputs_[i] == nullptr) continue;
    TokenReader tokens(ParamsOf(outputs_[i]).text);
    // Channel i owns bit i: if channels 0 and 2 follow, follow is 0x05 and the write mask is 0xFA.
    const std::uint8_t bit = static_cast<std::uint8_t>(1U << i);
    if (FirstChar(tokens.Next()) == '1') powerOn |= bit;
    if (FirstChar(tokens.Next()) == '1') safe |= bit;
    if (FirstChar(tokens.Next()) == 'E') {
      follow |= bit;
      follows_[i] = 1;
      ++followCount_;
    }
  }

  const bool withChecksum = checksum != 0;
  // When every channel follows, no write exists and the group only reads back.
  if (followCount_ < count_) {
    Ensure(write_, withChecksum).Configure(address, db_, outputs_, count_, static_cast<std::uint8_t>(~follow));
  } else {
    write_.reset();
  }
  if (followCount_ > 0) {
    Ensure(readBack_, withChecksum).Configure(address, db_, outputs_, count_, follow);
  } else {
    readBack_.reset();
  }
  Ensure(defaults_, withChecksum).Build(address, powerOn, safe);
}

void PortOutputGroup::ScheduleCommands(std::uint8_t offline, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  if (offline != 0 && !keepDefaults_) EnqueueStartUp(queue, defaults_.get());
  if (write_) {
    Enqueue(queue, write_.get());
    for (std::uint32_t i = 0; i < count_; ++i) {
      // lastWritten_ takes the variables at queue time for the channels that do not follow.
      if (follows_[i] == 0) lastWritten_[i] = outputVariables_[i].GetBool();
    }
  }
  Enqueue(queue, readBack_.get());
}

}  // namespace rio
