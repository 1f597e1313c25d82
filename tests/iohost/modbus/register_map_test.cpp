// The [modbus] table and the register map a station gives: every error with
// its line, addresses in file order around the ones a station pins, values
// as registers in both word orders, and where one frame ends in a stream.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_tree.h"
#include "host/value_text.h"
#include "modbus/register_codec.h"
#include "modbus/register_map.h"
#include "modbus/request_handler.h"
#include "modbus_server.h"
#include "station/station.h"

namespace {

using modbusmap::Table;

// WithModbus puts the [modbus] text first, so error lines count from its first line, and kBus and
// the modules take the lines after it.
const char* const kBus = R"(
[[bus]]
name = "b1"
port = "/dev/null"
)";

std::string WithModbus(const std::string& modbus, const std::string& modules) {
  return modbus + kBus + modules;
}

const char* const kOneModule = R"(
[[module]]
name = "dio"
bus = "b1"
driver = "mx43dio"
address = 4
model = "MX-43550"
  [[module.variable]]
  name = "DI 0"
  type = "BOOL"
)";

TEST(ModbusTable, EveryFaultWithItsLine) {
  struct Case {
    const char* text;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"[modbus]\nlisten = \"localhost:1502\"\n", 2, "must be an IPv4 address and a port"},
      {"[modbus]\nlisten = \"127.0.0.1\"\n", 2, "must be an IPv4 address and a port"},
      {"[modbus]\nlisten = \"127.0.0.1:0\"\n", 2, "the port must be 1 to 65535"},
      {"[modbus]\nlisten = \"127.0.0.1:70000\"\n", 2, "the port must be 1 to 65535"},
      {"[modbus]\nunit_id = 0\n", 2, "\"unit_id\" of [modbus] is 0, allowed 1 to 255"},
      {"[modbus]\nallow = \"10.0.0.0/8\"\n", 2, "must be a list of address ranges"},
      {"[modbus]\nallow = [\"10.0.0.0/33\"]\n", 2, "prefix length that is not 0 to 32"},
      {"[modbus]\nallow = [\"10.0.0.1/8\"]\n", 2, "has bits set after its prefix"},
      {"[modbus]\nallow = [\n  \"127.0.0.1\",\n  \"ten\"]\n", 4, "\"ten\" is not an IPv4 address"},
      {"[modbus]\nallow = [8]\n", 2, "takes address ranges in quotes"},
      {"[modbus]\nwrites = \"yes\"\n", 2, "must be true or false"},
      {"[modbus]\nword_order = \"middle\"\n", 2, "use \"big\" or \"little\""},
      {"[modbus]\nmax_clients = 0\n", 2, "allowed 1 to 1000"},
      {"[modbus]\nport = 502\n", 2, "unknown key \"port\" in [modbus]"},
      {"modbus = 1\n", 1, "must be written as a [modbus] section"},
  };
  for (const Case& c : cases) {
    std::vector<station::Error> errors;
    EXPECT_FALSE(station::Parse(WithModbus(c.text, kOneModule), "s.toml", errors)) << c.text;
    ASSERT_EQ(errors.size(), 1u) << c.text;
    EXPECT_EQ(errors[0].line, c.line) << c.text;
    EXPECT_NE(errors[0].message.find(c.expected), std::string::npos) << c.text << " gave: " << errors[0].message;
  }
}

TEST(ModbusTable, DefaultsStayOnLoopbackAndReadOnly) {
  std::vector<station::Error> errors;
  const auto st = station::Parse(WithModbus("[modbus]\n", kOneModule), "s.toml", errors);
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->modbus);
  EXPECT_EQ(st->modbus->listenHost, "127.0.0.1");
  EXPECT_EQ(st->modbus->port, 1502u);
  EXPECT_FALSE(st->modbus->writes);
  ASSERT_EQ(st->modbus->allow.size(), 1u);
  EXPECT_TRUE(st->modbus->allow[0].Contains(0x7F000001));
  EXPECT_FALSE(st->modbus->allow[0].Contains(0x0A000001));

  const auto given = station::Parse(WithModbus("[modbus]\nlisten = \"0.0.0.0:502\"\nallow = [\"192.168.1.20\", \"0.0.0.0/0\"]\n",
                                               kOneModule), "s.toml", errors);
  ASSERT_TRUE(given) << errors[0].message;
  EXPECT_EQ(given->modbus->listenAddress, 0u);
  EXPECT_EQ(given->modbus->port, 502u);
  EXPECT_TRUE(given->modbus->allow[0].Contains(0xC0A80114));
  EXPECT_FALSE(given->modbus->allow[0].Contains(0xC0A80115));
  EXPECT_TRUE(given->modbus->allow[1].Contains(0x08080808));
}

