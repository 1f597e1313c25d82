/*
 * Builds and schedules the requests of analog input modules with a high and a low alarm per
 * channel. Bind locates the "AI n", "Clear High n" and "Clear Low n" nodes and the clear variables
 * once. CreateCommands, which uses the db_, moduleNode_ and inputNodes_ that Bind stored and so
 * must follow it, turns each channel's parameter string into a type request, optional coefficient
 * requests and alarm setting or disable requests, plus one all-channel read. ScheduleCommands
 * queues the set-up requests only while offline is non-zero, the read on every call, and a
 * clear-latch request on each rising edge of a clear variable.
 */
#include "groups/analog_in/alarm_input_group.h"

#include "framework/node_binding.h"
#include "framework/tokens.h"

namespace rio {

AlarmInputGroup::AlarmInputGroup(const AlarmInputVariant& variant) : variant_(variant) {}

void AlarmInputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t /*flags*/) {
  db_ = db;
  moduleNode_ = moduleNode;
  // The count is capped so the fixed tables of kMaxChannels entries are never overrun; a variant
  // of 10 channels binds 8.
  const std::uint32_t count = variant_.channels < kMaxChannels ? variant_.channels : kMaxChannels;
  // The clear tables start null, so an entry that BindNumberedChildren leaves unfilled keeps no
  // node.
  IoNode clearHigh[kMaxChannels] = {};
  IoNode clearLow[kMaxChannels] = {};
  BindNumberedChildren(moduleNode, "AI ", inputNodes_, count);
  BindNumberedChildren(moduleNode, "Clear High ", clearHigh, count);
  BindNumberedChildren(moduleNode, "Clear Low ", clearLow, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    channels_[i].alarms[0].clearNode = clearHigh[i];
    channels_[i].alarms[1].clearNode = clearLow[i];
    // Located here once so the per-scan edge check reads the variable without walking the tree.
    channels_[i].alarms[0].clearVariable = VariableRef(db, clearHigh[i]);
    channels_[i].alarms[1].clearVariable = VariableRef(db, clearLow[i]);
  }
}

void AlarmInputGroup::CreateCommands(std::uint8_t checksum) {
  const std::uint16_t address = ModuleAddressOf(moduleNode_);
  const bool withChecksum = checksum != 0;
  // The same cap as in Bind, so channels_ and inputNodes_ stay within their 8 entries.
  for (std::uint32_t i = 0; i < variant_.channels && i < kMaxChannels; ++i) {
    CreateChannelCommands(i, withChecksum, address);
  }
  Ensure(read_, withChecksum)
      .Configure("#AA", address, db_, inputNodes_, variant_.channels,
                 ReadFormatFor(ModuleParamsOf(moduleNode_).text, variant_.widthForFormat03));
}

void AlarmInputGroup::CreateChannelCommands(std::uint32_t channel, bool checksum, std::uint16_t address) {
  Channel& c = channels_[channel];
  // A channel without an "AI n" node gets both alarms disabled and no clear request when the
  // variant asks for that; otherwise its alarm requests are left as they were.
  if (inputNodes_[channel] == nullptr) {
    if (!variant_.disableAbsentChannels) return;
    for (AlarmSide side : {AlarmSide::High, AlarmSide::Low}) {
      Alarm& alarm = c.alarms[side == AlarmSide::High ? 0 : 1];
      auto disable = std::make_unique<AlarmControlCommand>(checksum, AlarmControlCommand::Kind::Disable, side);
      disable->Build(address, channel);
      alarm.setting = std::move(disable);
      alarm.clear.reset();
    }
    return;
  }

  // One TokenReader is shared with CreateAlarmCommands, so the tokens are taken in order: type
  // code, then coefficients, then the high alarm's, then the low alarm's.
  const ParamText params = ParamsOf(inputNodes_[channel]);
  TokenReader tokens(params.text);
  const char* typeCode = tokens.Next();
  if (typeCode != nullptr) {
    Ensure(c.type, checksum).Build(address, channel, typeCode);
  } else {
    c.type.reset();
  }

  std::uint32_t code = 0;
  // Coefficient sets are indexed by type code, not by channel: "72" parses to 0x72 and picks
  // coefficientSets_[2], so a later channel with the same code rebuilds that set.
  if (variant_.coefficients && ReadHex(typeCode, code) && code >= 0x70 && code <= 0x77) {
    // A braced list is evaluated left to right, so these are A, B and C in order; all three are
    // taken before the check, so the alarm tokens always start after them.
    const char* values[3] = {tokens.Next(), tokens.Next(), tokens.Next()};
    if (values[0] != nullptr && values[1] != nullptr && values[2] != nullptr) {
      CoefficientSet& set = coefficientSets_[code - 0x70];
      const char letters[3] = {'A', 'B', 'C'};
      for (int k = 0; k < 3; ++k) {
        Ensure(set.commands[k], checksum).Build(address, letters[k], typeCode, values[k]);
      }
    }
  }
  CreateAlarmCommands(channel, AlarmSide::High, checksum, address, tokens);
  CreateAlarmCommands(channel, AlarmSide::Low, checksum, address, tokens);
}

