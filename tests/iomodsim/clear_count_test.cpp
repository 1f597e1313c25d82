// Clear requests each module has taken, the figure that shows whether a host
// sent a clear more often than it should have.
#include <gtest/gtest.h>

#include <functional>

#include "sim_test_support.h"

namespace sim::test {
namespace {

struct ClearCase {
  const char* driver;
  const char* model;
  const char* clear;    // a clear of channel 1 at address 01
  const char* refused;  // a malformed one, which is no clear
  std::function<const std::vector<std::uint32_t>&(const ClearCounts&)> counts;
};

TEST(ClearCounts, EveryKindCountsTheClearsOfItsChannelOverPowerCycles) {
  const ClearCase cases[] = {
      {"mx43120", "MX-43120", "@01CH1", "@01CH9", [](const ClearCounts& c) -> const auto& { return c.maximum; }},
      {"mx43120", "MX-43120", "@01CL1", "@01CLX", [](const ClearCounts& c) -> const auto& { return c.minimum; }},
      {"mx43610", "MX-43610H", "@01CHC1", "@01CHC7", [](const ClearCounts& c) -> const auto& { return c.highLatch; }},
      {"mx43150", "MX-43150", "@01CLC1", "@01CLC9", [](const ClearCounts& c) -> const auto& { return c.lowLatch; }},
      {"mx43610", "MX-43610H", "@01CEC1", "@01CEC2", [](const ClearCounts& c) -> const auto& { return c.counter; }},
      {"mx43dio", "MX-43550", "$01C1", "$01C8", [](const ClearCounts& c) -> const auto& { return c.counter; }},
      {"mx43di", "MX-43722", "$01C01", "$01C1", [](const ClearCounts& c) -> const auto& { return c.counter; }},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.clear);
    TestBus t;
    t.Add(c.driver, 1, c.model);
    ASSERT_GE(c.counts(t.Snap(1).clears).size(), 2u);
    EXPECT_EQ(t.Ask(c.clear), "!01");
    EXPECT_EQ(t.Ask(c.refused), "?01");
    t.bus.PowerCycle(1, 0);
    EXPECT_EQ(t.Ask(c.clear), "!01");
    std::vector<std::uint32_t> expected(c.counts(t.Snap(1).clears).size(), 0u);
    expected.at(1) = 2;
    EXPECT_EQ(c.counts(t.Snap(1).clears), expected);
  }
}

}  // namespace
}  // namespace sim::test
