// The driver guide's variable tables, generated so that the guide shows
// exactly what the catalogue (and so iohost check) knows.
#include <algorithm>

#include "catalogue/catalogue.h"

namespace catalogue {
namespace {

// "0 to 7", or per model when the models differ: "0 to 15 (MX-43560), 0 to 7 (MX-43550, MX-43540)".
std::string ChannelText(const Driver& driver, Channels channels) {
  // A variable without a range gets an empty n column.
  if (channels == Channels::kNone) return "";
  std::vector<std::pair<unsigned, std::string>> groups;
  for (const Model& model : driver.models) {
    const unsigned count = ChannelCount(model, channels);
    // Models are grouped by channel count in first-seen order, and a later model with a count
    // already seen joins that group's name list.
    auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.first == count; });
    if (same == groups.end()) {
      groups.push_back({count, model.name});
    } else {
      same->second += std::string(", ") + model.name;
    }
  }
  auto range = [](unsigned count) {
    // For example, a count of 4 gives "0 to 3" and a count of 1 gives "0".
    return count == 1 ? std::string("0") : "0 to " + std::to_string(count - 1);
  };
  // A single group means every model agrees, so no model names are shown. mx43120h's 8 and 10 AI
  // channels give "0 to 7 (MX-43120H); 0 to 9 (MX-43120N)".
  if (groups.size() == 1) return range(groups.front().first);
  std::string text;
  for (const auto& group : groups) {
    if (!text.empty()) text += "; ";
    text += range(group.first) + " (" + group.second + ")";
  }
  return text;
}

std::string Escaped(const std::string& pattern) {
  std::string name = pattern;
  const std::size_t mark = name.find("%d");
  // Only the first %d becomes n, and the name is wrapped in backticks, so "Clear Max %d" shows as
  // `Clear Max n`.
  if (mark != std::string::npos) name.replace(mark, 2, "n");
  return "`" + name + "`";
}

}  // namespace

std::string Markdown() {
  std::string text;
  for (const Driver& driver : Drivers()) {
    text += "### " + std::string(driver.name) + "\n\n";
    std::string models;
    for (const Model& model : driver.models) models += (models.empty() ? "" : ", ") + std::string(model.name);
    text += std::string(driver.kind) + ": " + models + ".\n\n";
    text += "| variable | n | role | types | meaning |\n|---|---|---|---|---|\n";
    // Each driver's table lists only its own variables. The common ones get a single table at the
    // end, without the n column.
    for (const Variable& variable : driver.variables) {
      const std::string typeList = variable.types;
      text += "| " + Escaped(variable.pattern) + " | " + ChannelText(driver, variable.channels) + " | " +
              RoleName(variable.role) + " | " + typeList + " | " + variable.description + " |\n";
    }
    text += "\n";
  }
  text += "### Every driver\n\n| variable | role | types | meaning |\n|---|---|---|---|\n";
  for (const Variable& variable : Common()) {
    text += "| " + Escaped(variable.pattern) + " | " + RoleName(variable.role) + " | " + variable.types + " | " +
            variable.description + " |\n";
  }
  return text;
}

}  // namespace catalogue
