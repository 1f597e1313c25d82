#include "dashboard_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include "http_access.h"

namespace iohost {
namespace {

// No page of another site may frame the dashboard or run its own code in
// it; the page needs nothing from anywhere but this server.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

void Answer(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(AnswerJson(status < 300, message), "application/json");
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string DefaultPageDir() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "dashboard";
  const std::string exe(path, static_cast<std::size_t>(length));
  return exe.substr(0, exe.find_last_of('/')) + "/dashboard";
}

DashboardServer::DashboardServer(Runtime& runtime, RecentExchanges& exchanges, DashboardConfig config)
    : runtime_(runtime), exchanges_(exchanges), config_(std::move(config)), monitor_(runtime) {}

DashboardServer::~DashboardServer() { Stop(); }

std::string DashboardServer::Url() const {
  const bool v6 = config_.host.find(':') != std::string::npos;
  const std::string host = config_.host == "0.0.0.0" ? "127.0.0.1" : config_.host == "::" ? "::1" : config_.host;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port_) + "/";
}

bool DashboardServer::Start(std::string* error) {
  if (!config_.tokenFile.empty()) {
    const auto token = ReadToken(config_.tokenFile, error);
    if (!token) return false;
    token_ = *token;
  }
  config_.facts.writes = !token_.empty();
  loopback_ = IsLoopbackHost(config_.host);
  stationJson_ = StationJson(runtime_, config_.facts, static_cast<unsigned>(monitor_.History().Capacity()),
                             ValueHistory::kStepMs);
  // A browser that goes away mid-stream must end its stream, not the host.
  std::signal(SIGPIPE, SIG_IGN);
  server_ = std::make_unique<httplib::Server>();
  // Every event stream holds a thread for its lifetime: room for all of
  // them, and for the requests of their pages beside.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kMaxEventStreams + 8); };
  // The library's default adds SO_REUSEPORT, with which a second iohost
  // binds the same port and the kernel shares the browsers out between the
  // two stations: a set-point could reach the wrong one. SO_REUSEADDR alone
  // still lets a restarted host take its port back at once.
  server_->set_socket_options([](socket_t socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  server_->set_payload_max_length(kMaxRequestBytes);
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  Routes();
  int port = -1;
  if (config_.port == 0) {
    port = server_->bind_to_any_port(config_.host);
  } else if (server_->bind_to_port(config_.host.c_str(), static_cast<int>(config_.port))) {
    port = static_cast<int>(config_.port);
  }
  if (port <= 0) {
    *error = "cannot listen on " + config_.host + ":" + std::to_string(config_.port) +
             " (in use, or not an address of this machine)";
    server_.reset();
    return false;
  }
  port_ = static_cast<unsigned>(port);
  monitor_.Start();
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // Stop may come at once: the server must be running to hear it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void DashboardServer::Stop() {
  stopping_ = true;
  if (server_ && listener_.joinable()) {
    server_->stop();
    listener_.join();
  }
  monitor_.Stop();
}

bool DashboardServer::Guard(const httplib::Request& request, httplib::Response& response) {
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("X-Frame-Options", "DENY");
  if (!HostAllowed(request.get_header_value("Host"), loopback_)) {
    Answer(response, 403, "this dashboard answers only to a loopback host name (127.0.0.1, localhost)");
    return false;
  }
  return true;
}

void DashboardServer::Routes() {
  httplib::Server& s = *server_;
  s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    return Guard(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
  });
  s.Get("/api/station", [this](const httplib::Request&, httplib::Response& response) { Station(response); });
  s.Get("/api/values", [this](const httplib::Request&, httplib::Response& response) { Values(response); });
  s.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) { Events(response); });
  s.Get("/api/history", [this](const httplib::Request& request, httplib::Response& response) {
    History(request, response);
  });
  s.Get("/api/exchanges", [this](const httplib::Request& request, httplib::Response& response) {
    Exchanges(request, response);
  });
  s.Post("/api/write", [this](const httplib::Request& request, httplib::Response& response) {
    Write(request, response);
  });
  s.Get("/.*", [this](const httplib::Request& request, httplib::Response& response) { Page(request, response); });
  // Refusals the server makes itself (413, 404 of an unknown route) get a
  // body that says why, in the API's form.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const int status = response.status;
    Answer(response, status,
           status == 413   ? "the request is larger than " + std::to_string(kMaxRequestBytes) + " bytes"
           : status == 404 ? "no such page or API"
                           : "the request was refused (" + std::to_string(status) + ")");
    return httplib::Server::HandlerResponse::Handled;
  }));
}

void DashboardServer::Page(const httplib::Request& request, httplib::Response& response) {
  if (StartsWith(request.path, "/api/")) {
    Answer(response, 404, "no API " + request.path);
    return;
  }
  const auto file = PageFile(config_.pageDir, request.path);
  const char* type = file ? ContentTypeOf(*file) : nullptr;
  std::ifstream in(file ? *file : std::string(), std::ios::binary);
  if (type == nullptr || !in) {
    Answer(response, 404, "no page file " + request.path);
    return;
  }
  std::ostringstream content;
  content << in.rdbuf();
  response.set_header("Cache-Control", "no-cache");
  if (StartsWith(type, "text/html")) response.set_header("Content-Security-Policy", kPagePolicy);
  response.set_content(content.str(), type);
}

}  // namespace iohost
