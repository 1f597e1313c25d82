/*
 * Parses iohost's command line into Options in one pass. The first argument is the command, and
 * each later one is a known flag, a flag with its value, or the single positional argument. Values
 * are kept as text for each command to check, except the three numeric options, which are checked
 * here. No option is tied to a command, so any flag is accepted with any command, and only the
 * command and its positional argument are checked at the end.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace iohost {

const char* const kUsage = R"(usage:
  iohost run STATION [options]   drive the station's buses and show the live table
  iohost check STATION           check the station file and its drivers (no port is opened);
                                 warnings do not change the exit status
  iohost --version               the program's version
  iohost drivers                 list the driver plug-ins found (file, models, version)
  iohost scan PORT [options]     find every module on a line: address, rate, checksum, driver
  iohost configure PORT --address AA [changes] [options]
                                 change a module's address, rate, checksum, format or type
  iohost catalogue [--markdown]  the variables each driver knows, by model
  iohost listen BROKER [--group G] [--duration S]
                                 print the Sparkplug messages a broker carries (mqtt://host:port)
  iohost map STATION [--csv]     the station's Modbus register map: address, table, module,
                                 variable, type, registers, access

options of run:
  --simulate           serve every bus from the built-in module simulator (pseudo-terminals)
  --trace              print every exchange: time, bus, module, request, reply, status, duration
  --trace-file FILE    write the exchanges to FILE instead (the live table stays)
  --json               one JSON object per line and event on standard output
  --lines              plain lines instead of the table, even on a terminal
  --scans N            end when every module has made N scans; a module that scans only
                       on demand (on call, or outputs in continuous mode) needs one, and
                       an on-call module makes it when "On Call" goes to 1
  --duration S         end after S seconds
  --interval MS        refresh the display every MS milliseconds
  --set "MODULE VARIABLE VALUE"   set a variable before the first scan (repeatable)
  --plugins DIR        look for plug-ins in DIR first (repeatable; also RIO_PLUGIN_PATH)
  --http [ADDR:]PORT   serve the dashboard (the page and its API) on ADDR (127.0.0.1) and PORT

While running, standard input takes:  set MODULE VARIABLE VALUE | get MODULE VARIABLE | quit
options of check:
  --strict             warnings are errors (exit status 2)

options of scan:
  --baud all|B[,B...]  rates to try (all: every rate a module can be set to, common ones first)
  --addresses A-B|A,B  addresses to try, decimal or 0x hexadecimal (default 0-255)
  --checksum auto|on|off   ask with and without checksum (auto), or one of them
  --timeout MS         response timeout (default: the longest reply's wire time plus 15 ms)
  --json               JSON lines: progress, module and end events
  --station FILE       write a draft station file of what was found

options of configure:
  --address AA         the module's address now (decimal, or 0x hexadecimal)
  --new-address NN  --baud B  --checksum on|off  --format 00-03  --type TT   the changes
  --from-baud B        the rate the module answers at now (default: search every rate)
  --timeout MS         response timeout
  --yes                write without asking

Exit status: 0 done, 2 errors in the station file (check --strict: or warnings),
1 other failures; scan: 3 interrupted (what was found is printed);
configure: 3 no module answers, 4 the module refused, 5 not verified, 6 not confirmed.
)";

namespace {

// Accepts only text that strtod consumes entirely and whose value is not negative: "2.5" and "1e3"
// pass, while "", "5s" and "-1" fail.
bool Number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= 0;
}

}  // namespace

// Fills options in place, so fields not given on the line keep whatever the caller set; returns
// false at the first error, with *error set.
bool ParseOptions(int argc, char** argv, Options& options, std::string* error) {
  if (argc < 2) {
    *error = "no command";
    return false;
  }
  // An unknown command is kept here and refused only after every option has parsed, so an option
  // error is reported before it.
  options.command = argv[1];
  // The help flags and --version become ordinary commands, so the command check at the end accepts
  // them.
  if (options.command == "--help" || options.command == "-h") options.command = "help";
  if (options.command == "--version") options.command = "version";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value and advances i past it, whatever it looks like: "--baud
    // --json" stores "--json" as the rate.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* text = nullptr;
    double number = 0;
    // These options keep their value as unchecked text; if one is given twice, the last value
    // wins.
    std::string* text2 = arg == "--baud"         ? &options.baud
                         : arg == "--addresses"  ? &options.addresses
                         : arg == "--checksum"   ? &options.checksum
                         : arg == "--timeout"    ? &options.timeoutMs
                         : arg == "--station"    ? &options.draftStation
                         : arg == "--address"    ? &options.address
                         : arg == "--new-address" ? &options.newAddress
                         : arg == "--format"     ? &options.format
                         : arg == "--type"       ? &options.type
                         : arg == "--from-baud"  ? &options.fromBaud
                         : arg == "--group"      ? &options.group
                         : arg == "--http"       ? &options.http
                                                 : nullptr;
    if (text2 != nullptr) {
      if (!value(&text)) return false;
      *text2 = text;
    } else if (arg == "--strict") options.strict = true;
    else if (arg == "--markdown") options.markdown = true;
    else if (arg == "--csv") options.csv = true;
    else if (arg == "--yes") options.yes = true;
    else if (arg == "--simulate") options.simulate = true;
    else if (arg == "--trace") options.trace = true;
    else if (arg == "--json") options.json = true;
    else if (arg == "--lines") options.lines = true;
    else if (arg == "--trace-file") {
      if (!value(&text)) return false;
      options.traceFile = text;
    } else if (arg == "--set") {
      if (!value(&text)) return false;
      // Unlike the text options above, --set and --plugins keep every occurrence, in command-line
      // order.
      options.sets.push_back(text);
    } else if (arg == "--plugins") {
      if (!value(&text)) return false;
      options.pluginDirs.push_back(text);
    } else if (arg == "--scans" || arg == "--duration" || arg == "--interval") {
      if (!value(&text)) return false;
      // --scans and --interval must be whole numbers ("3" or "1e2"), while --duration may have a
      // fraction: "--interval 2.5" is refused, but "--duration 2.5" gives 2.5 s.
      if (!Number(text, number) || (arg != "--duration" && number != static_cast<unsigned long>(number))) {
        *error = arg + " needs a number, not \"" + text + "\"";
        return false;
      }
      if (arg == "--scans") options.scans = static_cast<unsigned long>(number);
      else if (arg == "--duration") options.durationS = number;
      else options.intervalMs = static_cast<unsigned>(number);
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (options.station.empty()) {
      // The first non-option argument is the station file, the port for scan and configure, or the
      // broker for listen; a second one is refused.
      options.station = arg;
    } else {
      *error = "unexpected argument " + arg;
      return false;
    }
  }
  // Which commands need the positional argument, and what it names, decide the error message given
  // below.
  const bool needsStation = options.command == "run" || options.command == "check" || options.command == "map";
  const bool needsPort = options.command == "scan" || options.command == "configure";
  // listen is settled here, before the command check, because its argument is a broker rather than
  // a station or a port.
  if (options.command == "listen") {
    if (options.station.empty()) {
      *error = "listen needs a broker (mqtt://host:port)";
      return false;
    }
    return true;
  }
  // drivers, help, version and catalogue need nothing more, and a positional argument given to
  // them is not refused here.
  if (!needsStation && !needsPort && options.command != "drivers" && options.command != "help" &&
      options.command != "version" && options.command != "catalogue") {
    *error = "unknown command " + options.command;
    return false;
  }
  if (needsStation && options.station.empty()) {
    *error = options.command + " needs a station file";
    return false;
  }
  // The port shares the station field, so only the message differs from the check above.
  if (needsPort && options.station.empty()) {
    *error = options.command + " needs a serial port (e.g. /dev/ttyUSB0)";
    return false;
  }
  return true;
}

}  // namespace iohost
