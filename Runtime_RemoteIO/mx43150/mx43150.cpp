// mx43150: eight alarm analog inputs and eight digital outputs, MX-43150.
#include "Runtime_RemoteIO/common/alarm_input_module.h"
#include "Runtime_RemoteIO/mx43150/mx43150_variants.h"

namespace rio {
namespace {
const ModelRow kModels[] = {{"MX-43150", "43150"}};
const DriverIdentity kIdentity{{kModels, 1}, "1.1.2"};
}  // namespace

const DriverIdentity& ThisDriver() { return kIdentity; }
Module* NewDriverModule() { return CreateModuleOf<AlarmInputModule<kMx43150AlarmInputs, 8>>(); }

}  // namespace rio
