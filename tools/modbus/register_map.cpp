/*
 * Gives each served station variable, and each module's Connect State and Module State, a place in
 * one of the four Modbus tables, and prints the result as an aligned table or as CSV. Build
 * collects candidates in file order. It places the ones with explicit addresses first, checking
 * range and overlap, then packs the rest after a per-table cursor, with one Occupancy per table
 * tracking who holds each address. The placed entries keep file order and are indexed per table by
 * address, so Find can binary-search them. Rows turns the map into sorted rows that both printers
 * use.
 */
#include "modbus/register_map.h"

#include <algorithm>
#include <cstdio>

#include "host/host_tree.h"
#include "host/value_text.h"

namespace modbusmap {
namespace {

constexpr const char* kConnectState = "Connect State";
constexpr const char* kModuleState = "Module State";

std::size_t TableIndex(Table table) { return static_cast<std::size_t>(table); }

// One entry before placement; line is where its errors point.
struct Candidate {
  Entry entry;
  bool explicitAddress = false;
  int line = 0;  // of the address (explicit) or of the variable or module
};

// Who holds each address of one table while the map is built.
class Occupancy {
 public:
  // One owner slot for every protocol address of the table, all free at first.
  Occupancy() : owner_(kAddresses, kFree) {}
  // The candidate index already in [address, address + width), or kFree.
  std::size_t Holder(std::uint32_t address, unsigned width) const {
    // Linear scan of the range; every caller has already kept address + width within the table.
    for (std::uint32_t a = address; a < address + width; ++a) {
      if (owner_[a] != kFree) return owner_[a];
    }
    return kFree;
  }
  void Take(std::uint32_t address, unsigned width, std::size_t candidate) {
    std::fill(owner_.begin() + address, owner_.begin() + address + width, candidate);
  }
  static constexpr std::size_t kFree = static_cast<std::size_t>(-1);

