// What a remote user may do with a station's variables, from the catalogue's
// roles: the gateways (broker commands, Modbus writes, the dashboard's
// set-points) all ask here, so that one rule decides what the network may
// write.
#pragma once

#include <optional>

#include "catalogue/catalogue.h"
#include "station/station.h"

namespace iohost {

// The catalogue's role of a station variable; nullopt for a driver given as
// a path to an unknown plug-in or a name the driver's catalogue does not know.
std::optional<catalogue::Role> RoleOf(const station::Module& module, const station::Variable& variable);

// Outputs, settings, clears and resets: what a user may set from the network
// (when the gateway's writes are enabled). Inputs, status and unknown names
// are read-only.
bool UserMayWrite(const station::Module& module, const station::Variable& variable);

}  // namespace iohost
