/*
 * Drives an eight-channel temperature module. Bind finds the "AI n" inputs plus each channel's
 * "CJC n" offset node and "Temp n" setting node. CreateCommands builds a type command, an offset
 * write and a temperature write for each bound input, and one read of all inputs. ScheduleCommands
 * queues them: on offline passes it resends every channel's setup before the read, and on online
 * passes it queues the offset and temperature through QueueSettingIfDue after the read.
 */
#include "groups/analog_in/temperature_input_group.h"

#include "framework/node_binding.h"
#include "framework/tokens.h"
#include "groups/analog_in/analog_input_group.h"
#include "groups/analog_in/channel_tokens.h"
#include "groups/analog_in/host_setting.h"

namespace rio {

TemperatureInputGroup::TemperatureInputGroup() = default;

TemperatureInputGroup::~TemperatureInputGroup() = default;

void TemperatureInputGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t /*flags*/) {
  db_ = db;
  moduleNode_ = moduleNode;
  BindNumberedChildren(moduleNode, "AI ", inputs_, kChannels);
  for (IoNode child = FirstChild(moduleNode); child != nullptr; child = NextSibling(child)) {
    const NodeName name = NameOf(child);
    std::uint32_t n = 0;
    // On a match, NumberedChannel writes the channel number into n, which then indexes channels_.
    const auto numbered = [&](const char* prefix) { return NumberedChannel(name.text, prefix, kChannels, n); };
    if (numbered("CJC ")) {
      channels_[n].offsetNode = child;
    } else if (numbered("Temp ")) {
      channels_[n].tempNode = child;
    }
  }
  // VariableRefs are built for all eight channels, including those whose nodes stayed null.
  for (Channel& channel : channels_) {
    channel.offsetVariable = VariableRef(db, channel.offsetNode);
    channel.tempVariable = VariableRef(db, channel.tempNode);
  }
}

void TemperatureInputGroup::CreateCommands(std::uint8_t checksum) {
  const bool withChecksum = checksum != 0;
  for (std::uint32_t n = 0; n < kChannels; ++n) {
    if (inputs_[n] != nullptr) CreateChannelCommands(n, withChecksum);
  }
  Ensure(inputRead_, withChecksum)
      .Configure("#AA", ModuleAddressOf(moduleNode_), db_, inputs_, kChannels,
                 ReadFormatFor(ModuleParamsOf(moduleNode_).text));
}

void TemperatureInputGroup::CreateChannelCommands(std::uint32_t n, bool checksum) {
  Channel& channel = channels_[n];
  const std::uint16_t address = ModuleAddressOf(moduleNode_);
  const ChannelTokens tokens(ParamsOf(inputs_[n]).text);
  // The type code comes from the channel parameter string's token at position 1; without one, any
  // earlier type command is dropped.
  if (HasTypeCode(tokens.At(1))) {
    Ensure(channel.type, checksum).Build(address, n, tokens.At(1));
  } else {
    channel.type.reset();
  }
  // The offset and temperature commands are dropped and recreated on each call, and stay null
  // where no node was bound.
  channel.offset.reset();
  if (channel.offsetNode != nullptr) {
    channel.offset = std::make_unique<CjcOffsetCommand>(checksum, CjcOffsetForm::Channel);
    channel.offset->Build(address, n, db_, channel.offsetNode);
  }
  channel.temp.reset();
  if (channel.tempNode != nullptr) {
    channel.temp = std::make_unique<ChannelTempCommand>(checksum);
    channel.temp->Build(address, n, db_, channel.tempNode);
  }
}

void TemperatureInputGroup::ScheduleCommands(std::uint8_t offline, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  if (offline != 0) {
    // The module may have been replaced or reset while it was away.
    for (Channel& channel : channels_) {
      EnqueueStartUp(queue, channel.type.get());
      QueueSetting(queue, channel.offset.get(), channel.offsetVariable.GetFloat(), channel.recordedOffset);
      QueueSetting(queue, channel.temp.get(), channel.tempVariable.GetFloat(), channel.recordedTemp);
    }
  }
  // The input read goes out on every pass: after the offline setup, and before the online
  // settings.
  Enqueue(queue, inputRead_.get());
  if (offline != 0) return;
  for (Channel& channel : channels_) {
    QueueSettingIfDue(queue, channel.offset.get(), channel.offsetVariable.GetFloat(), channel.recordedOffset);
    QueueSettingIfDue(queue, channel.temp.get(), channel.tempVariable.GetFloat(), channel.recordedTemp);
  }
}

}  // namespace rio
