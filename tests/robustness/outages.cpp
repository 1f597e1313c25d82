#include "outages.h"

#include <algorithm>

#include "iomodsim/bus.h"

namespace robustness {
namespace {

constexpr unsigned kSilenceMs = 1500;
// A power-cycled module stays silent until the host has declared it lost
// (its next bring-up begins), at most this long.
constexpr unsigned kMaxPowerOffMs = 15000;

}  // namespace

Outages::Outages(const std::vector<CampaignModule>& modules, sim::Bus& bus, FaultyLine& line, std::mt19937& random,
                 Clock::time_point start)
    : modules_(modules), bus_(bus), line_(line), random_(random), order_(modules.size()), lastEvent_(start) {
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::shuffle(order_.begin(), order_.end(), random_);
  std::stable_partition(order_.begin(), order_.end(), [&](std::size_t m) { return modules_[m].ClearsAtBringUp(); });
}

void Outages::Step(Clock::time_point now, Clock::time_point faultsEnd) {
  if (now - lastEvent_ >= std::chrono::milliseconds(1000) && now + std::chrono::milliseconds(2000) < faultsEnd) {
    lastEvent_ = now;
    TakeNextAway(now);
    PinInputs(bus_, modules_, random_);
  }
  EndPowerCycles(now);
  EndSilences(now);
}

void Outages::NoteShown(HostUnderTest& host) {
  for (Silence& s : silent_) s.shown = s.shown || host.ConnectState(modules_[s.module].name) != 0;
}

void Outages::TakeNextAway(Clock::time_point now) {
  const std::size_t m = order_[nextAway_++ % order_.size()];
  const unsigned address = modules_[m].address;
  const bool alreadyAway =
      std::any_of(cycling_.begin(), cycling_.end(), [&](const PowerCycle& c) { return c.module == m; }) ||
      std::any_of(silent_.begin(), silent_.end(), [&](const Silence& s) { return s.module == m; });
  if (alreadyAway) return;
  if (nextAway_ % 3 != 0) {
    cycling_.push_back({m, line_.Figures().serviceStarts[address], now});
    bus_.PowerCycle(address, kMaxPowerOffMs);
    powerCycled.insert(m);
    ++powerCycles;
  } else {
    bus_.SetSilent(address, true);
    silent_.push_back({m, now, false});
    silenced.insert(m);
    ++silences;
  }
}

void Outages::EndPowerCycles(Clock::time_point now) {
  const LineFigures figures = line_.Figures();
  for (auto c = cycling_.begin(); c != cycling_.end();) {
    const unsigned address = modules_[c->module].address;
    const auto starts = figures.serviceStarts.count(address) != 0 ? figures.serviceStarts.at(address) : 0;
    const bool declaredLost = starts > c->startsBefore;
    if (declaredLost || now - c->since > std::chrono::milliseconds(kMaxPowerOffMs)) {
      notDeclaredLost += declaredLost ? 0 : 1;
      bus_.PowerCycle(address, 0);  // power is back: the module answers, its configuration gone
      c = cycling_.erase(c);
    } else {
      ++c;
    }
  }
}

// A silence lasts until the host has shown it, however busy the machine (the
// host may not reach the module within kSilenceMs), at most as long as a
// power cycle.
void Outages::EndSilences(Clock::time_point now) {
  for (auto s = silent_.begin(); s != silent_.end();) {
    const auto away = now - s->since;
    if ((away >= std::chrono::milliseconds(kSilenceMs) && s->shown) ||
        away > std::chrono::milliseconds(kMaxPowerOffMs)) {
      bus_.SetSilent(modules_[s->module].address, false);
      s = silent_.erase(s);
    } else {
      ++s;
    }
  }
}

void Outages::EndSilences() {
  for (const Silence& s : silent_) bus_.SetSilent(modules_[s.module].address, false);
}

}  // namespace robustness
