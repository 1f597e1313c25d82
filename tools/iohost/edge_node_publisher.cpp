/*
 * Runs the node's publisher loop. Each round it takes the image's changes, applies the events the
 * network thread queued, gathers the changes into one DDATA per module, and on their own timers
 * polls module counters and reports changed node metrics. born_ (this session's NBIRTH went out)
 * and each module's born flag decide whether a value is sent, kept or left to the next DBIRTH.
 * Kept values sit in a buffer bounded in bytes and go out as historical after the next births.
 * seq_ restarts at each NBIRTH and advances only on publishes that the client accepted.
 */
#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "edge_node.h"
#include "event_log.h"
#include "host/value_text.h"
#include "sparkplug/sparkplug_codec.h"
#include "station_image.h"

// The node's publisher thread: births and deaths, report-by-exception data
// from the image's changes, the module states it follows, and the buffer
// that keeps values while no session is up.
namespace iohost {
namespace {

using sparkplug::Metric;
using sparkplug::Payload;

// A fixed 32 bytes per kept value, counted with its text, so "12.50" costs 37 bytes of the buffer.
constexpr std::size_t kBufferedOverhead = sizeof(std::uint64_t) * 4;  // per kept value, besides its text
// Caps how many buffered values of one module go into a single historical DDATA.
constexpr std::size_t kMaxMetricsPerMessage = 256;

void AddProperty(Metric& metric, const char* key, const std::string& value) {
  // Property keys and values are parallel lists, so each key is followed by its value at the same
  // position.
  auto* properties = metric.mutable_properties();
  properties->add_keys(key);
  auto* entry = properties->add_values();
  entry->set_type(sparkplug::kString);
  entry->set_string_value(value);
}

void AddProperty(Metric& metric, const char* key, std::uint32_t value) {
  auto* properties = metric.mutable_properties();
  properties->add_keys(key);
  auto* entry = properties->add_values();
  entry->set_type(sparkplug::kUInt32);
  entry->set_int_value(value);
}

// Only float and double values get a deadband.
bool IsReal(std::uint32_t datatype) { return datatype == sparkplug::kFloat || datatype == sparkplug::kDouble; }

// A real that moved by no more than its deadband is not news.
bool WithinDeadband(const std::string& before, const std::string& now, double deadband) {
  // No deadband, or nothing reported yet, means every change is news; a NaN on either side never
  // falls within the deadband.
  if (deadband <= 0 || before.empty()) return false;
  const double a = std::strtod(before.c_str(), nullptr);
  const double b = std::strtod(now.c_str(), nullptr);
  if (std::isnan(a) || std::isnan(b)) return false;
  return std::fabs(b - a) <= deadband;
}

}  // namespace

std::uint64_t EdgeNode::EpochMs(std::uint64_t monotonicUs) const {
  // A time of 0 means the image has none for the value, so now is used. Otherwise, with an offset
  // of 1,000,000 ms, 5,000,000 µs gives 1,005,000 ms.
  if (monotonicUs == 0) return WallClockMs();
  return static_cast<std::uint64_t>(epochOffsetMs_ + static_cast<std::int64_t>(monotonicUs / 1000));
}

// QoS 0 and not retained; a payload without its own timestamp gets now.
bool EdgeNode::Publish(const char* type, const std::string& device, void* message, bool withSeq) {
  Payload& payload = *static_cast<Payload*>(message);
  if (!payload.has_timestamp()) payload.set_timestamp(WallClockMs());
  if (withSeq) payload.set_seq(seq_);
  payload.SerializeToString(&serialized_);
  const std::string topic = sparkplug::Topic(config_.groupId, type, config_.edgeNodeId, device);
  const int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(serialized_.size()),
                                   serialized_.data(), 0, false);
  if (rc != MOSQ_ERR_SUCCESS) return false;
  // seq_ advances only when the client accepted the message, so a failed publish leaves no gap in
  // the sequence.
  if (withSeq) seq_ = static_cast<std::uint8_t>(seq_ + 1);
  published_.fetch_add(1);
  metricsPublished_.fetch_add(static_cast<std::uint64_t>(payload.metrics_size()));
  return true;
}

