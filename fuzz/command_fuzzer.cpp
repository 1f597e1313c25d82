// Commands from the broker over arbitrary bytes: the first byte picks the
// message (even: a DCMD to the module below, odd: an NCMD) and whether the
// station allows commands; the rest is the payload, checked as the edge
// node checks it before its write path.
//
// The module is a fixed table, one variable of every datatype the station
// has, writable and read-only ones, so that the decoder meets each value
// field with each datatype. An accepted command must be one the write path
// takes as it stands: one write per metric, each to a writable variable,
// each text a value of its type.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "host/host_tree.h"
#include "host/value_text.h"
#include "sparkplug/sparkplug_codec.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz oracle: %s\n", what.c_str());
  std::abort();
}

std::vector<sparkplug::CommandVariable> Module() {
  struct Row { const char* name; std::uint8_t code; bool writable; };
  const Row rows[] = {
      {"DO 0", host::kTypeBool, true},       {"DI 0", host::kTypeBool, false},
      {"SINT", host::kTypeInt8, true},       {"INT", host::kTypeInt16, true},
      {"DINT", host::kTypeInt32, true},      {"LINT", host::kTypeInt64, true},
      {"USINT", host::kTypeUInt8, true},     {"UINT", host::kTypeUInt16, true},
      {"UDINT", host::kTypeUInt32, true},    {"ULINT", host::kTypeUInt64, true},
      {"AO 0", host::kTypeFloat32, true},    {"AI 0", host::kTypeFloat32, false},
      {"LREAL", host::kTypeFloat64, true},   {"Name", host::kTypeString, true},
  };
  std::vector<sparkplug::CommandVariable> variables;
  std::uint64_t alias = 1;
  for (const Row& row : rows) {
    variables.push_back({row.name, alias++, sparkplug::DataTypeOf(row.code), row.code, row.writable});
  }
  return variables;
}

}  // namespace

// The protobuf library logs every string that is not UTF-8 and decodes it
// all the same; the log is noise here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<sparkplug::CommandVariable> variables = Module();
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  ++data;
  --size;
  if (selector & 1) {
    const sparkplug::NodeCommand command = sparkplug::CheckNodeCommand(data, size);
    if (command.rebirth && !command.refused.empty() && command.refused.front() == "not a payload") {
      Fail("a rebirth from bytes that are not a payload");
    }
    return 0;
  }
  const bool commandsOn = (selector & 2) == 0;
  std::vector<sparkplug::Write> writes;
  std::string why;
  const bool accepted = sparkplug::CheckDeviceCommand(variables, commandsOn, data, size, &writes, &why);
  if (!accepted) {
    if (!writes.empty()) Fail("a refused command left writes: " + why);
    if (why.empty()) Fail("a command refused without a reason");
    return 0;
  }
  if (!commandsOn) Fail("a command accepted while commands are off");
  sparkplug::Payload payload;
  if (!sparkplug::Decode(data, size, payload) || static_cast<std::size_t>(payload.metrics_size()) != writes.size()) {
    Fail("an accepted command does not write each of its metrics once");
  }
  for (const sparkplug::Write& write : writes) {
    const sparkplug::CommandVariable* target = nullptr;
    for (const auto& variable : variables) {
      if (variable.name == write.variable) target = &variable;
    }
    if (target == nullptr || !target->writable) Fail("a write to \"" + write.variable + "\", which is read only");
    std::uint8_t encoded[host::kStringRecordSize] = {};
    std::string error;
    if (!host::EncodeValue(target->typeCode, write.text, encoded, &error)) {
      Fail("accepted text \"" + write.text + "\" for " + write.variable + " does not encode: " + error);
    }
  }
  return 0;
}
