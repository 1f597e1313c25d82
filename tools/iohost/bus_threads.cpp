/*
 * Runs one BusWorker thread for each bus that has modules, all sharing one stop flag owned here.
 * Stop sets the flag, joins every thread and only then destroys the workers. The destructor calls
 * Stop, so no thread outlives this object. ScansDone reads module counters from the station image
 * to judge whether a scan target was reached.
 */
#include "bus_threads.h"

#include <mutex>

#include "station_image.h"

namespace iohost {

BusThreads::BusThreads(Runtime& runtime, EventLog& log) : runtime_(runtime), log_(log) {}

BusThreads::~BusThreads() { Stop(); }

void BusThreads::Start() {
  // Clearing the flag lets Start be called again after a Stop.
  stop_ = false;
  for (std::size_t b = 0; b < runtime_.Buses().size(); ++b) {
    RuntimeBus& bus = *runtime_.Buses()[b];
    if (bus.modules.empty()) continue;  // a bus nobody uses is not opened
    // The workers are kept in workers_ because each thread runs on a raw pointer to its worker.
    workers_.push_back(std::make_unique<BusWorker>(bus, b, runtime_.Image(), log_, stop_));
    threads_.emplace_back(&BusWorker::Run, workers_.back().get());
  }
}

void BusThreads::Stop() {
  stop_ = true;
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  workers_.clear();
}

bool BusThreads::ScansDone(unsigned long scans) {
  const StationImage& image = runtime_.Image();
  for (auto& bus : runtime_.Buses()) {
    for (const RuntimeModule* module : bus->modules) {
      // A module's index in the image is its offset in the contiguous Modules() storage.
      const ModuleCounters c = image.ReadCounters(static_cast<std::size_t>(module - runtime_.Modules().data()));
      const bool onDemand = module->scanMode == hostabi::kScanOnCall || c.onDemand;
      // An on-demand module counts as done after one scan. With scans set to 5, a continuous
      // module with 3 scans makes this return false.
      if (c.scans < (onDemand ? 1 : scans)) return false;
    }
  }
  return true;
}

}  // namespace iohost
