/*
 * Reads a station file written in TOML into a Station: its buses, its modules with their
 * variables, and optional [mqtt], [modbus] and [http] sections. Parse runs the TOML syntax parse,
 * then one Read function per section or table entry, then CrossCheck for rules that span entries.
 * Every step reports faults through a shared Reader, which appends to the caller's error list and
 * lets checking go on. Any error added during the call makes Parse return nullopt, with those new
 * errors sorted by line. Load reads a file into memory for Parse, and Format turns one error into
 * a "path:line: message" line.
 */
#include "station/station.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include <arpa/inet.h>

#include "host/value_text.h"

namespace station {
namespace {

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Collects errors while reading one file; every check goes on after a fault so
// that the user sees all faults of the file at once.
class Reader {
 public:
  // errors_ refers to the caller's vector, so errors from earlier calls stay in it. This is why
  // Parse compares Count() before and after to tell whether this file added any.
  explicit Reader(std::vector<Error>& errors) : errors_(errors) {}

  void Add(int line, std::string message) { errors_.push_back({line, std::move(message)}); }
  std::size_t Count() const { return errors_.size(); }

  // Reports keys of a table that are not in allowed (a misspelt key would
  // otherwise be ignored silently).
  void CheckKeys(const toml::table& table, std::initializer_list<const char*> allowed,
                 const std::string& where) {
    // Each key not in allowed gives one error at its own line, listing the known keys, for
    // example: unknown key "baudrate" in a [[bus]] (known keys: name, port, ...).
    for (auto&& [key, node] : table) {
      // A lambda may not capture a structured binding in C++17.
      const std::string_view keyText = key.str();
      const bool known = std::any_of(allowed.begin(), allowed.end(),
                                     [&](const char* name) { return keyText == name; });
      if (!known) {
        std::string list;
        for (const char* name : allowed) list += std::string(list.empty() ? "" : ", ") + name;
        Add(LineOf(node), "unknown key \"" + std::string(key.str()) + "\" in " + where +
                              " (known keys: " + list + ")");
      }
    }
  }

  // A string key. Missing: error when required, else the default stays.
  bool String(const toml::table& table, const char* key, int ownerLine, const std::string& where,
              bool required, std::string& out) {
    // Returns true only when the key is present and is a string; an empty string still returns
    // true, so callers check for emptiness themselves. On false, out is left untouched, so the
    // caller's default stays.
    const toml::node* node = table.get(key);
    if (node == nullptr) {
      if (required) Add(ownerLine, where + " has no \"" + key + "\"");
      return false;
    }
    if (!node->is_string()) {
      Add(LineOf(*node), std::string("\"") + key + "\" of " + where + " must be a text in quotes");
      return false;
    }
    out = node->as_string()->get();
    return true;
  }

  // An integer key within [min, max].
  template <class T>
  bool Number(const toml::table& table, const char* key, const std::string& where,
              std::int64_t min, std::int64_t max, T& out, int ownerLine = 0) {
    // An ownerLine of 0 makes the key optional: a missing key adds no error. The range is checked
    // on the 64-bit value before the cast, so T must hold [min, max]. A baud of 10 reports "is 10,
    // allowed 50 to 4000000", and out keeps its earlier value.
    const toml::node* node = table.get(key);
    if (node == nullptr) {
      if (ownerLine != 0) Add(ownerLine, where + " has no \"" + key + "\"");
      return false;
    }
    if (!node->is_integer()) {
      Add(LineOf(*node), std::string("\"") + key + "\" of " + where + " must be a whole number");
      return false;
    }
    const std::int64_t value = node->as_integer()->get();
    if (value < min || value > max) {
      Add(LineOf(*node), std::string("\"") + key + "\" of " + where + " is " +
                             std::to_string(value) + ", allowed " + std::to_string(min) + " to " +
                             std::to_string(max));
      return false;
    }
    out = static_cast<T>(value);
    return true;
  }

