/*
 * Holds the table of deliverables, one entry per plug-in: its file stem, the comma-joined display
 * names it reports and its version string, which the catalogue tests compare against what each
 * plug-in publishes.
 */
#include "drivers/common/deliverables.h"

namespace drivertest {

const std::vector<Deliverable>& Deliverables() {
  // A function-local static is built once on first call, thread-safely, and lives until exit, so
  // callers may keep the returned reference.
  static const std::vector<Deliverable> deliverables = {
      {"mx2430", "N-2430Q", "1.0.0"},
      {"mx2470", "N-2470", "1.0.0"},
      {"mx43110", "MX-43110", "1.1.1"},
      {"mx43110tk", "MX-43110TK", "1.1.1"},
      {"mx43120", "MX-43120", "1.2.1"},
      {"mx43120h", "MX-43120H,MX-43120N", "2.2.2"},
      {"mx43120t", "MX-43120T", "1.0.1"},
      {"mx43130", "MX-43130T", "1.1.2"},
      {"mx43150", "MX-43150", "1.1.2"},
      {"mx43220", "MX-43220", "1.1.1"},
      {"mx43280", "MX-43280V", "1.1.2"},
      {"mx43610", "MX-43610H", "1.1.2"},
      {"mx43di",
       "MX-43722,MX-43722H,MX-43720,MX-43718,MX-43716,MX-43714,MX-43714-B1,MX-43714-B4,MX-43714-BD2,"
       "MX-43714-F4,MX-43714H,MX-43712,MX-43710",
       "2.1.1"},
      {"mx43dio", "MX-43560,MX-43550,MX-43540,MX-43530", "1.1.1"},
      {"mx43do",
       "MX-43826,MX-43824,MX-43824H,MX-43822,MX-43822H,MX-43820,MX-43820H,MX-43818,MX-43816,MX-43814,"
       "MX-43812,MX-43812-3B,MX-43810,MX-43810H",
       "1.1.1"},
  };
  return deliverables;
}

}  // namespace drivertest
