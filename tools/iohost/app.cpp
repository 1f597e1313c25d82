/*
 * Parses the command line, then either runs one of the one-shot subcommands or, by default, runs a
 * station until told to stop. Prepare loads and checks the station file and builds its runtime;
 * both Check and Run use it. Run applies any --set values, optionally swaps in simulated ports,
 * and starts the dashboard, MQTT edge node and Modbus server, then the bus threads and a
 * command-reading thread. A main loop then refreshes the display until a signal, a quit command,
 * the duration or the scan count ends it. Shutdown goes in order: edge node, Modbus, dashboard,
 * bus threads, then the command reader.
 */
#include "app.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "bus_threads.h"
#include "commands.h"
#include "commission.h"
#include "dashboard_setup.h"
#include "display.h"
#include "edge_node.h"
#include "listen.h"
#include "modbus_map_command.h"
#include "modbus_server.h"
#include "host/plugin.h"
#include "host/plugin_path.h"
#include "options.h"
#include "runtime.h"
#include "simulation.h"
#include "station_warnings.h"

namespace iohost {
namespace {

// Status 2 is kept apart from 1 so a caller can tell faults in the station file from other
// failures; Check with --strict also returns it for warnings.
enum Exit { kExitOk = 0, kExitFailure = 1, kExitStationErrors = 2 };

constexpr const char* kVersion = "iohost " RIO_VERSION;

// Written only by the signal handler and polled by Run's loop; any nonzero value ends the run.
volatile std::sig_atomic_t gSignal = 0;
void OnSignal(int number) { gSignal = number; }

void PrintErrors(const std::string& path, const std::vector<station::Error>& errors) {
  for (const station::Error& error : errors) std::cerr << station::Format(path, error) << '\n';
}

// The station and its runtime, or an exit status.
std::unique_ptr<Runtime> Prepare(const Options& options, int* exitStatus) {
  // Load, Build and StationRegisterMap all add to this one vector, so every fault in the file is
  // printed together. Build and the register map run only when Load returned a station.
  std::vector<station::Error> errors;
  const auto st = station::Load(options.station, errors);
  std::string failure;
  std::unique_ptr<Runtime> runtime;
  if (st) runtime = Runtime::Build(*st, host::PluginSearchPath(options.pluginDirs), errors, &failure);
  // Overlapping Modbus addresses are faults of the file: reported with the others.
  if (st) StationRegisterMap(*st, errors);
  // Any file error discards even a runtime that was built and gives status 2. A null runtime with
  // no errors means Build failed for a reason found only in failure, which gives status 1.
  if (!errors.empty()) {
    PrintErrors(options.station, errors);
    *exitStatus = kExitStationErrors;
    runtime.reset();
  } else if (runtime == nullptr) {
    std::cerr << "iohost: " << failure << '\n';
    *exitStatus = kExitFailure;
  } else {
    // A module whose driver could not initialise it is only reported; the runtime is still
    // returned.
    for (const RuntimeModule& module : runtime->Modules()) {
      if (!module.initializeFailed) continue;
      std::cerr << options.station << ':' << module.config->line << ": module \"" << module.config->name
                << "\": its driver could not initialise it (out of memory); it is shown as failed and not scanned\n";
    }
  }
  return runtime;
}

// A file that cannot be loaded as a plug-in gets its own row and does not change the status;
// status 1 comes only when no files are found.
int Drivers(const Options& options) {
  const auto files = host::ListPlugins(host::PluginSearchPath(options.pluginDirs));
  if (files.empty()) {
    std::cerr << "iohost: no plug-ins found (build them, or use --plugins DIR)\n";
    return kExitFailure;
  }
  std::printf("%-12s %-8s %-40s %s\n", "DRIVER", "VERSION", "MODELS", "FILE");
  for (const std::string& file : files) {
    const std::string driver = DeliverableOf(file);
    try {
      host::Plugin plugin(file);
      std::printf("%-12s %-8s %-40s %s\n", driver.c_str(), plugin.Version().c_str(),
                  plugin.Name().c_str(), file.c_str());
    } catch (const std::exception& error) {
      std::printf("%-12s %-8s not a driver plug-in: %s\n", driver.c_str(), "-", error.what());
    }
  }
  return kExitOk;
}

int Check(const Options& options) {
  int status = kExitOk;
  // status keeps kExitOk unless Prepare fails and overwrites it.
  const auto runtime = Prepare(options, &status);
  if (runtime == nullptr) return status;
  const std::vector<station::Error> warnings = StationWarnings(*runtime);
  PrintErrors(options.station, warnings);
  std::size_t variables = 0;
  for (const auto& module : runtime->Modules()) variables += module.variables.size();
  std::printf("%s: %zu buses, %zu modules, %zu variables: no errors", options.station.c_str(),
              runtime->Station().buses.size(), runtime->Modules().size(), variables);
  if (!warnings.empty()) std::printf(", %zu warning%s", warnings.size(), warnings.size() == 1 ? "" : "s");
  std::printf("\n");
  // Warnings are printed and counted either way; only --strict turns them into status 2.
  if (options.strict && !warnings.empty()) {
    std::fprintf(stderr, "%s: --strict: warnings count as errors\n", options.station.c_str());
    return kExitStationErrors;
  }
  return kExitOk;
}

// Reads commands from standard input until stop is set or input ends.
void ReadCommands(Runtime& runtime, Display& display, std::atomic<bool>& stop,
                  std::atomic<bool>& quit) {
  std::string pending;
  char buffer[512];
  while (!stop.load()) {
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    // The 100 ms poll timeout makes the loop look at stop at least that often, even when no input
    // comes.
    if (poll(&entry, 1, 100) <= 0) continue;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // A read error is treated like end of input. Run keeps going; it just takes no more commands.
    if (n <= 0) return;  // end of input: keep running without commands
    // Input is collected in pending, and only complete lines are handled. Text with no newline yet
    // waits for the next read.
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::vector<std::string> words = SplitWords(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (words.empty()) continue;
      const std::string verb = words.front();
      words.erase(words.begin());
      Assignment assignment;
      std::string message;
      // Setting quit ends Run's main loop on its next pass.
      if (verb == "quit" || verb == "exit") {
        quit = true;
        return;
      } else if (verb == "set" && ParseAssignment(words, assignment)) {
        runtime.Set(assignment.module, assignment.variable, assignment.value, &message);
      } else if (verb == "get" && words.size() >= 2) {
        std::string variable;
        // The variable name is every word after the module, joined by single spaces: "get pump
        // flow rate" reads variable "flow rate" of module "pump".
        for (std::size_t i = 1; i < words.size(); ++i) variable += (i > 1 ? " " : "") + words[i];
        const auto value = runtime.Get(words[0], variable);
        message = value ? words[0] + " " + variable + " = " + *value
                        : "no variable \"" + variable + "\" in module \"" + words[0] + "\"";
      } else {
        message = "commands: set MODULE VARIABLE VALUE | get MODULE VARIABLE | quit";
      }
      display.Note(message);
    }
  }
}

int Run(const Options& options) {
  int status = kExitOk;
  const auto runtime = Prepare(options, &status);
  if (runtime == nullptr) return status;
  // Each --set is applied before any bus thread starts, and the first bad one ends the run with
  // status 1.
  for (const std::string& line : options.sets) {
    Assignment assignment;
    std::string message;
    std::vector<std::string> words = SplitWords(line);
    // A leading "set" is optional, so both --set "set m v 1" and --set "m v 1" work.
    if (!words.empty() && words.front() == "set") words.erase(words.begin());
    if (!ParseAssignment(words, assignment)) {
      std::cerr << "iohost: --set \"" << line << "\": use --set \"MODULE VARIABLE VALUE\"\n";
      return kExitFailure;
    }
    if (!runtime->Set(assignment.module, assignment.variable, assignment.value, &message)) {
      std::cerr << "iohost: --set \"" << line << "\": " << message << '\n';
      return kExitFailure;
    }
  }
  Simulation simulation;
  if (options.simulate) {
    std::string error;
    if (!simulation.Start(runtime->Station(), &error)) {
      std::cerr << "iohost: " << error << '\n';
      return kExitFailure;
    }
    // Bus b gets the simulation's port b, and echo is turned off for it.
    for (std::size_t b = 0; b < runtime->Buses().size(); ++b) {
      runtime->Buses()[b]->portPath = simulation.PortOf(b);
      runtime->Buses()[b]->echo = false;
    }
  }
  std::FILE* traceFile = nullptr;
  if (!options.traceFile.empty() && (traceFile = std::fopen(options.traceFile.c_str(), "w")) == nullptr) {
    std::cerr << "iohost: cannot write the trace file " << options.traceFile << '\n';
    return kExitFailure;
  }
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  // JSON output always wins. The table is chosen only when stdout is a terminal and neither
  // --lines nor --trace was given; every other case gets lines.
  const DisplayMode mode = options.json ? DisplayMode::kJson
                           : (terminal && !options.lines && !options.trace) ? DisplayMode::kTable
                                                                              : DisplayMode::kLines;
  // Trace output goes to the trace file when one was given, else to stdout with --trace, else
  // nowhere. The last argument is stderr in every mode but the table.
  EventLog log(stdout, options.json, traceFile != nullptr ? traceFile : options.trace ? stdout : nullptr,
               mode == DisplayMode::kTable ? nullptr : stderr);
  RecentExchanges recentExchanges;  // outlives the bus threads that fill it
  std::string dashboardError;
  const auto dashboard = StartDashboard(options, *runtime, recentExchanges, kVersion, &dashboardError);
  // A null dashboard with an empty error means no dashboard was asked for, and the run goes on
  // without one.
  if (dashboard == nullptr && !dashboardError.empty()) {
    std::cerr << "iohost: " << dashboardError << '\n';
    return kExitFailure;
  }
  if (dashboard != nullptr) log.KeepExchanges(&recentExchanges);
  const std::string title = options.station + (options.simulate ? "  (simulated modules)" : "") +
                            (dashboard != nullptr ? "  " + dashboard->Url() : std::string());
  Display display(*runtime, mode, log, title);
  log.JsonLine("{\"event\":\"start\",\"station\":" + EventLog::JsonString(options.station) +
               ",\"simulated\":" + (options.simulate ? "true" : "false") + "}");
  if (dashboard != nullptr) log.Message("http", "dashboard: " + dashboard->Url());

  // The handlers are installed before any worker thread starts, so Ctrl-C from then on ends the
  // loop through gSignal.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  BusThreads threads(*runtime, log);
  std::unique_ptr<EdgeNode> edge;
  // Messages from the edge node go to the event log in JSON mode and to the display otherwise.
  if (runtime->Station().mqtt) {
    auto report = [&log, &display](const std::string& text) {
      if (log.Json()) log.Message("mqtt", text);
      else display.Note(text);
    };
    edge = std::make_unique<EdgeNode>(*runtime, *runtime->Station().mqtt, kVersion, report);
    std::string error;
    if (!edge->Start(&error)) {
      std::cerr << "iohost: " << options.station << ':' << runtime->Station().mqtt->line << ": " << error << '\n';
      return kExitFailure;
    }
    display.SetBroker(edge.get());
  }
  std::unique_ptr<ModbusServer> modbus;
  if (runtime->Station().modbus) {
    auto report = [&log, &display](const std::string& text) {
      if (log.Json()) log.Message("modbus", text);
      else display.Note(text);
    };
    modbus = std::make_unique<ModbusServer>(*runtime, report);
    std::string error;
    if (!modbus->Start(&error)) {
      std::cerr << "iohost: " << options.station << ':' << runtime->Station().modbus->line << ": " << error << '\n';
      return kExitFailure;
    }
    display.SetModbus(modbus.get());
  }
  // The bus threads start only after the edge node and the Modbus server have started, since
  // either one failing returns early.
  threads.Start();
  std::atomic<bool> stopCommands{false};
  std::atomic<bool> quit{false};
  std::thread commands(ReadCommands, std::ref(*runtime), std::ref(display), std::ref(stopCommands),
                       std::ref(quit));

  // With no --interval, the table refreshes every 500 ms and the other modes every 1000 ms.
  const unsigned intervalMs = options.intervalMs != 0 ? options.intervalMs
                              : mode == DisplayMode::kTable ? 500 : 1000;
  const auto start = std::chrono::steady_clock::now();
  auto nextRefresh = start;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // With scans set to 3, the loop ends once every module has done 3 scans, or 1 scan for an
    // on-demand module.
    const bool done = gSignal != 0 || quit.load() ||
                      (options.durationS > 0 && elapsed >= options.durationS) ||
                      (options.scans > 0 && threads.ScansDone(options.scans));
    if (done) break;
    if (now >= nextRefresh) {
      display.Refresh();
      nextRefresh = now + std::chrono::milliseconds(intervalMs);
    }
    // The 10 ms sleep bounds how late the loop notices a stop condition.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The broker hears of the end first (NDEATH), while the values are still live.
  if (edge) edge->Stop();
  if (modbus) modbus->Stop();
  if (dashboard) dashboard->Stop();
  threads.Stop();
  // The command reader is stopped only after the bus threads are joined. The join can wait up to
  // one 100 ms poll.
  stopCommands = true;
  commands.join();
  display.Refresh();  // the final state
  log.JsonLine("{\"event\":\"end\"}");
  // The simulation stops only after the bus threads that use its ports have been joined.
  simulation.Stop();
  if (traceFile != nullptr) std::fclose(traceFile);
  return kExitOk;
}

}  // namespace

int Main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, &error)) {
    std::cerr << "iohost: " << error << "\n" << kUsage;
    return kExitFailure;
  }
  // An unknown command is not an error here: anything the checks below do not match falls through
  // to Run.
  if (options.command == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  if (options.command == "version") {
    std::cout << kVersion << "\n";
    return kExitOk;
  }
  if (options.command == "drivers") return Drivers(options);
  if (options.command == "check") return Check(options);
  if (options.command == "scan") return Scan(options);
  if (options.command == "configure") return Configure(options);
  if (options.command == "catalogue") return Catalogue(options);
  if (options.command == "listen") return Listen(options);
  if (options.command == "map") return ModbusMapCommand(options);
  return Run(options);
}

}  // namespace iohost
