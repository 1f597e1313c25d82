// The dashboard's HTTP API against a running station (simulated modules on
// pseudo-terminals), asked with httplib's client: every endpoint, and every
// refusal a browser or a script can meet.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "../host_fixture.h"
#include "bus_threads.h"
#include "dashboard_server.h"
#include "dashboard_setup.h"
#include "recent_exchanges.h"

namespace {

const char* const kStation = R"(
[[bus]]
name = "field"
port = "/dev/null"
baud = 38400

[[module]]
name = "voltages"
bus = "field"
driver = "mx43110"
address = 1
model = "MX-43110"
params = "00,08,Continuous,100,3"
  [[module.variable]]
  name = "AI 0"
  type = "REAL"
  [[module.variable]]
  name = "Connect State"
  type = "UDINT"

[[module]]
name = "outputs"
bus = "field"
driver = "mx43220"
address = 3
model = "MX-43220"
params = "00,Periodic,100,1000,100,3"
  [[module.variable]]
  name = "AO 0"
  type = "REAL"
  params = "2,0,0,10,0,0"
  [[module.variable]]
  name = "Connect State"
  type = "UDINT"
)";

constexpr const char* kToken = "correct-horse-battery";

std::string TempDir() {
  char pattern[] = "/tmp/iohost-http-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "/tmp";
}

// The station running with its dashboard on a free loopback port. The page
// folder holds a page, and beside it a secret that only a way out of the
// folder reaches: a symbolic link inside, and a sibling folder whose name
// starts like the page's.
class Dashboard {
 public:
  explicit Dashboard(bool withToken = true) : dir_(TempDir()) {
    mkdir((dir_ + "/page").c_str(), 0755);
    mkdir((dir_ + "/page-secret").c_str(), 0755);
    std::ofstream(dir_ + "/page/index.html") << "<!doctype html><title>dashboard</title>";
    std::ofstream(dir_ + "/page/app.js") << "export const answer = 42;";
    std::ofstream(dir_ + "/page/notes.bin") << "not a page file";
    std::ofstream(dir_ + "/secret.txt") << "outside";
    std::ofstream(dir_ + "/page-secret/secret.txt") << "outside";
    if (symlink((dir_ + "/secret.txt").c_str(), (dir_ + "/page/link.txt").c_str()) != 0) ADD_FAILURE();
    std::ofstream(dir_ + "/token") << kToken << "\n";

    runtime_ = iohosttest::BuildRuntime(kStation);
    if (runtime_ == nullptr) return;
    std::string error;
    if (!simulation_.Start(runtime_->Station(), &error)) {
      ADD_FAILURE() << error;
      return;
    }
    for (std::size_t b = 0; b < runtime_->Buses().size(); ++b) runtime_->Buses()[b]->portPath = simulation_.PortOf(b);
    iohost::DashboardConfig config;
    config.port = 0;
    config.tokenFile = withToken ? dir_ + "/token" : "";
    config.pageDir = dir_ + "/page";
    config.facts.station = "api.toml";
    config.facts.version = "iohost test";
    server_ = std::make_unique<iohost::DashboardServer>(*runtime_, recent_, config);
    if (!server_->Start(&error)) {
      ADD_FAILURE() << error;
      server_.reset();
      return;
    }
    log_.KeepExchanges(&recent_);
    threads_ = std::make_unique<iohost::BusThreads>(*runtime_, log_);
    threads_->Start();
  }
  ~Dashboard() {
    if (server_) server_->Stop();
    threads_.reset();
    simulation_.Stop();
  }

  bool Ok() const { return server_ != nullptr; }
  unsigned Port() const { return server_->Port(); }
  iohost::Runtime& Runtime() { return *runtime_; }
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", static_cast<int>(server_->Port()));
    client.set_read_timeout(5, 0);
    return client;
  }
  httplib::Result Write(const std::string& body, const httplib::Headers& headers) const {
    return Client().Post("/api/write", headers, body, "application/x-www-form-urlencoded");
  }

 private:
  std::string dir_;
  iohost::Simulation simulation_;
  iohost::EventLog log_{stdout, false, nullptr, nullptr};
  iohost::RecentExchanges recent_;
  std::unique_ptr<iohost::Runtime> runtime_;
  std::unique_ptr<iohost::DashboardServer> server_;
  std::unique_ptr<iohost::BusThreads> threads_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const httplib::Headers kWithToken = {{"Authorization", std::string("Bearer ") + kToken}};

