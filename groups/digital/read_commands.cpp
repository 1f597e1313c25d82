/*
 * Builds and decodes the two digital state reads. Each Configure step sets the request text,
 * limits the channel count to the arrays' size and, for variable targets, locates one VariableRef
 * per channel. Decode runs on each reply. It reads hexadecimal digits from Reply() and writes bit
 * i of the selected field to channel i, either into a caller's array or through the located
 * variables. A reply that is too short or not hexadecimal returns ReplyInvalid before anything is
 * written.
 */
#include "groups/digital/read_commands.h"

#include "framework/tokens.h"
#include "groups/digital/digital_channels.h"

namespace rio {
namespace {

// For mask 0 the loop stops at 31, so callers handle a zero mask before calling. For mask 0x0C
// this returns 2.
std::uint32_t LowestSetBit(std::uint32_t mask) {
  std::uint32_t bit = 0;
  while (bit < 31 && (mask & (1U << bit)) == 0) ++bit;
  return bit;
}

// For mask 0 this returns 0.
std::uint32_t HighestSetBit(std::uint32_t mask) {
  std::uint32_t bit = 31;
  while (bit > 0 && (mask & (1U << bit)) == 0) --bit;
  return bit;
}

}  // namespace

BankReadCommand::BankReadCommand(bool checksum) : Command(checksum, 3, 9) {}

void BankReadCommand::ConfigureForVariables(std::uint16_t address, VariableDb* db, const IoNode* nodes,
                                            std::uint32_t count, std::uint32_t mask) {
  // Clearing the array pointer makes Decode take the variable path.
  states_ = nullptr;
  Configure(address, count, mask);
  toVariables_ = nodes != nullptr;
  for (std::uint32_t i = 0; i < count_; ++i) variables_[i] = toVariables_ ? VariableRef(db, nodes[i]) : VariableRef();
}

void BankReadCommand::ConfigureForArray(std::uint16_t address, std::uint8_t* states, std::uint32_t count,
                                        std::uint32_t mask) {
  states_ = states;
  Configure(address, count, mask);
  toVariables_ = false;
}

void BankReadCommand::Configure(std::uint16_t address, std::uint32_t count, std::uint32_t mask) {
  SetText("@AA", address);
  count_ = count < kMaxDigitalChannels ? count : kMaxDigitalChannels;
  mask_ = mask;
  shift_ = mask == 0 ? 0 : LowestSetBit(mask);
  requiredDigits_ = 1;  // a reply without digits says nothing
  if (mask != 0 && count_ != 0) {
    // Example: mask 0xF0 and count 8 give shift 4 and lastChannelBit 11. The highest mask bit is
    // 7, so the highest bit is 7 and 2 digits are required.
    const std::uint32_t lastChannelBit = shift_ + count_ - 1;
    const std::uint32_t highestMaskBit = HighestSetBit(mask);
    const std::uint32_t highest = lastChannelBit < highestMaskBit ? lastChannelBit : highestMaskBit;
    requiredDigits_ = highest / 4 + 1;
  }
}

std::uint32_t BankReadCommand::Decode() {
  const std::uint32_t payload = PayloadLength();
  // The first reply character is not a digit, so it is excluded from the digit count.
  const std::uint32_t digits = payload > 0 ? payload - 1 : 0;
  if (digits < requiredDigits_) return ReplyInvalid;
  std::uint32_t word = 0;
  if (!ReadHexField(Reply() + 1, digits, word)) return ReplyInvalid;
  // Example: word 0x5A with mask 0xF0 gives 0x50 >> 4 = 5, so channels 0 and 2 are on.
  const std::uint32_t states = (word & mask_) >> shift_;
  for (std::uint32_t i = 0; i < count_; ++i) {
    const std::uint8_t state = static_cast<std::uint8_t>((states >> i) & 1U);
    if (states_ != nullptr) {
      states_[i] = state;
    } else if (toVariables_) {
      variables_[i].SetFromBool(state);
    }
  }
  return ReplyOk;
}

PortReadCommand::PortReadCommand(bool checksum) : Command(checksum, 5, 7) {}

void PortReadCommand::Configure(std::uint16_t address, VariableDb* db, const IoNode* nodes, std::uint32_t count,
                                std::uint8_t mask) {
  SetText("@AADI", address);
  count_ = count < kMaxChannels ? count : kMaxChannels;
  mask_ = mask;
  toVariables_ = nodes != nullptr;
  for (std::uint32_t i = 0; i < count_; ++i) variables_[i] = toVariables_ ? VariableRef(db, nodes[i]) : VariableRef();
}

std::uint32_t PortReadCommand::Decode() {
  // !AA, then the output byte at 3 and the input byte at 5.
  const std::uint32_t position = mask_ != 0 ? 3 : 5;
  // The two hex characters at the chosen position must lie inside the payload.
  if (PayloadLength() < position + 2) return ReplyInvalid;
  std::uint32_t byte = 0;
  if (!ReadHexField(Reply() + position, 2, byte)) return ReplyInvalid;
  // Without variables, the reply is still checked but nothing is stored.
  if (!toVariables_) return ReplyOk;
  for (std::uint32_t i = 0; i < count_; ++i) {
    // With mask 0, every channel is written; otherwise only the channels whose mask bit is set.
    if (mask_ != 0 && (mask_ & (1U << i)) == 0) continue;
    variables_[i].SetFromBool(static_cast<std::uint8_t>((byte >> i) & 1U));
  }
  return ReplyOk;
}

}  // namespace rio
