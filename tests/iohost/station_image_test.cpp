// The seam between the bus threads and the consumers: the write path checks
// and leaves values for the bus thread, the image keeps what the exchanges
// produced with their times, and each subscriber's bounded queue loses
// changes rather than bus time when its consumer falls behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/plugin_path.h"
#include "host/value_text.h"
#include "runtime.h"
#include "station_image.h"

namespace {

using iohost::Change;

// One bus with one module: variable 0 is the REAL "AO 0" with initial value 1.5, and variable 1 is
// "Connect State". The fixture and the tests reach both by these indexes, so reordering the
// variables breaks them. No bus thread runs here; each test calls the image's ApplyWrites,
// AfterExchange and AfterScan itself.
const char* const kStation =
    "[[bus]]\nname = \"b\"\nport = \"/dev/null\"\n\n"
    "[[module]]\nname = \"out\"\nbus = \"b\"\ndriver = \"mx43220\"\naddress = 1\nmodel = \"MX-43220\"\n"
    "params = \"00,Continuous,100,3\"\n"
    "  [[module.variable]]\n  name = \"AO 0\"\n  type = \"REAL\"\n  params = \"30,0,0,10,0,0\"\n  initial = 1.5\n"
    "  [[module.variable]]\n  name = \"Connect State\"\n  type = \"UDINT\"\n";

class StationImageTest : public ::testing::Test {
 protected:
  // Parses the station and builds the runtime with the drivers from the plug-in search path. A
  // fatal failure here keeps the test body from running, so runtime_ is never null inside a test.
  void SetUp() override {
    std::vector<station::Error> errors;
    const auto st = station::Parse(kStation, "t.toml", errors);
    ASSERT_TRUE(st.has_value());
    std::string failure;
    runtime_ = iohost::Runtime::Build(*st, host::PluginSearchPath({}), errors, &failure);
    ASSERT_NE(runtime_, nullptr) << failure;
  }
  // The station's only module, by reference into the runtime, so changes made through it are what
  // the image reads on its next call.
  iohost::RuntimeModule& Module() { return runtime_->Modules()[0]; }
  // Reads the raw storage of variable 0 as a float by memcpy, so it shows what the variable itself
  // holds, not what the image shows.
  float Ao0() {
    float value;
    std::memcpy(&value, Module().variables[0].var.data, sizeof value);
    return value;
  }
  // Writes variable 0's storage directly, as the bus side does, so the next AfterExchange finds a
  // new value there.
  void SetAo0(float value) { std::memcpy(Module().variables[0].var.data, &value, sizeof value); }

