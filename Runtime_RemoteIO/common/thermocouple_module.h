// The Module of the thermocouple input modules: a control group that may
// keep the module-wide cold-junction compensation, and one thermocouple
// group. The drivers differ in data only: each states its variant beside
// its model table, whose rows give the channel count of models wider than 8.
#pragma once

#include "framework/control_group.h"
#include "framework/driver_identity.h"
#include "framework/driver_module.h"
#include "groups/analog_in/cjc_control_group.h"
#include "groups/analog_in/thermocouple_input_group.h"

namespace rio {

struct ThermocoupleModuleVariant {
  ParamForm form;  // of the module parameter string
  bool moduleCjc;  // CJC kept for the whole module, in the control group
  ThermocoupleVariant channels;
};

template <const ThermocoupleModuleVariant& kVariant>
class ThermocoupleModule final : public DriverModule {
 public:
  ThermocoupleModule() : DriverModule(control_, {{&inputs_, GroupRole::Input}}) {}

 private:
  CjcControlGroup control_{kVariant.form, ThisDriver().models, kVariant.moduleCjc};
  ThermocoupleInputGroup inputs_{kVariant.channels, ThisDriver().models};
};

}  // namespace rio