void EdgeNode::Keep(Buffered record) {
  const std::size_t bytes = kBufferedOverhead + record.text.size();
  // A value bigger than the whole buffer is dropped at once. Otherwise it is appended and the
  // oldest values go until the total fits. For example, with 100 bytes, two values of 40 hold 80;
  // a third makes 120, so the first is dropped, leaving 80.
  if (bytes > config_.bufferBytes) {
    ++droppedBuffer_;
    return;
  }
  bufferBytes_ += bytes;
  buffer_.push_back(std::move(record));
  while (bufferBytes_ > config_.bufferBytes) {
    bufferBytes_ -= kBufferedOverhead + buffer_.front().text.size();
    buffer_.pop_front();
    ++droppedBuffer_;
  }
}

void EdgeNode::PublishLoop() {
  std::vector<Change> changes;
  auto nextPoll = std::chrono::steady_clock::now();
  auto nextNodeData = nextPoll + std::chrono::milliseconds(timing_.nodeDataMs);
  while (!stopPublisher_.load()) {
    changes.clear();
    queue_->Take(changes, 1024, 10);
    // Events come after taking changes and before applying them. After a connect or rebirth the
    // births go first and this round's changes become DDATA; after a disconnect they go to the
    // buffer.
    HandleEvents();
    for (const Change& change : changes) {
      // PollModules reads each module's counters instead.
      if (change.variable == Change::kStateChanged) continue;  // PollModules follows the state
      const RuntimeVariable& var = runtime_.Modules()[change.module].variables[change.variable];
      // A change that carries its value is formatted from it; otherwise the variable's current
      // text is read from the image.
      const std::string text = change.hasValue
                                   ? host::FormatValue(var.config->typeCode, change.value)
                                   : runtime_.Image().ReadVariable(change.module, change.variable).text;
      TakeChange(change.module, change.variable, text, change.timeUs);
    }
    // Once per round, so all changes of one module in a round share one DDATA.
    FlushData();
    const auto now = std::chrono::steady_clock::now();
    // Each timer is set from when it fired, so it falls behind by the round's length rather than
    // catching up.
    if (now >= nextPoll) {
      PollModules();
      nextPoll = now + std::chrono::milliseconds(timing_.statePollMs);
    }
    if (now >= nextNodeData) {
      NodeData(false);
      nextNodeData = now + std::chrono::milliseconds(timing_.nodeDataMs);
    }
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_.buffered = buffer_.size();
    status_.dropped = droppedBuffer_ + queue_->Dropped();
  }
}

void EdgeNode::HandleEvents() {
  std::deque<Event> events;
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    // Swapped out so the mutex is not held while births are published.
    events.swap(events_);
  }
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::kConnected:
        sessionUp_ = true;
        bdSeq_ = event.bdSeq;
        born_ = false;
        // With a primary host configured, each new session waits for its STATE online before
        // births.
        if (!config_.primaryHostId.empty()) hostOnline_ = false;
        break;
      case Event::kDisconnected:
        sessionUp_ = false;
        born_ = false;
        // Every module goes unborn, so the next births send a DBIRTH to each module not over its
        // failure limit.
        for (ModuleState& state : modules_) state.born = false;
        break;
      case Event::kRebirth:
        // Clearing born_ makes the check below publish the births again.
        if (born_) {
          Say("rebirth asked for");
          born_ = false;
        }
        break;
      case Event::kHostState:
        hostOnline_ = event.online;
        if (!event.online && born_) {
          // The primary host is gone: hold data until it is back.
          Say("primary host " + config_.primaryHostId + " is offline; data is kept until it is back");
          // With born_ cleared, TakeChange keeps values in the buffer until births go out again.
          born_ = false;
          for (ModuleState& state : modules_) state.born = false;
        }
        break;
    }
  }
  // Decided after all events, so a connect then disconnect in one batch publishes nothing. A
  // failed NBIRTH leaves born_ false, and the next round tries again.
  if (sessionUp_ && !born_) {
    if (hostOnline_) {
      Births();
    } else {
      SetState("waiting for primary host " + config_.primaryHostId, false);
    }
  }
}

