// The dashboard API's JSON, built as text: the station's shape, the status
// of its buses and modules, changed values, trend history and exchanges.
// Values travel as the texts the host formats (FormatValue), so a ULINT or
// an LREAL reaches a script exactly; the page turns them into numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.h"
#include "recent_exchanges.h"
#include "runtime.h"
#include "station_monitor.h"
#include "value_history.h"

namespace iohost {

// A number, or null for NaN and infinities (JSON has neither).
std::string JsonNumber(double value);

struct DashboardFacts {
  std::string station;   // the station file's path
  std::string version;   // "iohost 1.0.0"
  bool simulated = false;
  bool writes = false;   // a token file was given: writes are possible
};

// What a write or a refusal answers: {"ok":...,"message":...}.
std::string AnswerJson(bool ok, const std::string& message);

// Every variable's value as text (values[m][v]), read from the image.
std::vector<std::vector<std::string>> ValueTexts(Runtime& runtime);

// GET /api/station: buses, modules and variables with type, role and
// whether a user may write them.
std::string StationJson(Runtime& runtime, const DashboardFacts& facts, unsigned historySamples, unsigned stepMs);

// The status of every bus and module; with values (values[m][v]) also every
// variable's value: GET /api/values and the event stream's snapshot.
std::string StatusJson(const StationStatus& status, const std::vector<std::vector<std::string>>* values);

// One change for the event stream: [module, variable, "text", time ms].
struct ChangedValue {
  std::uint32_t module = 0;
  std::uint32_t variable = 0;
  std::string text;
  std::uint64_t timeMs = 0;
};
std::string ChangesJson(std::uint64_t timeMs, const std::vector<ChangedValue>& changes);

// GET /api/history?module=NAME
std::string HistoryJson(const RuntimeModule& module, const ValueHistory::Series& series, unsigned stepMs);

// GET /api/exchanges
std::string ExchangesJson(const std::vector<RecentExchanges::Entry>& entries, std::uint64_t next,
                          const StationMonitor& monitor);

}  // namespace iohost
