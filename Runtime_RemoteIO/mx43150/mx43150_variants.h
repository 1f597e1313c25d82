// What the MX-43150 makes of the alarm input group.
#pragma once

#include "groups/analog_in/alarm_input_group.h"

namespace rio {

inline constexpr AlarmInputVariant kMx43150AlarmInputs{
    8,      // channels
    true,   // type codes 70 to 77 carry three coefficient texts
    false,  // a channel without "AI n" is left alone
    9,      // field width of data format "03"
};

}  // namespace rio
