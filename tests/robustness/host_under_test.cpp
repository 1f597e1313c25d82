/*
 * Builds a complete host against simulated hardware for the robustness campaign. For each campaign
 * bus it creates a sim::Bus holding that bus's modules and puts a FaultyLine in front of it; the
 * generated station text points each bus entry at its line's path. The parsed station is built
 * into an iohost runtime, which gets an event log and bus threads. A failure at any step is
 * recorded in failure_ and ends construction early. Start and Stop drive the bus threads,
 * WaitForAgreement polls until runtime values match the simulated modules, and the counter queries
 * sum the runtime's figures under each bus's mutex.
 */
#include "host_under_test.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/plugin_path.h"
#include "station/station.h"

namespace robustness {

// An unset or empty variable gives fallback. Text that does not start with digits reads as 0
// through strtoul, not as fallback.
unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

HostUnderTest::HostUnderTest(const std::vector<std::vector<CampaignModule>>& modules, unsigned timeoutMs,
                             bool checksum, std::uint32_t seed)
    : modules_(modules) {
  // One station entry per bus, collected for StationText: the name "busN", the line's path, the
  // response timeout and the checksum flag.
  std::vector<BusLine> lines;
  for (std::size_t b = 0; b < modules.size(); ++b) {
    sim::BusOptions options;
    options.checksum = checksum;
    buses_.push_back(std::make_unique<sim::Bus>(options));
    for (const CampaignModule& m : modules[b]) {
      std::string error;
      // A module the bus refuses is reported under its campaign name. The loop still goes on, so
      // every bus and line is created before the check below stops construction.
      if (!buses_.back()->AddModule({m.driver, m.address, m.model}, &error)) failure_ = m.name + ": " + error;
    }
    // A late reply comes well after the response timeout, yet within the
    // one response timeout after it in which the host still drops stragglers.
    lines_.push_back(std::make_unique<FaultyLine>(*buses_.back(), timeoutMs + 40, seed + static_cast<std::uint32_t>(b)));
    std::string error;
    if (!lines_.back()->Start(&error)) failure_ = error;
    lines.push_back({"bus" + std::to_string(b), lines_.back()->Path(), timeoutMs, checksum});
  }
  // On a module or line failure, runtime_, log_ and threads_ stay null. Start and Stop then do
  // nothing, but the other queries dereference runtime_ and so need a successful build.
  if (!failure_.empty()) return;
  std::vector<station::Error> errors;
  const auto st = station::Parse(StationText(lines, modules), "campaign.toml", errors);
  if (st) runtime_ = iohost::Runtime::Build(*st, host::PluginSearchPath({}), errors, &failure_);
  // Parse and build errors are appended after any message Build left, one formatted line each.
  for (const station::Error& error : errors) failure_ += station::Format("campaign.toml", error) + "\n";
  // Together with the early return above, this means an empty failure_ always comes with a built
  // runtime.
  if (runtime_ == nullptr && failure_.empty()) failure_ = "no runtime";
  if (runtime_ == nullptr) return;
  quiet_ = std::fopen("/dev/null", "w");
  // RIO_CAMPAIGN_TRACE=FILE writes every exchange there.
  const char* tracePath = std::getenv("RIO_CAMPAIGN_TRACE");
  trace_ = tracePath != nullptr && *tracePath != '\0' ? std::fopen(tracePath, "w") : nullptr;
  // Without a trace file, the last stream passed is quiet_ rather than null.
  log_ = std::make_unique<iohost::EventLog>(quiet_, false, trace_, trace_ != nullptr ? trace_ : quiet_);
  threads_ = std::make_unique<iohost::BusThreads>(*runtime_, *log_);
}

// The bus threads stop before the lines they exchange over are stopped and before the runtime they
// use is freed.
HostUnderTest::~HostUnderTest() {
  Stop();
  for (auto& line : lines_) line->Stop();
  runtime_.reset();
  if (quiet_ != nullptr) std::fclose(quiet_);
  if (trace_ != nullptr) std::fclose(trace_);
}

void HostUnderTest::Start() {
  if (threads_) threads_->Start();
}

void HostUnderTest::Stop() {
  if (threads_) threads_->Stop();
}

// Each 20 ms pass gathers the differences of every bus. The method returns an empty list as soon
// as all buses agree, or else the last pass's differences once the deadline has passed. At least
// one pass always runs, even with timeoutMs 0.
std::vector<std::string> HostUnderTest::WaitForAgreement(unsigned timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    std::vector<std::string> left;
    for (std::size_t b = 0; b < buses_.size(); ++b) {
      const auto differences = Differences(*runtime_, *buses_[b], modules_[b]);
      left.insert(left.end(), differences.begin(), differences.end());
    }
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::uint32_t HostUnderTest::ConnectState(const std::string& module) {
  // A module without a Connect State value reads as 0, which is the same as a good exchange.
  return static_cast<std::uint32_t>(std::strtoul(runtime_->Get(module, "Connect State").value_or("0").c_str(), nullptr, 10));
}

std::uint64_t HostUnderTest::Exchanges() {
  std::uint64_t total = 0;
  for (auto& bus : runtime_->Buses()) {
    // Each bus's counters are read under that bus's own mutex, one bus at a time, so the total is
    // not one atomic snapshot.
    std::lock_guard<std::mutex> lock(bus->mutex);
    total += bus->counters.exchanges;
  }
  return total;
}

std::uint64_t HostUnderTest::FailedExchanges() {
  std::uint64_t total = 0;
  for (iohost::RuntimeModule& m : runtime_->Modules()) {
    // A module's counters are guarded by the mutex of the bus it sits on, found through busIndex.
    std::lock_guard<std::mutex> lock(runtime_->Buses()[m.busIndex]->mutex);
    total += m.counters.failures;
  }
  return total;
}

}  // namespace robustness
