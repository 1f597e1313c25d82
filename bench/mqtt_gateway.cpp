// rio_mqtt_gateway [--buses N] [--modules M] [--seconds S] [--probes P] [--soak S]
//
// The station on a broker under load: N buses (default 8) of M simulated
// modules each (default 32) at 115200 baud with wire timing, the edge node
// publishing to a mosquitto broker started here on a free loopback port, and
// a subscriber in this process. Per bus, modules 1..M-1 are eight-input
// modules (mx43110, format 00, every channel a REAL without deadband, the
// simulator's waveforms changing at every scan) and module M is a digital
// I/O module (mx43dio) that takes commands.
//
// Reported:
//   - metrics per second the node published, and the process's CPU time per
//     published metric beyond the same station without the node (both
//     phases S seconds; the subscriber's decoding counts with the node);
//   - value to DDATA: an input pinned to a new value on a random module,
//     until the subscriber has a DDATA carrying it. "total" includes waiting
//     for the module's turn in the scan; "gateway" starts when the simulator
//     has sent the reply carrying the value (its trace, after the reply's
//     wire time), i.e. what the host and the broker add;
//   - DCMD to the wire: the subscriber's client publishes a DCMD writing an
//     output, until the simulator has the write request (its trace, after
//     the exchange's wire time);
//   - with --soak, the resident memory every 10 s over the soak.
#include <mosquitto.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bus_threads.h"
#include "edge_node.h"
#include "event_log.h"
#include "host/plugin_path.h"
#include "iohost/mqtt/loopback_port.h"
#include "iomodsim/bus.h"
#include "runtime.h"
#include "simulation.h"
#include "simulated_station.h"
#include "sparkplug/sparkplug_codec.h"

