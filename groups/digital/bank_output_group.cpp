/*
 * Drives a bank module's digital outputs. Bind fixes the count and locates "DO n". CreateCommands
 * builds the live write, one pattern write and one store for each of safe and power-on, and a
 * read-back into lastValues_. While offline, ScheduleCommands queues that start-up sequence and
 * the read-back. It then writes when given writeAll, or when IsTriggered sees a difference,
 * copying the variables into lastValues_ once the write is queued.
 */
#include "groups/digital/bank_output_group.h"

#include "framework/node_binding.h"
#include "framework/tokens.h"

namespace rio {

BankOutputGroup::BankOutputGroup(const ModelTable& models, StateMask readBackMask)
    : models_(models), readBackMask_(readBackMask) {}

void BankOutputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t flags) {
  db_ = db;
  moduleNode_ = moduleNode;
  keepDefaults_ = (flags & kFlagKeepDefaults) != 0;
  count_ = models_.ChannelsOf(ModelNameOf(moduleNode).text, kDefaultDigitalChannels, kMaxDigitalChannels);
  // Every slot up to the maximum is cleared, so rebinding with a smaller count leaves no node from
  // an earlier Bind behind.
  for (std::uint32_t i = 0; i < kMaxDigitalChannels; ++i) {
    lastValues_[i] = 0;
    outputs_[i] = nullptr;
  }
  BindNumberedChildren(moduleNode, "DO ", outputs_, count_);
  for (std::uint32_t i = 0; i < kMaxDigitalChannels; ++i) outputVariables_[i] = VariableRef(db, outputs_[i]);
}

std::uint8_t BankOutputGroup::IsTriggered() {
  if (write_ && write_->IsAwaitingReply()) return 1;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (outputVariables_[i].GetBool() != lastValues_[i]) return 1;
  }
  return 0;
}

void BankOutputGroup::CreateCommands(std::uint8_t checksum) {
  const std::uint16_t address = ModuleAddressOf(moduleNode_);
  std::uint32_t powerOn = 0;
  std::uint32_t safe = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (outputs_[i] == nullptr) continue;
    TokenReader tokens(ParamsOf(outputs_[i]).text);
    // The first token sets bit i of the power-on mask and the second bit i of the safe mask: "1"
    // on channel 3 of both gives 0x08 in each.
    if (FirstChar(tokens.Next()) == '1') powerOn |= 1U << i;
    if (FirstChar(tokens.Next()) == '1') safe |= 1U << i;
  }

  const bool withChecksum = checksum != 0;
  Ensure(write_, withChecksum).ConfigureFromVariables(address, db_, outputs_, count_);
  Ensure(powerOnPattern_, withChecksum).ConfigureWithPattern(address, count_, powerOn);
  Ensure(safePattern_, withChecksum).ConfigureWithPattern(address, count_, safe);
  Ensure(storePowerOn_, withChecksum).Build(address, StoreOutputsCommand::Slot::PowerOn);
  Ensure(storeSafe_, withChecksum).Build(address, StoreOutputsCommand::Slot::Safe);
  Ensure(readBack_, withChecksum).ConfigureForArray(address, lastValues_, count_, StateMaskBits(readBackMask_, count_));
}

// Each pattern must be written and then stored: a part of the sequence
// that went unanswered would leave a wrong pattern stored, so the whole
// start-up goes out again, with the outputs rewritten after it.
bool BankOutputGroup::PatternsUnanswered() const {
  if (keepDefaults_) return false;
  const auto awaiting = [](const auto& command) { return command && command->IsAwaitingReply(); };
  return awaiting(safePattern_) || awaiting(storeSafe_) || awaiting(powerOnPattern_) || awaiting(storePowerOn_);
}

void BankOutputGroup::ScheduleCommands(std::uint8_t offline, std::uint8_t writeAll, RequestQueue& queue) {
  // An unanswered start-up step makes this scan behave as an offline one with writeAll, so the
  // whole sequence and a full write go out again.
  if (offline == 0 && PatternsUnanswered()) offline = writeAll = 1;
  if (offline != 0) {
    if (!keepDefaults_) {
      // The module takes each pattern on its outputs, then stores it.
      EnqueueStartUp(queue, safePattern_.get());
      EnqueueStartUp(queue, storeSafe_.get());
      EnqueueStartUp(queue, powerOnPattern_.get());
      EnqueueStartUp(queue, storePowerOn_.get());
    }
    // The reply lands in lastValues_, so later comparisons start from the module's actual outputs.
    Enqueue(queue, readBack_.get());
  }
  // This path returns before lastValues_ is updated; a variable that differs keeps IsTriggered
  // true on the next scan.
  if (writeAll != 0) {
    Enqueue(queue, write_.get());
    return;
  }
  // IsTriggered also stays true while the last write awaits its reply, so such a write is queued
  // again.
  if (IsTriggered() == 0) return;
  Enqueue(queue, write_.get());
  // lastValues_ takes the variables' states at queue time, not the module's reply.
  for (std::uint32_t i = 0; i < count_; ++i) lastValues_[i] = outputVariables_[i].GetBool();
}

}  // namespace rio
