// The iohost program as a user runs it: exit codes, FILE:LINE messages,
// JSON output of a simulated run, commands on standard input, a missing port.
// Every run is bounded by --scans/--duration and by timeout(1).
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mqtt/loopback_port.h"
#include "station/station.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// Gives each test a fresh directory under /tmp for its station files, the standard input text and
// the captured output; TearDown removes the whole directory, so nothing carries over between
// tests.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // pointer to a string literal.
    char directory[] = "/tmp/iohost-cli-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    dir_ = directory;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Returns the full path, which tests pass to iohost and then look for at the start of FILE:LINE
  // messages; a file of the same name is truncated and rewritten.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Reads the whole file into a string; a file that cannot be opened gives an empty text rather
  // than an error.
  static std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Runs iohost with args (shell words) and standard input `input`.
  Result Run(const std::string& args, const std::string& input = "") {
    // Standard input is always redirected from a file, an empty one by default, so iohost never
    // waits on the terminal; each Run overwrites the stdin, out and err files of the run before.
    const std::string in = Write("stdin", input);
    // The args are pasted into a shell command, so a quoted argument such as --set "outputs1 AO 0
    // 2.5" reaches iohost as one word, and timeout(1) stops a run that hangs after 25 seconds.
    const std::string command = "timeout 25 " + std::string(IOHOST_EXE) + " " + args + " < " + in +
                                " > " + dir_ + "/out 2> " + dir_ + "/err";
    Result result;
    const int raw = std::system(command.c_str());
    // A process ended by a signal has no exit code, so its status is recorded as -1.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Read(dir_ + "/out");
    result.err = Read(dir_ + "/err");
    return result;
  }

  std::string dir_;
};

const char* const kStation = R"([[bus]]
name = "bus1"
port = "PORT"
baud = 115200
timeout_ms = 100

[[module]]
name = "outputs1"
bus = "bus1"
driver = "mx43220"
address = 2
model = "MX-43220"
params = "00,Continuous,100,1"
  [[module.variable]]
  name = "AO 0"
  type = "REAL"
  params = "3,0,0,10,0,0"
  [[module.variable]]
  name = "Connect State"
  type = "UDINT"
)";

// Only the first "PORT" is replaced, and the port text is inserted as given, whatever it contains.
std::string StationOn(const std::string& port) {
  std::string text = kStation;
  text.replace(text.find("PORT"), 4, port);
  return text;
}

TEST_F(Cli, StationErrorsExitWithTwoAndFileLine) {
  const std::string path = Write("bad.toml", "[[bus]]\nname = \"b\"\n\n[[module]]\nname = \"m\"\nbus = \"b\"\n"
                                             "driver = \"mx99999\"\naddress = 300\nmodel = \"X\"\n");
  for (const char* command : {"check", "run"}) {
    const Result r = Run(std::string(command) + " " + path + " --simulate");
    EXPECT_EQ(r.status, 2) << command << r.err;
    EXPECT_NE(r.err.find(path + ":1: bus \"b\" has no \"port\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path + ":8: \"address\" of module \"m\" is 300, allowed 0 to 255"),
              std::string::npos) << r.err;
  }
  // The driver is checked once the file itself is sound, still before any port.
  std::string text = StationOn("/dev/null");
  text.replace(text.find("mx43220"), 7, "mx99999");
  const std::string unknown = Write("unknown.toml", text);
  const Result r = Run("run " + unknown);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(unknown + ":10: unknown driver \"mx99999\""), std::string::npos) << r.err;
}

