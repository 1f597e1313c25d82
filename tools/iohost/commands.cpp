/*
 * Splits command text into words or comma-separated parts, and turns a word list into a module,
 * variable and value assignment; both the command reader and --set use it.
 */
#include "commands.h"

#include <algorithm>

namespace iohost {

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop also runs at start equal to the size, and a missing comma is clamped to the end.
  // Empty parts are dropped: "a,,b," gives {"a","b"}.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    // Quotes are removed and toggle quoting. "" alone still makes an empty word, and a"b c"d gives
    // the single word "ab cd". An unclosed quote runs to the end of the line.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool ParseAssignment(const std::vector<std::string>& words, Assignment& out) {
  // Fewer than three words returns false and leaves out untouched. Otherwise {pump, flow, rate, 5}
  // sets module "pump", variable "flow rate" and value "5".
  if (words.size() < 3) return false;
  out.module = words.front();
  out.value = words.back();
  out.variable.clear();
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    out.variable += (i > 1 ? " " : "") + words[i];
  }
  return true;
}

}  // namespace iohost
