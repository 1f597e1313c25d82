/*
 * Decides whether `iohost run` serves a dashboard and with which settings. The station's [http]
 * table gives the host, port and token file, and --http then replaces the address only. The page
 * folder and facts are filled in before Start.
 */
#include "dashboard_setup.h"

namespace iohost {

std::unique_ptr<DashboardServer> StartDashboard(const Options& options, Runtime& runtime,
                                                RecentExchanges& exchanges, const std::string& version,
                                                std::string* error) {
  const auto& http = runtime.Station().http;
  if (options.http.empty() && !http) return nullptr;
  DashboardConfig config;
  if (http) {
    config.host = http->host;
    config.port = http->port;
    config.tokenFile = http->tokenFile;
  }
  if (!options.http.empty()) {
    std::string problem;
    if (!station::ParseListen(options.http, &config.host, &config.port, &problem)) {
      *error = "--http: " + problem;
      return nullptr;
    }
  }
  config.pageDir = DefaultPageDir();
  config.facts.station = options.station;
  config.facts.version = version;
  config.facts.simulated = options.simulate;
  auto server = std::make_unique<DashboardServer>(runtime, exchanges, config);
  if (!server->Start(error)) {
    // When the table exists, a start failure is prefixed with the station path and the table's
    // line.
    if (http) *error = options.station + ":" + std::to_string(http->line) + ": " + *error;
    return nullptr;
  }
  return server;
}

}  // namespace iohost
