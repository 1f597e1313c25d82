// The outages of the fault campaign: about once a second, while the faults
// last and not in their last two seconds, one module after the other goes
// away, two times in three by losing power (silent until the host has
// declared it lost, then back with its configuration forgotten), otherwise
// by falling silent for a while; and with each outage the inputs take new
// values. Modules whose bring-ups send clears go away first, so that even a
// short run brings each of them up again under faults.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "campaign.h"
#include "faulty_line.h"
#include "host_under_test.h"

namespace robustness {

class Outages {
 public:
  using Clock = std::chrono::steady_clock;

  // The first outage comes a second after start.
  Outages(const std::vector<CampaignModule>& modules, sim::Bus& bus, FaultyLine& line, std::mt19937& random,
          Clock::time_point start);

  // Takes the next module away when one is due, brings back those whose
  // outage is over. The faults end at faultsEnd.
  void Step(Clock::time_point now, Clock::time_point faultsEnd);
  // Notes which silences the host's Connect State has shown.
  void NoteShown(HostUnderTest& host);
  // Some module is still away.
  bool Ongoing() const { return !cycling_.empty() || !silent_.empty(); }
  // Every silent module speaks again.
  void EndSilences();

  std::size_t powerCycles = 0, silences = 0;
  std::set<std::size_t> powerCycled, silenced;  // the modules' indexes
  // Power cycles that ended without the host declaring the module lost.
  std::size_t notDeclaredLost = 0;

 private:
  // A power cycle in progress: the module is off until the host starts to
  // bring it into service again, then answers with its configuration gone.
  struct PowerCycle {
    std::size_t module;
    std::uint64_t startsBefore;
    Clock::time_point since;
  };
  struct Silence {
    std::size_t module;
    Clock::time_point since;
    bool shown;  // Connect State has shown a failure since
  };

  void TakeNextAway(Clock::time_point now);
  void EndPowerCycles(Clock::time_point now);
  void EndSilences(Clock::time_point now);

  const std::vector<CampaignModule>& modules_;
  sim::Bus& bus_;
  FaultyLine& line_;
  std::mt19937& random_;
  std::vector<std::size_t> order_;
  std::size_t nextAway_ = 0;
  Clock::time_point lastEvent_;
  std::vector<PowerCycle> cycling_;
  std::vector<Silence> silent_;
};

}  // namespace robustness
