// The commissioning commands: scan, configure and catalogue. Each returns
// the program's exit status.
#pragma once

#include "options.h"

namespace iohost {

// Exit statuses of scan and configure beyond 0 (done) and 1 (failure).
enum CommissionExit {
  kExitInterrupted = 3,  // scan: Ctrl-C; configure: no module answers at the address
  kExitNoModule = 3,
  kExitRefused = 4,      // configure: the module answered "?"
  kExitNotVerified = 5,  // configure: written, but the read-back differs or nothing answers
  kExitNotConfirmed = 6, // configure: not confirmed on the terminal
};

int Scan(const Options& options);
int Configure(const Options& options);
int Catalogue(const Options& options);

}  // namespace iohost
