/*
 * Drives the clear variables of the campaign modules and checks the clears the simulated modules
 * counted against what was sent. The constructor records every variable that has a clear and
 * indexes the raised ones, ToggleOne flips one of those through the runtime and counts its rising
 * edges, and Check compares each channel's received count with its edges plus bring-ups, adding
 * the totals into the figures.
 */
#include "clear_program.h"

#include "iomodsim/bus.h"
#include "runtime.h"

namespace robustness {
namespace {

// Longer than a pass of the whole bus in the ordinary run, so that most
// levels are seen; an edge the driver never saw only leaves room.
constexpr auto kHold = std::chrono::milliseconds(500);

// Counter falls through to the counter counts, as does None, which the constructor never keeps.
const std::vector<std::uint32_t>& Received(const sim::ClearCounts& counts, Clears clears) {
  switch (clears) {
    case Clears::Maximum: return counts.maximum;
    case Clears::Minimum: return counts.minimum;
    case Clears::HighLatch: return counts.highLatch;
    case Clears::LowLatch: return counts.lowLatch;
    case Clears::Counter:
    case Clears::None: break;
  }
  return counts.counter;
}

}  // namespace

// Stores pointers into modules, so that vector must outlive this object and stay unchanged.
ClearProgram::ClearProgram(const std::vector<CampaignModule>& modules) {
  for (const CampaignModule& m : modules) {
    for (const CampaignVariable& var : m.variables) {
      if (var.clears == Clears::None) continue;
      if (var.raised) raised_.push_back(variables_.size());
      variables_.push_back({&m, &var, false, 0, Clock::time_point()});
    }
  }
}

void ClearProgram::ToggleOne(iohost::Runtime& runtime, std::mt19937& random, Clock::time_point now) {
  if (raised_.empty()) return;
  Driven& driven = variables_[raised_[random() % raised_.size()]];
  // A recently changed pick is skipped, not replaced, so some calls change nothing.
  if (now - driven.changed < kHold) return;
  std::string message;
  // The level flips only when Set succeeds, so edges counts only the raises the runtime accepted.
  if (!runtime.Set(driven.module->name, driven.variable->name, driven.level ? "0" : "1", &message)) return;
  driven.level = !driven.level;
  driven.changed = now;
  if (driven.level) ++driven.edges;
}

std::vector<std::string> ClearProgram::Check(sim::Bus& bus, const std::map<unsigned, std::uint64_t>& bringUps,
                                             ClearFigures& figures) const {
  std::vector<std::string> problems;
  for (const Driven& driven : variables_) {
    const CampaignModule& m = *driven.module;
    const CampaignVariable& var = *driven.variable;
    const auto snapshot = bus.Snapshot(m.address);
    const std::vector<std::uint32_t>* counts = snapshot ? &Received(snapshot->clears, var.clears) : nullptr;
    if (counts == nullptr || var.channel >= counts->size()) {
      problems.push_back(m.name + " " + var.name + ": the module counts no such clears");
      continue;
    }
    const auto found = bringUps.find(m.address);
    // Example: 3 edges and 2 bring-up passes allow 5 clears, so 6 received is an excess.
    const std::uint64_t ups = var.clearedAtBringUp && found != bringUps.end() ? found->second : 0;
    const std::uint64_t received = (*counts)[var.channel];
    figures.edges += driven.edges;
    figures.received += received;
    figures.allowed += driven.edges + ups;
    // A channel with nothing received is listed too, since nothing was checked on it.
    if (received == 0) problems.push_back(m.name + " " + var.name + ": no clear received, nothing checked");
    if (received > driven.edges + ups) {
      problems.push_back(m.name + " " + var.name + ": " + std::to_string(received) + " clears received, at most " +
                       std::to_string(driven.edges + ups) + " (" + std::to_string(driven.edges) + " edges, " +
                       std::to_string(ups) + " bring-ups)");
    }
  }
  return problems;
}

}  // namespace robustness
