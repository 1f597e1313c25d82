// What the MX-43280V makes of the analog output group.
#pragma once

#include "groups/analog_out/analog_output_variant.h"

namespace rio {

inline constexpr AnalogOutputVariant kMx43280Outputs{
    8,                                     // channels
    1,                                     // type code characters
    kSignedThreeDecimals,                  // data format 00
    nullptr,                               // no format by type code
    0,                                     // rows of that table
    StartupValues::StoredPerChannel,       // ~AA6P / ~AA6S per channel
    true,                                  // power-on token "R" sets a bit of the power-on mask
    false,                                 // stores its start-up values whatever the flags say
    WriteRule::EveryScanUnlessContinuous,  // every scan, on change in continuous mode
};

}  // namespace rio
