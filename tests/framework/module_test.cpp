// The Module's scan decisions, failure counting and statistics, driven with
// a hand-set clock; and the control group's parameter strings and triggers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/driver_module.h"
#include "host/host_tree.h"

namespace rio {
namespace {

// Hand-set clock shared by every test in the file. Harness::Start installs TestTicks as the
// module's tick source, so each test sets gNow itself before any timing it checks.
std::uint32_t gNow = 0;
std::uint32_t TestTicks() { return gNow; }

// The one model row carries "MX-TEST", the same model name every test tree below is built with.
const ModelRow kRows[] = {{"MX-TEST", "TEST"}};
const ModelTable kModels{kRows, 1};

// A group that records when it is asked and answers as told.
class FakeGroup final : public ChannelGroup {
 public:
  // Every fake of one module writes into the same log, so a test can read from it the order in
  // which the module asked and scheduled its groups.
  FakeGroup(char name, std::vector<std::string>& log) : name_(name), log_(log) {}
  void Bind(VariableDb*, IoNode, std::uint32_t) override {}
  // Each question is logged whatever the answer, so the log shows every group the module
  // consulted.
  std::uint8_t IsTriggered() override {
    log_.push_back(std::string("ask ") + name_);
    return triggered ? 1 : 0;
  }
  void CreateCommands(std::uint8_t) override {}
  // Queues nothing and only records the pass, appending " offline" and " all" when those flags are
  // nonzero. The tests below rely on the queue staying empty.
  void ScheduleCommands(std::uint8_t offline, std::uint8_t writeAll, RequestQueue&) override {
    log_.push_back(std::string("schedule ") + name_ + (offline != 0 ? " offline" : "") + (writeAll != 0 ? " all" : ""));
  }
  // Public so a test can change a group's answer between IsScanDue calls.
  bool triggered = false;

