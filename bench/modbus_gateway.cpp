// rio_modbus_gateway [--buses N] [--modules M] [--clients C] [--seconds S] [--soak S]
//
// The station's Modbus server under load: N buses (default 8) of M simulated
// eight-input modules each (default 8; mx43110, format 00, every channel a
// REAL) and one digital I/O module (mx43dio, its "DO 1" a coil) at 115200
// baud with wire timing, served on a free loopback port; C clients (default
// 8, libmodbus, each on its own thread and connection) read in a closed
// loop, each request sent when the previous answer is in.
//
// Reported, per request size (one module's 8 REALs: 16 input registers;
// the most one request may ask: 125), with the clients back to back and
// at a panel's pace (100 requests/s each):
//   - requests per second over all clients, and latency p50, p99, max;
//   - the buses' exchanges per second without clients and with them (the
//     server must not slow the buses down);
//   - a coil written (one client, one write at a time, while the others
//     read) until the simulator has the module's output write (its trace,
//     after the exchange's wire time);
//   - with --soak, the resident memory every 10 s while the clients go on.
#include <modbus/modbus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
#include "iohost/mqtt/loopback_port.h"
#include "modbus_server.h"
#include "runtime.h"
#include "simulation.h"
#include "simulated_station.h"
#include "station_image.h"

namespace {

using Clock = std::chrono::steady_clock;

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string StationText(unsigned port, unsigned buses, unsigned modules) {
  std::string text = "[modbus]\nlisten = \"127.0.0.1:" + std::to_string(port) + "\"\nmax_clients = 64\nwrites = true\n";
  for (unsigned b = 0; b < buses; ++b) {
    text += "\n[[bus]]\nname = \"b" + std::to_string(b) + "\"\nport = \"/dev/null\"\nbaud = 115200\ntimeout_ms = 50\n";
  }
  for (unsigned b = 0; b < buses; ++b) {
    for (unsigned a = 1; a <= modules; ++a) {
      text += "\n[[module]]\nname = \"b" + std::to_string(b) + "m" + std::to_string(a) + "\"\nbus = \"b" +
              std::to_string(b) + "\"\naddress = " + std::to_string(a) +
              "\ndriver = \"mx43110\"\nmodel = \"MX-43110\"\nparams = \"00,08,Continuous,100,1\"\n";
      for (int c = 0; c < 8; ++c) text += "  [[module.variable]]\n  name = \"AI " + std::to_string(c) + "\"\n  type = \"REAL\"\n";
    }
    text += "\n[[module]]\nname = \"b" + std::to_string(b) + "dio\"\nbus = \"b" + std::to_string(b) + "\"\naddress = " +
            std::to_string(modules + 1) + "\ndriver = \"mx43dio\"\nmodel = \"MX-43550\"\nparams = \"Continuous,100,1\"\n"
            "  [[module.variable]]\n  name = \"DI 0\"\n  type = \"BOOL\"\n"
            "  [[module.variable]]\n  name = \"DO 1\"\n  type = \"BOOL\"\n";
  }
  return text;
}

// The bank write "@AA" + the output pattern in hexadecimal (the module's
// reads carry nothing after the address).
bool IsBankWrite(std::string request) {
  while (!request.empty() && (request.back() == '\r' || request.back() == '\n')) request.pop_back();
  return request.size() > 3 && request[0] == '@' && request.find_first_not_of("0123456789ABCDEF", 3) == std::string::npos;
}

// One write probe at a time: what the simulator's trace looks for.
struct Probe {
  std::mutex mutex;
  bool active = false;
  unsigned bus = 0;
  std::string address;  // "@AA" of the digital module
  Clock::time_point wire;
  bool seen = false;
};

double Percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

std::uint64_t Exchanges(iohost::Runtime& runtime) {
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < runtime.Buses().size(); ++b) total += runtime.Image().ReadBus(b).exchanges;
  return total;
}

