/*
 * Walks the host's I/O tree and finds variables in its database by loading fields at fixed byte
 * offsets through memcpy. A handle leads back to its node header, whose address words give the
 * first child, the next sibling and the descriptor. The descriptor's kind decides where the data
 * record starts, and the record gives names, parameters and the module address. A variable lies
 * either at a direct offset from a base address, or at an index in the area that matches its type
 * code, with its lock byte taken from a table at that same index. A null at any step gives a null
 * result or "" text.
 */
#include "framework/host_records.h"

#include <cstring>

namespace rio {

std::uint16_t LoadU16(const std::uint8_t* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::uint32_t LoadU32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::uintptr_t LoadAddress(const std::uint8_t* at) {
  std::uintptr_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void StoreU16(std::uint8_t* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }

namespace {

// Handles are compared as integers before a pointer is formed from them.
std::uint8_t* HeaderOf(IoNode node) {
  const auto handle = reinterpret_cast<std::uintptr_t>(node);
  // Handle 0 and a handle equal to the header size both mean no node; the second would put the
  // header at address 0. Comparing them as integers means no pointer is ever formed by subtracting
  // from null.
  if (handle == 0 || handle == kNodeHeaderSize) return nullptr;
  return reinterpret_cast<std::uint8_t*>(handle - kNodeHeaderSize);
}

std::uint8_t* HeaderWord(IoNode node, std::size_t word) {
  std::uint8_t* header = HeaderOf(node);
  if (header == nullptr) return nullptr;
  // Each header word is address-sized, so the descriptor word (word 3) lies 24 bytes into the
  // header on x86-64 and 12 bytes in on 32-bit targets. A zero word comes back as null.
  return reinterpret_cast<std::uint8_t*>(LoadAddress(header + word * kAddressSize));
}

IoNode HandleOfHeader(std::uint8_t* header) {
  if (header == nullptr) return nullptr;
  // A null header maps back to a null handle, so a missing child or the end of a sibling chain
  // reads as no node.
  return header + kNodeHeaderSize;
}

}  // namespace

std::uint8_t* NodeDescriptor(IoNode node) { return HeaderWord(node, kHeaderDescriptor); }

std::uint8_t* NodeRecord(IoNode node) {
  std::uint8_t* descriptor = NodeDescriptor(node);
  if (descriptor == nullptr) return nullptr;
  // Kinds 1 and 4 keep their record 16 bytes into the descriptor, and kinds 2 and 3 keep it 8
  // bytes in.
  switch (LoadU16(descriptor + kDescriptorKind)) {
    case 1:
    case 4:
      return descriptor + kRecordOffsetKinds1And4;
    case 2:
    case 3:
      return descriptor + kRecordOffsetKinds2And3;
    default:
      return nullptr;
  }
}

IoNode FirstChild(IoNode node) { return HandleOfHeader(HeaderWord(node, kHeaderFirstChild)); }

IoNode NextSibling(IoNode node) { return HandleOfHeader(HeaderWord(node, kHeaderNextSibling)); }

bool IsVariableNode(IoNode node) {
  const std::uint8_t* descriptor = NodeDescriptor(node);
  return descriptor != nullptr && LoadU16(descriptor + kDescriptorKind) == kVariableKind;
}

void CopyField(const std::uint8_t* field, std::size_t fieldSize, char* out, std::size_t outSize) {
  if (outSize == 0) return;
  std::size_t n = 0;
  if (field != nullptr) {
    // Copying stops at a NUL, at fieldSize characters, or at outSize - 1 characters to leave room
    // for the terminator. For example, a 36-character name with no NUL copied into a 37-byte
    // buffer keeps all 36 characters.
    while (n < fieldSize && n + 1 < outSize && field[n] != 0) {
      out[n] = static_cast<char>(field[n]);
      ++n;
    }
  }
  out[n] = '\0';
}

namespace {

// A text field of a node's data record as one of the bounded text types;
// "" for a record that is absent.
template <class Text>
Text FieldText(const std::uint8_t* record, std::size_t offset, std::size_t fieldSize) {
  Text result;
  CopyField(record == nullptr ? nullptr : record + offset, fieldSize, result.text, sizeof result.text);
  return result;
}

}  // namespace

NodeName NameOf(IoNode node) { return FieldText<NodeName>(NodeRecord(node), kVariableName, kVariableNameField); }

ParamText ParamsOf(IoNode node) {
  // Parameters come only from variable nodes; any other node gives "", even if it has a record.
  return FieldText<ParamText>(IsVariableNode(node) ? NodeRecord(node) : nullptr, kVariableParams, kParamsField);
}

std::uint16_t ModuleAddressOf(IoNode moduleNode) {
  const std::uint8_t* record = NodeRecord(moduleNode);
  return record == nullptr ? 0 : LoadU16(record + kModuleAddress);
}

ParamText ModuleParamsOf(IoNode moduleNode) {
  return FieldText<ParamText>(NodeRecord(moduleNode), kModuleParams, kParamsField);
}

ModelName ModelNameOf(IoNode moduleNode) {
  return FieldText<ModelName>(NodeRecord(moduleNode), kModuleModelName, kModuleModelNameField);
}

namespace {

// dbField is the VariableDb offset that holds the area's address, elementSize is the distance
// between elements, and lockBit is the bit of the lock byte that belongs to the area.
struct AreaInfo {
  std::size_t dbField;  // 0: no area
  std::uint32_t elementSize;
  std::uint8_t lockBit;
};

AreaInfo AreaOf(std::uint8_t typeCode) {
  switch (typeCode) {
    case TypeBool:
    case TypeInt8:
    case TypeUInt8:
      return {kDbArea1, 1, 0};
    case TypeInt16:
    case TypeUInt16:
      return {kDbArea2, 2, 1};
    case TypeInt32:
    case TypeFloat32:
    case TypeUInt32:
      return {kDbArea4, 4, 2};
    case TypeInt64:
    case TypeFloat64:
    case TypeUInt64:
      return {kDbArea8, 8, 3};
    case TypeAux32:
      return {kDbAreaAux, 4, 4};
    case TypeString:
      return {kDbStringTable, 0, 5};
    default:
      // A dbField of 0 tells LocateSlot that the type code has no area.
      return {0, 0, 0};
  }
}

const std::uint8_t* DbBytes(const VariableDb* db) { return reinterpret_cast<const std::uint8_t*>(db); }

}  // namespace

std::uint8_t* LocateSlot(VariableDb* db, std::uint8_t typeCode, std::uint16_t index, bool* lockedOut,
                         std::uint32_t* sizeOut) {
  if (db == nullptr) return nullptr;
  const AreaInfo area = AreaOf(typeCode);
  if (area.dbField == 0) return nullptr;
  const std::uint8_t* bytes = DbBytes(db);
  const std::uintptr_t areaAddress = LoadAddress(bytes + area.dbField);
  if (areaAddress == 0) return nullptr;

  std::uint8_t* element = nullptr;
  std::uint32_t size = area.elementSize;
  if (typeCode == TypeString) {
    // Strings are reached through a table of addresses, one per index.
    element = reinterpret_cast<std::uint8_t*>(
        LoadAddress(reinterpret_cast<const std::uint8_t*>(areaAddress) + std::size_t{index} * kAddressSize));
    if (element == nullptr) return nullptr;
    // The first byte of a string is taken as its length, and the size is that length plus 3, so a
    // length of 10 gives 13.
    size = std::uint32_t{element[0]} + 3;
  } else {
    // For every other type the element lies index × elementSize bytes into the area; index 5 of
    // the 4-byte area lies 20 bytes in.
    element = reinterpret_cast<std::uint8_t*>(areaAddress + std::size_t{index} * area.elementSize);
  }
  if (lockedOut != nullptr) {
    const std::uintptr_t lockFlags = LoadAddress(bytes + kDbLockFlags);
    // With no lock table, the variable counts as unlocked. Every type uses the same lock byte at
    // its index and differs only by bit.
    const std::uint8_t lockByte = lockFlags == 0 ? 0 : reinterpret_cast<const std::uint8_t*>(lockFlags)[index];
    *lockedOut = ((lockByte >> area.lockBit) & 1U) != 0;
  }
  if (sizeOut != nullptr) *sizeOut = size;
  return element;
}

std::uint8_t LockBitOf(std::uint8_t typeCode) { return AreaOf(typeCode).lockBit; }

std::uint8_t* LocateVariable(VariableDb* db, const std::uint8_t* descriptor, bool* lockedOut) {
  if (db == nullptr || descriptor == nullptr) return nullptr;
  const std::uint32_t directOffset = LoadU32(descriptor + kDescriptorDirectOffset);
  // A nonzero direct offset comes first: the variable lies at the base plus that offset and is
  // reported unlocked.
  if (directOffset != 0) {
    if (lockedOut != nullptr) *lockedOut = false;
    const std::uintptr_t base = LoadAddress(DbBytes(db) + kDbDirectBase);
    return reinterpret_cast<std::uint8_t*>(base + directOffset);
  }
  const auto typeCode = static_cast<std::uint8_t>(LoadU16(descriptor + kDescriptorType) & 0xFF);
  return LocateSlot(db, typeCode, LoadU16(descriptor + kDescriptorIndex), lockedOut, nullptr);
}

}  // namespace rio