TEST(DashboardApi, StationNamesEveryVariableWithRoleTypeAndWritability) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  const auto result = dashboard.Client().Get("/api/station");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  const std::string& body = result->body;
  EXPECT_TRUE(Contains(body, "\"writes\":true"));
  EXPECT_TRUE(Contains(body, R"({"name":"AI 0","type":"REAL","role":"input","writable":false,"numeric":true})"));
  EXPECT_TRUE(Contains(body, R"({"name":"AO 0","type":"REAL","role":"output","writable":true,"numeric":true})"));
  EXPECT_TRUE(Contains(body, R"("name":"Connect State","type":"UDINT","role":"status","writable":false)"));
  EXPECT_TRUE(Contains(body, R"("line":"38400 8N1")"));
  // No cross-origin access: nothing invites another site to read.
  EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
}

TEST(DashboardApi, ValuesEventsHistoryAndExchangesFollowTheBus) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  auto client = dashboard.Client();
  ASSERT_TRUE(iohosttest::WaitFor([&] {
    const auto values = client.Get("/api/values");
    return values && Contains(values->body, R"({"condition":"ok","connect_state":0)");
  }));

  // The event stream: a snapshot first, then changed values as they come.
  std::string events;
  httplib::Client streamClient = dashboard.Client();
  streamClient.Get("/api/events", [&](const char* data, std::size_t length) {
    events.append(data, length);
    return !(Contains(events, "event: snapshot") && Contains(events, "event: values") &&
             Contains(events, "event: status"));
  });
  EXPECT_LT(events.find("event: snapshot"), events.find("event: values")) << events.substr(0, 400);
  EXPECT_TRUE(Contains(events, "\"changes\":[[0,0,\"")) << "AI 0 of voltages changes in the simulator";

  // One sample a second: two samples after a second or so.
  ASSERT_TRUE(iohosttest::WaitFor([&] {
    const auto history = client.Get("/api/history?module=voltages");
    return history && history->status == 200 && Contains(history->body, "\"AI 0\":[") &&
           !Contains(history->body, "\"AI 0\":[]") && Contains(history->body, R"("step_ms":1000)");
  }, 5000));

  const auto all = client.Get("/api/exchanges?after=0&limit=5");
  ASSERT_TRUE(all);
  EXPECT_TRUE(Contains(all->body, R"("module":"voltages")")) << all->body;
  const auto one = client.Get("/api/exchanges?module=outputs&limit=200");
  ASSERT_TRUE(one);
  EXPECT_TRUE(Contains(one->body, R"("module":"outputs")"));
  EXPECT_FALSE(Contains(one->body, R"("module":"voltages")")) << "the filter by module lets others through";
}

TEST(DashboardApi, WriteWithTheTokenReachesTheModule) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  const auto result = dashboard.Write("module=outputs&variable=AO%200&value=6.25", kWithToken);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200) << result->body;
  EXPECT_TRUE(Contains(result->body, "outputs AO 0 = 6.25")) << result->body;
  EXPECT_TRUE(iohosttest::WaitFor([&] { return dashboard.Runtime().Get("outputs", "AO 0") == "6.25"; }));
}

