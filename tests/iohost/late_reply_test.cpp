// A late reply on a shared line: two modules (an eight-input analog module at
// address 1, a digital input module with two counters at address 2) behind one
// scripted peer. The peer answers every request as the simulator would,
// except one, whose reply it holds back past the host's response timeout,
// but by less than one more response timeout. That reply must fail its own
// exchange and nothing else: no other exchange may take it for its reply,
// so no variable ever shows a value the modules did not send, and the other
// module never fails.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "iomodsim/bus.h"
#include "iomodsim/snapshot.h"
#include "scripted_peer.h"

namespace {

using iohosttest::Answer;
using iohosttest::ScriptedPeer;

constexpr unsigned kTimeoutMs = 100;
constexpr double kAnalogIn = 1.5;
const bool kDigitalIn[4] = {true, false, true, true};

// What every variable showed when request n arrived: the host had reported
// exchange n - 1 by then.
struct Observation {
  std::string analogState, digitalState, ai0, di[4], counter[2];
};

class SharedLine {
 public:
  // The peer holds back the reply to the first request at or after request
  // 6 whose text is lateRequest, by lateMs.
  SharedLine(const std::string& lateRequest, unsigned lateMs)
      : modules_(sim::BusOptions{}),
        peer_([this, lateRequest, lateMs](std::size_t n, const std::string& request) {
          const bool late = Observe(n, request == lateRequest);
          const std::optional<std::string> reply = modules_.Respond(request);
          if (!reply) return Answer{};
          return Answer{{late ? lateMs : 0, *reply}};
        }) {
    std::string error;
    if (!modules_.AddModule({"mx43110", 1, "MX-43110"}, &error) ||
        !modules_.AddModule({"mx43di", 2, "MX-43716"}, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    modules_.PinAnalogInput(1, 0, kAnalogIn);
    for (unsigned channel = 0; channel < 4; ++channel) modules_.PinDigitalInput(2, channel, kDigitalIn[channel]);
    if (!peer_.Start()) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    std::string station = "[[bus]]\nname = \"b\"\nport = \"" + peer_.SlavePath() +
                          "\"\nbaud = 115200\ntimeout_ms = " + std::to_string(kTimeoutMs) +
                          "\n[[module]]\nname = \"analog\"\nbus = \"b\"\ndriver = \"mx43110\"\naddress = 1\n"
                          "model = \"MX-43110\"\nparams = \"00,08,Continuous,100,1000\"\nflags = 1\n"
                          "  [[module.variable]]\n  name = \"AI 0\"\n  type = \"REAL\"\n"
                          "  [[module.variable]]\n  name = \"Connect State\"\n  type = \"UDINT\"\n"
                          "[[module]]\nname = \"digital\"\nbus = \"b\"\ndriver = \"mx43di\"\naddress = 2\n"
                          "model = \"MX-43716\"\nparams = \"Continuous,100,1000\"\nflags = 1\n"
                          "  [[module.variable]]\n  name = \"DI 0\"\n  type = \"BOOL\"\n  params = \"E\"\n"
                          "  [[module.variable]]\n  name = \"DI 1\"\n  type = \"BOOL\"\n  params = \"E\"\n"
                          "  [[module.variable]]\n  name = \"Connect State\"\n  type = \"UDINT\"\n";
    for (int channel = 2; channel < 4; ++channel) {
      station += "  [[module.variable]]\n  name = \"DI " + std::to_string(channel) + "\"\n  type = \"BOOL\"\n";
    }
    for (int channel = 0; channel < 2; ++channel) {
      station += "  [[module.variable]]\n  name = \"DI Counter " + std::to_string(channel) + "\"\n  type = \"UDINT\"\n";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    runtime_ = iohosttest::BuildRuntime(station);
    if (runtime_ == nullptr) return;
    threads_ = std::make_unique<iohost::BusThreads>(*runtime_, log_);
    threads_->Start();
  }
  ~SharedLine() { threads_.reset(); }  // joined before the runtime goes

  bool Ok() const { return threads_ != nullptr; }
  // The observations at requests 0 to count - 1 (empty when the host did not
  // get that far within 10 s), and the index of the request answered late.
  std::vector<Observation> WaitForRequests(std::size_t count, std::size_t* lateAt) {
    const bool done = iohosttest::WaitFor([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      return seen_.size() >= count;
    });
    std::lock_guard<std::mutex> lock(mutex_);
    *lateAt = lateAt_;
    return done ? std::vector<Observation>(seen_.begin(), seen_.begin() + static_cast<std::ptrdiff_t>(count))
                : std::vector<Observation>();
  }
  std::string Counter(unsigned channel) { return std::to_string(modules_.Snapshot(2).value().counters.at(channel)); }
  std::uint64_t Failures(const char* module) {
    iohost::RuntimeBus& bus = *runtime_->Buses().front();
    std::lock_guard<std::mutex> lock(bus.mutex);
    return runtime_->FindModule(module)->counters.failures;
  }

 private:
  // Records what the host shows; true when request n is to be answered late.
  bool Observe(std::size_t n, bool lateRequest) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (runtime_ == nullptr) return false;
    auto get = [&](const char* module, const std::string& variable) {
      return runtime_->Get(module, variable).value_or("?");
    };
    Observation o;
    o.analogState = get("analog", "Connect State");
    o.digitalState = get("digital", "Connect State");
    o.ai0 = get("analog", "AI 0");
    for (int channel = 0; channel < 4; ++channel) o.di[channel] = get("digital", "DI " + std::to_string(channel));
    for (int channel = 0; channel < 2; ++channel) {
      o.counter[channel] = get("digital", "DI Counter " + std::to_string(channel));
    }
    seen_.push_back(o);
    if (lateAt_ != 0 || n < 6 || !lateRequest) return false;
    lateAt_ = n;
    return true;
  }

  sim::Bus modules_;
  std::mutex mutex_;
  std::unique_ptr<iohost::Runtime> runtime_;
  std::vector<Observation> seen_;
  std::size_t lateAt_ = 0;
  ScriptedPeer peer_;
  iohost::EventLog log_{stdout, false, iohosttest::TraceFile()};
  std::unique_ptr<iohost::BusThreads> threads_;
};

struct LateCase {
  const char* what;
  std::string request;  // the request answered late
  const char* lateModule;
  const char* innocentModule;
  unsigned lateMs;      // from the request to the reply
};

TEST(LateReply, IsNeverTakenForTheNextExchange) {
  // The deadline for a reply is the response timeout plus the wire time of
  // the longest reply the command takes (13 ms for the analog read, 1 ms for
  // a counter's): a reply kTimeoutMs + 40 ms after the request is late. The
  // margins leave room for a busy machine's scheduling.
  const LateCase cases[] = {
      {"a reply without address, just past the deadline", "#01\r", "analog", "digital", kTimeoutMs + 40},
      {"a reply without address, most of a response timeout late", "#01\r", "analog", "digital",
       2 * kTimeoutMs - 30},
      // The next request reads the other counter: the same form, the same address.
      {"a counter's reply, most of a response timeout late", "#020\r", "digital", "analog", 2 * kTimeoutMs - 30},
      {"a counter's reply before the other module's request", "#021\r", "digital", "analog", kTimeoutMs + 40},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.what);
    SharedLine line(c.request, c.lateMs);
    ASSERT_TRUE(line.Ok());
    std::size_t lateAt = 0;
    const auto seen = line.WaitForRequests(24, &lateAt);
    ASSERT_EQ(seen.size(), 24u) << "the host stopped asking";
    ASSERT_NE(lateAt, 0u) << "the request to answer late never came";
    const bool analogLate = std::string(c.lateModule) == "analog";
    // Every command has been exchanged once by request 4; from then on every
    // value must be the module's.
    for (std::size_t n = 4; n < seen.size(); ++n) {
      SCOPED_TRACE("at request " + std::to_string(n));
      const Observation& o = seen[n];
      EXPECT_EQ(o.ai0, "1.5");
      for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(o.di[channel], kDigitalIn[channel] ? "1" : "0");
      EXPECT_EQ(o.counter[0], line.Counter(0));
      EXPECT_EQ(o.counter[1], line.Counter(1));
      EXPECT_EQ(analogLate ? o.digitalState : o.analogState, "0") << "the innocent module failed";
      if (n == lateAt + 1) {
        EXPECT_EQ(analogLate ? o.analogState : o.digitalState, "2") << "the late reply was not a timeout";
      }
    }
    EXPECT_EQ(line.Failures(c.innocentModule), 0u);
    EXPECT_EQ(line.Failures(c.lateModule), 1u) << "only the exchange answered late fails";
  }
}

}  // namespace
