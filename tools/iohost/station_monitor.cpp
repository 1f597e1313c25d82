/*
 * Each tick reads every bus and module from the station image, turns the counters into rates,
 * conditions and scan times, and stores the resulting StationStatus for Latest to copy out. The
 * same tick adds one float sample per variable to the history. The constructor sizes all per-bus
 * and per-module state from the runtime and fixes the offset between wall clock and MonotonicUs.
 * Start runs one tick on the caller's thread and then starts a thread that ticks once per period
 * until Stop. Only the ticking thread touches the previous-counter vectors; latest_ is shared
 * under mutex_.
 */
#include "station_monitor.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "edge_node.h"
#include "event_log.h"
#include "host/host_tree.h"
#include "host/value_text.h"
#include "line_load.h"
#include "station_image.h"

namespace iohost {
namespace {

std::int64_t NowEpochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One inner vector per module, in module order, with one flag per variable: a variable is kept
// only when it has data and a numeric type code.
std::vector<std::vector<bool>> NumericVariables(Runtime& runtime) {
  std::vector<std::vector<bool>> numeric;
  for (const RuntimeModule& module : runtime.Modules()) {
    std::vector<bool> kept;
    for (const RuntimeVariable& var : module.variables) {
      kept.push_back(var.var.data != nullptr && IsNumericType(var.config->typeCode));
    }
    numeric.push_back(std::move(kept));
  }
  return numeric;
}

}  // namespace

// The order of checks decides the result: a failed initialisation wins over any counters, and a
// module with no status yet is waiting. "lost" needs strictly more failures in a row than the
// limit, so with a limit of 3, three failures are "failing" and four are "lost".
const char* ConditionOf(const ModuleCounters& counters, bool initializeFailed, unsigned failureLimit) {
  if (initializeFailed) return "failed";
  if (!counters.hasStatus) return "waiting";
  if (counters.lastStatus == 0) return "ok";
  return counters.failuresInRow > failureLimit ? "lost" : "failing";
}

// Compares text, not pointers, so any string with the same contents matches. Only "ok" and
// "failing" count; "waiting", "lost" and "failed" make Tick store NaN samples.
bool Answering(const char* condition) {
  const std::string text(condition);
  return text == "ok" || text == "failing";
}

bool IsNumericType(std::uint8_t typeCode) {
  // A type whose ValueSize is 0 is excluded as well as strings.
  return typeCode != host::kTypeString && host::ValueSize(typeCode) != 0;
}

StationMonitor::StationMonitor(Runtime& runtime, unsigned periodMs)
    : runtime_(runtime), periodMs_(periodMs), history_(NumericVariables(runtime)),
      epochOffsetMs_(NowEpochMs() - static_cast<std::int64_t>(MonotonicUs() / 1000)) {
  for (const RuntimeModule& module : runtime.Modules()) {
    failureLimits_.push_back(FailureLimitOf(*module.config));
    // One slot per variable, numeric or not, because ValueHistory::Add indexes values[m][v] by the
    // variable's station index.
    samples_.emplace_back(module.variables.size(), 0.0f);
  }
  previousBus_.resize(runtime.Buses().size());
  previousModule_.resize(runtime.Modules().size());
  // -1 means that no scan time has been measured yet, which ModuleStatus reads as "none".
  lastScanMs_.assign(runtime.Modules().size(), -1.0);
  // The first tick's rates therefore cover the time since construction.
  previousUs_ = MonotonicUs();
}

StationMonitor::~StationMonitor() { Stop(); }

void StationMonitor::Start() {
  // The first tick runs on the caller's thread, so Latest has a filled status as soon as Start
  // returns.
  Tick();
  thread_ = std::thread(&StationMonitor::Loop, this);
}

void StationMonitor::Stop() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    // stop_ is set under wakeMutex_ so that a Loop about to wait cannot miss the notification.
    stop_ = true;
  }
  wake_.notify_all();
  // The joinable check makes a second Stop, such as the destructor's after an explicit Stop, do
  // nothing.
  if (thread_.joinable()) thread_.join();
}

void StationMonitor::Loop() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(wakeMutex_);
  for (;;) {
    // Deadlines advance by a fixed step from the first one, so the time a Tick takes does not
    // shift later ticks. If a tick overruns its period, wait_until returns at once.
    next += std::chrono::milliseconds(periodMs_);
    if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
    // Tick runs without wakeMutex_, so Stop can set stop_ while a tick is in progress.
    lock.unlock();
    Tick();
    lock.lock();
  }
}

std::uint64_t StationMonitor::EpochMs(std::uint64_t monotonicUs) const {
  return static_cast<std::uint64_t>(epochOffsetMs_ + static_cast<std::int64_t>(monotonicUs / 1000));
}

void StationMonitor::Tick() {
  StationImage& image = runtime_.Image();
  const std::uint64_t nowUs = MonotonicUs();
  // Seconds since the previous tick. perSecond is 0 when this is zero.
  const double seconds = static_cast<double>(nowUs - previousUs_) / 1e6;
  StationStatus status;
  status.timeMs = EpochMs(nowUs);
  for (std::size_t b = 0; b < runtime_.Buses().size(); ++b) {
    const BusCounters now = image.ReadBus(b);
    BusStatus bus;
    bus.open = now.portOpen;
    bus.state = now.portOpen ? std::string("open (") + now.backend + ")" : std::string("closed: ") + now.portError;
    bus.exchanges = now.exchanges;
    // Example: 1200 exchanges at the previous tick, 1250 now, over 0.5 s, gives 100 per second.
    bus.perSecond = seconds > 0 ? static_cast<double>(now.exchanges - previousBus_[b].exchanges) / seconds : 0;
    bus.wirePercent = WireSharePercent(previousBus_[b], now);
    // This is stored only after both rate figures have used the old counters.
    previousBus_[b] = now;
    status.buses.push_back(std::move(bus));
  }
  auto& modules = runtime_.Modules();
  for (std::size_t m = 0; m < modules.size(); ++m) {
    ModuleImage module = image.ReadModule(m);
    ModuleStatus entry;
    entry.counters = module.counters;
    entry.condition = ConditionOf(module.counters, module.initializeFailed, failureLimits_[m]);
    const ModuleCounters& before = previousModule_[m];
    // Example: the interval sum grew by 30000 us over 3 new intervals, giving 10 ms. With no new
    // interval, the last value is kept.
    if (module.counters.intervals > before.intervals) {
      lastScanMs_[m] = static_cast<double>(module.counters.intervalSumUs - before.intervalSumUs) / 1000.0 /
                       static_cast<double>(module.counters.intervals - before.intervals);
    }
    entry.scanMs = lastScanMs_[m];
    previousModule_[m] = module.counters;
    const bool answering = Answering(entry.condition);
    for (std::size_t v = 0; v < module.variables.size(); ++v) {
      const std::string& text = module.variables[v].text;
      // Empty text or a silent module gives NaN. strtof returns 0 for text that does not start
      // with a number.
      samples_[m][v] = answering && !text.empty() ? std::strtof(text.c_str(), nullptr)
                                                  : std::numeric_limits<float>::quiet_NaN();
    }
    status.modules.push_back(entry);
  }
  previousUs_ = nowUs;
  // The history has its own lock, so this call runs outside mutex_.
  history_.Add(status.timeMs, samples_);
  // mutex_ is held only for the move, so readers wait briefly.
  std::lock_guard<std::mutex> lock(mutex_);
  latest_ = std::move(status);
}

StationStatus StationMonitor::Latest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

}  // namespace iohost
