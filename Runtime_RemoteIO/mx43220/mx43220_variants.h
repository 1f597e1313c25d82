// What the MX-43220 makes of the analog output group.
#pragma once

#include "groups/analog_out/analog_output_variant.h"

namespace rio {

inline constexpr AnalogOutputVariant kMx43220Outputs{
    2,                                     // channels
    1,                                     // type code characters
    kUnsignedThreeDecimals,                // data format 00
    nullptr,                               // no format by type code
    0,                                     // rows of that table
    StartupValues::WrittenThenStored,      // written as the output, then stored
    false,                                 // no power-on mask
    true,                                  // honours kFlagKeepDefaults
    WriteRule::EveryScanUnlessContinuous,  // every scan, on change in continuous mode
};

}  // namespace rio
