#include "edge_node.h"

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "catalogue/catalogue.h"
#include "commands.h"
#include "event_log.h"
#include "host/value_text.h"
#include "sparkplug/sparkplug_codec.h"
#include "station_image.h"
#include "variable_roles.h"

namespace iohost {
namespace {

using sparkplug::Metric;
using sparkplug::Payload;

constexpr std::size_t kBufferedOverhead = sizeof(std::uint64_t) * 4;  // per kept value, besides its text
constexpr std::size_t kMaxMetricsPerMessage = 256;

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

void AddProperty(Metric& metric, const char* key, const std::string& value) {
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

bool IsReal(std::uint32_t datatype) { return datatype == sparkplug::kFloat || datatype == sparkplug::kDouble; }

// A real that moved by no more than its deadband is not news.
bool WithinDeadband(const std::string& before, const std::string& now, double deadband) {
  if (deadband <= 0 || before.empty()) return false;
  const double a = std::strtod(before.c_str(), nullptr);
  const double b = std::strtod(now.c_str(), nullptr);
  if (std::isnan(a) || std::isnan(b)) return false;
  return std::fabs(b - a) <= deadband;
}

}  // namespace

unsigned FailureLimitOf(const station::Module& module) {
  std::vector<std::string> tokens;
  for (const std::string& part : SplitCommas(module.params)) {
    const std::string token = Trimmed(part);
    if (!token.empty()) tokens.push_back(token);
  }
  std::size_t index = 0;
  if (const catalogue::Driver* driver = catalogue::FindDriver(module.driver)) {
    switch (driver->form) {
      case catalogue::ParamForm::kFormat: index = 1; break;
      case catalogue::ParamForm::kFormatAndType: index = 2; break;
      case catalogue::ParamForm::kFormatTypeAndLed: index = 3; break;
      case catalogue::ParamForm::kPlain: index = 0; break;
    }
  }
  if (index >= tokens.size()) return 3;
  const bool periodic = Lower(tokens[index]) == "periodic";
  index += periodic ? 4 : 2;  // the mode, the periods, the host's value
  if (index >= tokens.size()) return 3;
  char* end = nullptr;
  const unsigned long limit = std::strtoul(tokens[index].c_str(), &end, 10);
  return *end == '\0' ? static_cast<unsigned>(std::min<unsigned long>(limit, 1000000)) : 3;
}

EdgeNode::EdgeNode(Runtime& runtime, const station::Mqtt& config, std::string version,
                   std::function<void(const std::string&)> report, EdgeNodeTiming timing)
    : runtime_(runtime), config_(config), version_(std::move(version)), report_(std::move(report)),
      timing_(timing) {
  std::uint64_t alias = 1;
  for (const RuntimeModule& module : runtime_.Modules()) {
    ModuleState state;
    state.name = module.config->name;
    state.failureLimit = FailureLimitOf(*module.config);
    for (const RuntimeVariable& var : module.variables) {
      state.datatypes.push_back(var.var.data != nullptr ? sparkplug::DataTypeOf(var.config->typeCode) : 0);
      state.aliases.push_back(alias++);
      state.reported.emplace_back();
      const bool writable = UserMayWrite(*module.config, *var.config);
      state.commandable.push_back({var.config->name, state.aliases.back(), state.datatypes.back(),
                                   var.config->typeCode, writable});
      if (var.config->name == "Connect State") state.ownConnectState = true;
    }
    state.connectStateAlias = alias++;
    modules_.push_back(std::move(state));
  }
  pendingData_.resize(modules_.size());
  pendingValues_.resize(modules_.size());
  status_.broker = std::string(config_.tls ? "mqtts://" : "mqtt://") + config_.host + ":" + std::to_string(config_.port);
  status_.state = "not started";
}

EdgeNode::~EdgeNode() { Stop(); }

void EdgeNode::Say(const std::string& text) {
  if (report_) report_("mqtt: " + text);
}

void EdgeNode::SetState(const std::string& state, bool online) {
  std::lock_guard<std::mutex> lock(statusMutex_);
  status_.state = state;
  status_.online = online;
}

EdgeNodeStatus EdgeNode::Status() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  EdgeNodeStatus status = status_;
  status.commandsRefused = refused_.load();
  status.commandsWritten = written_.load();
  status.published = published_.load();
  status.metricsPublished = metricsPublished_.load();
  return status;
}

bool EdgeNode::Start(std::string* error) {
  static const int initialised = mosquitto_lib_init();
  (void)initialised;
  if (!config_.passwordFile.empty()) {
    std::ifstream file(config_.passwordFile);
    if (!file || !std::getline(file, password_)) {
      *error = "[mqtt] password_file " + config_.passwordFile + " cannot be read";
      return false;
    }
    if (!password_.empty() && password_.back() == '\r') password_.pop_back();
  }
  client_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (client_ == nullptr) {
    *error = "the MQTT client cannot be made";
    return false;
  }
  mosquitto_threaded_set(client_, true);
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!config_.username.empty()) {
    mosquitto_username_pw_set(client_, config_.username.c_str(), password_.empty() ? nullptr : password_.c_str());
  }
  if (config_.tls) {
    const int rc = mosquitto_tls_set(client_, config_.caFile.empty() ? nullptr : config_.caFile.c_str(),
                                     config_.caFile.empty() ? "/etc/ssl/certs" : nullptr,
                                     config_.certFile.empty() ? nullptr : config_.certFile.c_str(),
                                     config_.keyFile.empty() ? nullptr : config_.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      *error = std::string("TLS set-up: ") + mosquitto_strerror(rc);
      mosquitto_destroy(client_);
      client_ = nullptr;
      return false;
    }
  }
  mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
    static_cast<EdgeNode*>(self)->OnConnect(rc);
  });
  mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int rc) {
    static_cast<EdgeNode*>(self)->OnDisconnect(rc);
  });
  mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* message) {
    static_cast<EdgeNode*>(self)->OnMessage(*message);
  });
  mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
    static_cast<EdgeNode*>(self)->OnPublish(mid);
  });
  // Enough room for every change of a burst of the whole station, so that
  // the queue drops only when the node falls far behind.
  std::size_t variables = 0;
  for (const RuntimeModule& module : runtime_.Modules()) variables += module.variables.size() + 1;
  queue_ = runtime_.Image().Subscribe(std::max<std::size_t>(4096, variables * 8));
  epochOffsetMs_ = static_cast<std::int64_t>(NowMs()) - static_cast<std::int64_t>(MonotonicUs() / 1000);
  SetState("connecting", false);
  network_ = std::thread(&EdgeNode::NetworkLoop, this);
  publisher_ = std::thread(&EdgeNode::PublishLoop, this);
  return true;
}

