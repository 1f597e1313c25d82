// Values as people type them (initial values, `set`) and as the table shows
// them: strict parsing, ranges of every type, and the stored bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "host/host_tree.h"
#include "host/value_text.h"

namespace {

// Each case encodes text into a zeroed buffer and, when the text is accepted, formats the stored
// bytes back. A refused case must explain itself.
TEST(ValueText, RangesAndStrictParsing) {
  struct Case {
    std::uint8_t code;
    const char* text;
    bool ok;
    const char* shown;  // FormatValue of the stored bytes when ok
  };
  // Parsing is strict. Surrounding spaces and a 0x prefix are taken (" 42 " gives 42, "0x7F" gives
  // 127). A fraction, trailing letters, empty text, nan and values out of the type's range, such
  // as 128 for SINT or 1e39 for REAL, are refused. BOOL takes words such as true and OFF, but not
  // 2.
  const Case cases[] = {
      {host::kTypeBool, "true", true, "1"},      {host::kTypeBool, "OFF", true, "0"},
      {host::kTypeBool, "2", false, ""},         {host::kTypeInt8, "-128", true, "-128"},
      {host::kTypeInt8, "128", false, ""},       {host::kTypeInt8, "0x7F", true, "127"},
      {host::kTypeUInt8, "-1", false, ""},       {host::kTypeUInt8, "255", true, "255"},
      {host::kTypeInt16, "-32769", false, ""},   {host::kTypeUInt16, "65535", true, "65535"},
      {host::kTypeInt32, "-2147483648", true, "-2147483648"},
      {host::kTypeInt32, "2147483648", false, ""},
      {host::kTypeUInt32, "4294967295", true, "4294967295"},
      {host::kTypeInt64, "-9223372036854775808", true, "-9223372036854775808"},
      {host::kTypeUInt64, "18446744073709551615", true, "18446744073709551615"},
      {host::kTypeUInt64, "18446744073709551616", false, ""},
      {host::kTypeInt32, "1.5", false, ""},      {host::kTypeInt32, "12abc", false, ""},
      {host::kTypeInt32, "", false, ""},         {host::kTypeInt32, " 42 ", true, "42"},
      {host::kTypeFloat32, "2.5", true, "2.5"},  {host::kTypeFloat32, "1e39", false, ""},
      {host::kTypeFloat64, "-1e300", true, "-1e+300"}, {host::kTypeFloat64, "nan", false, ""},
      {host::kTypeFloat32, "x", false, ""},      {host::kTypeString, "hello world", true, "hello world"},
  };
  for (const Case& c : cases) {
    // Sized for the string record, the largest value, so every type fits.
    std::uint8_t bytes[host::kStringRecordSize] = {};
    std::string error;
    EXPECT_EQ(host::EncodeValue(c.code, c.text, bytes, &error), c.ok) << c.text << " " << error;
    if (c.ok) {
      EXPECT_EQ(host::FormatValue(c.code, bytes), c.shown) << c.text;
    } else {
      // Any refusal sets an error text.
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

// Reals show the digits their source has: the shortest text that reads
// back as the same value, and an LREAL holding a REAL's value as that REAL.
TEST(ValueText, RealsShowTheShortestTextThatReadsBack) {
  // A REAL shows the fewest digits that read back as the same float. -0.11f shows as -0.11 though
  // its exact binary value has many more digits, and negative zero keeps its sign.
  const std::pair<float, const char*> reals[] = {
      {-0.11f, "-0.11"},       {1.0000001f, "1.0000001"}, {1000000.0f, "1000000"},
      {16777216.0f, "16777216"}, {0.0001f, "0.0001"},     {1e-5f, "1e-05"},
      {3.4028235e38f, "3.4028235e+38"}, {0.0f, "0"},      {-0.0f, "-0"},
  };
  for (const auto& [value, shown] : reals) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof value);
    EXPECT_EQ(host::FormatValue(host::kTypeFloat32, bytes), shown);
  }
  // A REAL widened to LREAL still shows as that REAL. 16777217 does not fit a float's 24-bit
  // significand, so the float version holds and shows 16777216, while the double holds 16777217.
  const std::pair<double, const char*> lreals[] = {
      {static_cast<double>(-0.11f), "-0.11"},  // a module's REAL read into an LREAL
      {-0.11, "-0.11"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789.123, "123456789.123"},
      {static_cast<double>(16777217.0f), "16777216"},
      {16777217.0, "16777217"},
      {1e300, "1e+300"},
  };
  for (const auto& [value, shown] : lreals) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof value);
    EXPECT_EQ(host::FormatValue(host::kTypeFloat64, bytes), shown);
  }
}

TEST(ValueText, EveryShownRealReadsBackAsItself) {
  // A fixed seed keeps the 20000 sampled bit patterns the same on every run. Infinities and NaNs
  // are skipped because only finite values must read back.
  std::uint32_t bits = 12345;
  for (int i = 0; i < 20000; ++i) {
    bits = bits * 1664525u + 1013904223u;  // spread over every exponent
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof value);
    const std::string shown = host::FormatValue(host::kTypeFloat32, bytes);
    std::uint8_t again[4] = {};
    ASSERT_TRUE(host::EncodeValue(host::kTypeFloat32, shown, again, nullptr)) << shown;
    // Compares bytes, not floats, so the shown text must give the very same bits, including the
    // sign of zero.
    ASSERT_EQ(std::memcmp(again, bytes, sizeof bytes), 0) << shown;
  }
}

TEST(ValueText, WritesExactlyTheElementSizeLittleEndian) {
  // The buffer is prefilled with 0xAA. -2 as a 16-bit value is 0xFFFE, stored low byte first as FE
  // FF, and the bytes beyond the element must keep 0xAA.
  std::uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_TRUE(host::EncodeValue(host::kTypeInt16, "-2", bytes, nullptr));
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], 0xAA) << "the neighbour is untouched";
}

TEST(ValueText, StringRecordSizeIsItsFirstBytePlusThree) {
  std::uint8_t record[host::kStringRecordSize];
  // After encoding "abc", the first byte plus three equals the record size, and the text formats
  // back unchanged. 256 characters do not fit the record and are refused.
  ASSERT_TRUE(host::EncodeValue(host::kTypeString, "abc", record, nullptr));
  EXPECT_EQ(record[0] + 3u, host::kStringRecordSize);
  EXPECT_EQ(host::FormatValue(host::kTypeString, record), "abc");
  EXPECT_FALSE(host::EncodeValue(host::kTypeString, std::string(256, 'a'), record, nullptr));
}

}  // namespace
