// The Modbus server of a running host, with libmodbus as its client: reads
// of every type in both word orders, writes that reach the simulated
// modules, every exception, the allow list, 32 clients at once, and clients
// that send garbage, stop half-way or never read their answers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "modbus_fixture.h"
#include "station_image.h"

namespace {

using modbustest::Client;
using modbustest::Server;

// The station behind every test here. Its one bus uses /dev/null, and the "T ..." variables keep
// their initial values, so they read as constants. "T Label" is a STRING, which gets no register.
const char* const kStation = R"(
[[bus]]
name = "b1"
port = "/dev/null"
baud = 115200
timeout_ms = 50

[[module]]
name = "volts"
bus = "b1"
driver = "mx43110"
address = 1
model = "MX-43110"
params = "00,08,Continuous,100,1"
  [[module.variable]]
  name = "AI 0"
  type = "REAL"
  [[module.variable]]
  name = "AI 1"
  type = "LREAL"
  [[module.variable]]
  name = "AI 2"
  type = "DINT"
  [[module.variable]]
  name = "AI 3"
  type = "INT"
  [[module.variable]]
  name = "T SINT"
  type = "SINT"
  initial = -5
  [[module.variable]]
  name = "T USINT"
  type = "USINT"
  initial = 200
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
  name = "T ULINT"
  type = "ULINT"
  initial = "18000000000000000000"
  [[module.variable]]
  name = "T Label"
  type = "STRING"
  initial = "not served"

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
  [[module.variable]]
  name = "AO 1"
  type = "DINT"
  params = "2,0,0,10,0,0"

[[module]]
name = "dio"
bus = "b1"
driver = "mx43dio"
address = 4
model = "MX-43550"
params = "Continuous,100,1"
  [[module.variable]]
  name = "DI 0"
  type = "BOOL"
  [[module.variable]]
  name = "DO 0"
  type = "BOOL"
  [[module.variable]]
  name = "DO 1"
  type = "UINT"
  [[module.variable]]
  name = "DI Reset 0"
  type = "USINT"
  [[module.variable]]
  name = "Connect State"
  type = "UDINT"
)";

// Input registers of kStation (the map in file order).
enum Input : int {
  // The addresses count up in file order by each type's width. REAL takes 0-1, LREAL 2-5, DINT
  // 6-7, INT 8, SINT 9, USINT 10, UINT 11, UDINT 12-13, LINT 14-17 and ULINT 18-21. Then each
  // module's connect and state registers follow. dio's Connect State is its own UDINT and so takes
  // 26-27.
  kAi0 = 0, kAi1 = 2, kAi2 = 6, kAi3 = 8, kSint = 9, kUsint = 10, kUint = 11, kUdint = 12, kLint = 14,
  kUlint = 18, kVoltsConnect = 22, kVoltsState = 23, kOutConnect = 24, kOutState = 25, kDioConnect = 26,
  kDioState = 28, kInputCount = 29
};
// Holding registers.
enum Holding : int { kAo0 = 0, kAo1 = 2, kDo1 = 4, kReset0 = 5 };

// Joins `width` registers into one integer. With `little`, register 0 is the lowest word;
// otherwise the last one is. For example, big order with {0x3FC0, 0x0000} puts 0x0000 in bits 0-15
// and 0x3FC0 in bits 16-31, giving 0x3FC00000, the bits of 1.5f.
std::uint64_t Compose(const std::uint16_t* registers, unsigned width, bool little) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < width; ++i) bits |= std::uint64_t{registers[little ? i : width - 1 - i]} << (16 * i);
  return bits;
}

// The inverse of Compose: it puts the low word of `bits` first with `little`, and last otherwise.
void Split(std::uint64_t bits, unsigned width, bool little, std::uint16_t* registers) {
  for (unsigned i = 0; i < width; ++i) registers[little ? i : width - 1 - i] = static_cast<std::uint16_t>(bits >> (16 * i));
}

