/*
 * Answers Modbus TCP request frames from the register map and uses libmodbus only to encode the
 * replies. FrameLength tells the caller how many bytes make up the next frame. Handle checks the
 * unit id and the function and checks the request against the map. For reads it copies current
 * values into libmodbus's full-size mapping; for writes it passes value text to RegisterValues.
 * Send then has libmodbus write the reply into one end of a local socket pair, reads it back from
 * the other end and appends it to the caller's string. Ready reports a failed setup, after which
 * Handle answers nothing.
 */
#include "modbus/request_handler.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <modbus/modbus.h>

#include "host/value_text.h"
#include "modbus/register_codec.h"

namespace modbusmap {
namespace {

constexpr std::size_t kHeader = 7;  // MBAP: transaction, protocol, length, unit

// Reads a big-endian 16-bit field, as the MBAP header and the PDU carry them.
unsigned Word(const std::uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

}  // namespace

// Returns 0 while too few bytes have arrived to judge, kBadFrame for a bad header, and otherwise
// the whole frame's size: a length field of 6 gives 12 bytes.
std::size_t FrameLength(const std::uint8_t* data, std::size_t size) {
  // From four bytes on, a nonzero protocol identifier is enough to reject the frame.
  if (size < 6) return size >= 4 && Word(data + 2) != 0 ? kBadFrame : 0;
  const unsigned length = Word(data + 4);  // unit id and PDU
  // The length covers the unit id and the PDU, so it must be at least 2, and 6 + length may not
  // exceed kMaxFrame.
  if (Word(data + 2) != 0 || length < 2 || length > kMaxFrame - 6) return kBadFrame;
  return 6 + length;
}

RequestHandler::RequestHandler(const RegisterMap& map, RegisterValues& values, unsigned unitId, bool writes)
    : map_(map), values_(values), unitId_(unitId), writes_(writes) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_) != 0) {
    error_ = std::string("socket pair: ") + std::strerror(errno);
    return;
  }
  // The reading end is non-blocking, so Send's recv returns instead of waiting when no bytes are
  // there.
  fcntl(pair_[1], F_SETFL, O_NONBLOCK);
  context_ = modbus_new_tcp("127.0.0.1", 0);  // never connected: it only builds replies
  // Every table spans all 65536 addresses, so Fill can write at protocol addresses directly.
  mapping_ = modbus_mapping_new(static_cast<int>(kAddresses), static_cast<int>(kAddresses),
                                static_cast<int>(kAddresses), static_cast<int>(kAddresses));
  if (context_ == nullptr || mapping_ == nullptr) {
    error_ = "libmodbus could not be set up (out of memory)";
    return;
  }
  modbus_set_socket(context_, pair_[0]);
}

RequestHandler::~RequestHandler() {
  if (mapping_ != nullptr) modbus_mapping_free(mapping_);
  if (context_ != nullptr) modbus_free(context_);
  for (int fd : pair_) {
    if (fd >= 0) close(fd);
  }
}

bool RequestHandler::Ready(std::string* error) const {
  if (error_.empty()) return true;
  *error = error_;
  return false;
}

// Puts the current values of [address, address + count) into libmodbus's
// table, from which it builds the reply. Every address holds an entry (checked).
void RequestHandler::Fill(Table table, std::uint32_t address, unsigned count) {
  // Big enough for any variable's value record, STRING included; registers holds up to the four
  // words of a 64-bit value.
  std::uint8_t value[host::kStringRecordSize];
  std::uint16_t registers[4];
  for (std::uint32_t a = address; a < address + count;) {
    // CheckRead has already confirmed that Find succeeds for every address in the range before it
    // calls Fill.
    const Entry& entry = *map_.Find(table, a);
    switch (entry.source) {
      case Source::kConnectState: registers[0] = values_.ConnectState(entry.module); break;
      case Source::kModuleState: registers[0] = values_.ModuleState(entry.module); break;
      default:
        values_.Read(entry.module, entry.variable, value);
        ToRegisters(entry.typeCode, value, map_.WordsLittle(), registers);
    }
    // Starts at the request's offset inside the entry, so a read of address 11 against a DINT at
    // 10 copies only registers[1]; each entry's value is read once.
    for (unsigned i = a - entry.address; i < entry.width && a < address + count; ++i, ++a) {
      switch (table) {
        case Table::kCoil: mapping_->tab_bits[a] = registers[0] != 0; break;
        case Table::kDiscreteInput: mapping_->tab_input_bits[a] = registers[0] != 0; break;
        case Table::kInputRegister: mapping_->tab_input_registers[a] = registers[i]; break;
        case Table::kHoldingRegister: mapping_->tab_registers[a] = registers[i]; break;
      }
    }
  }
}

