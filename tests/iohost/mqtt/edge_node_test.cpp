// The edge node against a real broker, the simulator behind pseudo-terminals
// and a host application in Python that decodes with its own generated code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "broker_fixture.h"
#include "edge_node.h"
#include "station_image.h"

namespace {

using mqtttest::Broker;
using mqtttest::HostApp;
using mqtttest::Message;

// The [mqtt] table, one bus and the "volts" module that every station of
// these tests begins with; extraMqtt goes into the [mqtt] table.
std::string Head(unsigned port, const std::string& node, const std::string& extraMqtt) {
  return R"([mqtt]
broker = "mqtt://127.0.0.1:)" + std::to_string(port) + R"("
group_id = "plant"
edge_node_id = ")" + node + R"("
)" + extraMqtt + R"(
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
)";
}

std::string Station(unsigned port, const std::string& node = "gw1", const std::string& extra = "") {
  return Head(port, node, "commands = true\n" + extra) + R"(  deadband = 0.5
  [[module.variable]]
  name = "AI 1"
  type = "REAL"

[[module]]
name = "dio"
bus = "b1"
driver = "mx43dio"
address = 2
model = "MX-43550"
params = "Continuous,100,1"
  [[module.variable]]
  name = "DI 0"
  type = "BOOL"
  [[module.variable]]
  name = "DO 1"
  type = "BOOL"
  [[module.variable]]
  name = "Connect State"
  type = "UDINT"
)";
}

// One module, one pinned input: every value the buffer holds is one the
// test set.
std::string OneInput(unsigned port, const std::string& extra) { return Head(port, "gw1", extra); }

struct Node {
  Node(iohosttest::RunningHost& host, iohost::EdgeNodeTiming timing = {}, bool start = true) {
    iohost::EdgeNodeTiming fast = timing;
    fast.statePollMs = 20;
    node = std::make_unique<iohost::EdgeNode>(host.Runtime(), *host.Runtime().Station().mqtt, "test",
                                              [this](const std::string& line) {
                                                std::lock_guard<std::mutex> lock(mutex);
                                                reports.push_back(line);
                                              },
                                              fast);
    if (start) {
      EXPECT_TRUE(node->Start(&error)) << error;
    }
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
  }
  std::mutex mutex;
  std::vector<std::string> reports;
  std::string error;
  std::unique_ptr<iohost::EdgeNode> node;
};

// The values of one alias a message carries, historical or not.
std::vector<std::string> ValuesOf(const Message& m, const std::string& alias, bool historical) {
  std::vector<std::string> values;
  for (const auto& metric : m.metrics) {
    if (metric.alias == alias && metric.historical == historical) values.push_back(metric.value);
  }
  return values;
}

auto Of(const std::string& type, const std::string& device = "") {
  return [type, device](const Message& m) { return m.Type() == type && m.Device() == device; };
}

