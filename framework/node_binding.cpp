/*
 * Puts the module node's children into channel slots by name; a later child with the same number
 * overwrites an earlier one.
 */
#include "framework/node_binding.h"

#include "framework/tokens.h"

namespace rio {

bool NumberedChannel(const char* name, const char* prefix, std::uint32_t count, std::uint32_t& channel) {
  std::int32_t number = -1;
  // Negative numbers and numbers at or above count are rejected, so only 0 to count - 1 reach
  // nodes.
  if (!ScanNumberedName(name, prefix, number) || number < 0 || static_cast<std::uint32_t>(number) >= count) {
    return false;
  }
  channel = static_cast<std::uint32_t>(number);
  return true;
}

void BindNumberedChildren(IoNode moduleNode, const char* prefix, IoNode* nodes, std::uint32_t count) {
  for (IoNode child = FirstChild(moduleNode); child != nullptr; child = NextSibling(child)) {
    std::uint32_t n = 0;
    if (NumberedChannel(NameOf(child).text, prefix, count, n)) nodes[n] = child;
  }
}

}  // namespace rio
