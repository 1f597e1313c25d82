/*
 * Looks up drivers, models and variable names in the catalogue tables, and converts between names
 * and (variable, channel) pairs. FindDriver compares the deliverable name exactly, while FindModel
 * ignores case. MatchName and NamesOf both walk VariablesOf, which puts the driver's own variables
 * before the common ones, so the first variable that yields a name wins. NearestName lists every
 * name a model has and picks the closest one by case-insensitive edit distance. RoleName gives the
 * word the guide tables print for a role.
 */
#include "catalogue/catalogue.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

namespace catalogue {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp reads at most a.size() bytes of views that need
  // not be NUL-terminated.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Levenshtein distance with letter case ignored, kept in a single row of b.size()+1 cells. After
// pass i, row[j] is the distance from the first i chars of a to the first j chars of b. For
// example, "Al 3" against "AI 3" costs 1 (one substitution) and "ai 3" costs 0.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal takes the previous row's cell 0 before it is overwritten with i, the cost of
    // deleting i chars. The inner loop then shifts it along one cell at a time.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The three choices are deletion, insertion, and match or substitution from the diagonal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The channel number of name against a pattern "PREFIX %d": decimal digits
// only, no sign, no leading zero, as the guide writes channel numbers.
std::optional<int> ChannelOf(std::string_view pattern, std::string_view name) {
  // Only the text before %d is compared, and the digits run to the end of name. For example,
  // "Clear Max 12" against "Clear Max %d" gives 12.
  const std::size_t mark = pattern.find("%d");
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = pattern.substr(0, mark);
  // A name equal to the prefix alone has no digits and is rejected, so "AI " gives nothing.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  // At most three digits are allowed, and "0" alone passes while "07" does not. This keeps the
  // channel between 0 and 999, well within int.
  if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int channel = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    channel = channel * 10 + (c - '0');
  }
  return channel;
}

}  // namespace

const Driver* FindDriver(std::string_view deliverable) {
  for (const Driver& driver : Drivers()) {
    // Exact, case-sensitive match; the result is nullptr when no driver has that name.
    if (deliverable == driver.name) return &driver;
  }
  return nullptr;
}

const Model* FindModel(const Driver& driver, std::string_view model) {
  for (const Model& row : driver.models) {
    if (EqualIgnoringCase(row.name, model)) return &row;
  }
  return nullptr;
}

std::vector<const Variable*> VariablesOf(const Driver& driver) {
  std::vector<const Variable*> variables;
  for (const Variable& variable : driver.variables) variables.push_back(&variable);
  for (const Variable& variable : Common()) variables.push_back(&variable);
  return variables;
}

unsigned ChannelCount(const Model& model, Channels channels) {
  switch (channels) {
    case Channels::kAnalogIn: return model.analogIn;
    case Channels::kAnalogOut: return model.analogOut;
    case Channels::kDigitalIn: return model.digitalIn;
    case Channels::kDigitalOut: return model.digitalOut;
    // kNone, and any value outside the enum, falls through to 0.
    case Channels::kNone: break;
  }
  return 0;
}

std::optional<NameMatch> MatchName(const Driver& driver, std::string_view name) {
  for (const Variable* variable : VariablesOf(driver)) {
    if (variable->channels == Channels::kNone) {
      // A name without a number must equal the pattern exactly.
      if (name == variable->pattern) return NameMatch{variable, -1};
    } else if (auto channel = ChannelOf(variable->pattern, name)) {
      // Any channel from 0 to 999 matches whatever a model's count is, because only the driver is
      // known here.
      return NameMatch{variable, *channel};
    }
  }
  return std::nullopt;
}

std::string NameOf(const Variable& variable, int channel) {
  if (variable.channels == Channels::kNone) return variable.pattern;
  const std::string pattern = variable.pattern;
  // Keeps only the text before %d, so "Clear Max %d" with 2 gives "Clear Max 2".
  return pattern.substr(0, pattern.find("%d")) + std::to_string(channel);
}

std::vector<std::string> NamesOf(const Driver& driver, const Model& model) {
  std::vector<std::string> names;
  for (const Variable* variable : VariablesOf(driver)) {
    if (variable->channels == Channels::kNone) {
      names.push_back(variable->pattern);
      continue;
    }
    const unsigned count = ChannelCount(model, variable->channels);
    // Channels run from 0 to count-1, so a model with count 0 for the range adds no names.
    for (unsigned channel = 0; channel < count; ++channel) {
      names.push_back(NameOf(*variable, static_cast<int>(channel)));
    }
  }
  return names;
}

std::string NearestName(const Driver& driver, const Model& model, std::string_view name) {
  std::string nearest;
  std::size_t best = SIZE_MAX;
  for (const std::string& candidate : NamesOf(driver, model)) {
    const std::size_t distance = EditDistance(name, candidate);
    // The strict < keeps the first of equally near names, in NamesOf order. With no names at all,
    // the result is an empty string.
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::kInput: return "input";
    case Role::kOutput: return "output";
    case Role::kSetting: return "setting";
    case Role::kClear: return "clear";
    case Role::kStatus: return "status";
  }
  // A value outside the enum gives an empty string.
  return "";
}

}  // namespace catalogue
