// Where each station variable sits on the Modbus server: the four tables
// of the protocol, filled from the station in file order so that the same
// file always gives the same addresses.
//
//   BOOL, read-only      discrete input     one bit
//   BOOL, writable       coil               one bit
//   number, read-only    input register     1 (8/16 bits), 2 (32) or 4 (64) registers
//   number, writable     holding register   the same
//   per module           input registers    "Connect State" (when the station has
//                                           no variable of that name), "Module State"
//
// Writable: what the writable predicate says (iohost asks the catalogue's
// roles: outputs, settings, clears and resets). STRING variables are not
// served: a register table has no place for a text of up to 255 characters
// that an HMI could read consistently.
//
// A variable may name its own address (`modbus = 100`); the others take the
// next free addresses after the previous automatic one in their table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station/station.h"

namespace modbusmap {

enum class Table { kCoil, kDiscreteInput, kInputRegister, kHoldingRegister };
constexpr std::size_t kTables = 4;
constexpr std::uint32_t kAddresses = 65536;

// What an entry serves besides a station variable.
enum class Source { kVariable, kConnectState, kModuleState };

// Values of "Module State".
enum ModuleState : std::uint16_t {
  kStateWaiting = 0,      // no exchange yet
  kStateOnline = 1,
  kStateLost = 2,         // more failures in a row than the module's failure limit
  kStateNotInitialised = 3,
};
// "Connect State" before the module's first exchange.
constexpr std::uint16_t kNoConnectState = 0xFFFF;

struct Entry {
  Table table = Table::kInputRegister;
  std::uint32_t address = 0;
  unsigned width = 1;           // registers (1 for a bit)
  Source source = Source::kVariable;
  std::size_t module = 0;       // index into Station::modules
  std::size_t variable = 0;     // index into the module's variables (kVariable)
  std::uint8_t typeCode = 0;    // the variable's type (UINT for the module's own registers)
  bool writable = false;
};

class RegisterMap {
 public:
  using Writable = std::function<bool(const station::Module&, const station::Variable&)>;

  // Errors with their lines: an explicit address that runs past the end
  // of its table or overlaps another variable's.
  static RegisterMap Build(const station::Station& station, const Writable& writable,
                           std::vector<station::Error>& errors);

  const std::vector<Entry>& Entries() const { return entries_; }
  // The entry that holds this address of the table; null when none does.
  const Entry* Find(Table table, std::uint32_t address) const;
  // Variables left out (STRING), for the printed map.
  const std::vector<std::pair<std::size_t, std::size_t>>& NotServed() const { return notServed_; }
  bool WordsLittle() const { return wordsLittle_; }

 private:
  std::vector<Entry> entries_;
  // Per table, sorted by address: entry indices.
  std::vector<std::uint32_t> byAddress_[kTables];
  std::vector<std::pair<std::size_t, std::size_t>> notServed_;
  bool wordsLittle_ = false;
};

const char* TableName(Table table);
bool IsBitTable(Table table);
// Registers a value of the type takes (0: not served).
unsigned RegistersOf(std::uint8_t typeCode);

// Module and variable names of an entry.
std::string ModuleName(const station::Station& station, const Entry& entry);
std::string VariableName(const station::Station& station, const Entry& entry);

// The map as an HMI engineer types it in: one row per entry.
std::string MapText(const station::Station& station, const RegisterMap& map);
std::string MapCsv(const station::Station& station, const RegisterMap& map);

}  // namespace modbusmap
