// The dashboard of `iohost run`: served when the command line asks for it
// (--http [ADDR:]PORT) or the station has an [http] table; the command
// line's address wins over the table's listen.
#pragma once

#include <memory>
#include <string>

#include "dashboard_server.h"
#include "options.h"

namespace iohost {

// Null without an error when neither asks for a dashboard; null with the
// reason (a bad --http, an unreadable token file, an address in use) when
// it cannot start.
std::unique_ptr<DashboardServer> StartDashboard(const Options& options, Runtime& runtime,
                                                RecentExchanges& exchanges, const std::string& version,
                                                std::string* error);

}  // namespace iohost
