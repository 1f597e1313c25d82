// iohost listen BROKER [--group G]: what a broker carries, decoded, so a user
// can check a gateway without a SCADA. Metric names of data messages are
// resolved from the births seen (aliases alone say nothing to a person).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "options.h"

namespace iohost {

// Decodes one message into the lines listen prints; births update names.
class ListenDecoder {
 public:
  std::string Describe(const std::string& topic, const void* data, std::size_t size);

 private:
  struct Known {
    std::string name;
    std::uint32_t datatype = 0;
  };
  // (group/node[/device], alias) and (group/node[/device], name)
  std::map<std::pair<std::string, std::uint64_t>, Known> byAlias_;
  std::map<std::pair<std::string, std::string>, std::uint32_t> byName_;
};

int Listen(const Options& options);

}  // namespace iohost
