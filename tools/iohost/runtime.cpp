/*
 * Turns a parsed station into a Runtime in a fixed order. Drivers are loaded and checked against
 * each module's model, the I/O tree is sized from every variable and then filled module by module,
 * each module gets a plug-in Module that is initialised, and the image is built last over the
 * finished modules and buses. Station errors stop the build before any Module is created. Lookups
 * and Set/Get then work on the built object by name.
 */
#include "runtime.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "commands.h"
#include "host/plugin_path.h"
#include "host/value_text.h"
#include "station_image.h"

namespace iohost {
namespace {

// Puts the separator between items only, so an empty list gives "" and a single item comes back
// unchanged.
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Loads every driver the station names, once per file. Faults go to errors
// with the line of the module that names the driver.
std::vector<host::Plugin*> LoadDrivers(const station::Station& station,
                                       const std::vector<std::string>& searchPath,
                                       std::vector<std::unique_ptr<host::Plugin>>& plugins,
                                       std::vector<station::Error>& errors) {
  // Plug-ins already loaded, keyed by resolved file, so modules that share a driver share one
  // Plugin.
  std::map<std::string, host::Plugin*> byFile;
  // Files that failed to load, with their message, so they are not tried again and each module
  // naming them gets the same error at its own line.
  std::map<std::string, std::string> loadFailures;
  std::vector<host::Plugin*> perModule;
  for (const station::Module& module : station.modules) {
    // One entry per module, in station order, left null when its driver cannot serve it; Build
    // indexes this list by module position.
    perModule.push_back(nullptr);
    const std::string file = host::FindPlugin(module.driver, searchPath);
    if (file.empty()) {
      // A driver given as a path reports that path; a bare name reports the whole search path.
      errors.push_back({module.driverLine, "unknown driver \"" + module.driver + "\" of module \"" +
                                               module.name + "\" (searched " +
                                               (module.driver.find('/') != std::string::npos
                                                    ? module.driver
                                                    : Join(searchPath, ", ")) +
                                               "; `iohost drivers` lists the drivers found)"});
      continue;
    }
    if (loadFailures.count(file) != 0) {
      errors.push_back({module.driverLine, loadFailures[file]});
      continue;
    }
    auto found = byFile.find(file);
    if (found == byFile.end()) {
      try {
        plugins.push_back(std::make_unique<host::Plugin>(file));
      } catch (const std::exception& error) {
        loadFailures[file] = "driver \"" + module.driver + "\" cannot be loaded: " + error.what();
        errors.push_back({module.driverLine, loadFailures[file]});
        continue;
      }
      found = byFile.emplace(file, plugins.back().get()).first;
    }
    host::Plugin* plugin = found->second;
    const std::vector<std::string> models = SplitCommas(plugin->Name());
    bool served = false;
    // Models are matched without regard to case against the comma-separated list that the
    // plug-in's Name gives.
    for (const std::string& model : models) served |= strcasecmp(model.c_str(), module.model.c_str()) == 0;
    if (!served) {
      errors.push_back({module.line, "model \"" + module.model + "\" of module \"" + module.name +
                                         "\" is not served by driver " + module.driver +
                                         " (models: " + Join(models, ", ") + ")"});
      continue;
    }
    perModule.back() = plugin;
  }
  return perModule;
}

}  // namespace

std::unique_ptr<Runtime> Runtime::Build(const station::Station& station,
                                        const std::vector<std::string>& pluginSearchPath,
                                        std::vector<station::Error>& errors, std::string* failure) {
  std::unique_ptr<Runtime> runtime(new Runtime());
  // The station is copied into the Runtime, so every config pointer taken below refers to this
  // copy, which lives as long as the Runtime does.
  runtime->station_ = station;
  const station::Station& st = runtime->station_;
  // Only errors added by this call count, so the caller may pass a list that already holds others.
  const std::size_t errorsBefore = errors.size();
  const std::vector<host::Plugin*> drivers =
      LoadDrivers(st, pluginSearchPath, runtime->plugins_, errors);
  if (errors.size() != errorsBefore) return nullptr;

  // Every variable is counted before the tree is created, so the tree is sized once for all of
  // them.
  host::StationTree::Capacity capacity;
  for (const station::Module& module : st.modules) {
    for (const station::Variable& var : module.variables) capacity.CountVariable(var.typeCode);
  }
  runtime->tree_ = std::make_unique<host::StationTree>(capacity);
  host::StationTree& tree = *runtime->tree_;

  for (const station::Bus& bus : st.buses) {
    auto runtimeBus = std::make_unique<RuntimeBus>();
    runtimeBus->config = &bus;
    runtimeBus->portPath = bus.port;
    runtimeBus->echo = bus.echo;
    runtime->buses_.push_back(std::move(runtimeBus));
  }
  // Sized once up front, because the bus lists keep pointers to these elements, and any later
  // growth of the vector would move them.
  runtime->modules_.resize(st.modules.size());
  for (std::size_t i = 0; i < st.modules.size(); ++i) {
    const station::Module& config = st.modules[i];
    RuntimeModule& module = runtime->modules_[i];
    module.config = &config;
    module.busIndex = config.busIndex;
    const std::size_t node = tree.AddModule(static_cast<std::uint16_t>(config.address), config.model,
                                            config.params);
    for (const station::Variable& var : config.variables) {
      RuntimeVariable entry{&var, tree.AddVariable(node, var.name, var.typeCode, var.params)};
      // An initial value is written only where the variable has storage in the database.
      if (var.initial && entry.var.data != nullptr) {
        host::EncodeValue(var.typeCode, *var.initial, entry.var.data, nullptr);  // checked by Load
      }
      module.variables.push_back(entry);
    }
    // drivers[i] is not null here, because any module without a driver added an error and Build
    // returned above.
    module.module = drivers[i]->CreateModule();
    if (module.module == nullptr) {
      *failure = "driver " + config.driver + " returned no Module for \"" + config.name + "\"";
      return nullptr;
    }
    module.module->SetWatchdogTimeout(config.watchdog);
    const bool checksum = st.buses[config.busIndex].checksum;
    if (module.module->Initialize(tree.Db(), tree.ModuleNode(node), config.flags, checksum ? 1 : 0) == 0) {
      // The plug-in could not build its commands: scanning it would send
      // only part of what the station asks for.
      module.initializeFailed = true;
      continue;
    }
    module.scanMode = module.module->GetScanMode();
    // Only modules that initialised join their bus's list, which that bus polls in turn; a failed
    // one stays in Modules() but is never scanned.
    runtime->buses_[config.busIndex]->modules.push_back(&module);
  }
  // The image is made last because it refers to the finished modules and buses.
  runtime->image_ = std::make_unique<StationImage>(*runtime);
  return runtime;
}

Runtime::~Runtime() = default;

// Searches by name in station order and returns the first module with that name, or null.
RuntimeModule* Runtime::FindModule(const std::string& name) {
  for (RuntimeModule& module : modules_) {
    if (module.config->name == name) return &module;
  }
  return nullptr;
}

RuntimeVariable* Runtime::FindVariable(RuntimeModule& module, const std::string& name) {
  for (RuntimeVariable& var : module.variables) {
    if (var.config->name == name) return &var;
  }
  return nullptr;
}

bool Runtime::Set(const std::string& moduleName, const std::string& variableName,
                  const std::string& text, std::string* message) {
  return image_->Write(moduleName, variableName, text, message);
}

std::optional<std::string> Runtime::Get(const std::string& moduleName, const std::string& variableName) {
  return image_->ReadValue(moduleName, variableName);
}

}  // namespace iohost
