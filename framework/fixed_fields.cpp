#include "framework/fixed_fields.h"

#include <cstdlib>
#include <cstring>

namespace rio {
namespace {

// Powers of ten that a float holds exactly (5^10 < 2^24).
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
constexpr std::uint32_t kMaxExactExponent = 10;
constexpr std::uint32_t kFloatMantissaLimit = 1U << 24;

// The field as a string of its own, for the library's conversion.
struct FieldCopy {
  explicit FieldCopy(const char* text, std::uint32_t width) {
    std::memcpy(chars, text, width);
    chars[width] = '\0';
  }
  char chars[kMaxFieldWidth + 1];
};

std::uint32_t Bounded(std::uint32_t width) { return width < kMaxFieldWidth ? width : kMaxFieldWidth; }

int HexDigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The shape decoded here: an optional sign, then only digits with at most
// one point, at least one digit, filling the whole field. Its value is
// +-m / 10^k. With m below 2^24 and k at most 10, both m and 10^k are exact
// floats; the quotient rounded to double and then to float equals the
// quotient rounded once to float (double carries more than 2 x 24 + 2 bits,
// so the second rounding cannot go wrong), and strtod's result is the
// correctly rounded double of the same quotient. So the result matches
// the library's bit for bit, also where the division runs in x87 extended
// precision. Every other field (blanks, exponents, "inf", hexadecimal
// floats, garbage, too many digits) goes to the library itself.
float DecimalFieldValue(const char* text, std::uint32_t width) {
  width = Bounded(width);
  const char* p = text;
  const char* const end = text + width;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const digitsStart = p;
  const char* point = nullptr;
  std::uint32_t mantissa = 0;
  for (; p != end; ++p) {
    const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(*p) - '0');
    if (digit < 10) {
      // Stopping at 2^24 also keeps the next step from overflowing.
      mantissa = mantissa * 10 + digit;
      if (mantissa >= kFloatMantissaLimit) break;
    } else if (*p != '.' || point != nullptr) {
      break;
    } else {
      point = p;
    }
  }
  if (p == end) {
    const auto characters = static_cast<std::uint32_t>(end - digitsStart);
    const std::uint32_t fractionDigits = point == nullptr ? 0 : static_cast<std::uint32_t>(end - point - 1);
    if (characters > (point == nullptr ? 0U : 1U) && fractionDigits <= kMaxExactExponent) {
      const auto magnitude = static_cast<float>(static_cast<double>(mantissa) / kPowersOfTen[fractionDigits]);
      return negative ? -magnitude : magnitude;
    }
  }
  return static_cast<float>(std::atof(FieldCopy(text, width).chars));
}

// Up to seven hexadecimal digits filling the field are what strtol reads
// there, and their value fits a long on every target. Everything else
// (blanks, a sign, "0x", garbage, eight digits that may exceed a 32-bit
// long) goes to the library.
std::uint32_t HexFieldValue(const char* text, std::uint32_t width) {
  width = Bounded(width);
  if (width != 0 && width <= 7) {
    std::uint32_t value = 0;
    std::uint32_t i = 0;
    for (; i < width; ++i) {
      const int digit = HexDigitOf(text[i]);
      if (digit < 0) break;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (i == width) return value;
  }
  return static_cast<std::uint32_t>(std::strtol(FieldCopy(text, width).chars, nullptr, 16));
}

std::uint32_t FormatHex(std::uint32_t value, std::uint32_t minDigits, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::uint32_t digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  if (digits < minDigits) digits = minDigits < 8 ? minDigits : 8;
  for (std::uint32_t i = 0; i < digits; ++i) out[digits - 1 - i] = kDigits[(value >> (4 * i)) & 0xFU];
  return digits;
}

}  // namespace rio
