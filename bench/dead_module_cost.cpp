// rio_dead_module_cost [--seconds S] [--timeout MS] [BAUD ...]
//
// What one module that never answers costs the other modules of its line.
// The host's bus thread (iohost's BusThreads, as `iohost run` drives a bus)
// runs against the simulator with wire timing (sim::Bus behind a PtyServer,
// over a real pseudo-terminal), first with one live eight-input module
// (mx43110 at address 1, data format 00, checksums on: every exchange is
// "#01" + checksum + CR, 6 characters, answered by 60), then with a second
// mx43110 at address 2 that the station configures and the simulator keeps
// silent. The dead module starts offline and is sent its start-up requests
// again at every retry (once a second in continuous mode); each of them ends
// in a response timeout and whatever the host does after one.
//
// Reported per baud rate: the live module's exchanges per second alone and
// beside the dead one, the dead module's failed exchanges per second, the
// line time each failed exchange takes (the live module's loss divided by
// the failed exchanges), and the longest pause between two scans of the live
// module. Each run lasts --seconds (default 8) after both modules had their
// first exchange.
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus_threads.h"
#include "event_log.h"
#include "host/plugin_path.h"
#include "iomodsim/bus.h"
#include "iomodsim/pty_server.h"
#include "runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kLiveAddress = 1;
constexpr unsigned kDeadAddress = 2;

struct Figures {
  double liveRate = 0;   // exchanges/s of the live module
  double deadRate = 0;   // failed exchanges/s of the dead module
  double longestGapMs = 0;  // between two scan starts of the live module
  std::uint64_t liveFailures = 0;
  std::string error;
};

std::string ModuleText(const char* name, unsigned address) {
  return std::string("[[module]]\nname = \"") + name + "\"\nbus = \"bus1\"\ndriver = \"mx43110\"\naddress = " +
         std::to_string(address) + "\nmodel = \"MX-43110\"\nparams = \"00,08,Continuous,100,2\"\n" +
         "[[module.variable]]\nname = \"AI 0\"\ntype = \"REAL\"\n";
}

std::string StationText(unsigned baud, unsigned timeoutMs, bool withDead) {
  std::string text = "[[bus]]\nname = \"bus1\"\nport = \"/dev/null\"\nchecksum = true\nbaud = " +
                     std::to_string(baud) + "\ntimeout_ms = " + std::to_string(timeoutMs) + "\n";
  text += ModuleText("live", kLiveAddress);
  if (withDead) text += ModuleText("dead", kDeadAddress);
  return text;
}

struct Sample {
  std::uint64_t liveExchanges = 0, liveFailures = 0, liveScans = 0;
  std::uint64_t deadExchanges = 0, deadFailures = 0;
  Clock::time_point at;
};

Sample Take(iohost::Runtime& runtime) {
  iohost::RuntimeBus& bus = *runtime.Buses().front();
  std::lock_guard<std::mutex> lock(bus.mutex);
  Sample sample;
  const iohost::ModuleCounters& live = runtime.Modules().front().counters;
  sample.liveExchanges = live.exchanges;
  sample.liveFailures = live.failures;
  sample.liveScans = live.scans;
  if (runtime.Modules().size() > 1) {
    sample.deadExchanges = runtime.Modules()[1].counters.exchanges;
    sample.deadFailures = runtime.Modules()[1].counters.failures;
  }
  sample.at = Clock::now();
  return sample;
}

