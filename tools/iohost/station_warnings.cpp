#include "station_warnings.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "commands.h"
#include "host/abi.h"
#include "simulation.h"

namespace iohost {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool HasEmptyToken(const std::string& params) {
  return !params.empty() &&
         (params.front() == ',' || params.back() == ',' || params.find(",,") != std::string::npos);
}

void CheckEmptyTokens(const std::string& params, int line, const std::string& owner,
                      std::vector<station::Error>& warnings) {
  if (!HasEmptyToken(params)) return;
  warnings.push_back(
      {line, "warning: params of " + owner + " is " + Quoted(params) +
                 ": an empty token (a leading, trailing or doubled comma) is dropped, so every "
                 "later token moves one place forward; write each token, an option that is off as "
                 "\"D\""});
}

// The period the plug-in reads after the mode word; 0 when it cannot (as
// the plug-in then leaves it). The mode itself comes from the plug-in.
std::uint32_t PeriodMs(const std::string& params) {
  const std::vector<std::string> tokens = SplitCommas(params);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (strcasecmp(tokens[i].c_str(), "Periodic") != 0) continue;
    int period = 0;
    if (i + 1 < tokens.size()) std::sscanf(tokens[i + 1].c_str(), "%d", &period);
    return static_cast<std::uint32_t>(period);  // negative: about 49 days, as in the plug-in
  }
  return 0;
}

// Drivers whose modules have outputs and no inputs: in continuous mode they
// are scanned only when an output changes. The plug-ins do not tell the
// host which groups they hold; the catalogue's roles do.
bool IsOutputOnlyDriver(const std::string& driver) {
  const catalogue::Driver* entry = catalogue::FindDriver(DeliverableOf(driver));
  if (entry == nullptr) return false;
  bool outputs = false;
  for (const catalogue::Variable& variable : entry->variables) {
    if (variable.role == catalogue::Role::kInput) return false;
    outputs = outputs || variable.role == catalogue::Role::kOutput;
  }
  return outputs;
}

std::string Seconds(std::uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

// Why the module can go a whole watchdog time without an exchange; empty
// when its scans keep the watchdog fed.
std::string SilenceReason(const RuntimeModule& module, const station::Bus& bus) {
  const std::uint32_t watchdogMs = module.config->watchdog * 100u;
  switch (module.scanMode) {
    case hostabi::kScanOnCall:
      return "in on-call mode it is scanned only when its \"On Call\" goes from 0 to 1";
    case hostabi::kScanPeriodic: {
      // The period counts from the end of a scan, and the next request
      // reaches the module only after the last reply: up to the bus's
      // response timeout more.
      const std::uint32_t period = PeriodMs(module.config->params);
      if (static_cast<std::uint64_t>(period) + bus.timeoutMs < watchdogMs) return "";
      return "its period of " + std::to_string(period) + " ms plus the bus's response timeout of " +
             std::to_string(bus.timeoutMs) + " ms is not shorter than that";
    }
    default:
      if (!IsOutputOnlyDriver(module.config->driver)) return "";
      return "in continuous mode a module with only outputs is scanned only when an output changes";
  }
}

void CheckWatchdog(const RuntimeModule& module, const station::Bus& bus,
                   std::vector<station::Error>& warnings) {
  const station::Module& config = *module.config;
  if (config.watchdog == 0 || module.initializeFailed) return;
  const std::string reason = SilenceReason(module, bus);
  if (reason.empty()) return;
  const std::uint32_t watchdogMs = config.watchdog * 100u;
  const std::uint32_t longest = watchdogMs > bus.timeoutMs ? watchdogMs - bus.timeoutMs : 0;
  const std::string remedy =
      longest != 0 ? "scan it \"Periodic\" with a period below " + std::to_string(longest) +
                         " ms, or remove \"watchdog\""
                   : "make \"watchdog\" longer than the bus's response timeout and scan it "
                     "\"Periodic\", or remove \"watchdog\"";
  warnings.push_back(
      {config.watchdogLine,
       "warning: module " + Quoted(config.name) + " has a host watchdog of " + Seconds(watchdogMs) +
           ", but " + reason + ": after " + Seconds(watchdogMs) +
           " without an exchange its watchdog expires and any outputs go to their safe values, "
           "while iohost still shows the old values and Connect State 0; " + remedy});
}

void CheckVariableName(const station::Module& config, const station::Variable& var,
                       std::vector<station::Error>& warnings) {
  const catalogue::Driver* driver = catalogue::FindDriver(DeliverableOf(config.driver));
  const catalogue::Model* model = driver ? catalogue::FindModel(*driver, config.model) : nullptr;
  if (model == nullptr) return;  // a driver or model the catalogue does not know: nothing to compare with
  const std::string owner = "variable " + Quoted(var.name) + " of module " + Quoted(config.name);
  const auto match = catalogue::MatchName(*driver, var.name);
  if (!match) {
    warnings.push_back({var.line, "warning: " + owner + " is not a variable name of driver " + driver->name +
                                      " (did you mean " +
                                      Quoted(catalogue::NearestName(*driver, *model, var.name)) +
                                      "?); the driver does not read or write a name it does not know"});
    return;
  }
  if (match->channel < 0) return;
  const unsigned count = catalogue::ChannelCount(*model, match->variable->channels);
  if (static_cast<unsigned>(match->channel) < count) return;
  const std::string pattern = catalogue::NameOf(*match->variable, 0);
  const std::string range =
      count == 0 ? "no channels of that kind"
                 : count == 1 ? "only channel 0" : "channels 0 to " + std::to_string(count - 1);
  warnings.push_back({var.line, "warning: " + owner + ": model " + model->name + " has " + range + " for " +
                                    Quoted(pattern.substr(0, pattern.size() - 1) + "n") +
                                    "; the driver never reads or writes " + Quoted(var.name)});
}

}  // namespace

std::vector<station::Error> StationWarnings(Runtime& runtime) {
  std::vector<station::Error> warnings;
  const station::Station& st = runtime.Station();
  for (const RuntimeModule& module : runtime.Modules()) {
    const station::Module& config = *module.config;
    CheckEmptyTokens(config.params, config.paramsLine, "module " + Quoted(config.name), warnings);
    CheckWatchdog(module, st.buses[config.busIndex], warnings);
    for (const station::Variable& var : config.variables) {
      CheckVariableName(config, var, warnings);
      CheckEmptyTokens(var.params, var.paramsLine,
                       "variable " + Quoted(var.name) + " of module " + Quoted(config.name), warnings);
    }
  }
  return warnings;
}

}  // namespace iohost
