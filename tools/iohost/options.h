// The command line of iohost.
//
//   iohost run STATION [options]   drive the station's buses
//   iohost check STATION           check the station file and its drivers, touch no port
//   iohost drivers                 list the plug-ins found (file, models, version)
//   iohost scan PORT [options]     find the modules on a line
//   iohost configure PORT --address AA [changes]   change a module's configuration
//   iohost catalogue [--markdown]  the variables each driver knows
//   iohost listen BROKER [--group G]   the broker's Sparkplug messages, decoded
//   iohost map STATION [--csv]     the station's Modbus register map
//   iohost help
#pragma once

#include <string>
#include <vector>

namespace iohost {

struct Options {
  std::string command;                 // run | check | drivers | scan | configure | catalogue | help
  std::string station;                 // run, check; the port of scan and configure
  bool simulate = false;               // run the modules in the built-in simulator
  bool trace = false;                  // every exchange to standard output
  std::string traceFile;               // every exchange to this file
  bool json = false;                   // JSON lines on standard output
  bool lines = false;                  // plain lines even on a terminal
  unsigned long scans = 0;             // end after every module made this many scans (0: no limit)
  double durationS = 0;                // end after this many seconds (0: no limit)
  unsigned intervalMs = 0;             // display refresh (0: 500 ms table, 1000 ms otherwise)
  std::vector<std::string> sets;       // "MODULE VARIABLE VALUE", applied before the first scan
  std::vector<std::string> pluginDirs; // searched before RIO_PLUGIN_PATH and the build's plugins/
  bool strict = false;                 // check: warnings are errors
  bool markdown = false;               // catalogue: the driver guide's tables
  // scan and configure; checked by the command, which knows what they mean
  std::string baud;                    // scan: "all" or a list; configure: the new rate
  std::string addresses;               // scan: "0-255" or a list
  std::string checksum;                // scan: auto|on|off; configure: the new setting
  std::string timeoutMs;               // response timeout
  std::string draftStation;            // scan --station FILE
  std::string address, newAddress, format, type, fromBaud;  // configure
  bool yes = false;                    // configure without asking
  std::string group;                   // listen: only this group
  bool csv = false;                    // map: comma-separated values
  std::string http;                    // run: serve the dashboard on [ADDR:]PORT
};

// False with a message for a malformed command line.
bool ParseOptions(int argc, char** argv, Options& options, std::string* error);

extern const char* const kUsage;

}  // namespace iohost