TEST_F(Cli, ModbusFaultsNameTheirLineAndABusyPortSaysSo) {
  std::string text = "[modbus]\nlisten = \"127.0.0.1:0\"\nwords = true\n" + StationOn("/dev/null");
  text.replace(text.find("  [[module.variable]]\n  name = \"Connect State\""), 0,
               "  modbus = 7\n  [[module.variable]]\n  name = \"AO 1\"\n  type = \"REAL\"\n  modbus = 8\n");
  const std::string bad = Write("bad.toml", text);
  for (const char* command : {"check", "run", "map"}) {
    const Result r = Run(std::string(command) + " " + bad);
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_NE(r.err.find(bad + ":2: listen \"127.0.0.1:0\": the port must be 1 to 65535"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(bad + ":3: unknown key \"words\" in [modbus]"), std::string::npos) << r.err;
  }
  // Overlaps are found once the file itself is sound.
  text.replace(text.find("127.0.0.1:0"), 11, "127.0.0.1:1502");
  text.replace(text.find("words"), 5, "writes");
  const Result overlap = Run("check " + Write("overlap.toml", text));
  EXPECT_EQ(overlap.status, 2);
  EXPECT_NE(overlap.err.find(":25: module \"outputs1\" variable \"AO 1\": Modbus address 8 (holding register) overlaps "
                             "module \"outputs1\" variable \"AO 0\" at line 21"), std::string::npos) << overlap.err;

  // Someone else has the port: the run ends at once and says why.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof address;
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string busy = Write("busy.toml", "[modbus]\nlisten = \"127.0.0.1:" + port + "\"\n" + StationOn("/dev/null"));
  // --duration 5 bounds the run in case listening did succeed; a busy port must instead end it at
  // once with status 1.
  const Result r = Run("run " + busy + " --duration 5");
  close(taken);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(busy + ":1: Modbus server: cannot listen on 127.0.0.1:" + port + ": Address already in use"),
            std::string::npos) << r.err;
}

// Warnings name their line and leave the exit status alone.
TEST_F(Cli, CheckWarnsWithTheLineAndStillSucceeds) {
  std::string text = StationOn("/dev/null");
  const std::string params = "params = \"00,Continuous,100,1\"\n";
  text.replace(text.find(params), params.size(), params + "watchdog = 20\n");
  const std::string path = Write("w.toml", text);
  const Result r = Run("check " + path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(path + ":14: warning: module \"outputs1\" has a host watchdog of 2.0 s"),
            std::string::npos) << r.err;
  EXPECT_NE(r.out.find("no errors, 1 warning\n"), std::string::npos) << r.out;
}

// The failing cases are: no command, run without a file, a non-numeric --scans, and a --set naming
// AO 9, which the station does not have.
TEST_F(Cli, UsageErrorsExitWithOne) {
  EXPECT_EQ(Run("").status, 1);
  EXPECT_EQ(Run("run").status, 1);
  EXPECT_EQ(Run("run x.toml --scans many").status, 1);
  EXPECT_EQ(Run("run " + Write("s.toml", StationOn("/dev/null")) + " --set \"outputs1 AO 9 1\"").status, 1);
  EXPECT_EQ(Run("help").status, 0);
}

TEST_F(Cli, VersionIsTheProjectVersion) {
  const Result r = Run("--version");
  EXPECT_EQ(r.status, 0);
  // RIO_VERSION is a string-literal macro, joined to the surrounding literals at compile time.
  EXPECT_EQ(r.out, "iohost " RIO_VERSION "\n");
}

// An input module beside the outputs: its 50 scans end the run (the output
// module scans only when an output changes), long after the commands read
// from the file on standard input were applied.
const char* const kInputModule = R"(
[[module]]
name = "inputs1"
bus = "bus1"
driver = "mx43110"
address = 1
model = "MX-43110"
params = "00,08,Continuous,100,1"
)";

// The output module scans only when an output changes, so the 50 scans are counted on the input
// module. "#02007.250\r" is address 02 carrying 7.25 in format 00, and the \r appears escaped in
// the JSON.
TEST_F(Cli, SimulatedRunWritesJsonAndTakesCommands) {
  const std::string path = Write("s.toml", StationOn("/dev/ttyUSB-never") + kInputModule);
  const Result r = Run("run " + path + " --simulate --json --trace --scans 50",
                       "set outputs1 AO 0 7.25\nget outputs1 AO 0\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"event\":\"start\""), std::string::npos);
  EXPECT_NE(r.out.find("{\"event\":\"exchange\""), std::string::npos);
  EXPECT_NE(r.out.find("\"request\":\"#02007.250\\r\""), std::string::npos) << "the set value went out";
  EXPECT_NE(r.out.find("\"message\":\"outputs1 AO 0 = 7.25\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"AO 0\":7.25"), std::string::npos);
  EXPECT_NE(r.out.find("\"connect_state\":0"), std::string::npos);
  EXPECT_NE(r.out.find("{\"event\":\"end\"}"), std::string::npos);
}

