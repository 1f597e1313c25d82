/*
 * Shows the station's live state in one of three modes: a table redrawn in place on the terminal,
 * plain log lines, or one JSON object per refresh. Refresh takes a snapshot from the station image
 * and renders it for the current mode. It then stores this round's module and bus counters and the
 * time, so the next round can turn counter differences into rates and mean scan times. Note keeps
 * its text under a mutex and shows it only in table mode; other modes log it. The destructor gives
 * the whole screen back its scrolling once a table has been drawn.
 */
#include "display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/value_text.h"
#include "host_codes.h"
#include "line_load.h"
#include "station_image.h"
#include "wire_time.h"

namespace iohost {
namespace {

// The attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts any result longer than 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// These defaults stand when stdout is not a terminal or reports no size.
struct TerminalSize {
  std::size_t width = 100;
  std::size_t height = 24;
};

TerminalSize TerminalSizeNow() {
  TerminalSize result;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    // A width under 40 columns keeps the default of 100, and a zero row count keeps 24.
    if (size.ws_col >= 40) result.width = size.ws_col;
    if (size.ws_row != 0) result.height = size.ws_row;
  }
  return result;
}

void WriteAll(int fd, const std::string& text) {
  // write may take only part of the text, so this loops. A zero or negative return stops the loop
  // and drops the rest.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // the terminal is gone: nothing left to show
    done += static_cast<std::size_t>(n);
  }
}

// Cursor to row (counted from 1), column 1.
std::string MoveTo(std::size_t row) { return "\x1b[" + std::to_string(row) + ";1H"; }

// A value as it can stand in JSON: numbers as they are, anything else
// (nan, inf, text) quoted.
bool IsJsonNumber(const std::string& text) {
  // Needs an optional leading minus, then a digit, and after that only digits, dots, exponent
  // letters and signs. "-1.5e3" passes; "nan", "-inf" and "" do not.
  if (text.empty()) return false;
  const std::size_t start = text[0] == '-' ? 1 : 0;
  return start < text.size() && text[start] >= '0' && text[start] <= '9' &&
         text.find_first_not_of("0123456789.eE+-") == std::string::npos;
}

std::string StateText(const RuntimeModule& module, const ModuleCounters& c) {
  // A failed initialisation outranks any status. Without a status the cell shows a dash; otherwise
  // it shows the code followed by its text.
  if (module.initializeFailed) return "failed: not initialised";
  if (!c.hasStatus) return "-";
  return Format("%u %s", static_cast<unsigned>(c.lastStatus), StatusText(c.lastStatus));
}

}  // namespace

std::string TableScreen(const std::vector<std::string>& table, const std::string& note,
                        std::size_t width, std::size_t height, bool first) {
  // height is at least 4. The last row is left for input and the row above it for the note, so
  // height 24 gives 22 table rows and puts the note on row 23.
  height = std::max<std::size_t>(height, 4);
  const std::size_t noteRow = height - 1;
  const std::size_t tableRows = noteRow - 1;
  // Rows stop short of the last column: a character there would make some
  // terminals wrap at the next one.
  const std::size_t columns = width > 1 ? width - 1 : width;
  // The first draw clears the screen and limits scrolling to the note row and the last row, so
  // echoed input scrolls there without moving the table. Later draws save the cursor (ESC 7)
  // instead.
  std::string screen = first ? "\x1b[2J\x1b[" + std::to_string(noteRow) + ";" + std::to_string(height) + "r"
                             : std::string("\x1b" "7");
  const bool cut = table.size() > tableRows;
  for (std::size_t row = 0; row < tableRows; ++row) {
    std::string text = row < table.size() ? table[row] : std::string();
    // When the table is too tall, its last visible row becomes a count of the hidden lines. For
    // example, 30 lines in 22 rows show 21 lines and then "9 more".
    if (cut && row + 1 == tableRows) {
      text = "... " + std::to_string(table.size() - row) + " more lines: make the window taller";
    }
    // Each row is clipped to the usable columns and cleared to the line end (ESC [K), so a shorter
    // row leaves nothing of the last frame. Rows past the table's end are cleared as well.
    screen += MoveTo(row + 1) + text.substr(0, columns) + "\x1b[K";
  }
  screen += MoveTo(noteRow) + (note.empty() ? std::string() : "> " + note).substr(0, columns) + "\x1b[K";
  // The first draw leaves the cursor on the last row for typing. Later draws restore the cursor
  // saved at their start (ESC 8).
  screen += first ? MoveTo(height) : std::string("\x1b" "8");
  return screen;
}

// Any mode other than the two named ones reads as continuous.
const char* ScanModeText(std::uint32_t mode) {
  switch (mode) {
    case hostabi::kScanOnCall: return "on call";
    case hostabi::kScanPeriodic: return "periodic";
    default: return "continuous";
  }
}

