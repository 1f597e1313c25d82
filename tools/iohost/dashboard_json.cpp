/*
 * Builds the dashboard API's JSON by joining strings: texts go through JsonText, trend samples
 * through JsonNumber, and rates and durations through Fixed. Only ValueTexts and StationJson read
 * the runtime. The other functions render snapshots the caller passes in. Each array puts a comma
 * before every element but the first, and each function closes the brackets it opened in its final
 * return. values[m][v] and the history's variable indices follow the runtime's module and variable
 * order, which is the order StationJson lists them in.
 */
#include "dashboard_json.h"

#include <cmath>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "display.h"
#include "host/value_text.h"
#include "host_codes.h"
#include "json_text.h"
#include "station_image.h"
#include "variable_roles.h"
#include "wire_time.h"

namespace iohost {
namespace {

// Prints with a fixed number of decimals through printf's %.*f. For example, Fixed(12.345, 1)
// gives "12.3" and Fixed(37.6, 0) gives "38"; snprintf cuts anything longer than the buffer.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Seven digits: as many as a REAL holds, and the history keeps floats.
std::string JsonNumber(double value) {
  // JSON has no tokens for NaN or infinity, so these become null before any formatting happens.
  if (!std::isfinite(value)) return "null";
  char text[64];
  // %.7g keeps at most seven significant digits and drops trailing zeros. A float 0.1 widened to
  // double prints as 0.1 rather than 0.100000001, and 12345678 prints as 1.234568e+07, which is
  // still a JSON number.
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

std::string AnswerJson(bool ok, const std::string& message) {
  // ok is written as a bare JSON literal, and the message is quoted through JsonText.
  return std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"message\":" + JsonText(message) + "}";
}

// Builds values[m][v] from one image read per module, keeping only the formatted texts. A runtime
// without modules gives an empty outer vector.
std::vector<std::vector<std::string>> ValueTexts(Runtime& runtime) {
  std::vector<std::vector<std::string>> values;
  for (std::size_t m = 0; m < runtime.Modules().size(); ++m) {
    // ReadModule returns the module image by value, so its texts can be moved out below without
    // touching the image itself.
    ModuleImage image = runtime.Image().ReadModule(m);
    std::vector<std::string> texts;
    for (VariableImage& variable : image.variables) texts.push_back(std::move(variable.text));
    values.push_back(std::move(texts));
  }
  return values;
}

// Sends the facts first, then the history's sample count and step, then every bus, then every
// module with its variables.
std::string StationJson(Runtime& runtime, const DashboardFacts& facts, unsigned historySamples, unsigned stepMs) {
  std::string json = "{\"station\":" + JsonText(facts.station) + ",\"version\":" + JsonText(facts.version) +
                     ",\"simulated\":" + (facts.simulated ? "true" : "false") +
                     ",\"writes\":" + (facts.writes ? "true" : "false") +
                     ",\"history\":{\"samples\":" + std::to_string(historySamples) +
                     ",\"step_ms\":" + std::to_string(stepMs) + "},\"buses\":[";
  for (std::size_t b = 0; b < runtime.Buses().size(); ++b) {
    const RuntimeBus& bus = *runtime.Buses()[b];
    char line[32];
    // FormatLine fills the 32-byte buffer with the bus's line settings and is told its size.
    FormatLine(*bus.config, line, sizeof line);
    json += std::string(b == 0 ? "" : ",") + "{\"name\":" + JsonText(bus.config->name) +
            ",\"port\":" + JsonText(bus.portPath) + ",\"line\":" + JsonText(line) + "}";
  }
  json += "],\"modules\":[";
  const auto& modules = runtime.Modules();
  for (std::size_t m = 0; m < modules.size(); ++m) {
    const RuntimeModule& module = modules[m];
    const station::Module& config = *module.config;
    json += std::string(m == 0 ? "" : ",") + "{\"name\":" + JsonText(config.name) +
            ",\"bus\":" + std::to_string(module.busIndex) + ",\"address\":" + std::to_string(config.address) +
            ",\"driver\":" + JsonText(config.driver) + ",\"model\":" + JsonText(config.model) +
            ",\"mode\":" + JsonText(ScanModeText(module.scanMode)) + ",\"variables\":[";
    for (std::size_t v = 0; v < module.variables.size(); ++v) {
      const station::Variable& var = *module.variables[v].config;
      const auto role = RoleOf(config, var);
      // A variable without data has nothing to write or plot, so writable and numeric are both
      // false for it, whatever its type or permissions.
      const bool holdsValue = module.variables[v].var.data != nullptr;
      json += std::string(v == 0 ? "" : ",") + "{\"name\":" + JsonText(var.name) +
              ",\"type\":" + JsonText(host::TypeNameOf(var.typeCode)) +
              ",\"role\":" + (role ? JsonText(catalogue::RoleName(*role)) : std::string("null")) +
              ",\"writable\":" + (holdsValue && UserMayWrite(config, var) ? "true" : "false") +
              ",\"numeric\":" + (holdsValue && IsNumericType(var.typeCode) ? "true" : "false") + "}";
    }
    json += "]}";
  }
  return json + "]}";
}

std::string StatusJson(const StationStatus& status, const std::vector<std::vector<std::string>>* values) {
  // Bus rates print with one decimal and the wire share as a whole percent, so 12.34 exchanges/s
  // becomes 12.3 and 49.6 % becomes 50.
  std::string json = "{\"t\":" + std::to_string(status.timeMs) + ",\"buses\":[";
  for (std::size_t b = 0; b < status.buses.size(); ++b) {
    const BusStatus& bus = status.buses[b];
    json += std::string(b == 0 ? "" : ",") + "{\"open\":" + (bus.open ? "true" : "false") +
            ",\"state\":" + JsonText(bus.state) + ",\"exchanges\":" + std::to_string(bus.exchanges) +
            ",\"per_second\":" + Fixed(bus.perSecond, 1) +
            ",\"wire_percent\":" + Fixed(bus.wirePercent, 0) + "}";
  }
  json += "],\"modules\":[";
  for (std::size_t m = 0; m < status.modules.size(); ++m) {
    const ModuleStatus& module = status.modules[m];
    const ModuleCounters& c = module.counters;
    // connect_state is null and state_text is empty until the module has reported a status. A
    // negative scanMs means no interval was measured, and it becomes null.
    json += std::string(m == 0 ? "" : ",") + "{\"condition\":\"" + module.condition + "\"" +
            ",\"connect_state\":" + (c.hasStatus ? std::to_string(c.lastStatus) : std::string("null")) +
            ",\"state_text\":" + JsonText(c.hasStatus ? StatusText(c.lastStatus) : "") +
            ",\"scans\":" + std::to_string(c.scans) + ",\"exchanges\":" + std::to_string(c.exchanges) +
            ",\"failures\":" + std::to_string(c.failures) +
            ",\"failures_in_row\":" + std::to_string(c.failuresInRow) +
            ",\"scan_ms\":" + (module.scanMs < 0 ? std::string("null") : Fixed(module.scanMs, 1));
    // values is optional. A null pointer leaves the values key out for every module, and a module
    // past the end of the vector also gets none.
    if (values != nullptr && m < values->size()) {
      json += ",\"values\":[";
      for (std::size_t v = 0; v < (*values)[m].size(); ++v) json += (v == 0 ? "" : ",") + JsonText((*values)[m][v]);
      json += "]";
    }
    json += "}";
  }
  return json + "]}";
}

// Each change is a four-element array rather than an object, which keeps event-stream messages
// short. t is the batch's time, while each array carries its own change time.
std::string ChangesJson(std::uint64_t timeMs, const std::vector<ChangedValue>& changes) {
  std::string json = "{\"t\":" + std::to_string(timeMs) + ",\"changes\":[";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ChangedValue& c = changes[i];
    json += std::string(i == 0 ? "" : ",") + "[" + std::to_string(c.module) + "," + std::to_string(c.variable) + "," +
            JsonText(c.text) + "," + std::to_string(c.timeMs) + "]";
  }
  return json + "]}";
}

std::string HistoryJson(const RuntimeModule& module, const ValueHistory::Series& series, unsigned stepMs) {
  std::string json = "{\"module\":" + JsonText(module.config->name) + ",\"end\":" + std::to_string(series.endMs) +
                     ",\"step_ms\":" + std::to_string(stepMs) + ",\"variables\":{";
  for (std::size_t k = 0; k < series.variables.size(); ++k) {
    // series.variables holds indices into module.variables. Each index becomes a key named after
    // that variable, and series.samples[k] is its sample list.
    json += std::string(k == 0 ? "" : ",") + JsonText(module.variables[series.variables[k]].config->name) + ":[";
    const std::vector<float>& samples = series.samples[k];
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // The float samples widen to double for JsonNumber, so a non-finite sample becomes null.
      json += (i == 0 ? "" : ",") + JsonNumber(samples[i]);
    }
    json += "]";
  }
  return json + "}}";
}

std::string ExchangesJson(const std::vector<RecentExchanges::Entry>& entries, std::uint64_t next,
                          const StationMonitor& monitor) {
  std::string json = "{\"next\":" + std::to_string(next) +
                     ",\"capacity\":" + std::to_string(RecentExchanges::kCapacity) + ",\"exchanges\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ExchangeRecord& r = entries[i].record;
    // t turns the record's microsecond start into epoch milliseconds through the monitor. Request
    // and reply go out as string_views of their stored lengths, so they need no terminating NUL.
    // ms divides microseconds by 1000, so 2345 µs shows as 2.3.
    json += std::string(i == 0 ? "" : ",") + "{\"seq\":" + std::to_string(entries[i].seq) +
            ",\"t\":" + std::to_string(monitor.EpochMs(r.startUs)) + ",\"bus\":" + JsonText(r.bus) +
            ",\"module\":" + JsonText(r.module) +
            ",\"request\":" + JsonText(std::string_view(r.request, r.requestLength)) +
            ",\"reply\":" + JsonText(std::string_view(r.reply, r.replyLength)) +
            ",\"status\":" + std::to_string(r.status) + ",\"status_text\":" + JsonText(StatusText(r.status)) +
            ",\"ms\":" + Fixed(static_cast<double>(r.durationUs) / 1e3, 1) + "}";
  }
  return json + "]}";
}

}  // namespace iohost
