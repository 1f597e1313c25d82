// The recent past of every numeric variable, for the dashboard's trend
// charts: one sample a second (taken by the station monitor from the image)
// kept in a ring per variable. A sample is a float: kSamples x 4 bytes,
// 2400 bytes per variable for ten minutes. The image keeps the exact value;
// a chart needs no more than a float's seven digits.
//
// A sample is NaN while its module is not answering (lost, never heard
// from, not initialised), so that a chart shows a gap instead of a value
// that nobody read.
//
// Threads: the monitor adds, the HTTP server's threads read; one mutex,
// held for copies only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace iohost {

class ValueHistory {
 public:
  static constexpr std::size_t kSamples = 600;
  static constexpr unsigned kStepMs = 1000;

  // numeric[m][v]: whether variable v of module m is kept.
  explicit ValueHistory(const std::vector<std::vector<bool>>& numeric, std::size_t samples = kSamples);

  // One sample of every kept variable, taken at timeMs: values[m][v] for
  // every variable of every module (those not kept are ignored).
  void Add(std::uint64_t timeMs, const std::vector<std::vector<float>>& values);

  struct Series {
    std::uint64_t endMs = 0;                    // time of the newest sample (0: none yet)
    std::vector<std::size_t> variables;         // the module's kept variables, in station order
    std::vector<std::vector<float>> samples;    // per kept variable, oldest first
  };
  Series Read(std::size_t module) const;

  std::size_t Capacity() const { return capacity_; }

 private:
  struct ModuleRings {
    std::vector<std::size_t> variables;  // the kept ones
    std::vector<float> ring;             // variables.size() x capacity_, one ring per variable
  };
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<ModuleRings> modules_;
  std::size_t count_ = 0;  // samples held (up to capacity_)
  std::size_t next_ = 0;   // where the next sample goes
  std::uint64_t endMs_ = 0;
};

}  // namespace iohost
