// iohost itself, run with --simulate and a [modbus] table, against an
// independent client: pymodbus in a Python script (modbus_client.py).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "../mqtt/broker_fixture.h"

namespace {

// The station listens on the given loopback port as unit 5 with writes on. The "consts" inputs
// keep their initial values, so the script reads known constants, and AO 0 and DO 0 give it a
// register and a coil to write.
std::string Station(unsigned port) {
  return R"([modbus]
listen = "127.0.0.1:)" + std::to_string(port) + R"("
unit_id = 5
writes = true

[[bus]]
name = "b1"
port = "/dev/null"
baud = 115200
timeout_ms = 50

# Inputs no driver writes: constants to read.
[[module]]
name = "consts"
bus = "b1"
driver = "mx43110"
address = 1
model = "MX-43110"
params = "00,08,Continuous,100,1"
  [[module.variable]]
  name = "T SINT"
  type = "SINT"
  initial = -5
  [[module.variable]]
  name = "T UINT"
  type = "UINT"
  initial = 65000
  [[module.variable]]
  name = "T UDINT"
  type = "UDINT"
  initial = 4000000000
  [[module.variable]]
  name = "T LINT"
  type = "LINT"
  initial = -9000000000000
  [[module.variable]]
  name = "T REAL"
  type = "REAL"
  initial = 0.25

[[module]]
name = "out"
bus = "b1"
driver = "mx43220"
address = 3
model = "MX-43220"
params = "00,Continuous,100,1"
  [[module.variable]]
  name = "AO 0"
  type = "REAL"
  params = "2,0,0,10,0,0"

[[module]]
name = "dio"
bus = "b1"
driver = "mx43dio"
address = 4
model = "MX-43550"
params = "Continuous,100,1"
  [[module.variable]]
  name = "DO 0"
  type = "BOOL"
)";
}

// Runs a command; its standard output and error, and its exit status.
int RunCommand(const std::string& command, std::string* output) {
  // "2>&1" merges standard error into the output, which is appended to `output`, not replacing it.
  // The function returns -1 if popen fails or the command does not exit normally, for example when
  // a signal kills it.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModbusEndToEnd, PymodbusReadsWritesAndGetsTheExceptions) {
  // The station goes to a file in a temporary directory, because iohost reads it from a path.
  const std::string dir = mqtttest::TempDir();
  const unsigned port = loopback::FreePort();
  const std::string path = dir + "/modbus.toml";
  std::ofstream(path) << Station(port);

  std::string map;
  // "map --csv" prints the register map. T REAL lands at input register 8 because SINT takes 0,
  // UINT 1, UDINT 2-3 and LINT 4-7.
  ASSERT_EQ(RunCommand(std::string(IOHOST_EXE) + " map " + path + " --csv", &map), 0) << map;
  EXPECT_NE(map.find("8,input register,consts,T REAL,REAL,2,read\n"), std::string::npos) << map;
  EXPECT_NE(map.find("0,holding register,out,AO 0,REAL,2,read/write\n"), std::string::npos) << map;
  EXPECT_NE(map.find("0,coil,dio,DO 0,BOOL,bit,read/write\n"), std::string::npos) << map;

  // iohost runs with --simulate. The test waits up to 15 s for the port to accept connections
  // before the script starts.
  mqtttest::Child host({IOHOST_EXE, "run", path, "--simulate", "--lines"}, false);
  ASSERT_TRUE(iohosttest::WaitFor([&] { return loopback::Accepts(port); }, 15000)) << "iohost did not listen";
  std::string output;
  // The script gets the port and unit 5. Its exit status and its "ok" lines decide the test, and
  // iohost must still be running after all the script's requests.
  const int failed = RunCommand(std::string("/usr/bin/python3 ") + MODBUS_CLIENT_SCRIPT + " " + std::to_string(port) + " 5",
                         &output);
  EXPECT_EQ(failed, 0) << output;
  EXPECT_NE(output.find("ok   AO 0 reads back"), std::string::npos) << output;
  EXPECT_TRUE(host.Running());
}

}  // namespace
