/*
 * Converts between the station's values, held as text, and Sparkplug B protobuf metrics, builds
 * and splits broker topics, and vets incoming commands. Station type names map to Sparkplug data
 * type codes through a small table. SetValue fills a metric from image text, and ValueText turns a
 * metric back into text, re-reading signed integers from their bit patterns through IntegerText.
 * CommandText checks a metric's declared datatype, value field and range before reusing ValueText.
 * CheckDeviceCommand runs every metric of a decoded DCMD through CommandText and host::CheckValue,
 * and keeps the writes only if all of them pass.
 */
#include "sparkplug/sparkplug_codec.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <google/protobuf/stubs/logging.h>

#include "host/value_text.h"

namespace sparkplug {
namespace {

// Pairs a station type name, spelt as host::TypeNameOf returns it, with its Sparkplug data type
// code; DataTypeOf searches kIecTypes linearly.
struct IecType {
  const char* name;
  std::uint32_t datatype;
};

constexpr IecType kIecTypes[] = {
    {"BOOL", kBoolean}, {"SINT", kInt8},    {"INT", kInt16},   {"DINT", kInt32},
    {"LINT", kInt64},   {"USINT", kUInt8},  {"UINT", kUInt16}, {"UDINT", kUInt32},
    {"ULINT", kUInt64}, {"REAL", kFloat},   {"LREAL", kDouble}, {"STRING", kString},
};

// These tests rely on the enum order: Int8..Int64 are 1..4 and UInt8..UInt64 are 5..8. IsLong
// picks the types carried in the 64-bit long_value field. DateTime is long but not an integer, so
// SetValue and CommandText both refuse it.
bool IsSigned(std::uint32_t datatype) { return datatype >= kInt8 && datatype <= kInt64; }
bool IsLong(std::uint32_t datatype) { return datatype == kInt64 || datatype == kUInt64 || datatype == kDateTime; }
bool IsInteger(std::uint32_t datatype) { return datatype >= kInt8 && datatype <= kUInt64; }

// printf-style formatting into a 64-byte buffer; the attribute lets the compiler check the
// arguments against the format. The %.*g texts built here, at most 17 significant digits, fit in
// it.
std::string Number(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Number(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Reals as the shortest text that reads back as the same value, the way the
// station image writes them, so the write path sees what was sent.
std::string RealText(double value, int digits) {
  // NaN and the infinities get fixed spellings. A NaN never compares equal to itself, so the
  // round-trip loop below could never accept one.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Tries 1, 2, ... significant digits and returns the first text that parses back to the same
  // value. For the float 0.1, "%.1g" gives "0.1", and strtof("0.1") equals it, so the result is
  // "0.1" rather than "0.100000001".
  for (int precision = 1; precision <= digits; ++precision) {
    std::string text = Number("%.*g", precision, value);
    // A digits value of 9 or less means the value came from a float field. Comparing in float
    // precision lets 0.1f stop at "0.1", where a double comparison of the widened value would need
    // 9 digits.
    if (digits <= 9 ? std::strtof(text.c_str(), nullptr) == static_cast<float>(value)
                    : std::strtod(text.c_str(), nullptr) == value) {
      return text;
    }
  }
  // Reached only when no shorter precision read back equal; prints the full digit count.
  return Number("%.*g", digits, value);
}

// Sparkplug carries integers in unsigned fields. Casting to the signed type of the variable's
// width recovers the sign: an Int8 of -1 sent as int_value 0xFFFFFFFF becomes "-1". Unsigned types
// print their bits as they are.
std::string IntegerText(std::uint32_t datatype, std::uint64_t bits) {
  switch (datatype) {
    case kInt8: return std::to_string(static_cast<std::int8_t>(bits));
    case kInt16: return std::to_string(static_cast<std::int16_t>(bits));
    case kInt32: return std::to_string(static_cast<std::int32_t>(bits));
    case kInt64: return std::to_string(static_cast<std::int64_t>(bits));
    default: return std::to_string(bits);
  }
}

}  // namespace

// Goes through the station's type name, so a code maps only when its name is listed in kIecTypes;
// any other code gives kUnknown.
std::uint32_t DataTypeOf(std::uint8_t typeCode) {
  const char* name = host::TypeNameOf(typeCode);
  for (const IecType& type : kIecTypes) {
    if (std::strcmp(type.name, name) == 0) return type.datatype;
  }
  return kUnknown;
}

// Indexed by the DataType value, because kNames is in enum order; any value of 15 or above reads
// "Unknown".
const char* DataTypeName(std::uint32_t datatype) {
  static const char* const kNames[] = {"Unknown", "Int8",   "Int16",   "Int32",  "Int64", "UInt8",
                                       "UInt16",  "UInt32", "UInt64",  "Float",  "Double", "Boolean",
                                       "String",  "DateTime", "Text"};
  return datatype < sizeof kNames / sizeof kNames[0] ? kNames[datatype] : "Unknown";
}

// The datatype is set first, even when the text is refused, so a failed text leaves a typed null
// metric. errno is cleared here so that the overflow test after strtoll/strtoull sees only their
// own ERANGE.
bool SetValue(Metric& metric, std::uint32_t datatype, const std::string& text) {
  metric.set_datatype(datatype);
  char* end = nullptr;
  errno = 0;
  if (datatype == kBoolean) {
    // Only "0" and "1" are accepted, as the station image writes BOOL. The comma expression marks
    // the metric null and returns false in one statement.
    if (text != "0" && text != "1") return metric.set_is_null(true), false;
    metric.set_boolean_value(text == "1");
  } else if (datatype == kString || datatype == kText) {
    metric.set_string_value(text);
  } else if (datatype == kFloat || datatype == kDouble) {
    const double value = std::strtod(text.c_str(), &end);
    // end must reach the terminator, so "21.5x" and "" are refused. A Float is narrowed to float
    // after parsing as double.
    if (text.empty() || *end != '\0') return metric.set_is_null(true), false;
    if (datatype == kFloat) metric.set_float_value(static_cast<float>(value));
    else metric.set_double_value(value);
  } else if (IsInteger(datatype)) {
    std::uint64_t bits = 0;
    // A signed text is parsed with strtoll and kept as its two's complement bits. "-5" for an
    // Int16 gives 0xFFFFFFFFFFFFFFFB; cast to 32 bits at the int_value store, that is 0xFFFFFFFB,
    // which IntegerText reads back as -5.
    if (IsSigned(datatype)) bits = static_cast<std::uint64_t>(std::strtoll(text.c_str(), &end, 10));
    else bits = std::strtoull(text.c_str(), &end, 10);
    // A nonzero errno here means the number overflowed 64 bits, as "99999999999999999999" does.
    if (text.empty() || *end != '\0' || errno != 0) return metric.set_is_null(true), false;
    // Int64 and UInt64 go into long_value; the narrower integer types go into the 32-bit
    // int_value.
    if (IsLong(datatype)) metric.set_long_value(bits);
    else metric.set_int_value(static_cast<std::uint32_t>(bits));
  } else {
    metric.set_is_null(true);
    return false;
  }
  return true;
}

// The field that holds the value decides the formatting: int and long go through IntegerText with
// the variable's datatype, a float is printed with 9 digits and a double with 17.
std::string ValueText(const Metric& metric, std::uint32_t datatype) {
  if (metric.is_null()) return "null";
  switch (metric.value_case()) {
    case Metric::kIntValue: return IntegerText(datatype, metric.int_value());
    case Metric::kLongValue: return IntegerText(datatype, metric.long_value());
    case Metric::kFloatValue: return RealText(metric.float_value(), 9);
    case Metric::kDoubleValue: return RealText(metric.double_value(), 17);
    case Metric::kBooleanValue: return metric.boolean_value() ? "1" : "0";
    case Metric::kStringValue: return metric.string_value();
    default: return "?";
  }
}

// Checks run in a fixed order: the declared datatype, null, a missing value, the wrong value
// field, then the range of 8- and 16-bit integers. The first check that fails sets why.
bool CommandText(const Metric& metric, std::uint32_t datatype, std::string* text, std::string* why) {
  if (metric.has_datatype() && metric.datatype() != datatype) {
    *why = std::string("datatype ") + DataTypeName(metric.datatype()) + ", the variable is " + DataTypeName(datatype);
    return false;
  }
  if (metric.is_null()) {
    *why = "a null value";
    return false;
  }
  // expected is the one field that a value of this datatype may arrive in: a Double expects
  // double_value, so a float_value sent for a Double is refused. DateTime and unknown types leave
  // it VALUE_NOT_SET and are refused below.
  Metric::ValueCase expected = Metric::VALUE_NOT_SET;
  if (datatype == kBoolean) expected = Metric::kBooleanValue;
  else if (datatype == kFloat) expected = Metric::kFloatValue;
  else if (datatype == kDouble) expected = Metric::kDoubleValue;
  else if (datatype == kString || datatype == kText) expected = Metric::kStringValue;
  else if (IsInteger(datatype)) expected = IsLong(datatype) ? Metric::kLongValue : Metric::kIntValue;
  if (metric.value_case() == Metric::VALUE_NOT_SET) {
    *why = "no value";
    return false;
  }
  if (expected == Metric::VALUE_NOT_SET || metric.value_case() != expected) {
    *why = std::string("a value of another kind than ") + DataTypeName(datatype);
    return false;
  }
  // A 32-bit field holds a narrower type's two's complement: bits beyond the
  // type must be its sign extension, or the sender meant another number.
  if (expected == Metric::kIntValue && datatype != kInt32 && datatype != kUInt32) {
    // Only Int8, UInt8, Int16 and UInt16 reach this point, so the width is 8 or 16. An Int8
    // accepts int_value 0xFFFFFF80, which is -128 as int32, and refuses 0x80, which is 128. A
    // UInt8 accepts only bits below 256.
    const std::uint32_t bits = metric.int_value();
    const unsigned width = (datatype == kInt8 || datatype == kUInt8) ? 8 : 16;
    const bool fits = IsSigned(datatype)
                          ? static_cast<std::int32_t>(bits) >= -(1 << (width - 1)) &&
                                static_cast<std::int32_t>(bits) < (1 << (width - 1))
                          : bits < (1u << width);
    if (!fits) {
      *why = std::string("a value out of range for ") + DataTypeName(datatype);
      return false;
    }
  }
  *text = ValueText(metric, datatype);
  return true;
}

// Refuses empty text, '/', '+', '#' and NUL: these would split an MQTT topic, act as a wildcard,
// or end the text early.
bool ValidTopicLevel(std::string_view level) {
  return !level.empty() && level.find_first_of("/+#") == std::string_view::npos &&
         level.find('\0') == std::string_view::npos;
}

// An empty device gives the four-level node topic. Topic("g", "DDATA", "n", "m") gives
// "spBv1.0/g/DDATA/n/m". The levels are not checked here.
std::string Topic(const std::string& group, const char* type, const std::string& node, const std::string& device) {
  std::string topic = std::string(kNamespace) + "/" + group + "/" + type + "/" + node;
  if (!device.empty()) topic += "/" + device;
  return topic;
}

// Splits on every slash and keeps empty levels. For the last level, substr with npos takes the
// rest of the topic.
std::optional<TopicParts> ParseTopic(std::string_view topic) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = topic.find('/', start);
    levels.emplace_back(topic.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (levels.size() < 3 || levels[0] != kNamespace) return std::nullopt;
  TopicParts parts;
  // A STATE topic, spBv1.0/STATE/<host>, has exactly three levels. Any other three-level topic
  // falls through and is refused, because the rest must have 4 levels (node) or 5 (device).
  if (levels[1] == "STATE" && levels.size() == 3) {
    parts.type = "STATE";
    parts.hostId = levels[2];
    return parts;
  }
  if (levels.size() != 4 && levels.size() != 5) return std::nullopt;
  parts.group = levels[1];
  parts.type = levels[2];
  parts.node = levels[3];
  if (levels.size() == 5) parts.device = levels[4];
  return parts;
}

// Looks only for the "online" key and the literal after its colon, with no full JSON parse. key +
// 8 skips the eight characters of "online" and its quotes; {"online" : true} gives true.
std::optional<bool> StateOnline(std::string_view json) {
  const std::size_t key = json.find("\"online\"");
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t i = json.find(':', key + 8);
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r')) ++i;
  if (json.substr(i, 4) == "true") return true;
  if (json.substr(i, 5) == "false") return false;
  return std::nullopt;
}

// The log handler is replaced once, by the initialiser of a function-local static. Sizes above
// INT32_MAX are refused because ParseFromArray takes an int length.
bool Decode(const void* data, std::size_t size, Payload& payload) {
  // The protobuf library logs a line to stderr for every string that is not
  // UTF-8: anyone who may publish to the broker could flood the gateway's
  // output with it. Such strings are still decoded and checked like others.
  static const bool silenced = [] {
    google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    return true;
  }();
  (void)silenced;
  if (size > static_cast<std::size_t>(INT32_MAX)) return false;
  return payload.ParseFromArray(data, static_cast<int>(size));
}

}  // namespace sparkplug

namespace sparkplug {

// writes is cleared on entry and again on each refusal, so a false result never leaves a partial
// list. A metric with a name is looked up by that name, and any alias it also carries must match.
// A metric with only an alias is looked up by alias. One with neither finds no variable and is
// reported as "alias 0", the unset value of alias().
bool CheckDeviceCommand(const std::vector<CommandVariable>& variables, bool commandsOn, const void* data,
                        std::size_t size, std::vector<Write>* writes, std::string* why) {
  writes->clear();
  Payload payload;
  if (!Decode(data, size, payload)) {
    *why = "not a payload";
    return false;
  }
  if (payload.metrics_size() == 0) {
    *why = "no metrics";
    return false;
  }
  auto refuse = [&](const std::string& reason) {
    writes->clear();
    *why = reason;
    return false;
  };
  for (const Metric& metric : payload.metrics()) {
    std::size_t v = variables.size();
    if (metric.has_name()) {
      for (v = 0; v < variables.size(); ++v) {
        if (variables[v].name == metric.name()) break;
      }
      if (v < variables.size() && metric.has_alias() && metric.alias() != variables[v].alias) {
        return refuse("\"" + metric.name() + "\" does not have alias " + std::to_string(metric.alias()));
      }
    } else if (metric.has_alias()) {
      for (v = 0; v < variables.size(); ++v) {
        if (variables[v].alias == metric.alias()) break;
      }
    }
    const std::string label =
        metric.has_name() ? "\"" + metric.name() + "\"" : "alias " + std::to_string(metric.alias());
    if (v >= variables.size()) return refuse("no metric " + label);
    const CommandVariable& variable = variables[v];
    // Commands being off is checked only after the variable is found, so an unknown name still
    // reports "no metric".
    if (!commandsOn) return refuse(label + ": commands are off in this station");
    if (!variable.writable || variable.datatype == kUnknown) return refuse(label + ": read only");
    std::string text, reason;
    if (!CommandText(metric, variable.datatype, &text, &reason)) return refuse(label + ": " + reason);
    // A second check, against the station's own rules for its type code, applied to the text that
    // CommandText produced.
    if (!host::CheckValue(variable.typeCode, text, &reason)) return refuse(label + ": " + reason);
    writes->push_back({variable.name, text});
  }
  return true;
}

// Every metric is examined. rebirth becomes true if any "Node Control/Rebirth" metric carries
// true. Any other metric, including a Rebirth with a non-boolean value, adds a refusal. An empty
// payload yields neither.
NodeCommand CheckNodeCommand(const void* data, std::size_t size) {
  NodeCommand command;
  Payload payload;
  if (!Decode(data, size, payload)) {
    command.refused.push_back("not a payload");
    return command;
  }
  for (const Metric& metric : payload.metrics()) {
    if (metric.name() == "Node Control/Rebirth" && metric.value_case() == Metric::kBooleanValue) {
      command.rebirth = command.rebirth || metric.boolean_value();
    } else {
      command.refused.push_back("\"" + metric.name() + "\" is not a node command");
    }
  }
  return command;
}

}  // namespace sparkplug