void AlarmInputGroup::CreateAlarmCommands(std::uint32_t channel, AlarmSide side, bool checksum,
                                          std::uint16_t address, TokenReader& tokens) {
  Alarm& alarm = channels_[channel].alarms[side == AlarmSide::High ? 0 : 1];
  // Both are reset first so that a rebuild with fewer tokens leaves no request from an earlier
  // CreateCommands.
  alarm.setting.reset();
  alarm.clear.reset();
  const char* mode = tokens.Next();
  if (mode == nullptr) return;
  // Only the first character is checked; a disabled alarm takes no limit or output token, so the
  // low mode follows it directly.
  if (mode[0] == 'D') {
    auto disable = std::make_unique<AlarmControlCommand>(checksum, AlarmControlCommand::Kind::Disable, side);
    disable->Build(address, channel);
    alarm.setting = std::move(disable);
    return;
  }
  const char* limit = tokens.Next();
  const char* output = tokens.Next();
  if (limit == nullptr || output == nullptr) return;
  auto setting = std::make_unique<AlarmSetCommand>(checksum);
  // When Build refuses the limit, the alarm gets neither setting nor clear, but its limit and
  // output tokens have still been consumed.
  if (!setting->Build(address, side, channel, limit, mode[0], output[0])) return;
  alarm.setting = std::move(setting);
  alarm.clear = std::make_unique<AlarmControlCommand>(checksum, AlarmControlCommand::Kind::ClearLatch, side);
  alarm.clear->Build(address, channel);
}

// Queues only on a 0 to 1 change: clear values 0, 1, 1, 0, 1 over five scans queue on the second
// and fifth; lastClear is updated on every call.
void AlarmInputGroup::QueueClearOnEdge(Alarm& alarm, RequestQueue& queue) {
  if (alarm.clearNode == nullptr) return;
  const std::uint8_t value = alarm.clearVariable.GetBool();
  if (value == 1 && alarm.lastClear == 0) Enqueue(queue, alarm.clear.get());
  alarm.lastClear = value;
}

void AlarmInputGroup::ScheduleCommands(std::uint8_t offline, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  const std::uint32_t count = variant_.channels < kMaxChannels ? variant_.channels : kMaxChannels;
  // Non-zero offline sends the type, alarm and coefficient requests again as start-up requests.
  if (offline != 0) {
    for (std::uint32_t i = 0; i < count; ++i) {
      EnqueueStartUp(queue, channels_[i].type.get());
      EnqueueStartUp(queue, channels_[i].alarms[0].setting.get());
      EnqueueStartUp(queue, channels_[i].alarms[1].setting.get());
    }
    for (CoefficientSet& set : coefficientSets_) {
      for (auto& command : set.commands) EnqueueStartUp(queue, command.get());
    }
  }
  Enqueue(queue, read_.get());
  for (std::uint32_t i = 0; i < count; ++i) {
    QueueClearOnEdge(channels_[i].alarms[0], queue);
    QueueClearOnEdge(channels_[i].alarms[1], queue);
  }
}

}  // namespace rio
