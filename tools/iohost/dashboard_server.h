// The dashboard: iohost serves a page and its API over HTTP from the
// station image (docs/http.md).
//
//   GET  /api/station     the buses, modules and variables (type, role, writable)
//   GET  /api/values      every bus's and module's status and every value
//   GET  /api/events      server-sent events: a snapshot, then changed values
//                         (at most 4 times a second) and the status (each second)
//   GET  /api/history     ?module=NAME: the module's trend samples
//   GET  /api/exchanges   ?module=NAME&after=SEQ&limit=N: the recent exchanges
//   POST /api/write       module, variable, value (form fields), with the token
//   GET  /...             the page's files, from its own folder only
//
// It is a consumer of the station image like the live table: values are
// read from the image, followed through a change queue per event stream, and
// written through the image's one write path, so no HTTP thread ever holds
// a bus thread up. Its own threads: the server's listener and pool, and the
// station monitor (one tick a second for rates and trend samples).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "dashboard_json.h"
#include "recent_exchanges.h"
#include "runtime.h"
#include "station_monitor.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace iohost {

struct DashboardConfig {
  std::string host = "127.0.0.1";
  unsigned port = 8080;          // 0: any free port
  std::string tokenFile;         // empty: read-only
  std::string pageDir;           // the page's folder
  DashboardFacts facts;
};

class DashboardServer {
 public:
  static constexpr std::size_t kMaxRequestBytes = 4096;  // a write's body; larger ones get 413
  static constexpr std::size_t kMaxEventStreams = 16;    // more get 503
  static constexpr std::size_t kStreamQueue = 4096;      // changes an event stream may fall behind

  DashboardServer(Runtime& runtime, RecentExchanges& exchanges, DashboardConfig config);
  ~DashboardServer();  // Stop()
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Reads the token file, binds the address and starts serving; false with
  // the reason (a token file that cannot be read, an address in use).
  bool Start(std::string* error);
  void Stop();

  unsigned Port() const { return port_; }
  std::string Url() const;

 private:
  void Routes();
  bool Guard(const httplib::Request& request, httplib::Response& response);
  void Station(httplib::Response& response);
  void Values(httplib::Response& response);
  void Events(httplib::Response& response);
  void History(const httplib::Request& request, httplib::Response& response);
  void Exchanges(const httplib::Request& request, httplib::Response& response);
  void Write(const httplib::Request& request, httplib::Response& response);
  void Page(const httplib::Request& request, httplib::Response& response);

  Runtime& runtime_;
  RecentExchanges& exchanges_;
  DashboardConfig config_;
  std::string token_;
  bool loopback_ = true;
  unsigned port_ = 0;
  std::string stationJson_;
  StationMonitor monitor_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> streams_{0};
};

// The page's folder beside the iohost program: <its directory>/dashboard.
std::string DefaultPageDir();

}  // namespace iohost
