// The station file: which serial buses a host drives, and which modules with
// which variables sit on each bus. Read from TOML by station::Load; shared by
// the iohost program and the iomodsim simulator.
//
//   std::vector<station::Error> errors;
//   auto st = station::Load("examples/demo.toml", errors);
//   if (!st) for (auto& e : errors) std::cerr << path << ':' << e.line << ": " << e.message << '\n';
//
// Load checks everything that can be checked without a plug-in or a port:
// syntax, unknown keys, missing keys, names, ranges, field lengths, types and
// initial values. Whether a driver exists is the host's check (it knows the
// plug-in directory); it reports it with Module::line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

struct Error {
  int line = 0;  // 1-based line in the station file; 0 = the file as a whole
  std::string message;
};

enum class Parity { kNone, kEven, kOdd };

// Limits of the fields of the I/O tree records the plug-ins read.
constexpr std::size_t kMaxParamsLength = 127;     // module and channel parameter strings
constexpr std::size_t kMaxModelLength = 31;       // model display name
constexpr std::size_t kMaxVariableNameLength = 35;
constexpr unsigned kMaxAddress = 255;             // two hexadecimal digits on the wire
constexpr unsigned kMaxWatchdog = 255;            // two hexadecimal digits on the wire

// Defaults of the optional bus keys.
constexpr unsigned kDefaultBaud = 9600;
constexpr unsigned kDefaultResponseTimeoutMs = 200;
constexpr unsigned kMaxTurnaroundMs = 1000;

struct Bus {
  int line = 0;
  std::string name;
  std::string port;                 // /dev/ttyUSB0, /dev/ttyS0, /dev/pts/3 ...
  unsigned baud = kDefaultBaud;
  Parity parity = Parity::kNone;
  unsigned dataBits = 8;            // 7 or 8
  unsigned stopBits = 1;            // 1 or 2
  unsigned timeoutMs = kDefaultResponseTimeoutMs;  // response timeout: request sent to reply complete
  unsigned charTimeoutMs = 0;       // inter-character timeout within a reply; 0 = none
  bool checksum = false;
  bool echo = false;                // two-wire adapter: every request comes back before the reply
  unsigned turnaroundMs = 0;        // pause between the end of a reply and the next request
};

struct Variable {
  int line = 0;
  std::string name;
  std::string typeName;             // as written in the file, upper case (REAL, DINT, ...)
  std::uint8_t typeCode = 0;        // variable database type code
  std::string params;               // channel parameter string
  int paramsLine = 0;               // line of the params key (0: none)
  std::optional<std::string> initial;  // initial value as text (validated against the type)
  double deadband = 0;              // REAL/LREAL: a change smaller than this is not sent to the broker
  std::optional<unsigned> modbus;   // an address of the variable's own on the Modbus server
  int modbusLine = 0;
};

struct Module {
  int line = 0;
  std::string name;
  std::string bus;                  // name of a Bus
  std::size_t busIndex = 0;         // index into Station::buses
  std::string driver;               // deliverable name, or a path to a plug-in (contains '/')
  int driverLine = 0;               // line of the driver key, for the host's driver check
  unsigned address = 0;
  std::string model;                // model display name
  std::string params;               // module parameter string
  int paramsLine = 0;               // line of the params key (0: none)
  std::uint32_t flags = 0;          // Initialize flags (bit 0: start online)
  unsigned watchdog = 0;            // host watchdog timeout sent to the module; 0 = off
  int watchdogLine = 0;             // line of the watchdog key (0: none)
  std::vector<Variable> variables;
};

// The broker the station publishes to ([mqtt]): an edge node of group
// groupId named edgeNodeId. Secrets stay in files; the station names them.
struct Mqtt {
  int line = 0;
  bool tls = false;                 // mqtts://
  std::string host;
  unsigned port = 1883;             // 8883 for mqtts:// unless given
  std::string clientId;             // default: "<group_id>/<edge_node_id>"
  std::string groupId;
  std::string edgeNodeId;
  unsigned keepaliveS = 30;
  std::string username;
  std::string passwordFile;
  std::string caFile, certFile, keyFile;
  std::string primaryHostId;        // births wait for this host's STATE online
  bool commands = false;            // remote writes; off unless asked for
  std::size_t bufferBytes = 1u << 20;  // store-and-forward while the broker is away
};

// The Modbus TCP server of the station ([modbus]). Network listeners stay
// on loopback unless the station names another address.
struct AddressRange {
  std::uint32_t network = 0;  // host byte order
  unsigned prefix = 32;       // leading bits that must match
  bool Contains(std::uint32_t address) const;
};

struct Modbus {
  int line = 0;
  std::string listenHost = "127.0.0.1";
  std::uint32_t listenAddress = 0x7F000001;  // host byte order
  unsigned port = 1502;
  unsigned unitId = 1;
  std::vector<AddressRange> allow{{0x7F000000, 8}};
  bool writes = false;              // clients may write outputs and settings
  bool wordsLittle = false;         // values wider than a register: low word first
  unsigned maxClients = 32;
};

// The dashboard the host serves over HTTP ([http]). The token that allows
// writes stays in a file; the station names it.
struct Http {
  int line = 0;
  std::string host = "127.0.0.1";   // loopback unless the station says otherwise
  unsigned port = 8080;
  std::string tokenFile;            // empty: the dashboard is read-only
};

// "[ADDR:]PORT" as --http and the listen key take it: "8080", "0.0.0.0:8080",
// "[::1]:8080". The address stays as it is when the text names none. False
// with a message for anything else.
bool ParseListen(const std::string& text, std::string* host, unsigned* port, std::string* error);

struct Station {
  std::string path;
  std::vector<Bus> buses;
  std::vector<Module> modules;
  std::optional<Mqtt> mqtt;
  std::optional<Modbus> modbus;
  std::optional<Http> http;

  const Module* FindModule(std::string_view name) const;
  const Variable* FindVariable(const Module& module, std::string_view name) const;
};

// Reads and checks a station file. On any error returns nullopt and appends
// every error found (not just the first) to errors, sorted by line.
std::optional<Station> Load(const std::string& path, std::vector<Error>& errors);

// The same from text; sourceName is only used as Station::path.
std::optional<Station> Parse(std::string_view text, const std::string& sourceName,
                             std::vector<Error>& errors);

// "FILE:LINE: message" (or "FILE: message" for line 0), as printed by the tools.
std::string Format(const std::string& path, const Error& error);

}  // namespace station
