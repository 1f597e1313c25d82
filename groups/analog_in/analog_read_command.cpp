/*
 * Chooses the reply field layout and decodes an all-channel read reply. Configure locates the
 * channel variables once; Decode then writes each fixed-width field after the first reply
 * character into its variable.
 */
#include "groups/analog_in/analog_read_command.h"

#include <cstring>

namespace rio {

ReadFormat ReadFormatFor(const char* moduleParams, std::uint32_t widthFor03) {
  // Only the first two characters count: "03..." with widthFor03 5 gives {5, true}.
  if (std::strncmp(moduleParams, "02", 2) == 0) return {4, false};
  if (std::strncmp(moduleParams, "03", 2) == 0) return {widthFor03, true};
  return {7, true};
}

AnalogReadCommand::AnalogReadCommand(bool checksum, std::uint32_t requestTextSize, std::uint32_t replyTextSize)
    : Command(checksum, requestTextSize, replyTextSize) {}

void AnalogReadCommand::Configure(const char* text, std::uint16_t address, VariableDb* db, const IoNode* channels,
                                  std::uint32_t count, ReadFormat format) {
  SetText(text, address);
  count_ = 0;
  if (db != nullptr && channels != nullptr) {
    // Capped at 21; with a null db or table count_ stays 0, and Decode then accepts any reply and
    // writes nothing.
    count_ = count < kMaxChannels ? count : kMaxChannels;
    for (std::uint32_t i = 0; i < count_; ++i) channels_[i] = VariableRef(db, channels[i]);
  }
  format_ = format;
  // Width is clamped so a field never exceeds what the field decoders take.
  if (format_.width > kMaxWidth) format_.width = kMaxWidth;
}

std::uint32_t AnalogReadCommand::Decode() {
  if (count_ == 0) return ReplyOk;
  const std::uint32_t width = format_.width;
  // For 8 channels of 7 characters the payload needs 57 characters; one fewer rejects the whole
  // reply unwritten.
  if (PayloadLength() < 1 + count_ * width) return ReplyInvalid;
  const char* field = Reply() + 1;
  for (std::uint32_t i = 0; i < count_; ++i, field += width) {
    const VariableRef& channel = channels_[i];
    // An unbound channel's field is skipped but the field pointer still advances, so later fields
    // stay aligned.
    if (!channel.IsBound()) continue;
    if (format_.decimal) {
      channel.SetFromFloat(DecimalFieldValue(field, width));
    } else {
      channel.SetFromUInt32(HexFieldValue(field, width));
    }
  }
  return ReplyOk;
}

}  // namespace rio
