/*
 * Assembles one simulated module from its family and model as an ordered list of parts that share
 * a ModuleContext. The context holds time, address, type and format settings and the safe-state
 * flag. Each request first goes to the module-level commands (status, watchdog, model name,
 * configuration). It then goes to each part in turn, and the first reply wins; if no part replies,
 * the request is refused. Every public entry calls Advance with the caller's time first, so the
 * clock, the watchdog and every part catch up before anything is read or changed.
 */
#include "sim_module.h"

#include "alarm_part.h"
#include "analog_inputs.h"
#include "analog_outputs.h"
#include "digital_parts.h"
#include "iomodsim/line_codes.h"
#include "led_part.h"
#include "thermal_part.h"

namespace sim {
namespace {

constexpr std::uint8_t kWatchdogTripped = 0x04;  // module status after the host watchdog expired

}  // namespace

// The order in which parts are pushed is the order in which Handle offers them requests.
SimModule::SimModule(const FamilySpec& family, const ModelRow& model, unsigned address, const BusOptions& options,
                     std::uint64_t now)
    : family_(family),
      model_(model),
      baud_(options.baud),
      baudCode_(BaudCodeOf(options.baud)),
      checksum_(options.checksum) {
  context_.address = address;
  context_.now = now;
  context_.digitalOutputCount = model.digitalOutputs;
  if (model.analogInputs > 0) {
    auto inputs = std::make_unique<AnalogInputPart>(family, model.analogInputs);
    analogInputs_ = inputs.get();
    // The pointer stays valid after the unique_ptr moves into parts_, because the part itself does
    // not move.
    context_.inputs = &inputs->Bank();
    parts_.push_back(std::move(inputs));
  }
  const ThermalFeatures& thermal = family.thermal;
  if (thermal.cjcReadAndEnable || thermal.channelOffsets || thermal.moduleOffset || thermal.temperatureSettings) {
    parts_.push_back(std::make_unique<ThermalPart>(thermal, model.analogInputs));
  }
  if (family.alarms) parts_.push_back(std::make_unique<AlarmPart>(model.analogInputs, family.coefficients));
  if (family.led) parts_.push_back(std::make_unique<LedPart>());
  if (model.analogOutputs > 0) parts_.push_back(std::make_unique<AnalogOutputPart>(family, model.analogOutputs));
  if (family.digital == DigitalStyle::kPort) {
    auto port = std::make_unique<PortDigitalPart>(model.digitalInputs, model.digitalOutputs);
    // Kept so that PinDigitalInput can reach the inputs without searching parts_.
    digitalInputs_ = &port->Inputs();
    parts_.push_back(std::move(port));
  } else if (family.digital == DigitalStyle::kBank) {
    auto bank = std::make_unique<BankDigitalPart>(family.bankLayout, model.digitalInputs, model.digitalOutputs);
    digitalInputs_ = &bank->Inputs();
    parts_.push_back(std::move(bank));
  }
  // Runs after all parts exist, so each gets its PowerOn.
  ForgetConfiguration();
  lastActivity_ = now;
  // Here now equals context_.now, so this first Advance mainly gives the input banks their
  // starting time.
  Advance(now);
}

SimModule::~SimModule() = default;

std::uint8_t SimModule::ChecksumBit() const { return checksum_ ? kChecksumBit : 0; }

// Address and rate are kept. The format byte returns to just the checksum bit of the present line
// setting, and the watchdog is turned off.
void SimModule::ForgetConfiguration() {
  context_.typeCode = family_.typeCode;
  context_.formatByte = ChecksumBit();
  context_.safeState = false;
  watchdogEnabled_ = false;
  watchdogTenths_ = 0;
  for (auto& part : parts_) part->PowerOn(context_);
}

void SimModule::Advance(std::uint64_t now) {
  // The clock never goes backward, so parts and the watchdog see non-decreasing times.
  if (now > context_.now) context_.now = now;
  // Ten tenths means tripping after more than 1000 ms without host activity. It trips once, until
  // ~AA1 clears safeState, and safe patterns are applied before the parts advance.
  if (watchdogEnabled_ && watchdogTenths_ > 0 && !context_.safeState &&
      context_.now - lastActivity_ > 100ull * watchdogTenths_) {
    context_.safeState = true;
    for (auto& part : parts_) part->EnterSafeState(context_);
  }
  for (auto& part : parts_) part->Advance(context_);
}

std::string SimModule::Handle(const Request& request, std::uint64_t now, const AddressFree& addressFree) {
  Advance(now);
  // Every request counts as host activity, even one that is later refused, and the log keeps only
  // the latest kLogLength.
  lastActivity_ = context_.now;
  log_.push_back(request.text);
  if (log_.size() > kLogLength) log_.pop_front();
  if (auto reply = HandleControl(request, addressFree)) return *reply;
  for (auto& part : parts_) {
    if (auto reply = part->Handle(request, context_)) return *reply;
  }
  return Refuse(context_);
}

std::optional<std::string> SimModule::HandleControl(const Request& request, const AddressFree& addressFree) {
  const std::string& body = request.body;
  if (request.prefix == '~') {
    if (body == "0") return Acknowledge(context_) + Hex2(context_.safeState ? kWatchdogTripped : 0);
    if (body == "1") {  // reset the status: outputs take writes again
      context_.safeState = false;
      return Acknowledge(context_);
    }
    // Replies with the enable flag, then the timeout in tenths.
    if (body == "2") return Acknowledge(context_) + (watchdogEnabled_ ? "1" : "0") + Hex2(watchdogTenths_);
    // "3114" enables the watchdog with 0x14 = 20 tenths, 2 s.
    if (body.size() == 4 && body[0] == '3') {  // ~AA3 enable timeout (0.1 s)
      auto tenths = ParseHex(std::string_view(body).substr(2), 2, 2);
      if ((body[1] != '0' && body[1] != '1') || !tenths) return Refuse(context_);
      watchdogEnabled_ = body[1] == '1';
      watchdogTenths_ = *tenths;
      return Acknowledge(context_);
    }
    // Other '~' requests, such as ~AA5, go on to the parts.
    return std::nullopt;
  }
  if (request.prefix == '$' && body == "M") return Acknowledge(context_) + std::string(model_.code);
  if (request.prefix == '$' && body == "2") {
    return Acknowledge(context_) + Hex2(context_.typeCode) + Hex2(baudCode_) + Hex2(context_.formatByte);
  }
  // Every '%' request is handled here, so the parts never see one.
  if (request.prefix == '%') return HandleConfigurationWrite(request, addressFree);
  return std::nullopt;
}

// %AANNTTCCFF: new address, type code, baud code, format byte. The module
// takes all of them at once and listens with its new address, rate and
// checksum setting (FF bit 6) from the next request on; its reply still goes
// out with the old settings. With its set-up switch off it refuses a change
// of rate or checksum setting, as a module does.
std::string SimModule::HandleConfigurationWrite(const Request& request, const AddressFree& addressFree) {
  const std::string& body = request.body;
  // Exactly four two-digit fields: NN, TT, CC and FF.
  if (body.size() != 8) return Refuse(context_);
  std::string_view view(body);
  auto address = ParseHex(view.substr(0, 2), 2, 2);
  auto type = ParseHex(view.substr(2, 2), 2, 2);
  auto baud = ParseHex(view.substr(4, 2), 2, 2);
  auto format = ParseHex(view.substr(6, 2), 2, 2);
  if (!address || !type || !baud || !format) return Refuse(context_);
  // Only a changed baud code or a changed checksum bit counts as a line change, so repeating the
  // present values passes even with the switch off.
  const bool lineChange = *baud != baudCode_ || (*format & kChecksumBit) != ChecksumBit();
  // A baud code whose rate is 0 is refused.
  if (lineChange && (setupSwitchOff_ || BaudOfCode(*baud) == 0)) return Refuse(context_);
  // Keeping the present address needs no check; a new address must be free on the bus.
  if (*address != context_.address && !addressFree(*address)) return Refuse(context_);
  if (*baud != baudCode_) {
    baudCode_ = static_cast<std::uint8_t>(*baud);
    baud_ = BaudOfCode(*baud);
  }
  checksum_ = (*format & kChecksumBit) != 0;
  context_.address = *address;
  context_.typeCode = static_cast<std::uint8_t>(*type);
  context_.formatByte = static_cast<std::uint8_t>(*format);
  return Acknowledge(context_);
}

// Restarts the watchdog timer without a request.
void SimModule::HostAlive(std::uint64_t now) {
  Advance(now);
  lastActivity_ = context_.now;
}

// Advancing first lets a watchdog trip that was already due happen before the configuration is
// reset. The timer restarts, and the module stays silent for silentMs from now.
void SimModule::PowerCycle(std::uint64_t now, std::uint64_t silentMs) {
  Advance(now);
  ForgetConfiguration();
  lastActivity_ = context_.now;
  silentUntil_ = context_.now + silentMs;
}

// Not const, because it advances time first; each part fills in its own fields.
ModuleSnapshot SimModule::Snapshot(std::uint64_t now) {
  Advance(now);
  ModuleSnapshot snapshot;
  snapshot.driver = std::string(family_.driver);
  snapshot.model = std::string(model_.name);
  snapshot.code = std::string(model_.code);
  snapshot.address = context_.address;
  snapshot.typeCode = context_.typeCode;
  snapshot.baudCode = baudCode_;
  snapshot.formatByte = context_.formatByte;
  snapshot.watchdogEnabled = watchdogEnabled_;
  snapshot.watchdogTenths = watchdogTenths_;
  snapshot.safeState = context_.safeState;
  snapshot.silent = IsSilent(context_.now);
  for (const auto& part : parts_) part->Describe(context_, snapshot);
  return snapshot;
}

bool SimModule::PinAnalogInput(unsigned channel, std::optional<double> value, std::uint64_t now) {
  Advance(now);
  if (!analogInputs_ || !analogInputs_->Bank().Pin(channel, value)) return false;
  // Advances the parts again at the same time, so everything derived from the input takes the
  // pinned value at once.
  for (auto& part : parts_) part->Advance(context_);
  return true;
}

bool SimModule::PinDigitalInput(unsigned channel, std::optional<bool> level, std::uint64_t now) {
  Advance(now);
  // Returns false when the module has no digital inputs or the channel is out of range.
  return digitalInputs_ && digitalInputs_->Pin(channel, level, context_.now);
}

}  // namespace sim