void EdgeNode::Stop() {
  if (client_ == nullptr) return;
  stopPublisher_ = true;
  wake_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  if (connected_.load()) {
    Payload payload;
    payload.set_timestamp(NowMs());
    Metric* metric = payload.add_metrics();
    metric->set_name("bdSeq");
    sparkplug::SetValue(*metric, sparkplug::kUInt64, std::to_string(bdSeq_));
    const std::string bytes = payload.SerializeAsString();
    const std::string topic = sparkplug::Topic(config_.groupId, "NDEATH", config_.edgeNodeId);
    int mid = -1;
    {
      std::unique_lock<std::mutex> lock(ackMutex_);
      ackSeen_ = false;
      if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 1,
                            false) == MOSQ_ERR_SUCCESS) {
        awaitedMid_ = mid;
        acked_.wait_for(lock, std::chrono::seconds(2), [this] { return ackSeen_; });
      }
    }
    mosquitto_disconnect(client_);
  }
  stopNetwork_ = true;
  wake_.notify_all();
  if (network_.joinable()) network_.join();
  runtime_.Image().Unsubscribe(queue_);
  mosquitto_destroy(client_);
  client_ = nullptr;
  SetState("stopped", false);
}

// --- network thread ---

bool EdgeNode::WaitStop(unsigned ms) {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopNetwork_.load(); });
}

