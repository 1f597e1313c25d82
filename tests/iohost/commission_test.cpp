// iohost scan and configure as a user runs them, against a simulated line
// whose modules sit at different addresses, rates and checksum settings
// (served on a pseudo-terminal by this process), and the draft station a
// scan writes: checked without warnings, and run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "iomodsim/bus.h"
#include "iomodsim/pty_server.h"
#include "module_line.h"

extern char** environ;

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class Commission : public ::testing::Test {
 protected:
  void SetUp() override {
    char directory[] = "/tmp/iohost-commission-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    dir_ = directory;
    std::string error;
    // Two rates and both checksum settings on one line; module 3 cannot
    // change its rate or checksum setting (its set-up switch is off).
    ASSERT_TRUE(bus_.AddModule({"mx43110", 1, "MX-43110"}, &error)) << error;
    ASSERT_TRUE(bus_.AddModule({"mx43dio", 2, "MX-43550"}, {19200, true, false}, &error)) << error;
    ASSERT_TRUE(bus_.AddModule({"mx43150", 0x20, "MX-43150"}, {9600, true, false}, &error)) << error;
    ASSERT_TRUE(bus_.AddModule({"mx43220", 3, "MX-43220"}, {0, std::nullopt, true}, &error)) << error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    port_ = server_.SlavePath();
  }
  void TearDown() override {
    server_.Stop();
    std::system(("rm -rf " + dir_).c_str());
  }

  Result Run(const std::string& args) {
    const std::string command = "timeout 60 " + std::string(IOHOST_EXE) + " " + args + " < /dev/null > " + dir_ +
                                "/out 2> " + dir_ + "/err";
    Result result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Read(dir_ + "/out");
    result.err = Read(dir_ + "/err");
    return result;
  }

  static sim::BusOptions WireTimed() {
    sim::BusOptions options;
    options.wireTiming = true;  // replies take their time on the wire, as a module's do
    return options;
  }
  sim::Bus bus_{WireTimed()};
  sim::PtyServer server_{bus_};
  std::string port_, dir_;
};

TEST_F(Commission, ScanFindsExactlyTheModulesAndItsDraftRuns) {
  const std::string draft = dir_ + "/draft.toml";
  const Result scan =
      Run("scan " + port_ + " --baud 9600,19200 --addresses 0-4,0x20 --json --timeout 40 --station " + draft);
  ASSERT_EQ(scan.status, 0) << scan.err;
  for (const char* expected :
       {R"("address":1,"baud":9600,"checksum":false,"code":"43110","model":"MX-43110","driver":"mx43110")",
        R"("address":3,"baud":9600,"checksum":false,"code":"43220","model":"MX-43220","driver":"mx43220")",
        R"("address":32,"baud":9600,"checksum":true,"code":"43150","model":"MX-43150","driver":"mx43150")",
        R"("address":2,"baud":19200,"checksum":true,"code":"43550","model":"MX-43550","driver":"mx43dio")",
        R"("type":"08","cc":"06","ff":"00","format":0)", R"("event":"end","found":4,"interrupted":false)"}) {
    EXPECT_NE(scan.out.find(expected), std::string::npos) << expected << "\n" << scan.out;
  }
  EXPECT_NE(scan.out.find(R"("event":"progress")"), std::string::npos);

  // The line carries the largest group (9600 baud without checksum); the
  // others are drafted commented out.
  const std::string text = Read(draft);
  EXPECT_NE(text.find("baud = 9600\n"), std::string::npos) << text;
  EXPECT_NE(text.find("params = \"00,08,Continuous,100,3\""), std::string::npos) << text;
  EXPECT_NE(text.find("# baud = 19200\n"), std::string::npos) << text;
  const Result check = Run("check " + draft + " --strict");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, "");
  const Result run = Run("run " + draft + " --scans 3 --lines --duration 20");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("mx43110-1 state=0 ok"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("mx43220-3 state=0 ok"), std::string::npos) << run.out;
}

TEST_F(Commission, ConfigureMovesAModuleToANewAddressAndRate) {
  const Result moved = Run("configure " + port_ + " --address 1 --new-address 0x11 --baud 19200 --yes");
  ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
  EXPECT_NE(moved.out.find("request: %0111080700 at 9600 baud"), std::string::npos) << moved.out;
  EXPECT_NE(moved.out.find("verified: address 17 (11), 19200 baud"), std::string::npos) << moved.out;
  const auto snapshot = bus_.Snapshot(0x11);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->baudCode, 0x07);
  // It answers there, and only there.
  const Result scan = Run("scan " + port_ + " --baud 9600,19200 --addresses 1,0x11 --checksum off --json");
  EXPECT_NE(scan.out.find(R"("address":17,"baud":19200,"checksum":false)"), std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find(R"("found":1)"), std::string::npos) << scan.out;
}

TEST_F(Commission, BadInputGetsAMessageAndItsExitStatus) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"scan /dev/no-such-port", 1, "cannot open /dev/no-such-port"},
      {"scan PORT --addresses 0-256", 1, "above 255"},
      {"scan PORT --baud 300", 1, "baud rate \"300\""},
      {"scan PORT --checksum maybe", 1, "auto, on or off"},
      {"configure PORT --address 256 --baud 9600 --yes", 1, "above 255"},
      {"configure PORT --address 1", 1, "nothing to change"},
      {"configure PORT --address 1 --format 04 --yes", 1, "00 to 03"},
      {"configure PORT --address 1 --type 09", 6, "add --yes"},
      {"configure PORT --address 9 --type 09 --yes --from-baud 9600 --timeout 30", 3, "no module answers"},
      {"configure PORT --address 3 --checksum on --yes", 4, "set-up switch"},
      {"configure PORT --address 1 --new-address 0x20 --yes --timeout 30", 1, "taken by another module"},
  };
  for (Case& c : cases) {
    const std::size_t at = c.args.find("PORT");
    if (at != std::string::npos) c.args.replace(at, 4, port_);
    const Result result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << "\n" << result.err;
  }
  // Nothing was written by any of them.
  EXPECT_EQ(bus_.Snapshot(3)->formatByte, 0x00);
  EXPECT_EQ(bus_.Snapshot(1)->typeCode, 0x08);
}

TEST_F(Commission, APortInUseIsRefused) {
  std::string error;
  auto held = iohost::ModuleLine::Open(port_, 9600, &error);
  ASSERT_NE(held, nullptr) << error;
  const Result result = Run("scan " + port_ + " --addresses 1");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("is busy"), std::string::npos) << result.err;
}

TEST_F(Commission, CtrlCEndsTheScanWithWhatWasFound) {
  const std::string out = dir_ + "/interrupted";
  const std::string command =
      std::string(IOHOST_EXE) + " scan " + port_ + " --baud 9600 --addresses 1-255 --timeout 50 --json > " + out;
  pid_t pid = 0;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  // exec replaces the shell, so the signal reaches iohost itself.
  const std::string exec = "exec " + command;
  argv[2] = exec.c_str();
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Ready when it has found module 1 and gone on asking.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Read(out).find(R"("done":32)") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string text = Read(out);
  EXPECT_NE(text.find(R"("address":1,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("interrupted":true)"), std::string::npos) << text;
}

}  // namespace
