// The station on a broker: an edge node of the station file's [mqtt] group.
// It is a consumer of the station image like the live table: it follows the
// image's changes, reads values and counters, and writes through the image's
// one write path, so the bus threads never wait for the network.
//
// Two threads of its own:
//   network:   connects (the will is the NDEATH with this connection's
//              bdSeq), runs the client, reconnects after 1 s, doubling to
//              30 s; a command from the broker is checked and written here;
//   publisher: turns the image's changes into report-by-exception data,
//              publishes births after every connect and on rebirth, follows
//              the modules' state (a lost module's death, its birth when it
//              answers again), and keeps what changes while no session is
//              up in a buffer bounded in bytes (oldest dropped first), sent
//              as historical values after the births.
//
// Message counter: seq counts NBIRTH (0), DBIRTH, DDEATH, NDATA and DDATA of
// one session modulo 256; bdSeq counts connections modulo 256.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module_params.h"
#include "runtime.h"
#include "sparkplug/sparkplug_codec.h"
#include "station/station.h"

struct mosquitto;
struct mosquitto_message;

namespace iohost {

class ChangeQueue;

struct EdgeNodeStatus {
  std::string broker;       // mqtt://host:port
  std::string state;        // "connecting", "online", "waiting for primary host ...", "down: ..."
  bool online = false;      // births published, data flowing
  unsigned bdSeq = 0;       // of the current (or last) connection
  std::uint64_t connects = 0;
  std::uint64_t published = 0;       // messages
  std::uint64_t metricsPublished = 0;
  std::uint64_t commandsWritten = 0;
  std::uint64_t commandsRefused = 0;
  std::uint64_t buffered = 0;        // values held for the next session
  std::uint64_t dropped = 0;         // values the buffer or the change queue lost
};

struct EdgeNodeTiming {
  unsigned firstRetryMs = 1000;   // back-off after a failed connect, doubling
  unsigned maxRetryMs = 30000;
  unsigned statePollMs = 100;     // how often module states are looked at
  unsigned nodeDataMs = 1000;     // how often node metrics may be reported
};

class EdgeNode {
 public:
  // report: one line per event a person should see (connected, lost, a
  // refused command); called from the node's threads.
  EdgeNode(Runtime& runtime, const station::Mqtt& config, std::string version,
           std::function<void(const std::string&)> report, EdgeNodeTiming timing = {});
  ~EdgeNode();  // Stop()
  EdgeNode(const EdgeNode&) = delete;
  EdgeNode& operator=(const EdgeNode&) = delete;

  // Reads the password file and starts both threads; false with the reason
  // (a file that cannot be read, a client that cannot be made). A broker
  // that does not answer is not a failure: the node keeps trying.
  bool Start(std::string* error);
  // A disconnect on purpose: the NDEATH first (acknowledged by the broker,
  // or given up on after two seconds), then the disconnect.
  void Stop();

  EdgeNodeStatus Status() const;

 private:
  struct Event {
    enum Kind { kConnected, kDisconnected, kRebirth, kHostState } kind;
    unsigned bdSeq = 0;
    bool online = false;
  };
  struct Buffered {
    std::uint32_t module, variable;
    std::string text;
    std::uint64_t timeMs;
  };
  struct ModuleState {
    std::string name;
    std::vector<std::uint32_t> datatypes;   // per variable (0: holds no value)
    std::vector<std::uint64_t> aliases;     // per variable, then Connect State
    std::vector<std::string> reported;      // last text sent or buffered, per variable
    std::vector<sparkplug::CommandVariable> commandable;  // what a DCMD is checked against
    bool ownConnectState = false;           // the station has a "Connect State" variable
    std::uint64_t connectStateAlias = 0;
    std::uint32_t connectState = 0;
    unsigned failureLimit = 3;
    bool born = false;
  };

  // network thread
  void NetworkLoop();
  void SetWill(unsigned bdSeq);
  void OnConnect(int rc);
  void OnDisconnect(int rc);
  void OnMessage(const mosquitto_message& message);
  void OnPublish(int mid);
  void Command(const std::string& device, const void* data, std::size_t size);
  void Refuse(const std::string& what);
  void Push(const Event& event);
  bool WaitStop(unsigned ms);

  // publisher thread
  void PublishLoop();
  void HandleEvents();
  void Births();
  void DeviceBirth(std::size_t m);
  void DeviceDeath(std::size_t m);
  void TakeChange(std::uint32_t m, std::uint32_t v, const std::string& text, std::uint64_t timeUs);
  void FlushData();
  void FlushBuffer();
  void PollModules();
  void NodeData(bool force);
  bool Publish(const char* type, const std::string& device, void* payload, bool withSeq);
  void Keep(Buffered record);
  std::uint64_t EpochMs(std::uint64_t monotonicUs) const;
  void SetState(const std::string& state, bool online);
  void Say(const std::string& text);

  Runtime& runtime_;
  station::Mqtt config_;
  std::string version_;
  std::function<void(const std::string&)> report_;
  EdgeNodeTiming timing_;
  std::string password_;
  mosquitto* client_ = nullptr;
  std::shared_ptr<ChangeQueue> queue_;
  std::int64_t epochOffsetMs_ = 0;

  std::atomic<bool> stopPublisher_{false};
  std::atomic<bool> stopNetwork_{false};
  std::thread network_;
  std::thread publisher_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;

  std::mutex eventsMutex_;
  std::deque<Event> events_;

  // network thread only (and Start/Stop while it is not running)
  unsigned nextBdSeq_ = 0;
  bool connectedOnce_ = false;
  std::string refusal_;  // the broker's reason when it refused the last connect
  std::atomic<bool> connected_{false};

  // publisher thread only
  std::vector<ModuleState> modules_;
  std::vector<std::vector<std::uint32_t>> pendingData_;  // per module: variables changed this round
  std::vector<std::vector<std::pair<std::string, std::uint64_t>>> pendingValues_;
  std::deque<Buffered> buffer_;
  std::size_t bufferBytes_ = 0;
  bool sessionUp_ = false;       // connected (for the publisher)
  bool hostOnline_ = true;       // the primary host's STATE, when one is configured
  bool born_ = false;
  unsigned bdSeq_ = 0;
  std::uint8_t seq_ = 0;
  std::string serialized_;
  std::vector<std::string> nodeReported_;
  std::vector<BusCounters> previousBus_;
  std::uint64_t previousBusUs_ = 0;
  std::vector<double> busRates_;

  // NDEATH on Stop: acknowledged when its message id comes back
  std::mutex ackMutex_;
  std::condition_variable acked_;
  int awaitedMid_ = -1;
  bool ackSeen_ = false;

  mutable std::mutex statusMutex_;
  EdgeNodeStatus status_;
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> published_{0};
  std::atomic<std::uint64_t> metricsPublished_{0};
  std::uint64_t droppedBuffer_ = 0;
};

}  // namespace iohost
