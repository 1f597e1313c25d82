/*
 * Implements Bus: modules are kept in adding order and found by address, and each request frame
 * becomes a reply under one mutex. Respond holds the lock only around Exchange and a copy of the
 * trace function, then sleeps the reply delay and calls the trace unlocked, so a slow reply or
 * trace does not hold up other callers. Exchange decides a frame's fate in a fixed order (frame,
 * checksum, scheduled power cycles, broadcast, address, silence, baud rate, drop) and counts it
 * once in frames and once in one outcome field, with refused and corrupted as sub-counts of
 * answered.
 */
#include "iomodsim/bus.h"

#include <algorithm>
#include <thread>

#include "fault_injector.h"
#include "families.h"
#include "iomodsim/wire_time.h"
#include "protocol.h"
#include "sim_module.h"

namespace sim {
namespace {

// Milliseconds since this function was called; SetClock with an empty clock calls it again, so
// that clock restarts at zero.
MillisecondClock SteadyClock() {
  auto start = std::chrono::steady_clock::now();
  return [start] {
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  };
}

// error may be null, in which case the message is discarded.
void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

}  // namespace

Bus::Bus(BusOptions options)
    : options_(options),
      clock_(SteadyClock()),
      faults_(std::make_unique<FaultInjector>(options.dropProbability, options.corruptProbability, options.seed)) {}

Bus::~Bus() = default;

std::uint64_t Bus::Now() const { return clock_(); }

// Linear search; addresses are unique because AddModule refuses one already in use.
SimModule* Bus::Find(unsigned address) {
  for (auto& module : modules_) {
    if (module->Address() == address) return module.get();
  }
  return nullptr;
}

bool Bus::AddModule(const ModuleSpec& spec, std::string* error) {
  return AddModule(spec, ModuleLineSettings{}, error);
}

bool Bus::AddModule(const ModuleSpec& spec, const ModuleLineSettings& settings, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked in order driver, model, address range, address in use; only the first failure's
  // message is set.
  const FamilySpec* family = FindFamily(spec.driver);
  if (!family) {
    SetError(error, "unknown driver \"" + spec.driver + "\"");
    return false;
  }
  const ModelRow* model = FindModel(*family, spec.model);
  if (!model) {
    SetError(error, "driver " + spec.driver + " has no model \"" + spec.model + "\"");
    return false;
  }
  if (spec.address > kMaxAddress) {
    SetError(error, "address " + std::to_string(spec.address) + " is above 255");
    return false;
  }
  if (Find(spec.address)) {
    SetError(error, "address " + std::to_string(spec.address) + " is already in use");
    return false;
  }
  // The module's line is the bus's options with its own baud (unless 0) and checksum (unless
  // unset) put in their place.
  BusOptions line = options_;
  if (settings.baud != 0) line.baud = settings.baud;
  if (settings.checksum) line.checksum = *settings.checksum;
  modules_.push_back(std::make_unique<SimModule>(*family, *model, spec.address, line, Now()));
  modules_.back()->SetSetupSwitchOff(settings.setupSwitchOff);
  return true;
}

// lineBaud 0: every module hears the request whatever its rate.
std::optional<std::string> Bus::Respond(const std::string& request) { return Respond(request, 0); }

std::optional<std::string> Bus::Respond(const std::string& request, unsigned lineBaud) {
  std::chrono::microseconds delay{0};
  std::optional<std::string> reply;
  TraceFunction trace;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reply = Exchange(request, lineBaud, delay);
    trace = trace_;
  }
  // Only frames that get a reply, refusals included, wait; frames with no reply return at once.
  if (reply && delay.count() > 0) std::this_thread::sleep_for(delay);
  // Called for every frame after the delay, with nullopt when there was no reply.
  if (trace) trace(request, reply);
  return reply;
}

