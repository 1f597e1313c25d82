// The station file reader: every fault of a file is reported with its line
// and a message that names what is wrong; a good file gives the values and
// the defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_tree.h"
#include "station/station.h"

namespace {

// Parses text that must be refused and returns the errors Parse appended. A text that parses fails
// the test and yields an empty list, which the callers' own checks then also report.
std::vector<station::Error> ErrorsOf(const std::string& text) {
  std::vector<station::Error> errors;
  EXPECT_FALSE(station::Parse(text, "test.toml", errors).has_value()) << text;
  return errors;
}

const std::string kBus = R"([[bus]]
name = "bus1"
port = "/dev/ttyUSB0"
)";

// A module on bus1 whose key under test is on line 9; address and model get
// defaults after it unless that key is the one under test.
std::string ModuleWith(const std::string& keys, const std::string& tail = "") {
  std::string text = kBus + "\n[[module]]\nname = \"m1\"\nbus = \"bus1\"\ndriver = \"mx43110\"\n" + keys + "\n";
  // rfind at position 0 tests whether the keys begin with the key name; adding the default as well
  // would give that key twice.
  if (keys.rfind("address", 0) != 0) text += "address = 1\n";
  if (keys.rfind("model", 0) != 0) text += "model = \"MX-43110\"\n";
  return text + tail;
}

TEST(StationFile, GoodFileGivesValuesAndDefaults) {
  std::vector<station::Error> errors;
  const auto st = station::Parse(kBus + R"(baud = 19200
parity = "even"
checksum = true

[[module]]
name = "in1"
bus = "bus1"
driver = "mx43110"
address = 255
model = "MX-43110"
params = "00,08,Continuous,100,3"
flags = 1
watchdog = 255

  [[module.variable]]
  name = "AI 0"
  type = "real"
  initial = 1.5

  [[module.variable]]
  name = "Connect State"
  type = "UDINT"
)", "good.toml", errors);
  ASSERT_TRUE(st.has_value()) << (errors.empty() ? "" : errors[0].message);
  ASSERT_EQ(st->buses.size(), 1u);
  const station::Bus& bus = st->buses[0];
  EXPECT_EQ(bus.baud, 19200u);
  EXPECT_EQ(bus.parity, station::Parity::kEven);
  EXPECT_TRUE(bus.checksum);
  // Keys the file leaves out take their defaults: the default response timeout, 8 data bits, no
  // echo and no turnaround.
  EXPECT_EQ(bus.timeoutMs, station::kDefaultResponseTimeoutMs);
  EXPECT_EQ(bus.dataBits, 8u);
  EXPECT_FALSE(bus.echo);
  EXPECT_EQ(bus.turnaroundMs, 0u);
  ASSERT_EQ(st->modules.size(), 1u);
  const station::Module& module = st->modules[0];
  EXPECT_EQ(module.line, 8);
  EXPECT_EQ(module.driverLine, 11);
  EXPECT_EQ(module.address, 255u);
  EXPECT_EQ(module.watchdog, 255u);
  EXPECT_EQ(module.flags, 1u);
  ASSERT_EQ(module.variables.size(), 2u);
  EXPECT_EQ(module.variables[0].typeName, "REAL") << "type names ignore letter case";
  EXPECT_EQ(module.variables[0].typeCode, host::kTypeFloat32);
  // The initial value is kept as text. A variable without one has no value at all, not an empty
  // text.
  EXPECT_EQ(module.variables[0].initial.value_or(""), "1.5");
  EXPECT_EQ(module.variables[1].typeCode, host::kTypeUInt32);
  EXPECT_FALSE(module.variables[1].initial.has_value());
}

