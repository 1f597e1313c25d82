/*
 * Helpers for analog outputs: the data format read from the module's parameter string, the write
 * format chosen by data format and type code, and the 16-bit code for a hexadecimal start-up
 * value.
 */
#include "groups/analog_out/analog_output_variant.h"

#include <cmath>
#include <cstring>

namespace rio {

DataFormat DataFormatOf(const char* moduleParams) {
  if (moduleParams == nullptr) return DataFormat::TwoDecimals;
  // Only the first two characters count; any other prefix means two decimals.
  if (std::strncmp(moduleParams, "00", 2) == 0) return DataFormat::EngineeringUnits;
  if (std::strncmp(moduleParams, "02", 2) == 0) return DataFormat::Hexadecimal;
  return DataFormat::TwoDecimals;
}

WriteFormat WriteFormatFor(const AnalogOutputVariant& variant, DataFormat format, const char* typeToken) {
  switch (format) {
    case DataFormat::Hexadecimal:
      return kHexFormat;
    case DataFormat::TwoDecimals:
      return kSignedTwoDecimals;
    case DataFormat::EngineeringUnits:
      break;
  }
  if (typeToken != nullptr) {
    // The first table entry whose two-character type code matches wins.
    for (std::size_t i = 0; i < variant.typeFormatCount; ++i) {
      if (std::strncmp(typeToken, variant.typeFormats[i].typeCode, 2) == 0) return variant.typeFormats[i].format;
    }
  }
  return variant.engineeringFormat;
}

std::uint16_t HexStartupCode(float value, float low, float high) {
  // For example, low 0, high 10 and value 5 give 32767.5 + 32768 = 65535.5, truncated to 65535. A
  // zero span yields a non-finite result, returned as 0x8000.
  const double scaled = (static_cast<double>(value) - low) * 65535.0 / (static_cast<double>(high) - low) + 32768.0;
  if (!std::isfinite(scaled)) return 0x8000;
  // The integer part, wrapped to 16 bits without converting an
  // out-of-range double to an integer.
  double wrapped = std::fmod(std::trunc(scaled), 65536.0);
  if (wrapped < 0) wrapped += 65536.0;
  return static_cast<std::uint16_t>(wrapped);
}

}  // namespace rio
