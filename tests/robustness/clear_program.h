// The clear variables of the fault campaign. A control program raises and
// lowers them while the faults are on, counting the rising edges it makes;
// the simulated modules count the clears they receive. A clear goes out at
// most once per rising edge, and where the family says so once per bring-up,
// whatever became of its exchange: one that reached the module and lost only
// its reply must not go out again, since a second counter clear would wipe
// the counts gathered in between. Clears may be missing (lost on the line);
// none may be in excess.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "campaign.h"

namespace iohost {
class Runtime;
}
namespace sim {
class Bus;
}

namespace robustness {

struct ClearFigures {
  std::uint64_t edges = 0;     // rising edges the control program made
  std::uint64_t received = 0;  // clears the modules received on the checked channels
  std::uint64_t allowed = 0;   // edges plus the bring-ups that send the clears, summed over the channels
};

class ClearProgram {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ClearProgram(const std::vector<CampaignModule>& modules);

  // Raises or lowers one of the raised variables, one that kept its level for
  // a while, so that the driver sees most levels at a pass.
  void ToggleOne(iohost::Runtime& runtime, std::mt19937& random, Clock::time_point now);

  // Every clear variable whose channel received more clears than it may have
  // ("module variable: n clears received, at most m (e edges, b bring-ups)"),
  // or none at all, which would leave nothing checked. bringUps: per module
  // address, the passes that may have sent its bring-up clears.
  std::vector<std::string> Check(sim::Bus& bus, const std::map<unsigned, std::uint64_t>& bringUps,
                                 ClearFigures& figures) const;

 private:
  struct Driven {
    const CampaignModule* module;
    const CampaignVariable* variable;
    bool level = false;
    std::uint64_t edges = 0;
    Clock::time_point changed;
  };
  std::vector<Driven> variables_;  // every clear variable, raised or not
  std::vector<std::size_t> raised_;
};

}  // namespace robustness
