// One serial line held for commissioning (scan, configure): opened
// exclusively, re-opened at each baud rate asked, and one request at a time
// with its reply read back and checked. No plug-in is involved: the name
// query and the configuration read and write are the same for every module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iomodsim/line_codes.h"
#include "serial_port.h"
#include "station/station.h"

namespace iohost {

// The module's configuration as $AA2 returns it: !AATTCCFF.
struct ModuleConfiguration {
  std::uint8_t type = 0;    // TT
  std::uint8_t cc = 0;      // CC: low 6 bits the baud code
  std::uint8_t format = 0;  // FF: bits 0-1 the data format, bit 6 the checksum setting

  unsigned Baud() const;  // 0 for a code that names no rate
  bool Checksum() const { return (format & kChecksumBit) != 0; }
  unsigned DataFormat() const { return format & 3u; }
  static constexpr std::uint8_t kChecksumBit = sim::kChecksumBit;
};

using sim::BaudCodeOf;
using sim::BaudOfCode;
// The rates in the order a search tries them: the common ones first.
const std::vector<unsigned>& SearchRates();

enum class ExchangeResult { kReply, kNoReply, kGarbled, kPortError };

class ModuleLine {
 public:
  // Opens path at baud (8N1) and holds it exclusively: a second scan or
  // configure on the same port is refused, and so (for non-root users) is
  // any other program's open. Null with a message in *error.
  static std::unique_ptr<ModuleLine> Open(const std::string& path, unsigned baud, std::string* error);
  ~ModuleLine();
  ModuleLine(const ModuleLine&) = delete;
  ModuleLine& operator=(const ModuleLine&) = delete;

  // Closes and opens the port again at another rate, keeping the lock.
  bool SetBaud(unsigned baud, std::string* error);
  unsigned Baud() const { return line_.baud; }
  const station::Bus& Line() const { return line_; }

  // Sends request (without checksum and carriage return), adding the
  // checksum when asked, and reads one reply within timeoutMs of the end of
  // the request's own wire time. *reply: the reply without checksum and
  // carriage return, from its first ! ? or > on. A reply whose checksum
  // is missing or wrong is kGarbled.
  ExchangeResult Exchange(const std::string& request, bool checksum, unsigned timeoutMs, std::string* reply);

  // The name query $AAM: the module code, or nullopt.
  std::optional<std::string> ModuleCode(unsigned address, bool checksum, unsigned timeoutMs);
  // The configuration read $AA2, or nullopt.
  std::optional<ModuleConfiguration> ReadConfiguration(unsigned address, bool checksum, unsigned timeoutMs);

 private:
  ModuleLine(std::string path, int lockFd);
  bool Reopen(std::string* error);

  std::string path_;
  int lockFd_;
  station::Bus line_;
  std::unique_ptr<SerialPort> port_;
};

// The longest reply a commissioning request gets: "!AA", a module code of up
// to 15 characters, checksum and carriage return.
constexpr std::size_t kLongestReply = 21;
// Time a module may take before it starts its reply.
constexpr unsigned kResponseMarginMs = 15;
// The default response timeout at a rate: the wire time of a request and of
// the longest reply, plus the margin.
unsigned DefaultTimeoutMs(unsigned baud);

// "%02X"
std::string Hex2(unsigned value);

}  // namespace iohost
