// The station as a Modbus TCP server ([modbus] of the station file): HMIs,
// SCADA and PLCs read the modules' inputs and write their outputs without
// knowing the bus. A consumer of the station image like the live table: it
// reads values and counters from the image and writes through its one write
// path, so the bus threads never wait for a client.
//
// One thread of its own serves every client with poll() on non-blocking
// sockets. Each client has bounded buffers both ways; a client is closed
// at once when it is outside `allow` or over `max_clients`, when its bytes
// cannot be a Modbus TCP frame, when a frame it began stays incomplete,
// when it leaves replies unread, or when it stays silent too long. A
// client that floods is served a few frames per round, like the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modbus/register_map.h"
#include "runtime.h"
#include "station/station.h"

namespace modbusmap {
class RegisterValues;
class RequestHandler;
}  // namespace modbusmap

namespace iohost {

struct ModbusStatus {
  std::string listen;                // 127.0.0.1:1502
  std::size_t clients = 0;           // connected now
  std::uint64_t connections = 0;     // accepted since the start
  std::uint64_t refused = 0;         // connections closed at once: outside allow, or too many
  std::uint64_t requests = 0;
  double requestsPerSecond = 0;      // over the last second
  std::uint64_t exceptions = 0;      // requests answered with an exception
  std::uint64_t writes = 0;          // requests whose values went to the write path
  std::uint64_t dropped = 0;         // clients closed for garbage, half frames, unread replies or silence
};

struct ModbusTiming {
  unsigned frameTimeoutMs = 2000;    // a frame begun must be complete within this
  unsigned stallTimeoutMs = 5000;    // replies left unread this long close the client
  unsigned idleTimeoutMs = 60000;    // no request for this long closes the client
  std::size_t replyBytes = 8192;     // per client: while this much waits, its requests wait too
  unsigned framesPerRound = 16;      // per client and poll round
};

// The register map of a station, writable as the catalogue's roles say
// (UserMayWrite). Errors with their lines.
modbusmap::RegisterMap StationRegisterMap(const station::Station& station, std::vector<station::Error>& errors);

class ModbusServer {
 public:
  // report: one line per event a person should see (listening, a refused
  // client); called from the server's thread.
  ModbusServer(Runtime& runtime, std::function<void(const std::string&)> report, ModbusTiming timing = {});
  ~ModbusServer();  // Stop()
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  // Binds the listening socket and starts the thread; false with the reason
  // (the address is in use, a port below 1024 without the privilege).
  bool Start(std::string* error);
  void Stop();
  ModbusStatus Status() const;

 private:
  struct Client;
  void Loop();
  void Accept(std::uint64_t nowUs);
  bool Serve(Client& client, std::uint64_t nowUs);   // false: close it
  bool Flush(Client& client, std::uint64_t nowUs);   // false: close it
  void Say(const std::string& text);

  Runtime& runtime_;
  station::Modbus config_;
  modbusmap::RegisterMap map_;
  std::function<void(const std::string&)> report_;
  ModbusTiming timing_;
  std::unique_ptr<modbusmap::RegisterValues> values_;
  std::unique_ptr<modbusmap::RequestHandler> handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::unique_ptr<Client>> clients_;  // server thread only
  std::uint64_t lastRefusalReportUs_ = 0;
  std::uint64_t acceptPausedUntilUs_ = 0;

  mutable std::mutex statusMutex_;
  ModbusStatus status_;
};

}  // namespace iohost
