/*
 * Runs the edge node's connection side. The constructor builds a per-module table of metric
 * aliases, datatypes and what a command may write. Start sets up the client, subscribes to the
 * image's changes and launches the network and publisher threads, and Stop tears them down with
 * the publisher first. The network thread owns connecting, reconnecting and every library
 * callback, and tells the publisher what happened by queuing Events through Push, which wakes the
 * shared condition variable. Commands from the broker are checked and written into the image on
 * the network thread itself.
 */
#include "edge_node.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "event_log.h"
#include "host/value_text.h"
#include "sparkplug/sparkplug_codec.h"
#include "station_image.h"
#include "variable_roles.h"

// The node's life and its network thread: start, the connection with its
// will, reconnects with back-off, the broker's callbacks and the commands
// it brings. The publisher thread is in edge_node_publisher.cpp.
namespace iohost {

using sparkplug::Metric;
using sparkplug::Payload;

EdgeNode::EdgeNode(Runtime& runtime, const station::Mqtt& config, std::string version,
                   std::function<void(const std::string&)> report, EdgeNodeTiming timing)
    : runtime_(runtime), config_(config), version_(std::move(version)), report_(std::move(report)),
      timing_(timing) {
  // Aliases are numbered from 1 across the whole station in module order, one per variable plus
  // one for the module's Connect State. For example, modules of 3 and 2 variables get aliases 1–3
  // with Connect State 4, then 5–6 with Connect State 7.
  std::uint64_t alias = 1;
  for (const RuntimeModule& module : runtime_.Modules()) {
    ModuleState state;
    state.name = module.config->name;
    state.failureLimit = FailureLimitOf(*module.config);
    for (const RuntimeVariable& var : module.variables) {
      // A variable whose image holds no data gets datatype 0, which its birth publishes as a null
      // metric of the declared type.
      state.datatypes.push_back(var.var.data != nullptr ? sparkplug::DataTypeOf(var.config->typeCode) : 0);
      state.aliases.push_back(alias++);
      // Each reported text starts empty, which also keeps the deadband from suppressing anything
      // until a first value has been reported.
      state.reported.emplace_back();
      const bool writable = UserMayWrite(*module.config, *var.config);
      // Reads back() of aliases and datatypes, so this must come after the two pushes above; these
      // rows are what a DCMD is checked against.
      state.commandable.push_back({var.config->name, state.aliases.back(), state.datatypes.back(),
                                   var.config->typeCode, writable});
      // With a station-defined "Connect State", no extra Connect State metric is born or published
      // for this module, though an alias is still reserved for it below.
      if (var.config->name == "Connect State") state.ownConnectState = true;
    }
    state.connectStateAlias = alias++;
    modules_.push_back(std::move(state));
  }
  // Both pending lists are indexed by module like modules_, so they must have its size before the
  // publisher thread starts.
  pendingData_.resize(modules_.size());
  pendingValues_.resize(modules_.size());
  status_.broker = std::string(config_.tls ? "mqtts://" : "mqtt://") + config_.host + ":" + std::to_string(config_.port);
  status_.state = "not started";
}

EdgeNode::~EdgeNode() { Stop(); }

void EdgeNode::Say(const std::string& text) {
  // With no report callback, nothing is said.
  if (report_) report_("mqtt: " + text);
}

void EdgeNode::SetState(const std::string& state, bool online) {
  // State and online change together under statusMutex_, so Status never pairs a new state with an
  // old online flag.
  std::lock_guard<std::mutex> lock(statusMutex_);
  status_.state = state;
  status_.online = online;
}

EdgeNodeStatus EdgeNode::Status() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  // The text fields are copied under the lock, but the four counters are atomics bumped without
  // it, so they may come from slightly different moments.
  EdgeNodeStatus status = status_;
  status.commandsRefused = refused_.load();
  status.commandsWritten = written_.load();
  status.published = published_.load();
  status.metricsPublished = metricsPublished_.load();
  return status;
}

