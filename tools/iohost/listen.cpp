/*
 * Connects to an MQTT broker through libmosquitto, subscribes to Sparkplug B topics (every group,
 * or the one given) and prints each message decoded as text on stdout until a signal arrives or
 * the duration ends. ListenDecoder fills two tables, keyed by owner, from birth messages, so a
 * later data message that carries only an alias gets its name, and one that leaves out a datatype
 * gets its type. The network loop runs on the calling thread. The callbacks reach the decoder
 * through the Context passed as the client's user pointer, so that Context must outlive the
 * client.
 */
#include "listen.h"

#include <mosquitto.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "sparkplug/sparkplug_codec.h"

namespace iohost {
namespace {

// Written by the signal handler and read by the loop, hence volatile sig_atomic_t.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

}  // namespace

// The owner key is group/node, or group/node/device for a device message, e.g. "G/N/D". STATE
// payloads are printed as raw text. A topic that fails to parse, or a payload that fails to
// decode, gives a single line with the byte count.
std::string ListenDecoder::Describe(const std::string& topic, const void* data, std::size_t size) {
  const auto parts = sparkplug::ParseTopic(topic);
  if (!parts) return topic + "  (not a Sparkplug topic, " + std::to_string(size) + " bytes)\n";
  if (parts->type == "STATE") {
    return topic + "  " + std::string(static_cast<const char*>(data), size) + "\n";
  }
  sparkplug::Payload payload;
  if (!sparkplug::Decode(data, size, payload)) return topic + "  (undecodable payload, " + std::to_string(size) + " bytes)\n";
  const std::string owner = parts->group + "/" + parts->node + (parts->device.empty() ? "" : "/" + parts->device);
  const bool birth = parts->type == "NBIRTH" || parts->type == "DBIRTH";
  if (parts->type == "NBIRTH") {
    // A new node session forgets everything the node declared before.
    const std::string prefix = parts->group + "/" + parts->node;
    // Removes every alias entry whose owner key begins with group/node, which covers the node's
    // own entries and its devices' entries.
    for (auto it = byAlias_.begin(); it != byAlias_.end();) {
      it = it->first.first.rfind(prefix, 0) == 0 ? byAlias_.erase(it) : std::next(it);
    }
  }
  std::string text = topic;
  if (payload.has_seq()) text += "  seq=" + std::to_string(payload.seq());
  text += "  metrics=" + std::to_string(payload.metrics_size()) + "\n";
  for (const sparkplug::Metric& metric : payload.metrics()) {
    Known known;
    known.name = metric.name();
    known.datatype = metric.datatype();
    if (metric.has_alias()) {
      // Looked up before a birth overwrites the entry. On a birth the alias takes the birth's name
      // and datatype. On a data message only what the message leaves out is filled from the birth.
      const auto found = byAlias_.find({owner, metric.alias()});
      if (birth) byAlias_[{owner, metric.alias()}] = {metric.name(), metric.datatype()};
      else if (found != byAlias_.end()) {
        if (known.name.empty()) known.name = found->second.name;
        if (!metric.has_datatype()) known.datatype = found->second.datatype;
      }
    }
    // Lets a metric that is sent by name without a datatype still show its type.
    if (birth && metric.has_name()) byName_[{owner, metric.name()}] = metric.datatype();
    if (!metric.has_datatype() && metric.has_name()) {
      const auto found = byName_.find({owner, metric.name()});
      if (found != byName_.end()) known.datatype = found->second;
    }
    // "?" when neither the message nor any birth seen gave the alias a name.
    text += "  " + (known.name.empty() ? std::string("?") : known.name);
    if (metric.has_alias()) text += " (alias " + std::to_string(metric.alias()) + ")";
    text += std::string(" ") + sparkplug::DataTypeName(known.datatype) + " = " +
            sparkplug::ValueText(metric, known.datatype);
    if (metric.is_historical()) text += "  historical";
    if (metric.has_timestamp()) text += "  @" + std::to_string(metric.timestamp());
    text += "\n";
  }
  return text;
}

int Listen(const Options& options) {
  std::string url = options.station;
  std::string host;
  int port = 1883;
  bool tls = false;
  if (url.rfind("mqtt://", 0) == 0) {
    url = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    url = url.substr(8);
    tls = true;
    port = 8883;
  }
  const std::size_t colon = url.rfind(':');
  host = url.substr(0, colon);
  if (colon != std::string::npos) port = std::atoi(url.c_str() + colon + 1);
  if (host.empty() || port <= 0 || port > 65535) {
    std::cerr << "iohost: listen needs a broker: mqtt://host:port\n";
    return 1;
  }
  // The group becomes one level of the subscription filter, so it cannot contain wildcards or
  // separators.
  if (!options.group.empty() && !sparkplug::ValidTopicLevel(options.group)) {
    std::cerr << "iohost: --group must be a name without / + or #\n";
    return 1;
  }
  mosquitto_lib_init();
  struct Context {
    ListenDecoder decoder;
    std::string subscription;
  } context;
  context.subscription = options.group.empty() ? std::string("spBv1.0/#") : "spBv1.0/" + options.group + "/#";
  // A null client id with clean session true lets the library pick a random id.
  mosquitto* client = mosquitto_new(nullptr, true, &context);
  if (client == nullptr) return 1;
  if (tls) mosquitto_tls_set(client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
  // Runs after every successful connect, so a reconnection subscribes again. STATE topics are
  // always subscribed, whatever the group filter.
  mosquitto_connect_callback_set(client, [](mosquitto* m, void* self, int rc) {
    auto* ctx = static_cast<Context*>(self);
    if (rc != 0) {
      std::fprintf(stderr, "iohost: the broker refused: %s\n", mosquitto_connack_string(rc));
      return;
    }
    mosquitto_subscribe(m, nullptr, ctx->subscription.c_str(), 1);
    mosquitto_subscribe(m, nullptr, "spBv1.0/STATE/+", 1);
    std::fprintf(stderr, "listening to %s\n", ctx->subscription.c_str());
  });
  // Each message is flushed at once, so output piped to another program appears as it arrives.
  mosquitto_message_callback_set(client, [](mosquitto*, void* self, const mosquitto_message* message) {
    auto* ctx = static_cast<Context*>(self);
    const std::string text = ctx->decoder.Describe(
        message->topic, message->payload, message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (mosquitto_connect(client, host.c_str(), port, 30) != MOSQ_ERR_SUCCESS) {
    std::cerr << "iohost: cannot connect to " << options.station << '\n';
    mosquitto_destroy(client);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  // Each mosquitto_loop call waits at most 100 ms, so gStop and the duration are checked often. A
  // durationS of 0 means no limit. After a loop error the client waits 1 s and reconnects, so a
  // broker restart does not end the listen.
  while (gStop == 0) {
    if (options.durationS > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= options.durationS) {
      break;
    }
    if (mosquitto_loop(client, 100, 1) != MOSQ_ERR_SUCCESS) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      mosquitto_reconnect(client);
    }
  }
  mosquitto_disconnect(client);
  mosquitto_destroy(client);
  return 0;
}

}  // namespace iohost