// Every refusal: status, and a message that says why. Nothing is written.
TEST(DashboardApi, RefusedWrites) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  const std::string good = "module=outputs&variable=AO%200&value=6.25";
  struct Case {
    const char* what;
    std::string body;
    httplib::Headers headers;
    int status;
    const char* message;
  } cases[] = {
      {"no token", good, {}, 401, "needs the dashboard's token"},
      {"wrong token", good, {{"Authorization", "Bearer correct-horse-battery-staple"}}, 401, "token"},
      {"token of another scheme", good, {{"Authorization", std::string("Basic ") + kToken}}, 401, "token"},
      {"another site's page", good, {{"Authorization", std::string("Bearer ") + kToken},
                                     {"Origin", "http://evil.example"}}, 403, "own page"},
      {"a cross-site fetch", good, {{"Authorization", std::string("Bearer ") + kToken},
                                    {"Sec-Fetch-Site", "cross-site"}}, 403, "own page"},
      {"an input", "module=voltages&variable=AI%200&value=1", kWithToken, 403, "read-only (input)"},
      {"a status", "module=voltages&variable=Connect%20State&value=0", kWithToken, 403, "read-only (status)"},
      {"unknown module", "module=nowhere&variable=AO%200&value=1", kWithToken, 404, "no module"},
      {"unknown variable", "module=outputs&variable=AO%209&value=1", kWithToken, 404, "has no variable"},
      {"not a REAL", "module=outputs&variable=AO%200&value=high", kWithToken, 400, "not a number for REAL"},
      {"no value", "module=outputs&variable=AO%200", kWithToken, 400, "names module, variable and value"},
      {"oversized", good + "&pad=" + std::string(iohost::DashboardServer::kMaxRequestBytes, 'x'), kWithToken, 413,
       "larger than"},
  };
  for (const Case& c : cases) {
    const auto result = dashboard.Write(c.body, c.headers);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    EXPECT_TRUE(Contains(result->body, c.message)) << c.what << ": " << result->body;
    EXPECT_FALSE(Contains(result->body, kToken)) << c.what << ": the token is never repeated";
  }
  EXPECT_NE(dashboard.Runtime().Get("outputs", "AO 0"), "6.25");
  // The page of this very server may write.
  const auto own = dashboard.Write(good, {{"Authorization", std::string("Bearer ") + kToken},
                                          {"Origin", "http://127.0.0.1:" + std::to_string(dashboard.Port())},
                                          {"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200) << own->body;
}

TEST(DashboardApi, WithoutATokenFileTheDashboardIsReadOnly) {
  Dashboard dashboard(false);
  ASSERT_TRUE(dashboard.Ok());
  const auto station = dashboard.Client().Get("/api/station");
  ASSERT_TRUE(station);
  EXPECT_TRUE(Contains(station->body, "\"writes\":false"));
  const auto result = dashboard.Write("module=outputs&variable=AO%200&value=6.25",
                                      {{"Authorization", "Bearer anything"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  EXPECT_TRUE(Contains(result->body, "read-only")) << result->body;
}

TEST(DashboardApi, PageFilesComeFromThePageFolderOnly) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  auto client = dashboard.Client();
  const auto index = client.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_TRUE(Contains(index->body, "<title>dashboard</title>"));
  EXPECT_TRUE(Contains(index->get_header_value("Content-Security-Policy"), "default-src 'self'"));
  const auto script = client.Get("/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(script->get_header_value("X-Content-Type-Options"), "nosniff");
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/link.txt",
                           "/../page-secret/secret.txt", "/notes.bin", "/.hidden", "/api/nothing", "/missing.js"}) {
    const auto result = client.Get(path);
    // httplib itself refuses some of these before the page handler sees them.
    if (!result) continue;
    EXPECT_TRUE(result->status == 404 || result->status == 400) << path << " gave " << result->status;
    EXPECT_FALSE(Contains(result->body, "outside")) << path;
  }
}

TEST(DashboardApi, RefusesHostNamesOtherThanLoopback) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  auto client = dashboard.Client();
  const auto rebound = client.Get("/api/station", {{"Host", "attacker.example:8080"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  const auto local = client.Get("/api/station", {{"Host", "localhost:8080"}});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);
}

// A raw connection that asked for the event stream and got its snapshot.
int OpenStream(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  std::string got;
  char buffer[4096];
  while (!Contains(got, "event: snapshot")) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n <= 0 || (got.size() >= 12 && got.compare(0, 12, "HTTP/1.1 200") != 0)) {
      close(fd);  // refused: the connection would stay open for the next request
      return -1;
    }
  }
  return fd;
}

// Every stream holds a server thread: past the limit a browser is told to
// come back later, and a stream that ends makes room again.
TEST(DashboardApi, EventStreamsAreBounded) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  std::vector<int> streams;
  for (std::size_t i = 0; i < iohost::DashboardServer::kMaxEventStreams; ++i) {
    streams.push_back(OpenStream(dashboard.Port()));
    ASSERT_GE(streams.back(), 0) << "stream " << i;
  }
  auto client = dashboard.Client();
  const auto refused = client.Get("/api/events");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_TRUE(Contains(refused->body, "too many event streams")) << refused->body;
  EXPECT_EQ(client.Get("/api/station")->status, 200) << "requests beside the streams still have threads";
  close(streams.back());
  streams.pop_back();
  EXPECT_TRUE(iohosttest::WaitFor([&] {
    const int fd = OpenStream(dashboard.Port());
    if (fd >= 0) streams.push_back(fd);
    return fd >= 0;
  }, 5000)) << "the closed stream's place is free again";
  for (const int fd : streams) close(fd);
}

TEST(DashboardApi, HistoryAndExchangesOfAnUnknownModule) {
  Dashboard dashboard;
  ASSERT_TRUE(dashboard.Ok());
  auto client = dashboard.Client();
  for (const char* path : {"/api/history?module=nowhere", "/api/exchanges?module=nowhere"}) {
    const auto result = client.Get(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404) << path;
  }
}

}  // namespace

