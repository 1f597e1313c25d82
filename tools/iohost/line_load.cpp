#include "line_load.h"

#include <algorithm>

#include "wire_time.h"

namespace iohost {

void CountExchange(BusCounters& counters, const ExchangeRecord& record, const station::Bus& bus) {
  // A request that never went out (no port) occupied no line, and the
  // rounding of the wire time must not make an exchange longer than it was.
  const std::uint64_t wire = WireTimeUs(record.requestLength + record.replyLength, bus);
  ++counters.exchanges;
  counters.wireUs += std::min(wire, record.durationUs);
  counters.lastExchangeEndUs = record.startUs + record.durationUs;
}

double WireSharePercent(const BusCounters& before, const BusCounters& now) {
  if (now.lastExchangeEndUs <= before.lastExchangeEndUs) return 0;
  const double span = static_cast<double>(now.lastExchangeEndUs - before.lastExchangeEndUs);
  const double busy = static_cast<double>(now.wireUs - before.wireUs);
  return std::min(100.0, 100.0 * busy / span);
}

}  // namespace iohost