  bool Boolean(const toml::table& table, const char* key, const std::string& where, bool& out) {
    // Boolean keys are always optional: a missing key returns false with no error.
    const toml::node* node = table.get(key);
    if (node == nullptr) return false;
    if (!node->is_boolean()) {
      Add(LineOf(*node), std::string("\"") + key + "\" of " + where + " must be true or false");
      return false;
    }
    out = node->as_boolean()->get();
    return true;
  }

  // Also refuses a NUL ("\u0000"): the field would end there.
  void Length(const toml::table& table, const char* key, const std::string& where,
              const std::string& value, std::size_t max) {
    const toml::node* node = table.get(key);
    // The limit is on the string's size in bytes. Both faults can be reported for the same value.
    if (value.size() > max) {
      Add(node != nullptr ? LineOf(*node) : 0,
          std::string("\"") + key + "\" of " + where + " has " + std::to_string(value.size()) +
              " characters, at most " + std::to_string(max) + " fit");
    }
    if (value.find('\0') != std::string::npos) {
      Add(node != nullptr ? LineOf(*node) : 0, std::string("\"") + key + "\" of " + where + " contains a NUL character");
    }
  }

 private:
  std::vector<Error>& errors_;
};

// The tables of an array-of-tables key ([[bus]], [[module]], [[module.variable]]).
std::vector<const toml::table*> TablesOf(Reader& reader, const toml::table& parent,
                                         const char* key, const char* header) {
  // A missing key gives an empty list with no error; CrossCheck reports a station without modules.
  // Any other form, such as bus = "x", gives one error and no tables.
  std::vector<const toml::table*> tables;
  const toml::node* node = parent.get(key);
  if (node == nullptr) return tables;
  const toml::array* array = node->as_array();
  if (array == nullptr || !array->is_array_of_tables()) {
    reader.Add(LineOf(*node), std::string("\"") + key + "\" must be written as [[" + header +
                                  "]] sections, one per entry");
    return tables;
  }
  // as_table is non-null here because is_array_of_tables held for every entry.
  for (const toml::node& entry : *array) tables.push_back(entry.as_table());
  return tables;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A name that is one level of a broker topic.
bool TopicLevel(const std::string& name) {
  return !name.empty() && name.find_first_of("/+#") == std::string::npos && name.find('\0') == std::string::npos;
}

// where starts as an ordinal, "bus 2", and becomes the quoted name once the name is read, so later
// messages name the bus. Optional keys that are left out keep the values bus already holds.
Bus ReadBus(Reader& reader, const toml::table& table, std::size_t index) {
  Bus bus;
  bus.line = LineOf(table);
  std::string where = "bus " + std::to_string(index + 1);
  reader.CheckKeys(table, {"name", "port", "baud", "parity", "data_bits", "stop_bits",
                           "timeout_ms", "char_timeout_ms", "checksum", "echo", "turnaround_ms"},
                   "a [[bus]]");
  if (reader.String(table, "name", bus.line, where, true, bus.name)) {
    if (bus.name.empty()) reader.Add(bus.line, where + " has an empty name");
    where = "bus " + Quoted(bus.name);
  }
  // A present but empty port is reported at the port's line; a missing port is reported at the bus
  // line by String.
  if (reader.String(table, "port", bus.line, where, true, bus.port) && bus.port.empty()) {
    reader.Add(LineOf(*table.get("port")), where + " has an empty port");
  }
  reader.Number(table, "baud", where, 50, 4000000, bus.baud);
  // An unknown spelling is reported, and bus.parity keeps the value it had.
  std::string parity = "none";
  if (reader.String(table, "parity", bus.line, where, false, parity)) {
    if (parity == "none") bus.parity = Parity::kNone;
    else if (parity == "even") bus.parity = Parity::kEven;
    else if (parity == "odd") bus.parity = Parity::kOdd;
    else reader.Add(LineOf(*table.get("parity")),
                    "parity of " + where + " is " + Quoted(parity) + ", use none, even or odd");
  }
  reader.Number(table, "data_bits", where, 7, 8, bus.dataBits);
  reader.Number(table, "stop_bits", where, 1, 2, bus.stopBits);
  reader.Number(table, "timeout_ms", where, 1, 60000, bus.timeoutMs);
  reader.Number(table, "char_timeout_ms", where, 0, 60000, bus.charTimeoutMs);
  reader.Boolean(table, "checksum", where, bus.checksum);
  reader.Boolean(table, "echo", where, bus.echo);
  reader.Number(table, "turnaround_ms", where, 0, kMaxTurnaroundMs, bus.turnaroundMs);
  return bus;
}

// The initial value as the text that the value parser reads.
std::optional<std::string> InitialText(Reader& reader, const toml::node& node,
                                       const std::string& where) {
  // Turns any TOML scalar into the text that host::CheckValue reads: true becomes "1", 7 becomes
  // "7", and 0.1 becomes "0.10000000000000001", whose 17 digits keep the double exact. Dates,
  // arrays and tables are refused.
  if (node.is_string()) return node.as_string()->get();
  if (node.is_boolean()) return std::string(node.as_boolean()->get() ? "1" : "0");
  if (node.is_integer()) return std::to_string(node.as_integer()->get());
  if (node.is_floating_point()) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", node.as_floating_point()->get());
    return std::string(text);
  }
  reader.Add(LineOf(node), "initial value of " + where + " must be a number, true/false or a text");
  return std::nullopt;
}

Variable ReadVariable(Reader& reader, const toml::table& table, const std::string& moduleWhere,
                      std::size_t index) {
  Variable var;
  var.line = LineOf(table);
  std::string where = "variable " + std::to_string(index + 1) + " of " + moduleWhere;
  reader.CheckKeys(table, {"name", "type", "params", "initial", "deadband", "modbus"}, "a [[module.variable]]");
  if (reader.String(table, "name", var.line, where, true, var.name)) {
    if (var.name.empty()) reader.Add(var.line, where + " has an empty name");
    where = "variable " + Quoted(var.name) + " of " + moduleWhere;
    reader.Length(table, "name", where, var.name, kMaxVariableNameLength);
  }
  if (reader.String(table, "type", var.line, where, true, var.typeName)) {
    // A known type name is replaced by the host's own spelling of its code. An unknown type leaves
    // typeCode 0, and the deadband and initial checks below skip their type rules on 0, so one bad
    // type gives no follow-on errors.
    const auto code = host::TypeCodeOf(var.typeName);
    if (code) {
      var.typeCode = *code;
      var.typeName = host::TypeNameOf(*code);
    } else {
      reader.Add(LineOf(*table.get("type")), "unknown type " + Quoted(var.typeName) + " of " +
                                                 where + " (types: " + host::TypeNameList() + ")");
    }
  }
  if (reader.String(table, "params", var.line, where, false, var.params)) {
    var.paramsLine = LineOf(*table.get("params"));
    reader.Length(table, "params", where, var.params, kMaxParamsLength);
  }
  if (const toml::node* deadband = table.get("deadband")) {
    // value<double>() also takes TOML integers. !(*value >= 0) catches NaN as well as negatives,
    // because any comparison with NaN is false.
    const auto value = deadband->value<double>();
    if (!value || !(*value >= 0) || std::isinf(*value)) {
      reader.Add(LineOf(*deadband), "\"deadband\" of " + where + " must be a number 0 or above");
    } else if (var.typeName != "REAL" && var.typeName != "LREAL" && var.typeCode != 0) {
      reader.Add(LineOf(*deadband), "\"deadband\" of " + where + " applies to REAL and LREAL only, not " + var.typeName);
    } else {
      var.deadband = *value;
    }
  }
  // emplace gives Number an object to write into. Any failure, including a missing key (no
  // ownerLine is passed), resets the optional, so modbus holds a value only when a valid address
  // was given.
  if (reader.Number(table, "modbus", where, 0, 65535, var.modbus.emplace())) {
    var.modbusLine = LineOf(*table.get("modbus"));
  } else {
    var.modbus.reset();
  }
  if (const toml::node* initial = table.get("initial")) {
    var.initial = InitialText(reader, *initial, where);
    std::string problem;
    // The initial value is checked only when InitialText produced text and the type is known.
    if (var.initial && var.typeCode != 0 && !host::CheckValue(var.typeCode, *var.initial, &problem)) {
      reader.Add(LineOf(*initial), "initial value of " + where + ": " + problem);
    }
  }
  return var;
}

Module ReadModule(Reader& reader, const toml::table& table, std::size_t index) {
  Module module;
  module.line = LineOf(table);
  std::string where = "module " + std::to_string(index + 1);
  reader.CheckKeys(table, {"name", "bus", "driver", "address", "model", "params", "flags",
                           "watchdog", "variable"}, "a [[module]]");
  if (reader.String(table, "name", module.line, where, true, module.name)) {
    if (module.name.empty()) reader.Add(module.line, where + " has an empty name");
    where = "module " + Quoted(module.name);
  }
  reader.String(table, "bus", module.line, where, true, module.bus);
  if (reader.String(table, "driver", module.line, where, true, module.driver)) {
    module.driverLine = LineOf(*table.get("driver"));
    if (module.driver.empty()) reader.Add(module.driverLine, where + " has an empty driver");
  }
  // address is the only number of a module passed an ownerLine, so it alone is required.
  reader.Number(table, "address", where, 0, kMaxAddress, module.address, module.line);
  if (reader.String(table, "model", module.line, where, true, module.model)) {
    reader.Length(table, "model", where, module.model, kMaxModelLength);
  }
  if (reader.String(table, "params", module.line, where, false, module.params)) {
    module.paramsLine = LineOf(*table.get("params"));
    reader.Length(table, "params", where, module.params, kMaxParamsLength);
  }
  // flags takes the full unsigned 32-bit range.
  reader.Number(table, "flags", where, 0, 0xFFFFFFFFLL, module.flags);
  if (reader.Number(table, "watchdog", where, 0, kMaxWatchdog, module.watchdog)) {
    module.watchdogLine = LineOf(*table.get("watchdog"));
  }
  const auto variables = TablesOf(reader, table, "variable", "module.variable");
  std::set<std::string> names;
  // Variables are read in file order. A duplicate name is reported at its second occurrence, empty
  // names are skipped because they were reported already, and the duplicate is still kept so that
  // its own faults are reported too.
  for (std::size_t i = 0; i < variables.size(); ++i) {
    Variable var = ReadVariable(reader, *variables[i], where, i);
    if (!var.name.empty() && !names.insert(var.name).second) {
      reader.Add(var.line, "variable " + Quoted(var.name) + " appears twice in " + where);
    }
    module.variables.push_back(std::move(var));
  }
  return module;
}

// broker = "mqtt://host:port" or "mqtts://host:port" (port optional).
void ReadBroker(Reader& reader, const std::string& url, int line, Mqtt& mqtt) {
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    rest = url.substr(8);
    mqtt.tls = true;
    mqtt.port = 8883;
  } else {
    reader.Add(line, "broker " + Quoted(url) + " must start with mqtt:// or mqtts://");
    return;
  }
  const std::size_t colon = rest.rfind(':');
  mqtt.host = rest.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    char* end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || value < 1 || value > 65535) {
      reader.Add(line, "broker " + Quoted(url) + ": the port must be 1 to 65535");
      return;
    }
    mqtt.port = static_cast<unsigned>(value);
  }
  // A host containing '/' or a space is refused, for example one that carries a path.
  if (mqtt.host.empty() || mqtt.host.find_first_of("/ ") != std::string::npos) {
    reader.Add(line, "broker " + Quoted(url) + " has no host name (mqtt://host:port)");
  }
}