bool EdgeNode::Start(std::string* error) {
  // A function-local static, so the library is initialised once per process, and C++ makes that
  // initialisation thread-safe.
  static const int initialised = mosquitto_lib_init();
  (void)initialised;
  if (!config_.passwordFile.empty()) {
    std::ifstream file(config_.passwordFile);
    // Only the first line is the password; a trailing CR is dropped below so a file with CRLF line
    // endings gives the same password.
    if (!file || !std::getline(file, password_)) {
      *error = "[mqtt] password_file " + config_.passwordFile + " cannot be read";
      return false;
    }
    if (!password_.empty() && password_.back() == '\r') password_.pop_back();
  }
  // Clean session, with the node as user data so the static callbacks below can find it again.
  client_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (client_ == nullptr) {
    *error = "the MQTT client cannot be made";
    return false;
  }
  // The library is told it runs under threads it did not make: the network thread loops, and the
  // publisher thread publishes on the same client.
  mosquitto_threaded_set(client_, true);
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!config_.username.empty()) {
    // A username with an empty password file sends no password at all.
    mosquitto_username_pw_set(client_, config_.username.c_str(), password_.empty() ? nullptr : password_.c_str());
  }
  if (config_.tls) {
    // With no CA file, certificates are looked up in the system directory /etc/ssl/certs. The
    // client certificate and key are optional. On failure the client is destroyed and nulled, so a
    // later Stop returns at once.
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
  // Captureless lambdas convert to the C function pointers the library takes; each reaches the
  // node through the user data.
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
  // One slot per variable plus one for the module's state change, eight changes each, at least
  // 4096. For example, 100 modules of 9 variables give 100 × 10 × 8 = 8000.
  for (const RuntimeModule& module : runtime_.Modules()) variables += module.variables.size() + 1;
  // Subscribed before the publisher starts, because PublishLoop takes from queue_ at once.
  queue_ = runtime_.Image().Subscribe(std::max<std::size_t>(4096, variables * 8));
  // Wall-clock minus monotonic milliseconds, signed because either may be larger; EpochMs adds it
  // to a change's monotonic time to give its wall-clock stamp.
  epochOffsetMs_ = static_cast<std::int64_t>(WallClockMs()) - static_cast<std::int64_t>(MonotonicUs() / 1000);
  SetState("connecting", false);
  network_ = std::thread(&EdgeNode::NetworkLoop, this);
  publisher_ = std::thread(&EdgeNode::PublishLoop, this);
  return true;
}

void EdgeNode::Stop() {
  // client_ is null when Start never ran or failed, or Stop already ran, so the destructor's Stop
  // after an explicit one does nothing.
  if (client_ == nullptr) return;
  // The publisher goes first so that nothing follows the NDEATH.
  stopPublisher_ = true;
  wake_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  // The NDEATH carries bdSeq_, the session's number as the publisher last took it, which equals
  // the one in the will. It is safe to read once the publisher has joined. QoS 1 makes the broker
  // acknowledge it, and the still-running network thread delivers that to OnPublish.
  if (connected_.load()) {
    Payload payload;
    payload.set_timestamp(WallClockMs());
    Metric* metric = payload.add_metrics();
    metric->set_name("bdSeq");
    sparkplug::SetValue(*metric, sparkplug::kUInt64, std::to_string(bdSeq_));
    const std::string bytes = payload.SerializeAsString();
    const std::string topic = sparkplug::Topic(config_.groupId, "NDEATH", config_.edgeNodeId);
    int mid = -1;
    {
      // ackSeen_ and awaitedMid_ are set while holding ackMutex_, which OnPublish also takes, so
      // an acknowledgement that arrives before the wait starts is caught by the predicate rather
      // than lost.
      std::unique_lock<std::mutex> lock(ackMutex_);
      ackSeen_ = false;
      if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 1,
                            false) == MOSQ_ERR_SUCCESS) {
        awaitedMid_ = mid;
        acked_.wait_for(lock, std::chrono::seconds(2), [this] { return ackSeen_; });
      }
    }
    // A normal MQTT disconnect makes the broker discard the will, so the NDEATH is not sent twice.
    mosquitto_disconnect(client_);
  }
  // The network thread stops only after the disconnect, because it is still needed to carry the
  // NDEATH and its acknowledgement.
  stopNetwork_ = true;
  wake_.notify_all();
  if (network_.joinable()) network_.join();
  // Unsubscribed only once neither thread can take from the queue.
  runtime_.Image().Unsubscribe(queue_);
  mosquitto_destroy(client_);
  client_ = nullptr;
  SetState("stopped", false);
}

// --- network thread ---

bool EdgeNode::WaitStop(unsigned ms) {
  // True when a stop was asked, before or during the wait; false after ms. A Push also notifies
  // wake_, but the predicate stays false, so the wait continues.
  std::unique_lock<std::mutex> lock(wakeMutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopNetwork_.load(); });
}

// Set before every connect with the bdSeq that OnConnect will take, so the broker's NDEATH matches
// that session's NBIRTH. QoS 1, not retained.
void EdgeNode::SetWill(unsigned bdSeq) {
  Payload payload;
  payload.set_timestamp(WallClockMs());
  Metric* metric = payload.add_metrics();
  metric->set_name("bdSeq");
  sparkplug::SetValue(*metric, sparkplug::kUInt64, std::to_string(bdSeq));
  const std::string bytes = payload.SerializeAsString();
  const std::string topic = sparkplug::Topic(config_.groupId, "NDEATH", config_.edgeNodeId);
  mosquitto_will_set(client_, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 1, false);
}

