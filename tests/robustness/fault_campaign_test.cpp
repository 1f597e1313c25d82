// The fault campaign: one module of every family on one bus, served over a
// pseudo-terminal by the simulator behind a line that loses requests,
// corrupts replies, answers after the response timeout, adds noise and loses
// the replies of clears the modules carried out,
// while modules are power-cycled (silent until declared lost, then with
// their configuration forgotten) or silent for a while, and a control
// program keeps changing outputs and settings and raising clears. Once the
// faults stop, every input variable must converge to its module's value and
// every output and setting must be on its module: no write lost. "Connect
// State" must have shown the failures of the modules that went away, and no
// module may have received a clear more often than its edges and bring-ups
// sent it.
//
// Bounded by default (about 10 s of faults); the long campaign sets
// RIO_CAMPAIGN_SECONDS (faults), RIO_CAMPAIGN_SEED and RIO_CAMPAIGN_CHECKSUM=1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "clear_program.h"
#include "host_under_test.h"
#include "outages.h"

namespace {

using namespace robustness;
using Clock = std::chrono::steady_clock;

constexpr unsigned kTimeoutMs = 50;

TEST(FaultCampaign, EveryFamilyRecoversWithNothingLost) {
  const unsigned faultMs = 1000 * EnvNumber("RIO_CAMPAIGN_SECONDS", 10);
  const std::uint32_t seed = EnvNumber("RIO_CAMPAIGN_SEED", 1);
  const bool checksum = EnvNumber("RIO_CAMPAIGN_CHECKSUM", 0) != 0;
  std::mt19937 random(seed);
  const std::vector<CampaignModule> modules = OneOfEachFamily(1);

  HostUnderTest host({modules}, kTimeoutMs, checksum, seed);
  ASSERT_EQ(host.Failure(), "");
  sim::Bus& bus = host.Bus(0);
  FaultyLine& line = host.Line(0);
  PinInputs(bus, modules, random);
  host.Start();
  const auto settled = host.WaitForAgreement(20000);
  ASSERT_TRUE(settled.empty()) << "before the faults: " << settled.front();

  const std::uint64_t exchangesBefore = host.Exchanges();
  const std::uint64_t failuresBefore = host.FailedExchanges();
  line.SetFaults({0.03, 0.03, 0.01, 0.03, 0.1});
  const Clock::time_point start = Clock::now();
  Outages outages(modules, bus, line, random, start);
  ClearProgram clears(modules);
  std::map<std::string, std::uint32_t> worstState;
  unsigned outputChanges = 0;
  const auto phaseEnd = start + std::chrono::milliseconds(faultMs);
  for (auto now = start; now < phaseEnd || outages.Ongoing(); now = Clock::now()) {
    outages.Step(now, phaseEnd);
    ChangeOneOutput(host.Runtime(), modules, random);
    ++outputChanges;
    clears.ToggleOne(host.Runtime(), random, now);
    for (const CampaignModule& m : modules) worstState[m.name] = std::max(worstState[m.name], host.ConnectState(m.name));
    outages.NoteShown(host);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outages.EndSilences();
  line.SetFaults({});
  const Clock::time_point faultsEnded = Clock::now();
  const std::vector<std::string> left = host.WaitForAgreement(30000);
  const auto convergedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - faultsEnded).count();
  const auto faultSeconds = std::chrono::duration_cast<std::chrono::milliseconds>(faultsEnded - start).count() / 1000.0;
  host.Stop();

  // The figures of the run.
  const LineFigures figures = line.Figures();
  std::uint64_t recoveries = 0;
  for (const auto& [address, starts] : figures.serviceStarts) recoveries += starts > 0 ? starts - 1 : 0;
  std::size_t lostWrites = 0;
  for (const std::string& difference : left) {
    for (const CampaignModule& m : modules) {
      for (const CampaignVariable& var : m.variables) {
        if (var.IsWritten() && difference.rfind(m.name + " " + var.name + ":", 0) == 0) ++lostWrites;
      }
    }
  }
  std::size_t showedFailures = 0;
  for (const auto& [name, state] : worstState) showedFailures += state != 0 ? 1 : 0;
  ClearFigures clearFigures;
  const std::vector<std::string> clearProblems = clears.Check(bus, figures.offlinePassesHeard, clearFigures);
  std::printf(
      "fault campaign (%.1f s of faults, checksum %s, seed %u): %llu exchanges, %llu failed; %llu faults on the line "
      "(%llu requests dropped, %llu replies corrupted, %llu late, %llu with noise, %llu replies to clears lost); "
      "%zu power cycles, %zu silences; "
      "%llu recoveries (modules brought into service again); %u output and setting changes; %zu of %zu modules "
      "showed failures in Connect State; converged %lld ms after the faults; lost writes %zu; clears: %llu edges "
      "raised, %llu received, at most %llu allowed\n",
      faultSeconds, checksum ? "on" : "off", seed, static_cast<unsigned long long>(host.Exchanges() - exchangesBefore),
      static_cast<unsigned long long>(host.FailedExchanges() - failuresBefore),
      static_cast<unsigned long long>(figures.Faults()), static_cast<unsigned long long>(figures.dropped),
      static_cast<unsigned long long>(figures.corrupted), static_cast<unsigned long long>(figures.late),
      static_cast<unsigned long long>(figures.noisy), static_cast<unsigned long long>(figures.clearRepliesLost),
      outages.powerCycles, outages.silences, static_cast<unsigned long long>(recoveries), outputChanges, showedFailures,
      modules.size(), static_cast<long long>(convergedMs), lostWrites,
      static_cast<unsigned long long>(clearFigures.edges), static_cast<unsigned long long>(clearFigures.received),
      static_cast<unsigned long long>(clearFigures.allowed));

  for (const std::string& difference : left) ADD_FAILURE() << "after the faults: " << difference;
  EXPECT_EQ(lostWrites, 0u);
  for (const std::string& problem : clearProblems) ADD_FAILURE() << "clears: " << problem;
  EXPECT_EQ(outages.notDeclaredLost, 0u) << "power-cycled modules the host did not declare lost";
  EXPECT_FALSE(outages.powerCycled.empty());
  EXPECT_FALSE(outages.silenced.empty());
  for (std::size_t m : outages.powerCycled) {
    EXPECT_NE(worstState[modules[m].name], 0u) << modules[m].name << " lost power, yet Connect State never showed it";
  }
  for (std::size_t m : outages.silenced) {
    EXPECT_NE(worstState[modules[m].name], 0u) << modules[m].name << " went silent, yet Connect State never showed it";
  }
}

}  // namespace