 private:
  std::vector<std::size_t> owner_;
};

std::string Describe(const station::Station& station, const Entry& entry) {
  return "module \"" + ModuleName(station, entry) + "\" variable \"" + VariableName(station, entry) + "\"";
}

// Quotes only fields that hold a comma, quote or newline, doubling inner quotes: a"b becomes
// "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

const char* TableName(Table table) {
  switch (table) {
    case Table::kCoil: return "coil";
    case Table::kDiscreteInput: return "discrete input";
    case Table::kInputRegister: return "input register";
    default: return "holding register";
  }
}

bool IsBitTable(Table table) { return table == Table::kCoil || table == Table::kDiscreteInput; }

unsigned RegistersOf(std::uint8_t typeCode) {
  if (typeCode == host::kTypeString) return 0;
  const std::size_t size = host::ValueSize(typeCode);
  // Two bytes per register, with one register as the floor: 1 or 2 bytes take 1 register, 4 take
  // 2, 8 take 4; a type of size 0 is not served.
  return size == 0 ? 0 : static_cast<unsigned>(std::max<std::size_t>(size / 2, 1));
}

std::string ModuleName(const station::Station& station, const Entry& entry) {
  return station.modules[entry.module].name;
}

std::string VariableName(const station::Station& station, const Entry& entry) {
  switch (entry.source) {
    case Source::kConnectState: return kConnectState;
    case Source::kModuleState: return kModuleState;
    default: return station.modules[entry.module].variables[entry.variable].name;
  }
}

RegisterMap RegisterMap::Build(const station::Station& station, const Writable& writable,
                               std::vector<station::Error>& errors) {
  RegisterMap map;
  // Word order comes from the [modbus] table and is big when that table is absent.
  map.wordsLittle_ = station.modbus && station.modbus->wordsLittle;
  std::vector<Candidate> candidates;
  for (std::size_t m = 0; m < station.modules.size(); ++m) {
    const station::Module& module = station.modules[m];
    bool ownConnectState = false;
    for (std::size_t v = 0; v < module.variables.size(); ++v) {
      const station::Variable& var = module.variables[v];
      // The module's own variable of this name replaces the synthetic Connect State; the flag is
      // complete by the time the loop after this one adds the synthetic entries.
      ownConnectState = ownConnectState || var.name == kConnectState;
      const unsigned width = RegistersOf(var.typeCode);
      // STRING and other zero-width types are set aside for the printed map; it is an error only
      // when such a variable asks for a Modbus address.
      if (width == 0) {
        map.notServed_.emplace_back(m, v);
        if (var.modbus) {
          errors.push_back({var.modbusLine, "variable \"" + var.name + "\" of module \"" + module.name +
                                                "\" is a " + var.typeName + ", which the Modbus server does not serve"});
        }
        continue;
      }
      Candidate c;
      c.entry.writable = writable(module, var);
      const bool bit = var.typeCode == host::kTypeBool;
      // Writability picks the table: a writable BOOL is a coil and a read-only one a discrete
      // input, and numbers go to holding or input registers the same way.
      c.entry.table = bit ? (c.entry.writable ? Table::kCoil : Table::kDiscreteInput)
                          : (c.entry.writable ? Table::kHoldingRegister : Table::kInputRegister);
      c.entry.width = width;
      c.entry.module = m;
      c.entry.variable = v;
      c.entry.typeCode = var.typeCode;
      c.explicitAddress = var.modbus.has_value();
      c.entry.address = var.modbus.value_or(0);
      c.line = c.explicitAddress ? var.modbusLine : var.line;
      candidates.push_back(c);
    }
    // The two synthetic entries are one-register UINT input registers with no explicit address, so
    // the automatic pass packs them right after the module's own variables.
    for (Source source : {Source::kConnectState, Source::kModuleState}) {
      if (source == Source::kConnectState && ownConnectState) continue;
      Candidate c;
      c.entry.source = source;
      c.entry.module = m;
      c.entry.typeCode = host::kTypeUInt16;
      c.line = module.line;
      candidates.push_back(c);
    }
  }

  std::vector<Occupancy> tables(kTables);
  std::vector<bool> placed(candidates.size(), false);
  // Explicit addresses go first, so automatic packing can never take a place a variable asked for;
  // between two explicit ones, the earlier in the file wins an overlap.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    if (!c.explicitAddress) continue;
    const Entry& e = c.entry;
    // For example, an LINT at 65534 would need addresses 65534 to 65537 and is refused.
    if (e.address + e.width > kAddresses) {
      errors.push_back({c.line, Describe(station, e) + ": Modbus address " + std::to_string(e.address) +
                                    " with its " + std::to_string(e.width) + " registers runs past 65535"});
      continue;
    }
    Occupancy& table = tables[TableIndex(e.table)];
    const std::size_t holder = table.Holder(e.address, e.width);
    if (holder != Occupancy::kFree) {
      errors.push_back({c.line, Describe(station, e) + ": Modbus address " + std::to_string(e.address) + " (" +
                                    TableName(e.table) + ") overlaps " + Describe(station, candidates[holder].entry) +
                                    " at line " + std::to_string(candidates[holder].line)});
      continue;
    }
    table.Take(e.address, e.width, i);
    placed[i] = true;
  }
  // The next address to try in each table; it only moves forward, so a gap left behind an earlier
  // automatic entry is not filled later.
  std::uint32_t cursor[kTables] = {};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    if (c.explicitAddress) continue;
    Entry& e = c.entry;
    const std::size_t t = TableIndex(e.table);
    std::uint32_t address = cursor[t];
    while (address + e.width <= kAddresses && tables[t].Holder(address, e.width) != Occupancy::kFree) ++address;
    if (address + e.width > kAddresses) {
      errors.push_back({c.line, Describe(station, e) + ": no room is left among the " + TableName(e.table) + "s"});
      continue;
    }
    e.address = address;
    tables[t].Take(address, e.width, i);
    cursor[t] = address + e.width;
    placed[i] = true;
  }
  // Refused candidates are dropped here and the rest keep file order, so entry indices differ from
  // candidate indices once any candidate is refused.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (placed[i]) map.entries_.push_back(candidates[i].entry);
  }
  // Builds per-table index lists sorted by start address for Find's binary search; placement rules
  // out overlap, so no two starts in a table are equal.
  for (std::uint32_t i = 0; i < map.entries_.size(); ++i) map.byAddress_[TableIndex(map.entries_[i].table)].push_back(i);
  for (auto& index : map.byAddress_) {
    std::sort(index.begin(), index.end(),
              [&](std::uint32_t a, std::uint32_t b) { return map.entries_[a].address < map.entries_[b].address; });
  }
  return map;
}

const Entry* RegisterMap::Find(Table table, std::uint32_t address) const {
  const auto& index = byAddress_[TableIndex(table)];
  // The last entry that starts at or before the address.
  auto it = std::upper_bound(index.begin(), index.end(), address,
                             [&](std::uint32_t a, std::uint32_t i) { return a < entries_[i].address; });
  if (it == index.begin()) return nullptr;
  const Entry& entry = entries_[*(it - 1)];
  // An address before the first entry, or past the end of the nearest one (address 7 after a DINT
  // at 5, which covers 5-6), finds nothing.
  return address < entry.address + entry.width ? &entry : nullptr;
}