std::optional<std::string> Bus::Exchange(const std::string& frame, unsigned lineBaud,
                                         std::chrono::microseconds& delay) {
  ++stats_.frames;
  // Each module has its own checksum setting: the frame is read without one
  // to find the address, then again the way the module reads it.
  Request request;
  // The first parse only finds the address, so a frame failing it counts as malformed before any
  // checksum is looked at.
  if (ParseFrame(frame, false, request) != FrameError::kNone) {
    ++stats_.malformed;
    return std::nullopt;
  }
  SimModule* addressed = request.broadcast ? nullptr : Find(request.address);
  // A broadcast or an unknown address is checked with the bus's checksum setting, so a bad
  // checksum there counts as a checksum error, not under noModule.
  const bool checksum = addressed ? addressed->Checksum() : options_.checksum;
  switch (ParseFrame(frame, checksum, request)) {
    case FrameError::kMalformed:
      ++stats_.malformed;
      return std::nullopt;
    case FrameError::kChecksum:
      ++stats_.checksumErrors;
      return std::nullopt;
    case FrameError::kNone:
      break;
  }
  std::uint64_t now = Now();
  // Due power cycles run before the module is examined, so a cycle that fell due earlier already
  // silences it for this frame.
  RunScheduledCycles(now);
  // A broadcast tells every module that is not silent, whatever its baud rate, that the host is
  // alive, and is never answered.
  if (request.broadcast) {
    for (auto& module : modules_) {
      if (!module->IsSilent(now)) module->HostAlive(now);
    }
    ++stats_.noModule;
    return std::nullopt;
  }
  SimModule* module = Find(request.address);
  if (!module) {
    ++stats_.noModule;
    return std::nullopt;
  }
  if (module->IsSilent(now)) {
    ++stats_.silent;
    return std::nullopt;
  }
  // Tested after silence: a silent module at another rate counts as silent.
  if (lineBaud != 0 && lineBaud != module->Baud()) {
    ++stats_.otherRate;
    return std::nullopt;
  }
  // Tested last, so dropped counts only frames a listening module would have received; the
  // module's state and request log are untouched.
  if (faults_->DropRequest()) {
    ++stats_.dropped;
    return std::nullopt;
  }
  // The reply goes out with the settings the module had when the request came.
  const unsigned baud = module->Baud();
  // The callback reports true for an address no module on the bus holds. checksum, like baud, was
  // taken before Handle, so a configuration write takes effect only for later frames.
  std::string text = module->Handle(request, now, [this](unsigned address) { return Find(address) == nullptr; });
  std::string reply = FrameReply(text, checksum);
  ++stats_.answered;
  // A reply text starting with '?' is a refusal.
  if (text[0] == '?') ++stats_.refused;
  if (faults_->CorruptReply(reply)) ++stats_.corrupted;
  delay = std::chrono::milliseconds(options_.delayMs);
  // Request and reply at the module's rate: a 5-character request and 9-character reply at 9600
  // baud 8N1 take 140 bits, 14583.3 µs rounded up to 14584, added to delayMs.
  if (options_.wireTiming) delay += WireTime(frame.size() + reply.size(), baud, options_.frame);
  return reply;
}

void Bus::RunScheduledCycles(std::uint64_t now) {
  auto due = [now](const ScheduledCycle& cycle) { return cycle.at <= now; };
  for (const ScheduledCycle& cycle : scheduled_) {
    if (!due(cycle)) continue;
    // A cycle runs at the time it fell due, not now, so its silence is measured from then; one for
    // an unknown address is simply dropped.
    if (SimModule* module = Find(cycle.address)) module->PowerCycle(cycle.at, cycle.silentMs);
  }
  // Every due cycle is removed whether or not its module existed.
  scheduled_.erase(std::remove_if(scheduled_.begin(), scheduled_.end(), due), scheduled_.end());
}

void Bus::PowerCycle(unsigned address, unsigned silentMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (SimModule* module = Find(address)) module->PowerCycle(Now(), silentMs);
}

void Bus::SchedulePowerCycle(unsigned address, unsigned afterMs, unsigned silentMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The address is not checked here; an entry for an unknown address is discarded when it falls
  // due.
  scheduled_.push_back({address, Now() + afterMs, silentMs});
}

void Bus::SetSilent(unsigned address, bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (SimModule* module = Find(address)) module->SetSilent(silent);
}

std::optional<ModuleSnapshot> Bus::Snapshot(unsigned address) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t now = Now();
  // Due cycles run here too, so a test sees a scheduled power cycle even when no frame arrives.
  RunScheduledCycles(now);
  SimModule* module = Find(address);
  if (!module) return std::nullopt;
  return module->Snapshot(now);
}

std::optional<double> Bus::AnalogOutput(unsigned address, unsigned channel) {
  // Each call takes a full snapshot under the lock.
  auto snapshot = Snapshot(address);
  if (!snapshot || channel >= snapshot->analogOutputs.size()) return std::nullopt;
  return snapshot->analogOutputs[channel].value;
}

std::optional<bool> Bus::DigitalOutput(unsigned address, unsigned channel) {
  auto snapshot = Snapshot(address);
  if (!snapshot || channel >= snapshot->digitalOutputs.size()) return std::nullopt;
  return static_cast<bool>(snapshot->digitalOutputs[channel]);
}

std::vector<std::string> Bus::Requests(unsigned address) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimModule* module = Find(address);
  if (!module) return {};
  // A copy, so later requests do not change the returned list.
  return std::vector<std::string>(module->Log().begin(), module->Log().end());
}

void Bus::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& module : modules_) module->ClearLog();
}

BusStatistics Bus::Statistics() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

bool Bus::PinAnalogInput(unsigned address, unsigned channel, std::optional<double> value) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimModule* module = Find(address);
  return module && module->PinAnalogInput(channel, value, Now());
}

bool Bus::PinDigitalInput(unsigned address, unsigned channel, std::optional<bool> value) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimModule* module = Find(address);
  return module && module->PinDigitalInput(channel, value, Now());
}

void Bus::SetClock(MillisecondClock clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function restores a steady clock that starts at zero from this call.
  clock_ = clock ? std::move(clock) : SteadyClock();
}

void Bus::SetTrace(TraceFunction trace) {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_ = std::move(trace);
}

}  // namespace sim
