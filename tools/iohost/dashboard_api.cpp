// The dashboard's requests that answer at once: the station, values,
// history, exchanges, and the write.
#include <httplib.h>

#include <cstdlib>

#include "dashboard_server.h"
#include "http_access.h"
#include "station_image.h"
#include "variable_roles.h"

namespace iohost {
namespace {

// Every JSON answer carries no-store so that a browser never shows a stale value or status from
// its cache.
void Json(httplib::Response& response, const std::string& json) {
  response.set_header("Cache-Control", "no-store");
  response.set_content(json, "application/json");
}

// The answer's success flag follows the status: anything below 300 counts as success.
void Answer(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  Json(response, AnswerJson(status < 300, message));
}

// A whole decimal number in [0, max]; fallback when absent or malformed.
std::uint64_t Whole(const httplib::Request& request, const char* name, std::uint64_t fallback) {
  if (!request.has_param(name)) return fallback;
  const std::string text = request.get_param_value(name);
  // The 19-digit limit keeps strtoull inside uint64_t: the largest 19-digit number,
  // 9999999999999999999, is below 2^64, about 1.8e19. Text with a sign, a blank or more digits
  // gets the fallback.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return fallback;
  return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

void DashboardServer::Station(httplib::Response& response) { Json(response, stationJson_); }

void DashboardServer::Values(httplib::Response& response) {
  const auto values = ValueTexts(runtime_);
  Json(response, StatusJson(monitor_.Latest(), &values));
}

void DashboardServer::History(const httplib::Request& request, httplib::Response& response) {
  const std::string name = request.get_param_value("module");
  const RuntimeModule* module = runtime_.FindModule(name);
  if (module == nullptr) {
    Answer(response, 404, "no module \"" + name + "\"");
    return;
  }
  // The module's index is its position in Modules(), found by pointer difference; this needs
  // FindModule to return a pointer into that same vector.
  const auto index = static_cast<std::size_t>(module - runtime_.Modules().data());
  Json(response, HistoryJson(*module, monitor_.History().Read(index), ValueHistory::kStepMs));
}

void DashboardServer::Exchanges(const httplib::Request& request, httplib::Response& response) {
  const std::string module = request.get_param_value("module");
  // An empty or absent module means no filter, but a name that is given must exist.
  if (!module.empty() && runtime_.FindModule(module) == nullptr) {
    Answer(response, 404, "no module \"" + module + "\"");
    return;
  }
  std::uint64_t next = 0;
  // after defaults to 0 and limit to kMaxRead when absent or malformed; After fills next, and the
  // answer carries it.
  const auto entries = exchanges_.After(Whole(request, "after", 0), module,
                                        static_cast<std::size_t>(Whole(request, "limit", RecentExchanges::kMaxRead)),
                                        &next);
  Json(response, ExchangesJson(entries, next, monitor_));
}

void DashboardServer::Write(const httplib::Request& request, httplib::Response& response) {
  // A write from another page is refused first, before the token is looked at.
  if (!SameOrigin(request.get_header_value("Origin"), request.get_header_value("Sec-Fetch-Site"),
                  request.get_header_value("Host"))) {
    Answer(response, 403, "writes are taken only from this dashboard's own page");
    return;
  }
  // An empty token means the station names no token_file, so writes are refused outright rather
  // than compared with an empty string.
  if (token_.empty()) {
    Answer(response, 403, "the dashboard is read-only: the station names no token_file");
    return;
  }
  if (!BearerMatches(request.get_header_value("Authorization"), token_)) {
    // A 401 carries WWW-Authenticate, as HTTP requires for that status.
    response.set_header("WWW-Authenticate", "Bearer realm=\"iohost\"");
    Answer(response, 401, "a write needs the dashboard's token (Authorization: Bearer ...)");
    return;
  }
  if (!request.has_param("module") || !request.has_param("variable") || !request.has_param("value")) {
    Answer(response, 400, "a write names module, variable and value");
    return;
  }
  const std::string moduleName = request.get_param_value("module");
  const std::string variableName = request.get_param_value("variable");
  RuntimeModule* module = runtime_.FindModule(moduleName);
  if (module == nullptr) {
    Answer(response, 404, "no module \"" + moduleName + "\"");
    return;
  }
  const RuntimeVariable* variable = Runtime::FindVariable(*module, variableName);
  if (variable == nullptr) {
    Answer(response, 404, "module \"" + moduleName + "\" has no variable \"" + variableName + "\"");
    return;
  }
  // A variable with no data pointer, or one that the role rules do not let a user write, gets 403,
  // naming its role when RoleOf finds one.
  if (variable->var.data == nullptr || !UserMayWrite(*module->config, *variable->config)) {
    const auto role = RoleOf(*module->config, *variable->config);
    Answer(response, 403, "\"" + variableName + "\" of " + moduleName + " is read-only" +
                              (role ? std::string(" (") + catalogue::RoleName(*role) + ")" : std::string()));
    return;
  }
  std::string message;
  // The image parses and stores the value text; its message goes back as the error with 400 or as
  // the success text with 200.
  if (!runtime_.Image().Write(moduleName, variableName, request.get_param_value("value"), &message)) {
    Answer(response, 400, message);
    return;
  }
  Answer(response, 200, message);
}

}  // namespace iohost
