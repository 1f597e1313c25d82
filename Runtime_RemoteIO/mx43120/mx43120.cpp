// mx43120: eight thermocouple inputs, model MX-43120. Channel tokens: CJC
// offset, min/max; the module's type code comes from the module parameter
// string.
#include "Runtime_RemoteIO/common/thermocouple_module.h"

namespace rio {
namespace {
const ModelRow kModels[] = {{"MX-43120", "43120"}};
const DriverIdentity kIdentity{{kModels, 1}, "1.2.1"};
const ThermocoupleModuleVariant kThermocouple{
    ParamForm::FormatAndType,  // data format and type code lead the module parameters
    false,                     // CJC per channel, not for the module
    {
        0,  // no type code per channel
        1,  // CJC offset
        2,  // min/max
    },
};
}  // namespace

const DriverIdentity& ThisDriver() { return kIdentity; }
Module* NewDriverModule() { return CreateModuleOf<ThermocoupleModule<kThermocouple>>(); }

}  // namespace rio
