// What `iohost check` warns about: stations that are valid but do not do
// what their author most likely meant.
//
//   - A host watchdog that the scan mode lets expire: the module drops its
//     outputs to their safe values, yet every exchange the host made was
//     answered, so the table still shows the old values and state 0.
//   - Empty tokens in a parameter string: the plug-ins split at runs of
//     commas, so ",," does not leave a token empty; it moves every later
//     token one place forward.
//   - A variable name the module's driver does not know ("AI0", "Clear
//     Maximum 0"), or a channel the model does not have ("AI 8" on eight
//     inputs): the plug-in never reads or writes it, and nothing else says
//     so. The names come from the catalogue.
//
// Warnings come as station::Error whose message starts with "warning: ";
// they never make a station invalid.
#pragma once

#include <vector>

#include "runtime.h"
#include "station/station.h"

namespace iohost {

// Every warning about the runtime's station, in station order. The scan
// mode of each module is the one its plug-in parsed (a module whose
// plug-in failed to initialise it gets no watchdog warning).
std::vector<station::Error> StationWarnings(Runtime& runtime);

}  // namespace iohost