namespace {

struct Row {
  std::string address, table, module, variable, type, registers, access;
};

std::vector<Row> Rows(const station::Station& station, const RegisterMap& map) {
  std::vector<const Entry*> sorted;
  for (const Entry& entry : map.Entries()) sorted.push_back(&entry);
  // Sorts by table, in the order coil, discrete input, input register, holding register, then by
  // address.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
    return a->table != b->table ? a->table < b->table : a->address < b->address;
  });
  const bool writes = station.modbus && station.modbus->writes;
  std::vector<Row> rows;
  for (const Entry* e : sorted) {
    Row row;
    row.address = std::to_string(e->address);
    // A value of several registers shows its span, such as 10-11 for a DINT at 10.
    if (e->width > 1) row.address += "-" + std::to_string(e->address + e->width - 1);
    row.table = TableName(e->table);
    row.module = ModuleName(station, *e);
    row.variable = VariableName(station, *e);
    row.type = host::TypeNameOf(e->typeCode);
    row.registers = IsBitTable(e->table) ? "bit" : std::to_string(e->width);
    // A writable entry served while writes are off is marked, so the engineer sees why writes are
    // refused.
    row.access = !e->writable ? "read" : writes ? "read/write" : "read (writes off)";
    rows.push_back(row);
  }
  // Unserved variables come last, with dashes, in the order Build met them.
  for (const auto& [m, v] : map.NotServed()) {
    const station::Variable& var = station.modules[m].variables[v];
    rows.push_back({"-", "-", station.modules[m].name, var.name, var.typeName, "-", "not served"});
  }
  return rows;
}

}  // namespace

std::string MapText(const station::Station& station, const RegisterMap& map) {
  // Without a [modbus] table, the header shows the default settings and says so.
  const station::Modbus config = station.modbus.value_or(station::Modbus());
  std::string text = "Modbus TCP " + config.listenHost + ":" + std::to_string(config.port) +
                     "  unit " + std::to_string(config.unitId) + "  word order " +
                     (config.wordsLittle ? "little (low word first)" : "big (high word first)") +
                     "  writes " + (config.writes ? "on" : "off") +
                     (station.modbus ? "" : "  (no [modbus] table: the defaults)") +
                     "\naddresses are protocol addresses from 0 (register 40001 of an HMI is holding register 0)\n\n";
  const std::vector<Row> rows = Rows(station, map);
  // Each column starts as wide as its heading and grows to fit its longest field.
  std::size_t widths[7] = {7, 5, 6, 8, 4, 4, 6};
  for (const Row& r : rows) {
    const std::string* fields[] = {&r.address, &r.table, &r.module, &r.variable, &r.type, &r.registers, &r.access};
    for (std::size_t i = 0; i < 7; ++i) widths[i] = std::max(widths[i], fields[i]->size());
  }
  auto line = [&](const std::string* fields[7]) {
    std::string out;
    for (std::size_t i = 0; i < 7; ++i) {
      out += *fields[i];
      // Every column but the last is padded to its width plus two spaces; the last is not padded.
      if (i + 1 < 7) out += std::string(widths[i] - fields[i]->size() + 2, ' ');
    }
    return out + "\n";
  };
  const std::string head[] = {"ADDRESS", "TABLE", "MODULE", "VARIABLE", "TYPE", "REGS", "ACCESS"};
  const std::string* headFields[] = {&head[0], &head[1], &head[2], &head[3], &head[4], &head[5], &head[6]};
  text += line(headFields);
  for (const Row& r : rows) {
    const std::string* fields[] = {&r.address, &r.table, &r.module, &r.variable, &r.type, &r.registers, &r.access};
    text += line(fields);
  }
  return text;
}

std::string MapCsv(const station::Station& station, const RegisterMap& map) {
  std::string text = "address,table,module,variable,type,registers,access\n";
  for (const Row& r : Rows(station, map)) {
    // The first address: the registers column gives the count.
    const std::string first = r.address.size() > 1 ? r.address.substr(0, r.address.find('-')) : r.address;
    text += first + "," + CsvField(r.table) + "," + CsvField(r.module) + "," + CsvField(r.variable) +
            "," + r.type + "," + r.registers + "," + r.access + "\n";
  }
  return text;
}

}  // namespace modbusmap