TEST(EdgeNode, BirthsSeqDataDeadbandAndDeath) {
  Broker broker;
  HostApp app(broker.Port());
  iohosttest::RunningHost host(Station(broker.Port()));
  ASSERT_TRUE(host.Ok());
  host.SimBus(0).PinAnalogInput(1, 0, 1.0);
  Node node(host);

  std::size_t nbirth = 0;
  ASSERT_TRUE(app.WaitMessage(Of("NBIRTH"), 0, 10000, nullptr, &nbirth));
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "dio"), nbirth));
  const std::vector<Message> births = app.Messages();
  const Message& nb = births[nbirth];
  EXPECT_EQ(nb.seq, 0);
  ASSERT_NE(nb.Find("bdSeq"), nullptr);
  ASSERT_NE(nb.Find("Node Control/Rebirth"), nullptr);
  EXPECT_EQ(nb.Find("Node Control/Rebirth")->datatype, "11");
  EXPECT_NE(nb.Find("Bus/b1/Exchanges per Second"), nullptr);
  EXPECT_NE(nb.Find("Node Info/Commands Refused"), nullptr);
  // One DBIRTH per module in station order, every variable with its type and properties.
  EXPECT_EQ(births[nbirth + 1].Device(), "volts");
  EXPECT_EQ(births[nbirth + 1].seq, 1);
  EXPECT_EQ(births[nbirth + 2].Device(), "dio");
  const Message& volts = births[nbirth + 1];
  ASSERT_NE(volts.Find("AI 0"), nullptr);
  EXPECT_EQ(volts.Find("AI 0")->datatype, "9");
  EXPECT_EQ(volts.Find("AI 0")->properties, "driver=mx43110;model=MX-43110;address=1;bus=b1");
  ASSERT_NE(volts.Find("Connect State"), nullptr);  // added: the station has none
  EXPECT_EQ(volts.Find("Connect State")->datatype, "7");
  const Message& dio = births[nbirth + 2];
  EXPECT_EQ(dio.Find("DI 0")->datatype, "11");
  EXPECT_EQ(dio.metrics.size(), 3u);  // its own Connect State, no second one
  const std::string ai0Alias = volts.Find("AI 0")->alias;

  // Moves within the deadband stay home; a larger one goes out with the time of the exchange.
  auto carriesAi0 = [&](const std::string& value) {
    return [&, value](const Message& m) {
      for (const auto& metric : m.metrics) {
        if (m.Type() == "DDATA" && metric.alias == ai0Alias && (value.empty() || metric.value == value)) return true;
      }
      return false;
    };
  };
  std::size_t settled = nbirth;
  if (volts.Find("AI 0")->value != "1.0") {
    ASSERT_TRUE(app.WaitMessage(carriesAi0("1.0"), nbirth, 10000, nullptr, &settled));
  }
  host.SimBus(0).PinAnalogInput(1, 0, 1.4);
  ASSERT_TRUE(iohosttest::WaitFor([&] { return host.Number("volts", "AI 0") > 1.3; }));
  host.SimBus(0).PinAnalogInput(1, 0, 2.0);
  Message moved;
  ASSERT_TRUE(app.WaitMessage(carriesAi0(""), settled + 1, 10000, &moved));
  for (const auto& metric : moved.metrics) {
    if (metric.alias != ai0Alias) continue;
    EXPECT_EQ(metric.value, "2.0");
    EXPECT_TRUE(metric.name.empty());
    EXPECT_NE(metric.timestamp, "0");
  }

  // seq runs on by one through 255 and wraps to 0.
  ASSERT_TRUE(iohosttest::WaitFor([&] { return app.Count() > nbirth + 300; }, 30000));
  const std::vector<Message> all = app.Messages();
  for (std::size_t i = nbirth + 1; i < nbirth + 300; ++i) {
    ASSERT_EQ(all[i].seq, (all[i - 1].seq + 1) % 256) << "message " << i << " " << all[i].topic;
  }

  // Rebirth on request: NBIRTH with seq 0 and the same bdSeq, then every DBIRTH.
  const std::size_t before = app.Count();
  app.Send("RAW spBv1.0/plant/NCMD/gw1 121a0a144e6f646520436f6e74726f6c2f52656269727468200b7001");
  // (the bytes above: one metric "Node Control/Rebirth", datatype 11, boolean true)
  std::size_t reborn = 0;
  ASSERT_TRUE(app.WaitMessage(Of("NBIRTH"), before, 10000, nullptr, &reborn));
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "dio"), reborn));
  EXPECT_EQ(app.Messages()[reborn].seq, 0);
  EXPECT_EQ(app.Messages()[reborn].Find("bdSeq")->value, nb.Find("bdSeq")->value);

  // A purposeful stop sends the NDEATH with the session's bdSeq.
  const std::size_t stopAt = app.Count();
  node.node->Stop();
  Message death;
  ASSERT_TRUE(app.WaitMessage(Of("NDEATH"), stopAt, 10000, &death));
  EXPECT_EQ(death.seq, -1);
  EXPECT_EQ(death.Find("bdSeq")->value, nb.Find("bdSeq")->value);
}

