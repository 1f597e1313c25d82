// rio_write_latency [--samples N] [--baud B] [--modules M]
//
// How long a value set through the host waits before its module hears it.
// The host's bus thread (iohost's BusThreads, as `iohost run` drives a bus)
// runs against the simulator with wire timing (sim::Bus behind a PtyServer,
// over a real pseudo-terminal): M digital I/O modules (mx43dio, model
// MX-43550, default 32) at addresses 1..M on one line (default 115200 baud,
// 8N1, no checksums), each scanned continuously for "DI 0" and driving
// "DO 0": every scan of a module is a bank read, and a changed output adds a
// bank write; the frame sizes are printed with the figures.
//
// At random moments (0 to 20 ms apart) the benchmark flips "DO 0" of a
// random module through the station image's write path, as `set` on
// standard input does, and takes the time from the set to the moment the
// write request was on the wire (when the simulator received it; its reply
// delay, the wire time of both frames, is taken off the trace's time).
//
// Reported: p50, p99 and the longest of these, next to what the line allows
// for them: the longest scan of one module seen on the line (from its first
// request to the next module's) and the longest single exchange. Exits 1
// when a set never reached the line or p99 is above that scan plus that
// exchange.
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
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

constexpr unsigned kBitsPerChar = 10;  // 8N1
constexpr std::chrono::milliseconds kResetGap{250};  // well above a round of the line

std::string StationText(unsigned baud, unsigned modules) {
  std::string text = "[[bus]]\nname = \"line\"\nport = \"/dev/null\"\nbaud = " + std::to_string(baud) +
                     "\ntimeout_ms = 100\n";
  for (unsigned a = 1; a <= modules; ++a) {
    text += "[[module]]\nname = \"dio" + std::to_string(a) + "\"\nbus = \"line\"\ndriver = \"mx43dio\"\naddress = " +
            std::to_string(a) + "\nmodel = \"MX-43550\"\nparams = \"Continuous,100,3\"\n" +
            "[[module.variable]]\nname = \"DI 0\"\ntype = \"BOOL\"\n" +
            "[[module.variable]]\nname = \"DO 0\"\ntype = \"BOOL\"\n";
  }
  return text;
}

unsigned AddressOf(const std::string& request) {
  if (request.size() < 3) return 0;
  return static_cast<unsigned>(std::strtoul(request.substr(1, 2).c_str(), nullptr, 16));
}

// The bank write: "@AA" followed by the output digits (the read is "@AA").
bool IsBankWrite(const std::string& request) {
  const std::size_t end = request.find('\r');
  return request.size() > 0 && request[0] == '@' && (end == std::string::npos ? request.size() : end) > 3;
}

// What the simulator saw, in the order it saw it.
struct Heard {
  Clock::time_point at;  // the request was complete on the wire
  unsigned address = 0;
  bool write = false;
  double exchangeUs = 0;  // wire time of request and reply
  std::size_t requestChars = 0, replyChars = 0;
};

class LineRecorder {
 public:
  LineRecorder(unsigned baud, std::size_t capacity) : baud_(baud) { heard_.reserve(capacity); }

  void Trace(const std::string& request, const std::optional<std::string>& reply) {
    const std::size_t chars = request.size() + (reply ? reply->size() : 0);
    const double wireUs = 1e6 * static_cast<double>(chars * kBitsPerChar) / baud_;
    Heard h;
    // The simulator calls back after holding the reply for both frames'
    // wire time; the request was complete that much earlier.
    h.at = Clock::now() - std::chrono::microseconds(static_cast<long>(wireUs));
    h.address = AddressOf(request);
    h.write = IsBankWrite(request);
    h.exchangeUs = wireUs;
    h.requestChars = request.size();
    h.replyChars = reply ? reply->size() : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (heard_.size() < heard_.capacity()) heard_.push_back(h);
  }

  std::vector<Heard> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  unsigned baud_;
  std::mutex mutex_;
  std::vector<Heard> heard_;
};