Display::Display(Runtime& runtime, DisplayMode mode, EventLog& log, std::string title)
    : runtime_(runtime), mode_(mode), log_(log), title_(std::move(title)), startUs_(MonotonicUs()) {
  // One stored counter set per module and per bus. Refresh indexes these by the same positions as
  // its snapshot, and the first round measures against default counters.
  previous_.resize(runtime.Modules().size());
  previousBus_.resize(runtime.Buses().size());
  previousUs_ = startUs_;
}

Display::~Display() {
  // There is nothing to undo if no table was drawn. Otherwise this resets the scroll region (ESC
  // [r) and leaves the cursor on the cleared last row.
  if (drawnHeight_ == 0) return;
  // The whole screen scrolls again; the shell continues on the last row.
  WriteAll(STDOUT_FILENO, "\x1b[r" + MoveTo(drawnHeight_) + "\x1b[K");
}

void Display::Note(const std::string& text) {
  // In table mode the note waits under the mutex for the next redraw. In the other modes it goes
  // straight to the event log.
  if (mode_ == DisplayMode::kTable) {
    std::lock_guard<std::mutex> lock(noteMutex_);
    note_ = text;
  } else {
    log_.Message("note", text);
  }
}

// From the station image: the display never holds a bus up.
void Display::Snapshot(std::vector<BusView>& buses, std::vector<ModuleView>& modules) {
  // Both vectors are expected to be empty, because buses and each module's values are appended to.
  StationImage& image = runtime_.Image();
  for (std::size_t b = 0; b < runtime_.Buses().size(); ++b) {
    buses.push_back({runtime_.Buses()[b].get(), image.ReadBus(b)});
  }
  auto& all = runtime_.Modules();
  modules.resize(all.size());
  for (std::size_t m = 0; m < all.size(); ++m) {
    ModuleImage module = image.ReadModule(m);
    modules[m].module = &all[m];
    modules[m].counters = module.counters;
    for (VariableImage& value : module.variables) modules[m].values.push_back(std::move(value.text));
  }
}

// Mean scan time since the previous refresh, from the growth of the interval count and the summed
// microseconds. For example, 4 more intervals and 200000 µs more give 50.0 ms. -1 means no new
// interval, which shows as a dash or null.
double Display::MeanScanMs(std::size_t index, const ModuleCounters& now) {
  const ModuleCounters& before = previous_[index];
  const std::uint64_t intervals = now.intervals - before.intervals;
  if (intervals == 0) return -1;
  return static_cast<double>(now.intervalSumUs - before.intervalSumUs) / 1000.0 /
         static_cast<double>(intervals);
}

void Display::Refresh() {
  std::vector<BusView> buses;
  std::vector<ModuleView> modules;
  Snapshot(buses, modules);
  const std::uint64_t now = MonotonicUs();
  // elapsed is the number of seconds since the display was constructed.
  const double elapsed = static_cast<double>(now - startUs_) / 1e6;
  if (mode_ == DisplayMode::kTable) {
    const TerminalSize size = TerminalSizeNow();
    // A changed size counts as a first draw, so the screen is cleared and the scroll region set
    // for the new height. drawnHeight_ also tells the destructor where the last row is.
    const bool first = size.width != drawnWidth_ || size.height != drawnHeight_;
    drawnWidth_ = size.width;
    drawnHeight_ = size.height;
    std::string note;
    {
      std::lock_guard<std::mutex> lock(noteMutex_);
      note = note_;
    }
    // In one write: the echo of a key typed meanwhile then comes before or
    // after the redraw rather than between its cursor moves.
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, TableScreen(TableLines(buses, modules, elapsed, size.width), note,
                                        size.width, size.height, first));
  } else if (mode_ == DisplayMode::kLines) {
    PrintLines(modules, elapsed);
  } else {
    PrintJson(buses, modules, elapsed);
  }
  // The counters are stored only after output, so this round's rates and scan times were measured
  // against the previous round.
  for (std::size_t i = 0; i < modules.size(); ++i) previous_[i] = modules[i].counters;
  for (std::size_t i = 0; i < buses.size(); ++i) previousBus_[i] = buses[i].counters;
  previousUs_ = now;
}

