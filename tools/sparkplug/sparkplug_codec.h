// Between the station's values and the broker's payloads: data type codes,
// metric values from and to the texts of the station image, topics, and the
// decoding of commands. Nothing here touches a socket, so the edge node,
// `iohost listen` and the command fuzz target share one set of rules.
//
//   Payload payload;
//   auto* metric = payload.add_metrics();
//   sparkplug::SetValue(*metric, sparkplug::kFloat, "21.5");
//
// A command is accepted only when it is complete and unambiguous: every
// refusal says why, and nothing is guessed (a Float sent for a Double, an
// int_value for a Boolean, a value out of the variable's range: refused).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sparkplug_b.pb.h"

namespace sparkplug {

using Payload = iohost::spb::Payload;
using Metric = iohost::spb::Payload::Metric;

enum DataType : std::uint32_t {
  kUnknown = 0, kInt8 = 1, kInt16 = 2, kInt32 = 3, kInt64 = 4, kUInt8 = 5, kUInt16 = 6,
  kUInt32 = 7, kUInt64 = 8, kFloat = 9, kDouble = 10, kBoolean = 11, kString = 12,
  kDateTime = 13, kText = 14,
};

constexpr const char* kNamespace = "spBv1.0";

// The data type of a station variable's type code (BOOL Boolean, SINT Int8,
// ... STRING String); kUnknown for a code without one.
std::uint32_t DataTypeOf(std::uint8_t typeCode);
const char* DataTypeName(std::uint32_t datatype);

// Sets the metric's value from text as the station image formats it.
// False when the text is not a value of the type (the metric is then null).
bool SetValue(Metric& metric, std::uint32_t datatype, const std::string& text);
// The metric's value as text (signed types read back from their bit
// patterns); "null" for a null metric, "?" for a value of no known kind.
std::string ValueText(const Metric& metric, std::uint32_t datatype);

// A command's value as the text the station's write path takes. False with
// the reason when the metric carries no value, is null, or carries it in
// another field or with another datatype than the variable's.
bool CommandText(const Metric& metric, std::uint32_t datatype, std::string* text, std::string* why);

// Topic levels may not hold the separators and wildcards of topics.
bool ValidTopicLevel(std::string_view level);

// spBv1.0/<group>/<type>/<node>[/<device>]
std::string Topic(const std::string& group, const char* type, const std::string& node,
                  const std::string& device = std::string());

struct TopicParts {
  std::string group, type, node, device;  // device empty for node messages
  std::string hostId;                     // STATE only
};
std::optional<TopicParts> ParseTopic(std::string_view topic);

// "online": true in a STATE message; nullopt when the text is not one.
std::optional<bool> StateOnline(std::string_view json);

// Decodes a payload; false for bytes that are not one.
bool Decode(const void* data, std::size_t size, Payload& payload);

// A module's variable as a command sees it.
struct CommandVariable {
  std::string name;
  std::uint64_t alias = 0;
  std::uint32_t datatype = kUnknown;  // kUnknown: holds no value
  std::uint8_t typeCode = 0;          // the station's type code, for the range check
  bool writable = false;              // a user may set it (outputs, settings, clears)
};

struct Write {
  std::string variable;  // its name in the station
  std::string text;      // as the station image's write path takes it
};

// A DCMD payload against one module's variables: decoded, and every metric
// checked before any is written, so that a command is done whole or not at
// all. True with one write per metric; false with why (the variable's label
// first, so the reason can be reported as it stands).
bool CheckDeviceCommand(const std::vector<CommandVariable>& variables, bool commandsOn, const void* data,
                        std::size_t size, std::vector<Write>* writes, std::string* why);

// An NCMD payload: whether it asks for a rebirth, and one reason per metric
// refused (or for bytes that are not a payload).
struct NodeCommand {
  bool rebirth = false;
  std::vector<std::string> refused;
};
NodeCommand CheckNodeCommand(const void* data, std::size_t size);

}  // namespace sparkplug
