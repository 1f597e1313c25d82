// A value set through the host reaches its module right after the scan in
// progress, not at the module's turn in the round-robin: on a line of eight
// modules, at most one other module's requests come between a set and its
// write, wherever the module stands in the round.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "station_image.h"

namespace {

constexpr unsigned kModules = 8;

std::string Station() {
  std::string text = "[[bus]]\nname = \"line\"\nport = \"/dev/null\"\nbaud = 115200\n";
  for (unsigned a = 1; a <= kModules; ++a) {
    text += "[[module]]\nname = \"dio" + std::to_string(a) +
            "\"\nbus = \"line\"\ndriver = \"mx43dio\"\naddress = " + std::to_string(a) +
            "\nmodel = \"MX-43550\"\nparams = \"Continuous,100,3\"\n"
            "[[module.variable]]\nname = \"DI 0\"\ntype = \"BOOL\"\n"
            "[[module.variable]]\nname = \"DO 0\"\ntype = \"BOOL\"\n";
  }
  return text;
}

// What the line carried, in order, with a mark where each set was made.
struct Heard {
  unsigned address;  // 0: a mark
  bool write;        // a bank write "@AA" + digits
};

class Line {
 public:
  void Trace(const std::string& request) {
    const bool bank = !request.empty() && request[0] == '@';
    const unsigned address = static_cast<unsigned>(std::stoul(request.substr(1, 2), nullptr, 16));
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back({address, bank && request.find('\r') > 3});
  }
  // The mark goes in with the set: a write the line carries before the set
  // returns is still heard after the mark.
  template <typename Set>
  void MarkWhile(const Set& set) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back({0, false});
    set();
  }
  bool WriteSeenAfterLastMark(unsigned address) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = heard_.rbegin(); it != heard_.rend() && it->address != 0; ++it) {
      if (it->write && it->address == address) return true;
    }
    return false;
  }
  std::vector<Heard> Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  std::mutex mutex_;
  std::vector<Heard> heard_;
};

// The image hands the bus thread each module written to once, oldest first,
// however often it was set; a set after the module was taken queues it again.
TEST(WritePriority, ModulesWrittenToAreTakenOnceInTheOrderOfTheirFirstSet) {
  auto runtime = iohosttest::BuildRuntime(Station());
  ASSERT_NE(runtime, nullptr);
  iohost::StationImage& image = runtime->Image();
  std::string message;
  for (const char* module : {"dio3", "dio1", "dio3", "dio3", "dio8"}) {
    ASSERT_TRUE(image.Write(module, "DO 0", "1", &message)) << message;
  }
  EXPECT_EQ(image.WrittenCount(0), 3u);
  std::vector<std::string> taken;
  while (iohost::RuntimeModule* module = image.TakeWritten(0)) taken.push_back(module->config->name);
  EXPECT_EQ(taken, (std::vector<std::string>{"dio3", "dio1", "dio8"}));
  ASSERT_TRUE(image.Write("dio1", "DO 0", "0", &message));
  ASSERT_NE(image.TakeWritten(0), nullptr);
  EXPECT_EQ(image.TakeWritten(0), nullptr);
  // A refused write queues nothing.
  EXPECT_FALSE(image.Write("dio2", "DO 0", "2", &message));
  EXPECT_EQ(image.WrittenCount(0), 0u);
}

TEST(WritePriority, AModuleSetIsServedRightAfterTheScanInProgress) {
  iohosttest::RunningHost host(Station());
  ASSERT_TRUE(host.Ok());
  ASSERT_TRUE(iohosttest::WaitFor([&] {
    for (unsigned a = 1; a <= kModules; ++a) {
      if (host.Get("dio" + std::to_string(a), "DI 0") == "<none>") return false;
    }
    std::lock_guard<std::mutex> lock(host.Runtime().Buses().front()->mutex);
    for (const auto& m : host.Runtime().Modules()) {
      if (!m.counters.hasStatus || m.counters.lastStatus != 0) return false;
    }
    return true;
  }));
  // Shared with the trace: the simulator calls a copy of it outside its lock,
  // so a call may still run after the trace is taken away.
  auto shared = std::make_shared<Line>();
  Line& line = *shared;
  host.SimBus(0).SetTrace(
      [shared](const std::string& request, const std::optional<std::string>&) { shared->Trace(request); });

  // Every position in the round, several times: the module set is never the
  // one whose turn is next except by chance.
  std::vector<unsigned> order;
  for (unsigned n = 0; n < 3 * kModules; ++n) order.push_back(1 + (n * 5) % kModules);
  std::vector<bool> output(kModules + 1, false);
  for (unsigned address : order) {
    output[address] = !output[address];  // a value the module does not have yet
    line.MarkWhile([&] { host.Set("dio" + std::to_string(address), "DO 0", output[address] ? "1" : "0"); });
    ASSERT_TRUE(iohosttest::WaitFor([&] { return line.WriteSeenAfterLastMark(address); }))
        << "no write to module " << address;
  }
  host.SimBus(0).SetTrace(nullptr);

  const std::vector<Heard> heard = line.Copy();
  std::size_t set = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (heard[i].address != 0) continue;
    const unsigned address = order[set++];
    std::set<unsigned> between;  // other modules heard between the set and its write
    for (std::size_t j = i + 1; j < heard.size() && !(heard[j].write && heard[j].address == address); ++j) {
      if (heard[j].address != address) between.insert(heard[j].address);
    }
    EXPECT_LE(between.size(), 1u) << "set " << set << " of module " << address << " waited for "
                                  << between.size() << " other modules";
  }
  EXPECT_EQ(set, order.size());
}

}  // namespace