std::optional<Mqtt> ReadMqtt(Reader& reader, const toml::table& root) {
  const toml::node* node = root.get("mqtt");
  if (node == nullptr) return std::nullopt;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    reader.Add(LineOf(*node), "\"mqtt\" must be written as an [mqtt] section");
    return std::nullopt;
  }
  Mqtt mqtt;
  mqtt.line = LineOf(*table);
  const std::string where = "[mqtt]";
  reader.CheckKeys(*table, {"broker", "client_id", "group_id", "edge_node_id", "keepalive_s", "username",
                            "password", "password_file", "ca_file", "cert_file", "key_file",
                            "primary_host_id", "commands", "buffer_bytes"},
                   where);
  // A password written in the file is refused outright, whatever else is set.
  if (const toml::node* password = table->get("password")) {
    reader.Add(LineOf(*password), "[mqtt] takes no password: put it in a file readable only by the "
                                  "host's user and name it with password_file");
  }
  std::string broker;
  if (reader.String(*table, "broker", mqtt.line, where, true, broker)) {
    ReadBroker(reader, broker, LineOf(*table->get("broker")), mqtt);
  }
  // Topic levels: a separator or a wildcard would put the node's messages
  // under another node's topics.
  auto level = [&](const char* key, bool required, std::string& out) {
    // String checks presence and kind; TopicLevel then refuses an empty value or one holding / + #
    // or NUL.
    if (reader.String(*table, key, mqtt.line, where, required, out) && !TopicLevel(out)) {
      reader.Add(LineOf(*table->get(key)), std::string("\"") + key + "\" of [mqtt] must be a non-empty "
                                           "name without / + or #");
    }
  };
  level("group_id", true, mqtt.groupId);
  level("edge_node_id", true, mqtt.edgeNodeId);
  level("primary_host_id", false, mqtt.primaryHostId);
  // Without a client_id the default is built as group/edge_node_id; if either part was invalid,
  // that fault has already been reported.
  if (!reader.String(*table, "client_id", mqtt.line, where, false, mqtt.clientId)) {
    mqtt.clientId = mqtt.groupId + "/" + mqtt.edgeNodeId;
  } else if (mqtt.clientId.empty() || mqtt.clientId.size() > 65535) {
    reader.Add(LineOf(*table->get("client_id")), "\"client_id\" of [mqtt] must not be empty");
  }
  reader.Number(*table, "keepalive_s", where, 5, 65535, mqtt.keepaliveS);
  reader.String(*table, "username", mqtt.line, where, false, mqtt.username);
  reader.String(*table, "password_file", mqtt.line, where, false, mqtt.passwordFile);
  reader.String(*table, "ca_file", mqtt.line, where, false, mqtt.caFile);
  reader.String(*table, "cert_file", mqtt.line, where, false, mqtt.certFile);
  reader.String(*table, "key_file", mqtt.line, where, false, mqtt.keyFile);
  // These checks run after all the strings are read, so the order of the keys in the file does not
  // matter.
  if (!mqtt.tls && (!mqtt.caFile.empty() || !mqtt.certFile.empty() || !mqtt.keyFile.empty())) {
    reader.Add(mqtt.line, "[mqtt] names TLS files, but the broker is not mqtts://");
  }
  if (mqtt.certFile.empty() != mqtt.keyFile.empty()) {
    reader.Add(mqtt.line, "[mqtt] needs both cert_file and key_file, or neither");
  }
  if (!mqtt.passwordFile.empty() && mqtt.username.empty()) {
    reader.Add(LineOf(*table->get("password_file")), "[mqtt] has a password_file but no username");
  }
  reader.Boolean(*table, "commands", where, mqtt.commands);
  // buffer_bytes may be 0 to 2^32 inclusive.
  reader.Number(*table, "buffer_bytes", where, 0, std::int64_t{1} << 32, mqtt.bufferBytes);
  return mqtt;
}

