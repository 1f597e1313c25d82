/*
 * Runs the Modbus TCP server on a single thread that polls an eventfd, the listening socket and
 * every client socket. Bytes a client sends collect in its input buffer, whole frames go to the
 * RequestHandler, which appends replies to the client's output string, and Flush sends them
 * without blocking. ImageRegisters adapts the station image to the handler's RegisterValues
 * interface. clients_, the timers and the refusal clock belong to the server thread; status_ is
 * shared with Status() under statusMutex_. A client with replyBytes of replies unsent is not read
 * until it takes them.
 */
#include "modbus_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "edge_node.h"
#include "event_log.h"
#include "host/value_text.h"
#include "modbus/request_handler.h"
#include "station_image.h"
#include "variable_roles.h"

namespace iohost {
namespace {

// The station image as the request handler sees it.
class ImageRegisters : public modbusmap::RegisterValues {
 public:
  // One failure limit per module, indexed like runtime.Modules() and taken once at construction.
  explicit ImageRegisters(Runtime& runtime) : runtime_(runtime), image_(runtime.Image()) {
    for (const RuntimeModule& module : runtime.Modules()) failureLimits_.push_back(FailureLimitOf(*module.config));
  }
  // Writes exactly the size of the variable's type code. If the image cannot supply the bytes it
  // writes zeros, so the handler always gets a full value.
  void Read(std::size_t module, std::size_t variable, std::uint8_t* out) override {
    const std::uint8_t code = runtime_.Modules()[module].variables[variable].config->typeCode;
    if (!image_.ReadBytes(module, variable, out, host::ValueSize(code))) std::memset(out, 0, host::ValueSize(code));
  }
  // The module's last status code, or kNoConnectState before the first status.
  std::uint16_t ConnectState(std::size_t module) override {
    const ModuleCounters counters = image_.ReadCounters(module);
    return counters.hasStatus ? static_cast<std::uint16_t>(counters.lastStatus) : modbusmap::kNoConnectState;
  }
  // A failed initialisation takes precedence, then "waiting" until a first status arrives. "Lost"
  // needs more failures in a row than the limit: with a limit of 3, three failures are still
  // online and four are lost.
  std::uint16_t ModuleState(std::size_t module) override {
    if (runtime_.Modules()[module].initializeFailed) return modbusmap::kStateNotInitialised;
    const ModuleCounters counters = image_.ReadCounters(module);
    if (!counters.hasStatus) return modbusmap::kStateWaiting;
    return counters.failuresInRow > failureLimits_[module] ? modbusmap::kStateLost : modbusmap::kStateOnline;
  }
  // Goes through the image's write path by module and variable name; the image puts any refusal's
  // reason in message.
  bool Write(std::size_t module, std::size_t variable, const std::string& text, std::string* message) override {
    const RuntimeModule& m = runtime_.Modules()[module];
    return image_.Write(m.config->name, m.variables[variable].config->name, text, message);
  }

