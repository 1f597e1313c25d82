/*
 * Looks up a model row by display name, letter case ignored, and caps its channel count; a row of
 * 16 channels asked with most 8 gives 8.
 */
#include "framework/driver_identity.h"

#include "framework/tokens.h"

namespace rio {

const ModelRow* ModelTable::Find(const char* name) const {
  for (std::size_t i = 0; i < count; ++i) {
    if (EqualsIgnoringCase(rows[i].displayName, name)) return &rows[i];
  }
  return nullptr;
}

std::uint32_t ModelTable::ChannelsOf(const char* name, std::uint32_t fallback, std::uint32_t most) const {
  const ModelRow* row = Find(name);
  if (row == nullptr || row->channels == 0) return fallback;
  return row->channels < most ? row->channels : most;
}

}  // namespace rio