void EdgeNode::SetWill(unsigned bdSeq) {
  Payload payload;
  payload.set_timestamp(NowMs());
  Metric* metric = payload.add_metrics();
  metric->set_name("bdSeq");
  sparkplug::SetValue(*metric, sparkplug::kUInt64, std::to_string(bdSeq));
  const std::string bytes = payload.SerializeAsString();
  const std::string topic = sparkplug::Topic(config_.groupId, "NDEATH", config_.edgeNodeId);
  mosquitto_will_set(client_, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 1, false);
}

void EdgeNode::NetworkLoop() {
  unsigned retryMs = timing_.firstRetryMs;
  bool linkUp = false;
  std::string lastFailure;
  while (!stopNetwork_.load()) {
    if (!linkUp) {
      SetWill(nextBdSeq_);
      const int rc = connectedOnce_ ? mosquitto_reconnect(client_)
                                    : mosquitto_connect(client_, config_.host.c_str(), static_cast<int>(config_.port),
                                                        static_cast<int>(config_.keepaliveS));
      if (rc == MOSQ_ERR_SUCCESS) {
        connectedOnce_ = true;
        linkUp = true;
      } else {
        const std::string failure = rc == MOSQ_ERR_ERRNO ? "cannot connect" : mosquitto_strerror(rc);
        if (failure != lastFailure) Say(status_.broker + ": " + failure + "; trying again");
        lastFailure = failure;
        SetState("down: " + failure + ", next try in " + std::to_string(retryMs / 1000.0).substr(0, 4) + " s", false);
        if (WaitStop(retryMs)) break;
        retryMs = std::min(retryMs * 2, timing_.maxRetryMs);
        continue;
      }
    }
    const int rc = mosquitto_loop(client_, 50, 1);
    if (rc == MOSQ_ERR_SUCCESS) {
      if (connected_.load()) {
        retryMs = timing_.firstRetryMs;
        lastFailure.clear();
      }
      continue;
    }
    linkUp = false;
    if (stopNetwork_.load()) break;
    if (connected_.exchange(false)) Push({Event::kDisconnected});
    const std::string why = refusal_.empty() ? std::string("connection lost") : "refused: " + refusal_;
    SetState("down: " + why + ", next try in " + std::to_string(retryMs / 1000.0).substr(0, 4) + " s", false);
    if (WaitStop(retryMs)) break;
    retryMs = std::min(retryMs * 2, timing_.maxRetryMs);
  }
}

void EdgeNode::OnConnect(int rc) {
  if (rc != 0) {
    // Said once, not at every retry; the state keeps saying it.
    const std::string refusal = mosquitto_connack_string(rc);
    if (refusal != refusal_) Say(status_.broker + " refused the connection: " + refusal);
    refusal_ = refusal;
    return;
  }
  refusal_.clear();
  const unsigned bdSeq = nextBdSeq_;
  nextBdSeq_ = (nextBdSeq_ + 1) % 256;
  // Commands before births: a host that answers a birth with a command must
  // find the node listening.
  mosquitto_subscribe(client_, nullptr, sparkplug::Topic(config_.groupId, "NCMD", config_.edgeNodeId).c_str(), 1);
  mosquitto_subscribe(client_, nullptr,
                      sparkplug::Topic(config_.groupId, "DCMD", config_.edgeNodeId, "+").c_str(), 1);
  if (!config_.primaryHostId.empty()) {
    mosquitto_subscribe(client_, nullptr,
                        (std::string(sparkplug::kNamespace) + "/STATE/" + config_.primaryHostId).c_str(), 1);
  }
  connected_ = true;
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    ++status_.connects;
    status_.bdSeq = bdSeq;
  }
  Say("connected to " + status_.broker + " (bdSeq " + std::to_string(bdSeq) + ")");
  Push({Event::kConnected, bdSeq});
}

void EdgeNode::OnDisconnect(int) {
  if (connected_.exchange(false)) {
    Push({Event::kDisconnected});
    if (!stopNetwork_.load() && !stopPublisher_.load()) Say(status_.broker + ": connection lost");
  }
}

