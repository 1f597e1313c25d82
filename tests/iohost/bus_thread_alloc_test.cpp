// What a bus thread does for the station image on every exchange and scan
// allocates nothing: publishing values and state to a subscriber, and
// putting a value set by a user into its variable.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/alloc_counter.h"
#include "host/plugin_path.h"
#include "recent_exchanges.h"
#include "runtime.h"
#include "station_image.h"

namespace {

const char* const kStation =
    "[[bus]]\nname = \"b\"\nport = \"/dev/null\"\n\n"
    "[[module]]\nname = \"out\"\nbus = \"b\"\ndriver = \"mx43220\"\naddress = 1\nmodel = \"MX-43220\"\n"
    "params = \"00,Continuous,100,3\"\n"
    "  [[module.variable]]\n  name = \"AO 0\"\n  type = \"REAL\"\n  params = \"30,0,0,10,0,0\"\n"
    "  [[module.variable]]\n  name = \"Label\"\n  type = \"STRING\"\n  initial = \"tank\"\n"
    "  [[module.variable]]\n  name = \"Connect State\"\n  type = \"UDINT\"\n";

TEST(BusThreadAllocations, ImageWorkPerExchangeAndScanAllocatesNothing) {
  std::vector<station::Error> errors;
  const auto st = station::Parse(kStation, "t.toml", errors);
  ASSERT_TRUE(st.has_value());
  std::string failure;
  auto runtime = iohost::Runtime::Build(*st, host::PluginSearchPath({}), errors, &failure);
  ASSERT_NE(runtime, nullptr) << failure;
  iohost::StationImage& image = runtime->Image();
  iohost::RuntimeModule& module = runtime->Modules()[0];
  iohost::RuntimeBus& bus = *runtime->Buses()[0];
  auto queue = image.Subscribe(8);
  std::string message;

  for (int round = 0; round < 20; ++round) {  // past the queue's capacity: drops too
    ASSERT_TRUE(image.Write("out", "AO 0", std::to_string(round % 10), &message));
    ASSERT_TRUE(image.Write("out", "Label", round % 2 ? "a" : "b", &message));
    host::AllocCounter::Start();
    image.ApplyWrites(module);
    image.AfterExchange(module, static_cast<std::uint64_t>(round) + 1);
    module.counters.hasStatus = true;
    module.counters.lastStatus = static_cast<std::uint32_t>(round % 3);
    image.AfterScan(module, bus);
    EXPECT_EQ(host::AllocCounter::Stop(), 0u) << "round " << round;
  }
  EXPECT_GT(queue->Dropped(), 0u);
}

}  // namespace

namespace {

// The dashboard's trace keeps every exchange the event log sees: past the
// ring's capacity, traced or not, without an allocation on the bus thread.
TEST(BusThreadAllocations, KeepingExchangesForTheDashboardAllocatesNothing) {
  iohost::RecentExchanges recent;
  iohost::EventLog log(stdout, false, nullptr, nullptr);
  log.KeepExchanges(&recent);
  iohost::ExchangeRecord record;
  record.bus = "b";
  record.module = "out";
  std::memcpy(record.request, "#010+05.000\r", 12);
  record.requestLength = 12;
  host::AllocCounter::Start();
  for (std::size_t i = 0; i < iohost::RecentExchanges::kCapacity + 10; ++i) log.Exchange(record);
  EXPECT_EQ(host::AllocCounter::Stop(), 0u);
  std::uint64_t next = 0;
  EXPECT_EQ(recent.After(0, "out", 1, &next).size(), 1u);
  EXPECT_EQ(next, iohost::RecentExchanges::kCapacity + 10);
}

}  // namespace
