// What the mixed module MX-43610H makes of the alarm input and analog
// output groups.
#pragma once

#include "groups/analog_in/alarm_input_group.h"
#include "groups/analog_out/analog_output_variant.h"

namespace rio {

inline constexpr AlarmInputVariant kMx43610AlarmInputs{
    6,      // channels
    false,  // no coefficients
    true,   // a channel without "AI n" gets its alarms disabled
    7,      // field width of data format "03"
};

inline constexpr TypeFormatRow kMx43610TypeFormats[] = {
    {"30", kSignedThreeDecimals}, {"31", kSignedThreeDecimals}, {"32", kSignedThreeDecimals},
    {"33", kSignedThreeDecimals}, {"34", kSignedFourDecimals},  {"35", kSignedFourDecimals},
};

inline constexpr AnalogOutputVariant kMx43610Outputs{
    2,                     // channels
    2,                     // type code characters
    kSignedThreeDecimals,  // data format 00: type codes outside the table, like most of its codes
    kMx43610TypeFormats,   // data format 00 by type code
    sizeof kMx43610TypeFormats / sizeof kMx43610TypeFormats[0],
    StartupValues::StoredPerChannel,  // ~AA6P / ~AA6S per channel
    false,                            // no power-on mask
    false,                            // stores its start-up values whatever the flags say
    WriteRule::OnChange,              // only when the value changed
};

}  // namespace rio
