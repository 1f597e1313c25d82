// How busy a bus's line is: the share of time it carried characters, for
// the table's WIRE column.
//
// The share is taken over exactly the span the counted exchanges occupy:
// from the end of the last exchange of the previous snapshot to the end of
// the last exchange of this one. Exchanges on a bus follow one another, so
// all of them lie inside that span; and each counts at most as long as it
// lasted, so the share cannot pass 100 % (an exchange that straddles a
// refresh no longer adds its whole wire time to a window it only partly
// fell into).
#pragma once

#include "event_log.h"
#include "runtime.h"
#include "station/station.h"

namespace iohost {

// Adds one finished exchange to the bus's counters (under the bus mutex).
void CountExchange(BusCounters& counters, const ExchangeRecord& record, const station::Bus& bus);

// Percent of the time between two snapshots of a bus's counters that the
// line carried characters: 0 to 100; 0 when no exchange ended in between.
double WireSharePercent(const BusCounters& before, const BusCounters& now);

}  // namespace iohost