void EdgeNode::OnPublish(int mid) {
  std::lock_guard<std::mutex> lock(ackMutex_);
  if (mid == awaitedMid_) {
    ackSeen_ = true;
    acked_.notify_all();
  }
}

void EdgeNode::Push(const Event& event) {
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(event);
  }
  wake_.notify_all();
}

void EdgeNode::Refuse(const std::string& what) {
  refused_.fetch_add(1);
  Say("command refused: " + what);
}

void EdgeNode::OnMessage(const mosquitto_message& message) {
  const auto parts = sparkplug::ParseTopic(message.topic != nullptr ? message.topic : "");
  if (!parts) return;
  const std::size_t size = message.payloadlen > 0 ? static_cast<std::size_t>(message.payloadlen) : 0;
  if (parts->type == "STATE") {
    if (parts->hostId != config_.primaryHostId) return;
    const auto online = sparkplug::StateOnline(
        std::string_view(static_cast<const char*>(message.payload), size));
    if (online) Push({Event::kHostState, 0, *online});
    return;
  }
  if (parts->group != config_.groupId || parts->node != config_.edgeNodeId) return;
  if (parts->type == "DCMD") {
    Command(parts->device, message.payload, size);
  } else if (parts->type == "NCMD") {
    const sparkplug::NodeCommand command = sparkplug::CheckNodeCommand(message.payload, size);
    for (const std::string& why : command.refused) Refuse("NCMD: " + why);
    if (command.rebirth) Push({Event::kRebirth});
  }
}

void EdgeNode::Command(const std::string& device, const void* data, std::size_t size) {
  const std::string where = "DCMD " + device;
  RuntimeModule* module = runtime_.FindModule(device);
  if (module == nullptr) return Refuse(where + ": no such module");
  const std::size_t m = static_cast<std::size_t>(module - runtime_.Modules().data());
  std::vector<sparkplug::Write> writes;
  std::string why;
  if (!sparkplug::CheckDeviceCommand(modules_[m].commandable, config_.commands, data, size, &writes, &why)) {
    return Refuse(where + ": " + why);
  }
  for (const sparkplug::Write& write : writes) {
    std::string message;
    if (runtime_.Image().Write(device, write.variable, write.text, &message)) {
      written_.fetch_add(1);
      Say("command: " + message);
    } else {
      Refuse(where + ": " + message);
    }
  }
}

// --- publisher thread ---

std::uint64_t EdgeNode::EpochMs(std::uint64_t monotonicUs) const {
  if (monotonicUs == 0) return NowMs();
  return static_cast<std::uint64_t>(epochOffsetMs_ + static_cast<std::int64_t>(monotonicUs / 1000));
}

bool EdgeNode::Publish(const char* type, const std::string& device, void* message, bool withSeq) {
  Payload& payload = *static_cast<Payload*>(message);
  if (!payload.has_timestamp()) payload.set_timestamp(NowMs());
  if (withSeq) payload.set_seq(seq_);
  payload.SerializeToString(&serialized_);
  const std::string topic = sparkplug::Topic(config_.groupId, type, config_.edgeNodeId, device);
  const int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(serialized_.size()),
                                   serialized_.data(), 0, false);
  if (rc != MOSQ_ERR_SUCCESS) return false;
  if (withSeq) seq_ = static_cast<std::uint8_t>(seq_ + 1);
  published_.fetch_add(1);
  metricsPublished_.fetch_add(static_cast<std::uint64_t>(payload.metrics_size()));
  return true;
}

