// mx43120t: eight thermocouple inputs, model MX-43120T. Channel token:
// min/max. The cold-junction compensation is the module's, switched on by a
// last module parameter token beginning with E.
#include "Runtime_RemoteIO/common/thermocouple_module.h"

namespace rio {
namespace {
const ModelRow kModels[] = {{"MX-43120T", "43120T"}};
const DriverIdentity kIdentity{{kModels, 1}, "1.0.1"};
const ThermocoupleModuleVariant kThermocouple{
    ParamForm::FormatAndType,  // data format and type code lead the module parameters
    true,                      // CJC for the whole module, in the control group
    {
        0,  // no type code per channel
        0,  // no CJC offset per channel
        1,  // min/max
    },
};
}  // namespace

const DriverIdentity& ThisDriver() { return kIdentity; }
Module* NewDriverModule() { return CreateModuleOf<ThermocoupleModule<kThermocouple>>(); }

}  // namespace rio