// The port names a file that does not exist in the temp directory. The run still exits with 0,
// reports state "error" and connect_state 3, and --duration 2.5 ends it.
TEST_F(Cli, MissingPortShowsPortErrorAndTheRunEndsOnTime) {
  const std::string path = Write("s.toml", StationOn(dir_ + "/ttyUSB9"));
  const Result r = Run("run " + path + " --json --duration 2.5 --interval 500");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"state\":\"error\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"connect_state\":3"), std::string::npos) << r.out;
}

TEST_F(Cli, ScansEndTheRunAndPlainLinesShowTheModules) {
  const std::string path = Write("s.toml", StationOn("unused"));
  const Result r = Run("run " + path + " --simulate --scans 2 --trace --set \"outputs1 AO 0 2.5\"");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("outputs1 state=0 ok"), std::string::npos) << r.out;
  // Finding the set value in the request of a two-scan run shows that --set was applied before the
  // first scan.
  EXPECT_NE(r.out.find("#02002.500\\r"), std::string::npos) << "--set applies before the first scan";
}

TEST_F(Cli, DriversListsTheBuiltPlugins) {
  const Result r = Run("drivers");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("mx43110"), std::string::npos);
  EXPECT_NE(r.out.find("MX-43110"), std::string::npos);
}

// The station files in examples/.
std::vector<std::string> Examples() {
  std::vector<std::string> names;
  if (DIR* examples = opendir(EXAMPLES_DIR)) {
    while (const dirent* entry = readdir(examples)) {
      const std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0) names.push_back(name);
    }
    closedir(examples);
  }
  return names;
}

TEST_F(Cli, EveryExampleStationIsValid) {
  const auto examples = Examples();
  ASSERT_FALSE(examples.empty());
  for (const std::string& name : examples) {
    const Result r = Run(std::string("check ") + EXAMPLES_DIR + "/" + name);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    // A valid example must also produce no warning text on standard error.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << name << ": " << r.err;
  }
}

// An example that passes the check can still ask its modules for what they
// refuse: every module must be connected at the end of a short run.
TEST_F(Cli, EveryExampleRunsWithEveryModuleConnected) {
  for (const std::string& name : Examples()) {
    std::string path = std::string(EXAMPLES_DIR) + "/" + name;
    // A server the test starts listens on a free port, not the example's.
    std::string text = Read(path);
    const std::size_t listen = text.find("listen = \"127.0.0.1:1502\"");
    std::string server;
    if (listen != std::string::npos) {
      server = "127.0.0.1:" + std::to_string(loopback::FreePort());
      text.replace(listen, 26, "listen = \"" + server + "\"");
      path = Write(name, text);
    }
    const Result r = Run("run " + path + " --simulate --json --scans 2");
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    // Only the last "values" event counts. If it has no newline, find returns npos and substr
    // takes the rest of the output.
    const std::size_t last = r.out.rfind("{\"event\":\"values\"");
    ASSERT_NE(last, std::string::npos) << name;
    const std::string values = r.out.substr(last, r.out.find('\n', last) - last);
    std::size_t modules = 0, connected = 0;
    for (std::size_t at = values.find("\"connect_state\":"); at != std::string::npos;
         at = values.find("\"connect_state\":", at + 1)) {
      ++modules;
      // The 18 characters cover "connect_state":0 together with its comma, so a value such as 03
      // is not counted as connected.
      connected += values.compare(at, 18, "\"connect_state\":0,") == 0 ? 1 : 0;
    }
    EXPECT_GT(modules, 0u) << name;
    EXPECT_EQ(connected, modules) << name << ": " << values;
    // server is set only for an example that was rewritten, and its values must show the
    // substituted listen address.
    if (!server.empty()) {
      EXPECT_NE(values.find("\"modbus\":{\"listen\":\"" + server + "\""), std::string::npos) << values;
    }
  }
}

// The demo is what a newcomer runs first: it shows several kinds of modules.
TEST(Examples, DemoShowsSeveralKindsOfModules) {
  std::vector<station::Error> errors;
  const auto demo = station::Load(EXAMPLES_DIR "/demo.toml", errors);
  ASSERT_TRUE(demo.has_value());
  std::set<std::string> drivers;
  for (const station::Module& module : demo->modules) drivers.insert(module.driver);
  // At least four distinct drivers are needed among the demo's modules; several modules of the
  // same driver count once.
  EXPECT_GE(drivers.size(), 4u);
}

}  // namespace
