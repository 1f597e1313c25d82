/*
 * Builds counter read and clear requests in bank and port forms. Each Build formats its template
 * with the channel digits into a local buffer and hands it to SetText with the address. Both read
 * kinds share CounterValueCommand, which decodes a fixed number of hexadecimal digits behind "!AA"
 * into the counter variable.
 */
#include "groups/digital/counter_commands.h"

#include <cstdio>

#include "framework/tokens.h"
#include "groups/digital/digital_channels.h"

namespace rio {
namespace {

// Room for the longest template, "@AACEC", and two channel digits.
constexpr std::size_t kTextRoom = 16;

}  // namespace

CounterValueCommand::CounterValueCommand(bool checksum, std::uint32_t requestTextSize, std::uint32_t digits)
    : Command(checksum, requestTextSize, 3 + digits), digits_(digits) {}

void CounterValueCommand::Configure(const char* text, std::uint16_t address, VariableDb* db, IoNode counter) {
  SetText(text, address);
  counter_ = VariableRef(db, counter);
}

std::uint32_t CounterValueCommand::Decode() {
  // "!" and the echoed address come first.
  if (PayloadLength() < 3 + digits_) return ReplyInvalid;
  std::uint32_t value = 0;
  // The digits begin at index 3, right after "!AA"; a bad digit leaves the variable unwritten.
  if (!ReadHexField(Reply() + 3, digits_, value)) return ReplyInvalid;
  counter_.SetFromUInt32(value);
  return ReplyOk;
}

// Request size 5 is "#AA" plus two channel characters; the reply carries five digits.
CounterReadCommand::CounterReadCommand(bool checksum) : CounterValueCommand(checksum, 5, 5) {}

void CounterReadCommand::Build(std::uint16_t address, const char* channel, VariableDb* db, IoNode counter) {
  char text[kTextRoom];
  // At most two channel characters are kept, matching the request size.
  std::snprintf(text, sizeof text, "#AA%.2s", channel);
  Configure(text, address, db, counter);
}

// Request size 7 is "@AAREC" plus one channel character; the reply carries eight digits.
PortCounterReadCommand::PortCounterReadCommand(bool checksum) : CounterValueCommand(checksum, 7, 8) {}

void PortCounterReadCommand::Build(std::uint16_t address, const char* channel, VariableDb* db, IoNode counter) {
  char text[kTextRoom];
  // Only the first channel character is used; LowDigit numbering always gives one.
  std::snprintf(text, sizeof text, "@AAREC%.1s", channel);
  Configure(text, address, db, counter);
}

// Request size 6 is "$AAC" plus two channel characters.
CounterClearCommand::CounterClearCommand(bool checksum) : Command(checksum, 6, 3) {}

void CounterClearCommand::Build(std::uint16_t address, const char* channel) {
  char text[kTextRoom];
  std::snprintf(text, sizeof text, "$AAC%.2s", channel);
  SetText(text, address);
}

// Request size 7 is "@AACEC" plus one channel character.
PortCounterClearCommand::PortCounterClearCommand(bool checksum) : Command(checksum, 7, 3) {}

void PortCounterClearCommand::Build(std::uint16_t address, const char* channel) {
  char text[kTextRoom];
  std::snprintf(text, sizeof text, "@AACEC%.1s", channel);
  SetText(text, address);
}

}  // namespace rio
