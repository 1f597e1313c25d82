/*
 * Drives thermocouple modules whose channel count comes from the model table and whose token
 * layout comes from a ThermocoupleVariant. Bind records child nodes by exact or numbered name.
 * CreateCommands decides from each channel's parameter tokens which commands exist, and builds the
 * shared reads only when some channel needs them. ScheduleCommands queues the offline channel
 * setup, then the input, CJC and enable commands, the max and min reads, and finally the online
 * offsets and clear edges. Commands never created stay null and are still handed to the queue
 * helpers.
 */
#include "groups/analog_in/thermocouple_input_group.h"

#include <cstring>

#include "framework/node_binding.h"
#include "framework/tokens.h"
#include "groups/analog_in/channel_tokens.h"
#include "groups/analog_in/host_setting.h"

namespace rio {
ThermocoupleInputGroup::ThermocoupleInputGroup(const ThermocoupleVariant& variant, const ModelTable& models)
    : variant_(variant), models_(models) {}

ThermocoupleInputGroup::~ThermocoupleInputGroup() = default;

void ThermocoupleInputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t /*flags*/) {
  db_ = db;
  moduleNode_ = moduleNode;
  // channelCount_ must be known before the child loop, because BindChild passes it to
  // NumberedChannel for every numbered name.
  channelCount_ = models_.ChannelsOf(ModelNameOf(moduleNode).text, kDefaultChannels, kMaxChannels);
  for (IoNode child = FirstChild(moduleNode); child != nullptr; child = NextSibling(child)) {
    BindChild(child, NameOf(child).text);
  }
  // Only BindChild sets enableNode_, and only when the variant has a CJC token, so otherwise this
  // VariableRef is built from a null node.
  enableVariable_ = VariableRef(db, enableNode_);
  for (Channel& channel : channels_) {
    channel.offsetVariable = VariableRef(db, channel.offsetNode);
    channel.clearMaxVariable = VariableRef(db, channel.clearMaxNode);
    channel.clearMinVariable = VariableRef(db, channel.clearMinNode);
  }
}

void ThermocoupleInputGroup::BindChild(IoNode child, const char* name) {
  // A cjcToken of 0 means the variant has no CJC token; "CJC", "Enable CJC" and "Set CJC n" are
  // then left unbound.
  const bool withCjc = variant_.cjcToken != 0;
  if (withCjc && std::strcmp(name, "CJC") == 0) {
    cjcNode_ = child;
    return;
  }
  if (withCjc && std::strcmp(name, "Enable CJC") == 0) {
    enableNode_ = child;
    return;
  }
  std::uint32_t n = 0;
  const auto numbered = [&](const char* prefix) { return NumberedChannel(name, prefix, channelCount_, n); };
  if (numbered("AI ")) {
    inputs_[n] = child;
  } else if (numbered("Max ")) {
    maxNodes_[n] = child;
  } else if (numbered("Min ")) {
    minNodes_[n] = child;
  } else if (numbered("Clear Max ")) {
    channels_[n].clearMaxNode = child;
  } else if (numbered("Clear Min ")) {
    channels_[n].clearMinNode = child;
  } else if (withCjc && numbered("Set CJC ")) {
    channels_[n].offsetNode = child;
  }
}

void ThermocoupleInputGroup::CreateCommands(std::uint8_t checksum) {
  const bool withChecksum = checksum != 0;
  address_ = ModuleAddressOf(moduleNode_);
  bool usesCjc = false;
  bool usesExtremes = false;
  // The two flags accumulate across channels: one channel with an E token builds the shared CJC
  // read and enable, or the max and min reads.
  for (std::uint32_t n = 0; n < channelCount_; ++n) {
    if (inputs_[n] != nullptr) CreateChannelCommands(n, withChecksum, usesCjc, usesExtremes);
  }

  const ReadFormat format = ReadFormatFor(ModuleParamsOf(moduleNode_).text);
  Ensure(inputRead_, withChecksum).Configure("#AA", address_, db_, inputs_, channelCount_, format);
  if (usesCjc) {
    Ensure(cjcRead_, withChecksum).Build(address_, db_, cjcNode_);
    Ensure(enable_, withChecksum).Build(address_, db_, enableNode_);
  }
  if (usesExtremes) {
    // The max and min replies are sized for kMaxChannels, 1 + 10 × 7 = 71 characters, even for
    // models with fewer channels.
    Ensure(maxRead_, withChecksum, 5U, kExtremeReplySize)
        .Configure("@AARH", address_, db_, maxNodes_, channelCount_, format);
    Ensure(minRead_, withChecksum, 5U, kExtremeReplySize)
        .Configure("@AARL", address_, db_, minNodes_, channelCount_, format);
  }
}