void EdgeNode::Births() {
  seq_ = 0;
  Payload node;
  auto add = [&node](const std::string& name, std::uint32_t datatype, const std::string& value) {
    Metric* metric = node.add_metrics();
    metric->set_name(name);
    sparkplug::SetValue(*metric, datatype, value);
  };
  // This order fixes nodeReported_'s slots: bdSeq 0, Rebirth 1, Version 2, Station 3, Commands
  // Refused 4, Values Dropped 5, then State and rate for each bus. NodeData relies on it.
  add("bdSeq", sparkplug::kUInt64, std::to_string(bdSeq_));
  add("Node Control/Rebirth", sparkplug::kBoolean, "0");
  add("Node Info/Version", sparkplug::kString, version_);
  add("Node Info/Station", sparkplug::kString, runtime_.Station().path);
  add("Node Info/Commands Refused", sparkplug::kUInt64, std::to_string(refused_.load()));
  add("Node Info/Values Dropped", sparkplug::kUInt64, std::to_string(droppedBuffer_ + queue_->Dropped()));
  nodeReported_.clear();
  for (std::size_t b = 0; b < runtime_.Buses().size(); ++b) {
    const BusCounters counters = runtime_.Image().ReadBus(b);
    const std::string& name = runtime_.Buses()[b]->config->name;
    add("Bus/" + name + "/State", sparkplug::kString, counters.portOpen ? "open" : "closed");
    // busRates_ is the last NodeData measurement, or 0 before there is one.
    add("Bus/" + name + "/Exchanges per Second", sparkplug::kDouble,
        std::to_string(b < busRates_.size() ? busRates_[b] : 0.0));
  }
  // Stored as ValueText, the same form NodeData produces, so an unchanged value compares equal.
  for (const Metric& metric : node.metrics()) nodeReported_.push_back(sparkplug::ValueText(metric, metric.datatype()));
  if (!Publish("NBIRTH", std::string(), &node, true)) return;
  born_ = true;
  for (std::size_t m = 0; m < modules_.size(); ++m) {
    const ModuleCounters counters = runtime_.Image().ReadCounters(m);
    modules_[m].connectState = counters.lastStatus;
    // A module over its failure limit gets no DBIRTH here; PollModules births it once it answers
    // again.
    if (counters.failuresInRow <= modules_[m].failureLimit) DeviceBirth(m);
  }
  // After the DBIRTHs, so kept values refer to aliases already born.
  FlushBuffer();
  SetState("online", true);
}

// Births every variable by name and alias with its current image value and time, with the module's
// driver, model, address and bus as properties. On failure born stays false, and PollModules tries
// again when the module next answers cleanly.
void EdgeNode::DeviceBirth(std::size_t m) {
  ModuleState& state = modules_[m];
  const RuntimeModule& module = runtime_.Modules()[m];
  const station::Module& config = *module.config;
  Payload payload;
  auto properties = [&](Metric& metric) {
    AddProperty(metric, "driver", config.driver);
    AddProperty(metric, "model", config.model);
    AddProperty(metric, "address", config.address);
    AddProperty(metric, "bus", config.bus);
  };
  for (std::size_t v = 0; v < module.variables.size(); ++v) {
    Metric* metric = payload.add_metrics();
    metric->set_name(module.variables[v].config->name);
    metric->set_alias(state.aliases[v]);
    const VariableImage value = runtime_.Image().ReadVariable(m, v);
    metric->set_timestamp(EpochMs(value.timeUs));
    if (state.datatypes[v] == 0) {
      metric->set_datatype(sparkplug::DataTypeOf(module.variables[v].config->typeCode));
      metric->set_is_null(true);
    } else {
      sparkplug::SetValue(*metric, state.datatypes[v], value.text);
    }
    // The deadband then compares against what this birth sent.
    state.reported[v] = value.text;
    properties(*metric);
  }
  if (!state.ownConnectState) {
    Metric* metric = payload.add_metrics();
    metric->set_name("Connect State");
    metric->set_alias(state.connectStateAlias);
    sparkplug::SetValue(*metric, sparkplug::kUInt32, std::to_string(state.connectState));
    properties(*metric);
  }
  // Pending values are dropped because the birth already carries the current ones.
  pendingData_[m].clear();
  pendingValues_[m].clear();
  if (Publish("DBIRTH", state.name, &payload, true)) state.born = true;
}

