/*
 * Converts a variable's little-endian value bytes into 16-bit Modbus registers, and register words
 * back into value text, putting words high-first or low-first as wordsLittle says. ToRegisters
 * widens the value to 64 bits and cuts it into words from the low end. FromRegisters puts those
 * bits back together and formats them by type.
 */
#include "modbus/register_codec.h"

#include <charconv>
#include <cstring>

#include "host/host_tree.h"
#include "host/value_text.h"
#include "modbus/register_map.h"

namespace modbusmap {
namespace {

// The value's bits, widened to what its registers carry.
std::uint64_t Bits(std::uint8_t typeCode, const std::uint8_t* value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, value, host::ValueSize(typeCode));  // little-endian: the low bytes first
  // A SINT is sign-extended to a full register: -1 (0xFF) goes out as 0xFFFF, not 0x00FF.
  if (typeCode == host::kTypeInt8) bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(bits)));
  if (typeCode == host::kTypeBool) bits = bits != 0 ? 1 : 0;
  return bits;
}

template <class Real>
std::string RealText(Real value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

void ToRegisters(std::uint8_t typeCode, const std::uint8_t* value, bool wordsLittle, std::uint16_t* registers) {
  const unsigned width = RegistersOf(typeCode);
  const std::uint64_t bits = Bits(typeCode, value);
  for (unsigned i = 0; i < width; ++i) {
    const auto word = static_cast<std::uint16_t>(bits >> (16 * i));  // word i from the low end
    // For a DINT 0x12345678, word order big gives registers {0x1234, 0x5678} and little gives
    // {0x5678, 0x1234}.
    registers[wordsLittle ? i : width - 1 - i] = word;
  }
}

std::string FromRegisters(std::uint8_t typeCode, const std::uint16_t* registers, bool wordsLittle) {
  const unsigned width = RegistersOf(typeCode);
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < width; ++i) {
    bits |= std::uint64_t{registers[wordsLittle ? i : width - 1 - i]} << (16 * i);
  }
  switch (typeCode) {
    case host::kTypeBool: return bits != 0 ? "1" : "0";
    // A register of 0xFFFF reads back as -1 for SINT and INT alike; the range check against SINT
    // is left to the write path.
    case host::kTypeInt8: case host::kTypeInt16: return std::to_string(static_cast<std::int16_t>(bits));
    case host::kTypeInt32: return std::to_string(static_cast<std::int32_t>(bits));
    case host::kTypeInt64: return std::to_string(static_cast<std::int64_t>(bits));
    case host::kTypeFloat32: {
      float value = 0;
      const auto word = static_cast<std::uint32_t>(bits);
      std::memcpy(&value, &word, sizeof value);
      return RealText(value);
    }
    case host::kTypeFloat64: {
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return RealText(value);
    }
    default: return std::to_string(bits);  // USINT, UINT, UDINT, ULINT
  }
}

}  // namespace modbusmap
