// Bytes from a Modbus TCP client, cut into frames as the server cuts them
// and answered by the request handler. The first byte picks whether writes
// are on and the word order; the rest is the client's stream.
//
// Oracles: every whole frame gets exactly one reply, a well-formed one (the
// request's transaction and unit, a length that matches, at most 260 bytes,
// an exception only of the four codes the server sends); a write reaches
// the write path only for a writable variable, only while writes are on,
// and only with a text the variable's type holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/value_text.h"
#include "modbus/register_map.h"
#include "modbus/request_handler.h"
#include "station/station.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz oracle: %s\n", what.c_str());
  std::abort();
}

// One variable of every type, read-only and writable; names starting with
// "W " are the writable ones here.
const char* const kStation = R"(
[[bus]]
name = "b1"
port = "/dev/null"
[[module]]
name = "m1"
bus = "b1"
driver = "d"
address = 1
model = "M"
  [[module.variable]]
  name = "R BOOL"
  type = "BOOL"
  [[module.variable]]
  name = "W BOOL"
  type = "BOOL"
  [[module.variable]]
  name = "R SINT"
  type = "SINT"
  [[module.variable]]
  name = "W SINT"
  type = "SINT"
  [[module.variable]]
  name = "W USINT"
  type = "USINT"
  [[module.variable]]
  name = "W INT"
  type = "INT"
  [[module.variable]]
  name = "R UDINT"
  type = "UDINT"
  [[module.variable]]
  name = "W DINT"
  type = "DINT"
  [[module.variable]]
  name = "W REAL"
  type = "REAL"
  [[module.variable]]
  name = "W LINT"
  type = "LINT"
  [[module.variable]]
  name = "W ULINT"
  type = "ULINT"
  [[module.variable]]
  name = "R LREAL"
  type = "LREAL"
  [[module.variable]]
  name = "W LREAL"
  type = "LREAL"
  modbus = 40
  [[module.variable]]
  name = "W Label"
  type = "STRING"
[[module]]
name = "m2"
bus = "b1"
driver = "d"
address = 2
model = "M"
  [[module.variable]]
  name = "W UINT"
  type = "UINT"
  [[module.variable]]
  name = "W BOOL 2"
  type = "BOOL"
  modbus = 7
)";

bool Writable(const station::Module&, const station::Variable& variable) { return variable.name.rfind("W ", 0) == 0; }

class MemoryValues : public modbusmap::RegisterValues {
 public:
  MemoryValues(const station::Station& st, bool writes) : station_(st), writes_(writes) {}
  void Read(std::size_t module, std::size_t variable, std::uint8_t* out) override {
    const station::Variable& var = Variable(module, variable);
    std::vector<std::uint8_t>& value = values_[{module, variable}];
    value.resize(host::ValueSize(var.typeCode));
    std::memcpy(out, value.data(), value.size());
  }
  std::uint16_t ConnectState(std::size_t) override { return 0; }
  std::uint16_t ModuleState(std::size_t) override { return 1; }
  bool Write(std::size_t module, std::size_t variable, const std::string& text, std::string* message) override {
    const station::Variable& var = Variable(module, variable);
    if (!writes_) Fail("a write while writes are off");
    if (!Writable(station_.modules[module], var)) Fail("a write to read-only " + var.name);
    std::vector<std::uint8_t>& value = values_[{module, variable}];
    value.resize(host::kStringRecordSize);
    if (!host::EncodeValue(var.typeCode, text, value.data(), message)) Fail("a write the type refuses: " + *message);
    value.resize(host::ValueSize(var.typeCode));
    return true;
  }

 private:
  const station::Variable& Variable(std::size_t module, std::size_t variable) {
    if (module >= station_.modules.size() || variable >= station_.modules[module].variables.size()) {
      Fail("a variable outside the station");
    }
    return station_.modules[module].variables[variable];
  }
  const station::Station& station_;
  bool writes_;
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::uint8_t>> values_;
};

struct Server {
  Server(bool writes, bool little) {
    std::vector<station::Error> errors;
    std::string text = kStation;
    if (little) text = "[modbus]\nword_order = \"little\"\n" + text;
    auto parsed = station::Parse(text, "fuzz.toml", errors);
    if (!parsed) Fail("the fuzz station does not load: " + errors.front().message);
    st = std::make_unique<station::Station>(std::move(*parsed));
    map = modbusmap::RegisterMap::Build(*st, Writable, errors);
    if (!errors.empty()) Fail("the fuzz station has no map: " + errors.front().message);
    values = std::make_unique<MemoryValues>(*st, writes);
    handler = std::make_unique<modbusmap::RequestHandler>(map, *values, 1, writes);
    std::string error;
    if (!handler->Ready(&error)) Fail(error);
  }
  std::unique_ptr<station::Station> st;
  modbusmap::RegisterMap map;
  std::unique_ptr<MemoryValues> values;
  std::unique_ptr<modbusmap::RequestHandler> handler;
};

unsigned Word(const std::uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

void CheckReply(const std::vector<std::uint8_t>& request, const std::string& reply, const modbusmap::Answer& answer) {
  const auto* r = reinterpret_cast<const std::uint8_t*>(reply.data());
  if (reply.size() < 9 || reply.size() > modbusmap::kMaxFrame) Fail("a reply of " + std::to_string(reply.size()) + " bytes");
  if (std::memcmp(r, request.data(), 4) != 0) Fail("a reply with another transaction or protocol id");
  if (Word(r + 4) != reply.size() - 6) Fail("a reply whose length field does not match");
  if (r[6] != request[6]) Fail("a reply from another unit");
  if ((r[7] & 0x7F) != (request[7] & 0x7F)) Fail("a reply to another function");
  const bool exception = (r[7] & 0x80) != 0;
  if (exception != (answer.exception != 0)) Fail("an exception the answer does not report, or the other way round");
  if (exception && (reply.size() != 9 || r[8] != answer.exception)) Fail("a malformed exception");
  if (exception && r[8] != 1 && r[8] != 2 && r[8] != 3 && r[8] != 0x0B) Fail("exception " + std::to_string(r[8]));
  if (answer.wrote && exception) Fail("written and refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Server servers[4] = {{false, false}, {true, false}, {false, true}, {true, true}};
  if (size == 0) return 0;
  Server& server = servers[data[0] & 3];
  ++data;
  --size;
  std::size_t used = 0;
  while (used < size) {
    const std::size_t length = modbusmap::FrameLength(data + used, size - used);
    if (length == modbusmap::kBadFrame || length == 0 || length > size - used) break;  // the server closes or waits
    // A copy of exactly the frame: reading past it is a fault ASan sees.
    std::vector<std::uint8_t> frame(data + used, data + used + length);
    std::string reply;
    const modbusmap::Answer answer = server.handler->Handle(frame.data(), frame.size(), reply);
    CheckReply(frame, reply, answer);
    used += length;
  }
  return 0;
}