std::vector<std::string> Display::TableLines(const std::vector<BusView>& buses,
                                             const std::vector<ModuleView>& modules,
                                             double elapsed, std::size_t width) {
  std::vector<std::string> lines;
  lines.push_back(Format("iohost  %s  %.1f s   type: set MODULE VARIABLE VALUE | quit",
                         title_.c_str(), elapsed));
  lines.emplace_back();
  lines.push_back(Format("%-10s %-26s %-10s %-24s %9s %6s", "BUS", "PORT", "LINE", "STATE",
                         "EXCH/s", "WIRE"));
  // window is the time since the previous refresh. Exchange growth divided by it gives the rate,
  // so 150 more exchanges over 1.5 s give 100.0/s.
  const double window = static_cast<double>(MonotonicUs() - previousUs_) / 1e6;
  for (std::size_t i = 0; i < buses.size(); ++i) {
    const BusCounters& c = buses[i].counters;
    char line[32];
    FormatLine(*buses[i].bus->config, line, sizeof line);
    const double rate = window > 0 ? static_cast<double>(c.exchanges - previousBus_[i].exchanges) / window : 0;
    const double busy = WireSharePercent(previousBus_[i], c);
    const std::string state = c.portOpen ? std::string("open (") + c.backend + ")"
                                         : std::string("closed: ") + c.portError;
    lines.push_back(Format("%-10s %-26s %-10s %-24s %9.1f %5.0f%%", buses[i].bus->config->name.c_str(),
                           buses[i].bus->portPath.c_str(), line, state.c_str(), rate, busy));
  }
  // The broker and Modbus lines appear only when edge_ or modbus_ is set.
  if (edge_ != nullptr) lines.push_back(BrokerLine());
  if (modbus_ != nullptr) lines.push_back(ModbusLine());
  lines.emplace_back();
  lines.push_back(Format("%-12s %-6s %4s %-10s %-11s %-17s %8s %8s %8s", "MODULE", "BUS", "ADDR",
                         "DRIVER", "MODE", "CONNECT STATE", "SCANS", "SCAN ms", "FAILED"));
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const ModuleView& view = modules[i];
    const station::Module& config = *view.module->config;
    const double scanMs = MeanScanMs(i, view.counters);
    lines.push_back(Format("%-12s %-6s %4u %-10s %-11s %-17s %8llu %8s %8llu", config.name.c_str(),
                           config.bus.c_str(), config.address, config.driver.c_str(),
                           ScanModeText(view.module->scanMode), StateText(*view.module, view.counters).c_str(),
                           static_cast<unsigned long long>(view.counters.scans),
                           scanMs < 0 ? "-" : Format("%.1f", scanMs).c_str(),
                           static_cast<unsigned long long>(view.counters.failures)));
    // Values wrap into rows indented by four spaces, with three spaces between items. A new row
    // starts when the next item would pass the width. A row always takes at least one item, even
    // if that item is wider than the screen.
    std::string row = "    ";
    for (std::size_t v = 0; v < view.values.size(); ++v) {
      const std::string item = view.module->variables[v].config->name + " = " + view.values[v];
      if (row.size() > 4 && row.size() + item.size() + 3 > width) {
        lines.push_back(row);
        row = "    ";
      }
      row += (row.size() > 4 ? "   " : "") + item;
    }
    if (row.size() > 4) lines.push_back(row);
  }
  return lines;
}

std::string Display::BrokerLine() const {
  const EdgeNodeStatus st = edge_->Status();
  return Format("BROKER     %-26s %s  sent %llu  buffered %llu  dropped %llu  commands %llu  refused %llu",
                st.broker.c_str(), st.state.c_str(), static_cast<unsigned long long>(st.published),
                static_cast<unsigned long long>(st.buffered), static_cast<unsigned long long>(st.dropped),
                static_cast<unsigned long long>(st.commandsWritten),
                static_cast<unsigned long long>(st.commandsRefused));
}

std::string Display::ModbusLine() const {
  const ModbusStatus st = modbus_->Status();
  return Format("MODBUS     %-26s clients %zu  requests %llu  %.1f/s  exceptions %llu  writes %llu  refused %llu  dropped %llu",
                st.listen.c_str(), st.clients, static_cast<unsigned long long>(st.requests), st.requestsPerSecond,
                static_cast<unsigned long long>(st.exceptions), static_cast<unsigned long long>(st.writes),
                static_cast<unsigned long long>(st.refused), static_cast<unsigned long long>(st.dropped));
}

// Starts with a comma because PrintJson appends it after the buses array.
std::string Display::ModbusJson() const {
  const ModbusStatus st = modbus_->Status();
  return Format(",\"modbus\":{\"listen\":%s,\"clients\":%zu,\"connections\":%llu,\"requests\":%llu,"
                "\"requests_per_s\":%.1f,\"exceptions\":%llu,\"writes\":%llu,\"refused\":%llu,\"dropped\":%llu}",
                EventLog::JsonString(st.listen).c_str(), st.clients, static_cast<unsigned long long>(st.connections),
                static_cast<unsigned long long>(st.requests), st.requestsPerSecond,
                static_cast<unsigned long long>(st.exceptions), static_cast<unsigned long long>(st.writes),
                static_cast<unsigned long long>(st.refused), static_cast<unsigned long long>(st.dropped));
}

