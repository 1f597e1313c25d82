// Every deliverable allocates nothing in a steady-state scan, with every
// optional command of its setup in place.
#include <gtest/gtest.h>

#include "drivers/common/steady_setups.h"
#include "drivers/common/steady_state.h"

namespace {

TEST(SteadyState, ScansAllocateNothing) {
  for (const drivertest::SteadySetup& setup : drivertest::SteadySetups()) {
    drivertest::SteadyModule m(setup);
    EXPECT_EQ(drivertest::CountSteadyStateAllocations(*m.module, m.bus, 1000), 0U) << setup.deliverable;
  }
}

}  // namespace
