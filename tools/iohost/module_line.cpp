/*
 * Talks to serial modules one request at a time for a commissioning session. Open takes an
 * exclusive flock on a descriptor of its own, then Reopen opens the port through OpenSerialPort
 * and marks the terminal exclusive. SetBaud reopens at another rate while the lock descriptor
 * stays held. Exchange adds an optional two-digit checksum and CR to a request, waits the
 * request's wire time plus the timeout, and returns the reply with its checksum removed.
 * ModuleCode and ReadConfiguration build "$AAM" and "$AA2" on top of Exchange and require that the
 * reply repeat the address.
 */
#include "module_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wire_time.h"

namespace iohost {
namespace {

// The byte sum modulo 256 as two uppercase hex digits. For example, "$01M" sums 36 + 48 + 49 + 77
// = 210, which gives "D2".
std::string ChecksumDigits(const std::string& text) {
  unsigned sum = 0;
  for (char c : text) sum += static_cast<unsigned char>(c);
  return Hex2(sum & 0xFFu);
}

// Only digits and uppercase A to F count; for example, "3F" gives 63 and "3f" is rejected.
bool HexByte(const std::string& text, std::size_t at, std::uint8_t* value) {
  if (at + 2 > text.size()) return false;
  unsigned result = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    result = result * 16 + static_cast<unsigned>(digit);
  }
  *value = static_cast<std::uint8_t>(result);
  return true;
}

// Only the name, port and rate are set; everything else keeps the Bus defaults.
station::Bus LineAt(const std::string& path, unsigned baud) {
  station::Bus line;
  line.name = "scan";
  line.port = path;
  line.baud = baud;
  return line;
}

}  // namespace

std::string Hex2(unsigned value) {
  char text[8];
  // Masked first, so the text never exceeds two digits.
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

const std::vector<unsigned>& SearchRates() {
  static const std::vector<unsigned> rates = {9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200};
  return rates;
}

// The rate comes from the low six bits of cc only.
unsigned ModuleConfiguration::Baud() const { return BaudOfCode(cc & 0x3Fu); }

// The wire time of the longest reply is rounded up to whole milliseconds, then the margin is
// added. For example, 4100 us becomes 5 ms plus kResponseMarginMs.
unsigned DefaultTimeoutMs(unsigned baud) {
  const station::Bus line = LineAt("", baud);
  const std::uint64_t us = WireTimeUs(kLongestReply + 7, line);  // "$AAM" with checksum and CR
  return static_cast<unsigned>((us + 999) / 1000) + kResponseMarginMs;
}

std::unique_ptr<ModuleLine> ModuleLine::Open(const std::string& path, unsigned baud, std::string* error) {
  // The lock is a descriptor of its own, held for the whole session:
  // flock keeps out every other commissioning session, TIOCEXCL every
  // other open of the terminal (root excepted).
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    *error = path + " is not a serial port or terminal";
    return nullptr;
  }
  // LOCK_NB makes a held lock fail at once instead of waiting for the other session.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    *error = path + " is busy: another iohost scan or configure holds it";
    return nullptr;
  }
  std::unique_ptr<ModuleLine> line(new ModuleLine(path, fd));
  line->line_ = LineAt(path, baud);
  if (!line->Reopen(error)) return nullptr;
  return line;
}

ModuleLine::ModuleLine(std::string path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}

ModuleLine::~ModuleLine() {
  // The port is closed before exclusivity is lifted, and the lock descriptor is closed last.
  port_.reset();
  ::ioctl(lockFd_, TIOCNXCL);
  ::close(lockFd_);
}

bool ModuleLine::Reopen(std::string* error) {
  port_.reset();
  ::ioctl(lockFd_, TIOCNXCL);  // our own open must pass
  port_ = OpenSerialPort(path_, line_, error);
  if (port_ == nullptr) return false;
  // If exclusivity cannot be taken, the port is closed and this line is left without a port.
  if (::ioctl(lockFd_, TIOCEXCL) != 0) {
    *error = "cannot hold " + path_ + " exclusively: " + std::strerror(errno);
    port_.reset();
    return false;
  }
  return true;
}