Figures Measure(unsigned baud, unsigned timeoutMs, bool withDead, double seconds) {
  Figures figures;
  sim::BusOptions options;
  options.checksum = true;
  options.baud = baud;
  options.wireTiming = true;
  sim::Bus bus(options);
  sim::PtyServer server(bus);
  if (!bus.AddModule({"mx43110", kLiveAddress, "MX-43110"}, &figures.error) ||
      (withDead && !bus.AddModule({"mx43110", kDeadAddress, "MX-43110"}, &figures.error))) {
    return figures;
  }
  if (withDead) bus.SetSilent(kDeadAddress, true);
  // The simulator's reply delay is a sleep: a fine timer slack keeps it to
  // the wire time (see wire_throughput.cpp).
  const int slack = prctl(PR_GET_TIMERSLACK);
  prctl(PR_SET_TIMERSLACK, 1UL);
  const bool started = server.Start(&figures.error);
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack > 0 ? slack : 50000));
  if (!started) return figures;

  std::vector<station::Error> errors;
  const auto st = station::Parse(StationText(baud, timeoutMs, withDead), "dead.toml", errors);
  std::unique_ptr<iohost::Runtime> runtime;
  if (st) runtime = iohost::Runtime::Build(*st, host::PluginSearchPath({}), errors, &figures.error);
  if (runtime == nullptr) {
    if (!errors.empty()) figures.error = errors.front().message;
    return figures;
  }
  runtime->Buses().front()->portPath = server.SlavePath();
  std::FILE* events = std::fopen("/dev/null", "w");
  iohost::EventLog log(events, false, nullptr, events);
  iohost::BusThreads threads(*runtime, log);
  threads.Start();

  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
  Sample first = Take(*runtime);
  while ((first.liveExchanges < 10 || (withDead && first.deadExchanges == 0)) && first.at < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    first = Take(*runtime);
  }
  if (first.at >= giveUp) figures.error = "the live module did not come online";
  // Polled every millisecond for the pauses between the live module's scans.
  Sample last = first;
  Clock::time_point lastScanSeen = first.at;
  const Clock::time_point end =
      first.at + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (figures.error.empty() && last.at < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Sample now = Take(*runtime);
    if (now.liveScans != last.liveScans) {
      figures.longestGapMs =
          std::max(figures.longestGapMs, std::chrono::duration<double, std::milli>(now.at - lastScanSeen).count());
      lastScanSeen = now.at;
    }
    last = now;
  }
  threads.Stop();
  std::fclose(events);
  const double elapsed = std::chrono::duration<double>(last.at - first.at).count();
  if (elapsed > 0) {
    figures.liveRate = (last.liveExchanges - first.liveExchanges) / elapsed;
    figures.deadRate = (last.deadFailures - first.deadFailures) / elapsed;
  }
  figures.liveFailures = last.liveFailures - first.liveFailures;
  if (withDead && last.deadExchanges != last.deadFailures) figures.error = "the silent module answered";
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 8;
  unsigned timeoutMs = 100;
  std::vector<unsigned> rates;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeoutMs = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (argv[i][0] != '-' && std::atoi(argv[i]) > 0) {
      rates.push_back(static_cast<unsigned>(std::atoi(argv[i])));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--timeout MS] [BAUD ...]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 2 || seconds > 120 || timeoutMs == 0 || timeoutMs > 10000) {
    std::fprintf(stderr, "--seconds: 2 to 120; --timeout: 1 to 10000 ms\n");
    return 2;
  }
  if (rates.empty()) rates = {9600, 115200};
  std::printf("mx43110 reads (6 + 60 characters, checksums on, 8N1), a silent mx43110 beside; "
              "timeout_ms = %u; %.0f s per run\n", timeoutMs, seconds);
  std::printf("%8s  %12s  %12s  %10s  %14s  %12s\n", "baud", "alone /s", "beside /s", "failed /s",
              "ms per failure", "longest gap");
  bool ok = true;
  for (unsigned baud : rates) {
    const Figures alone = Measure(baud, timeoutMs, false, seconds);
    const Figures beside = Measure(baud, timeoutMs, true, seconds);
    const double lost = alone.liveRate > 0 ? 1 - beside.liveRate / alone.liveRate : 0;
    const double perFailureMs = beside.deadRate > 0 ? 1000 * lost / beside.deadRate : 0;
    std::printf("%8u  %12.1f  %12.1f  %10.2f  %14.1f  %9.1f ms", baud, alone.liveRate, beside.liveRate,
                beside.deadRate, perFailureMs, beside.longestGapMs);
    for (const Figures* f : {&alone, &beside}) {
      if (!f->error.empty()) std::printf("  FAILED: %s", f->error.c_str());
      if (f->liveFailures != 0) {
        std::printf("  FAILED: %llu live exchanges failed", static_cast<unsigned long long>(f->liveFailures));
      }
      ok = ok && f->error.empty() && f->liveFailures == 0;
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return ok ? 0 : 1;
}
