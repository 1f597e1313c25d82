// Every driver deliverable the project ships, with what it publishes
// through its exports. The catalogue tests hold each plug-in built against
// this table and against its steady-state setup, so a new plug-in is
// covered, or named as missing, the day it lands.
#pragma once

#include <vector>

namespace drivertest {

struct Deliverable {
  const char* file;     // <file>.so
  const char* names;    // _GetName: the model table's display names joined by ","
  const char* version;  // _GetVersion
};

const std::vector<Deliverable>& Deliverables();

}  // namespace drivertest
