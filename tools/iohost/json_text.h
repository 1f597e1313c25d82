// Text as a JSON string, for every JSON the host writes about names and
// values (--json events, the dashboard's API). Names and values are UTF-8,
// and pass as they are; a byte that is not part of valid UTF-8 (line noise
// a module sent) becomes \u00XX, so that the JSON stays valid either way.
#pragma once

#include <string>
#include <string_view>

namespace iohost {

// With its quotes.
std::string JsonText(std::string_view text);

}  // namespace iohost