void Display::PrintLines(const std::vector<ModuleView>& modules, double elapsed) {
  // The broker and Modbus summaries are logged first. Then one message per module follows, each
  // prefixed by the elapsed seconds.
  if (edge_ != nullptr) log_.Message("values", Format("%.1f ", elapsed) + BrokerLine());
  if (modbus_ != nullptr) log_.Message("values", Format("%.1f ", elapsed) + ModbusLine());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const ModuleView& view = modules[i];
    const double scanMs = MeanScanMs(i, view.counters);
    std::string line = Format("%.1f %s state=%s scans=%llu scan_ms=%s failed=%llu", elapsed,
                              view.module->config->name.c_str(), StateText(*view.module, view.counters).c_str(),
                              static_cast<unsigned long long>(view.counters.scans),
                              scanMs < 0 ? "-" : Format("%.1f", scanMs).c_str(),
                              static_cast<unsigned long long>(view.counters.failures));
    for (std::size_t v = 0; v < view.values.size(); ++v) {
      line += " | " + view.module->variables[v].config->name + "=" + view.values[v];
    }
    log_.Message("values", line);
  }
}

void Display::PrintJson(const std::vector<BusView>& buses, const std::vector<ModuleView>& modules,
                        double elapsed) {
  // t has three decimals here, against one decimal in the table and line modes.
  std::string json = Format("{\"event\":\"values\",\"t\":%.3f,\"buses\":[", elapsed);
  for (std::size_t i = 0; i < buses.size(); ++i) {
    const BusCounters& c = buses[i].counters;
    json += Format("%s{\"name\":%s,\"port\":%s,\"open\":%s,\"exchanges\":%llu,\"error\":%s}",
                   i == 0 ? "" : ",", EventLog::JsonString(buses[i].bus->config->name).c_str(),
                   EventLog::JsonString(buses[i].bus->portPath).c_str(),
                   c.portOpen ? "true" : "false", static_cast<unsigned long long>(c.exchanges),
                   EventLog::JsonString(c.portError).c_str());
  }
  json += "]";
  if (edge_ != nullptr) {
    const EdgeNodeStatus st = edge_->Status();
    json += Format(",\"broker\":{\"url\":%s,\"state\":%s,\"online\":%s,\"bdseq\":%u,\"connects\":%llu,"
                   "\"published\":%llu,\"metrics\":%llu,\"buffered\":%llu,\"dropped\":%llu,"
                   "\"commands\":%llu,\"refused\":%llu}",
                   EventLog::JsonString(st.broker).c_str(), EventLog::JsonString(st.state).c_str(),
                   st.online ? "true" : "false", st.bdSeq, static_cast<unsigned long long>(st.connects),
                   static_cast<unsigned long long>(st.published),
                   static_cast<unsigned long long>(st.metricsPublished),
                   static_cast<unsigned long long>(st.buffered), static_cast<unsigned long long>(st.dropped),
                   static_cast<unsigned long long>(st.commandsWritten),
                   static_cast<unsigned long long>(st.commandsRefused));
  }
  if (modbus_ != nullptr) json += ModbusJson();
  json += ",\"modules\":[";
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const ModuleView& view = modules[i];
    const ModuleCounters& c = view.counters;
    const double scanMs = MeanScanMs(i, c);
    // connect_state is null until the module has a status. state says "not initialised" after a
    // failed initialisation, and is otherwise the status text or empty.
    json += Format("%s{\"name\":%s,\"connect_state\":%s,\"state\":%s,\"scans\":%llu,"
                   "\"exchanges\":%llu,\"failed\":%llu,\"scan_ms\":%s,\"variables\":{",
                   i == 0 ? "" : ",", EventLog::JsonString(view.module->config->name).c_str(),
                   c.hasStatus ? std::to_string(c.lastStatus).c_str() : "null",
                   EventLog::JsonString(view.module->initializeFailed ? "not initialised"
                                        : c.hasStatus                    ? StatusText(c.lastStatus)
                                                                         : "")
                       .c_str(),
                   static_cast<unsigned long long>(c.scans),
                   static_cast<unsigned long long>(c.exchanges),
                   static_cast<unsigned long long>(c.failures),
                   scanMs < 0 ? "null" : Format("%.3f", scanMs).c_str());
    for (std::size_t v = 0; v < view.values.size(); ++v) {
      const station::Variable& var = *view.module->variables[v].config;
      // Values that read as JSON numbers are written bare and everything else is quoted. Variables
      // with type code 5 are always quoted, whatever their text.
      const bool numeric = var.typeCode != 5 && IsJsonNumber(view.values[v]);
      json += (v == 0 ? "" : ",") + EventLog::JsonString(var.name) + ":" +
              (numeric ? view.values[v] : EventLog::JsonString(view.values[v]));
    }
    json += "}}";
  }
  // The whole refresh becomes a single JSON line in the event log.
  log_.JsonLine(json + "]}");
}

}  // namespace iohost
