// The reply field decoders against the C library's conversions they stand
// in for: every field of every shape a module sends, compared bit for bit,
// and random fields of any shape, which must come out exactly as the library
// reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "framework/fixed_fields.h"

namespace rio {
namespace {

std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float LibraryDecimal(const char* text, std::uint32_t width) {
  const std::string field(text, width);
  return static_cast<float>(std::atof(field.c_str()));
}

std::uint32_t LibraryHex(const char* text, std::uint32_t width) {
  const std::string field(text, width);
  return static_cast<std::uint32_t>(std::strtol(field.c_str(), nullptr, 16));
}

// A decimal field as the modules write it ("%+0*.*f"): a sign, integer
// digits, and a point with decimals when there are any.
struct DecimalShape {
  std::uint32_t integerDigits;
  std::uint32_t decimals;
};

// Calls visit(field, width) for every digit combination of the shape.
template <class Visit>
void ForEveryField(char sign, DecimalShape shape, std::uint32_t stride, Visit visit) {
  char field[kMaxFieldWidth + 1] = {};
  const std::uint32_t digits = shape.integerDigits + shape.decimals;
  const std::uint32_t width = 1 + digits + (shape.decimals != 0 ? 1 : 0);
  std::uint64_t count = 1;
  for (std::uint32_t i = 0; i < digits; ++i) count *= 10;
  for (std::uint64_t value = 0; value < count; value += stride) {
    std::uint64_t rest = value;
    std::uint32_t at = width;
    for (std::uint32_t d = 0; d < digits; ++d) {
      if (d == shape.decimals && shape.decimals != 0) field[--at] = '.';
      field[--at] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    field[0] = sign;
    visit(field, width);
  }
}

// Every field of the seven-character shapes: integer digits 1 to 5 with the
// rest decimals, and six integer digits without a point.
TEST(DecimalFieldValue, EverySevenCharacterFieldMatchesTheLibrary) {
  const DecimalShape shapes[] = {{1, 4}, {2, 3}, {3, 2}, {4, 1}, {6, 0}};
  for (const DecimalShape shape : shapes) {
    for (const char sign : {'+', '-'}) {
      std::uint64_t mismatches = 0;
      std::string first;
      ForEveryField(sign, shape, 1, [&](const char* field, std::uint32_t width) {
        if (BitsOf(DecimalFieldValue(field, width)) != BitsOf(LibraryDecimal(field, width))) {
          if (mismatches++ == 0) first.assign(field, width);
        }
      });
      EXPECT_EQ(mismatches, 0U) << "shape " << shape.integerDigits << "." << shape.decimals << ", first: " << first;
    }
  }
}

// The nine-character fields (data format 03 of some modules): ten million
// values per shape, so a spread of them, a different spread per shape.
TEST(DecimalFieldValue, NineCharacterFieldsMatchTheLibrary) {
  const DecimalShape shapes[] = {{1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}, {8, 0}};
  std::uint32_t stride = 97;
  for (const DecimalShape shape : shapes) {
    for (const char sign : {'+', '-'}) {
      ForEveryField(sign, shape, stride, [&](const char* field, std::uint32_t width) {
        ASSERT_EQ(BitsOf(DecimalFieldValue(field, width)), BitsOf(LibraryDecimal(field, width)))
            << std::string(field, width);
      });
    }
    stride += 10;
  }
}

// Fields of any shape: blanks, exponents, several signs or points, letters
// of "inf" and "nan", hexadecimal floats, NULs and other bytes, and digit
// runs long enough to leave the exact range.
TEST(DecimalFieldValue, AnyFieldReadsAsTheLibraryReadsIt) {
  static const char kAlphabet[] = "0123456789000000+-.. eExXpPaAfFiInNtTyY\t\x01\x80\xff";
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::uint32_t> widths(1, kMaxFieldWidth);
  std::uniform_int_distribution<std::size_t> letters(0, sizeof kAlphabet - 1);  // the NUL too
  char field[kMaxFieldWidth + 1];
  for (int n = 0; n < 200000; ++n) {
    const std::uint32_t width = widths(random);
    for (std::uint32_t i = 0; i < width; ++i) field[i] = kAlphabet[letters(random)];
    ASSERT_EQ(BitsOf(DecimalFieldValue(field, width)), BitsOf(LibraryDecimal(field, width)))
        << "\"" << std::string(field, width) << "\"";
  }
}

TEST(DecimalFieldValue, EdgesOfTheExactRange) {
  const char* const fields[] = {"+16777215", "+16777216", "+16777217", "-1677721.5", "+.0000001",
                                "0.00000000001", "+", "-", ".", "+.", "-0.000", "+0.000", "5.", ".5",
                                "+1.2.3", "+99.999", "-99.999", "1677721.6", "000000000000001"};
  for (const char* field : fields) {
    const auto width = static_cast<std::uint32_t>(std::strlen(field));
    EXPECT_EQ(BitsOf(DecimalFieldValue(field, width)), BitsOf(LibraryDecimal(field, width))) << field;
  }
  // A field is cut at its width, whatever follows it.
  EXPECT_EQ(DecimalFieldValue("+12.3456789", 6), 12.34f);
}

// Every four-character field of hexadecimal digits in either letter case,
// and every shorter one.
TEST(HexFieldValue, EveryFieldOfHexadecimalDigitsMatchesTheLibrary) {
  static const char kDigits[] = "0123456789ABCDEFabcdef";
  constexpr std::uint32_t kCount = sizeof kDigits - 1;
  for (std::uint32_t width = 1; width <= 4; ++width) {
    std::uint32_t combinations = 1;
    for (std::uint32_t i = 0; i < width; ++i) combinations *= kCount;
    char field[4];
    for (std::uint32_t n = 0; n < combinations; ++n) {
      std::uint32_t rest = n;
      for (std::uint32_t i = 0; i < width; ++i, rest /= kCount) field[i] = kDigits[rest % kCount];
      ASSERT_EQ(HexFieldValue(field, width), LibraryHex(field, width)) << std::string(field, width);
    }
  }
}

TEST(HexFieldValue, AnyFieldReadsAsTheLibraryReadsIt) {
  static const char kAlphabet[] = "0123456789ABCDEFabcdef+- xXgG\t\x80";
  std::mt19937 random(1213);
  std::uniform_int_distribution<std::uint32_t> widths(1, kMaxFieldWidth);
  std::uniform_int_distribution<std::size_t> letters(0, sizeof kAlphabet - 1);
  char field[kMaxFieldWidth + 1];
  for (int n = 0; n < 200000; ++n) {
    const std::uint32_t width = widths(random);
    for (std::uint32_t i = 0; i < width; ++i) field[i] = kAlphabet[letters(random)];
    ASSERT_EQ(HexFieldValue(field, width), LibraryHex(field, width)) << "\"" << std::string(field, width) << "\"";
  }
  // Eight digits may exceed a 32-bit long: the library's answer, whatever
  // the target's long.
  for (const char* edge : {"7FFFFFFF", "80000000", "FFFFFFFF", "0x7FFF", "-0001", "+00FF", " 00F"}) {
    const auto width = static_cast<std::uint32_t>(std::strlen(edge));
    EXPECT_EQ(HexFieldValue(edge, width), LibraryHex(edge, width)) << edge;
  }
}

TEST(FormatHex, WritesWhatPrintfWrites) {
  std::mt19937 random(7);
  const auto check = [](std::uint32_t value, std::uint32_t minDigits) {
    char expected[16];
    const int length = std::snprintf(expected, sizeof expected, "%0*X", static_cast<int>(minDigits), value);
    char written[8];
    const std::uint32_t count = FormatHex(value, minDigits, written);
    ASSERT_EQ(std::string(written, count), std::string(expected, static_cast<std::size_t>(length)))
        << value << " in " << minDigits;
  };
  for (std::uint32_t minDigits = 0; minDigits <= 8; ++minDigits) {
    for (std::uint32_t value = 0; value <= 0xFFFF; ++value) check(value, minDigits);
    for (int n = 0; n < 20000; ++n) check(static_cast<std::uint32_t>(random()), minDigits);
    check(0xFFFFFFFFU, minDigits);
    check(0x10000000U, minDigits);
  }
}

}  // namespace
}  // namespace rio
