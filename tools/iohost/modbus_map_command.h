// iohost map STATION [--csv]: the station's Modbus register map, the table
// an HMI engineer types into a panel.
#pragma once

#include "options.h"

namespace iohost {

int ModbusMapCommand(const Options& options);

}  // namespace iohost
