/*
 * Answers the '@' alarm requests of an analog input module: high and low alarm settings per
 * channel, disabling an alarm or clearing its latch, and, when built with coefficients on, the
 * coefficient texts of input types 70 to 77. Each accepted setting or channel command, and each
 * Advance, re-evaluates every enabled alarm against the current input values and rebuilds the
 * context's alarmDrivenOutputs and alarmOutputLevels masks. PowerOn forgets the settings and
 * coefficient texts but keeps the latch clear counts that Describe reports.
 */
#include "alarm_part.h"

#include "analog_inputs.h"

namespace sim {
namespace {

// Coefficient texts longer than this are refused.
constexpr std::size_t kMaxCoefficientLength = 8;
constexpr std::uint8_t kFirstCoefficientType = 0x70, kLastCoefficientType = 0x77;

// Space, control characters and DEL are not printable here, so a mode, output character or
// coefficient text containing them is refused.
bool IsPrintable(char c) { return c > ' ' && c < 0x7F; }

}  // namespace

AlarmPart::AlarmPart(unsigned channels, bool coefficients)
    : channels_(channels), highClears_(channels, 0), lowClears_(channels, 0), coefficientsAnswered_(coefficients) {}

// Requests this part does not recognise return nullopt rather than a refusal, so another part can
// still answer them.
std::optional<std::string> AlarmPart::Handle(const Request& request, ModuleContext& context) {
  if (request.prefix != '@') return std::nullopt;
  const std::string& body = request.body;
  if (body.rfind("HI", 0) == 0 || body.rfind("LO", 0) == 0) return HandleSetting(request, context);
  // Exactly four characters: D or C, H or L, 'C', then the channel digit; "DHC3" disables the high
  // alarm of channel 3.
  if (body.size() == 4 && body[2] == 'C' && (body[0] == 'D' || body[0] == 'C') && (body[1] == 'H' || body[1] == 'L')) {
    return HandleChannelCommand(request, context);
  }
  if (coefficientsAnswered_ && body.rfind('S', 0) == 0) return HandleCoefficient(request, context);
  return std::nullopt;
}

// @AAHI limit C c mode O output, @AALO limit C c mode O output
std::optional<std::string> AlarmPart::HandleSetting(const Request& request, ModuleContext& context) {
  const std::string& body = request.body;
  // The shortest setting is "HI", one limit character and the five fixed characters: 8 in all.
  if (body.size() < 8) return Refuse(context);
  // The last five characters are 'C', channel, mode, 'O', output, and the limit lies between them
  // and "HI"/"LO": in "HI+05.00C1LO2" (size 13) the tail is "C1LO2" and the limit is substr(2, 6),
  // "+05.00".
  std::string_view tail = std::string_view(body).substr(body.size() - 5);
  std::string_view limitText = std::string_view(body).substr(2, body.size() - 7);
  auto channel = ParseChannel(tail[1], static_cast<unsigned>(channels_.size()));
  auto limit = ParseDecimal(limitText);
  if (tail[0] != 'C' || tail[3] != 'O' || !channel || !limit || !IsPrintable(tail[2]) || !IsPrintable(tail[4])) {
    return Refuse(context);
  }
  Alarm& alarm = body[0] == 'H' ? channels_[*channel].high : channels_[*channel].low;
  // A new setting enables the alarm and drops any latched state.
  alarm = Alarm{true, *limit, tail[2], tail[4], false};
  Evaluate(context);
  return Acknowledge(context);
}

// @AADHC c, @AADLC c disable an alarm; @AACHC c, @AACLC c clear its latch.
std::optional<std::string> AlarmPart::HandleChannelCommand(const Request& request, ModuleContext& context) {
  const std::string& body = request.body;
  auto channel = ParseChannel(body[3], static_cast<unsigned>(channels_.size()));
  if (!channel) return Refuse(context);
  Alarm& alarm = body[1] == 'H' ? channels_[*channel].high : channels_[*channel].low;
  if (body[0] == 'D') {
    alarm = Alarm{};
  } else {
    alarm.active = false;
    // Counted on every clear, even when the alarm was not latched or not enabled.
    ++(body[1] == 'H' ? highClears_ : lowClears_)[*channel];
  }
  Evaluate(context);
  return Acknowledge(context);
}

// @AAS letter T tt C text: coefficient A, B or C of input type tt (70 to 77).
std::optional<std::string> AlarmPart::HandleCoefficient(const Request& request, ModuleContext& context) {
  const std::string& body = request.body;
  // The minimum size of 7 leaves at least one character of text after 'C'.
  if (body.size() < 7 || body[2] != 'T' || body[5] != 'C') return Refuse(context);
  char letter = body[1];
  auto type = ParseHex(std::string_view(body).substr(3, 2), 2, 2);
  std::string text = body.substr(6);
  if (letter < 'A' || letter > 'C' || !type || *type < kFirstCoefficientType || *type > kLastCoefficientType ||
      text.size() > kMaxCoefficientLength) {
    return Refuse(context);
  }
  for (char c : text) {
    if (!IsPrintable(c)) return Refuse(context);
  }
  // Letters A to C map to indexes 0 to 2; the first write for a type creates its entry with the
  // other two texts empty.
  coefficients_[static_cast<std::uint8_t>(*type)][static_cast<std::size_t>(letter - 'A')] = text;
  return Acknowledge(context);
}

void AlarmPart::Advance(ModuleContext& context) { Evaluate(context); }

void AlarmPart::Evaluate(ModuleContext& context) {
  // Cleared first, so an output stops being alarm-driven as soon as no enabled alarm names it;
  // with no input bank both masks stay zero.
  context.alarmDrivenOutputs = 0;
  context.alarmOutputLevels = 0;
  if (!context.inputs) return;
  // Only channels present both here and in the input bank are evaluated.
  for (unsigned index = 0; index < channels_.size() && index < context.inputs->Count(); ++index) {
    double value = context.inputs->Value(index, context.now, context);
    for (Alarm* alarm : {&channels_[index].high, &channels_[index].low}) {
      if (!alarm->enabled) continue;
      // Strict comparison: a value equal to the limit is not beyond it.
      bool beyond = alarm == &channels_[index].high ? value > alarm->limit : value < alarm->limit;
      // In 'L' mode, once beyond, the alarm stays active until a clear or a new setting; other
      // modes follow the input.
      alarm->active = alarm->mode == 'L' ? (alarm->active || beyond) : beyond;
      // An output character that is not a digit below the module's digital output count drives
      // nothing; when high and low name the same output, its level is set if either is active.
      if (auto output = ParseChannel(alarm->output, context.digitalOutputCount)) {
        context.alarmDrivenOutputs |= 1u << *output;
        if (alarm->active) context.alarmOutputLevels |= 1u << *output;
      }
    }
  }
}

// highClears_ and lowClears_ are left as they are.
void AlarmPart::PowerOn(ModuleContext& context) {
  for (Channel& channel : channels_) channel = Channel{};
  coefficients_.clear();
  context.alarmDrivenOutputs = 0;
  context.alarmOutputLevels = 0;
}

void AlarmPart::Describe(const ModuleContext& /*context*/, ModuleSnapshot& snapshot) const {
  // Only grows the list, so input fields already written for these channels are kept.
  if (snapshot.analogInputs.size() < channels_.size()) snapshot.analogInputs.resize(channels_.size());
  for (std::size_t index = 0; index < channels_.size(); ++index) {
    const Channel& channel = channels_[index];
    snapshot.analogInputs[index].high = {channel.high.enabled, channel.high.limit, channel.high.mode,
                                         channel.high.output, channel.high.active};
    snapshot.analogInputs[index].low = {channel.low.enabled, channel.low.limit, channel.low.mode,
                                        channel.low.output, channel.low.active};
  }
  snapshot.clears.highLatch = highClears_;
  snapshot.clears.lowLatch = lowClears_;
  for (const auto& [type, texts] : coefficients_) {
    // Keys are the type as two hexadecimal digits, values the texts A, B, C in order.
    snapshot.coefficients[Hex2(type)] = std::vector<std::string>(texts.begin(), texts.end());
  }
}

}  // namespace sim
