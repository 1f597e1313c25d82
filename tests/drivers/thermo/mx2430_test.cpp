// mx2430 end to end: the one-channel input with its LED display mode and
// the LED value written by the control program.
#include <gtest/gtest.h>

#include <string>

#include "drivers/thermo/thermo_fixture.h"

namespace {

using drivertest::Concat;
using drivertest::ControlRequests;
using drivertest::kStartOnline;
using thermotest::Requests;
using thermotest::Rig;

class Mx2430 : public ::testing::Test {
 protected:
  // The default parameters put "2" in the third token, the LED mode under which the
  // host-controlled LED value is written. The On Call subclass passes its own parameters.
  explicit Mx2430(const char* params = "00,08,2,Continuous,100,2") : rig_("mx2430", "N-2430Q", "2430Q", params) {}

  void Start(std::uint32_t flags = 0) {
    rig_.Start(flags);
    // Every read answers "+01.500", which lands in AI 0.
    rig_.bus.On("#01", ">+01.500");
  }

  Rig rig_;
  host::HostTree& tree_ = rig_.tree;
};

TEST_F(Mx2430, HostControlledLedIsSetUpAtTheOfflinePassThenOnlyOnChange) {
  host::Var led = tree_.AddVariable("LED Host Control", host::kTypeFloat32);
  host::Var ai0 = tree_.AddVariable("AI 0", host::kTypeFloat32);
  host::Var ai1 = tree_.AddVariable("AI 1", host::kTypeFloat32);
  Start();
  // The offline pass sends the mode character as "$0182", then the LED value at its starting 0,
  // then the read.
  EXPECT_EQ(rig_.ScanRequests(), Concat(ControlRequests("%0101080600"), {"$0182", "$019+0.0000", "#01"}));
  EXPECT_FLOAT_EQ(tree_.Get<float>(ai0), 1.5f);
  EXPECT_FLOAT_EQ(tree_.Get<float>(ai1), 0.0f) << "one channel only";
  EXPECT_EQ(rig_.ScanRequests(), Requests{"#01"});

  // Magnitudes below 2 get one integer digit and four decimals, and the others two digits and
  // three decimals. Values beyond ±99.99 are clamped to 99.990 with their sign, so 150 gives
  // +99.990.
  const std::pair<float, const char*> values[] = {
      {1.99f, "$019+1.9900"},  {2.0f, "$019+02.000"},  {0.5f, "$019+0.5000"},   {-1.25f, "$019-1.2500"},
      {45.678f, "$019+45.678"}, {-7.1f, "$019-07.100"}, {150.0f, "$019+99.990"}, {-100.0f, "$019-99.990"},
      {12.345f, "$019+12.345"},
  };
  for (const auto& [value, request] : values) {
    tree_.Set<float>(led, value);
    // Each new value goes out once, before the read.
    EXPECT_EQ(rig_.ScanRequests(), (Requests{request, "#01"})) << value;
  }
  // The last value is unchanged, so only the read remains.
  EXPECT_EQ(rig_.ScanRequests(), Requests{"#01"});
}

TEST_F(Mx2430, LedValueExistsOnlyInModeTwoWithItsVariable) {
  struct Case {
    const char* params;
    bool withVariable;
    Requests firstPass;
  };
  // Modes 1 and A send their mode character but no LED value. Mode 2 sends none when the variable
  // is not named "LED Host Control". With only two tokens, no mode request is sent at all.
  const Case cases[] = {
      {"00,08,1,Continuous,100,2", true, {"$0181", "#01"}},
      {"00,08,2,Continuous,100,2", false, {"$0182", "#01"}},
      {"00,08,A,Continuous,100,2", true, {"$018A", "#01"}},
      {"00,08", true, {"#01"}},  // no mode character to send
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Rig rig("mx2430", "N-2430Q", "2430Q", c.params);
    host::Var led = rig.tree.AddVariable(c.withVariable ? "LED Host Control" : "LED", host::kTypeFloat32);
    rig.Start();
    rig.bus.On("#01", ">+01.500");
    EXPECT_EQ(rig.ScanRequests(), Concat(ControlRequests("%0101080600"), c.firstPass));
    rig.tree.Set<float>(led, 5.0f);
    // In every case, a later change to the variable still writes nothing.
    EXPECT_EQ(rig.ScanRequests(), Requests{"#01"});
  }
}

class Mx2430OnCall : public Mx2430 {
 protected:
  // Same module with the trigger mode switched from Continuous to On Call.
  Mx2430OnCall() : Mx2430("00,08,2,On Call,100,2") {}
};

// A new LED value asks for an exchange; a value the module has not
// confirmed does not, so a silent module is not polled at every test.
TEST_F(Mx2430OnCall, NewLedValueTriggersTheScanPendingOneWaits) {
  host::Var led = tree_.AddVariable("LED Host Control", host::kTypeFloat32);
  host::Var onCall = tree_.AddVariable("On Call", host::kTypeBool);
  Start(kStartOnline);
  hostabi::Module& module = *rig_.module;
  // After an online start in On Call mode, nothing is due until something asks.
  EXPECT_EQ(module.IsScanDue(), 0);
  tree_.Set<float>(led, 5.0f);
  EXPECT_EQ(module.IsScanDue(), 1);
  EXPECT_EQ(rig_.ScanRequests(), (Requests{"$019+05.000", "#01"}));
  EXPECT_EQ(module.IsScanDue(), 0);

  tree_.Set<float>(led, 6.0f);
  rig_.bus.Silent("$019+06.000");
  EXPECT_EQ(module.IsScanDue(), 1);
  // The LED write gets no reply, but the read in the same pass succeeds.
  rig_.Scan();
  EXPECT_EQ(module.IsScanDue(), 0) << "the read of the same pass succeeded";
  rig_.bus.Forget("$019+06.000");
  // Setting On Call makes the scan due, and the pending LED value goes out with it.
  tree_.Set<bool>(onCall, true);
  EXPECT_EQ(module.IsScanDue(), 1);
  EXPECT_EQ(rig_.ScanRequests(), (Requests{"$019+06.000", "#01"})) << "still pending";
  EXPECT_EQ(module.IsScanDue(), 0);
}

TEST(Mx2430OnCallModeOne, LedVariableNeverTriggers) {
  Rig rig("mx2430", "N-2430Q", "2430Q", "00,08,1,On Call,100,2");
  host::Var led = rig.tree.AddVariable("LED Host Control", host::kTypeFloat32);
  rig.Start(kStartOnline);
  rig.tree.Set<float>(led, 5.0f);
  // In mode 1 no LED value is written, so changing the variable never makes a scan due.
  EXPECT_EQ(rig.module->IsScanDue(), 0);
}

}  // namespace
