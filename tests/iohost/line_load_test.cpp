// The WIRE column: the share of time the line carried characters. A bus
// that is busy all the time shows close to 100 % in every refresh, whatever
// the refresh cuts through, and never more.
#include <gtest/gtest.h>

#include <cstring>

#include "line_load.h"
#include "wire_time.h"

namespace {

station::Bus Line9600() {
  station::Bus bus;
  bus.baud = 9600;
  return bus;
}

// An exchange of `characters` on the wire that took durationUs from startUs.
iohost::ExchangeRecord Exchange(std::uint64_t startUs, std::uint64_t durationUs, std::size_t characters) {
  iohost::ExchangeRecord record;
  record.requestLength = 4;
  record.replyLength = characters - 4;
  record.startUs = startUs;
  record.durationUs = durationUs;
  return record;
}

TEST(LineLoad, SaturatedBusStaysAtMostFullWhateverTheRefreshCutsThrough) {
  const station::Bus bus = Line9600();
  // The 8-channel read, 63 characters: 65.6 ms on the wire, exchanged back
  // to back in 66 ms; refreshes every 500 ms fall inside exchanges.
  const std::uint64_t wire = iohost::WireTimeUs(63, bus);
  for (const std::uint64_t gapUs : {0u, 500u, 20000u}) {
    iohost::BusCounters counters;
    iohost::BusCounters previous;
    std::uint64_t now = 1000;
    std::uint64_t nextRefresh = 500000;
    int refreshes = 0;
    while (refreshes < 20) {
      const std::uint64_t duration = wire + 300;  // the module's own answer time
      iohost::CountExchange(counters, Exchange(now, duration, 63), bus);
      now += duration + gapUs;
      if (now >= nextRefresh) {
        const double share = iohost::WireSharePercent(previous, counters);
        EXPECT_LE(share, 100.0) << "gap " << gapUs;
        EXPECT_GT(share, 100.0 * static_cast<double>(wire) / static_cast<double>(duration + gapUs) - 1.0);
        previous = counters;
        nextRefresh += 500000;
        ++refreshes;
      }
    }
  }
}

TEST(LineLoad, WhatNeverReachedTheLineCountsNothing) {
  const station::Bus bus = Line9600();
  iohost::BusCounters counters;
  const iohost::BusCounters before = counters;
  // No port: the request was never sent and the exchange failed at once.
  iohost::CountExchange(counters, Exchange(1000, 5, 63), bus);
  iohost::CountExchange(counters, Exchange(200000, 5, 63), bus);
  EXPECT_EQ(counters.exchanges, 2u);
  EXPECT_LE(counters.wireUs, 10u);
  EXPECT_LT(iohost::WireSharePercent(before, counters), 0.01);
  // No exchange ended since the last snapshot: an idle line.
  EXPECT_EQ(iohost::WireSharePercent(counters, counters), 0.0);
}

}  // namespace