  std::unique_ptr<iohost::Runtime> runtime_;
};

TEST_F(StationImageTest, WritesAreCheckedAndReachTheVariableBeforeTheNextScan) {
  iohost::StationImage& image = runtime_->Image();
  struct Refusal {
    const char *module, *variable, *text, *message;
  };
  // The refusals are an unknown module, an unknown variable, text that is no REAL, and a negative
  // value for an unsigned type. The message only has to contain the expected part.
  const Refusal refusals[] = {
      {"nobody", "AO 0", "1", "no module \"nobody\""},
      {"out", "AO 9", "1", "module \"out\" has no variable \"AO 9\""},
      {"out", "AO 0", "abc", "REAL"},
      {"out", "Connect State", "-1", "UDINT"},
  };
  std::string message;
  for (const Refusal& r : refusals) {
    EXPECT_FALSE(image.Write(r.module, r.variable, r.text, &message)) << r.text;
    EXPECT_NE(message.find(r.message), std::string::npos) << message;
  }
  // Only refusals came before, so applying writes must leave the initial 1.5.
  image.ApplyWrites(Module());
  EXPECT_FLOAT_EQ(Ao0(), 1.5f) << "a refused write leaves nothing pending";

  // The last value set before the scan is the one the module gets.
  ASSERT_TRUE(image.Write("out", "AO 0", "2.25", &message));
  EXPECT_EQ(message, "out AO 0 = 2.25");
  ASSERT_TRUE(image.Write("out", "AO 0", "7.5", &message));
  // Write only records 7.5 as pending, replacing 2.25; the variable and the image keep 1.5 until
  // the bus side applies it.
  EXPECT_FLOAT_EQ(Ao0(), 1.5f) << "nothing touches the variable but the bus thread";
  EXPECT_EQ(image.ReadValue("out", "AO 0").value_or(""), "1.5") << "the image shows the module's last value";
  image.ApplyWrites(Module());
  EXPECT_FLOAT_EQ(Ao0(), 7.5f);
  // The variable is changed after the write was applied. A second ApplyWrites must not put 7.5
  // back, so applying clears the pending value.
  SetAo0(3.0f);
  image.ApplyWrites(Module());
  EXPECT_FLOAT_EQ(Ao0(), 3.0f) << "a write is applied once";
}

TEST_F(StationImageTest, ChangesCarryTheirExchangeTimeAndOnlyChangedValues) {
  iohost::StationImage& image = runtime_->Image();
  auto queue = image.Subscribe(16);
  // The image starts with the initial 1.5, so an exchange that leaves 1.5 in place queues no
  // change.
  image.AfterExchange(Module(), 100);
  std::vector<Change> changes;
  EXPECT_EQ(queue->Take(changes, 16, 0), 0u) << "nothing changed since the image was built";

  // Trace: the exchange at 200 gives 4, at 300 gives 5, and at 400 leaves 5 unchanged, so exactly
  // two changes arrive, stamped 200 and 300.
  SetAo0(4.0f);
  image.AfterExchange(Module(), 200);
  SetAo0(5.0f);
  image.AfterExchange(Module(), 300);
  image.AfterExchange(Module(), 400);
  ASSERT_EQ(queue->Take(changes, 16, 0), 2u);
  EXPECT_EQ(changes[0].variable, 0u);
  EXPECT_EQ(changes[0].timeUs, 200u);
  EXPECT_EQ(changes[1].timeUs, 300u);
  const iohost::ModuleImage module = image.ReadModule(0);
  EXPECT_EQ(module.variables[0].text, "5");
  // The stored time is that of the exchange that changed the value, 300, not that of the last
  // exchange at 400.
  EXPECT_EQ(module.variables[0].timeUs, 300u);
  EXPECT_EQ(module.variables[1].timeUs, 0u) << "never produced by an exchange";

  // A new connect state is a change of the module's state.
  Module().counters.hasStatus = true;
  Module().counters.lastStatus = 2;
  image.AfterScan(Module(), *runtime_->Buses()[0]);
  changes.clear();
  ASSERT_EQ(queue->Take(changes, 16, 0), 1u);
  EXPECT_EQ(changes[0].variable, Change::kStateChanged);
  EXPECT_EQ(image.ReadCounters(0).lastStatus, 2u);
}

TEST_F(StationImageTest, AConsumerThatFallsBehindLosesChangesNotBusTime) {
  iohost::StationImage& image = runtime_->Image();
  auto stuck = image.Subscribe(4);  // never taken from
  auto live = image.Subscribe(1000);
  // Each of the 100 values differs from the one before, so every exchange is a change, stamped 1
  // to 100.
  for (int i = 1; i <= 100; ++i) {
    SetAo0(static_cast<float>(i));
    image.AfterExchange(Module(), static_cast<std::uint64_t>(i));
  }
  // A full queue keeps what it holds and counts the rest: 100 changes less room for 4 gives 96
  // dropped.
  EXPECT_EQ(stuck->Dropped(), 96u);
  std::vector<Change> changes;
  EXPECT_EQ(stuck->Take(changes, 100, 0), 4u) << "the oldest are kept, in order";
  EXPECT_EQ(changes.back().timeUs, 4u);
  EXPECT_EQ(image.ReadValue("out", "AO 0").value_or(""), "100") << "the image holds the latest value";
  changes.clear();
  // The large queue took all 100, so one slow subscriber costs the others nothing.
  EXPECT_EQ(live->Take(changes, 1000, 0), 100u);
  EXPECT_EQ(live->Dropped(), 0u);

  image.Unsubscribe(stuck);
  SetAo0(0.5f);
  image.AfterExchange(Module(), 101);
  // Dropped stays at 96, so the removed queue is not even offered the change at 101.
  EXPECT_EQ(stuck->Dropped(), 96u) << "an unsubscribed queue gets nothing more";
}

}  // namespace