TEST(EdgeNode, CommandsReachTheModuleAndBadOnesAreRefused) {
  Broker broker;
  HostApp app(broker.Port());
  iohosttest::RunningHost host(Station(broker.Port()));
  ASSERT_TRUE(host.Ok());
  Node node(host);
  Message birth;
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "dio"), 0, 10000, &birth));
  const std::string topic = "spBv1.0/plant/DCMD/gw1/dio";

  app.Send("DCMD " + topic + "\tDO 1\t11\tbool\t1");
  ASSERT_TRUE(iohosttest::WaitFor([&] { return host.SimBus(0).DigitalOutput(2, 1).value_or(false); }));
  app.Send("DCMD " + topic + "\t#" + birth.Find("DO 1")->alias + "\t-\tbool\t0");
  ASSERT_TRUE(iohosttest::WaitFor([&] { return !host.SimBus(0).DigitalOutput(2, 1).value_or(true); }));
  EXPECT_EQ(node.node->Status().commandsWritten, 2u);

  struct Bad { const char* line; const char* why; };
  const Bad bad[] = {
      {"\tNo Such\t11\tbool\t1", "unknown metric"},
      {"\tDI 0\t11\tbool\t1", "read-only input"},
      {"\tConnect State\t7\tint\t0", "status variable"},
      {"\tDO 1\t3\tint\t1", "wrong datatype"},
      {"\tDO 1\t-\tint\t1", "value in the wrong field"},
  };
  std::uint64_t refused = 0;
  for (const Bad& b : bad) {
    app.Send("DCMD " + topic + b.line);
    ++refused;
    EXPECT_TRUE(iohosttest::WaitFor([&] { return node.node->Status().commandsRefused == refused; })) << b.why;
  }
  app.Send("RAW " + topic + " ffffffff");  // not a payload
  EXPECT_TRUE(iohosttest::WaitFor([&] { return node.node->Status().commandsRefused == refused + 1; }));
  app.Send("DCMD spBv1.0/plant/DCMD/gw1/nobody\tDO 1\t11\tbool\t1");
  EXPECT_TRUE(iohosttest::WaitFor([&] { return node.node->Status().commandsRefused == refused + 2; }));
  EXPECT_EQ(node.node->Status().commandsWritten, 2u);
  EXPECT_FALSE(host.SimBus(0).DigitalOutput(2, 1).value_or(true));
  // The count is a node metric the host application sees.
  EXPECT_TRUE(app.WaitMessage([&](const Message& m) {
    const auto* metric = m.Find("Node Info/Commands Refused");
    return m.Type() == "NDATA" && metric != nullptr && metric->value == std::to_string(refused + 2);
  }));
}

TEST(EdgeNode, CommandsAreOffUnlessTheStationAllowsThem) {
  Broker broker;
  HostApp app(broker.Port());
  std::string text = Station(broker.Port());
  text.replace(text.find("commands = true"), 15, "commands = false");
  iohosttest::RunningHost host(text);
  ASSERT_TRUE(host.Ok());
  Node node(host);
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "dio")));
  app.Send("DCMD spBv1.0/plant/DCMD/gw1/dio\tDO 1\t11\tbool\t1");
  ASSERT_TRUE(iohosttest::WaitFor([&] { return node.node->Status().commandsRefused == 1; }));
  EXPECT_FALSE(host.SimBus(0).DigitalOutput(2, 1).value_or(false));
}

TEST(EdgeNode, LostModuleDiesAndIsBornAgain) {
  Broker broker;
  HostApp app(broker.Port());
  iohosttest::RunningHost host(Station(broker.Port()));
  ASSERT_TRUE(host.Ok());
  Node node(host);
  std::size_t born = 0;
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "dio"), 0, 10000, nullptr, &born));
  host.SimBus(0).SetSilent(2, true);
  std::size_t death = 0;
  ASSERT_TRUE(app.WaitMessage(Of("DDEATH", "dio"), born, 10000, nullptr, &death));
  host.SimBus(0).SetSilent(2, false);
  Message again;
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "dio"), death, 15000, &again));
  EXPECT_EQ(again.Find("Connect State")->value, "0");
  // The other module was never declared dead.
  for (const Message& m : app.Messages()) EXPECT_FALSE(m.Type() == "DDEATH" && m.Device() == "volts");
}

