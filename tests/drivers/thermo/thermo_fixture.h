// A module of one of the thermocouple, temperature or LED input drivers at
// address 01 on a scripted bus that accepts every setting and clear.
#pragma once

#include <string>
#include <vector>

#include "drivers/common/driver_rig.h"

namespace thermotest {

using Requests = std::vector<std::string>;

// Acknowledges with "!01" every setting and clear request; reads are
// scripted by each test.
class Rig : public drivertest::Rig {
 public:
  Rig(const char* deliverable, const char* model, const char* moduleCode, const char* params)
      : drivertest::Rig(
            deliverable, model, moduleCode, params,
            {{"$019", "!01"}, {"~01C", "!01"}, {"@01C", "!01"}, {"$017C", "!01"}, {"@01A2C", "!01"}, {"$018", "!01"}}) {
  }
};

}  // namespace thermotest