// Two modules of every kind of variable; "T ..." names no driver knows are
// read-only inputs of any type.
const char* const kMapStation = R"(
[[module]]
name = "volts"
bus = "b1"
driver = "mx43110"
address = 1
model = "MX-43110"
  [[module.variable]]
  name = "AI 0"
  type = "REAL"
  [[module.variable]]
  name = "T LINT"
  type = "LINT"
  [[module.variable]]
  name = "T SINT"
  type = "SINT"
  [[module.variable]]
  name = "T Label"
  type = "STRING"

[[module]]
name = "dio"
bus = "b1"
driver = "mx43dio"
address = 4
model = "MX-43550"
  [[module.variable]]
  name = "DI 0"
  type = "BOOL"
  [[module.variable]]
  name = "DO 0"
  type = "BOOL"
  [[module.variable]]
  name = "DO 1"
  type = "UDINT"
  [[module.variable]]
  name = "DI Reset 0"
  type = "BOOL"
  [[module.variable]]
  name = "Connect State"
  type = "UDINT"
)";

// Parses the modules with an empty [modbus] table and builds their map, adding map errors to
// `errors`. If parsing fails, it returns an empty map. `keep` receives the station, because
// ModuleName, VariableName and MapCsv need the station to name an entry.
modbusmap::RegisterMap MapOf(const std::string& modules, std::vector<station::Error>& errors,
                             std::optional<station::Station>* keep = nullptr) {
  auto st = station::Parse(WithModbus("[modbus]\n", modules), "s.toml", errors);
  if (!st) return {};
  auto map = iohost::StationRegisterMap(*st, errors);
  if (keep != nullptr) *keep = std::move(st);
  return map;
}

struct Expected {
  Table table;
  std::uint32_t address;
  unsigned width;
  const char* module;
  const char* variable;
};

