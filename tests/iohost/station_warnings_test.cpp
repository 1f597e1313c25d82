// What `iohost check` warns about in a valid station: a host watchdog that
// the module's scan mode lets expire, and empty tokens in parameter
// strings. The scan mode is the one the real plug-in parses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/plugin_path.h"
#include "runtime.h"
#include "station_warnings.h"

namespace {

// Lines from StationOf: bus 1-3, blank 4, [[module]] 5, name 6, bus 7, driver 8, address 9, model
// 10, params 11, watchdog 12, [[module.variable]] 13, name 14, type 15, params 16.
constexpr int kParamsLine = 11;
constexpr int kWatchdogLine = 12;
constexpr int kVariableParamsLine = 16;

// One module with one REAL variable. Each string is pasted unchanged between quotes, so it must
// hold no quote or newline.
struct Snippet {
  const char* driver;
  const char* model;
  const char* params;
  unsigned watchdog;  // 0: no watchdog key
  const char* variable;
  const char* variableParams;
};

// The keys under test sit on fixed lines: params 11, watchdog 12, the
// variable's params 16.
std::string StationOf(const Snippet& s) {
  return std::string("[[bus]]\nname = \"b\"\nport = \"/dev/null\"\n\n") +
         "[[module]]\nname = \"m\"\nbus = \"b\"\ndriver = \"" + s.driver + "\"\naddress = 1\nmodel = \"" +
         s.model + "\"\nparams = \"" + s.params + "\"\n" +
         (s.watchdog != 0 ? "watchdog = " + std::to_string(s.watchdog) : std::string("# no watchdog")) +
         "\n  [[module.variable]]\n  name = \"" + s.variable + "\"\n  type = \"REAL\"\n  params = \"" +
         s.variableParams + "\"\n";
}

// A warning's expected line and a part of its message.
struct Expected {
  int line;
  const char* text;
};

// Parses, builds the runtime with the drivers from the search path, then collects the warnings. A
// station that fails to parse or build records a test failure and gives no warnings.
std::vector<station::Error> WarningsOf(const Snippet& snippet) {
  std::vector<station::Error> errors;
  const auto st = station::Parse(StationOf(snippet), "t.toml", errors);
  EXPECT_TRUE(st.has_value()) << (errors.empty() ? "" : errors[0].message);
  if (!st) return {};
  std::string failure;
  // Build fills errors too, so when it returns null the first error is printed along with failure.
  const auto runtime = iohost::Runtime::Build(*st, host::PluginSearchPath({}), errors, &failure);
  EXPECT_NE(runtime, nullptr) << failure << (errors.empty() ? "" : errors[0].message);
  return runtime != nullptr ? iohost::StationWarnings(*runtime) : std::vector<station::Error>{};
}

TEST(StationWarnings, WatchdogsThatTheScanModeLetsExpire) {
  struct Case {
    Snippet snippet;
    std::vector<Expected> expected;
  };
  // Part of the message for output-only modules whose continuous scan goes quiet while no output
  // changes.
  const char* const kOutputsStop = "an output changes";
  // The periodic cases imply that a watchdog of 50 means 5000 ms: 4799 + 200 stays below it, while
  // 4800 + 200 reaches it and warns. A period of -1 is read as 2^32 - 1 ms. Mode words ignore
  // case, as PERIODIC and "on call" show.
  const std::vector<Case> cases = {
      // Output-only modules in continuous mode go silent while nothing changes.
      {{"mx43220", "MX-43220", "00,Continuous,100,3", 50, "AO 0", "2,0,0,10,0,0"},
       {{kWatchdogLine, kOutputsStop}}},
      {{"mx43do", "MX-43816", "Continuous,100,3", 10, "DO 0", "0,0"}, {{kWatchdogLine, kOutputsStop}}},
      {{"mx43280", "MX-43280V", "00,OnCall,100,3", 10, "AO 0", "3,0,-10,10,R,0"},
       {{kWatchdogLine, kOutputsStop}}},  // not a mode word: continuous
      // Inputs keep a continuous module busy.
      {{"mx43110", "MX-43110", "00,08,Continuous,100,3", 10, "AI 0", ""}, {}},
      {{"mx43dio", "MX-43550", "Continuous,100,3", 10, "DO 0", "0,0"}, {}},
      // On call: scanned only on demand, whatever the module.
      {{"mx43110", "MX-43110", "00,08,on call,100,3", 50, "AI 0", ""},
       {{kWatchdogLine, "on-call mode"}}},
      // Periodic: the period plus the response timeout (200 ms) must stay
      // below the watchdog time.
      {{"mx43220", "MX-43220", "00,Periodic,200,1000,0,3", 50, "AO 0", "2,0,0,10,0,0"}, {}},
      {{"mx43220", "MX-43220", "00,Periodic,4799,1000,0,3", 50, "AO 0", "2,0,0,10,0,0"}, {}},
      {{"mx43220", "MX-43220", "00,Periodic,4800,1000,0,3", 50, "AO 0", "2,0,0,10,0,0"},
       {{kWatchdogLine, "period of 4800 ms"}}},
      {{"mx43do", "MX-43816", "PERIODIC,6000,1000,0,3", 50, "DO 0", "0,0"},
       {{kWatchdogLine, "below 4800 ms"}}},
      {{"mx43220", "MX-43220", "00,Periodic,-1,1000,0,3", 50, "AO 0", "2,0,0,10,0,0"},
       {{kWatchdogLine, "period of 4294967295 ms"}}},  // acts as about 49 days
      // No watchdog, nothing to trip.
      {{"mx43220", "MX-43220", "00,Continuous,100,3", 0, "AO 0", "2,0,0,10,0,0"}, {}},
  };
  // The number of warnings must match first. Every warning then starts with the same host-watchdog
  // prefix, sits on the watchdog line and contains its expected part.
  for (const Case& c : cases) {
    const auto warnings = WarningsOf(c.snippet);
    ASSERT_EQ(warnings.size(), c.expected.size()) << c.snippet.driver << " " << c.snippet.params
                                                  << (warnings.empty() ? "" : ": " + warnings[0].message);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(warnings[i].line, c.expected[i].line) << warnings[i].message;
      EXPECT_EQ(warnings[i].message.rfind("warning: module \"m\" has a host watchdog", 0), 0u)
          << warnings[i].message;
      EXPECT_NE(warnings[i].message.find(c.expected[i].text), std::string::npos) << warnings[i].message;
    }
  }
}