struct SetPoint {
  Clock::time_point at;
  unsigned address;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  unsigned samples = 300;
  unsigned baud = 115200;
  unsigned modules = 32;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--samples") == 0 && hasValue) {
      samples = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--baud") == 0 && hasValue) {
      baud = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--modules") == 0 && hasValue) {
      modules = static_cast<unsigned>(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--samples N] [--baud B] [--modules M]\n", argv[0]);
      return 2;
    }
  }
  if (samples < 10 || samples > 100000 || baud < 1200 || modules < 1 || modules > 64) {
    std::fprintf(stderr, "--samples: 10 to 100000; --baud: 1200 and up; --modules: 1 to 64\n");
    return 2;
  }

  sim::BusOptions options;
  options.baud = baud;
  options.wireTiming = true;
  sim::Bus bus(options);
  sim::PtyServer server(bus);
  std::string error;
  for (unsigned a = 1; a <= modules; ++a) {
    if (!bus.AddModule({"mx43dio", a, "MX-43550"}, &error)) {
      std::fprintf(stderr, "simulator: %s\n", error.c_str());
      return 1;
    }
  }
  LineRecorder line(baud, 4u << 20);
  bus.SetTrace([&line](const std::string& request, const std::optional<std::string>& reply) {
    line.Trace(request, reply);
  });
  // The simulator's reply delay is a sleep: a fine timer slack keeps it to
  // the wire time (see wire_throughput.cpp).
  const int slack = prctl(PR_GET_TIMERSLACK);
  prctl(PR_SET_TIMERSLACK, 1UL);
  const bool started = server.Start(&error);
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack > 0 ? slack : 50000));
  if (!started) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }

  std::vector<station::Error> errors;
  const auto st = station::Parse(StationText(baud, modules), "write_latency.toml", errors);
  std::unique_ptr<iohost::Runtime> runtime;
  if (st) runtime = iohost::Runtime::Build(*st, host::PluginSearchPath({}), errors, &error);
  if (runtime == nullptr) {
    std::fprintf(stderr, "station: %s\n", errors.empty() ? error.c_str() : errors.front().message.c_str());
    return 1;
  }
  runtime->Buses().front()->portPath = server.SlavePath();
  std::FILE* events = std::fopen("/dev/null", "w");
  iohost::EventLog log(events, false, nullptr, events);
  iohost::BusThreads threads(*runtime, log);
  threads.Start();

  // Every module online before the first set.
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
  for (bool online = false; !online && Clock::now() < giveUp;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(runtime->Buses().front()->mutex);
    online = std::all_of(runtime->Modules().begin(), runtime->Modules().end(), [](const iohost::RuntimeModule& m) {
      return m.counters.hasStatus && m.counters.lastStatus == 0 && m.counters.scans > 2;
    });
  }
  const Clock::time_point measureFrom = Clock::now();

  std::mt19937 random(12345);
  std::uniform_int_distribution<unsigned> pickModule(1, modules);
  std::uniform_int_distribution<unsigned> pause(0, 20000);
  std::vector<bool> output(modules + 1, false);
  std::vector<Clock::time_point> lastSet(modules + 1, Clock::time_point{});
  std::vector<SetPoint> sets;
  for (unsigned n = 0; n < samples; ++n) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    // A module set again before its last write went out would merge the
    // two sets (the later value replaces the earlier), and a flip back
    // would send nothing: each module waits kResetGap between its sets.
    unsigned address = pickModule(random);
    while (Clock::now() - lastSet[address] < kResetGap) address = address % modules + 1;
    lastSet[address] = Clock::now();
    output[address] = !output[address];
    std::string message;
    const Clock::time_point at = Clock::now();
    if (!runtime->Set("dio" + std::to_string(address), "DO 0", output[address] ? "1" : "0", &message)) {
      std::fprintf(stderr, "set: %s\n", message.c_str());
      return 1;
    }
    sets.push_back({at, address});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last writes reach the line
  threads.Stop();
  std::fclose(events);

  const std::vector<Heard> heard = line.Take();
  // Each set is answered by the first bank write to its module after it.
  std::vector<double> waitsMs;
  unsigned unanswered = 0;
  for (const SetPoint& set : sets) {
    const auto write = std::find_if(heard.begin(), heard.end(), [&set](const Heard& h) {
      return h.write && h.address == set.address && h.at >= set.at;
    });
    if (write == heard.end()) {
      ++unanswered;
      continue;
    }
    waitsMs.push_back(std::chrono::duration<double, std::milli>(write->at - set.at).count());
  }
  // What the line allows: the longest stretch one module held the line (from
  // its first request to the next module's), and the longest exchange.
  double longestScanMs = 0, longestExchangeMs = 0;
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (heard[i].at < measureFrom) {
      runStart = i + 1;
      continue;
    }
    longestExchangeMs = std::max(longestExchangeMs, heard[i].exchangeUs / 1000);
    if (i > runStart && heard[i].address != heard[runStart].address) {
      longestScanMs = std::max(longestScanMs,
                               std::chrono::duration<double, std::milli>(heard[i].at - heard[runStart].at).count());
      runStart = i;
    }
  }

  // The frames as they were on the line: the last read and write seen.
  Heard read, write;
  for (const Heard& h : heard) (h.write ? write : read) = h;
  std::printf("%u x mx43dio (MX-43550) on one line at %u baud, 8N1; read %zu + %zu characters, write %zu + %zu; "
              "%u sets 0-20 ms apart, a module at most every 250 ms\n",
              modules, baud, read.requestChars, read.replyChars, write.requestChars, write.replyChars, samples);
  const double p99 = Percentile(waitsMs, 0.99);
  // The budget: a set waits for the scan in progress and one exchange.
  const bool within = unanswered == 0 && p99 <= longestScanMs + longestExchangeMs;
  std::printf("%10s  %10s  %10s  %16s  %16s  %10s  %s\n", "p50 ms", "p99 ms", "max ms", "longest scan ms",
              "longest exch ms", "unanswered", "budget (p99 <= scan + exchange)");
  std::printf("%10.2f  %10.2f  %10.2f  %16.2f  %16.2f  %10u  %s\n", Percentile(waitsMs, 0.5), p99,
              waitsMs.empty() ? 0.0 : *std::max_element(waitsMs.begin(), waitsMs.end()), longestScanMs,
              longestExchangeMs, unanswered, within ? "holds" : "MISSED");
  return within ? 0 : 1;
}
