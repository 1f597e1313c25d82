/*
 * Runs the scan and catalogue commands. Scan turns its options into a ScanPlan, with defaults of
 * every search rate, addresses 0 to 255 and checksum auto. It opens the module line at the plan's
 * first rate and hands the plan, the models of the installed plug-ins and two callbacks to
 * RunScan. While RunScan works, SIGINT and SIGTERM only set gStop, which RunScan receives, so an
 * interrupted scan still reports what it found. Results go out as JSON lines on standard output or
 * as a table, and optionally as a draft station file; Catalogue prints the built-in catalogue as
 * Markdown or as one line per model.
 */
#include "commission.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "catalogue/catalogue.h"
#include "commission_args.h"
#include "event_log.h"
#include "host/plugin_path.h"
#include "scan.h"

namespace iohost {
namespace {

// Set by OnInterrupt and read through the reference passed to RunScan; an atomic bool can be set
// in a signal handler and read elsewhere without a data race.
std::atomic<bool> gStop{false};
void OnInterrupt(int) { gStop = true; }

// Names the data format returned by DataFormat() for the table; values 0 to 2 have names, and any
// other value prints as "format 3".
const char* FormatName(unsigned format) {
  switch (format) {
    case 0: return "engineering units";
    case 1: return "percent of range";
    case 2: return "hexadecimal";
    default: return "format 3";
  }
}

// The first match stands for the module; a module whose code matched no installed model shows "-"
// here and "(none installed)" as its driver.
std::string ModelText(const FoundModule& module) {
  return module.matches.empty() ? "-" : module.matches.front().model;
}
std::string DriverText(const FoundModule& module) {
  return module.matches.empty() ? "(none installed)" : module.matches.front().driver;
}

// Builds one "module" event line by hand. Text values pass through EventLog::JsonString for
// quoting, model and driver are JSON null when nothing matched, "models" lists every match in
// order, and the four configuration fields are null when the configuration was not read.
std::string JsonModule(const FoundModule& module) {
  std::string json = "{\"event\":\"module\",\"address\":" + std::to_string(module.address) +
                     ",\"baud\":" + std::to_string(module.baud) +
                     ",\"checksum\":" + (module.checksum ? "true" : "false") +
                     ",\"code\":" + EventLog::JsonString(module.code) +
                     ",\"model\":" + (module.matches.empty() ? "null" : EventLog::JsonString(ModelText(module))) +
                     ",\"driver\":" + (module.matches.empty() ? "null" : EventLog::JsonString(DriverText(module)));
  json += ",\"models\":[";
  for (std::size_t i = 0; i < module.matches.size(); ++i) {
    json += (i ? "," : "") + EventLog::JsonString(module.matches[i].model);
  }
  json += "]";
  if (module.configuration) {
    const ModuleConfiguration& c = *module.configuration;
    // type, cc and ff carry the raw bytes as Hex2 strings, while format carries the decoded data
    // format as a number.
    json += ",\"type\":\"" + Hex2(c.type) + "\",\"cc\":\"" + Hex2(c.cc) + "\",\"ff\":\"" + Hex2(c.format) +
            "\",\"format\":" + std::to_string(c.DataFormat());
  } else {
    json += ",\"type\":null,\"cc\":null,\"ff\":null,\"format\":null";
  }
  return json + "}";
}

void PrintTable(const std::vector<FoundModule>& modules) {
  std::printf("%-9s %-7s %-8s %-9s %-13s %-16s %-4s %s\n", "ADDRESS", "BAUD", "CHECKSUM", "CODE", "MODEL",
              "DRIVER", "TYPE", "FORMAT");
  for (const FoundModule& module : modules) {
    // Shows the address both in decimal and in Hex2 form, since ParseAddress accepts either way of
    // writing it.
    const std::string address = std::to_string(module.address) + " (" + Hex2(module.address) + ")";
    std::string type = "-", format = "(configuration not read)";
    if (module.configuration) {
      type = Hex2(module.configuration->type);
      format = Hex2(module.configuration->DataFormat()) + " " + FormatName(module.configuration->DataFormat());
    }
    std::printf("%-9s %-7u %-8s %-9s %-13s %-16s %-4s %s\n", address.c_str(), module.baud,
                module.checksum ? "on" : "off", module.code.c_str(), ModelText(module).c_str(),
                DriverText(module).c_str(), type.c_str(), format.c_str());
  }
}

}  // namespace

int Scan(const Options& options) {
  std::string error;
  ScanPlan plan;
  // Each parse runs only when the one before it succeeded, so error holds the first problem and no
  // later parse can overwrite it.
  const auto rates = ParseRateList(options.baud.empty() ? "all" : options.baud, &error);
  const auto addresses = rates ? ParseAddressList(options.addresses.empty() ? "0-255" : options.addresses, &error)
                               : std::nullopt;
  const std::string checksum = options.checksum.empty() ? "auto" : options.checksum;
  if (addresses && checksum != "auto" && checksum != "on" && checksum != "off") {
    error = "--checksum \"" + checksum + "\": auto, on or off";
  }
  // Stays 0 when --timeout is absent; a value the user gives must be 1 to 10000, so a 0 here never
  // comes from the command line.
  std::optional<unsigned> timeout = 0u;
  if (error.empty() && !options.timeoutMs.empty()) timeout = ParseTimeout(options.timeoutMs, &error);
  if (!error.empty()) {
    std::cerr << "iohost scan: " << error << '\n';
    return 1;
  }
  // Reaching this point means error is empty, so every optional above holds a value.
  plan.rates = *rates;
  plan.addresses = *addresses;
  plan.checksum = checksum == "on" ? ChecksumMode::kOn : checksum == "off" ? ChecksumMode::kOff : ChecksumMode::kAuto;
  plan.timeoutMs = *timeout;

  auto line = ModuleLine::Open(options.station, plan.rates.front(), &error);
  if (line == nullptr) {
    std::cerr << "iohost scan: " << error << '\n';
    return 1;
  }
  const auto installed = InstalledModels(host::PluginSearchPath(options.pluginDirs));
  // An empty model list does not stop the scan; modules are still found and listed, only without a
  // model or driver.
  if (installed.empty()) std::cerr << "iohost scan: no plug-ins found: modules are listed without their driver\n";

  // The progress line relies on a carriage return and an erase-to-end-of-line escape, so it is
  // drawn only when standard error is a terminal and the output is not JSON.
  const bool bar = !options.json && isatty(STDERR_FILENO) != 0;
  ScanCallbacks callbacks;
  callbacks.progress = [&](const ScanProgress& p) {
    if (options.json) {
      // One event per 16 probes and at the end of each rate keeps a pipe readable.
      if (p.done % 16 != 0 && p.done != p.total) return;
      std::printf("{\"event\":\"progress\",\"baud\":%u,\"done\":%zu,\"total\":%zu,\"found\":%zu,\"seconds_left\":%.1f}\n",
                  p.baud, p.done, p.total, p.found, p.secondsLeft);
      // Flushed so that a program reading a pipe sees each event as it happens, not when the
      // output buffer fills.
      std::fflush(stdout);
    } else if (bar) {
      std::fprintf(stderr, "\r%6u baud  %zu of %zu addresses asked  %zu found  about %.0f s left\033[K", p.baud,
                   p.done, p.total, p.found, p.secondsLeft);
    }
  };
  // Text mode prints nothing per module; the table at the end shows them all.
  callbacks.found = [&](const FoundModule& module) {
    if (!options.json) return;
    std::printf("%s\n", JsonModule(module).c_str());
    std::fflush(stdout);
  };
  // Cleared so that a stop left from an earlier run cannot end this scan at once.
  gStop = false;
  // The previous handlers are kept and restored right after RunScan, so Ctrl-C outside the scan
  // behaves as it did before.
  auto previousInt = std::signal(SIGINT, OnInterrupt);
  auto previousTerm = std::signal(SIGTERM, OnInterrupt);
  const ScanOutcome outcome = RunScan(*line, plan, installed, callbacks, gStop);
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  // Erases the progress line so that the table or summary starts on a clean line.
  if (bar) std::fprintf(stderr, "\r\033[K");

  if (options.json) {
    std::printf("{\"event\":\"end\",\"found\":%zu,\"interrupted\":%s,\"seconds\":%.1f}\n", outcome.modules.size(),
                outcome.interrupted ? "true" : "false", outcome.seconds);
  } else {
    if (outcome.interrupted) std::printf("interrupted: the modules found so far\n");
    if (outcome.modules.empty()) {
      std::printf("no module answered on %s\n", options.station.c_str());
    } else {
      PrintTable(outcome.modules);
    }
    std::printf("%zu module%s in %.1f s\n", outcome.modules.size(), outcome.modules.size() == 1 ? "" : "s",
                outcome.seconds);
  }
  // The draft is written even after an interruption, from the modules found so far; a failed write
  // returns 1 instead of the interrupted status.
  if (!options.draftStation.empty()) {
    std::ofstream file(options.draftStation);
    file << DraftStation(options.station, outcome.modules);
    if (!file.good()) {
      std::cerr << "iohost scan: cannot write " << options.draftStation << '\n';
      return 1;
    }
    if (!options.json) std::printf("draft station: %s\n", options.draftStation.c_str());
  }
  return outcome.interrupted ? kExitInterrupted : 0;
}

int Catalogue(const Options& options) {
  if (options.markdown) {
    std::cout << catalogue::Markdown();
    return 0;
  }
  for (const catalogue::Driver& driver : catalogue::Drivers()) {
    std::printf("%s: %s\n", driver.name, driver.kind);
    for (const catalogue::Model& model : driver.models) {
      std::printf("  %-13s code %-8s", model.name, model.code);
      for (const catalogue::Variable* variable : catalogue::VariablesOf(driver)) {
        if (variable->channels == catalogue::Channels::kNone) continue;
        const unsigned count = catalogue::ChannelCount(model, variable->channels);
        // A channel count of 8 prints "0-7"; a model with no channels of that kind prints nothing
        // for the variable.
        if (count > 0) std::printf("  %s: 0-%u", variable->pattern, count - 1);
      }
      std::printf("\n");
    }
  }
  return 0;
}

}  // namespace iohost
