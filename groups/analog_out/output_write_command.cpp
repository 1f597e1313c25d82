/*
 * Builds the #AAN request that sets one analog output. SetFixed composes the whole text once,
 * while SetLive keeps the channel prefix, the source word and the format, and FillRequest rebuilds
 * the text only when the word differs from the one last formatted. Both setters clear textValid_,
 * so the first FillRequest after any reconfiguration always formats anew.
 */
#include "groups/analog_out/output_write_command.h"

#include <cstdio>
#include <cstring>

namespace rio {

// The request room is the four characters of "#AAN" plus kValueRoom value characters.
OutputWriteCommand::OutputWriteCommand(bool checksum) : Command(checksum, 4 + kValueRoom, 3) {}

void OutputWriteCommand::SetLive(std::uint16_t address, std::uint32_t channel, const std::uint32_t* source,
                                 WriteFormat format) {
  address_ = address;
  // Only the low hexadecimal digit of the channel is kept: channel 17 gives "#AA1".
  std::snprintf(prefix_, sizeof prefix_, "#AA%X", channel & 0xFU);
  source_ = source;
  format_ = format;
  live_ = true;
  textValid_ = false;
  // The bare prefix stands as the text until the first FillRequest formats a value.
  SetText(prefix_, address_);
}

void OutputWriteCommand::SetFixed(std::uint16_t address, std::uint32_t channel, const char* valueText) {
  address_ = address;
  std::snprintf(prefix_, sizeof prefix_, "#AA%X", channel & 0xFU);
  source_ = nullptr;
  live_ = false;
  textValid_ = false;
  // The precision cuts the value text at kValueRoom characters; a null text sends the prefix
  // alone.
  std::snprintf(text_, sizeof text_, "%s%.*s", prefix_, static_cast<int>(kValueRoom),
                valueText == nullptr ? "" : valueText);
  SetText(text_, address_);
}

void OutputWriteCommand::FormatValue() {
  std::memset(scratch_, 0, sizeof scratch_);
  const std::uint32_t word = textWord_;
  if (format_.hexadecimal) {
    std::snprintf(scratch_, sizeof scratch_, "%X", static_cast<unsigned>(word));
    return;
  }
  float value;
  // The word's bits are taken as a float unchanged, not converted as an integer.
  std::memcpy(&value, &word, sizeof value);
  // With kSignedThreeDecimals, 1.5 gives "+01.500"; zero-padding fills the width after the sign.
  std::snprintf(scratch_, sizeof scratch_, format_.plusSign ? "%+0*.*f" : "%0*.*f", static_cast<int>(format_.width),
                static_cast<int>(format_.precision), static_cast<double>(value));
}

// The text depends only on the word once SetLive has fixed the channel,
// the format and the address, so an unchanged word keeps the text (and
// its framing) of the last Prepare.
void OutputWriteCommand::FillRequest() {
  if (!live_) return;
  // A null source formats as word 0: "0" in hexadecimal, "+000.00" with kSignedTwoDecimals.
  const std::uint32_t word = source_ == nullptr ? 0 : *source_;
  if (textValid_ && word == textWord_) return;
  textWord_ = word;
  textValid_ = true;
  FormatValue();
  std::snprintf(text_, sizeof text_, "%s%.*s", prefix_, static_cast<int>(kValueRoom), scratch_);
  SetText(text_, address_);
}

}  // namespace rio