 private:
  Runtime& runtime_;
  StationImage& image_;
  std::vector<unsigned> failureLimits_;
};

// Takes an IPv4 address in host byte order and returns it in dotted form.
std::string AddressText(std::uint32_t address) {
  in_addr in{};
  in.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

}  // namespace

// Serve never reads more than the room left in a 2 * kMaxFrame buffer, so in stays within that
// size.
struct ModbusServer::Client {
  int fd = -1;
  std::string peer;
  std::vector<std::uint8_t> in;  // at most two frames' worth
  std::string out;               // replies not yet sent, bounded by replyBytes
  std::size_t outSent = 0;
  std::uint64_t frameStartUs = 0;  // a frame begun and not complete (0: none)
  std::uint64_t lastRequestUs = 0;
  std::uint64_t lastProgressUs = 0;  // of sending; the stall clock while replies wait
  ~Client() {
    if (fd >= 0) close(fd);
  }
};

modbusmap::RegisterMap StationRegisterMap(const station::Station& station, std::vector<station::Error>& errors) {
  return modbusmap::RegisterMap::Build(station, UserMayWrite, errors);
}

ModbusServer::ModbusServer(Runtime& runtime, std::function<void(const std::string&)> report, ModbusTiming timing)
    : runtime_(runtime),
      config_(runtime.Station().modbus.value_or(station::Modbus())),
      report_(std::move(report)),
      timing_(timing) {
  // These errors are dropped here; the station's check reports them before a server is built.
  std::vector<station::Error> errors;  // reported by the station's check before a server is made
  map_ = StationRegisterMap(runtime.Station(), errors);
  status_.listen = config_.listenHost + ":" + std::to_string(config_.port);
}

ModbusServer::~ModbusServer() { Stop(); }

// The handler is built and checked before any socket, so a map the handler rejects fails before a
// port is bound. Descriptors left open by a failed start are closed by Stop or the destructor.
bool ModbusServer::Start(std::string* error) {
  values_ = std::make_unique<ImageRegisters>(runtime_);
  handler_ = std::make_unique<modbusmap::RequestHandler>(map_, *values_, config_.unitId, config_.writes);
  if (!handler_->Ready(error)) return false;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (listenFd_ < 0 || wakeFd_ < 0) {
    *error = std::string("Modbus server: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  // Lets a restarted server bind while old connections to the port still linger.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(config_.port));
  address.sin_addr.s_addr = htonl(config_.listenAddress);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int code = errno;
    *error = "Modbus server: cannot listen on " + status_.listen + ": " + std::strerror(code);
    if (code == EACCES && config_.port < 1024) {
      *error += " (ports below 1024 need root or the CAP_NET_BIND_SERVICE capability; the default is 1502)";
    } else if (code == EADDRINUSE) {
      *error += " (another program, or another iohost, serves that port)";
    } else if (code == EADDRNOTAVAIL) {
      *error += " (no interface of this machine has that address)";
    }
    return false;
  }
  if (listen(listenFd_, 64) != 0) {
    *error = "Modbus server: listen: " + std::string(std::strerror(errno));
    return false;
  }
  // Reset before the thread starts, so a server started again after Stop runs its loop.
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
  Say("Modbus server listening on " + status_.listen);
  return true;
}

// The eventfd write wakes poll at once. The join comes before clients_ is cleared because clients_
// belongs to the thread. A second call finds no joinable thread and descriptors at -1, so it only
// resets the client count.
void ModbusServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
      // The thread still sees stop_ within a poll timeout.
    }
    thread_.join();
  }
  clients_.clear();
  for (int* fd : {&listenFd_, &wakeFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  std::lock_guard<std::mutex> lock(statusMutex_);
  status_.clients = 0;
}

ModbusStatus ModbusServer::Status() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return status_;
}

void ModbusServer::Say(const std::string& text) {
  if (report_) report_(text);
}

// Accepts until accept4 fails, which drains the backlog in one round; poll reports the listening
// socket only while connections are waiting.
void ModbusServer::Accept(std::uint64_t nowUs) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the connection stays in the backlog, and the
      // listening socket stays readable; look again in a while rather than
      // spin on it.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) acceptPausedUntilUs_ = nowUs + 100000;
      return;  // EAGAIN: none left
    }
    const std::uint32_t address = ntohl(peer.sin_addr.s_addr);
    bool allowed = false;
    // A client is allowed when any range contains its address, so an empty allow list refuses
    // every client.
    for (const station::AddressRange& range : config_.allow) allowed = allowed || range.Contains(address);
    const bool room = clients_.size() < config_.maxClients;
    if (!allowed || !room) {
      close(fd);
      {
        std::lock_guard<std::mutex> lock(statusMutex_);
        ++status_.refused;
      }
      // At most one line every 5 s: a client that retries in a loop must
      // not bury every other message.
      if (nowUs - lastRefusalReportUs_ >= 5000000 || lastRefusalReportUs_ == 0) {
        lastRefusalReportUs_ = nowUs;
        Say("Modbus: refused a client from " + AddressText(address) +
            (allowed ? ": max_clients (" + std::to_string(config_.maxClients) + ") are connected"
                     : ": not in the station's allow list"));
      }
      continue;
    }
    const int on = 1;
    // Turns off Nagle's algorithm so short replies leave without delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->peer = AddressText(address) + ":" + std::to_string(ntohs(peer.sin_port));
    client->in.reserve(2 * modbusmap::kMaxFrame);
    // The idle and stall clocks start at accept, so a client that connects and never sends is
    // dropped after idleTimeoutMs.
    client->lastRequestUs = nowUs;
    client->lastProgressUs = nowUs;
    clients_.push_back(std::move(client));
    std::lock_guard<std::mutex> lock(statusMutex_);
    ++status_.connections;
    status_.clients = clients_.size();
  }
}