namespace {

// How `iohost run` starts its dashboard: when asked, and with a reason when
// it cannot. The station's runtime is built, never run.
TEST(StartDashboard, AskedForByTheCommandLineOrTheStation) {
  const std::string dir = TempDir();
  std::ofstream(dir + "/empty-token") << "\n";
  const auto runtime = iohosttest::BuildRuntime(kStation);
  ASSERT_NE(runtime, nullptr);
  iohost::RecentExchanges recent;
  std::string error;
  iohost::Options options;
  options.station = "api.toml";
  EXPECT_EQ(iohost::StartDashboard(options, *runtime, recent, "v", &error), nullptr);
  EXPECT_EQ(error, "") << "neither --http nor [http]: no dashboard, and no error";

  options.http = "127.0.0.1:http";
  EXPECT_EQ(iohost::StartDashboard(options, *runtime, recent, "v", &error), nullptr);
  EXPECT_NE(error.find("--http: "), std::string::npos) << error;

  options.http = "127.0.0.1:0";
  auto first = iohost::StartDashboard(options, *runtime, recent, "v", &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(first->Url(), "http://127.0.0.1:" + std::to_string(first->Port()) + "/");
  options.http = "127.0.0.1:" + std::to_string(first->Port());
  error.clear();
  EXPECT_EQ(iohost::StartDashboard(options, *runtime, recent, "v", &error), nullptr) << "the port is taken";
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:"), std::string::npos) << error;
}

TEST(StartDashboard, ATokenFileThatHoldsNoTokenStopsTheStart) {
  const std::string dir = TempDir();
  std::ofstream(dir + "/empty-token") << "\n";
  const auto runtime = iohosttest::BuildRuntime(std::string(kStation) + "\n[http]\nlisten = \"127.0.0.1:0\"\n"
                                                "token_file = \"" + dir + "/empty-token\"\n");
  ASSERT_NE(runtime, nullptr);
  iohost::RecentExchanges recent;
  iohost::Options options;
  options.station = "api.toml";
  std::string error;
  EXPECT_EQ(iohost::StartDashboard(options, *runtime, recent, "v", &error), nullptr);
  EXPECT_NE(error.find("api.toml:"), std::string::npos) << "the line of [http]: " << error;
  EXPECT_NE(error.find("holds no token"), std::string::npos) << error;
}

}  // namespace
