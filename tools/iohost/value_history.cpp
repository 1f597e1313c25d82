/*
 * Keeps one ring per kept variable, and all rings share a single write slot and fill count. Add
 * writes one column across all modules under the mutex and then advances the slot. Read copies one
 * module's rings out, oldest sample first.
 */
#include "value_history.h"

#include <algorithm>

namespace iohost {

ValueHistory::ValueHistory(const std::vector<std::vector<bool>>& numeric, std::size_t samples)
    : capacity_(std::max<std::size_t>(samples, 1)) {
  for (const std::vector<bool>& module : numeric) {
    ModuleRings rings;
    for (std::size_t v = 0; v < module.size(); ++v) {
      if (module[v]) rings.variables.push_back(v);
    }
    // The rings are variable-major: sample slot s of kept variable k lives at k * capacity_ + s.
    rings.ring.assign(rings.variables.size() * capacity_, 0.0f);
    modules_.push_back(std::move(rings));
  }
}

void ValueHistory::Add(std::uint64_t timeMs, const std::vector<std::vector<float>>& values) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t m = 0; m < modules_.size() && m < values.size(); ++m) {
    ModuleRings& rings = modules_[m];
    for (std::size_t k = 0; k < rings.variables.size(); ++k) {
      const std::size_t v = rings.variables[k];
      // A module with fewer values than variables gets 0 in the missing places.
      rings.ring[k * capacity_ + next_] = v < values[m].size() ? values[m][v] : 0.0f;
    }
  }
  next_ = (next_ + 1) % capacity_;
  count_ = std::min(count_ + 1, capacity_);
  endMs_ = timeMs;
}

ValueHistory::Series ValueHistory::Read(std::size_t module) const {
  Series series;
  std::lock_guard<std::mutex> lock(mutex_);
  if (module >= modules_.size()) return series;
  const ModuleRings& rings = modules_[module];
  series.endMs = endMs_;
  series.variables = rings.variables;
  // Oldest slot: with capacity 600, 600 samples and next 5, reading starts at 5; with 3 samples
  // and next 3, it starts at 0.
  const std::size_t first = (next_ + capacity_ - count_) % capacity_;
  for (std::size_t k = 0; k < rings.variables.size(); ++k) {
    std::vector<float> samples(count_);
    for (std::size_t i = 0; i < count_; ++i) samples[i] = rings.ring[k * capacity_ + (first + i) % capacity_];
    series.samples.push_back(std::move(samples));
  }
  return series;
}

}  // namespace iohost