void EdgeNode::DeviceDeath(std::size_t m) {
  Payload payload;
  if (Publish("DDEATH", modules_[m].name, &payload, true)) Say("module " + modules_[m].name + " lost: DDEATH");
  // Cleared even if the publish fails, so later changes are not sent as DDATA to a module the node
  // counts as lost.
  modules_[m].born = false;
}

void EdgeNode::TakeChange(std::uint32_t m, std::uint32_t v, const std::string& text, std::uint64_t timeUs) {
  ModuleState& state = modules_[m];
  const station::Variable& config = *runtime_.Modules()[m].variables[v].config;
  // Compared with the last reported value, not the last seen one. With a deadband of 0.5 after
  // "20.0", "20.4" is skipped and "20.6" is reported, so slow drift is reported once it adds up
  // past the deadband.
  if (IsReal(state.datatypes[v]) && WithinDeadband(state.reported[v], text, config.deadband)) return;
  state.reported[v] = text;
  // Without an NBIRTH the value is kept for the next session. For a born module it waits for this
  // round's DDATA.
  if (!born_) {
    Keep({m, v, text, EpochMs(timeUs)});
  } else if (state.born) {
    pendingData_[m].push_back(v);
    pendingValues_[m].emplace_back(text, EpochMs(timeUs));
  }
  // A module that is not born has its values in its next DBIRTH.
}

// Each module with pending values gets one DDATA, its values paired by position in the two pending
// lists.
void EdgeNode::FlushData() {
  for (std::size_t m = 0; m < modules_.size(); ++m) {
    if (pendingData_[m].empty()) continue;
    ModuleState& state = modules_[m];
    Payload payload;
    for (std::size_t i = 0; i < pendingData_[m].size(); ++i) {
      const std::uint32_t v = pendingData_[m][i];
      Metric* metric = payload.add_metrics();
      metric->set_alias(state.aliases[v]);
      metric->set_timestamp(pendingValues_[m][i].second);
      sparkplug::SetValue(*metric, state.datatypes[v], pendingValues_[m][i].first);
    }
    if (!born_ || !state.born || !Publish("DDATA", state.name, &payload, true)) {
      // The session went away under us: these values wait for the next one.
      for (std::size_t i = 0; i < pendingData_[m].size(); ++i) {
        Keep({static_cast<std::uint32_t>(m), pendingData_[m][i], pendingValues_[m][i].first,
              pendingValues_[m][i].second});
      }
    }
    pendingData_[m].clear();
    pendingValues_[m].clear();
  }
}

// Kept values go out after the births, oldest first, flagged historical;
// consecutive values of one module share a message.
void EdgeNode::FlushBuffer() {
  // Runs until the buffer is empty or born_ is gone. Consecutive values of one module up to 256
  // share a message, so a buffer of A, A, B, A gives messages A(2), B(1), A(1).
  while (!buffer_.empty() && born_) {
    const std::uint32_t m = buffer_.front().module;
    ModuleState& state = modules_[m];
    Payload payload;
    std::size_t taken = 0;
    for (; taken < buffer_.size() && taken < kMaxMetricsPerMessage && buffer_[taken].module == m; ++taken) {
      const Buffered& record = buffer_[taken];
      Metric* metric = payload.add_metrics();
      metric->set_alias(state.aliases[record.variable]);
      metric->set_timestamp(record.timeMs);
      metric->set_is_historical(true);
      sparkplug::SetValue(*metric, state.datatypes[record.variable], record.text);
    }
    // If the publish fails, the rest stays kept for the next session. Values of a module that is
    // not born are removed unsent; its DBIRTH carries its current values.
    if (state.born && !Publish("DDATA", state.name, &payload, true)) return;  // kept for the next session
    for (std::size_t i = 0; i < taken; ++i) {
      bufferBytes_ -= kBufferedOverhead + buffer_.front().text.size();
      buffer_.pop_front();
    }
  }
}