void EdgeNode::Keep(Buffered record) {
  const std::size_t bytes = kBufferedOverhead + record.text.size();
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
    HandleEvents();
    for (const Change& change : changes) {
      if (change.variable == Change::kStateChanged) continue;  // PollModules follows the state
      const RuntimeVariable& var = runtime_.Modules()[change.module].variables[change.variable];
      const std::string text = change.hasValue
                                   ? host::FormatValue(var.config->typeCode, change.value)
                                   : runtime_.Image().ReadVariable(change.module, change.variable).text;
      TakeChange(change.module, change.variable, text, change.timeUs);
    }
    FlushData();
    const auto now = std::chrono::steady_clock::now();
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
    events.swap(events_);
  }
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::kConnected:
        sessionUp_ = true;
        bdSeq_ = event.bdSeq;
        born_ = false;
        if (!config_.primaryHostId.empty()) hostOnline_ = false;
        break;
      case Event::kDisconnected:
        sessionUp_ = false;
        born_ = false;
        for (ModuleState& state : modules_) state.born = false;
        break;
      case Event::kRebirth:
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
          born_ = false;
          for (ModuleState& state : modules_) state.born = false;
        }
        break;
    }
  }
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
    add("Bus/" + name + "/Exchanges per Second", sparkplug::kDouble,
        std::to_string(b < busRates_.size() ? busRates_[b] : 0.0));
  }
  for (const Metric& metric : node.metrics()) nodeReported_.push_back(sparkplug::ValueText(metric, metric.datatype()));
  if (!Publish("NBIRTH", std::string(), &node, true)) return;
  born_ = true;
  for (std::size_t m = 0; m < modules_.size(); ++m) {
    const ModuleCounters counters = runtime_.Image().ReadCounters(m);
    modules_[m].connectState = counters.lastStatus;
    if (counters.failuresInRow <= modules_[m].failureLimit) DeviceBirth(m);
  }
  FlushBuffer();
  SetState("online", true);
}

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
  pendingData_[m].clear();
  pendingValues_[m].clear();
  if (Publish("DBIRTH", state.name, &payload, true)) state.born = true;
}

void EdgeNode::DeviceDeath(std::size_t m) {
  Payload payload;
  if (Publish("DDEATH", modules_[m].name, &payload, true)) Say("module " + modules_[m].name + " lost: DDEATH");
  modules_[m].born = false;
}

void EdgeNode::TakeChange(std::uint32_t m, std::uint32_t v, const std::string& text, std::uint64_t timeUs) {
  ModuleState& state = modules_[m];
  const station::Variable& config = *runtime_.Modules()[m].variables[v].config;
  if (IsReal(state.datatypes[v]) && WithinDeadband(state.reported[v], text, config.deadband)) return;
  state.reported[v] = text;
  if (!born_) {
    Keep({m, v, text, EpochMs(timeUs)});
  } else if (state.born) {
    pendingData_[m].push_back(v);
    pendingValues_[m].emplace_back(text, EpochMs(timeUs));
  }
  // A module that is not born has its values in its next DBIRTH.
}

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
    if (state.born && !Publish("DDATA", state.name, &payload, true)) return;  // kept for the next session
    for (std::size_t i = 0; i < taken; ++i) {
      bufferBytes_ -= kBufferedOverhead + buffer_.front().text.size();
      buffer_.pop_front();
    }
  }
}

void EdgeNode::PollModules() {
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
  const std::uint64_t nowUs = MonotonicUs();
  const std::size_t buses = runtime_.Buses().size();
  std::vector<BusCounters> counters(buses);
  for (std::size_t b = 0; b < buses; ++b) counters[b] = runtime_.Image().ReadBus(b);
  busRates_.assign(buses, 0.0);
  if (previousBus_.size() == buses && nowUs > previousBusUs_) {
    for (std::size_t b = 0; b < buses; ++b) {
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
    sparkplug::SetValue(probe, sparkplug::kDouble, std::to_string(busRates_[b]));
    metrics.push_back({"Bus/" + name + "/Exchanges per Second",
                       {sparkplug::kDouble, sparkplug::ValueText(probe, sparkplug::kDouble)}});
  }
  Payload payload;
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    const std::size_t slot = i + 4;  // after bdSeq, Rebirth, Version, Station
    if (slot >= nodeReported_.size()) break;
    if (!force && nodeReported_[slot] == metrics[i].second.second) continue;
    nodeReported_[slot] = metrics[i].second.second;
    Metric* metric = payload.add_metrics();
    metric->set_name(metrics[i].first);
    sparkplug::SetValue(*metric, metrics[i].second.first, metrics[i].second.second);
  }
  if (payload.metrics_size() > 0) Publish("NDATA", std::string(), &payload, true);
}

}  // namespace iohost
