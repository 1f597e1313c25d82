// The last exchanges of every bus, for the dashboard's trace: a ring of
// fixed size that the bus threads fill (through the event log) and the HTTP
// server's threads read.
//
// A bus thread's Push copies one record under the ring's lock and never
// allocates. A reader copies out at most kMaxRead records under the same
// lock, so a bus thread waits at most for that copy, never for the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "event_log.h"

namespace iohost {

class RecentExchanges {
 public:
  static constexpr std::size_t kCapacity = 1000;
  static constexpr std::size_t kMaxRead = 200;

  struct Entry {
    std::uint64_t seq = 0;  // 1 for the first exchange pushed, then counting up
    ExchangeRecord record;
  };

  RecentExchanges();

  // real-time path: no allocation.
  void Push(const ExchangeRecord& record);

  // The newest records with a seq above `after`, oldest first: of one module
  // (empty: of all), at most min(max, kMaxRead); older matches are left out.
  // *next: the seq to ask after the next time.
  std::vector<Entry> After(std::uint64_t after, const std::string& module, std::size_t max,
                           std::uint64_t* next) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> ring_;
  std::uint64_t pushed_ = 0;  // the seq of the newest record
};

}  // namespace iohost
