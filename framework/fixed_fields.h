// Fixed-width numeric fields of a reply, decoded where they lie.
//
// Each gives exactly what the C library's conversion gives for the field cut
// out as a string of its own (the field's characters and a NUL): replies are
// read the same whatever shape a field has, and the common shapes skip the
// library's general parser, which is most of an analog read's cost.
//
// Real-time path: nothing here allocates.
#pragma once

#include <cstdint>

namespace rio {

// The longest field either decoder takes; longer widths are cut to it.
constexpr std::uint32_t kMaxFieldWidth = 15;

// static_cast<float>(std::atof(field)) of the width characters at text.
float DecimalFieldValue(const char* text, std::uint32_t width);

// static_cast<std::uint32_t>(std::strtol(field, nullptr, 16)) of the width
// characters at text.
std::uint32_t HexFieldValue(const char* text, std::uint32_t width);

// Writes value in upper-case hexadecimal, at least minDigits digits with
// leading zeros, as snprintf's "%0*X" does; returns the digits written (at
// most 8) and writes no NUL.
std::uint32_t FormatHex(std::uint32_t value, std::uint32_t minDigits, char* out);

}  // namespace rio
