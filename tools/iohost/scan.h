// iohost scan: which modules answer on a line, at which address, rate and
// checksum setting, and which installed driver serves each.
//
// For each rate asked, each address and each checksum setting asked, the
// name query goes out; a module that answers has its configuration read.
// A silent address costs one response timeout per rate and checksum
// setting, so a full scan is addresses x rates x settings x timeout.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "module_line.h"

namespace iohost {

// A driver model that a module code matches.
struct ModelMatch {
  std::string driver;  // deliverable name
  std::string model;   // display name
};

// The models of the installed plug-ins: each plug-in's _GetName, with the
// module code from the catalogue (or, for a model it does not know, the
// display name without its maker prefix and dashes: "MX-43714-B4" 43714B4).
struct InstalledModel {
  std::string driver, model, code;
};
std::vector<InstalledModel> InstalledModels(const std::vector<std::string>& pluginSearchPath);
std::vector<ModelMatch> MatchModules(const std::vector<InstalledModel>& installed, const std::string& code);

struct FoundModule {
  unsigned address = 0;
  unsigned baud = 0;       // the rate it answered at
  bool checksum = false;   // the setting it answered with
  std::string code;        // module code from the name query
  std::optional<ModuleConfiguration> configuration;  // nullopt: the read failed
  std::vector<ModelMatch> matches;  // empty: no installed driver serves it
};

enum class ChecksumMode { kAuto, kOn, kOff };

struct ScanPlan {
  std::vector<unsigned> rates;      // in the order tried
  std::vector<unsigned> addresses;  // in the order tried
  ChecksumMode checksum = ChecksumMode::kAuto;
  unsigned timeoutMs = 0;           // 0: DefaultTimeoutMs of each rate
};

struct ScanProgress {
  unsigned baud = 0;
  std::size_t done = 0, total = 0;  // probes (address x rate x checksum setting)
  std::size_t found = 0;
  double secondsLeft = 0;           // if every remaining address is silent
};

struct ScanCallbacks {
  std::function<void(const ScanProgress&)> progress;  // after every address
  std::function<void(const FoundModule&)> found;
};

struct ScanOutcome {
  std::vector<FoundModule> modules;  // by rate, then address
  bool interrupted = false;
  double seconds = 0;
};

// Runs the plan on an open line; stops early when *stop becomes true.
ScanOutcome RunScan(ModuleLine& line, const ScanPlan& plan, const std::vector<InstalledModel>& installed,
                    const ScanCallbacks& callbacks, const std::atomic<bool>& stop);

// A station file that drives what was found: one bus per rate and checksum
// setting, one module per module a driver serves, its parameter string
// keeping the module's configuration, its variables from the catalogue.
// The line runs at one rate at a time, so buses beyond the first on the
// same port are written commented out.
std::string DraftStation(const std::string& port, const std::vector<FoundModule>& modules);

}  // namespace iohost