void ThermocoupleInputGroup::CreateChannelCommands(std::uint32_t n, bool checksum, bool& usesCjc,
                                                   bool& usesExtremes) {
  Channel& channel = channels_[n];
  const ChannelTokens tokens(ParamsOf(inputs_[n]).text);

  const char* typeToken = tokens.At(variant_.typeToken);
  if (HasTypeCode(typeToken)) {
    Ensure(channel.type, checksum).Build(address_, n, typeToken);
  } else {
    channel.type.reset();
  }

  channel.offset.reset();
  // An E token alone switches on the shared CJC commands; the channel's own offset write also
  // needs a bound "Set CJC n" node.
  if (IsOnToken(tokens.At(variant_.cjcToken))) {
    usesCjc = true;
    if (channel.offsetNode != nullptr) {
      channel.offset = std::make_unique<CjcOffsetCommand>(checksum, CjcOffsetForm::Channel);
      channel.offset->Build(address_, n, db_, channel.offsetNode);
    }
  }

  channel.clearMax.reset();
  channel.clearMin.reset();
  // Likewise, an E token turns on the max and min reads even when neither clear node is bound.
  if (IsOnToken(tokens.At(variant_.extremeToken))) {
    usesExtremes = true;
    if (channel.clearMaxNode != nullptr) Ensure(channel.clearMax, checksum).Build(address_, Extreme::Max, n);
    if (channel.clearMinNode != nullptr) Ensure(channel.clearMin, checksum).Build(address_, Extreme::Min, n);
  }
}

void ThermocoupleInputGroup::ScheduleCommands(std::uint8_t offline, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  if (offline != 0) {
    for (std::uint32_t n = 0; n < channelCount_; ++n) QueueOfflineChannel(channels_[n], queue);
  }
  Enqueue(queue, inputRead_.get());
  Enqueue(queue, cjcRead_.get());
  const std::uint8_t enable = enableVariable_.GetBool();
  if (offline != 0) {
    QueueSetting(queue, enable_.get(), enable, recordedEnable_);
  } else {
    QueueSettingIfDue(queue, enable_.get(), enable, recordedEnable_);
  }
  Enqueue(queue, maxRead_.get());
  Enqueue(queue, minRead_.get());
  if (offline == 0) {
    for (std::uint32_t n = 0; n < channelCount_; ++n) QueueOnlineChannel(channels_[n], queue);
  }
}

// Type codes, offsets and clears all go out again: the module may have
// been replaced or reset while it was away.
void ThermocoupleInputGroup::QueueOfflineChannel(Channel& channel, RequestQueue& queue) {
  EnqueueStartUp(queue, channel.type.get());
  QueueSetting(queue, channel.offset.get(), channel.offsetVariable.GetFloat(), channel.recordedOffset);
  if (channel.clearMax) {
    Enqueue(queue, channel.clearMax.get());
    // Recording the current level here means a clear variable already high at reconnect makes no
    // extra edge on the next online pass.
    channel.recordedClearMax = channel.clearMaxVariable.GetBool();
  }
  if (channel.clearMin) {
    Enqueue(queue, channel.clearMin.get());
    channel.recordedClearMin = channel.clearMinVariable.GetBool();
  }
}

// Offsets on change (or while the module has not received them); clears
// on a rising edge of their variable only.
void ThermocoupleInputGroup::QueueOnlineChannel(Channel& channel, RequestQueue& queue) {
  QueueSettingIfDue(queue, channel.offset.get(), channel.offsetVariable.GetFloat(), channel.recordedOffset);
  const auto edge = [&](ClearExtremeCommand* command, const VariableRef& variable, std::uint8_t& recorded) {
    if (command == nullptr) return;
    const std::uint8_t level = variable.GetBool();
    // For example, with recorded 0 and level 1 the clear is queued once; the next pass sees 1
    // equal to recorded and queues nothing, and level 0 re-arms it.
    if (level != 0 && level != recorded) Enqueue(queue, command);
    recorded = level;
  };
  edge(channel.clearMax.get(), channel.clearMaxVariable, channel.recordedClearMax);
  edge(channel.clearMin.get(), channel.clearMinVariable, channel.recordedClearMin);
}

}  // namespace rio