// listen = "A.B.C.D:PORT"
void ReadListen(Reader& reader, const std::string& text, int line, Modbus& modbus) {
  // Splits at the last colon, and the host part must be a dotted IPv4 address. Nothing in modbus
  // changes unless both parts are valid.
  const std::size_t colon = text.rfind(':');
  const std::string host = text.substr(0, colon);
  in_addr address{};
  if (colon == std::string::npos || inet_pton(AF_INET, host.c_str(), &address) != 1) {
    reader.Add(line, "listen " + Quoted(text) + " must be an IPv4 address and a port, such as \"127.0.0.1:1502\"");
    return;
  }
  const std::string port = text.substr(colon + 1);
  char* end = nullptr;
  const unsigned long value = std::strtoul(port.c_str(), &end, 10);
  if (port.empty() || *end != '\0' || value < 1 || value > 65535) {
    reader.Add(line, "listen " + Quoted(text) + ": the port must be 1 to 65535");
    return;
  }
  modbus.listenHost = host;
  modbus.listenAddress = ntohl(address.s_addr);
  modbus.port = static_cast<unsigned>(value);
}

// "10.0.0.0/8", or one address ("192.168.1.20", the same as /32).
bool ReadRange(const std::string& text, AddressRange& range, std::string* problem) {
  // Without a slash, substr takes the whole text and the prefix stays 32.
  const std::size_t slash = text.find('/');
  in_addr address{};
  if (inet_pton(AF_INET, text.substr(0, slash).c_str(), &address) != 1) {
    *problem = "is not an IPv4 address or range (such as \"10.0.0.0/8\")";
    return false;
  }
  range.network = ntohl(address.s_addr);
  range.prefix = 32;
  if (slash != std::string::npos) {
    const std::string bits = text.substr(slash + 1);
    char* end = nullptr;
    const unsigned long prefix = std::strtoul(bits.c_str(), &end, 10);
    if (bits.empty() || *end != '\0' || prefix > 32) {
      *problem = "has a prefix length that is not 0 to 32";
      return false;
    }
    range.prefix = static_cast<unsigned>(prefix);
  }
  const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
  if ((range.network & ~mask) != 0) {
    // "10.0.0.1/8" is most likely a typing error for a host or for 10.0.0.0/8.
    *problem = "has bits set after its prefix";
    return false;
  }
  return true;
}

