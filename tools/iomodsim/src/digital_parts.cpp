/*
 * Implements the two request forms for digital I/O on top of a shared input bank and three output
 * words. Each part's Handle either consumes a request with a reply, or returns nullopt so the
 * module offers it to other parts. Output writes are refused while the shared context is in safe
 * state. PowerOn and EnterSafeState replace the outputs with the stored patterns. Describe copies
 * inputs, counters, clear counts and driven outputs into the snapshot.
 */
#include "digital_parts.h"

namespace sim {
namespace {

// A bank counter read reports the count modulo 2^20, so 0x123456 is reported as 0x23456.
constexpr std::uint32_t kBankCounterMask = 0xFFFFF;  // five hexadecimal digits

// Bits past 31 cannot come from the word and stay false.
std::vector<bool> Bits(std::uint32_t word, unsigned count) {
  std::vector<bool> bits(count);
  for (unsigned i = 0; i < count && i < 32; ++i) bits[i] = (word >> i & 1u) != 0;
  return bits;
}

void DescribeInputs(const DigitalInputBank& inputs, std::uint64_t now, ModuleSnapshot& snapshot) {
  snapshot.digitalInputs = Bits(inputs.Levels(now), inputs.Count());
  // Cleared first so that several parts or repeated calls do not append duplicates.
  snapshot.counters.clear();
  snapshot.clears.counter.clear();
  for (unsigned channel = 0; channel < inputs.Count(); ++channel) {
    snapshot.counters.push_back(inputs.Counter(channel));
    snapshot.clears.counter.push_back(inputs.ClearsTaken(channel));
  }
}

}  // namespace

// The guard avoids shifting 1u by 32, which is undefined; a count of 4 gives 0xF.
std::uint32_t LowBits(unsigned count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

// ---- Both forms ----

void DigitalPart::Advance(ModuleContext& context) { inputs_.Advance(context.now); }

// Counters return to zero without raising the host-clear counts.
void DigitalPart::PowerOn(ModuleContext& /*context*/) {
  outputs_ = powerOn_;
  inputs_.PowerOn();
}

// The outputs become the safe pattern, and the Handle methods refuse writes while
// context.safeState is set.
void DigitalPart::EnterSafeState(ModuleContext& /*context*/) { outputs_ = safe_; }

void DigitalPart::Describe(const ModuleContext& context, ModuleSnapshot& snapshot) const {
  DescribeInputs(inputs_, context.now, snapshot);
  // Reports what the module drives, so alarm overrides in the port form are visible.
  snapshot.digitalOutputs = Bits(DrivenOutputs(context), outputCount_);
  snapshot.powerOnPattern = powerOn_;
  snapshot.safePattern = safe_;
}

// ---- Port form ----

std::uint32_t PortDigitalPart::DrivenOutputs(const ModuleContext& context) const {
  // Only real outputs can be alarm-driven. With 2 outputs, written 0b01, alarm mask 0b10 and alarm
  // levels 0b10, the result is 0b11.
  std::uint32_t driven = context.alarmDrivenOutputs & LowBits(outputCount_);
  return (outputs_ & ~driven) | (context.alarmOutputLevels & driven);
}

std::optional<std::string> PortDigitalPart::Handle(const Request& request, ModuleContext& context) {
  const std::string& body = request.body;
  std::string_view view(body);
  // The reply carries the driven outputs first, then the input levels.
  if (request.prefix == '@' && body == "DI") {
    return Acknowledge(context) + Hex2(DrivenOutputs(context)) + Hex2(inputs_.Levels(context.now));
  }
  // rfind at position 0 is a starts-with test, and the byte may not set bits above the output
  // count.
  if (request.prefix == '@' && body.rfind("DO", 0) == 0) {  // @AADO byte
    auto byte = ParseHex(view.substr(2), 2, 2);
    if (!byte || (*byte & ~LowBits(outputCount_)) != 0 || context.safeState) return Refuse(context);
    outputs_ = *byte;
    return Accept();
  }
  // Both bytes are checked before either is stored, so a bad safe byte leaves the power-on value
  // unchanged.
  if (request.prefix == '~' && body.size() == 5 && body[0] == '5') {  // ~AA5 power-on byte, safe byte
    auto powerOn = ParseHex(view.substr(1, 2), 2, 2);
    auto safe = ParseHex(view.substr(3, 2), 2, 2);
    if (!powerOn || !safe || ((*powerOn | *safe) & ~LowBits(outputCount_)) != 0) return Refuse(context);
    powerOn_ = *powerOn;
    safe_ = *safe;
    return Acknowledge(context);
  }
  // body[3] is the channel character, and body[0] picks between reading (R) and clearing (C).
  if (request.prefix == '@' && inputs_.Count() > 0 && body.size() == 4 &&
      (body.rfind("REC", 0) == 0 || body.rfind("CEC", 0) == 0)) {  // @AAREC c, @AACEC c
    auto channel = ParseChannel(body[3], inputs_.Count());
    if (!channel) return Refuse(context);
    if (body[0] == 'R') return Acknowledge(context) + HexDigits(inputs_.Counter(*channel), 8);
    inputs_.ClearCounter(*channel);
    return Acknowledge(context);
  }
  // An unknown request goes on to the module's other parts.
  return std::nullopt;
}

// ---- Bank form ----

std::optional<std::string> BankDigitalPart::Handle(const Request& request, ModuleContext& context) {
  const std::string& body = request.body;
  // Every '@' request stops here; a non-empty body goes to Write, which returns nullopt when there
  // are no outputs.
  if (request.prefix == '@') return body.empty() ? Read(context) : Write(request, context);
  // P and S copy the present outputs, and any other letter is refused.
  if (request.prefix == '~' && outputCount_ > 0 && body.size() == 2 && body[0] == '5') {
    if (body[1] == 'P') powerOn_ = outputs_;
    else if (body[1] == 'S') safe_ = outputs_;
    else return Refuse(context);
    return Acknowledge(context);
  }
  if (inputs_.Count() > 0 && (request.prefix == '#' || (request.prefix == '$' && body.rfind('C', 0) == 0))) {
    return Counter(request, context);
  }
  return std::nullopt;
}

// With 4 inputs 0b0101 and outputs 0b11, the first layout gives 0x35 as "0035". With 8 inputs or
// fewer, the inputs-only layout moves the inputs to the high byte (0x05 becomes 0x0500).
std::string BankDigitalPart::Read(const ModuleContext& context) const {
  std::uint32_t inputs = inputs_.Levels(context.now);
  unsigned n = inputs_.Count();
  switch (layout_) {
    case BankLayout::kInputsLowOutputsAbove:
      // At 32 inputs the outputs would shift out entirely, and shifting by 32 is undefined, so
      // they are left out.
      return Accept() + HexDigits(inputs | (n < 32 ? outputs_ << n : 0), n <= 8 ? 4 : 8);
    case BankLayout::kInputsOnly:
      return Accept() + HexDigits(n <= 8 ? inputs << 8 : inputs, n <= 16 ? 4 : 8);
    case BankLayout::kOutputsOnly:
    default:
      // With 8 outputs or fewer it uses two digits, otherwise one per four outputs: 12 outputs
      // give 3 digits.
      return Accept() + HexDigits(outputs_, outputCount_ <= 8 ? 2 : (outputCount_ + 3) / 4);
  }
}

// @AA word: D = outputs / 4 (rounded up) hexadecimal digits, bit i = output i.
std::optional<std::string> BankDigitalPart::Write(const Request& request, ModuleContext& context) {
  if (outputCount_ == 0) return std::nullopt;
  // 10 outputs take 3 digits, but bits 10 and 11 must be zero.
  std::size_t digits = (outputCount_ + 3) / 4;
  auto word = ParseHex(request.body, digits, digits);
  if (!word || (*word & ~LowBits(outputCount_)) != 0 || context.safeState) return Refuse(context);
  outputs_ = *word;
  return Accept();
}

// #AA channel reads a counter, $AAC channel clears it; the channel is two
// digits on modules with more than 16 inputs, one digit otherwise.
std::optional<std::string> BankDigitalPart::Counter(const Request& request, ModuleContext& context) {
  bool clear = request.prefix == '$';
  std::string_view digits = std::string_view(request.body).substr(clear ? 1 : 0);
  // The channel is hexadecimal, so with 20 inputs "13" is channel 19, and with 16 inputs "F" is
  // channel 15.
  auto channel = ParseHex(digits, CounterDigits(), CounterDigits());
  if (!channel || *channel >= inputs_.Count()) return Refuse(context);
  if (clear) {
    inputs_.ClearCounter(*channel);
    return Acknowledge(context);
  }
  return Acknowledge(context) + HexDigits(inputs_.Counter(*channel) & kBankCounterMask, 5);
}

}  // namespace sim