// Reads what the client sent and answers its whole frames.
bool ModbusServer::Serve(Client& client, std::uint64_t nowUs) {
  // The buffer is as large as in may become. For example, with 300 bytes already held, at most 2 *
  // kMaxFrame - 300 are read. With no room left the recv is skipped, but held frames are still
  // served.
  std::uint8_t buffer[2 * modbusmap::kMaxFrame];
  const std::size_t room = sizeof buffer > client.in.size() ? sizeof buffer - client.in.size() : 0;
  if (room > 0) {
    const ssize_t n = recv(client.fd, buffer, room, 0);
    if (n == 0) return false;  // the client closed
    // EAGAIN, EWOULDBLOCK and EINTR mean nothing more to read for now. This also happens when the
    // call came only for frames left over from an earlier round.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    client.in.insert(client.in.end(), buffer, buffer + n);
  }
  std::uint64_t requests = 0, exceptions = 0, writes = 0;
  std::size_t used = 0;
  // The stall clock runs from when replies start to wait.
  if (client.out.size() == client.outSent) client.lastProgressUs = nowUs;
  bool keep = true;
  // Stops after framesPerRound frames (16 by default), or once unsent replies reach replyBytes
  // (8192 by default), so one client cannot hold the round.
  for (unsigned frames = 0; frames < timing_.framesPerRound && client.out.size() - client.outSent < timing_.replyBytes;
       ++frames) {
    const std::size_t length = modbusmap::FrameLength(client.in.data() + used, client.in.size() - used);
    // Bytes that can never form a frame close the client. A length of 0, or one longer than the
    // bytes held, means the frame is incomplete and is kept for later.
    if (length == modbusmap::kBadFrame) {
      keep = false;
      break;
    }
    if (length == 0 || length > client.in.size() - used) break;
    const modbusmap::Answer answer = handler_->Handle(client.in.data() + used, length, client.out);
    used += length;
    ++requests;
    exceptions += answer.exception != 0 ? 1 : 0;
    writes += answer.wrote ? 1 : 0;
    client.lastRequestUs = nowUs;
  }
  client.in.erase(client.in.begin(), client.in.begin() + static_cast<std::ptrdiff_t>(used));
  // The frame clock restarts whenever a frame was consumed or a partial frame first appears. For
  // example, half a frame received at time t and still incomplete at t + 2000 ms is dropped by
  // Loop.
  if (client.in.empty()) client.frameStartUs = 0;
  else if (used != 0 || client.frameStartUs == 0) client.frameStartUs = nowUs;
  if (requests != 0) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_.requests += requests;
    status_.exceptions += exceptions;
    status_.writes += writes;
  }
  return keep;
}

// The loop sends until everything is out or send fails. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. The result is true when all was sent or the socket would only block;
// errno is read only in the second case.
bool ModbusServer::Flush(Client& client, std::uint64_t nowUs) {
  while (client.outSent < client.out.size()) {
    const ssize_t n = send(client.fd, client.out.data() + client.outSent, client.out.size() - client.outSent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) break;
    client.outSent += static_cast<std::size_t>(n);
    client.lastProgressUs = nowUs;
  }
  const bool ok = client.outSent == client.out.size() || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  // What was sent goes: a client that reads steadily but never quite
  // catches up would otherwise keep every reply it was ever sent.
  client.out.erase(0, client.outSent);
  client.outSent = 0;
  return ok;
}

