// What the dashboard shows besides values, computed once a second by one
// thread of the dashboard from the station image: per bus the exchanges per
// second and the wire share over the last second, per module its condition
// and mean scan time; and, at the same tick, a sample of every numeric
// variable for the trend charts (ValueHistory).
//
// Every HTTP request and event stream reads the latest result instead of
// computing its own, so five browsers cost the image no more than one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime.h"
#include "value_history.h"

namespace iohost {

// How a module is doing, for the dashboard's colours:
//   "waiting"  no exchange yet;
//   "ok"       the last exchange succeeded;
//   "failing"  the last exchanges failed, not yet more than the failure limit in a row;
//   "lost"     more failures in a row than the limit: the module is declared lost;
//   "failed"   its driver could not initialise it; it is never scanned.
const char* ConditionOf(const ModuleCounters& counters, bool initializeFailed, unsigned failureLimit);

// Whether the history keeps samples of the module at this moment.
bool Answering(const char* condition);

struct BusStatus {
  bool open = false;
  std::string state;            // "open (termios)", "closed: ..."
  std::uint64_t exchanges = 0;
  double perSecond = 0;         // over the last second
  double wirePercent = 0;       // over the last second
};

struct ModuleStatus {
  ModuleCounters counters;
  const char* condition = "waiting";
  double scanMs = -1;           // mean interval between scan starts over the last second; < 0: none
};

struct StationStatus {
  std::uint64_t timeMs = 0;     // Unix time of the tick
  std::vector<BusStatus> buses;
  std::vector<ModuleStatus> modules;
};

class StationMonitor {
 public:
  explicit StationMonitor(Runtime& runtime, unsigned periodMs = ValueHistory::kStepMs);
  ~StationMonitor();  // Stop()
  StationMonitor(const StationMonitor&) = delete;
  StationMonitor& operator=(const StationMonitor&) = delete;

  // Takes the first tick at once, then one per period.
  void Start();
  void Stop();

  StationStatus Latest() const;
  const ValueHistory& History() const { return history_; }
  // Unix time in milliseconds of a MonotonicUs time.
  std::uint64_t EpochMs(std::uint64_t monotonicUs) const;
  unsigned FailureLimit(std::size_t module) const { return failureLimits_[module]; }

  void Tick();  // one tick now (the thread's work; tests call it directly)

 private:
  void Loop();

  Runtime& runtime_;
  unsigned periodMs_;
  std::vector<unsigned> failureLimits_;
  ValueHistory history_;
  std::int64_t epochOffsetMs_ = 0;

  // the monitor thread only
  std::vector<BusCounters> previousBus_;
  std::vector<ModuleCounters> previousModule_;
  std::vector<double> lastScanMs_;  // kept through a second without a scan (slow periodic modules)
  std::uint64_t previousUs_ = 0;
  std::vector<std::vector<float>> samples_;

  mutable std::mutex mutex_;
  StationStatus latest_;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Whether a variable of this type code draws a trend (every type but STRING).
bool IsNumericType(std::uint8_t typeCode);

}  // namespace iohost
