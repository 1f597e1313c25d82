/*
 * Looks up a station variable's role by its driver and name in the catalogue, and lets the network
 * write only outputs, settings and clears.
 */
#include "variable_roles.h"

#include "simulation.h"

namespace iohost {

std::optional<catalogue::Role> RoleOf(const station::Module& module, const station::Variable& variable) {
  const catalogue::Driver* driver = catalogue::FindDriver(DeliverableOf(module.driver));
  if (driver == nullptr) return std::nullopt;
  const auto match = catalogue::MatchName(*driver, variable.name);
  if (!match) return std::nullopt;
  return match->variable->role;
}

bool UserMayWrite(const station::Module& module, const station::Variable& variable) {
  // An unknown driver or name yields nullopt, which is read-only.
  const auto role = RoleOf(module, variable);
  return role && (*role == catalogue::Role::kOutput || *role == catalogue::Role::kSetting ||
                  *role == catalogue::Role::kClear);
}

}  // namespace iohost