namespace {

using loopback::Accepts;
using loopback::FreePort;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// mosquitto on a free loopback port, stopped by its process id.
class Broker {
 public:
  Broker() : port_(FreePort()) {
    char pattern[] = "/tmp/rio-mqtt-bench-XXXXXX";
    dir_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    chmod(dir_.c_str(), 0777);
    std::ofstream(dir_ + "/mosquitto.conf") << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
                                            << "max_queued_messages 100000\nlog_type error\n";
    pid_ = fork();
    if (pid_ == 0) {
      const std::string conf = dir_ + "/mosquitto.conf";
      execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 2000 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Broker() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  unsigned Port() const { return port_; }
  pid_t Pid() const { return pid_; }

 private:
  unsigned port_;
  std::string dir_;
  pid_t pid_ = -1;
};

std::string StationText(unsigned port, unsigned buses, unsigned modules) {
  std::string text = "[mqtt]\nbroker = \"mqtt://127.0.0.1:" + std::to_string(port) +
                     "\"\ngroup_id = \"bench\"\nedge_node_id = \"gw\"\ncommands = true\n";
  for (unsigned b = 0; b < buses; ++b) {
    text += "\n[[bus]]\nname = \"b" + std::to_string(b) + "\"\nport = \"/dev/null\"\nbaud = 115200\ntimeout_ms = 50\n";
  }
  for (unsigned b = 0; b < buses; ++b) {
    for (unsigned a = 1; a <= modules; ++a) {
      const std::string name = "b" + std::to_string(b) + "m" + std::to_string(a);
      text += "\n[[module]]\nname = \"" + name + "\"\nbus = \"b" + std::to_string(b) + "\"\naddress = " +
              std::to_string(a) + "\n";
      if (a < modules) {
        text += "driver = \"mx43110\"\nmodel = \"MX-43110\"\nparams = \"00,08,Continuous,100,1\"\n";
        for (int c = 0; c < 8; ++c) {
          text += "  [[module.variable]]\n  name = \"AI " + std::to_string(c) + "\"\n  type = \"REAL\"\n";
        }
      } else {
        text += "driver = \"mx43dio\"\nmodel = \"MX-43550\"\nparams = \"Continuous,100,1\"\n"
                "  [[module.variable]]\n  name = \"DI 0\"\n  type = \"BOOL\"\n"
                "  [[module.variable]]\n  name = \"DO 1\"\n  type = \"BOOL\"\n";
      }
    }
  }
  return text;
}

unsigned AddressOf(const std::string& request) {
  return request.size() >= 3 ? static_cast<unsigned>(std::strtoul(request.substr(1, 2).c_str(), nullptr, 16)) : 256;
}

// The bank write "@AA" + the output pattern in hexadecimal (the module's
// other requests, its reads, carry nothing after the address). Compared by
// form, not by text: writing an output back to 0 sends the very text of the
// start-up write.
bool IsBankWrite(std::string request) {
  while (!request.empty() && (request.back() == '\r' || request.back() == '\n')) request.pop_back();
  return request.size() > 3 && request[0] == '@' &&
         request.find_first_not_of("0123456789ABCDEF", 3) == std::string::npos;
}

// One probe at a time: what the simulator's trace and the subscriber look for.
struct Probe {
  std::mutex mutex;
  bool active = false;
  bool command = false;              // a DCMD probe (else a value probe)
  unsigned bus = 0, address = 0;
  std::string replyText;             // value probe: channel 0 in the reply
  float value = 0;
  std::string device;
  double start = 0, wire = 0, received = 0;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void Report(const char* what, const std::vector<double>& ms, unsigned asked) {
  std::printf("%-28s n=%zu/%u  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", what, ms.size(), asked,
              Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  unsigned buses = 8, modules = 32, probes = 100;
  double seconds = 10, soak = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--buses") buses = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (arg == "--modules") modules = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (arg == "--probes") probes = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (arg == "--soak") soak = std::atof(argv[i + 1]);
  }
  if (buses == 0 || modules < 2) {
    std::fprintf(stderr, "usage: rio_mqtt_gateway [--buses N] [--modules M>=2] [--seconds S] [--probes P] [--soak S]\n");
    return 1;
  }
  Broker broker;
  if (!Accepts(broker.Port())) {
    std::fprintf(stderr, "mosquitto did not start\n");
    return 1;
  }
  benchstation::SimulatedStation station;
  if (!benchstation::Start(StationText(broker.Port(), buses, modules), station)) return 1;
  std::unique_ptr<iohost::Runtime>& runtime = station.runtime;
  iohost::Simulation& simulation = station.simulation;
  Probe probe;
  for (unsigned b = 0; b < buses; ++b) {
    simulation.BusAt(b).SetTrace([&probe, b](const std::string& request,
                                                                   const std::optional<std::string>& reply) {
      const double now = Seconds(Clock::now());
      std::lock_guard<std::mutex> lock(probe.mutex);
      const unsigned address = AddressOf(request);
      if (!probe.active || probe.wire != 0 || b != probe.bus || address != probe.address) return;
      if (probe.command ? IsBankWrite(request)
                        : reply && reply->compare(1, probe.replyText.size(), probe.replyText) == 0) {
        probe.wire = now;
      }
    });
  }
  std::FILE* null = std::fopen("/dev/null", "w");
  iohost::EventLog log(null, false, nullptr, null);
  iohost::BusThreads threads(*runtime, log);
  threads.Start();

  // The subscriber: counts metrics, and ends a value probe.
  mosquitto_lib_init();
  std::atomic<std::uint64_t> received{0};
  mosquitto* client = mosquitto_new("bench-subscriber", true, nullptr);
  struct Context { Probe* probe; std::atomic<std::uint64_t>* received; } context{&probe, &received};
  mosquitto_user_data_set(client, &context);
  mosquitto_message_callback_set(client, [](mosquitto*, void* data, const mosquitto_message* message) {
    auto& c = *static_cast<Context*>(data);
    const double now = Seconds(Clock::now());
    sparkplug::Payload payload;
    if (!sparkplug::Decode(message->payload, static_cast<std::size_t>(message->payloadlen), payload)) return;
    c.received->fetch_add(static_cast<std::uint64_t>(payload.metrics_size()));
    std::lock_guard<std::mutex> lock(c.probe->mutex);
    if (!c.probe->active || c.probe->command || c.probe->received != 0) return;
    const std::string topic = message->topic;
    if (topic.size() < c.probe->device.size() + 1 ||
        topic.compare(topic.size() - c.probe->device.size() - 1, std::string::npos, "/" + c.probe->device) != 0) {
      return;
    }
    for (const auto& metric : payload.metrics()) {
      // The waveforms never land on the probe's value exactly.
      if (metric.value_case() == sparkplug::Metric::kFloatValue && metric.float_value() == c.probe->value) {
        c.probe->received = now;
      }
    }
  });
  mosquitto_connect(client, "127.0.0.1", static_cast<int>(broker.Port()), 30);
  mosquitto_subscribe(client, nullptr, "spBv1.0/bench/DDATA/gw/#", 0);
  mosquitto_loop_start(client);

  auto settle = [](double s) { std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(s * 1000))); };
  settle(3);  // every module online, the simulator's waveforms running

  // The station without the node, then with it.
  double cpu = CpuSeconds();
  settle(seconds);
  const double cpuWithout = CpuSeconds() - cpu;

  iohost::EdgeNode node(*runtime, *runtime->Station().mqtt, "bench", nullptr);
  std::string failure;
  if (!node.Start(&failure)) {
    std::fprintf(stderr, "edge node: %s\n", failure.c_str());
    return 1;
  }
  for (int i = 0; i < 1000 && !node.Status().online; ++i) settle(0.01);
  settle(2);
  const std::uint64_t published = node.Status().metricsPublished;
  const std::uint64_t got = received.load();
  cpu = CpuSeconds();
  const auto start = Clock::now();
  settle(seconds);
  const double cpuWith = CpuSeconds() - cpu;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double metrics = static_cast<double>(node.Status().metricsPublished - published);
  std::printf("station: %u buses x %u modules (%u x 8 REAL inputs + 1 digital I/O per bus), 115200 baud, wire timing\n",
              buses, modules, modules - 1);
  std::printf("metrics published/s: %.0f   received by the subscriber/s: %.0f   dropped: %llu\n",
              metrics / elapsed, static_cast<double>(received.load() - got) / elapsed,
              static_cast<unsigned long long>(node.Status().dropped));
  std::printf("process CPU: %.1f %% without the node, %.1f %% with it; %.2f us per published metric\n",
              100 * cpuWithout / seconds, 100 * cpuWith / elapsed,
              metrics > 0 ? (cpuWith - cpuWithout * elapsed / seconds) * 1e6 / metrics : 0.0);

  // Latency probes, one at a time.
  std::mt19937 random(1);
  std::vector<double> total, gateway, command;
  for (unsigned k = 0; k < probes; ++k) {
    const unsigned b = static_cast<unsigned>(random() % buses);
    const unsigned a = 1 + static_cast<unsigned>(random() % (modules - 1));
    const float value = static_cast<float>(k % 17) - 8.0f + 0.5f;
    char text[16];
    std::snprintf(text, sizeof text, "%+07.3f", static_cast<double>(value));
    {
      std::lock_guard<std::mutex> lock(probe.mutex);
      probe.active = true;
      probe.command = false;
      probe.bus = b;
      probe.address = a;
      probe.replyText = text;
      probe.value = value;
      probe.device = "b" + std::to_string(b) + "m" + std::to_string(a);
      probe.wire = probe.received = 0;
      probe.start = Seconds(Clock::now());
    }
    simulation.BusAt(b).PinAnalogInput(a, 0, value);
    for (int i = 0; i < 400; ++i) {
      settle(0.005);
      std::lock_guard<std::mutex> lock(probe.mutex);
      if (probe.received != 0) {
        total.push_back((probe.received - probe.start) * 1000);
        if (probe.wire != 0) gateway.push_back((probe.received - probe.wire) * 1000);
        break;
      }
    }
    simulation.BusAt(b).PinAnalogInput(a, 0, std::nullopt);
    {
      std::lock_guard<std::mutex> lock(probe.mutex);
      probe.active = false;
    }
  }
  std::vector<bool> output(buses, false);  // a write that changes nothing sends nothing: toggle
  for (unsigned k = 0; k < probes; ++k) {
    const unsigned b = static_cast<unsigned>(random() % buses);
    output[b] = !output[b];
    sparkplug::Payload payload;
    auto* metric = payload.add_metrics();
    metric->set_name("DO 1");
    sparkplug::SetValue(*metric, sparkplug::kBoolean, output[b] ? "1" : "0");
    const std::string bytes = payload.SerializeAsString();
    const std::string topic = "spBv1.0/bench/DCMD/gw/b" + std::to_string(b) + "m" + std::to_string(modules);
    {
      std::lock_guard<std::mutex> lock(probe.mutex);
      probe.active = true;
      probe.command = true;
      probe.bus = b;
      probe.address = modules;
      probe.wire = 0;
      probe.start = Seconds(Clock::now());
    }
    mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 0, false);
    for (int i = 0; i < 400; ++i) {
      settle(0.005);
      std::lock_guard<std::mutex> lock(probe.mutex);
      if (probe.wire != 0) {
        command.push_back((probe.wire - probe.start) * 1000);
        break;
      }
    }
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.active = false;
  }
  Report("value change to DDATA, total", total, probes);
  Report("  of it after the bus read", gateway, probes);
  Report("DCMD to write on the wire", command, probes);

  if (soak > 0) {
    std::printf("soak: %.0f s; resident memory of this process (node, bus threads, simulator) and of the broker\n", soak);
    const auto soakStart = Clock::now();
    long first = RssKb(getpid()), peak = first;
    for (;;) {
      const double t = std::chrono::duration<double>(Clock::now() - soakStart).count();
      const long rss = RssKb(getpid());
      peak = std::max(peak, rss);
      std::printf("  t=%5.0f s  rss %ld kB  broker %ld kB  metrics %llu  dropped %llu\n", t, rss,
                  RssKb(broker.Pid()), static_cast<unsigned long long>(node.Status().metricsPublished),
                  static_cast<unsigned long long>(node.Status().dropped));
      std::fflush(stdout);
      if (t >= soak) break;
      settle(std::min(10.0, soak - t + 0.01));
    }
    std::printf("soak: rss %ld kB at the start, %ld kB at the end, %ld kB at most\n", first, RssKb(getpid()), peak);
  }
  node.Stop();
  mosquitto_loop_stop(client, true);
  mosquitto_disconnect(client);
  mosquitto_destroy(client);
  threads.Stop();
  simulation.Stop();
  std::fclose(null);
  return 0;
}