std::optional<Modbus> ReadModbus(Reader& reader, const toml::table& root) {
  const toml::node* node = root.get("modbus");
  if (node == nullptr) return std::nullopt;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    reader.Add(LineOf(*node), "\"modbus\" must be written as a [modbus] section");
    return std::nullopt;
  }
  Modbus modbus;
  modbus.line = LineOf(*table);
  const std::string where = "[modbus]";
  reader.CheckKeys(*table, {"listen", "unit_id", "allow", "writes", "word_order", "max_clients"}, where);
  std::string listen;
  if (reader.String(*table, "listen", modbus.line, where, false, listen)) {
    ReadListen(reader, listen, LineOf(*table->get("listen")), modbus);
  }
  reader.Number(*table, "unit_id", where, 1, 255, modbus.unitId);
  if (const toml::node* allow = table->get("allow")) {
    const toml::array* ranges = allow->as_array();
    if (ranges == nullptr) {
      reader.Add(LineOf(*allow), "\"allow\" of [modbus] must be a list of address ranges, such as [\"127.0.0.1/32\"]");
    } else {
      // A given allow list replaces whatever the Modbus value started with. A bad entry is
      // reported and left out, and allow = [] leaves the list empty.
      modbus.allow.clear();
      for (const toml::node& entry : *ranges) {
        AddressRange range;
        std::string problem;
        if (!entry.is_string()) {
          reader.Add(LineOf(entry), "\"allow\" of [modbus] takes address ranges in quotes");
        } else if (!ReadRange(entry.as_string()->get(), range, &problem)) {
          reader.Add(LineOf(entry), "allow " + Quoted(entry.as_string()->get()) + " " + problem);
        } else {
          modbus.allow.push_back(range);
        }
      }
    }
  }
  reader.Boolean(*table, "writes", where, modbus.writes);
  std::string order;
  if (reader.String(*table, "word_order", modbus.line, where, false, order)) {
    // "little" sets wordsLittle, "big" leaves it as it was, and any other word is reported.
    if (order == "little") modbus.wordsLittle = true;
    else if (order != "big") reader.Add(LineOf(*table->get("word_order")),
                                        "word_order of [modbus] is " + Quoted(order) + ", use \"big\" or \"little\"");
  }
  reader.Number(*table, "max_clients", where, 1, 1000, modbus.maxClients);
  return modbus;
}

