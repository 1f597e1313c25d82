// The catalogue against the plug-ins: for every driver and model, each
// catalogued name at its first and last channel binds in the real plug-in.
// A name shows that it binds through the exchanges: an input or status
// variable leaves its sentinel value once scanned; an output, setting or
// clear makes the plug-in send a request it did not send before. So the
// catalogue cannot claim a name, or a channel, that the plug-in ignores.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "catalogue/catalogue.h"
#include "host_fixture.h"

namespace {

using catalogue::Role;

// What each driver needs in its strings for every catalogued name to act:
// min/max and CJC offsets on, alarms that latch, counters on; output-only
// modules periodic, since in continuous mode they are scanned only when an
// output changes (and so "Reset Watchdog" would wait for that).
struct Fixture {
  const char* moduleParams;
  std::map<std::string, const char*> channelParams;  // by pattern
};

const std::map<std::string, Fixture>& Fixtures() {
  static const std::map<std::string, Fixture> fixtures = {
      {"mx43110", {"00,08,Continuous,100,3", {}}},
      {"mx43110tk", {"00,08,Continuous,100,3", {}}},
      {"mx43120", {"00,0E,Continuous,100,3", {{"AI %d", "E,E"}}}},
      {"mx43120h", {"00,Continuous,100,3", {{"AI %d", "0E,E,E"}}}},
      {"mx43120t", {"00,0E,Continuous,100,3,E", {{"AI %d", "E"}}}},
      {"mx43130", {"00,Continuous,100,3", {{"AI %d", "0E"}}}},
      {"mx2430", {"00,08,2,Continuous,100,3", {}}},
      {"mx43220", {"00,Periodic,50,1000,0,3", {{"AO %d", "2,0,0,10,0,0"}}}},
      {"mx43280", {"00,Periodic,50,1000,0,3", {{"AO %d", "2,0,0,10,0,0"}}}},
      {"mx43dio", {"Continuous,100,3", {{"DI %d", "E"}, {"DO %d", "0,0"}}}},
      {"mx43di", {"Continuous,100,3", {{"DI %d", "E"}}}},
      {"mx43do", {"Periodic,50,1000,0,3", {{"DO %d", "0,0"}}}},
      {"mx43610",
       {"00,Continuous,100,3",
        {{"AI %d", "08,L,+05.000,1,L,-05.000,0"}, {"AO %d", "32,0,0,10,0,0"}, {"DI %d", "E"}, {"DO %d", "0,0"}}}},
      {"mx43150", {"00,Continuous,100,3", {{"AI %d", "07,L,+18.000,1,L,+05.000,1"}, {"DO %d", "0,0"}}}},
      {"mx2470", {"00,Continuous,100,3", {{"AI %d", "07,L,+18.000,1,L,+05.000,1"}, {"DO %d", "0,0"}}}},
  };
  return fixtures;
}

// Names whose effect no exchange shows: "Responding Time" is bound and never
// written, "Scan Time" is written every five seconds, and "On Call" acts only
// in on-call mode (the framework's tests cover all three).
bool ShowsInExchanges(const catalogue::Variable& variable) {
  const std::string pattern = variable.pattern;
  return pattern != "Responding Time" && pattern != "Scan Time" && pattern != "On Call";
}

bool IsWritten(Role role) { return role == Role::kOutput || role == Role::kSetting || role == Role::kClear; }
bool IsAnalog(const catalogue::Variable& v) { return std::string(v.types).rfind("REAL", 0) == 0; }

constexpr const char* kRealSentinel = "-9999";
constexpr const char* kCountSentinel = "4000000000";

struct Entry {
  const catalogue::Variable* variable;
  std::string name;
};

std::vector<Entry> EntriesOf(const catalogue::Driver& driver, const catalogue::Model& model) {
  std::vector<Entry> entries;
  for (const catalogue::Variable* variable : catalogue::VariablesOf(driver)) {
    if (!ShowsInExchanges(*variable)) continue;
    if (variable->channels == catalogue::Channels::kNone) {
      entries.push_back({variable, variable->pattern});
      continue;
    }
    const unsigned count = catalogue::ChannelCount(model, variable->channels);
    for (unsigned channel : std::set<unsigned>{0, count - 1}) {
      entries.push_back({variable, catalogue::NameOf(*variable, static_cast<int>(channel))});
    }
  }
  return entries;
}

std::string StationOf(const catalogue::Driver& driver, const catalogue::Model& model,
                      const std::vector<Entry>& entries) {
  const Fixture& fixture = Fixtures().at(driver.name);
  std::string text = "[[bus]]\nname = \"b\"\nport = \"unused\"\nbaud = 115200\ntimeout_ms = 100\n\n";
  text += "[[module]]\nname = \"m\"\nbus = \"b\"\ndriver = \"" + std::string(driver.name) +
          "\"\naddress = 1\nmodel = \"" + model.name + "\"\nparams = \"" + fixture.moduleParams + "\"\n";
  for (const Entry& entry : entries) {
    const bool analog = IsAnalog(*entry.variable);
    text += "  [[module.variable]]\n  name = \"" + entry.name + "\"\n  type = \"" + (analog ? "REAL" : "UDINT") +
            "\"\n";
    if (!IsWritten(entry.variable->role)) {
      text += std::string("  initial = ") + (analog ? kRealSentinel : kCountSentinel) + "\n";
    }
    auto params = fixture.channelParams.find(entry.variable->pattern);
    if (params != fixture.channelParams.end()) text += "  params = \"" + std::string(params->second) + "\"\n";
  }
  return text;
}

std::uint64_t Exchanges(iohost::Runtime& runtime) {
  std::lock_guard<std::mutex> lock(runtime.Buses()[0]->mutex);
  return runtime.Modules()[0].counters.exchanges;
}

// The requests of a few exchanges of the module left alone.
std::set<std::string> Steady(iohosttest::RunningHost& host) {
  host.SimBus(0).ClearRequests();
  const std::uint64_t from = Exchanges(host.Runtime());
  iohosttest::WaitFor([&] { return Exchanges(host.Runtime()) >= from + 4; }, 300);
  const auto requests = host.SimBus(0).Requests(1);
  return {requests.begin(), requests.end()};
}

void CheckModel(const catalogue::Driver& driver, const catalogue::Model& model) {
  SCOPED_TRACE(std::string(driver.name) + " " + model.name);
  const std::vector<Entry> entries = EntriesOf(driver, model);
  iohosttest::RunningHost host(StationOf(driver, model, entries));
  ASSERT_TRUE(host.Ok());
  ASSERT_TRUE(iohosttest::WaitFor([&] { return host.Get("m", "Connect State") == "0"; }, 5000));
  for (const Entry& entry : entries) {
    if (IsWritten(entry.variable->role)) continue;
    const std::string sentinel = IsAnalog(*entry.variable) ? kRealSentinel : kCountSentinel;
    EXPECT_TRUE(iohosttest::WaitFor([&] { return host.Get("m", entry.name) != sentinel; }, 3000))
        << "\"" << entry.name << "\" was never written: the plug-in does not bind it";
  }
  for (const Entry& entry : entries) {
    if (!IsWritten(entry.variable->role)) continue;
    const std::set<std::string> steady = Steady(host);
    host.Set("m", entry.name, IsAnalog(*entry.variable) ? "3.5" : "1");
    const bool acted = iohosttest::WaitFor(
        [&] {
          for (const std::string& request : host.SimBus(0).Requests(1)) {
            if (steady.count(request) == 0) return true;
          }
          return false;
        },
        3000);
    EXPECT_TRUE(acted) << "setting \"" << entry.name << "\" sent nothing new: the plug-in does not bind it";
  }
}

TEST(CatalogueBinding, EveryCataloguedNameBindsInItsPlugin) {
  for (const catalogue::Driver& driver : catalogue::Drivers()) {
    ASSERT_TRUE(Fixtures().count(driver.name)) << driver.name << " has no fixture in this test";
    for (const catalogue::Model& model : driver.models) CheckModel(driver, model);
  }
}

// The plug-ins publish exactly the models the catalogue lists, in order.
TEST(CatalogueBinding, ModelsAreThoseThePluginsPublish) {
  for (const catalogue::Driver& driver : catalogue::Drivers()) {
    host::Plugin plugin(driver.name);
    std::string names;
    for (const catalogue::Model& model : driver.models) names += (names.empty() ? "" : ",") + std::string(model.name);
    EXPECT_EQ(plugin.Name(), names) << driver.name;
  }
}

}  // namespace
