// A variable located once must read and write exactly as the accessors that
// walk the tree on every call, for every type, place and lock state, and must
// see lock flags that change after it was located.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/value_access.h"
#include "framework/variable_ref.h"
#include "host/host_tree.h"

namespace rio {
namespace {

VariableDb* DbOf(host::HostTree& tree) { return reinterpret_cast<VariableDb*>(tree.Db()); }
IoNode NodeOf(const host::Var& var) { return reinterpret_cast<IoNode>(var.node); }

// Every type code, including a string and a code without an area.
const std::uint16_t kTypes[] = {TypeBool,   TypeInt8,    TypeInt16,  TypeInt32,  TypeInt64,
                                TypeUInt8,  TypeUInt16,  TypeUInt32, TypeUInt64, TypeAux32,
                                TypeFloat32, TypeFloat64, TypeString, 7,         0x0103};

struct Placed {
  host::Var var;
  bool direct;
};

// Each type in its area and at a direct offset, in one tree.
std::vector<Placed> PlaceAll(host::HostTree& tree) {
  std::vector<Placed> placed;
  int n = 0;
  for (const std::uint16_t type : kTypes) {
    placed.push_back({tree.AddVariable("V" + std::to_string(n++), type), false});
    if (host::HasArea(static_cast<std::uint8_t>(type & 0xFF)) || type == 7) {
      placed.push_back({tree.AddDirectVariable("D" + std::to_string(n++), type), true});
    }
  }
  return placed;
}

// The eight bytes of a variable's data (fewer when it has no storage).
std::vector<std::uint8_t> BytesOf(const host::Var& var) {
  if (var.data == nullptr || var.Type() == TypeString) return {};
  return std::vector<std::uint8_t>(var.data, var.data + 8);
}

void Fill(const host::Var& var, std::uint8_t byte) {
  if (var.data != nullptr && var.Type() != TypeString) std::memset(var.data, byte, 8);
}

TEST(VariableRef, WritesLikeTheTreeWalkingAccessors) {
  host::HostTree tree(1, "M", "");
  const std::vector<Placed> placed = PlaceAll(tree);
  VariableDb* db = DbOf(tree);
  const float reals[] = {0.0f, -0.0f, 2.5f, -2.5f, 1e10f, -3e9f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
  const std::uint32_t words[] = {0, 1, 255, 256, 65535, 0x7FFFFFFF, 0x80000000U, 0xFFFFFFFFU};
  const std::uint8_t flags[] = {0, 1, 2, 255};
  for (const bool locked : {false, true}) {
    for (const Placed& p : placed) {
      const bool lockable = host::LockBit(p.var.Type()) >= 0;
      if (lockable) tree.SetLocked(p.var, locked);
      const VariableRef ref(db, NodeOf(p.var));
      const auto same = [&](auto viaRef, auto viaTree) {
        Fill(p.var, 0xA5);
        viaRef();
        const std::vector<std::uint8_t> byRef = BytesOf(p.var);
        Fill(p.var, 0xA5);
        viaTree();
        EXPECT_EQ(byRef, BytesOf(p.var)) << "type " << p.var.typeField << (p.direct ? " direct" : "")
                                         << (locked ? " locked" : "");
      };
      for (const float v : reals) {
        same([&] { ref.SetFromFloat(v); }, [&] { SetFromFloat(db, NodeOf(p.var), v); });
      }
      for (const std::uint32_t v : words) {
        same([&] { ref.SetFromUInt32(v); }, [&] { SetFromUInt32(db, NodeOf(p.var), v); });
      }
      for (const std::uint8_t v : flags) {
        same([&] { ref.SetFromBool(v); }, [&] { SetFromBool(db, NodeOf(p.var), v); });
      }
      if (lockable) tree.SetLocked(p.var, false);
    }
  }
}

TEST(VariableRef, ReadsLikeTheTreeWalkingAccessors) {
  host::HostTree tree(1, "M", "");
  const std::vector<Placed> placed = PlaceAll(tree);
  VariableDb* db = DbOf(tree);
  // Byte patterns that make every type hold a negative, a large, a zero
  // and a NaN value somewhere.
  for (const std::uint8_t byte : {0x00, 0x01, 0x7F, 0x80, 0xC1, 0xFF}) {
    for (const Placed& p : placed) {
      Fill(p.var, byte);
      const VariableRef ref(db, NodeOf(p.var));
      const float viaRef = ref.GetFloat();
      const float viaTree = GetFloat(db, NodeOf(p.var));
      EXPECT_EQ(std::memcmp(&viaRef, &viaTree, sizeof viaRef), 0) << "type " << p.var.typeField;
      EXPECT_EQ(ref.GetUInt32(), GetUInt32(db, NodeOf(p.var))) << "type " << p.var.typeField;
      EXPECT_EQ(ref.GetBool(), GetBool(db, NodeOf(p.var))) << "type " << p.var.typeField;
    }
  }
}

// The host sets and clears lock flags while the module runs: a write checks
// them every time, not when the variable was located.
TEST(VariableRef, WriteSeesLockFlagsChangedAfterLocating) {
  host::HostTree tree(1, "M", "");
  const host::Var value = tree.AddVariable("AI 0", host::kTypeFloat32);
  const VariableRef ref(DbOf(tree), NodeOf(value));
  tree.SetLocked(value, true);
  ref.SetFromFloat(1.5f);
  EXPECT_EQ(tree.Get<float>(value), 0.0f);
  tree.SetLocked(value, false);
  ref.SetFromFloat(2.5f);
  EXPECT_EQ(tree.Get<float>(value), 2.5f);
}

TEST(VariableRef, NoVariableReadsZeroAndIgnoresWrites) {
  host::HostTree tree(1, "M", "");
  const IoNode folder = reinterpret_cast<IoNode>(tree.AddNode(2, "Folder"));
  for (const VariableRef& ref : {VariableRef(), VariableRef(DbOf(tree), nullptr), VariableRef(DbOf(tree), folder),
                                 VariableRef(nullptr, reinterpret_cast<IoNode>(tree.ModuleNode()))}) {
    EXPECT_FALSE(ref.IsBound());
    ref.SetFromFloat(3.0f);
    ref.SetFromUInt32(3);
    ref.SetFromBool(1);
    EXPECT_EQ(ref.GetFloat(), 0.0f);
    EXPECT_EQ(ref.GetUInt32(), 0U);
    EXPECT_EQ(ref.GetBool(), 0);
  }
}

}  // namespace
}  // namespace rio