 private:
  char name_;
  std::vector<std::string>& log_;
};

// The mixed module's shape: inputs and outputs interleaved.
class MixedModule final : public DriverModule {
 public:
  // Inputs and outputs are handed over interleaved (A in, B out, C in, D out), so the logs can
  // tell outputs-first or inputs-first order apart from plain list order. The rule is
  // WriteAllUnlessContinuous unless a test passes WhenTriggered.
  explicit MixedModule(std::vector<std::string>& log, OutputRule rule = OutputRule::WriteAllUnlessContinuous)
      : DriverModule(control_,
                     {{&a_, GroupRole::Input}, {&b_, GroupRole::Output}, {&c_, GroupRole::Input},
                      {&d_, GroupRole::Output}},
                     rule),
        a_('A', log), b_('B', log), c_('C', log), d_('D', log) {}
  ~MixedModule() override = default;
  ControlGroup control_{ParamForm::Format, kModels};
  FakeGroup a_, b_, c_, d_;
};

// With no groups to ask, IsScanDue here depends only on the scan mode, the timing and the failures
// reported.
class InputOnlyModule final : public DriverModule {
 public:
  InputOnlyModule() : DriverModule(control_) {}
  ~InputOnlyModule() override = default;
  ControlGroup control_{ParamForm::Format, kModels};
};

VariableDb* DbOf(host::HostTree& tree) { return reinterpret_cast<VariableDb*>(tree.Db()); }

template <class M>
struct Harness {
  // params becomes the module's parameter string, read when the module is initialized.
  explicit Harness(const char* params) : tree(1, "MX-TEST", params) {}
  // kFlagStartOnline starts the module online; with flags 0 it starts offline, as the scheduling
  // tests show by their " offline" entries.
  void Start(M& module, std::uint32_t flags = 0) {
    module.SetTickSource(TestTicks);
    module.Initialize(DbOf(tree), tree.ModuleNode(), flags, 0);
  }
  host::HostTree tree;
};

TEST(ScanTiming, PeriodicModeWaitsForThePeriodAcrossTheTickWrap) {
  Harness<InputOnlyModule> h("00,Periodic,500,5000,0,3");
  InputOnlyModule module;
  h.Start(module, kFlagStartOnline);
  // 4294967000 + 500 is 4294967500, which is 204 after the 32-bit wrap; at +499 the period has not
  // yet passed.
  gNow = 4294967000U;
  module.RecordScan();
  gNow = 4294967000U + 499;
  EXPECT_FALSE(module.IsScanDue());
  gNow = 204;  // 500 ms later, past the wrap
  EXPECT_TRUE(module.IsScanDue());
  // A failed exchange while offline waits for the offline period.
  module.ReportResult(6);
  module.ReportResult(6);
  module.ReportResult(6);
  module.ReportResult(6);
  // With failure limit 3, the fourth failure in a row declares the module lost (the limit-two test
  // loses it at the third).
  ASSERT_TRUE(module.IsOffline());
  // From here the offline period of 5000 counts from this scan: 4999 later it is not due, 5000
  // later it is.
  module.RecordScan();
  gNow += 4999;
  EXPECT_FALSE(module.IsScanDue());
  gNow += 1;
  EXPECT_TRUE(module.IsScanDue());
}

// A scan recorded shortly before the tick count wraps: an end time computed
// as a sum wraps first and would make every test until the wrap due.
TEST(ScanTiming, IntervalsStartedJustBeforeTheTickWrapAreWaitedOut) {
  struct Case {
    const char* params;
    std::uint32_t flags;
    bool failedWhileOffline;  // so the offline period applies
    std::uint32_t interval;
  };
  // Periodic online and periodic freshly offline both use the period of 500. Offline after a
  // failure uses the offline period of 5000. Continuous offline retries after kContinuousRetryMs.
  const Case cases[] = {
      {"00,Periodic,500,5000,0,3", kFlagStartOnline, false, 500},
      {"00,Periodic,500,5000,0,3", 0, false, 500},
      {"00,Periodic,500,5000,0,3", 0, true, 5000},
      {"00,Continuous,0,3", 0, false, DriverModule::kContinuousRetryMs},
  };
  // 256 ticks before the wrap: 0xFFFFFF00 + 255 is 0xFFFFFFFF, and + 256 is tick 0.
  const std::uint32_t lastScan = 0xFFFFFF00U;
  for (const Case& c : cases) {
    Harness<InputOnlyModule> h(c.params);
    InputOnlyModule module;
    h.Start(module, c.flags);
    // These cases start offline (flags 0), so this failure happens while offline.
    if (c.failedWhileOffline) module.ReportResult(6);
    gNow = lastScan;
    module.RecordScan();
    // 255: the last tick before the wrap; 256: tick 0.
    for (std::uint32_t elapsed : {100U, 255U, 256U, c.interval - 1}) {
      gNow = lastScan + elapsed;
      EXPECT_FALSE(module.IsScanDue()) << c.params << (c.flags != 0 ? " online" : " offline") << " at +" << elapsed;
    }
    // Due exactly once the whole interval has passed, counted across the wrap.
    gNow = lastScan + c.interval;
    EXPECT_TRUE(module.IsScanDue()) << c.params << (c.flags != 0 ? " online" : " offline");
  }
}

TEST(ScanTiming, ContinuousModeRetriesALostModuleEverySecond) {
  Harness<InputOnlyModule> h("00,Continuous,0,3");
  InputOnlyModule module;
  // Starts offline, so the lost continuous module is tried again 1000 ticks after its last scan.
  h.Start(module);
  gNow = 10000;
  module.RecordScan();
  gNow += 999;
  EXPECT_FALSE(module.IsScanDue());
  gNow += 1;
  EXPECT_TRUE(module.IsScanDue());
  module.ReportResult(0);
  EXPECT_TRUE(module.IsScanDue()) << "online without outputs: always due";
}

TEST(ScanTiming, OnCallModeScansOncePerRisingEdgeAndRetriesFailuresAtOnce) {
  Harness<InputOnlyModule> h("00,On Call,0,3");
  host::Var onCall = h.tree.AddVariable("On Call", host::kTypeBool);
  InputOnlyModule module;
  h.Start(module);
  // Due only on a rising edge of On Call: false to true at the second and the fifth test. A level
  // held true, as in the third test, is not due again.
  const bool levels[] = {false, true, true, false, true};
  const bool due[] = {false, true, false, false, true};
  for (int i = 0; i < 5; ++i) {
    h.tree.Set<bool>(onCall, levels[i]);
    EXPECT_EQ(module.IsScanDue() != 0, due[i]) << "test " << i;
  }
  // Status 0 first, so that the failure after it happens while online.
  module.ReportResult(0);
  module.ReportResult(6);
  EXPECT_TRUE(module.IsScanDue()) << "a failed exchange while online is repeated at once";
  module.ReportResult(1);
  EXPECT_FALSE(module.IsScanDue()) << "the host's own status 1 holds scanning";
}

TEST(FailureCounting, LimitTwoDeclaresTheModuleLostAtTheThirdFailure) {
  Harness<InputOnlyModule> h("00,Continuous,0,2");
  host::Var state = h.tree.AddVariable("Connect State", host::kTypeInt16);
  InputOnlyModule module;
  h.Start(module, kFlagStartOnline);
  module.ScheduleCommands();  // nothing queued online without groups: fill by hand
  Command dummy(false, 3, 3);
  // This stack command is only there so the check below can see the queue emptied when the module
  // is declared lost.
  module.GetRequestQueue()->push_back(&dummy);
  std::vector<std::int16_t> shown;
  // Limit 2: the first two failures keep the module online, yet Connect State already shows each
  // status.
  for (std::uint32_t status : {6U, 6U}) {
    module.ReportResult(status);
    shown.push_back(h.tree.Get<std::int16_t>(state));
    EXPECT_FALSE(module.IsOffline());
  }
  module.ReportResult(6);
  shown.push_back(h.tree.Get<std::int16_t>(state));
  EXPECT_TRUE(module.IsOffline());
  EXPECT_TRUE(module.GetRequestQueue()->empty());
  // One success brings the module back online and shows 0.
  module.ReportResult(0);
  shown.push_back(h.tree.Get<std::int16_t>(state));
  EXPECT_FALSE(module.IsOffline());
  EXPECT_EQ(shown, (std::vector<std::int16_t>{6, 6, 6, 0}));
}

TEST(FailureCounting, NegativeLimitNeverDeclaresTheModuleLost) {
  Harness<InputOnlyModule> h("00,Continuous,0,-1");
  InputOnlyModule module;
  h.Start(module, kFlagStartOnline);
  // A negative limit turns off the lost state: a thousand failures with status 4 leave the module
  // online.
  for (int i = 0; i < 1000; ++i) module.ReportResult(4);
  EXPECT_FALSE(module.IsOffline());
}

TEST(ScanStatistics, ScanTimeIsTheMeanIntervalOfEachWindow) {
  Harness<InputOnlyModule> h("00,Continuous,0,2");
  host::Var scanTime = h.tree.AddVariable("Scan Time Average", host::kTypeUInt32);
  // The preset value shows whether a scan wrote the average at all.
  h.tree.Set<std::uint32_t>(scanTime, 12345);
  InputOnlyModule module;
  h.Start(module);
  gNow = 6000;
  module.RecordScan();
  EXPECT_EQ(h.tree.Get<std::uint32_t>(scanTime), 12345U) << "the first scan writes nothing";
  gNow += 100;
  module.RecordScan();
  EXPECT_EQ(h.tree.Get<std::uint32_t>(scanTime), 0U) << "the first window measured nothing yet";
  for (int i = 0; i < 60; ++i) {
    gNow += 100;
    module.RecordScan();
  }
  EXPECT_EQ(h.tree.Get<std::uint32_t>(scanTime), 100U);
}

TEST(ContinuousDecision, OutputsAreAskedFirstThenGroupsInOrder) {
  std::vector<std::string> log;
  Harness<MixedModule> h("00,Continuous,0,2");
  MixedModule module(log);
  h.Start(module, kFlagStartOnline);
  // Online and continuous, the outputs B and D are asked before the inputs A and C, each in list
  // order. With none triggered the scan is not due.
  EXPECT_FALSE(module.IsScanDue());
  EXPECT_EQ(log, (std::vector<std::string>{"ask B", "ask D", "ask A", "ask C"}));
  log.clear();
  // C, the last one asked, is triggered: all four are still asked and the scan is due.
  module.c_.triggered = true;
  EXPECT_TRUE(module.IsScanDue());
  EXPECT_EQ(log, (std::vector<std::string>{"ask B", "ask D", "ask A", "ask C"}));
  log.clear();
  module.c_.triggered = false;
  // A triggered output alone also makes the scan due.
  module.d_.triggered = true;
  EXPECT_TRUE(module.IsScanDue());
}

TEST(OutputScheduling, InputsFirstThenOutputsByRule) {
  std::vector<std::string> log;
  Harness<MixedModule> h("00,Continuous,0,2");
  MixedModule module(log);
  h.Start(module);
  // Started offline: inputs are scheduled before outputs, and under WriteAllUnlessContinuous the
  // outputs get writeAll while offline. Online in continuous mode they are scheduled without it.
  module.ScheduleCommands();
  EXPECT_EQ(log, (std::vector<std::string>{"schedule A offline", "schedule C offline", "schedule B offline all",
                                           "schedule D offline all"}));
  module.GetRequestQueue()->clear();
  // Status 0 brings the module online for the second pass.
  module.ReportResult(0);
  log.clear();
  module.ScheduleCommands();
  EXPECT_EQ(log, (std::vector<std::string>{"schedule A", "schedule C", "schedule B", "schedule D"}));
}

TEST(OutputScheduling, TriggeredRuleSchedulesOutputsOnlyWhenTheyAskedForIt) {
  std::vector<std::string> log;
  Harness<MixedModule> h("00,Continuous,0,2");
  MixedModule module(log, OutputRule::WhenTriggered);
  h.Start(module);
  // Offline under WhenTriggered, the outputs are scheduled but without writeAll.
  module.ScheduleCommands();
  EXPECT_EQ(log, (std::vector<std::string>{"schedule A offline", "schedule C offline", "schedule B offline",
                                           "schedule D offline"}));
  module.GetRequestQueue()->clear();
  module.ReportResult(0);
  module.d_.triggered = true;
  // The result is ignored. This call is where the module asks its groups, which is how D's trigger
  // reaches the scheduling below.
  module.IsScanDue();
  log.clear();
  module.ScheduleCommands();
  // B was never triggered, so D is the only output scheduled.
  EXPECT_EQ(log, (std::vector<std::string>{"schedule A", "schedule C", "schedule D"}));
}

TEST(ContinuousDecision, AnEmptyScanEndsTheRepeatAfterAFailure) {
  std::vector<std::string> log;
  Harness<MixedModule> h("00,Continuous,0,2");
  MixedModule module(log);
  h.Start(module, kFlagStartOnline);
  module.ReportResult(6);
  EXPECT_TRUE(module.IsScanDue()) << "a failed exchange is repeated at once";
  module.ScheduleCommands();  // the fake groups queue nothing
  log.clear();
  // The repeat pass queued nothing, so the module stops treating the scan as a repeat and asks all
  // four groups again, none of them triggered.
  EXPECT_FALSE(module.IsScanDue()) << "nothing was repeated, so the groups decide again";
  EXPECT_EQ(log, (std::vector<std::string>{"ask B", "ask D", "ask A", "ask C"}));
}

TEST(ParameterString, FormsAndScanSettings) {
  struct Case {
    const char* params;
    std::uint32_t mode;
    std::int32_t period, offlinePeriod, hostValue, failureLimit;
  };
  // After the form and the mode, Periodic takes period, offline period, host value and failure
  // limit, while On Call and Continuous take host value and failure limit. Mode names match in any
  // letter case, and an unknown name such as OnCall gives Continuous. An empty field is skipped,
  // so 5000 becomes the offline period. A non-numeric field reads 0, and missing fields stay 0.
  const Case cases[] = {
      {"02,Periodic,500,5000,200,3", ScanPeriodic, 500, 5000, 200, 3},
      {"00,On Call,100,2", ScanOnCall, 0, 0, 100, 2},
      {"00,on call,100,2", ScanOnCall, 0, 0, 100, 2},
      {"00,OnCall,100,2", ScanContinuous, 0, 0, 100, 2},
      {"01,Continuous,1000,5", ScanContinuous, 0, 0, 1000, 5},
      {"0,Periodic,200,,5000,3", ScanPeriodic, 200, 5000, 3, 0},
      {"00,PERIODIC,x,7", ScanPeriodic, 0, 7, 0, 0},
      {"", ScanContinuous, 0, 0, 0, 0},
      {",,,", ScanContinuous, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    host::HostTree tree(1, "MX-TEST", c.params);
    ControlGroup group(ParamForm::Format, kModels);
    // The control group is bound on its own, without a module; only Bind precedes the getters, so
    // parsing happens there.
    group.Bind(DbOf(tree), tree.ModuleNode(), 0);
    EXPECT_EQ(group.GetScanMode(), c.mode) << c.params;
    EXPECT_EQ(group.Period(), c.period) << c.params;
    EXPECT_EQ(group.OfflinePeriod(), c.offlinePeriod) << c.params;
    EXPECT_EQ(group.HostValue(), c.hostValue) << c.params;
    EXPECT_EQ(group.FailureLimit(), c.failureLimit) << c.params;
  }
}

TEST(ParameterString, OverlongStringWithoutTerminatorIsReadToItsFieldEnd) {
  std::string params = "00,Continuous,1,2";
  params.resize(127, ',');
  host::HostTree tree(1, "MX-TEST", params);
  std::memset(tree.ModuleRecord() + 66, 'A', 128);  // no NUL in the whole field
  ControlGroup group(ParamForm::Format, kModels);
  group.Bind(DbOf(tree), tree.ModuleNode(), 0);
  // Checked only that parsing finishes and yields Continuous, the mode that empty or unrecognised
  // strings also give.
  EXPECT_EQ(group.GetScanMode(), ScanContinuous);
}

}  // namespace
}  // namespace rio
