// A variable's value as Modbus registers and back. Bytes within a register
// are high byte first, as the protocol has them; the words of a value wider
// than a register come high word first ("big") or low word first
// ("little"), as the station's word_order says. SINT and USINT take one
// register each, sign- or zero-extended.
#pragma once

#include <cstdint>
#include <string>

namespace modbusmap {

// value: the variable's bytes as it holds them (little-endian).
void ToRegisters(std::uint8_t typeCode, const std::uint8_t* value, bool wordsLittle, std::uint16_t* registers);

// The text the write path takes for these registers. It may name a value
// the type cannot hold ("300" for a SINT, "nan" for a REAL): the write path
// refuses it.
std::string FromRegisters(std::uint8_t typeCode, const std::uint16_t* registers, bool wordsLittle);

}  // namespace modbusmap