std::optional<Http> ReadHttp(Reader& reader, const toml::table& root) {
  const toml::node* node = root.get("http");
  if (node == nullptr) return std::nullopt;
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    reader.Add(LineOf(*node), "\"http\" must be written as an [http] section");
    return std::nullopt;
  }
  Http http;
  http.line = LineOf(*table);
  const std::string where = "[http]";
  reader.CheckKeys(*table, {"listen", "token", "token_file"}, where);
  // A token written in the file is refused outright.
  if (const toml::node* token = table->get("token")) {
    reader.Add(LineOf(*token), "[http] takes no token: put it in a file readable only by the host's user "
                               "and name it with token_file");
  }
  std::string listen;
  if (reader.String(*table, "listen", http.line, where, false, listen)) {
    std::string error;
    // ParseListen accepts IPv6 in brackets and port 0. When listen is a bare port, http.host keeps
    // its earlier value.
    if (!ParseListen(listen, &http.host, &http.port, &error)) {
      reader.Add(LineOf(*table->get("listen")), "\"listen\" of [http]: " + error);
    }
  }
  if (reader.String(*table, "token_file", http.line, where, false, http.tokenFile) && http.tokenFile.empty()) {
    reader.Add(LineOf(*table->get("token_file")), "\"token_file\" of [http] must not be empty");
  }
  return http;
}

