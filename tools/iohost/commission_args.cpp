/*
 * Turns command-line text into addresses, baud rates, hexadecimal bytes and timeouts for scan and
 * configure. Each parser returns nullopt and writes a message to *error when it cannot use the
 * text. All of them rest on Number, which accepts only plain digits of the base and no signs or
 * blanks. Lists are split at commas by Split, and each entry is parsed alone. Duplicates are
 * dropped, and the first order is kept.
 */
#include "commission_args.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "module_line.h"

namespace iohost {
namespace {

// Returns nullopt for empty text or for any character that is not a digit of the base; hexadecimal
// letters pass only when base is 16. Text of more than nine characters comes back as 0xFFFFFFFF
// without conversion, so every caller's upper bound (255, 115200, 0xFF or 10000) rejects it.
std::optional<unsigned long> Number(const std::string& text, int base) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || (base == 10 && !std::isdigit(static_cast<unsigned char>(c)))) {
      return std::nullopt;
    }
  }
  if (text.size() > 9) return 0xFFFFFFFFul;
  return std::strtoul(text.c_str(), nullptr, base);
}

// Keeps empty parts: "1,,2" gives "1", "", "2", and the empty part then fails its own parse with a
// message.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::optional<unsigned> ParseAddress(const std::string& text, std::string* error) {
  // "0x" alone is too short to count as hexadecimal, so it is read as decimal and fails.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const auto value = Number(hex ? text.substr(2) : text, hex ? 16 : 10);
  if (!value) {
    *error = "address \"" + text + "\" is not a number (write 16 or 0x10)";
    return std::nullopt;
  }
  if (*value > 255) {
    *error = "address " + text + " is above 255: an address is two hexadecimal digits on the wire";
    return std::nullopt;
  }
  return static_cast<unsigned>(*value);
}

std::optional<std::vector<unsigned>> ParseAddressList(const std::string& text, std::string* error) {
  std::vector<unsigned> addresses;
  for (const std::string& part : Split(text, ',')) {
    const std::size_t dash = part.find('-');
    // With no dash, substr(0, npos) takes the whole part and last equals first; "0x10-0x1F" gives
    // 16 to 31.
    const auto first = ParseAddress(part.substr(0, dash), error);
    if (!first) return std::nullopt;
    const auto last = dash == std::string::npos ? first : ParseAddress(part.substr(dash + 1), error);
    if (!last) return std::nullopt;
    if (*last < *first) {
      *error = "address range " + part + " runs backwards";
      return std::nullopt;
    }
    // Addresses already listed are skipped, so "1-3,2" yields 1, 2, 3; the linear search runs over
    // at most 256 entries.
    for (unsigned a = *first; a <= *last; ++a) {
      if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
    }
  }
  return addresses;
}

std::optional<unsigned> ParseRate(const std::string& text, std::string* error) {
  const auto value = Number(text, 10);
  // The upper bound is checked before the cast, so BaudCodeOf only ever sees values up to 115200;
  // a code of 0 marks a rate the modules have no setting for.
  if (!value || *value > 115200 || BaudCodeOf(static_cast<unsigned>(*value)) == 0) {
    *error = "baud rate \"" + text + "\": the modules run at 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200";
    return std::nullopt;
  }
  return static_cast<unsigned>(*value);
}

std::optional<std::vector<unsigned>> ParseRateList(const std::string& text, std::string* error) {
  // "all" counts only as the whole text; "all,9600" fails, because "all" is not a number.
  if (text == "all") return SearchRates();
  std::vector<unsigned> rates;
  for (const std::string& part : Split(text, ',')) {
    const auto rate = ParseRate(part, error);
    if (!rate) return std::nullopt;
    if (std::find(rates.begin(), rates.end(), *rate) == rates.end()) rates.push_back(*rate);
  }
  return rates;
}

std::optional<unsigned> ParseHexByte(const std::string& text, unsigned max, const std::string& what,
                                     std::string* error) {
  // Exactly two characters are required, so "3" or "003" is refused even when its value would fit.
  const auto value = text.size() == 2 ? Number(text, 16) : std::nullopt;
  if (!value || *value > max) {
    *error = what + " \"" + text + "\": two hexadecimal digits, 00 to " + Hex2(max);
    return std::nullopt;
  }
  return static_cast<unsigned>(*value);
}

std::optional<unsigned> ParseTimeout(const std::string& text, std::string* error) {
  const auto value = Number(text, 10);
  // 0 is refused here because configure uses a timeout of 0 to mean DefaultTimeoutMs for the rate
  // in use.
  if (!value || *value == 0 || *value > 10000) {
    *error = "--timeout \"" + text + "\": 1 to 10000 milliseconds";
    return std::nullopt;
  }
  return static_cast<unsigned>(*value);
}

}  // namespace iohost
