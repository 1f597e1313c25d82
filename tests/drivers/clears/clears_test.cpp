// Clears go out once per rising edge in every family that has them: a clear
// whose exchange failed is never sent again, even when the same command
// also went out in the bring-up that put the module into service. A clear
// repeated after its reply was lost would wipe what the module gathered in
// between (counts, extremes, latched alarms).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drivers/common/driver_fixture.h"

namespace {

using host::ScanRunner;
using Requests = std::vector<std::string>;

struct ClearCase {
  const char* family;
  const char* deliverable;
  const char* model;
  const char* moduleCode;
  const char* moduleParams;  // continuous mode, failure limit 5: the module stays online
  std::function<void(host::HostTree&)> addVariables;
  const char* clearVariable;
  const char* clearRequest;
  std::function<void(host::Responder&)> answerReads;
};

std::string Fields(int count, const std::string& field) {
  std::string reply = ">";
  for (int i = 0; i < count; ++i) reply += field;
  return reply;
}

const ClearCase kCases[] = {
    {"thermocouple maximum", "mx43120", "MX-43120", "43120", "00,08,Continuous,100,5",
     [](host::HostTree& tree) { tree.AddVariable("AI 0", host::kTypeFloat32, "D,E"); }, "Clear Max 0", "@01CH0",
     [](host::Responder& bus) {
       bus.On("#01", Fields(8, "+01.000"));
       bus.On("@01RH", Fields(8, "+09.000"));
       bus.On("@01RL", Fields(8, "-09.000"));
     }},
    {"alarm latch", "mx43610", "MX-43610H", "43610H", "00,Continuous,100,5",
     [](host::HostTree& tree) { tree.AddVariable("AI 0", host::kTypeFloat32, "08,M,+05.000,1,L,-05.000,0"); },
     "Clear High 0", "@01CHC0",
     [](host::Responder& bus) {
       bus.On("#01", Fields(6, "+01.250"));
       bus.On("@01DI", "!010002");
     }},
    {"port counter", "mx43610", "MX-43610H", "43610H", "00,Continuous,100,5",
     [](host::HostTree& tree) {
       tree.AddVariable("DI 0", host::kTypeBool, "E");
       tree.AddVariable("DI Counter 0", host::kTypeUInt32);
     },
     "DI Reset 0", "@01CEC0",
     [](host::Responder& bus) {
       bus.On("#01", Fields(6, "+01.250"));
       bus.On("@01DI", "!010002");
       bus.On("@01REC0", "!010000002A");
     }},
    {"bank counter", "mx43dio", "MX-43530", "43530", "Continuous,100,5",
     [](host::HostTree& tree) {
       tree.AddVariable("DI 0", host::kTypeBool, "E");
       tree.AddVariable("DI Counter 0", host::kTypeUInt32);
     },
     "DI Reset 0", "$01C0",
     [](host::Responder& bus) {
       bus.On("@01", ">0000");
       bus.On("#010", "!0100042");
     }},
};

// How a clear's exchange fails.
struct Failure {
  const char* what;
  std::function<void(host::Responder&, const std::string& request)> apply;
};
const Failure kFailures[] = {
    {"no reply", [](host::Responder& bus, const std::string& request) { bus.Silent(request); }},
    {"another module's reply", [](host::Responder& bus, const std::string& request) { bus.On(request, "!02"); }},
};

long Count(const Requests& requests, const std::string& request) {
  return std::count(requests.begin(), requests.end(), request);
}

TEST(Clears, AFailedClearIsNeverSentAgain) {
  for (const ClearCase& c : kCases) {
    for (const Failure& failure : kFailures) {
      SCOPED_TRACE(std::string(c.family) + ", " + failure.what);
      host::Plugin plugin(c.deliverable);
      host::HostTree tree(1, c.model, c.moduleParams);
      c.addVariables(tree);
      const host::Var clear = tree.AddVariable(c.clearVariable, host::kTypeBool);
      host::Responder bus(false);
      drivertest::AnswerControlRequests(bus, "01", c.moduleCode);
      bus.SetFallback([](const std::string&) -> std::optional<std::string> { return std::string("!01"); });
      c.answerReads(bus);
      host::ModulePtr module = plugin.CreateModule();
      ASSERT_NE(module, nullptr);
      ASSERT_EQ(module->Initialize(tree.Db(), tree.ModuleNode(), 0, 0), 1);
      ScanRunner runner;

      // The bring-up carries the clear (the variable is already raised; the
      // mixed module's port sends it twice there, for the pass and the edge).
      tree.Set<bool>(clear, true);
      const auto bringUp = runner.Scan(*module, bus);
      ASSERT_GE(Count(ScanRunner::Requests(bringUp), c.clearRequest), 1);
      ASSERT_EQ(ScanRunner::Statuses(bringUp).back(), hostabi::kReplyOk);
      tree.Set<bool>(clear, false);
      EXPECT_EQ(Count(ScanRunner::Requests(runner.Scan(*module, bus)), c.clearRequest), 0);

      // A new rising edge whose exchange fails: the clear went out once.
      failure.apply(bus, c.clearRequest);
      tree.Set<bool>(clear, true);
      Requests sent = ScanRunner::Requests(runner.Scan(*module, bus));
      EXPECT_EQ(Count(sent, c.clearRequest), 1);
      for (int scan = 0; scan < 4; ++scan) {
        const Requests later = ScanRunner::Requests(runner.ScanIfDue(*module, bus));
        EXPECT_EQ(Count(later, c.clearRequest), 0) << "scan " << scan;
      }
    }
  }
}

}  // namespace