TEST(EdgeNode, BrokerRestartBringsBirthsAndTheBufferedHistory) {
  Broker broker;
  HostApp app(broker.Port());
  iohosttest::RunningHost host(Station(broker.Port()));
  ASSERT_TRUE(host.Ok());
  host.SimBus(0).PinAnalogInput(1, 0, 0.0);
  iohost::EdgeNodeTiming timing;
  timing.firstRetryMs = 200;
  timing.maxRetryMs = 400;
  Node node(host, timing);
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "dio")));
  const std::string bdSeq = app.Messages()[0].Find("bdSeq")->value;

  broker.Stop();
  ASSERT_TRUE(iohosttest::WaitFor([&] { return !node.node->Status().online; }));
  // Values taken while the broker is away, each seen by the host before the next.
  const double values[] = {3.0, 6.0, 9.0};
  for (double value : values) {
    host.SimBus(0).PinAnalogInput(1, 0, value);
    ASSERT_TRUE(iohosttest::WaitFor([&] { return host.Number("volts", "AI 0") == value; }));
  }
  EXPECT_GE(node.node->Status().buffered, 3u);
  const std::size_t before = app.Count();
  ASSERT_TRUE(broker.Start());

  std::size_t nbirth = 0;
  ASSERT_TRUE(app.WaitMessage(Of("NBIRTH"), before, 15000, nullptr, &nbirth));
  EXPECT_NE(app.Messages()[nbirth].Find("bdSeq")->value, bdSeq);  // a new session
  ASSERT_TRUE(app.WaitMessage([](const Message& m) {
    for (const auto& metric : m.metrics) if (metric.historical && metric.value == "9.0") return true;
    return false;
  }, nbirth));
  // Historical values come after the births, in the order they were taken.
  std::vector<std::string> history;
  bool birthsDone = false;
  std::string ai0;
  for (std::size_t i = nbirth; i < app.Count(); ++i) {
    const Message m = app.Messages()[i];
    if (m.Type() == "DBIRTH" && m.Device() == "volts") ai0 = m.Find("AI 0")->alias;
    if (m.Type() == "DBIRTH" && m.Device() == "dio") birthsDone = true;
    for (const auto& metric : m.metrics) {
      if (!metric.historical) continue;
      EXPECT_TRUE(birthsDone) << "historical before the births";
      if (metric.alias == ai0) history.push_back(metric.value);
    }
  }
  EXPECT_EQ(history, (std::vector<std::string>{"3.0", "6.0", "9.0"}));
}

// Two iohost processes on one broker; one killed without a goodbye: the
// broker delivers its will, with the bdSeq of its birth.
TEST(EdgeNode, TwoGatewaysAndAKilledOneLeavesItsWill) {
  Broker broker;
  HostApp app(broker.Port());
  const std::string dir = broker.Dir();
  std::ofstream(dir + "/a.toml") << Station(broker.Port(), "gw-a");
  std::ofstream(dir + "/b.toml") << Station(broker.Port(), "gw-b");
  mqtttest::Child a({IOHOST_EXE, "run", dir + "/a.toml", "--simulate", "--lines", "--duration", "60"}, false);
  mqtttest::Child b({IOHOST_EXE, "run", dir + "/b.toml", "--simulate", "--lines", "--duration", "60"}, false);
  auto birthOf = [](const std::string& node) {
    return [node](const Message& m) { return m.topic == "spBv1.0/plant/NBIRTH/" + node; };
  };
  Message birthA;
  ASSERT_TRUE(app.WaitMessage(birthOf("gw-a"), 0, 20000, &birthA));
  ASSERT_TRUE(app.WaitMessage(birthOf("gw-b"), 0, 20000));
  const std::size_t killedAt = app.Count();
  a.Stop(SIGKILL);
  Message will;
  ASSERT_TRUE(app.WaitMessage([](const Message& m) { return m.topic == "spBv1.0/plant/NDEATH/gw-a"; }, killedAt,
                              20000, &will));
  EXPECT_EQ(will.Find("bdSeq")->value, birthA.Find("bdSeq")->value);
  EXPECT_EQ(birthA.Find("Node Info/Version")->value, "iohost " RIO_VERSION);
  // The other gateway goes on.
  const std::size_t after = app.Count();
  EXPECT_TRUE(app.WaitMessage([](const Message& m) { return m.topic.rfind("spBv1.0/plant/DDATA/gw-b/", 0) == 0; },
                              after));
  // SIGTERM is a purposeful end: NDEATH from the node itself.
  b.Stop(SIGTERM);
  EXPECT_TRUE(app.WaitMessage([](const Message& m) { return m.topic == "spBv1.0/plant/NDEATH/gw-b"; }, after));
}

