#include "modbus_map_command.h"

#include <cstdio>
#include <iostream>

#include "modbus/register_map.h"
#include "modbus_server.h"
#include "station/station.h"

namespace iohost {

// The map needs the station and the catalogue only: no plug-in is loaded,
// so it can be printed on a machine without the drivers.
int ModbusMapCommand(const Options& options) {
  std::vector<station::Error> errors;
  const auto st = station::Load(options.station, errors);
  modbusmap::RegisterMap map;
  if (st) map = StationRegisterMap(*st, errors);
  if (!errors.empty()) {
    for (const station::Error& error : errors) std::cerr << station::Format(options.station, error) << '\n';
    return 2;
  }
  const std::string text = options.csv ? modbusmap::MapCsv(*st, map) : modbusmap::MapText(*st, map);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace iohost
