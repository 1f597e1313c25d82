// One module of a deliverable at address 01, loaded through its exports and
// scanned the way the runtime scans it. The scripted module answers the
// control requests and acknowledges every request that continues one of the
// family's prefixes; the reads are left to each test.
//
//   drivertest::Rig rig("mx43120", "MX-43120", "43120", "00,08,Continuous,100,2", {{"@01C", "!01"}});
//   rig.tree.AddVariable("AI 0", host::kTypeFloat32, "E,E");
//   rig.Start();
//   rig.bus.On("#01", ">+01.000...");
//   EXPECT_EQ(rig.ScanRequests(), ...);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/driver_fixture.h"

namespace drivertest {

// Requests that continue prefix (are longer than it and begin with it) get
// reply; the first matching prefix wins.
struct Acknowledged {
  const char* prefix;
  const char* reply;
};

class Rig {
 public:
  Rig(const char* deliverable, const char* model, std::string moduleCode, const char* params,
      std::vector<Acknowledged> acknowledged)
      : plugin(deliverable),
        tree(1, model, params),
        code_(std::move(moduleCode)),
        acknowledged_(std::move(acknowledged)) {}

  // flags: the Initialize flags (kStartOnline skips the offline pass).
  void Start(std::uint32_t flags = 0, bool checksum = false) {
    bus.SetChecksum(checksum);
    Answer();
    module = plugin.CreateModule();
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->Initialize(tree.Db(), tree.ModuleNode(), flags, checksum ? 1 : 0), 1);
  }
  // Scripts the bus again (after a test cleared it).
  void Answer() {
    AnswerControlRequests(bus, "01", code_);
    bus.SetFallback([this](const std::string& request) -> std::optional<std::string> {
      // The configuration write and the watchdog setting come first: a
      // family's wider prefix must not answer them otherwise.
      for (const Acknowledged& a : {Acknowledged{"~013", "!01"}, Acknowledged{"%01", "!01"}}) {
        if (Continues(request, a.prefix)) return std::string(a.reply);
      }
      for (const Acknowledged& a : acknowledged_) {
        if (Continues(request, a.prefix)) return std::string(a.reply);
      }
      return std::nullopt;
    });
  }
  void SetModuleCode(std::string code) { code_ = std::move(code); }

  std::vector<host::ScanRunner::Exchange> Scan() { return runner.Scan(*module, bus); }
  std::vector<std::string> ScanRequests() { return host::ScanRunner::Requests(Scan()); }
  // A scan in which every exchange must succeed.
  std::vector<std::string> ScanAnswered() {
    const auto exchanges = Scan();
    for (const auto& exchange : exchanges) EXPECT_EQ(exchange.status, hostabi::kReplyOk) << exchange.request;
    return host::ScanRunner::Requests(exchanges);
  }
  // The requests of a scan when the Module says one is due; {} otherwise.
  std::vector<std::string> ScanRequestsIfDue() { return host::ScanRunner::Requests(runner.ScanIfDue(*module, bus)); }
  // The status of the exchange of one request in a scan (-1: not sent).
  static long StatusOf(const std::vector<host::ScanRunner::Exchange>& scan, const std::string& request) {
    for (const auto& exchange : scan) {
      if (exchange.request == request) return static_cast<long>(exchange.status);
    }
    return -1;
  }

  host::Plugin plugin;
  host::HostTree tree;
  host::Responder bus{false};
  host::ScanRunner runner;
  host::ModulePtr module;

 private:
  static bool Continues(const std::string& request, const char* prefix) {
    const std::string p(prefix);
    return request.size() > p.size() && request.compare(0, p.size(), p) == 0;
  }

  std::string code_;
  std::vector<Acknowledged> acknowledged_;
};

}  // namespace drivertest
