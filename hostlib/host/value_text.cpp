/*
 * Converts variable values between text for people and the bytes a variable holds, in both
 * directions. EncodeValue picks a parser by type code: strings go to EncodeString untrimmed, and
 * other text is trimmed of blanks and tabs, then handed to EncodeBool, EncodeReal or
 * EncodeInteger. Each parser reports failure through Fail, which returns false and sets the
 * message if one is wanted. FormatValue reverses this, loading each type with memcpy and printing
 * reals through ShortestText. The kTypeNames table is the single source for TypeNames, TypeCodeOf,
 * TypeNameOf and TypeNameList, so its order is the order they report.
 */
#include "host/value_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "host/host_tree.h"

namespace host {
namespace {

// Twelve entries, one name per code; TypeNameOf returns the first match, so a code listed twice
// would show only its first name.
const TypeName kTypeNames[] = {
    {"BOOL", kTypeBool},    {"SINT", kTypeInt8},     {"INT", kTypeInt16},
    {"DINT", kTypeInt32},   {"LINT", kTypeInt64},    {"USINT", kTypeUInt8},
    {"UINT", kTypeUInt16},  {"UDINT", kTypeUInt32},  {"ULINT", kTypeUInt64},
    {"REAL", kTypeFloat32}, {"LREAL", kTypeFloat64}, {"STRING", kTypeString},
};

// Bounds are kept as long double so that signed and unsigned limits, and a negated 64-bit
// magnitude, are compared on one scale.
struct IntRange {
  long double min;
  long double max;
};

bool IsSigned(std::uint8_t code) {
  return code == kTypeInt8 || code == kTypeInt16 || code == kTypeInt32 || code == kTypeInt64;
}

// Codes not listed, kTypeUInt64 among them, get the full unsigned 64-bit range; kTypeAux32 shares
// the UDINT range.
IntRange RangeOf(std::uint8_t code) {
  switch (code) {
    case kTypeInt8: return {-128.0L, 127.0L};
    case kTypeInt16: return {-32768.0L, 32767.0L};
    case kTypeInt32: return {-2147483648.0L, 2147483647.0L};
    case kTypeInt64: return {-9223372036854775808.0L, 9223372036854775807.0L};
    case kTypeUInt8: return {0.0L, 255.0L};
    case kTypeUInt16: return {0.0L, 65535.0L};
    case kTypeUInt32: case kTypeAux32: return {0.0L, 4294967295.0L};
    default: return {0.0L, 18446744073709551615.0L};
  }
}

// Only spaces and tabs are removed, from both ends; an all-blank text becomes empty.
std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// Matching ignores letter case, so "TRUE", "On" and "oFF" are accepted; the text is already
// trimmed by EncodeValue.
bool EncodeBool(const std::string& text, std::uint8_t* out, std::string* error) {
  static const char* const kTrue[] = {"1", "true", "on"};
  static const char* const kFalse[] = {"0", "false", "off"};
  for (const char* word : kTrue) {
    if (strcasecmp(text.c_str(), word) == 0) return *out = 1, true;
  }
  for (const char* word : kFalse) {
    if (strcasecmp(text.c_str(), word) == 0) return *out = 0, true;
  }
  return Fail(error, "\"" + text + "\" is not a BOOL (use 0, 1, true, false, on or off)");
}

// Integers: decimal, or hexadecimal with 0x; an optional sign for signed types.
bool EncodeInteger(std::uint8_t code, const std::string& text, std::uint8_t* out,
                   std::string* error) {
  // rangeText is built before parsing so that every out-of-range message ends with the same " (min
  // to max)" suffix; unsigned types show 0 as their minimum.
  const char* name = TypeNameOf(code);
  const IntRange range = RangeOf(code);
  // ULINT's maximum does not fit in long long, so its text is written out literally.
  const std::string rangeText = " (" + std::to_string(static_cast<long long>(
                                           IsSigned(code) ? range.min : 0)) +
                                " to " +
                                (code == kTypeUInt64 ? std::string("18446744073709551615")
                                                     : std::to_string(static_cast<long long>(range.max))) +
                                ")";
  const bool negative = !text.empty() && text[0] == '-';
  // At most one leading sign is skipped; a '+' or '-' is accepted for unsigned types too, and a
  // negative value there fails the range check below ("-5" for UDINT: -5 < 0).
  const char* digits = text.c_str() + ((negative || (!text.empty() && text[0] == '+')) ? 1 : 0);
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const char* start = hex ? digits + 2 : digits;
  // The digit check rejects an empty remainder ("-", "0x"), inner blanks, a second sign and a
  // fraction ("1.5"), none of which strtoull would reject on its own.
  if (*start == '\0' || std::strspn(start, hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                            std::strlen(start)) {
    return Fail(error, "\"" + text + "\" is not an integer for " + name);
  }
  errno = 0;
  const unsigned long long magnitude = std::strtoull(start, nullptr, hex ? 16 : 10);
  // ERANGE means the digits exceed 64 bits, such as "99999999999999999999", which is reported as
  // out of range rather than clamped.
  const bool tooBig = errno == ERANGE;
  const long double value = negative ? -static_cast<long double>(magnitude)
                                     : static_cast<long double>(magnitude);
  if (tooBig || value < range.min || value > range.max) {
    return Fail(error, text + " is out of range for " + name + rangeText);
  }
  // Example: "-1" for INT gives magnitude 1 and bits 0xFFFFFFFFFFFFFFFF; memcpy of 2 bytes stores
  // FF FF. "-0x80" for SINT gives -128, in range, and stores the byte 0x80.
  const std::uint64_t bits = negative ? (~magnitude + 1ULL) : magnitude;  // two's complement
  std::memcpy(out, &bits, ValueSize(code));  // little-endian: the low bytes come first
  return true;
}

bool EncodeReal(std::uint8_t code, const std::string& text, std::uint8_t* out,
                std::string* error) {
  const char* name = TypeNameOf(code);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The empty check is needed because strtod on "" stops at the terminator, so *end alone would
  // accept it; trailing text such as "1.5x" leaves *end nonzero.
  if (text.empty() || end == nullptr || *end != '\0') {
    return Fail(error, "\"" + text + "\" is not a number for " + name);
  }
  // "inf" and "nan" parse but are refused here, as is a double overflow such as "1e400". For REAL,
  // a finite double beyond float's maximum (such as "1e39") is refused too.
  if (!std::isfinite(value) ||
      (code == kTypeFloat32 && std::fabs(value) > std::numeric_limits<float>::max())) {
    return Fail(error, text + " is out of range for " + name);
  }
  if (code == kTypeFloat32) {
    // Straight to float: through double, a text could round twice and miss
    // the float it was shown for.
    const float single = std::strtof(text.c_str(), nullptr);
    std::memcpy(out, &single, sizeof single);
  } else {
    std::memcpy(out, &value, sizeof value);
  }
  return true;
}

// The text arrives untrimmed, so blanks are part of the string; more than 255 characters or an
// embedded NUL is refused.
bool EncodeString(std::string_view text, std::uint8_t* out, std::string* error) {
  if (text.size() > kStringCapacity || text.find('\0') != std::string_view::npos) {
    return Fail(error, "a STRING holds at most " + std::to_string(kStringCapacity) +
                           " characters and no NUL");
  }
  // Clearing the whole record supplies the NUL after the characters and zeros the unused tail. For
  // example, "abc" gives 255, 3, 'a', 'b', 'c' followed by zeros.
  std::memset(out, 0, kStringRecordSize);
  out[0] = static_cast<std::uint8_t>(kStringCapacity);
  out[1] = static_cast<std::uint8_t>(text.size());
  std::memcpy(out + 2, text.data(), text.size());
  return true;
}

// The shortest text that reads back as the same value: positional for
// magnitudes a person reads that way, else with an exponent.
template <class Real>
std::string ShortestText(Real value) {
  char text[64];
  const Real magnitude = std::fabs(value);
  // Zero counts as positional, so it prints as "0". Example: 0.5 gives "0.5", while 1e300 uses
  // to_chars' shortest form, "1e+300".
  const bool positional = magnitude == 0 || (magnitude >= Real(1e-4) && magnitude < Real(1e15));
  const auto result = positional ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                                 : std::to_chars(text, text + sizeof text, value);
  // "?" is returned only if the 64-byte buffer is too small for the text.
  if (result.ec != std::errc()) return "?";
  return std::string(text, result.ptr);
}

}  // namespace

// count is set to the table's entry count, 12.
const TypeName* TypeNames(std::size_t* count) {
  *count = sizeof kTypeNames / sizeof kTypeNames[0];
  return kTypeNames;
}

std::optional<std::uint8_t> TypeCodeOf(std::string_view name) {
  const std::string text(name);
  for (const TypeName& type : kTypeNames) {
    if (strcasecmp(type.name, text.c_str()) == 0) return type.code;
  }
  return std::nullopt;
}

const char* TypeNameOf(std::uint8_t code) {
  for (const TypeName& type : kTypeNames) {
    if (type.code == code) return type.name;
  }
  // kTypeAux32 has no entry of its own but is named "UDINT", matching its range and its formatting
  // as a 32-bit unsigned.
  return code == kTypeAux32 ? "UDINT" : "?";
}

std::string TypeNameList() {
  std::string list;
  for (const TypeName& type : kTypeNames) {
    if (!list.empty()) list += ", ";
    list += type.name;
  }
  return list;
}

std::size_t ValueSize(std::uint8_t code) {
  // ElementSize decides every type except STRING, whose record carries two header bytes and a NUL.
  return code == kTypeString ? kStringRecordSize : ElementSize(code);
}

bool EncodeValue(std::uint8_t code, std::string_view text, std::uint8_t* out, std::string* error) {
  if (code == kTypeString) return EncodeString(text, out, error);
  const std::string trimmed = Trim(text);
  switch (code) {
    case kTypeBool: return EncodeBool(trimmed, out, error);
    case kTypeFloat32: case kTypeFloat64: return EncodeReal(code, trimmed, out, error);
    default:
      // A code with ElementSize 0 fails here before EncodeInteger, so nothing is written for it.
      if (ElementSize(code) == 0) return Fail(error, "variables of this type hold no value");
      return EncodeInteger(code, trimmed, out, error);
  }
}

bool CheckValue(std::uint8_t code, std::string_view text, std::string* error) {
  // The scratch buffer is sized for a full string record, since EncodeString clears
  // kStringRecordSize bytes.
  std::uint8_t scratch[kStringRecordSize];
  return EncodeValue(code, text, scratch, error);
}

std::string FormatValue(std::uint8_t code, const std::uint8_t* data) {
  auto load = [data](auto value) {
    std::memcpy(&value, data, sizeof value);
    return value;
  };
  switch (code) {
    case kTypeBool: return data[0] != 0 ? "1" : "0";
    case kTypeInt8: return std::to_string(load(std::int8_t{}));
    case kTypeInt16: return std::to_string(load(std::int16_t{}));
    case kTypeInt32: return std::to_string(load(std::int32_t{}));
    case kTypeInt64: return std::to_string(load(std::int64_t{}));
    case kTypeUInt8: return std::to_string(load(std::uint8_t{}));
    case kTypeUInt16: return std::to_string(load(std::uint16_t{}));
    case kTypeUInt32: case kTypeAux32: return std::to_string(load(std::uint32_t{}));
    case kTypeUInt64: return std::to_string(load(std::uint64_t{}));
    case kTypeFloat32: return ShortestText(load(float{}));
    case kTypeFloat64: {
      // Most LREAL inputs hold a 32-bit real the module's value was read
      // into: -0.11 arrives as -0.10999999940395355, which is not what the
      // module said. Such a value shows with the digits of its float.
      const double value = load(double{});
      const auto single = static_cast<float>(value);
      // The value is shown as a float when narrowing it loses nothing. Example: the float -0.11
      // widened to double narrows back to the same float and prints "-0.11", whereas the double
      // 0.1 does not survive narrowing and prints "0.1" from its own digits.
      if (std::isfinite(value) && static_cast<double>(single) == value) return ShortestText(single);
      return ShortestText(value);
    }
    case kTypeString: {
      // The length is capped by the capacity byte, so a length byte above the capacity reads no
      // further than the capacity.
      const std::size_t length = std::min<std::size_t>(data[1], data[0]);
      return std::string(reinterpret_cast<const char*>(data + 2), length);
    }
    default: return "";
  }
}

}  // namespace host