// Clients reading `count` registers from spread-out addresses until stop,
// back to back, or each at perClient requests per second; latencies in ms.
struct Load {
  Load(unsigned port, unsigned clients, int count, int registers, double perClient = 0) {
    for (unsigned c = 0; c < clients; ++c) {
      threads.emplace_back([this, port, c, count, registers, perClient] {
        modbus_t* context = modbus_new_tcp("127.0.0.1", static_cast<int>(port));
        modbus_set_slave(context, 1);
        if (modbus_connect(context) != 0) {
          ++failures;
          modbus_free(context);
          return;
        }
        std::vector<double> mine;
        std::uint16_t values[MODBUS_MAX_READ_REGISTERS];
        int address = static_cast<int>(c) * 16 % std::max(1, registers - count);
        auto next = Clock::now();
        while (!stop) {
          if (perClient > 0) {
            next += std::chrono::microseconds(static_cast<long>(1e6 / perClient));
            std::this_thread::sleep_until(next);
          }
          const auto start = Clock::now();
          const int n = modbus_read_input_registers(context, address, count, values);
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          if (n != count) ++failures;
          else if (recording) mine.push_back(ms);
          address = (address + 16) % std::max(1, registers - count);
        }
        modbus_close(context);
        modbus_free(context);
        std::lock_guard<std::mutex> lock(mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
  }
  void Finish() {
    stop = true;
    for (auto& thread : threads) thread.join();
    threads.clear();
    std::sort(latencies.begin(), latencies.end());
  }
  std::atomic<bool> stop{false};
  std::atomic<bool> recording{false};
  std::atomic<std::uint64_t> failures{0};
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<double> latencies;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned buses = 8, modules = 8, clients = 8;
  double seconds = 10, soak = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--buses") buses = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (arg == "--modules") modules = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (arg == "--clients") clients = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (arg == "--soak") soak = std::atof(argv[i + 1]);
  }
  if (buses == 0 || modules == 0 || clients == 0) {
    std::fprintf(stderr, "usage: rio_modbus_gateway [--buses N] [--modules M] [--clients C] [--seconds S] [--soak S]\n");
    return 1;
  }
  const unsigned port = loopback::FreePort();
  benchstation::SimulatedStation station;
  if (!benchstation::Start(StationText(port, buses, modules), station)) return 1;
  std::unique_ptr<iohost::Runtime>& runtime = station.runtime;
  iohost::Simulation& simulation = station.simulation;
  Probe probe;
  for (unsigned b = 0; b < buses; ++b) {
    simulation.BusAt(b).SetTrace([&probe, b](const std::string& request, const std::optional<std::string>&) {
      std::lock_guard<std::mutex> lock(probe.mutex);
      if (!probe.active || probe.seen || b != probe.bus || request.compare(0, 3, probe.address) != 0) return;
      if (IsBankWrite(request)) {
        probe.wire = Clock::now();
        probe.seen = true;
      }
    });
  }
  std::FILE* null = std::fopen("/dev/null", "w");
  iohost::EventLog log(null, false, nullptr, null);
  iohost::BusThreads threads(*runtime, log);
  threads.Start();
  iohost::ModbusServer server(*runtime, nullptr);
  std::string failure;
  if (!server.Start(&failure)) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  auto settle = [](double s) { std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(s * 1000))); };
  settle(3);  // every module online

  // Input registers: per mx43110 8 REALs (16) and its two state registers,
  // per digital module its two state registers.
  const int registers = static_cast<int>(buses * (modules * 18 + 2));
  std::uint64_t exchanges = Exchanges(*runtime);
  auto start = Clock::now();
  settle(seconds);
  const double busRateIdle = static_cast<double>(Exchanges(*runtime) - exchanges) /
                             std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("station: %u buses x (%u mx43110 with 8 REAL inputs + 1 mx43dio), 115200 baud, wire timing; "
              "%u clients on loopback\n",
              buses, modules, clients);
  std::printf("bus exchanges/s without clients: %.0f\n", busRateIdle);

  struct Phase {
    int count;
    double perClient;  // 0: back to back
  };
  for (const Phase phase : {Phase{16, 0}, Phase{125, 0}, Phase{16, 100}}) {
    const int count = phase.count;
    Load load(port, clients, count, registers, phase.perClient);
    settle(1);
    load.recording = true;
    const std::uint64_t requests = server.Status().requests;
    exchanges = Exchanges(*runtime);
    start = Clock::now();
    settle(seconds);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = static_cast<double>(server.Status().requests - requests) / elapsed;
    const double busRate = static_cast<double>(Exchanges(*runtime) - exchanges) / elapsed;
    load.recording = false;
    load.Finish();
    std::printf("read %3d registers (request 12 bytes, reply %d), %s: %.0f requests/s  latency p50 %.3f ms  "
                "p99 %.3f ms  max %.3f ms  failures %llu  bus exchanges/s %.0f\n",
                count, 9 + 2 * count, phase.perClient > 0 ? "100/s per client" : "back to back", rate, Percentile(load.latencies, 0.5), Percentile(load.latencies, 0.99),
                Percentile(load.latencies, 1.0), static_cast<unsigned long long>(load.failures.load()), busRate);
  }

  {
    // Coil b is "DO 1" of bus b's digital module; toggled, since a write that
    // changes nothing sends nothing.
    Load load(port, clients > 1 ? clients - 1 : 0, 16, registers, 100);
    modbus_t* writer = modbus_new_tcp("127.0.0.1", static_cast<int>(port));
    modbus_set_slave(writer, 1);
    std::vector<double> ms;
    std::vector<bool> output(buses, false);
    std::mt19937 random(1);
    char address[8];
    const unsigned probes = 100;
    if (modbus_connect(writer) == 0) {
      for (unsigned k = 0; k < probes; ++k) {
        const unsigned b = static_cast<unsigned>(random() % buses);
        output[b] = !output[b];
        std::snprintf(address, sizeof address, "@%02X", modules + 1);
        Clock::time_point sent;
        {
          std::lock_guard<std::mutex> lock(probe.mutex);
          probe.active = true;
          probe.seen = false;
          probe.bus = b;
          probe.address = address;
          sent = Clock::now();
        }
        if (modbus_write_bit(writer, static_cast<int>(b), output[b] ? 1 : 0) != 1) continue;
        for (int i = 0; i < 400; ++i) {
          settle(0.002);
          std::lock_guard<std::mutex> lock(probe.mutex);
          if (probe.seen) {
            ms.push_back(std::chrono::duration<double, std::milli>(probe.wire - sent).count());
            break;
          }
        }
        std::lock_guard<std::mutex> lock(probe.mutex);
        probe.active = false;
      }
    }
    modbus_close(writer);
    modbus_free(writer);
    load.Finish();
    std::sort(ms.begin(), ms.end());
    std::printf("coil written to the module's output write on the wire (%u other clients at 100/s): n=%zu/%u  "
                "p50 %.1f ms  p99 %.1f ms  max %.1f ms\n",
                clients > 1 ? clients - 1 : 0, ms.size(), probes, Percentile(ms, 0.5), Percentile(ms, 0.99),
                Percentile(ms, 1.0));
  }

  if (soak > 0) {
    std::printf("soak: %.0f s, %u clients reading 16 registers; resident memory of this process "
                "(server, bus threads, simulator, clients)\n", soak, clients);
    Load load(port, clients, 16, registers);
    const auto soakStart = Clock::now();
    const long first = RssKb();
    long peak = first;
    for (;;) {
      const double t = std::chrono::duration<double>(Clock::now() - soakStart).count();
      const long rss = RssKb();
      peak = std::max(peak, rss);
      const iohost::ModbusStatus status = server.Status();
      std::printf("  t=%5.0f s  rss %ld kB  requests %llu  %.0f/s  clients %zu\n", t, rss,
                  static_cast<unsigned long long>(status.requests), status.requestsPerSecond, status.clients);
      std::fflush(stdout);
      if (t >= soak) break;
      settle(std::min(10.0, soak - t + 0.01));
    }
    load.Finish();
    std::printf("soak: rss %ld kB at the start, %ld kB at the end, %ld kB at most; failures %llu\n", first, RssKb(), peak,
                static_cast<unsigned long long>(load.failures.load()));
  }
  server.Stop();
  threads.Stop();
  simulation.Stop();
  std::fclose(null);
  return 0;
}
