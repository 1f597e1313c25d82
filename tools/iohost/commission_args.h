// The arguments of scan and configure, read with a message for anything
// they cannot use.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace iohost {

// 0 to 255, decimal or 0x hexadecimal ("16", "0x10").
std::optional<unsigned> ParseAddress(const std::string& text, std::string* error);
// "0-255", "1,2,5", "0x10-0x1F,3": in the order written, each once.
std::optional<std::vector<unsigned>> ParseAddressList(const std::string& text, std::string* error);
// A rate a module can be set to (1200 to 115200).
std::optional<unsigned> ParseRate(const std::string& text, std::string* error);
// "all" (every such rate, common ones first) or a list of rates.
std::optional<std::vector<unsigned>> ParseRateList(const std::string& text, std::string* error);
// Two hexadecimal digits, at most max.
std::optional<unsigned> ParseHexByte(const std::string& text, unsigned max, const std::string& what,
                                     std::string* error);
// A response timeout of 1 to 10000 ms.
std::optional<unsigned> ParseTimeout(const std::string& text, std::string* error);

}  // namespace iohost
