/*
 * Finds the failure limit in a module's comma-separated parameter string. The driver's catalogue
 * form says how many leading tokens to skip, the token after them picks how many more follow, and
 * the next one is read as a whole number, with 3 whenever it is missing or malformed.
 */
#include "module_params.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "commands.h"

namespace iohost {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

unsigned FailureLimitOf(const station::Module& module) {
  std::vector<std::string> tokens;
  // Blank tokens are dropped, so "a,,b" counts as two tokens and every later position shifts down.
  for (const std::string& part : SplitCommas(module.params)) {
    const std::string token = Trimmed(part);
    if (!token.empty()) tokens.push_back(token);
  }
  std::size_t index = 0;
  // A driver the catalogue does not know skips no tokens.
  if (const catalogue::Driver* driver = catalogue::FindDriver(module.driver)) {
    switch (driver->form) {
      case catalogue::ParamForm::kFormat: index = 1; break;
      case catalogue::ParamForm::kFormatAndType: index = 2; break;
      case catalogue::ParamForm::kFormatTypeAndLed: index = 3; break;
      case catalogue::ParamForm::kPlain: index = 0; break;
    }
  }
  if (index >= tokens.size()) return 3;
  const bool periodic = Lower(tokens[index]) == "periodic";
  index += periodic ? 4 : 2;  // the mode, the periods, the host's value
  if (index >= tokens.size()) return 3;
  char* end = nullptr;
  const unsigned long limit = std::strtoul(tokens[index].c_str(), &end, 10);
  // Trailing text makes the token invalid, which gives 3, and a valid count is capped at 1000000.
  // For example, kFormat with "0, periodic, 1, 2, x, 5" reads index 1+4=5, which is 5.
  return *end == '\0' ? static_cast<unsigned>(std::min<unsigned long>(limit, 1000000)) : 3;
}

}  // namespace iohost