std::uint8_t RequestHandler::CheckRead(const std::uint8_t* pdu, std::size_t length) {
  if (length != 5) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
  const Table table = pdu[0] == MODBUS_FC_READ_COILS              ? Table::kCoil
                      : pdu[0] == MODBUS_FC_READ_DISCRETE_INPUTS   ? Table::kDiscreteInput
                      : pdu[0] == MODBUS_FC_READ_HOLDING_REGISTERS ? Table::kHoldingRegister
                                                                   : Table::kInputRegister;
  const unsigned address = Word(pdu + 1);
  const unsigned count = Word(pdu + 3);
  const unsigned limit = IsBitTable(table) ? MODBUS_MAX_READ_BITS : MODBUS_MAX_READ_REGISTERS;
  // A count of 0, or one above the libmodbus read limit for this kind of table, is refused as a
  // bad value.
  if (count < 1 || count > limit) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
  if (address + count > kAddresses) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
  // Jumps from entry to entry, so every address in the range must belong to some entry; a gap
  // refuses the whole read before any value is fetched.
  for (std::uint32_t a = address; a < address + count;) {
    const Entry* entry = map_.Find(table, a);
    if (entry == nullptr) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    a = entry->address + entry->width;
  }
  Fill(table, address, count);
  return 0;
}

std::uint8_t RequestHandler::WriteCoils(const std::uint8_t* pdu, std::size_t length, bool* wrote) {
  std::vector<std::pair<const Entry*, std::string>> writes;
  if (pdu[0] == MODBUS_FC_WRITE_SINGLE_COIL) {
    if (length != 5) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    const unsigned value = Word(pdu + 3);
    if (value != 0xFF00 && value != 0x0000) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    const Entry* entry = map_.Find(Table::kCoil, Word(pdu + 1));
    if (entry == nullptr) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    writes.emplace_back(entry, value != 0 ? "1" : "0");
  } else {
    if (length < 6) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    const unsigned address = Word(pdu + 1);
    const unsigned count = Word(pdu + 3);
    const unsigned bytes = pdu[5];
    // The byte count must match the bit count: 10 coils need (10 + 7) / 8 = 2 bytes and a PDU of 8
    // bytes.
    if (count < 1 || count > MODBUS_MAX_WRITE_BITS || bytes != (count + 7) / 8 || length != 6 + bytes) {
      return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    }
    if (address + count > kAddresses) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    for (unsigned i = 0; i < count; ++i) {
      const Entry* entry = map_.Find(Table::kCoil, address + i);
      if (entry == nullptr) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
      // Coil i is bit i % 8 of data byte i / 8, lowest bit first.
      const bool on = (pdu[6 + i / 8] >> (i % 8)) & 1;
      writes.emplace_back(entry, on ? "1" : "0");
    }
  }
  // Writes start only after every address has been found, so a request with one unmapped coil
  // writes nothing.
  for (const auto& [entry, text] : writes) {
    std::string message;
    values_.Write(entry->module, entry->variable, text, &message);
  }
  *wrote = true;
  return 0;
}