void EdgeNode::NetworkLoop() {
  // With the default timing the waits go 1000, 2000, 4000, 8000, 16000 ms, then 30000 ms from then
  // on.
  unsigned retryMs = timing_.firstRetryMs;
  bool linkUp = false;
  std::string lastFailure;
  while (!stopNetwork_.load()) {
    if (!linkUp) {
      SetWill(nextBdSeq_);
      // The first attempt gives host, port and keepalive; later attempts reuse them through
      // reconnect.
      const int rc = connectedOnce_ ? mosquitto_reconnect(client_)
                                    : mosquitto_connect(client_, config_.host.c_str(), static_cast<int>(config_.port),
                                                        static_cast<int>(config_.keepaliveS));
      if (rc == MOSQ_ERR_SUCCESS) {
        connectedOnce_ = true;
        linkUp = true;
      } else {
        const std::string failure = rc == MOSQ_ERR_ERRNO ? "cannot connect" : mosquitto_strerror(rc);
        // A failure is said only when it differs from the last one, so a broker that stays away is
        // reported once while the state keeps the next try.
        if (failure != lastFailure) Say(status_.broker + ": " + failure + "; trying again");
        lastFailure = failure;
        // to_string of 2000/1000.0 gives "2.000000", cut to "2.00"; 16000 gives "16.0".
        SetState("down: " + failure + ", next try in " + std::to_string(retryMs / 1000.0).substr(0, 4) + " s", false);
        if (WaitStop(retryMs)) break;
        retryMs = std::min(retryMs * 2, timing_.maxRetryMs);
        continue;
      }
    }
    // Waits up to 50 ms, handling at most one packet, and runs the callbacks on this thread. The
    // back-off is reset only once OnConnect has accepted the session, so a socket that connects
    // but is refused keeps doubling.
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
    // exchange lets only one of this and OnDisconnect push the kDisconnected.
    if (connected_.exchange(false)) Push({Event::kDisconnected});
    // refusal_ is the last CONNACK's reason, so a broker that keeps refusing shows why.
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
  // This session's bdSeq is the one its will carried. The next connection takes the next value
  // modulo 256, for example 255 then 0.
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
  // From here successful loop rounds reset the back-off.
  connected_ = true;
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    ++status_.connects;
    status_.bdSeq = bdSeq;
  }
  Say("connected to " + status_.broker + " (bdSeq " + std::to_string(bdSeq) + ")");
  // The publisher answers with births carrying this bdSeq, unless a configured primary host must
  // first be seen online.
  Push({Event::kConnected, bdSeq});
}

void EdgeNode::OnDisconnect(int) {
  // Only a session that was accepted pushes an event. Stop's own disconnect comes after
  // stopPublisher_ is set, so it is not said.
  if (connected_.exchange(false)) {
    Push({Event::kDisconnected});
    if (!stopNetwork_.load() && !stopPublisher_.load()) Say(status_.broker + ": connection lost");
  }
}

void EdgeNode::OnPublish(int mid) {
  std::lock_guard<std::mutex> lock(ackMutex_);
  // Every completed publish calls this, including the QoS 0 data, but only the id Stop waits for
  // counts.
  if (mid == awaitedMid_) {
    ackSeen_ = true;
    acked_.notify_all();
  }
}

void EdgeNode::Push(const Event& event) {
  {
    // Queued under eventsMutex_; the notify happens after the lock is released.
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
  // Topics that do not parse are ignored without counting as refused.
  if (!parts) return;
  const std::size_t size = message.payloadlen > 0 ? static_cast<std::size_t>(message.payloadlen) : 0;
  if (parts->type == "STATE") {
    // Only the configured primary host's STATE counts. A payload StateOnline cannot read pushes
    // nothing.
    if (parts->hostId != config_.primaryHostId) return;
    const auto online = sparkplug::StateOnline(
        std::string_view(static_cast<const char*>(message.payload), size));
    if (online) Push({Event::kHostState, 0, *online});
    return;
  }
  // Commands for another group or node are ignored, not refused.
  if (parts->group != config_.groupId || parts->node != config_.edgeNodeId) return;
  if (parts->type == "DCMD") {
    Command(parts->device, message.payload, size);
  } else if (parts->type == "NCMD") {
    const sparkplug::NodeCommand command = sparkplug::CheckNodeCommand(message.payload, size);
    // Each reason is counted as a refusal; a rebirth request goes to the publisher as kRebirth.
    for (const std::string& why : command.refused) Refuse("NCMD: " + why);
    if (command.rebirth) Push({Event::kRebirth});
  }
}

void EdgeNode::Command(const std::string& device, const void* data, std::size_t size) {
  const std::string where = "DCMD " + device;
  RuntimeModule* module = runtime_.FindModule(device);
  if (module == nullptr) return Refuse(where + ": no such module");
  // The module's offset in Modules() picks its ModuleState, which the constructor built in the
  // same order.
  const std::size_t m = static_cast<std::size_t>(module - runtime_.Modules().data());
  std::vector<sparkplug::Write> writes;
  std::string why;
  // When the check fails, the whole command is refused and nothing is written.
  if (!sparkplug::CheckDeviceCommand(modules_[m].commandable, config_.commands, data, size, &writes, &why)) {
    return Refuse(where + ": " + why);
  }
  for (const sparkplug::Write& write : writes) {
    std::string message;
    // Each write goes through the image separately; a failed one is refused and counted, and the
    // others are still written.
    if (runtime_.Image().Write(device, write.variable, write.text, &message)) {
      written_.fetch_add(1);
      Say("command: " + message);
    } else {
      Refuse(where + ": " + message);
    }
  }
}

// --- publisher thread ---

}  // namespace iohost
