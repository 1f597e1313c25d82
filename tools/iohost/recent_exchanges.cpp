#include "recent_exchanges.h"

#include <algorithm>
#include <cstring>

namespace iohost {

RecentExchanges::RecentExchanges() : ring_(kCapacity) {}

void RecentExchanges::Push(const ExchangeRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++pushed_;
  Entry& entry = ring_[pushed_ % kCapacity];
  entry.seq = pushed_;
  entry.record = record;
}

std::vector<RecentExchanges::Entry> RecentExchanges::After(std::uint64_t after, const std::string& module,
                                                           std::size_t max, std::uint64_t* next) const {
  max = std::min(max, kMaxRead);
  std::vector<Entry> found;
  found.reserve(max);  // outside the lock's copy below: the vector never grows under it
  std::lock_guard<std::mutex> lock(mutex_);
  *next = pushed_;
  if (after >= pushed_) return found;
  const std::uint64_t oldest = pushed_ >= kCapacity ? pushed_ - kCapacity + 1 : 1;
  // Newest first, so that the last `max` matches are the ones kept.
  for (std::uint64_t seq = pushed_; seq >= std::max(oldest, after + 1) && found.size() < max; --seq) {
    const Entry& entry = ring_[seq % kCapacity];
    if (module.empty() || std::strcmp(entry.record.module, module.c_str()) == 0) found.push_back(entry);
  }
  std::reverse(found.begin(), found.end());
  return found;
}

}  // namespace iohost