// A budget of three values: six taken while the broker is away, the three
// oldest dropped and counted, the three newest delivered as history in order.
TEST(EdgeNode, BufferOverBudgetDropsTheOldestAndCountsThem) {
  Broker broker;
  HostApp app(broker.Port());
  // Each kept value costs its text ("1.0": 3 bytes) and 32 bytes of bookkeeping.
  iohosttest::RunningHost host(OneInput(broker.Port(), "buffer_bytes = 105\n"));
  ASSERT_TRUE(host.Ok());
  host.SimBus(0).PinAnalogInput(1, 0, 0.0);
  iohost::EdgeNodeTiming timing;
  timing.firstRetryMs = 200;
  timing.maxRetryMs = 400;
  Node node(host, timing);
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "volts")));
  ASSERT_TRUE(iohosttest::WaitFor([&] { return host.Number("volts", "AI 0") == 0.0; }));

  broker.Stop();
  ASSERT_TRUE(iohosttest::WaitFor([&] { return !node.node->Status().online; }));
  for (int i = 1; i <= 6; ++i) {
    host.SimBus(0).PinAnalogInput(1, 0, i);
    ASSERT_TRUE(iohosttest::WaitFor([&] { return host.Number("volts", "AI 0") == i; }));
  }
  ASSERT_TRUE(iohosttest::WaitFor([&] { return node.node->Status().dropped == 3; }));
  EXPECT_EQ(node.node->Status().buffered, 3u);
  const std::size_t before = app.Count();
  ASSERT_TRUE(broker.Start());

  Message nbirth, dbirth;
  std::size_t at = 0;
  ASSERT_TRUE(app.WaitMessage(Of("NBIRTH"), before, 15000, &nbirth, &at));
  EXPECT_EQ(nbirth.Find("Node Info/Values Dropped")->value, "3");
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "volts"), at, 10000, &dbirth));
  const std::string alias = dbirth.Find("AI 0")->alias;
  ASSERT_TRUE(app.WaitMessage([&](const Message& m) { return !ValuesOf(m, alias, true).empty(); }, at));
  std::vector<std::string> history;
  for (std::size_t i = at; i < app.Count(); ++i) {
    for (const std::string& value : ValuesOf(app.Messages()[i], alias, true)) history.push_back(value);
  }
  EXPECT_EQ(history, (std::vector<std::string>{"4.0", "5.0", "6.0"}));
}

// With a primary host named, births wait for its STATE to say online: none
// while it is absent or offline; when it goes offline later, data is held
// and goes out as history after the births that follow its return.
TEST(EdgeNode, BirthsWaitForThePrimaryHost) {
  Broker broker;
  HostApp app(broker.Port());
  iohosttest::RunningHost host(OneInput(broker.Port(), "primary_host_id = \"scada\"\n"));
  ASSERT_TRUE(host.Ok());
  host.SimBus(0).PinAnalogInput(1, 0, 1.0);
  Node node(host);
  auto waiting = [&] { return node.node->Status().state == "waiting for primary host scada"; };
  ASSERT_TRUE(iohosttest::WaitFor(waiting));
  app.Send("STATE scada offline");
  ASSERT_TRUE(iohosttest::WaitFor([&] { return host.Number("volts", "AI 0") == 1.0; }));
  EXPECT_TRUE(waiting());

  const std::size_t online = app.Count();
  app.Send("STATE scada online");
  std::size_t at = 0;
  Message nbirth, dbirth;
  ASSERT_TRUE(app.WaitMessage(Of("NBIRTH"), 0, 10000, &nbirth, &at));
  EXPECT_GE(at, online) << "a birth before the primary host was online";
  ASSERT_TRUE(app.WaitMessage(Of("DBIRTH", "volts"), at, 10000, &dbirth));
  EXPECT_TRUE(node.node->Status().online);
  const std::string alias = dbirth.Find("AI 0")->alias;

  // Gone again: nothing published, the change kept.
  app.Send("STATE scada offline");
  ASSERT_TRUE(iohosttest::WaitFor(waiting));
  const std::size_t offline = app.Count();
  host.SimBus(0).PinAnalogInput(1, 0, 7.0);
  ASSERT_TRUE(iohosttest::WaitFor([&] { return node.node->Status().buffered == 1; }));
  app.Send("STATE scada online");
  Message again;
  ASSERT_TRUE(app.WaitMessage(Of("NBIRTH"), offline, 10000, &again, &at));
  EXPECT_EQ(again.Find("bdSeq")->value, nbirth.Find("bdSeq")->value);  // the same session
  for (std::size_t i = offline; i < at; ++i) EXPECT_EQ(app.Messages()[i].Type(), "NDATA") << "published while held";
  ASSERT_TRUE(app.WaitMessage([&](const Message& m) {
    return ValuesOf(m, alias, true) == std::vector<std::string>{"7.0"};
  }, at));
}