// Leading, trailing and doubled commas each make an empty token. The last case has two in its
// module string yet gives one warning for it, so warnings come per string, not per token.
TEST(StationWarnings, EmptyTokensInModuleAndChannelStrings) {
  struct Case {
    Snippet snippet;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {{"mx43120h", "MX-43120N", "00,Periodic,1000,5000,0,3", 0, "AI 9", "0F,,E"},
       {{kVariableParamsLine, "variable \"AI 9\" of module \"m\" is \"0F,,E\""}}},
      {{"mx43120h", "MX-43120N", "00,Periodic,1000,5000,0,3", 0, "AI 9", "0F,D,E"}, {}},
      {{"mx43120", "MX-43120", "00,0E,Continuous,100,3", 0, "AI 0", ",E"},
       {{kVariableParamsLine, "\",E\""}}},
      {{"mx43120", "MX-43120", "00,0E,Continuous,100,3", 0, "AI 0", "E,"},
       {{kVariableParamsLine, "\"E,\""}}},
      {{"mx43110", "MX-43110", "00,,08,Continuous,100,3", 0, "AI 0", ""},
       {{kParamsLine, "module \"m\" is \"00,,08,Continuous,100,3\""}}},
      {{"mx43110", "MX-43110", ",00,08,Continuous,100,3,", 0, "AI 0", "E,,E"},
       {{kParamsLine, "module \"m\""}, {kVariableParamsLine, "variable \"AI 0\""}}},
  };
  // The same check as for watchdogs, with the "warning: params of " prefix and the line of the
  // string at fault.
  for (const Case& c : cases) {
    const auto warnings = WarningsOf(c.snippet);
    ASSERT_EQ(warnings.size(), c.expected.size()) << c.snippet.params << " / " << c.snippet.variableParams;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(warnings[i].line, c.expected[i].line) << warnings[i].message;
      EXPECT_EQ(warnings[i].message.rfind("warning: params of ", 0), 0u) << warnings[i].message;
      EXPECT_NE(warnings[i].message.find(c.expected[i].text), std::string::npos) << warnings[i].message;
    }
  }
}

}  // namespace

// The variable sits on line 13 of every snippet.
TEST(StationWarnings, NamesTheDriverDoesNotKnowAndChannelsTheModelLacks) {
  constexpr int kVariableLine = 13;
  // A name close to one the driver knows gets a suggestion, and a channel beyond the model gets
  // the model's channel range. A name of another kind is called unknown to the driver. The same
  // driver and channel warn for one model string and not for another, so the model decides the
  // range.
  struct Case {
    Snippet snippet;
    const char* expected;  // nullptr: no warning
  } cases[] = {
      {{"mx43110", "MX-43110", "00,08,Continuous,100,3", 0, "AI0", ""}, "(did you mean \"AI 0\"?)"},
      {{"mx43120", "MX-43120", "00,0E,Continuous,100,3", 0, "Clear Maximum 3", ""}, "(did you mean \"Clear Max 3\"?)"},
      {{"mx43110", "MX-43110", "00,08,Continuous,100,3", 0, "AI 8", ""},
       "model MX-43110 has channels 0 to 7 for \"AI n\"; the driver never reads or writes \"AI 8\""},
      {{"mx43120h", "MX-43120H", "00,Continuous,100,3", 0, "AI 9", ""}, "channels 0 to 7 for \"AI n\""},
      {{"mx43120h", "MX-43120N", "00,Continuous,100,3", 0, "AI 9", "0E,D,D"}, nullptr},
      {{"mx2470", "N-2470", "00,Continuous,100,3", 0, "DO 6", "0,0"}, "channels 0 to 5 for \"DO n\""},
      {{"mx2430", "N-2430Q", "00,08,1,Continuous,100,3", 0, "AI 1", ""}, "has only channel 0 for \"AI n\""},
      {{"mx43110", "MX-43110", "00,08,Continuous,100,3", 0, "Connect State", ""}, nullptr},
      {{"mx43110", "MX-43110", "00,08,Continuous,100,3", 0, "DO 0", ""}, "is not a variable name of driver mx43110"},
      {{"mx43dio", "MX-43530", "Continuous,100,3", 0, "DI Counter 3", ""}, nullptr},
  };
  for (const Case& c : cases) {
    const auto warnings = WarningsOf(c.snippet);
    // The streamed message reads warnings[0] only when the expectation fails, that is when there
    // is a warning, so it never indexes an empty list.
    if (c.expected == nullptr) {
      EXPECT_TRUE(warnings.empty()) << c.snippet.variable << ": " << warnings[0].message;
      continue;
    }
    // Each warning case gives exactly one warning, on the header line, prefixed with the variable.
    ASSERT_EQ(warnings.size(), 1u) << c.snippet.variable;
    EXPECT_EQ(warnings[0].line, kVariableLine);
    EXPECT_EQ(warnings[0].message.rfind("warning: variable \"", 0), 0u) << warnings[0].message;
    EXPECT_NE(warnings[0].message.find(c.expected), std::string::npos) << warnings[0].message;
  }
}