// Each table counts its own addresses in file order. volts takes input registers 0-6 for its
// variables, then 7 and 8 for the host's Connect State and Module State. dio has DI 0 as discrete
// input 0, DO 0 and DI Reset 0 as coils 0 and 1, and DO 1 as holding 0-1. Its UDINT Connect State
// takes 9-10 in place of a host one, and Module State takes 11.
TEST(RegisterMap, FileOrderPerTableWithModuleRegisters) {
  std::vector<station::Error> errors;
  std::optional<station::Station> st;
  const auto map = MapOf(kMapStation, errors, &st);
  ASSERT_TRUE(errors.empty()) << errors[0].message;
  const Expected expected[] = {
      {Table::kInputRegister, 0, 2, "volts", "AI 0"},
      {Table::kInputRegister, 2, 4, "volts", "T LINT"},
      {Table::kInputRegister, 6, 1, "volts", "T SINT"},
      {Table::kInputRegister, 7, 1, "volts", "Connect State"},  // the host's: the station has none
      {Table::kInputRegister, 8, 1, "volts", "Module State"},
      {Table::kDiscreteInput, 0, 1, "dio", "DI 0"},
      {Table::kCoil, 0, 1, "dio", "DO 0"},
      {Table::kHoldingRegister, 0, 2, "dio", "DO 1"},
      {Table::kCoil, 1, 1, "dio", "DI Reset 0"},
      {Table::kInputRegister, 9, 2, "dio", "Connect State"},   // its own UDINT, not a second one
      {Table::kInputRegister, 11, 1, "dio", "Module State"},
  };
  ASSERT_EQ(map.Entries().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const modbusmap::Entry& e = map.Entries()[i];
    EXPECT_EQ(e.table, expected[i].table) << i;
    EXPECT_EQ(e.address, expected[i].address) << i;
    EXPECT_EQ(e.width, expected[i].width) << i;
    EXPECT_EQ(modbusmap::ModuleName(*st, e), expected[i].module) << i;
    EXPECT_EQ(modbusmap::VariableName(*st, e), expected[i].variable) << i;
    // Every register of the entry finds it, and nothing else does.
    for (unsigned r = 0; r < e.width; ++r) EXPECT_EQ(map.Find(e.table, e.address + r), &e) << i;
  }
  // Addresses just past each table's end map to nothing.
  EXPECT_EQ(map.Find(Table::kInputRegister, 12), nullptr);
  EXPECT_EQ(map.Find(Table::kHoldingRegister, 2), nullptr);
  ASSERT_EQ(map.NotServed().size(), 1u);  // the STRING
  // The second element of the pair indexes the module's variables, here those of module 0, volts.
  EXPECT_EQ(st->modules[0].variables[map.NotServed()[0].second].name, "T Label");
  const std::string csv = modbusmap::MapCsv(*st, map);
  // The [modbus] table leaves writes off, so the CSV marks a writable holding register "read
  // (writes off)".
  EXPECT_NE(csv.find("0,holding register,dio,DO 1,UDINT,2,read (writes off)\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("-,-,volts,T Label,STRING,-,not served\n"), std::string::npos) << csv;
}

std::string Pinned(const std::string& firstAddress, const std::string& secondAddress) {
  return std::string(R"(
[[module]]
name = "out"
bus = "b1"
driver = "mx43220"
address = 3
model = "MX-43220"
  [[module.variable]]
  name = "AO 0"
  type = "REAL"
)") + firstAddress + R"(
  [[module.variable]]
  name = "AO 1"
  type = "LREAL"
)" + secondAddress + "\n";
}

TEST(RegisterMap, PinnedAddressesAndTheirFaults) {
  std::vector<station::Error> errors;
  // The pinned one keeps its place; the automatic one goes around it.
  std::optional<station::Station> st;
  // AO 1 is pinned at 1 and takes 1-4, so AO 0, which needs two registers in a row, cannot start
  // at 0 and moves to 5.
  auto map = MapOf(Pinned("", "  modbus = 1"), errors, &st);
  ASSERT_TRUE(errors.empty()) << errors[0].message;
  EXPECT_EQ(map.Entries()[0].address, 5u);  // 0 is free, but AO 1 holds 1-4
  EXPECT_EQ(map.Entries()[1].address, 1u);

  struct Case {
    std::string first, second;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"  modbus = 10", "  modbus = 11", 20, "overlaps module \"out\" variable \"AO 0\" at line 16"},
      {"  modbus = 65535", "", 16, "runs past 65535"},
      {"  modbus = 65536", "", 16, "allowed 0 to 65535"},
      {"  modbus = -1", "", 16, "allowed 0 to 65535"},
  };
  for (const Case& c : cases) {
    errors.clear();
    MapOf(Pinned(c.first, c.second), errors);
    ASSERT_EQ(errors.size(), 1u) << c.first << c.second;
    EXPECT_EQ(errors[0].line, c.line) << c.first << c.second << ": " << errors[0].message;
    EXPECT_NE(errors[0].message.find(c.expected), std::string::npos) << errors[0].message;
  }
  errors.clear();
  MapOf(std::string(kMapStation) + "  [[module.variable]]\n  name = \"T Text\"\n  type = \"STRING\"\n  modbus = 3\n",
        errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 50);
  EXPECT_NE(errors[0].message.find("is a STRING, which the Modbus server does not serve"), std::string::npos);
}

// Each value is turned into bytes by EncodeValue, then into registers. Little order reverses the
// order of the words but leaves the bytes inside each register as they are. Turning the registers
// back into text and encoding that text again must give the same ValueSize bytes.
TEST(RegisterCodec, EveryTypeInBothWordOrders) {
  struct Case {
    const char* type;
    const char* text;
    std::vector<std::uint16_t> big;  // registers, high word first
  };
  const Case cases[] = {
      {"BOOL", "1", {0x0001}},
      {"SINT", "-5", {0xFFFB}},
      {"USINT", "200", {0x00C8}},
      {"INT", "-2", {0xFFFE}},
      {"UINT", "65000", {0xFDE8}},
      {"DINT", "-100000", {0xFFFE, 0x7960}},
      {"UDINT", "4000000000", {0xEE6B, 0x2800}},
      {"LINT", "-9000000000000", {0xFFFF, 0xF7D0, 0x8632, 0x7000}},
      {"ULINT", "18000000000000000000", {0xF9CC, 0xD8A1, 0xC508, 0x0000}},
      {"REAL", "1.5", {0x3FC0, 0x0000}},
      {"REAL", "-0.1", {0xBDCC, 0xCCCD}},
      {"LREAL", "2.25", {0x4002, 0x0000, 0x0000, 0x0000}},
  };
  for (const Case& c : cases) {
    const std::uint8_t code = *host::TypeCodeOf(c.type);
    std::uint8_t value[8] = {};
    ASSERT_TRUE(host::EncodeValue(code, c.text, value, nullptr)) << c.type;
    ASSERT_EQ(modbusmap::RegistersOf(code), c.big.size()) << c.type;
    for (const bool little : {false, true}) {
      std::vector<std::uint16_t> expected = c.big;
      if (little) std::reverse(expected.begin(), expected.end());
      std::uint16_t registers[4] = {};
      modbusmap::ToRegisters(code, value, little, registers);
      EXPECT_EQ(std::vector<std::uint16_t>(registers, registers + expected.size()), expected) << c.type << " " << c.text;
      // And back, to the text the write path takes.
      const std::string text = modbusmap::FromRegisters(code, expected.data(), little);
      std::uint8_t back[8] = {};
      ASSERT_TRUE(host::EncodeValue(code, text, back, nullptr)) << c.type << " " << text;
      EXPECT_EQ(std::memcmp(back, value, host::ValueSize(code)), 0) << c.type << " " << text;
    }
  }
  // Registers a small type cannot hold name a value the write path refuses.
  const std::uint16_t big = 300, nan[2] = {0x7FC0, 0};
  // 300 fits in neither SINT nor USINT, and 0x7FC0 0x0000 in big order is a float NaN. CheckValue
  // refuses all three, which is how the server's write path refuses them.
  EXPECT_FALSE(host::CheckValue(host::kTypeInt8, modbusmap::FromRegisters(host::kTypeInt8, &big, false), nullptr));
  EXPECT_FALSE(host::CheckValue(host::kTypeUInt8, modbusmap::FromRegisters(host::kTypeUInt8, &big, false), nullptr));
  EXPECT_FALSE(host::CheckValue(host::kTypeFloat32, modbusmap::FromRegisters(host::kTypeFloat32, nan, false), nullptr));
}

// FrameLength returns 0 until six bytes are in, because the length field is at bytes 4-5. After
// that it returns 6 plus that field, here 12, even before the rest has arrived. A nonzero protocol
// id makes it return kBadFrame with four bytes in, and so do a length of 255 and a length of 1,
// which leaves no room for a function code.
TEST(FrameLength, CutsAStreamOnlyWhereAFrameEnds) {
  using modbusmap::FrameLength;
  using modbusmap::kBadFrame;
  const std::uint8_t read[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x02};
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(FrameLength(read, n), 0u) << n;
  EXPECT_EQ(FrameLength(read, 6), 12u);
  EXPECT_EQ(FrameLength(read, sizeof read), 12u);
  const std::uint8_t otherProtocol[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x06};
  EXPECT_EQ(FrameLength(otherProtocol, 4), kBadFrame);
  const std::uint8_t tooLong[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF};
  EXPECT_EQ(FrameLength(tooLong, 6), kBadFrame);
  const std::uint8_t noFunction[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(FrameLength(noFunction, 6), kBadFrame);
  const std::uint8_t text[] = "GET / HTTP/1.1\r\n";
  EXPECT_EQ(FrameLength(text, sizeof text - 1), kBadFrame);
}

}  // namespace
