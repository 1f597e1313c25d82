/*
 * Builds the digital write requests. Each builder sets a fixed request text with SetText. The bank
 * and port writes then overwrite their hex field in place at a fixed offset with WriteAt. In
 * variable mode, FillRequest recomputes that field from the located variables at every scan. The
 * pattern and store commands keep the text built at configuration.
 */
#include "groups/digital/write_commands.h"

#include <cstdio>

#include "framework/fixed_fields.h"

namespace rio {
namespace {

// Behind "@AA" or "@AADO".
constexpr std::uint32_t kBankWordAt = 3;
constexpr std::uint32_t kPortByteAt = 5;

// Bit i comes from variable i. Example: variables 1, 0, 1 give word 0b101 = 5.
std::uint32_t WordFromVariables(const VariableRef* variables, std::uint32_t count) {
  std::uint32_t word = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (variables[i].GetBool() != 0) word |= 1U << i;
  }
  return word;
}

// Locates the variables of nodes[0..count-1]; no nodes, no variables.
void LocateAll(VariableRef* variables, VariableDb* db, const IoNode* nodes, std::uint32_t count) {
  // Null nodes leave every entry as an empty VariableRef.
  for (std::uint32_t i = 0; i < count; ++i) variables[i] = nodes == nullptr ? VariableRef() : VariableRef(db, nodes[i]);
}

}  // namespace

BankWriteCommand::BankWriteCommand(bool checksum) : Command(checksum, 11, 3) {}

void BankWriteCommand::ConfigureFromVariables(std::uint16_t address, VariableDb* db, const IoNode* nodes,
                                              std::uint32_t count) {
  Configure(address, count);
  LocateAll(variables_, db, nodes, count_);
  fromVariables_ = nodes != nullptr;
  // Writes an all-off word so the digit field holds zeros before the first FillRequest.
  WriteWord(0);
}

void BankWriteCommand::ConfigureWithPattern(std::uint16_t address, std::uint32_t count, std::uint32_t pattern) {
  Configure(address, count);
  fromVariables_ = false;
  WriteWord(pattern);
}

void BankWriteCommand::Configure(std::uint16_t address, std::uint32_t count) {
  SetText("@AA", address);
  count_ = count < kMaxDigitalChannels ? count : kMaxDigitalChannels;
  // One digit carries four channels. Example: count 5 gives (5+3)/4 = 2 digits; count 0 still gets
  // one digit.
  digits_ = count_ == 0 ? 1 : (count_ + 3) / 4;
}

void BankWriteCommand::FillRequest() {
  // In pattern mode, the word written at configuration is sent unchanged.
  if (fromVariables_) WriteWord(WordFromVariables(variables_, count_));
}

void BankWriteCommand::WriteWord(std::uint32_t word) {
  // Bits beyond the channels would need more digits than the word has.
  word &= StateMaskBits(StateMask::LowChannels, count_);
  char text[8];
  FormatHex(word, digits_, text);
  WriteAt(kBankWordAt, text, digits_);
}

StoreOutputsCommand::StoreOutputsCommand(bool checksum) : Command(checksum, 5, 3) {}

void StoreOutputsCommand::Build(std::uint16_t address, Slot slot) {
  // PowerOn selects the P form; any other slot selects S.
  SetText(slot == Slot::PowerOn ? "~AA5P" : "~AA5S", address);
}

PortWriteCommand::PortWriteCommand(bool checksum) : Command(checksum, 7, 3) {}

void PortWriteCommand::Configure(std::uint16_t address, VariableDb* db, const IoNode* nodes, std::uint32_t count,
                                 std::uint8_t mask) {
  // "00" reserves the two digits that FillRequest overwrites at offset 5.
  SetText("@AADO00", address);
  count_ = count < kMaxChannels ? count : kMaxChannels;
  LocateAll(variables_, db, nodes, count_);
  mask_ = mask;
}

void PortWriteCommand::FillRequest() {
  // Channels whose mask bit is clear are always sent as 0.
  const std::uint32_t byte = WordFromVariables(variables_, count_) & mask_;
  char text[8];
  FormatHex(byte, 2, text);
  WriteAt(kPortByteAt, text, 2);
}

PortDefaultsCommand::PortDefaultsCommand(bool checksum) : Command(checksum, 8, 3) {}

void PortDefaultsCommand::Build(std::uint16_t address, std::uint8_t powerOn, std::uint8_t safe) {
  char text[16];
  // Example: powerOn 0x0F and safe 0 give "~AA50F00" before the address is set.
  std::snprintf(text, sizeof text, "~AA5%02X%02X", static_cast<unsigned>(powerOn), static_cast<unsigned>(safe));
  SetText(text, address);
}

}  // namespace rio