bool ModuleLine::SetBaud(unsigned baud, std::string* error) {
  // Nothing is done when the rate is unchanged and the port is open. After a failed reopen the
  // port is null, so asking for the same rate again retries.
  if (baud == line_.baud && port_ != nullptr) return true;
  line_.baud = baud;
  return Reopen(error);
}

ExchangeResult ModuleLine::Exchange(const std::string& request, bool checksum, unsigned timeoutMs,
                                    std::string* reply) {
  reply->clear();
  if (port_ == nullptr) return ExchangeResult::kPortError;
  const std::string frame = request + (checksum ? ChecksumDigits(request) : "") + "\r";
  // Clears stale input so a late reply to an earlier request is not taken for this one.
  port_->DiscardInput();
  const auto requestUs = WireTimeUs(frame.size(), line_);
  if (!port_->Write(frame.data(), frame.size(), 1000 + static_cast<unsigned>(requestUs / 1000))) {
    return ExchangeResult::kPortError;
  }
  // The deadline adds the request's wire time, since Write may return before the characters have
  // left the line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(requestUs) +
                        std::chrono::milliseconds(timeoutMs);
  std::string text;
  bool started = false;
  char buffer[64];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int n = port_->ReadSome(buffer, sizeof buffer, static_cast<unsigned>(left.count()));
    if (n < 0) return ExchangeResult::kPortError;
    for (int i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (!started) {
        // Noise before the reply (a line turning around) is skipped.
        started = c == '!' || c == '?' || c == '>';
        if (!started) continue;
      }
      if (c != '\r') {
        text += c;
        // A reply longer than 64 characters before its CR counts as garbled.
        if (text.size() > 64) return ExchangeResult::kGarbled;
        continue;
      }
      if (checksum) {
        // At least the start character and two checksum digits; the checksum covers everything
        // before the digits, start character included.
        if (text.size() < 3) return ExchangeResult::kGarbled;
        const std::string digits = text.substr(text.size() - 2);
        text.resize(text.size() - 2);
        if (digits != ChecksumDigits(text)) return ExchangeResult::kGarbled;
      }
      *reply = text;
      return ExchangeResult::kReply;
    }
  }
  // A reply that started but had no CR by the deadline is garbled; nothing at all is no reply.
  return started ? ExchangeResult::kGarbled : ExchangeResult::kNoReply;
}

std::optional<std::string> ModuleLine::ModuleCode(unsigned address, bool checksum, unsigned timeoutMs) {
  const std::string aa = Hex2(address);
  std::string reply;
  if (Exchange("$" + aa + "M", checksum, timeoutMs, &reply) != ExchangeResult::kReply) return std::nullopt;
  // The reply must be "!" and the address followed by at least one character, which is returned as
  // the code.
  if (reply.size() < 4 || reply[0] != '!' || reply.compare(1, 2, aa) != 0) return std::nullopt;
  return reply.substr(3);
}

std::optional<ModuleConfiguration> ModuleLine::ReadConfiguration(unsigned address, bool checksum,
                                                                 unsigned timeoutMs) {
  const std::string aa = Hex2(address);
  std::string reply;
  if (Exchange("$" + aa + "2", checksum, timeoutMs, &reply) != ExchangeResult::kReply) return std::nullopt;
  ModuleConfiguration configuration;
  // Exactly "!", the address and three hex bytes: type, cc and format.
  if (reply.size() != 9 || reply[0] != '!' || reply.compare(1, 2, aa) != 0 ||
      !HexByte(reply, 3, &configuration.type) || !HexByte(reply, 5, &configuration.cc) ||
      !HexByte(reply, 7, &configuration.format)) {
    return std::nullopt;
  }
  return configuration;
}

}  // namespace iohost