// Checks between entries: unique names, known buses, one module per address.
void CrossCheck(Reader& reader, Station& st) {
  // Empty names are skipped because their tables already reported them. A duplicate is reported at
  // its later entry.
  std::set<std::string> busNames;
  for (const Bus& bus : st.buses) {
    if (!bus.name.empty() && !busNames.insert(bus.name).second) {
      reader.Add(bus.line, "bus name " + Quoted(bus.name) + " is used twice");
    }
  }
  std::set<std::string> moduleNames;
  std::set<std::pair<std::size_t, unsigned>> addresses;
  for (Module& module : st.modules) {
    if (!module.name.empty() && !moduleNames.insert(module.name).second) {
      reader.Add(module.line, "module name " + Quoted(module.name) + " is used twice");
    }
    const auto bus = std::find_if(st.buses.begin(), st.buses.end(),
                                  [&](const Bus& b) { return b.name == module.bus; });
    // A module without a matching bus is skipped for the address check and keeps its busIndex.
    if (bus == st.buses.end()) {
      if (!module.bus.empty() || st.buses.empty()) {
        reader.Add(module.line, "module " + Quoted(module.name) + " names bus " +
                                    Quoted(module.bus) + ", which is not defined");
      }
      continue;
    }
    module.busIndex = static_cast<std::size_t>(bus - st.buses.begin());
    // Addresses must be unique per bus, by the pair (busIndex, address); the same address on two
    // buses is allowed.
    if (!addresses.insert({module.busIndex, module.address}).second) {
      reader.Add(module.line, "module " + Quoted(module.name) + ": address " +
                                  std::to_string(module.address) + " is already used on bus " +
                                  Quoted(bus->name));
    }
  }
  if (st.modules.empty()) reader.Add(0, "the station has no [[module]]");
  // Module names must be topic levels only when an [mqtt] section exists.
  if (st.mqtt) {
    for (const Module& module : st.modules) {
      if (!module.name.empty() && !TopicLevel(module.name)) {
        reader.Add(module.line, "module " + Quoted(module.name) + " is published to the broker under its name, "
                                "which must not contain / + or #");
      }
    }
  }
}

}  // namespace

bool AddressRange::Contains(std::uint32_t address) const {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == network;
}

