// One digital module at address 01 on the driver-test rig; the state read
// "@01" and the counter reads are left to each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/common/driver_rig.h"

namespace digitaltest {

using host::ScanRunner;

// Initialize flag of the output groups: keep the module's stored patterns.
constexpr std::uint32_t kKeepDefaults = 2;

// Acknowledges every output write ("@01" with digits: ">"), store ("~015")
// and counter clear ("$01C").
struct Rig : drivertest::Rig {
  Rig(const char* deliverable, const char* model, const char* params = "Continuous,100,2")
      : drivertest::Rig(deliverable, model, "", params, {{"~01", "!01"}, {"$01C", "!01"}, {"@01", ">"}}) {}

  host::Var Bool(const std::string& name, const std::string& params = "") {
    return tree.AddVariable(name, host::kTypeBool, params);
  }
  void Set(const host::Var& var, bool on) { tree.Set<bool>(var, on); }
  bool Get(const host::Var& var) const { return tree.Get<bool>(var); }

  // code: what the module answers to the name query. Online from the start
  // unless flags say otherwise.
  void Start(const std::string& code, std::uint32_t flags = drivertest::kStartOnline, bool checksum = false) {
    SetModuleCode(code);
    drivertest::Rig::Start(flags, checksum);
  }
};

// The control requests of an offline pass of these drivers: their parameter
// string has no data format, so the configuration goes back as read.
inline std::vector<std::string> OfflineControlRequests() { return drivertest::ControlRequests("%0101050600"); }

using Requests = std::vector<std::string>;

}  // namespace digitaltest
