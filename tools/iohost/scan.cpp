/*
 * Finds which modules answer on a line and drafts a station file from what answered.
 * InstalledModels loads each plug-in on the search path to read its comma-separated model names,
 * and pairs each name with a module code taken from the catalogue or derived from the name.
 * MatchModules looks up a queried code in that list. RunScan walks the rates, then the addresses,
 * then the checksum settings, asks each address for its module code, and reads the configuration
 * of any module that answers. DraftStation groups the found modules by rate and setting, and
 * writes one bus per group with only the largest group active.
 */
#include "scan.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "catalogue/catalogue.h"
#include "commands.h"
#include "host/plugin.h"
#include "host/plugin_path.h"
#include "simulation.h"

namespace iohost {
namespace {

// "MX-43714-B4" -> "43714B4": the usual relation of display name and code.
std::string CodeFromName(const std::string& name) {
  // The code keeps what follows the first dash and drops any dashes after it, so "X-1-2" becomes
  // "12". A name with no dash is kept whole.
  const std::size_t dash = name.find('-');
  std::string code;
  for (char c : name.substr(dash == std::string::npos ? 0 : dash + 1)) {
    if (c != '-') code += c;
  }
  return code;
}

// For kAuto, the setting without checksum is tried first. RunScan stops at the first setting that
// answers, so a module that answers either way is recorded without checksum.
std::vector<bool> ChecksumSettings(ChecksumMode mode) {
  switch (mode) {
    case ChecksumMode::kOn: return {true};
    case ChecksumMode::kOff: return {false};
    case ChecksumMode::kAuto: break;
  }
  return {false, true};
}

}  // namespace

std::vector<InstalledModel> InstalledModels(const std::vector<std::string>& pluginSearchPath) {
  std::vector<InstalledModel> models;
  // DeliverableOf reduces each plug-in file to the driver name that the catalogue and station
  // files use.
  for (const std::string& file : host::ListPlugins(pluginSearchPath)) {
    const std::string driver = DeliverableOf(file);
    std::string names;
    // Loading a file that is not a driver plug-in throws, and that file then adds no entries.
    try {
      host::Plugin plugin(file);
      names = plugin.Name();
    } catch (const std::exception&) {
      continue;  // not a driver plug-in: `iohost drivers` says why
    }
    // When the driver is not in the catalogue, or a model is missing from it, the code falls back
    // to CodeFromName.
    const catalogue::Driver* known = catalogue::FindDriver(driver);
    // A plug-in that serves several models adds one entry per name, all with the same driver.
    for (const std::string& name : SplitCommas(names)) {
      const catalogue::Model* model = known ? catalogue::FindModel(*known, name) : nullptr;
      models.push_back({driver, name, model ? model->code : CodeFromName(name)});
    }
  }
  return models;
}

// The comparison ignores case and needs the whole code to match. When several entries match, they
// are kept in installed order, and DraftStation uses the first one.
std::vector<ModelMatch> MatchModules(const std::vector<InstalledModel>& installed, const std::string& code) {
  std::vector<ModelMatch> matches;
  for (const InstalledModel& model : installed) {
    if (strcasecmp(model.code.c_str(), code.c_str()) == 0) matches.push_back({model.driver, model.model});
  }
  return matches;
}

ScanOutcome RunScan(ModuleLine& line, const ScanPlan& plan, const std::vector<InstalledModel>& installed,
                    const ScanCallbacks& callbacks, const std::atomic<bool>& stop) {
  ScanOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<bool> settings = ChecksumSettings(plan.checksum);
  ScanProgress progress;
  // Each probe is one address at one rate and one setting. For example, 2 rates, 10 addresses and
  // kAuto (2 settings) give 40 probes.
  progress.total = plan.rates.size() * plan.addresses.size() * settings.size();
  auto timeoutAt = [&](unsigned baud) { return plan.timeoutMs != 0 ? plan.timeoutMs : DefaultTimeoutMs(baud); };
  // The stop flag is checked before each rate and each address, so a probe already under way
  // always finishes.
  for (std::size_t r = 0; r < plan.rates.size() && !stop; ++r) {
    const unsigned baud = plan.rates[r];
    std::string error;
    // A rate that cannot be set ends the scan at that point. Later rates are not tried, and the
    // modules found so far are returned.
    if (!line.SetBaud(baud, &error)) break;
    const unsigned timeoutMs = timeoutAt(baud);
    progress.baud = baud;
    for (unsigned address : plan.addresses) {
      if (stop) break;
      for (std::size_t s = 0; s < settings.size(); ++s) {
        const bool checksum = settings[s];
        ++progress.done;
        const auto code = line.ModuleCode(address, checksum, timeoutMs);
        // No code means the address stayed silent for the whole timeout.
        if (!code) continue;
        FoundModule module;
        module.address = address;
        module.baud = baud;
        module.checksum = checksum;
        module.code = *code;
        // A failed configuration read still records the module. DraftStation later writes a note
        // for it instead of a module block.
        module.configuration = line.ReadConfiguration(address, checksum, timeoutMs);
        module.matches = MatchModules(installed, *code);
        outcome.modules.push_back(module);
        if (callbacks.found) callbacks.found(module);
        // One module per address and rate: the other setting is not asked.
        progress.done += settings.size() - 1 - s;
        break;
      }
      progress.found = outcome.modules.size();
      double left = 0;
      // This is the number of probes left up to the end of the current rate. For example, at r = 0
      // with 10 addresses, 2 settings and 7 probes done, it is 20 - 7 = 13, and with a 100 ms
      // timeout that adds 1.3 s.
      const std::size_t leftAtThisRate = (r + 1) * plan.addresses.size() * settings.size() - progress.done;
      left += static_cast<double>(leftAtThisRate) * timeoutMs / 1000.0;
      // Each later rate adds all of its probes, priced at that rate's own timeout.
      for (std::size_t later = r + 1; later < plan.rates.size(); ++later) {
        left += static_cast<double>(plan.addresses.size() * settings.size()) * timeoutAt(plan.rates[later]) / 1000.0;
      }
      progress.secondsLeft = left;
      if (callbacks.progress) callbacks.progress(progress);
    }
  }
  // The flag records whether stop was set by the end, even if it arrived after the last probe.
  outcome.interrupted = stop;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

namespace {

// The group holds pointers into the vector passed to DraftStation, so it is valid only during that
// call.
struct LineGroup {
  unsigned baud;
  bool checksum;
  std::vector<const FoundModule*> modules;
};

// The data format and type are written as two-digit hex. Which of them appear depends on the
// driver's form, and kPlain leaves both out. The driver's draftTrailing ends every form.
std::string ModuleParams(const catalogue::Driver& driver, const ModuleConfiguration& configuration) {
  const std::string format = Hex2(configuration.DataFormat());
  const std::string type = Hex2(configuration.type);
  const std::string scan = "Continuous,100,3";
  switch (driver.form) {
    case catalogue::ParamForm::kFormat: return format + "," + scan + driver.draftTrailing;
    case catalogue::ParamForm::kFormatAndType: return format + "," + type + "," + scan + driver.draftTrailing;
    case catalogue::ParamForm::kFormatTypeAndLed:
      return format + "," + type + ",1," + scan + driver.draftTrailing;
    case catalogue::ParamForm::kPlain: break;
  }
  return scan + driver.draftTrailing;
}

std::string ChannelParams(const char* draft, const ModuleConfiguration& configuration) {
  std::string params = draft;
  const std::size_t mark = params.find("{TT}");
  // Only the first "{TT}" is replaced. A draft without the marker is copied unchanged.
  if (mark != std::string::npos) params.replace(mark, 4, Hex2(configuration.type));
  return params;
}

void AppendVariables(std::string& text, const catalogue::Driver& driver, const catalogue::Model& model,
                     const ModuleConfiguration& configuration, const std::string& prefix) {
  for (const catalogue::Variable* variable : catalogue::VariablesOf(driver)) {
    // A variable with no draftParams gets no entry in the draft.
    if (variable->draftParams == nullptr) continue;
    const std::string types = variable->types;
    // The type is the first word of the space-separated list. With no space, find returns npos and
    // the whole string is kept.
    const std::string type = types.substr(0, types.find(' '));
    const unsigned count =
        variable->channels == catalogue::Channels::kNone ? 1 : catalogue::ChannelCount(model, variable->channels);
    for (unsigned channel = 0; channel < count; ++channel) {
      text += prefix + "  [[module.variable]]\n";
      text += prefix + "  name = \"" + catalogue::NameOf(*variable, static_cast<int>(channel)) + "\"\n";
      text += prefix + "  type = \"" + type + "\"\n";
      const std::string params = ChannelParams(variable->draftParams, configuration);
      if (!params.empty()) text += prefix + "  params = \"" + params + "\"\n";
    }
  }
}

std::string BusName(const LineGroup& group) {
  // For example, 9600 with checksum gives "line9600cs", and without it gives "line9600". Groups
  // are keyed by the same pair, so each group gets its own name.
  return "line" + std::to_string(group.baud) + (group.checksum ? "cs" : "");
}

void AppendGroup(std::string& text, const std::string& port, const LineGroup& group, bool active) {
  // Inactive groups put "# " before each line. The notes for modules that cannot be drafted always
  // start with "# ", whichever group they are in.
  const std::string prefix = active ? "" : "# ";
  text += "\n" + prefix + "[[bus]]\n";
  text += prefix + "name = \"" + BusName(group) + "\"\n";
  text += prefix + "port = \"" + port + "\"\n";
  text += prefix + "baud = " + std::to_string(group.baud) + "\n";
  if (group.checksum) text += prefix + "checksum = true\n";
  for (const FoundModule* found : group.modules) {
    const std::string where = "address " + std::to_string(found->address) + " (module code " + found->code + ")";
    if (found->matches.empty()) {
      text += "\n# " + where + ": no installed driver serves this module code\n";
      continue;
    }
    if (!found->configuration) {
      text += "\n# " + where + ": its configuration could not be read; scan again\n";
      continue;
    }
    // The first match drafts the module, and the other matches are only listed in a comment.
    const ModelMatch& match = found->matches.front();
    const catalogue::Driver* driver = catalogue::FindDriver(match.driver);
    const catalogue::Model* model = driver ? catalogue::FindModel(*driver, match.model) : nullptr;
    if (driver == nullptr || model == nullptr) {
      text += "\n# " + where + ": " + match.driver + " " + match.model + " is not in the catalogue; add it by hand\n";
      continue;
    }
    text += "\n";
    if (found->matches.size() > 1) {
      text += "# the module code " + found->code + " is also that of:";
      for (std::size_t i = 1; i < found->matches.size(); ++i) {
        text += " " + found->matches[i].model + " (" + found->matches[i].driver + ")";
      }
      text += "\n";
    }
    text += prefix + "[[module]]\n";
    text += prefix + "name = \"" + match.driver + "-" + std::to_string(found->address) +
            (active ? "" : "-" + BusName(group)) + "\"\n";
    text += prefix + "bus = \"" + BusName(group) + "\"\n";
    text += prefix + "driver = \"" + match.driver + "\"\n";
    text += prefix + "address = " + std::to_string(found->address) + "\n";
    text += prefix + "model = \"" + match.model + "\"\n";
    text += prefix + "params = \"" + ModuleParams(*driver, *found->configuration) + "\"\n";
    // The flags line is written only when the driver sets flags.
    if (driver->draftFlags != 0) text += prefix + "flags = " + std::to_string(driver->draftFlags) + "\n";
    AppendVariables(text, *driver, *model, *found->configuration, prefix);
  }
}

}  // namespace

std::string DraftStation(const std::string& port, const std::vector<FoundModule>& modules) {
  std::vector<LineGroup> groups;
  for (const FoundModule& module : modules) {
    // A linear search keyed by (baud, checksum). New groups are added in the order their first
    // module was found.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const LineGroup& g) {
      return g.baud == module.baud && g.checksum == module.checksum;
    });
    if (group == groups.end()) {
      groups.push_back({module.baud, module.checksum, {}});
      group = groups.end() - 1;
    }
    group->modules.push_back(&module);
  }
  // The line carries the rate with the most modules; ties go to the first found.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const LineGroup& a, const LineGroup& b) { return a.modules.size() > b.modules.size(); });
  std::string text =
      "# Drafted by iohost scan " + port + ".\n"
      "# Module strings keep each module's data format and type code as read. Channel settings\n"
      "# (per-channel types, alarms, output ranges) cannot be read back: check them before use.\n"
      "# Running this station writes every module's configuration, and its outputs.\n";
  // The extra note appears only when there is more than one group to reconcile.
  if (groups.size() > 1) {
    text +=
        "#\n# Modules answered at more than one rate or checksum setting. A line runs at one of\n"
        "# them at a time, so only the first bus below is active; move the other modules to its\n"
        "# rate and setting with iohost configure, then uncomment them (and their bus, or\n"
        "# change their bus to the first).\n";
  }
  // The group that comes first after sorting is the only one written active.
  for (std::size_t g = 0; g < groups.size(); ++g) AppendGroup(text, port, groups[g], g == 0);
  return text;
}

}  // namespace iohost
