// A station of the gateway benchmarks run against the simulator: the runtime
// built from the station's text, every bus served by the simulator on a
// pseudo-terminal and the runtime's ports pointed at them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_path.h"
#include "runtime.h"
#include "simulation.h"

namespace benchstation {

struct SimulatedStation {
  std::unique_ptr<iohost::Runtime> runtime;
  iohost::Simulation simulation;
};

// False with the reasons on standard error.
inline bool Start(const std::string& text, SimulatedStation& station) {
  std::vector<station::Error> errors;
  const auto st = station::Parse(text, "bench.toml", errors);
  std::string failure;
  if (st) station.runtime = iohost::Runtime::Build(*st, host::PluginSearchPath({}), errors, &failure);
  for (const auto& e : errors) std::fprintf(stderr, "%s\n", station::Format("bench.toml", e).c_str());
  if (station.runtime == nullptr) {
    std::fprintf(stderr, "station: %s\n", failure.c_str());
    return false;
  }
  if (!station.simulation.Start(station.runtime->Station(), &failure)) {
    std::fprintf(stderr, "simulation: %s\n", failure.c_str());
    return false;
  }
  for (std::size_t b = 0; b < station.runtime->Buses().size(); ++b) {
    station.runtime->Buses()[b]->portPath = station.simulation.PortOf(b);
  }
  return true;
}

}  // namespace benchstation