// The broker takes only users of its password file. The password comes from
// the station's password_file and appears in nothing the node reports.
TEST(EdgeNode, CredentialsFromThePasswordFile) {
  const std::string dir = mqtttest::TempDir();
  chmod(dir.c_str(), 0755);
  const std::string users = dir + "/users";
  ASSERT_EQ(std::system(("/usr/bin/mosquitto_passwd -b -c " + users + " gateway s3cret-Pw >/dev/null").c_str()), 0);
  chmod(users.c_str(), 0644);  // read by the broker after it drops to its own user
  Broker broker("allow_anonymous false\npassword_file " + users + "\n");
  std::ofstream(dir + "/right") << "s3cret-Pw\n";
  std::ofstream(dir + "/wrong") << "guess\n";

  struct Case { const char* file; const char* expect; };
  const Case cases[] = {
      {"right", "online"},
      {"wrong", "down: refused: Connection Refused: not authorised."},
      {"missing", "password_file"},  // Start refuses: no client, no broker contact
  };
  iohost::EdgeNodeTiming timing;
  timing.firstRetryMs = 100;
  timing.maxRetryMs = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    iohosttest::RunningHost host(
        OneInput(broker.Port(), "username = \"gateway\"\npassword_file = \"" + dir + "/" + c.file + "\"\n"));
    ASSERT_TRUE(host.Ok());
    const bool exists = std::string(c.file) != "missing";
    Node node(host, timing, false);
    ASSERT_EQ(node.node->Start(&node.error), exists) << node.error;
    std::string state;
    if (exists) {
      EXPECT_TRUE(iohosttest::WaitFor([&] {
        state = node.node->Status().state;
        return state.rfind(c.expect, 0) == 0;
      })) << state;
    } else {
      EXPECT_NE(node.error.find(c.expect), std::string::npos) << node.error;
    }
    node.node->Stop();
    std::vector<std::string> said = node.Reports();
    said.push_back(node.error);
    said.push_back(state);
    for (const std::string& line : said) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    if (std::string(c.file) == "wrong") {
      bool reported = false;
      for (const std::string& line : said) reported = reported || line.find("not authorised") != std::string::npos;
      EXPECT_TRUE(reported);
    }
  }
}

// A certificate authority, a broker certificate for localhost and a client
// certificate, made fresh for the test (EC keys: quick to make).
std::string MakeCertificates() {
  const std::string dir = mqtttest::TempDir();
  chmod(dir.c_str(), 0755);
  std::ofstream(dir + "/make.sh")
      << "set -e\ncd " << dir << "\n"
      << "key='-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes'\n"
      << "for ca in ca other-ca; do openssl req -x509 $key -keyout $ca.key -out $ca.crt -days 2 -subj /CN=$ca; done\n"
      << "echo subjectAltName=DNS:localhost > server.ext\n"
      << "openssl req $key -keyout server.key -out server.csr -subj /CN=server\n"
      << "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2"
         " -extfile server.ext\n"
      << "openssl req $key -keyout client.key -out client.csr -subj /CN=client\n"
      << "openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt -days 2\n"
      << "chmod 0644 *\n";
  EXPECT_EQ(std::system(("bash " + dir + "/make.sh >" + dir + "/make.log 2>&1").c_str()), 0)
      << "openssl failed: see " << dir << "/make.log";
  return dir;
}

// mqtts:// with the station's CA file, client certificate and key: a broker
// that demands a client certificate takes the node; one whose certificate
// another authority signed, or a node without a certificate, is refused
// and the node says so.
TEST(EdgeNode, TlsWithTheStationsCertificates) {
  const std::string certs = MakeCertificates();
  Broker broker("allow_anonymous true\ncafile " + certs + "/ca.crt\ncertfile " + certs +
                "/server.crt\nkeyfile " + certs + "/server.key\nrequire_certificate true\n");
  struct Case { const char* ca; bool clientCertificate; const char* expect; };
  const Case cases[] = {
      {"ca", true, "online"},
      {"other-ca", true, "down: A TLS error"},  // the broker's certificate is not one the node trusts
      {"ca", false, "down"},       // the broker wants a client certificate
  };
  iohost::EdgeNodeTiming timing;
  timing.firstRetryMs = 100;
  timing.maxRetryMs = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ca) + (c.clientCertificate ? " with" : " without") + " a client certificate");
    std::string tls = "ca_file = \"" + certs + "/" + c.ca + ".crt\"\n";
    if (c.clientCertificate) {
      tls += "cert_file = \"" + certs + "/client.crt\"\nkey_file = \"" + certs + "/client.key\"\n";
    }
    std::string station = OneInput(broker.Port(), tls);
    station.replace(station.find("mqtt://127.0.0.1"), 16, "mqtts://localhost");
    iohosttest::RunningHost host(station);
    ASSERT_TRUE(host.Ok());
    Node node(host, timing);
    std::string state;
    EXPECT_TRUE(iohosttest::WaitFor([&] {
      state = node.node->Status().state;
      return state.rfind(c.expect, 0) == 0;
    })) << state;
    node.node->Stop();
  }
}

}  // namespace
