#include "framework/variable_ref.h"

namespace rio {
namespace {

// Types that hold a value ConvertValue can read or write; strings and
// unknown codes hold none, so they are never located.
bool HoldsValue(std::uint8_t type) {
  switch (type) {
    case TypeBool:
    case TypeInt8:
    case TypeInt16:
    case TypeInt32:
    case TypeInt64:
    case TypeUInt8:
    case TypeUInt16:
    case TypeUInt32:
    case TypeUInt64:
    case TypeAux32:
    case TypeFloat32:
    case TypeFloat64:
      return true;
    default:
      return false;
  }
}

}  // namespace

VariableRef::VariableRef(VariableDb* db, IoNode node) {
  if (db == nullptr || !IsVariableNode(node)) return;
  const std::uint8_t* descriptor = NodeDescriptor(node);
  const auto type = static_cast<std::uint8_t>(LoadU16(descriptor + kDescriptorType) & 0xFF);
  if (!HoldsValue(type)) return;
  std::uint8_t* data = LocateVariable(db, descriptor, nullptr);
  if (data == nullptr) return;
  data_ = data;
  type_ = type;
  // A variable at a direct offset has no lock flag.
  if (LoadU32(descriptor + kDescriptorDirectOffset) == 0) {
    lockDb_ = reinterpret_cast<const std::uint8_t*>(db);
    lockIndex_ = LoadU16(descriptor + kDescriptorIndex);
    lockBit_ = LockBitOf(type);
  }
}

}  // namespace rio
