// One Modbus TCP request in, its reply out: checks the request against the
// register map, reads the values or sends the writes through RegisterValues,
// and has libmodbus build the reply (or the exception) frame.
//
// The handler does no network I/O: the server hands it whole frames (as
// FrameLength cuts them from a client's bytes) and queues the reply on the
// client's own bounded buffer. libmodbus writes its replies to a socket, so
// the handler gives it one end of a socket pair and takes each reply from
// the other.
//
// Exceptions, in the order they are checked:
//   0x0B  the request names another unit id;
//   0x01  a function this server does not serve, or a write while the
//         station's writes are off;
//   0x03  a quantity out of the protocol's limits or a frame whose length
//         does not match it;
//   0x02  an address that holds nothing, that is read-only (a write to it),
//         or a write that covers part of a value wider than a register;
//   0x03  a value the variable's type cannot hold (nothing of the request
//         is written then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "modbus/register_map.h"

struct _modbus;
struct _modbus_mapping_t;

namespace modbusmap {

// Where the handler gets values and sends writes.
class RegisterValues {
 public:
  virtual ~RegisterValues() = default;
  // The value of a station variable as it holds it (ValueSize bytes of its type).
  virtual void Read(std::size_t module, std::size_t variable, std::uint8_t* out) = 0;
  virtual std::uint16_t ConnectState(std::size_t module) = 0;
  virtual std::uint16_t ModuleState(std::size_t module) = 0;
  // The write path; false with a message when it refuses the text.
  virtual bool Write(std::size_t module, std::size_t variable, const std::string& text, std::string* message) = 0;
};

constexpr std::size_t kBadFrame = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxFrame = 260;

// The length of the frame at the start of data: 0 when more bytes are
// needed to tell, kBadFrame when they cannot start a Modbus TCP frame (a
// protocol id other than 0, a length outside 2..254): the stream cannot be
// resynchronised after that.
std::size_t FrameLength(const std::uint8_t* data, std::size_t size);

struct Answer {
  std::uint8_t exception = 0;  // 0: a normal reply
  bool wrote = false;          // the request's values went to the write path
};

class RequestHandler {
 public:
  RequestHandler(const RegisterMap& map, RegisterValues& values, unsigned unitId, bool writes);
  ~RequestHandler();
  RequestHandler(const RequestHandler&) = delete;
  RequestHandler& operator=(const RequestHandler&) = delete;

  // False with the reason when libmodbus or the socket pair could not be set up.
  bool Ready(std::string* error) const;
  // frame: one whole frame (FrameLength bytes). Appends the reply to reply.
  Answer Handle(const std::uint8_t* frame, std::size_t size, std::string& reply);

 private:
  std::uint8_t CheckRead(const std::uint8_t* pdu, std::size_t length);
  std::uint8_t WriteCoils(const std::uint8_t* pdu, std::size_t length, bool* wrote);
  std::uint8_t WriteRegisters(const std::uint8_t* pdu, std::size_t length, bool* wrote);
  void Fill(Table table, std::uint32_t address, unsigned count);
  void Send(const std::uint8_t* frame, std::size_t size, std::uint8_t exception, std::string& reply);

  const RegisterMap& map_;
  RegisterValues& values_;
  unsigned unitId_;
  bool writes_;
  _modbus* context_ = nullptr;
  _modbus_mapping_t* mapping_ = nullptr;
  int pair_[2] = {-1, -1};  // libmodbus writes to [0], the handler reads [1]
  std::string error_;
};

}  // namespace modbusmap
