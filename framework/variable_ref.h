// A host variable located once, at binding, and read or written on every
// scan without walking the tree again.
//
// The host keeps its I/O tree and variable database valid and unmoved from
// Initialize to Destroy (module.h), so the address of a variable's data and
// its declared type, both fixed by the tree, can be taken once. Only the
// lock flags change while the module runs, and only the host sets them: a
// write reads the variable's lock bit every time.
//
// Real-time path: the accessors allocate nothing and behave exactly like
// value_access.h's (reads give 0 for anything that cannot be read, writes
// skip locked variables and anything that cannot be written).
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/host_records.h"
#include "framework/value_access.h"

namespace rio {

class VariableRef {
 public:
  // No variable: reads give 0, writes do nothing.
  VariableRef() = default;
  // Locates the variable of node in db; a node that holds no variable, or a
  // database without the variable's area, gives no variable.
  VariableRef(VariableDb* db, IoNode node);

  bool IsBound() const { return data_ != nullptr; }

  std::uint8_t GetBool() const {
    std::uint8_t result = 0;
    if (type_ == TypeBool) {
      result = *data_;
    } else if (data_ != nullptr) {
      ConvertValue(&result, data_, TypeBool, type_);
    }
    return result;
  }
  std::uint32_t GetUInt32() const { return Read<std::uint32_t>(TypeUInt32); }
  float GetFloat() const { return Read<float>(TypeFloat32); }

  void SetFromBool(std::uint8_t value) const {
    const std::uint8_t normalized = value != 0 ? 1 : 0;
    if (!IsWritable()) return;
    if (type_ == TypeBool) {
      *data_ = normalized;
    } else {
      ConvertValue(data_, &normalized, type_, TypeBool);
    }
  }
  void SetFromUInt32(std::uint32_t value) const { Write(value, TypeUInt32); }
  void SetFromFloat(float value) const { Write(value, TypeFloat32); }

 private:
  // The same type needs no conversion: its bytes are copied as they are.
  template <class T>
  T Read(VarType as) const {
    T result{};
    if (type_ == as) {
      std::memcpy(&result, data_, sizeof result);
    } else if (data_ != nullptr) {
      ConvertValue(&result, data_, as, type_);
    }
    return result;
  }

  template <class T>
  void Write(T value, VarType as) const {
    if (!IsWritable()) return;
    if (type_ == as) {
      std::memcpy(data_, &value, sizeof value);
    } else {
      ConvertValue(data_, &value, type_, as);
    }
  }

  bool IsWritable() const {
    if (data_ == nullptr) return false;
    if (lockDb_ == nullptr) return true;
    const std::uintptr_t flags = LoadAddress(lockDb_ + kDbLockFlags);
    return flags == 0 || ((reinterpret_cast<const std::uint8_t*>(flags)[lockIndex_] >> lockBit_) & 1U) == 0;
  }

  // Null when there is no variable; then type_ is 0, which no value has.
  std::uint8_t* data_ = nullptr;
  // The database whose lock flags hold this variable's lock bit; null for a
  // variable that cannot be locked (a direct offset).
  const std::uint8_t* lockDb_ = nullptr;
  std::uint16_t lockIndex_ = 0;
  std::uint8_t lockBit_ = 0;
  std::uint8_t type_ = 0;
};

}  // namespace rio
