// What a driver deliverable states about itself: its model table, its
// version, and how its Module is made. Each driver defines the two functions
// below; the framework's exports publish them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rio {

class Module;

struct ModelRow {
  const char* displayName;  // as the user chooses it for the module node
  const char* moduleCode;   // as the module answers the name query
  // Channels of the model, for drivers whose models differ in width; 0 where
  // the row states none and the channel group's default applies.
  std::uint32_t channels = 0;
};

struct ModelTable {
  const ModelRow* rows;
  std::size_t count;

  // The row whose display name equals name, letter case ignored; null when
  // the model is not in the table.
  const ModelRow* Find(const char* name) const;
  // The channel count of the row naming the model, at most `most`;
  // `fallback` for a model not in the table or whose row states no count.
  std::uint32_t ChannelsOf(const char* name, std::uint32_t fallback, std::uint32_t most) const;
};

struct DriverIdentity {
  ModelTable models;
  const char* version;  // five characters, e.g. "1.1.2"
};

const DriverIdentity& ThisDriver();
// A new Module, or null when its memory cannot be obtained.
Module* NewDriverModule();

}  // namespace rio