// Each round rebuilds the poll set, serves and flushes every client, drops the closed or late
// ones, then accepts new ones. The Accept call has to come after the per-client pass, because
// fds[i + 2] must still match clients_[i].
void ModbusServer::Loop() {
  std::vector<pollfd> fds;
  std::uint64_t rateStartUs = MonotonicUs();
  std::uint64_t rateStartRequests = 0;
  bool framesWaiting = false;  // a client has whole frames left over from the last round
  while (!stop_.load()) {
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    // While accepting is paused the listening socket is polled for no events.
    fds.push_back({listenFd_, static_cast<short>(MonotonicUs() >= acceptPausedUntilUs_ ? POLLIN : 0), 0});
    for (const auto& client : clients_) {
      short events = 0;
      // A client is read only while its unsent replies stay below replyBytes, and is polled for
      // writing only while replies wait.
      if (client->out.size() - client->outSent < timing_.replyBytes) events |= POLLIN;
      if (client->outSent < client->out.size()) events |= POLLOUT;
      fds.push_back({client->fd, events, 0});
    }
    // A zero timeout serves leftover frames without waiting. Otherwise 100 ms bounds how long
    // stop_ and the timeouts go unchecked.
    poll(fds.data(), fds.size(), framesWaiting ? 0 : 100);
    framesWaiting = false;
    if (stop_.load()) break;
    const std::uint64_t now = MonotonicUs();
    std::vector<bool> keep(clients_.size(), true);
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      Client& client = *clients_[i];
      const short revents = fds[i + 2].revents;
      bool ok = (revents & (POLLERR | POLLNVAL)) == 0;
      // A client that pipelines may still have frames waiting in its buffer.
      const bool readable = (revents & (POLLIN | POLLHUP)) != 0 ||
                            (!client.in.empty() && client.out.size() - client.outSent < timing_.replyBytes);
      if (ok && readable) ok = Serve(client, now);
      if (ok && client.outSent < client.out.size()) ok = Flush(client, now);
      if (ok && !client.in.empty() && client.out.size() - client.outSent < timing_.replyBytes) {
        const std::size_t next = modbusmap::FrameLength(client.in.data(), client.in.size());
        framesWaiting = framesWaiting || (next != 0 && next <= client.in.size());
      }
      const bool pending = client.outSent < client.out.size();
      // A client is late on any of three clocks: a partial frame older than frameTimeoutMs,
      // replies unsent without progress for stallTimeoutMs, or no request for idleTimeoutMs.
      const bool late = (client.frameStartUs != 0 && now - client.frameStartUs > timing_.frameTimeoutMs * 1000ULL) ||
                        (pending && now - client.lastProgressUs > timing_.stallTimeoutMs * 1000ULL) ||
                        now - client.lastRequestUs > timing_.idleTimeoutMs * 1000ULL;
      if (!ok || late) {
        keep[i] = false;
        // A client that closed its end after its last reply is not counted.
        if (late || !client.in.empty()) ++dropped;
      }
    }
    // Compacts in place and keeps order. A dropped Client closes its socket in its destructor.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (keep[i]) clients_[kept++] = std::move(clients_[i]);
    }
    clients_.resize(kept);
    if ((fds[1].revents & POLLIN) != 0) Accept(now);
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_.clients = clients_.size();
    status_.dropped += dropped;
    // Recomputed at most once per second. For example, 1500 requests over 1.2 s give 1250 per
    // second.
    if (now - rateStartUs >= 1000000) {
      status_.requestsPerSecond = static_cast<double>(status_.requests - rateStartRequests) * 1e6 /
                                  static_cast<double>(now - rateStartUs);
      rateStartUs = now;
      rateStartRequests = status_.requests;
    }
  }
}

}  // namespace iohost