TEST(StationFile, AddressesAreDecimalOrHexadecimal) {
  for (const char* address : {"address = 16", "address = 0x10"}) {
    std::vector<station::Error> errors;
    const auto st = station::Parse(ModuleWith(address), "t.toml", errors);
    ASSERT_TRUE(st.has_value()) << address;
    EXPECT_EQ(st->modules[0].address, 16u) << address;
  }
  // 0x100 is 256, one above the limit, and the message shows the value in decimal whatever base
  // the file used.
  const auto errors = ErrorsOf(ModuleWith("address = 0x100"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "\"address\" of module \"m1\" is 256, allowed 0 to 255");
}

// Each name goes into a variable in the tail of a module with no extra keys. A parse failure for
// any name stops the test at that name.
TEST(StationFile, TypeNamesMapToDatabaseCodes) {
  const std::pair<const char*, std::uint8_t> kTypes[] = {
      {"BOOL", host::kTypeBool},     {"SINT", host::kTypeInt8},     {"INT", host::kTypeInt16},
      {"DINT", host::kTypeInt32},    {"LINT", host::kTypeInt64},    {"USINT", host::kTypeUInt8},
      {"UINT", host::kTypeUInt16},   {"UDINT", host::kTypeUInt32},  {"ULINT", host::kTypeUInt64},
      {"REAL", host::kTypeFloat32},  {"LREAL", host::kTypeFloat64}, {"STRING", host::kTypeString}};
  for (const auto& [name, code] : kTypes) {
    std::vector<station::Error> errors;
    const auto st = station::Parse(
        ModuleWith("", std::string("[[module.variable]]\nname = \"v\"\ntype = \"") + name + "\"\n"),
        "t.toml", errors);
    ASSERT_TRUE(st.has_value()) << name;
    EXPECT_EQ(st->modules[0].variables[0].typeCode, code) << name;
  }
}

TEST(StationFile, BadFilesGetTheirLineAndMessage) {
  // One character over the 127 that module and variable params allow.
  const std::string longParams(128, 'x');
  struct Case {
    std::string text;
    int line;
    std::string message;  // a part of the message
  };
  // Each line is where the fault is reported. That is a key's own line, or a section's header for
  // what the section lacks or repeats (a bus with no port on 1, a second [[module]] on 12). It is
  // 0 when the fault belongs to the whole file, as for a station with no module.
  const Case cases[] = {
      {kBus + "baud = \n", 4, "TOML syntax"},
      {ModuleWith("adress = 1"), 9, "unknown key \"adress\""},
      {ModuleWith("address = 256"), 9, "\"address\" of module \"m1\" is 256, allowed 0 to 255"},
      {ModuleWith("watchdog = 256"), 9, "\"watchdog\" of module \"m1\" is 256, allowed 0 to 255"},
      {ModuleWith("flags = -1"), 9, "\"flags\""},
      {ModuleWith("address = \"1\""), 9, "must be a whole number"},
      {ModuleWith("params = \"" + longParams + "\""), 9, "has 128 characters, at most 127 fit"},
      {ModuleWith("", "[[module.variable]]\nname = \"AI 0\"\ntype = \"REAL\"\nparams = \"" + longParams +
                          "\"\n"),
       15, "\"params\" of variable \"AI 0\" of module \"m1\" has 128 characters"},
      {ModuleWith("", "[[module.variable]]\nname = \"AI 0\"\ntype = \"FLOAT\"\n"), 14,
       "unknown type \"FLOAT\""},
      {ModuleWith("", "[[module.variable]]\nname = \"v\"\ntype = \"SINT\"\ninitial = 300\n"), 15,
       "300 is out of range for SINT (-128 to 127)"},
      {ModuleWith("", "[[module.variable]]\nname = \"v\"\ntype = \"BOOL\"\ninitial = \"maybe\"\n"), 15,
       "is not a BOOL"},
      {ModuleWith("", "[[module.variable]]\nname = \"v\"\ntype = \"DINT\"\ninitial = 1.5\n"), 15,
       "is not an integer for DINT"},
      {ModuleWith("", "[[module.variable]]\nname = \"v\"\ntype = \"BOOL\"\n[[module.variable]]\nname = "
                      "\"v\"\ntype = \"BOOL\"\n"),
       15, "variable \"v\" appears twice in module \"m1\""},
      {ModuleWith("", "[[module.variable]]\nname = \"" + std::string(36, 'n') + "\"\ntype = \"BOOL\"\n"),
       13, "at most 35 fit"},
      {ModuleWith("model = \"" + std::string(32, 'M') + "\""), 9, "at most 31 fit"},
      {"[[bus]]\nname = \"bus1\"\n\n[[module]]\nname = \"m\"\nbus = \"bus1\"\ndriver = \"d\"\naddress = 1\n"
       "model = \"M\"\n",
       1, "bus \"bus1\" has no \"port\""},
      {kBus + "parity = \"mark\"\n[[module]]\nname=\"m\"\nbus=\"bus1\"\ndriver=\"d\"\naddress=1\nmodel=\"M\"\n",
       4, "parity of bus \"bus1\" is \"mark\", use none, even or odd"},
      {kBus + "timeout_ms = 0\n[[module]]\nname=\"m\"\nbus=\"bus1\"\ndriver=\"d\"\naddress=1\nmodel=\"M\"\n",
       4, "\"timeout_ms\" of bus \"bus1\" is 0"},
      {kBus + "turnaround_ms = 1001\n[[module]]\nname=\"m\"\nbus=\"bus1\"\ndriver=\"d\"\naddress=1\nmodel=\"M\"\n",
       4, "\"turnaround_ms\" of bus \"bus1\" is 1001, allowed 0 to 1000"},
      {kBus + "echo = 1\n[[module]]\nname=\"m\"\nbus=\"bus1\"\ndriver=\"d\"\naddress=1\nmodel=\"M\"\n", 4,
       "\"echo\" of bus \"bus1\" must be true or false"},
      {"[bus]\nname = \"b\"\nport = \"p\"\n", 1, "must be written as [[bus]] sections"},
      {kBus, 0, "the station has no [[module]]"},
      {ModuleWith("", "[[module]]\nname = \"m1\"\nbus = \"bus1\"\ndriver = \"d\"\naddress = 2\nmodel = \"M\"\n"),
       12, "module name \"m1\" is used twice"},
      {ModuleWith("", "[[module]]\nname = \"m2\"\nbus = \"bus1\"\ndriver = \"d\"\naddress = 1\nmodel = \"M\"\n"),
       12, "address 1 is already used on bus \"bus1\""},
      {kBus + "[[module]]\nname = \"m\"\nbus = \"bus9\"\ndriver = \"d\"\naddress = 1\nmodel = \"M\"\n", 4,
       "names bus \"bus9\", which is not defined"},
      {kBus + "[[module]]\nname = \"m\"\nbus = \"bus1\"\naddress = 1\nmodel = \"M\"\n", 4,
       "module \"m\" has no \"driver\""},
      {kBus + kBus + "[[module]]\nname=\"m\"\nbus=\"bus1\"\ndriver=\"d\"\naddress=1\nmodel=\"M\"\n", 4,
       "bus name \"bus1\" is used twice"},
  };
  // A case passes when any error has its line and contains its message, so other errors the same
  // text raises do not fail it. On failure the first error is shown formatted.
  for (const Case& c : cases) {
    const auto errors = ErrorsOf(c.text);
    ASSERT_FALSE(errors.empty()) << c.text;
    bool found = false;
    for (const station::Error& e : errors) {
      found |= e.line == c.line && e.message.find(c.message) != std::string::npos;
    }
    EXPECT_TRUE(found) << "expected line " << c.line << ": " << c.message << "\ngot "
                       << station::Format("test.toml", errors[0]) << "\nin:\n" << c.text;
  }
}

TEST(StationFile, EveryFaultIsReportedSortedByLine) {
  const auto errors = ErrorsOf(ModuleWith("watchdog = 999",
                                          "[[module.variable]]\nname = \"v\"\ntype = \"WORD\"\n"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].line, 9);
  EXPECT_EQ(errors[1].line, 14);
  EXPECT_EQ(station::Format("st.toml", errors[0]).rfind("st.toml:9: ", 0), 0u);
}

// A file that cannot be opened gives one error, whose formatted text has the path and no line
// number.
TEST(StationFile, MissingFileIsAnError) {
  std::vector<station::Error> errors;
  EXPECT_FALSE(station::Load("/nonexistent/station.toml", errors).has_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(station::Format("/nonexistent/station.toml", errors[0]),
            "/nonexistent/station.toml: cannot open the station file");
}

}  // namespace

namespace {

// A good module after an [mqtt] table whose keys start on line 2.
std::string MqttWith(const std::string& keys) {
  return "[mqtt]\n" + keys + "\n" + ModuleWith("");
}

const std::string kMqttIds = "group_id = \"g\"\nedge_node_id = \"n\"\n";

TEST(StationFile, MqttTableIsReadWithDefaults) {
  std::vector<station::Error> errors;
  const auto st = station::Parse(
      MqttWith("broker = \"mqtts://broker.plant:8884\"\n" + kMqttIds +
               "username = \"gw\"\npassword_file = \"/etc/pw\"\nca_file = \"/etc/ca\"\ncommands = true") +
          "[[module.variable]]\nname = \"AI 0\"\ntype = \"REAL\"\ndeadband = 0.25\n",
      "test.toml", errors);
  ASSERT_TRUE(st.has_value()) << (errors.empty() ? "" : errors[0].message);
  ASSERT_TRUE(st->mqtt.has_value());
  EXPECT_TRUE(st->mqtt->tls);
  EXPECT_EQ(st->mqtt->host, "broker.plant");
  EXPECT_EQ(st->mqtt->port, 8884u);
  EXPECT_EQ(st->mqtt->clientId, "g/n");
  EXPECT_TRUE(st->mqtt->commands);
  EXPECT_EQ(st->modules[0].variables[0].deadband, 0.25);
  const auto plain = station::Parse(MqttWith("broker = \"mqtt://localhost\"\n" + kMqttIds), "t.toml", errors);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->mqtt->port, 1883u);
  EXPECT_FALSE(plain->mqtt->commands);
}

TEST(StationFile, MqttFaultsGetTheirLine) {
  const std::string broker = "broker = \"mqtt://h:1883\"\n";
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {MqttWith("broker = \"tcp://h:1\"\n" + kMqttIds), 2, "must start with mqtt:// or mqtts://"},
      {MqttWith("broker = \"mqtt://h:0\"\n" + kMqttIds), 2, "the port must be 1 to 65535"},
      {MqttWith("broker = \"mqtt://:1883\"\n" + kMqttIds), 2, "has no host name"},
      {MqttWith(broker + "group_id = \"a/b\"\nedge_node_id = \"n\""), 3, "without / + or #"},
      {MqttWith(broker + "group_id = \"g\"\nedge_node_id = \"n#\""), 4, "without / + or #"},
      {MqttWith(broker + kMqttIds + "password = \"secret\""), 5, "takes no password"},
      {MqttWith(broker + kMqttIds + "password_file = \"/p\""), 5, "no username"},
      {MqttWith(broker + kMqttIds + "ca_file = \"/ca\""), 1, "not mqtts://"},
      {MqttWith(broker + kMqttIds + "keepalive_s = 1"), 5, "allowed 5 to 65535"},
      {MqttWith(broker + kMqttIds + "commands = \"yes\""), 5, "must be true or false"},
      {MqttWith(broker + kMqttIds + "qos = 1"), 5, "unknown key \"qos\""},
      {MqttWith(broker + "edge_node_id = \"n\""), 1, "has no \"group_id\""},
      {MqttWith(broker + kMqttIds) + "[[module.variable]]\nname = \"C\"\ntype = \"UDINT\"\ndeadband = 1\n", 20,
       "applies to REAL and LREAL only"},
      {MqttWith(broker + kMqttIds) + "[[module.variable]]\nname = \"A\"\ntype = \"REAL\"\ndeadband = -1\n", 20,
       "must be a number 0 or above"},
      {"[mqtt]\n" + broker + kMqttIds + "\n" + kBus +
           "[[module]]\nname = \"a/b\"\nbus = \"bus1\"\ndriver = \"x\"\naddress = 1\nmodel = \"M\"\n",
       9, "must not contain / + or #"},
  };
  // Unlike the earlier table, the first error must carry the line and message, so an earlier error
  // in the same text fails the case.
  for (const Case& c : cases) {
    const auto errors = ErrorsOf(c.text);
    ASSERT_FALSE(errors.empty()) << c.text;
    EXPECT_EQ(errors[0].line, c.line) << c.text;
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
  }
}

}  // namespace
