// mx43610 end to end: the mixed module's groups in their order, partially
// configured modules, and outputs written on change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/mixed/mixed_fixture.h"

namespace {

using drivertest::Concat;
using drivertest::ControlRequests;
using host::ScanRunner;
using Requests = std::vector<std::string>;

class Mx43610 : public ::testing::Test {
 protected:
  // The tree and its module parameters are built once. Tests add their variables before calling
  // Start, which initializes the module from the tree.
  Mx43610() : tree_(1, "MX-43610H", "00,Continuous,100,3") {}

  void Start(std::uint32_t flags = 0) {
    drivertest::AnswerMixedModule(bus_, "43610H", 6, 7);
    module_ = plugin_.CreateModule();
    ASSERT_EQ(module_->Initialize(tree_.Db(), tree_.ModuleNode(), flags, 0), 1);
  }
  Requests Scan() { return ScanRunner::Requests(runner_.Scan(*module_, bus_)); }
  Requests ScanIfDue() { return ScanRunner::Requests(runner_.ScanIfDue(*module_, bus_)); }

  host::Plugin plugin_{"mx43610"};
  host::HostTree tree_;
  host::Responder bus_{false};
  ScanRunner runner_;
  host::ModulePtr module_;
};

TEST_F(Mx43610, FullyConfiguredFirstScanVisitsEveryGroupInOrder) {
  for (int i = 0; i < 6; ++i) {
    tree_.AddVariable("AI " + std::to_string(i), host::kTypeFloat32, "08,M,+05.000,1,L,-05.000,0");
  }
  host::Var ao0 = tree_.AddVariable("AO 0", host::kTypeFloat32, "30,0,0,10,+02.000,+01.000");
  tree_.AddVariable("AO 1", host::kTypeFloat32, "32,0,0,10,+03.000,+00.500");
  host::Var di1 = tree_.AddVariable("DI 1", host::kTypeBool, "0");
  tree_.AddVariable("DI 0", host::kTypeBool, "E");
  host::Var counter = tree_.AddVariable("DI Counter 0", host::kTypeUInt32);
  tree_.AddVariable("DO 0", host::kTypeBool, "1,0");
  host::Var do1 = tree_.AddVariable("DO 1", host::kTypeBool, "0,1");
  Start();

  Requests alarms;
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    // Each channel's "08,M,+05.000,1,L,-05.000,0" tokens become a type request, then a high alarm
    // carrying +05.000, "MO" and 1, then a low alarm carrying -05.000, "LO" and 0.
    alarms.insert(alarms.end(), {"$017C" + n + "R08", "@01HI+05.000C" + n + "MO1", "@01LO-05.000C" + n + "LO0"});
  }
  Requests expected = Concat(ControlRequests("%0101050600"), alarms);
  // After the alarms come the input read and the digital input group. That group includes the
  // counter requests that are missing from the partially configured test below.
  expected = Concat(expected, {"#01", "@01CEC0", "@01DI", "@01REC0"});
  // Each analog output sends its type request, then its sixth token as S and its fifth as P. For
  // AO 0 that is +01.000 then +02.000. Its current value, 0 at start, goes out last.
  expected = Concat(expected, {"$0190300", "~016S0+01.000", "~016P0+02.000", "$0191320", "~016S1+00.500",
                               "~016P1+03.000", "#010+00.000", "#011+00.000"});
  expected = Concat(expected, {"~0150102", "@01DO00"});
  EXPECT_EQ(Scan(), expected);
  EXPECT_EQ(tree_.Get<bool>(di1), true) << "input byte 02 sets DI 1";
  // The counter value comes from the scripted counter read.
  EXPECT_EQ(tree_.Get<std::uint32_t>(counter), 42U);

  // Online, continuous: the analog outputs only when changed, the port
  // outputs at every scan.
  EXPECT_EQ(ScanIfDue(), (Requests{"#01", "@01DI", "@01REC0", "@01DO00"}));
  tree_.Set<float>(ao0, 5.0f);
  tree_.Set<bool>(do1, true);
  // The changed AO 0 is written once as "#010+05.000". DO 1 sets bit 1, giving the port value 02.
  EXPECT_EQ(ScanIfDue(), (Requests{"#01", "@01DI", "@01REC0", "#010+05.000", "@01DO02"}));
  // The next scan drops the analog write but repeats the port write with DO 1 still set.
  EXPECT_EQ(ScanIfDue(), (Requests{"#01", "@01DI", "@01REC0", "@01DO02"}));
}

TEST_F(Mx43610, PartiallyConfiguredModuleDisablesAbsentAlarmChannels) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "08,D,D");
  tree_.AddVariable("AO 1", host::kTypeFloat32, "30,0,0,10,+02.000,+01.000");
  tree_.AddVariable("DO 0", host::kTypeBool, "0,0");
  Start();
  // AI 0 alone gets its type and disabled alarms.
  Requests expected = Concat(ControlRequests("%0101050600"), {"$017C0R08", "@01DHC0", "@01DLC0"});
  // Alarm channels 1 to 5 have no AI variable, so each gets both alarms disabled.
  for (int i = 1; i < 6; ++i) {
    expected.insert(expected.end(), {"@01DHC" + std::to_string(i), "@01DLC" + std::to_string(i)});
  }
  // The digital input group shrinks to "@01DI" with no counter requests. AO 1's channel digit 1
  // appears in each of its requests.
  expected = Concat(expected, {"#01", "@01DI", "$0191300", "~016S1+01.000", "~016P1+02.000", "#011+00.000",
                               "~0150000", "@01DO00"});
  EXPECT_EQ(Scan(), expected);
}

TEST_F(Mx43610, UnansweredAnalogWriteIsSentAgain) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "08,D,D");
  host::Var ao0 = tree_.AddVariable("AO 0", host::kTypeFloat32, "30,0,0,10,+02.000,+01.000");
  Start(drivertest::kStartOnline);
  Scan();
  tree_.Set<float>(ao0, 5.0f);
  bus_.Silent("#010+05.000");
  // The port outputs (no node configured: written as 00) go out at every scan.
  EXPECT_EQ(Scan(), (Requests{"#01", "@01DI", "#010+05.000", "@01DO00"}));
  bus_.Forget("#010+05.000");
  EXPECT_EQ(Scan(), (Requests{"#01", "@01DI", "#010+05.000", "@01DO00"})) << "the write was never answered";
  // Once the bus answers, the analog write stops while the port write continues.
  EXPECT_EQ(Scan(), (Requests{"#01", "@01DI", "@01DO00"}));
}

}  // namespace
