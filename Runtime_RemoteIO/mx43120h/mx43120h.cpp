// mx43120h: thermocouple inputs with a type code per channel, models
// MX-43120H (eight channels) and MX-43120N (ten). Channel tokens: type code,
// CJC offset, min/max; the configuration write keeps the module's own type
// code.
#include "Runtime_RemoteIO/common/thermocouple_module.h"

namespace rio {
namespace {
const ModelRow kModels[] = {{"MX-43120H", "43120H", 8}, {"MX-43120N", "43120N", 10}};
const DriverIdentity kIdentity{{kModels, 2}, "2.2.2"};
const ThermocoupleModuleVariant kThermocouple{
    ParamForm::Format,  // the data format alone leads the module parameters
    false,              // CJC per channel, not for the module
    {
        1,  // type code
        2,  // CJC offset
        3,  // min/max
    },
};
}  // namespace

const DriverIdentity& ThisDriver() { return kIdentity; }
Module* NewDriverModule() { return CreateModuleOf<ThermocoupleModule<kThermocouple>>(); }

}  // namespace rio