void EdgeNode::PollModules() {
  // Only while this session's NBIRTH stands.
  if (!born_) return;
  for (std::size_t m = 0; m < modules_.size(); ++m) {
    ModuleState& state = modules_[m];
    const ModuleCounters counters = runtime_.Image().ReadCounters(m);
    const bool lost = counters.failuresInRow > state.failureLimit;
    if (state.born && lost) {
      DeviceDeath(m);
    } else if (!state.born && !lost && counters.hasStatus && counters.failuresInRow == 0) {
      state.connectState = counters.lastStatus;
      DeviceBirth(m);
      Say("module " + state.name + " answers again: DBIRTH");
    } else if (state.born && !state.ownConnectState && counters.lastStatus != state.connectState) {
      state.connectState = counters.lastStatus;
      Payload payload;
      Metric* metric = payload.add_metrics();
      metric->set_alias(state.connectStateAlias);
      metric->set_timestamp(EpochMs(counters.lastScanUs));
      sparkplug::SetValue(*metric, sparkplug::kUInt32, std::to_string(state.connectState));
      Publish("DDATA", state.name, &payload, true);
    }
  }
}

void EdgeNode::NodeData(bool force) {
  // Rates are measured on every call, even unborn, so Births has current rates.
  const std::uint64_t nowUs = MonotonicUs();
  const std::size_t buses = runtime_.Buses().size();
  std::vector<BusCounters> counters(buses);
  for (std::size_t b = 0; b < buses; ++b) counters[b] = runtime_.Image().ReadBus(b);
  busRates_.assign(buses, 0.0);
  if (previousBus_.size() == buses && nowUs > previousBusUs_) {
    for (std::size_t b = 0; b < buses; ++b) {
      // Exchanges per second over the interval, rounded to a tenth. For example, 123 exchanges in
      // 700,000 µs gives 175.714…, then 175.7.
      const double rate = static_cast<double>(counters[b].exchanges - previousBus_[b].exchanges) * 1e6 /
                          static_cast<double>(nowUs - previousBusUs_);
      busRates_[b] = std::round(rate * 10) / 10;
    }
  }
  previousBus_ = counters;
  previousBusUs_ = nowUs;
  if (!born_) return;
  // Node metrics in NBIRTH order after bdSeq and Rebirth, the constant ones.
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::string>>> metrics;
  metrics.push_back({"Node Info/Commands Refused", {sparkplug::kUInt64, std::to_string(refused_.load())}});
  metrics.push_back({"Node Info/Values Dropped",
                     {sparkplug::kUInt64, std::to_string(droppedBuffer_ + queue_->Dropped())}});
  for (std::size_t b = 0; b < buses; ++b) {
    const std::string& name = runtime_.Buses()[b]->config->name;
    metrics.push_back({"Bus/" + name + "/State", {sparkplug::kString, counters[b].portOpen ? "open" : "closed"}});
    Metric probe;
    // The rate goes through SetValue and ValueText so its text takes the form Births stored, and
    // an unchanged rate is not republished.
    sparkplug::SetValue(probe, sparkplug::kDouble, std::to_string(busRates_[b]));
    metrics.push_back({"Bus/" + name + "/Exchanges per Second",
                       {sparkplug::kDouble, sparkplug::ValueText(probe, sparkplug::kDouble)}});
  }
  Payload payload;
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    const std::size_t slot = i + 4;  // after bdSeq, Rebirth, Version, Station
    // Before the first births nodeReported_ is empty, so nothing is sent.
    if (slot >= nodeReported_.size()) break;
    // force sends every metric; otherwise only those whose text changed since it was last sent.
    if (!force && nodeReported_[slot] == metrics[i].second.second) continue;
    nodeReported_[slot] = metrics[i].second.second;
    Metric* metric = payload.add_metrics();
    metric->set_name(metrics[i].first);
    sparkplug::SetValue(*metric, metrics[i].second.first, metrics[i].second.second);
  }
  if (payload.metrics_size() > 0) Publish("NDATA", std::string(), &payload, true);
}

}  // namespace iohost