// memcpy reads the low 32 bits as a float without breaking aliasing rules.
float FloatOf(std::uint64_t bits) {
  const auto word = static_cast<std::uint32_t>(bits);
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

std::uint64_t BitsOf(float value) {
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

// True when one read of the whole input map answers and all three module state registers read 1.
// It always asks unit 7, so it fits only servers configured with unit_id 7.
bool Online(Server& s) {
  std::uint16_t state[kInputCount];
  Client client(s.port, 7);
  return modbus_read_input_registers(*client, 0, kInputCount, state) == kInputCount && state[kVoltsState] == 1 &&
         state[kOutState] == 1 && state[kDioState] == 1;
}

// The parameter is true for little word order.
class WordOrder : public ::testing::TestWithParam<bool> {};

TEST_P(WordOrder, ReadsEveryTypeAndWritesReachTheModules) {
  const bool little = GetParam();
  Server s(std::string("unit_id = 7\nwrites = true\nword_order = \"") + (little ? "little" : "big") + "\"\n", kStation);
  ASSERT_TRUE(s.Ok());
  // Pins channels 0-3 of the module at address 1 and digital input 0 of the module at address 4.
  s.host.SimBus(0).PinAnalogInput(1, 0, 1.5);
  s.host.SimBus(0).PinAnalogInput(1, 1, 2.25);
  s.host.SimBus(0).PinAnalogInput(1, 2, -3);
  s.host.SimBus(0).PinAnalogInput(1, 3, -4);
  s.host.SimBus(0).PinDigitalInput(4, 0, true);
  // The registers only show values the host has taken in, so this waits for the pinned values to
  // reach the variables first.
  ASSERT_TRUE(iohosttest::WaitFor([&] {
    return s.host.Get("volts", "AI 0") == "1.5" && s.host.Get("volts", "AI 3") == "-4" && s.host.Get("dio", "DI 0") == "1";
  }));
  ASSERT_TRUE(iohosttest::WaitFor([&] { return Online(s); }));

  Client client(s.port, 7);
  ASSERT_TRUE(client.Connected());
  std::uint16_t r[kInputCount] = {};
  // A single request covers all 29 input registers at once.
  ASSERT_EQ(modbus_read_input_registers(*client, 0, kInputCount, r), kInputCount) << modbus_strerror(errno);
  EXPECT_EQ(FloatOf(Compose(r + kAi0, 2, little)), 1.5f);
  const std::uint64_t lreal = Compose(r + kAi1, 4, little);
  double ai1;
  std::memcpy(&ai1, &lreal, sizeof ai1);
  EXPECT_EQ(ai1, 2.25);
  // The casts to signed types recover the two's-complement values.
  EXPECT_EQ(static_cast<std::int32_t>(Compose(r + kAi2, 2, little)), -3);
  EXPECT_EQ(static_cast<std::int16_t>(r[kAi3]), -4);
  EXPECT_EQ(static_cast<std::int16_t>(r[kSint]), -5);
  EXPECT_EQ(r[kUsint], 200);
  EXPECT_EQ(r[kUint], 65000);
  EXPECT_EQ(Compose(r + kUdint, 2, little), 4000000000u);
  EXPECT_EQ(static_cast<std::int64_t>(Compose(r + kLint, 4, little)), -9000000000000);
  EXPECT_EQ(Compose(r + kUlint, 4, little), 18000000000000000000u);
  for (int state : {kVoltsConnect, kOutConnect}) EXPECT_EQ(r[state], 0) << state;  // 0: reply accepted
  // dio's Connect State is a UDINT of two registers, unlike the one-register state the host adds
  // for the other modules.
  EXPECT_EQ(Compose(r + kDioConnect, 2, little), 0u);
  // Half of a wide value may be read alone: the client's business.
  std::uint16_t half = 0;
  // A read of only the last word of the LINT is answered. Only writes must cover whole values.
  ASSERT_EQ(modbus_read_input_registers(*client, kLint + 3, 1, &half), 1);
  EXPECT_EQ(half, r[kLint + 3]);
  std::uint8_t bit = 0;
  // Discrete input 0 is DI 0, pinned true above.
  ASSERT_EQ(modbus_read_input_bits(*client, 0, 1, &bit), 1);
  EXPECT_EQ(bit, 1);

  std::uint16_t values[4];
  // AO 0 (REAL 7.5) goes in holding 0-1 and AO 1 (DINT 4) in 2-3, in the chosen word order, and
  // all four go in one write request.
  Split(BitsOf(7.5f), 2, little, values);
  Split(static_cast<std::uint32_t>(4), 2, little, values + 2);
  ASSERT_EQ(modbus_write_registers(*client, kAo0, 4, values), 4) << modbus_strerror(errno);
  // Coil 0 is DO 0, and holding 4 is DO 1.
  ASSERT_EQ(modbus_write_bit(*client, 0, 1), 1) << modbus_strerror(errno);
  ASSERT_EQ(modbus_write_register(*client, kDo1, 1), 1) << modbus_strerror(errno);
  sim::Bus& bus = s.host.SimBus(0);
  // The outputs reach the simulated modules later, on the bus, so the check waits. value_or(-1)
  // prints -1 for an output that was never set.
  EXPECT_TRUE(iohosttest::WaitFor([&] { return bus.AnalogOutput(3, 0) == 7.5 && bus.AnalogOutput(3, 1) == 4.0; }))
      << bus.AnalogOutput(3, 0).value_or(-1) << " " << bus.AnalogOutput(3, 1).value_or(-1);
  EXPECT_TRUE(iohosttest::WaitFor([&] { return bus.DigitalOutput(4, 0) == true && bus.DigitalOutput(4, 1) == true; }));
  // And they read back as written.
  std::uint16_t holding[6] = {};
  ASSERT_EQ(modbus_read_registers(*client, 0, 6, holding), 6);
  EXPECT_EQ(FloatOf(Compose(holding + kAo0, 2, little)), 7.5f);
  EXPECT_EQ(Compose(holding + kAo1, 2, little), 4u);
  EXPECT_EQ(holding[kDo1], 1);
  // Three requests made writes: the four-register write counts as one, just as the coil and the
  // single register do.
  EXPECT_EQ(s.server->Status().writes, 3u);
}

// Names the instances Big and Little.
INSTANTIATE_TEST_SUITE_P(Modbus, WordOrder, ::testing::Values(false, true),
                         [](const auto& order) { return order.param ? "Little" : "Big"; });

// A request as bytes (unit id and PDU); the exception code of the reply, 0
// for a normal reply, -1 for none.
int Exception(Client& client, const std::vector<std::uint8_t>& request) {
  // libmodbus adds the MBAP header to the unit id and PDU given here.
  if (modbus_send_raw_request(*client, request.data(), static_cast<int>(request.size())) < 0) return -1;
  std::uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
  const int n = modbus_receive_confirmation(*client, reply);
  // reply[0..6] is the MBAP header, so reply[7] is the function code and reply[8] the exception
  // code. A failed receive returns -1, which is also below 9. The top bit is masked on both sides,
  // so a reply only counts if it answers the same function.
  if (n < 9 || (reply[7] & 0x7F) != (request[1] & 0x7F)) return -1;
  return (reply[7] & 0x80) != 0 ? reply[8] : 0;
}

// Code 0x01 answers functions the server refuses, 0x02 addresses outside the map or splitting a
// value, 0x03 bad counts or values, and 0x0B another unit id.
TEST(ModbusServer, EveryExceptionAndNothingWrittenOfARefusedRequest) {
  Server s("unit_id = 7\nwrites = true\n", kStation);
  ASSERT_TRUE(s.Ok());
  ASSERT_TRUE(iohosttest::WaitFor([&] { return Online(s); }));
  Client client(s.port, 7);
  ASSERT_TRUE(client.Connected());
  // Online has already made requests, so the counters are compared against this snapshot.
  const iohost::ModbusStatus before = s.server->Status();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> request;
    int exception;
  };
  const Case cases[] = {
      {"a read of the map", {7, 0x04, 0, 0, 0, kInputCount}, 0},
      {"another unit", {9, 0x04, 0, 0, 0, 1}, 0x0B},
      {"report server id", {7, 0x11}, 0x01},
      {"mask write", {7, 0x16, 0, kDo1, 0xFF, 0xFF, 0, 0}, 0x01},
      {"diagnostics", {7, 0x08, 0, 0, 0x12, 0x34}, 0x01},
      {"a function code with the exception flag", {7, 0xC3, 0, 0, 0, 1}, 0x01},
      {"past the last input register", {7, 0x04, 0, kInputCount, 0, 1}, 0x02},
      {"a range that runs past the map", {7, 0x04, 0, 20, 0, 10}, 0x02},
      {"past the end of the address space", {7, 0x03, 0xFF, 0xFF, 0, 2}, 0x02},
      {"an unmapped holding register", {7, 0x03, 0, 6, 0, 1}, 0x02},
      {"a coil that is only a discrete input", {7, 0x05, 0, 1, 0xFF, 0x00}, 0x02},
      {"half of a REAL", {7, 0x06, 0, kAo0, 0x40, 0xF0}, 0x02},
      {"across two values", {7, 0x10, 0, kAo0 + 1, 0, 2, 4, 0, 0, 0x40, 0x80}, 0x02},
      {"no registers", {7, 0x03, 0, 0, 0, 0}, 0x03},
      {"126 registers", {7, 0x03, 0, 0, 0, 126}, 0x03},
      {"2001 bits", {7, 0x01, 0, 0, 0x07, 0xD1}, 0x03},
      {"a byte count that does not match", {7, 0x10, 0, kDo1, 0, 2, 3, 0, 1, 1}, 0x03},
      {"a coil value other than FF00 or 0000", {7, 0x05, 0, 0, 0x12, 0x34}, 0x03},
      {"a USINT of 256", {7, 0x06, 0, kReset0, 0x01, 0x00}, 0x03},
      {"a REAL NaN", {7, 0x10, 0, kAo0, 0, 2, 4, 0x7F, 0xC0, 0, 0}, 0x03},
      // DO 1 = 1 is fine, DI Reset 0 = 300 is not: neither is written.
      {"one bad value of two", {7, 0x10, 0, kDo1, 0, 2, 4, 0, 1, 0x01, 0x2C}, 0x03},
  };
  // Every case goes over the same connection, so an exception reply must leave it open for the
  // next case.
  for (const Case& c : cases) EXPECT_EQ(Exception(client, c.request), c.exception) << c.what;
  // Waits for more than two further scans, so any write that got through would already show in the
  // variables checked below.
  const std::uint64_t scans = s.host.Runtime().Image().ReadCounters(2).scans;
  ASSERT_TRUE(iohosttest::WaitFor([&] { return s.host.Runtime().Image().ReadCounters(2).scans > scans + 2; }));
  // The last case would have set DO 1 to 1, and the NaN case would have written AO 0. Both stay 0.
  EXPECT_EQ(s.host.Get("dio", "DO 1"), "0");
  EXPECT_EQ(s.host.Get("out", "AO 0"), "0");
  const iohost::ModbusStatus status = s.server->Status();
  // Every case counts as a request, and all but the first read counts as an exception.
  EXPECT_EQ(status.requests - before.requests, std::size(cases));
  EXPECT_EQ(status.exceptions - before.exceptions, std::size(cases) - 1);
  EXPECT_EQ(status.writes, 0u);
}

TEST(ModbusServer, WritesOffRefusesEveryWriteAndStillReads) {
  Server s("", kStation);  // unit 1, writes off
  ASSERT_TRUE(s.Ok());
  Client client(s.port, 1);
  ASSERT_TRUE(client.Connected());
  // Write single coil, write coils, write single register and write registers all get illegal
  // function while writes are off.
  const std::vector<std::uint8_t> writes[] = {
      {1, 0x05, 0, 0, 0xFF, 0x00}, {1, 0x0F, 0, 0, 0, 1, 1, 1}, {1, 0x06, 0, kDo1, 0, 1},
      {1, 0x10, 0, kDo1, 0, 1, 2, 0, 1}};
  for (const auto& request : writes) EXPECT_EQ(Exception(client, request), 0x01) << int{request[1]};
  // Starting at 9 shows that the read really stores the coil's 0.
  std::uint8_t coil = 9;
  EXPECT_EQ(modbus_read_bits(*client, 0, 1, &coil), 1);
  EXPECT_EQ(coil, 0);
  EXPECT_EQ(s.server->Status().writes, 0u);
}

// The allow list leaves out loopback. The TCP connect still succeeds, but the server closes the
// connection before any request is handled, so the read fails and only refused counts.
TEST(ModbusServer, AClientOutsideAllowIsClosedAtOnce) {
  Server s("unit_id = 7\nallow = [\"10.0.0.0/8\", \"192.168.0.0/16\"]\n", kStation);
  ASSERT_TRUE(s.Ok());
  Client client(s.port, 7);
  std::uint16_t value = 0;
  EXPECT_EQ(modbus_read_input_registers(*client, 0, 1, &value), -1);
  EXPECT_TRUE(iohosttest::WaitFor([&] { return s.server->Status().refused == 1; }));
  EXPECT_EQ(s.server->Status().requests, 0u);
  EXPECT_TRUE(iohosttest::WaitFor([&] { return s.server->Status().clients == 0; }));
}

// The 33rd connection is accepted by TCP and then closed, so its read fails and refused becomes 1.
// After that, every one of the 32 clients, each on its own thread and connection, reads the whole
// map 100 times, which should give 3200 good reads.
TEST(ModbusServer, ThirtyTwoClientsAtOnceAndNoMore) {
  Server s("unit_id = 7\nmax_clients = 32\n", kStation);
  ASSERT_TRUE(s.Ok());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 32; ++i) {
    clients.push_back(std::make_unique<Client>(s.port, 7));
    ASSERT_TRUE(clients.back()->Connected());
  }
  ASSERT_TRUE(iohosttest::WaitFor([&] { return s.server->Status().clients == 32; }));
  Client extra(s.port, 7);
  std::uint16_t value = 0;
  EXPECT_EQ(modbus_read_input_registers(*extra, kSint, 1, &value), -1);
  EXPECT_TRUE(iohosttest::WaitFor([&] { return s.server->Status().refused == 1; }));

  std::atomic<int> good{0}, bad{0};
  std::vector<std::thread> threads;
  for (auto& client : clients) {
    // Each thread gets its own raw client pointer, so no libmodbus context is shared between
    // threads.
    threads.emplace_back([&, c = client.get()] {
      for (int i = 0; i < 100; ++i) {
        std::uint16_t r[kInputCount];
        const bool ok = modbus_read_input_registers(**c, 0, kInputCount, r) == kInputCount &&
                        static_cast<std::int16_t>(r[kSint]) == -5 && r[kUint] == 65000;
        (ok ? good : bad)++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 3200);
  EXPECT_EQ(bad.load(), 0);
}

// A raw TCP connection to the server.
int Connect(unsigned port) {
  // A plain socket with no Modbus framing, for sending arbitrary bytes. A failed connect is only
  // reported through EXPECT_EQ.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The server closed the connection (end of file or a reset) within timeoutMs.
bool ClosedByServer(int fd, unsigned timeoutMs) {
  // The timeout bounds each recv, not the whole wait. Data that keeps arriving is thrown away and
  // the loop goes on, so the total wait can run past timeoutMs. Any error other than a reset
  // counts as not closed.
  timeval wait{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;  // the timeout
  }
}

// Three bad clients are opened next to one good poller. Each bad one must be dropped within the
// 300 ms frame and stall timeouts, while the poller and the bus keep going.
TEST(ModbusServer, GarbageHalfFramesAndUnreadRepliesCostOnlyTheirOwnClient) {
  iohost::ModbusTiming timing;
  timing.frameTimeoutMs = 300;
  timing.stallTimeoutMs = 300;
  Server s("unit_id = 7\n", kStation, timing);
  ASSERT_TRUE(s.Ok());
  ASSERT_TRUE(iohosttest::WaitFor([&] { return Online(s); }));

  // A well-behaved client polls all along and measures its slowest answer.
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, answers{0};
  std::atomic<long> slowestUs{0};
  // The poller uses its own connection on its own thread. Only this thread writes slowestUs.
  std::thread poller([&] {
    Client client(s.port, 7);
    while (!stop) {
      std::uint16_t r[kInputCount];
      const auto start = std::chrono::steady_clock::now();
      const bool ok = modbus_read_input_registers(*client, 0, kInputCount, r) == kInputCount && r[kUint] == 65000;
      const long us = static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
      (ok ? answers : failures)++;
      if (us > slowestUs) slowestUs = us;
    }
  });
  // The bus's exchange count at this point, to show later that the bus kept running.
  const std::uint64_t exchanges = s.host.Runtime().Image().ReadBus(0).exchanges;

  const int garbage = Connect(s.port);
  // Plain text, which FrameLength rejects as a frame, as the last test in the register map tests
  // shows.
  const char text[] = "GET / HTTP/1.1\r\nHost: plc\r\n\r\n";
  ASSERT_GT(send(garbage, text, sizeof text - 1, MSG_NOSIGNAL), 0);

  const int half = Connect(s.port);
  // An MBAP header whose length field promises 6 bytes. Only the unit id follows, so the frame
  // never completes, and the frame timeout must end it.
  const std::uint8_t header[] = {0, 1, 0, 0, 0, 6, 7};
  ASSERT_GT(send(half, header, sizeof header, MSG_NOSIGNAL), 0);

  // Requests for 125 registers as fast as the socket takes them, no answer read.
  const int stalled = Connect(s.port);
  // A small receive buffer fills quickly with unread replies, so the server's sending to this
  // client backs up.
  int small = 4096;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // Transaction 1, length 6, unit 7, function 4, address 0, count kInputCount. MSG_DONTWAIT ends
  // the loop once the socket buffer is full.
  const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 7, 0x04, 0, 0, 0, kInputCount};
  std::size_t sent = 0;
  for (int i = 0; i < 100000; ++i) {
    if (send(stalled, request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof request) break;
    sent += sizeof request;
  }
  EXPECT_GT(sent, 8192u);  // more than the replies the server keeps for one client

  // Garbage should be closed at once; the half frame is closed after the 300 ms frame timeout.
  EXPECT_TRUE(ClosedByServer(garbage, 2000));
  EXPECT_TRUE(ClosedByServer(half, 3000));
  // dropped reaches 3 only when the stalled client has also been cut off.
  ASSERT_TRUE(iohosttest::WaitFor([&] { return s.server->Status().dropped == 3; }, 10000))
      << s.server->Status().dropped;
  EXPECT_TRUE(ClosedByServer(stalled, 3000));
  // The test closes the descriptors itself, since ClosedByServer leaves them open.
  for (int fd : {garbage, half, stalled}) close(fd);

  // The poller must keep getting answers after the drops. Its slowest answer has to stay below the
  // 300 ms timeouts, which shows it never waited on the other clients.
  const int before = answers;
  ASSERT_TRUE(iohosttest::WaitFor([&] { return answers > before + 20; }));
  stop = true;
  poller.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LT(slowestUs.load(), 250000) << "the polling client waited for the others";
  EXPECT_GT(s.host.Runtime().Image().ReadBus(0).exchanges, exchanges + 10);  // the bus ran on
  // The poller's Client closes when its thread ends, so no client should remain.
  EXPECT_TRUE(iohosttest::WaitFor([&] { return s.server->Status().clients == 0; }));
}

}  // namespace
