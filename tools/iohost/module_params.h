// What the host reads from a module's parameter string itself, knowing how
// the module's driver lays its leading tokens out (the catalogue's form).
#pragma once

#include "station/station.h"

namespace iohost {

// The failure limit in a module parameter string (how many failures in a
// row a module may have before it is declared lost); 3 when it says none.
unsigned FailureLimitOf(const station::Module& module);

}  // namespace iohost