std::uint8_t RequestHandler::WriteRegisters(const std::uint8_t* pdu, std::size_t length, bool* wrote) {
  unsigned address = 0;
  unsigned count = 0;
  const std::uint8_t* data = nullptr;
  if (pdu[0] == MODBUS_FC_WRITE_SINGLE_REGISTER) {
    if (length != 5) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    address = Word(pdu + 1);
    count = 1;
    data = pdu + 3;
  } else {
    if (length < 6) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    address = Word(pdu + 1);
    count = Word(pdu + 3);
    const unsigned bytes = pdu[5];
    // Two bytes per register: 3 registers need a byte count of 6 and a PDU of 12 bytes.
    if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS || bytes != 2 * count || length != 6 + bytes) {
      return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    }
    data = pdu + 6;
  }
  if (address + count > kAddresses) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
  // Whole values only: half of a DINT written now and half later would
  // reach the module as a value nobody sent.
  std::vector<std::pair<const Entry*, std::string>> writes;
  for (unsigned a = address; a < address + count;) {
    const Entry* entry = map_.Find(Table::kHoldingRegister, a);
    // A DINT at 20-21 accepts a write at 20 with count 2, but refuses one that starts at 21 or one
    // at 20 with count 1.
    if (entry == nullptr || entry->address != a || a + entry->width > address + count) {
      return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    }
    std::uint16_t registers[4];
    for (unsigned i = 0; i < entry->width; ++i) registers[i] = static_cast<std::uint16_t>(Word(data + 2 * (a - address + i)));
    writes.emplace_back(entry, FromRegisters(entry->typeCode, registers, map_.WordsLittle()));
    a += entry->width;
  }
  // All or nothing: one value out of range refuses the request.
  for (const auto& [entry, text] : writes) {
    // Every value is checked before the first write, so an out-of-range text such as 300 for a
    // SINT leaves all variables untouched.
    if (!host::CheckValue(entry->typeCode, text, nullptr)) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
  }
  for (const auto& [entry, text] : writes) {
    std::string message;
    values_.Write(entry->module, entry->variable, text, &message);
  }
  *wrote = true;
  return 0;
}

Answer RequestHandler::Handle(const std::uint8_t* frame, std::size_t size, std::string& reply) {
  Answer answer;
  // A failed setup, or a frame with no function byte, gets no reply at all, and reply is left as
  // it was.
  if (!error_.empty() || size < kHeader + 1) return answer;
  const std::uint8_t* pdu = frame + kHeader;
  const std::size_t length = size - kHeader;
  const std::uint8_t function = pdu[0];
  const bool isWrite = function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_MULTIPLE_COILS ||
                       function == MODBUS_FC_WRITE_SINGLE_REGISTER ||
                       function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
  const bool isRead = function >= MODBUS_FC_READ_COILS && function <= MODBUS_FC_READ_INPUT_REGISTERS;
  // The unit id is the last MBAP byte; a frame for another unit gets a gateway-target exception.
  if (frame[kHeader - 1] != unitId_) {
    answer.exception = MODBUS_EXCEPTION_GATEWAY_TARGET;
  } else if ((!isRead && !isWrite) || (isWrite && !writes_)) {
    // With writes off the server serves no write function at all.
    answer.exception = MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
  } else if (isRead) {
    answer.exception = CheckRead(pdu, length);
  } else if (function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_MULTIPLE_COILS) {
    answer.exception = WriteCoils(pdu, length, &answer.wrote);
  } else {
    answer.exception = WriteRegisters(pdu, length, &answer.wrote);
  }
  Send(frame, size, answer.exception, reply);
  return answer;
}

void RequestHandler::Send(const std::uint8_t* frame, std::size_t size, std::uint8_t exception, std::string& reply) {
  // libmodbus reads the request it answers up to the length the frame's
  // own fields give, which the checks above matched to size.
  const int sent = exception != 0 ? modbus_reply_exception(context_, frame, exception)
                                   : modbus_reply(context_, frame, static_cast<int>(size), mapping_);
  if (sent <= 0) return;
  const std::size_t start = reply.size();
  std::uint8_t buffer[kMaxFrame + 16];
  // Reads until as many bytes as libmodbus reported sending have arrived, and stops early if the
  // socket has none.
  for (int taken = 0; taken < sent;) {
    const ssize_t n = recv(pair_[1], buffer, sizeof buffer, 0);
    if (n <= 0) return;
    reply.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    taken += static_cast<int>(n);
  }
  // libmodbus adds 0x80 to the function of an exception, which for a
  // function code of 0x80 or more drops the flag (0xC0 comes back as 0x40,
  // a normal reply to another function): the flag is set here instead.
  if (exception != 0 && reply.size() > start + kHeader) {
    reply[start + kHeader] = static_cast<char>(frame[kHeader] | 0x80);
  }
}

}  // namespace modbusmap