bool ParseListen(const std::string& text, std::string* host, unsigned* port, std::string* error) {
  std::string address;
  std::string portText = text;
  // Three forms are accepted: "[v6]:port", "host:port" and a port alone. For a bare port there is
  // no colon, so the whole text is the port and the address stays empty. "[::1]:8080" gives host
  // "::1" and port 8080.
  if (!text.empty() && text[0] == '[') {  // [v6 address]:port
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = Quoted(text) + " is not [ADDRESS]:PORT";
      return false;
    }
    address = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    portText = text.substr(colon + 1);
    // An address that still holds a colon is unbracketed IPv6, which is refused.
    if (address.find(':') != std::string::npos) {
      *error = Quoted(text) + ": write an IPv6 address in brackets, [ADDRESS]:PORT";
      return false;
    }
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(portText.c_str(), &end, 10);
  // The port must be digits only, so "+80" and " 80" are refused even though strtoul would read
  // them. Port 0 is allowed.
  if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos || *end != '\0' ||
      value > 65535) {
    *error = Quoted(text) + ": the port must be 0 to 65535 (0: any free port)";
    return false;
  }
  // With a colon present, the address must be non-empty and free of spaces, tabs, slashes and
  // brackets: ":8080" and "[]:80" are refused.
  if (text.find(':') != std::string::npos &&
      (address.empty() || address.find_first_of(" \t/[]") != std::string::npos)) {
    *error = Quoted(text) + " names no address (ADDRESS:PORT, or PORT alone)";
    return false;
  }
  // host is written only when an address was given, so a bare port keeps the caller's host.
  if (!address.empty()) *host = address;
  *port = static_cast<unsigned>(value);
  return true;
}

// First match by a linear search. After a successful Parse, module names are unique. The pointer
// refers into modules and holds only while that vector is unchanged.
const Module* Station::FindModule(std::string_view name) const {
  for (const Module& module : modules) {
    if (module.name == name) return &module;
  }
  return nullptr;
}

// Searches only the given module's variables and uses no other state of the Station.
const Variable* Station::FindVariable(const Module& module, std::string_view name) const {
  for (const Variable& var : module.variables) {
    if (var.name == name) return &var;
  }
  return nullptr;
}

std::optional<Station> Parse(std::string_view text, const std::string& sourceName,
                             std::vector<Error>& errors) {
  Reader reader(errors);
  const std::size_t before = reader.Count();
  toml::table root;
  try {
    // A syntax error stops the parse at once with a single error, because toml::parse throws and
    // no other checks can run without a tree.
    root = toml::parse(text, sourceName);
  } catch (const toml::parse_error& error) {
    reader.Add(static_cast<int>(error.source().begin.line),
               "TOML syntax: " + std::string(error.description()));
    return std::nullopt;
  }
  Station st;
  st.path = sourceName;
  // The sections are read before the array tables, and CrossCheck runs last because it needs every
  // bus and module.
  reader.CheckKeys(root, {"bus", "module", "mqtt", "modbus", "http"}, "the station file");
  st.mqtt = ReadMqtt(reader, root);
  st.modbus = ReadModbus(reader, root);
  st.http = ReadHttp(reader, root);
  const auto buses = TablesOf(reader, root, "bus", "bus");
  for (std::size_t i = 0; i < buses.size(); ++i) st.buses.push_back(ReadBus(reader, *buses[i], i));
  const auto modules = TablesOf(reader, root, "module", "module");
  for (std::size_t i = 0; i < modules.size(); ++i) {
    st.modules.push_back(ReadModule(reader, *modules[i], i));
  }
  CrossCheck(reader, st);
  if (reader.Count() != before) {
    // Only the errors added by this call are sorted, so earlier entries keep their place. The sort
    // is stable, so errors on the same line stay in the order they were found, and line-0 errors
    // come first.
    std::stable_sort(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end(),
                     [](const Error& a, const Error& b) { return a.line < b.line; });
    return std::nullopt;
  }
  return st;
}

std::optional<Station> Load(const std::string& path, std::vector<Error>& errors) {
  // Opened in binary mode so that the parser receives the bytes unchanged; the whole file is read
  // into memory.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    errors.push_back({0, "cannot open the station file"});
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return Parse(text.str(), path, errors);
}

std::string Format(const std::string& path, const Error& error) {
  if (error.line <= 0) return path + ": " + error.message;
  return path + ":" + std::to_string(error.line) + ": " + error.message;
}

}  // namespace station
