// mx2470: the same module design as mx43150 in the other series, N-2470,
// with six digital outputs.
#include "Runtime_RemoteIO/common/alarm_input_module.h"

namespace rio {
namespace {
const ModelRow kModels[] = {{"N-2470", "2470"}};
const DriverIdentity kIdentity{{kModels, 1}, "1.0.0"};
const AlarmInputVariant kAlarmInputs{
    8,      // channels
    true,   // type codes 70 to 77 carry three coefficient texts
    false,  // a channel without "AI n" is left alone
    9,      // field width of data format "03"
};
}  // namespace

const DriverIdentity& ThisDriver() { return kIdentity; }
Module* NewDriverModule() { return CreateModuleOf<AlarmInputModule<kAlarmInputs, 6>>(); }

}  // namespace rio
