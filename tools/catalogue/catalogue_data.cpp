// The drivers' models and variables. Kept as data: a new driver or model is
// a new row, and the binding test against the plug-ins checks every row.
#include "catalogue/catalogue.h"

namespace catalogue {
namespace {

constexpr Channels kNone = Channels::kNone;
constexpr Channels kAi = Channels::kAnalogIn;
constexpr Channels kAo = Channels::kAnalogOut;
constexpr Channels kDi = Channels::kDigitalIn;
constexpr Channels kDo = Channels::kDigitalOut;

// Type lists are space-separated with the usual choice first: analog values default to REAL,
// switches to BOOL and counts to UDINT.
constexpr const char* kAnalogTypes = "REAL LREAL DINT INT";
constexpr const char* kSwitchTypes = "BOOL USINT UINT UDINT";
constexpr const char* kCountTypes = "UDINT ULINT DINT";

// Inputs default to draftParams "", so a drafted station includes them with an empty channel
// parameter string. Only nullptr leaves a variable out of drafts.
Variable Input(const char* pattern, Channels channels, const char* description,
               const char* draftParams = "") {
  return {pattern, channels, Role::kInput, kAnalogTypes, description, draftParams};
}
// Clears take the switch types, since only a change from 0 to non-zero matters. They are also
// drafted unless the caller passes nullptr.
Variable Clear(const char* pattern, Channels channels, const char* description, const char* draftParams = "") {
  return {pattern, channels, Role::kClear, kSwitchTypes, description, draftParams};
}
// Settings always get nullptr and so never appear in drafts, because writing one changes the
// module's configuration.
Variable Setting(const char* pattern, Channels channels, const char* types, const char* description) {
  return {pattern, channels, Role::kSetting, types, description, nullptr};
}

// Thermocouple inputs with recorded minimum and maximum.
std::vector<Variable> Thermocouple(const char* inputParams) {
  // inputParams applies to the AI channels only. Max, Min, CJC and both clears are drafted with
  // "", while Enable CJC, being a setting, stays out of drafts.
  return {Input("AI %d", kAi, "temperature", inputParams),
          Input("Max %d", kAi, "highest value since the last clear (channels with min/max on)"),
          Input("Min %d", kAi, "lowest value since the last clear (channels with min/max on)"),
          Clear("Clear Max %d", kAi, "a change from 0 to 1 clears the recorded highest value"),
          Clear("Clear Min %d", kAi, "a change from 0 to 1 clears the recorded lowest value"),
          Input("CJC", kNone, "cold-junction temperature"),
          Setting("Enable CJC", kNone, kSwitchTypes, "cold-junction compensation on or off")};
}

std::vector<Variable> AlarmInputs(const char* outputDescription) {
  // The AI channels are drafted with the module's type code followed by "D,D". The DO entry is
  // spelled out in full because it is an output, drafted with "0,0".
  return {Input("AI %d", kAi, "input value", "{TT},D,D"),
          Clear("Clear High %d", kAi, "a change from 0 to 1 clears the latched high alarm"),
          Clear("Clear Low %d", kAi, "a change from 0 to 1 clears the latched low alarm"),
          {"DO %d", kDo, Role::kOutput, kSwitchTypes, outputDescription, "0,0"}};
}

// Drafts leave the counters off: a counter channel is cleared when the
// module is brought into service, which would lose the module's count.
const Variable kDigitalInput{"DI %d", kDi, Role::kInput, kSwitchTypes, "input state (0 or 1)", ""};
// Listed with wider count types, UDINT first, because a count outgrows the switch types.
const Variable kDigitalCounter{"DI Counter %d", kDi, Role::kInput, kCountTypes,
                               "counter of the input (channels with counter on: \"E\" on DI n)", nullptr};
// The counter reset passes nullptr instead of Clear's default, so drafts leave it out along with
// the counter.
const Variable kDigitalReset = Clear("DI Reset %d", kDi, "a change from 0 to 1 clears the counter", nullptr);
// Drafted with "0,0" channel parameters.
const Variable kDigitalOutput{"DO %d", kDo, Role::kOutput, kSwitchTypes, "output state: on for any non-zero value",
                              "0,0"};
// Left out of drafts, since its parameter string sets the output range.
const Variable kAnalogOutput{"AO %d", kAo, Role::kOutput, kAnalogTypes,
                             "output value (its parameter string sets the output range)", nullptr};

// Helpers for digital modules: In sets only the digital input count, Out only the outputs, and
// InOut the same count for both, with the analog counts 0. For example, In("MX-43716", "43716", 8)
// gives DI 0 to 7 and no DO.
Model In(const char* name, const char* code, unsigned count) { return {name, code, 0, 0, count, 0}; }
Model Out(const char* name, const char* code, unsigned count) { return {name, code, 0, 0, 0, count}; }
Model InOut(const char* name, const char* code, unsigned count) { return {name, code, 0, 0, count, count}; }

}  // namespace

// VariablesOf appends these after each driver's own variables, and Markdown lists them once under
// a heading of their own. The function-local static is built on the first call and lasts until the
// program ends.
const std::vector<Variable>& Common() {
  static const std::vector<Variable> common = {
      {"Connect State", kNone, Role::kStatus, "UDINT UINT DINT", "status of the last exchange (0 ok)", ""},
      {"Scan Time", kNone, Role::kStatus, "UDINT UINT DINT", "mean time between scans in ms, over 5-second windows",
       ""},
      {"Responding Time", kNone, Role::kStatus, "UDINT", "recognised, never written", nullptr},
      Clear("On Call", kNone, "on-call mode: a change from 0 to 1 asks for one scan", nullptr),
      Clear("Reset Watchdog", kNone, "a change from 0 to 1 clears the module's watchdog state", nullptr),
  };
  return common;
}

const std::vector<Driver>& Drivers() {
  // Each row holds the deliverable name, kind, parameter form, drafted module trailer, drafted
  // station flags, models and variables. Rows whose variable list is computed use immediately
  // invoked lambdas, so each vector is complete inside the initializer.
  static const std::vector<Driver> drivers = {
      {"mx43110", "8 analog inputs", ParamForm::kFormatAndType, "", 0,
       {{"MX-43110", "43110", 8, 0, 0, 0}},
       {Input("AI %d", kAi, "input value")}},
      {"mx43110tk", "8 analog inputs", ParamForm::kFormatAndType, "", 0,
       {{"MX-43110TK", "43110TK", 8, 0, 0, 0}},
       {Input("AI %d", kAi, "input value")}},
      {"mx43120", "8 thermocouple inputs, CJC per channel, min/max", ParamForm::kFormatAndType, "", 0,
       {{"MX-43120", "43120", 8, 0, 0, 0}},
       [] {
         // The thermocouple list comes first, then the per-channel CJC offset is appended after
         // Enable CJC. The drafted AI parameters are "D,E".
         auto variables = Thermocouple("D,E");
         variables.push_back(Setting("Set CJC %d", kAi, kAnalogTypes,
                                     "CJC offset of the channel, degrees, -12.7 to 12.7 in steps of 0.1"));
         return variables;
       }()},
      {"mx43120h", "thermocouple inputs, type per channel, CJC per channel, min/max", ParamForm::kFormat, "", 0,
       {{"MX-43120H", "43120H", 8, 0, 0, 0}, {"MX-43120N", "43120N", 10, 0, 0, 0}},
       [] {
         // Same as mx43120 except that the AI draft starts with the type code. The two models
         // differ in AI count, 8 or 10, so the guide shows the AI ranges per model.
         auto variables = Thermocouple("{TT},D,E");
         variables.push_back(Setting("Set CJC %d", kAi, kAnalogTypes,
                                     "CJC offset of the channel, degrees, -12.7 to 12.7 in steps of 0.1"));
         return variables;
       }()},
      {"mx43120t", "8 thermocouple inputs, one CJC offset, min/max", ParamForm::kFormatAndType, ",E", 0,
       {{"MX-43120T", "43120T", 8, 0, 0, 0}},
       [] {
         // A single module-wide offset, a pattern without %d on kNone, replaces the per-channel
         // Set CJC of the other thermocouple drivers. Drafted module strings end in ",E" for this
         // driver.
         auto variables = Thermocouple("E");
         variables.push_back(Setting("Set CJC", kNone, kAnalogTypes,
                                     "CJC offset of the module, degrees, -655.35 to 655.35 in steps of 0.01"));
         return variables;
       }()},
      {"mx43130", "8 temperature inputs, CJC offset and temperature setting per channel", ParamForm::kFormat, "",
       0,
       {{"MX-43130T", "43130T", 8, 0, 0, 0}},
       {Input("AI %d", kAi, "temperature", "{TT}"),
        Setting("CJC %d", kAi, kAnalogTypes, "CJC offset of the channel, degrees, -12.7 to 12.7 in steps of 0.1"),
        Setting("Temp %d", kAi, kAnalogTypes, "temperature setting of the channel, -12.8 to 12.7 in steps of 0.1")}},
      {"mx2430", "1 analog input with LED display", ParamForm::kFormatTypeAndLed, "", 0,
       {{"N-2430Q", "2430Q", 1, 0, 0, 0}},
       {Input("AI %d", kAi, "input value"),
        Setting("LED Host Control", kNone, kAnalogTypes, "value shown on the LED display in LED mode 2")}},
      {"mx43220", "2 analog outputs", ParamForm::kFormat, "", 2,
       {{"MX-43220", "43220", 0, 2, 0, 0}},
       {kAnalogOutput}},
      {"mx43280", "8 analog outputs", ParamForm::kFormat, "", 2,
       {{"MX-43280V", "43280V", 0, 8, 0, 0}},
       {kAnalogOutput}},
      {"mx43dio", "digital inputs with counters and outputs", ParamForm::kPlain, "", 2,
       {InOut("MX-43560", "43560", 16), InOut("MX-43550", "43550", 8), InOut("MX-43540", "43540", 8),
        InOut("MX-43530", "43530", 4)},
       {kDigitalInput, kDigitalCounter, kDigitalReset, kDigitalOutput}},
      {"mx43di", "digital inputs with counters", ParamForm::kPlain, "", 0,
       {In("MX-43722", "43722", 32), In("MX-43722H", "43722", 32), In("MX-43720", "43720X", 16),
        In("MX-43718", "43718", 16), In("MX-43716", "43716", 8), In("MX-43714", "43714", 16),
        In("MX-43714-B1", "43714", 16), In("MX-43714-B4", "43714B4", 16), In("MX-43714-BD2", "43714", 8),
        In("MX-43714-F4", "43714F4", 16), In("MX-43714H", "43714", 16), In("MX-43712", "43712", 8),
        In("MX-43710", "43710", 8)},
       {kDigitalInput, kDigitalCounter, kDigitalReset}},
      {"mx43do", "digital outputs", ParamForm::kPlain, "", 2,
       {Out("MX-43826", "43826", 16), Out("MX-43824", "43824", 32), Out("MX-43824H", "43824", 32),
        Out("MX-43822", "43822", 16), Out("MX-43822H", "43822", 16), Out("MX-43820", "43820", 16),
        Out("MX-43820H", "43820", 16), Out("MX-43818", "43818", 8), Out("MX-43816", "43816", 8),
        Out("MX-43814", "43814", 8), Out("MX-43812", "43812", 8), Out("MX-43812-3B", "43812", 8),
        Out("MX-43810", "43810", 8), Out("MX-43810H", "43810", 8)},
       {kDigitalOutput}},
      {"mx43610", "mixed: 6 alarm inputs, 2 outputs, 2 DI, 2 DO", ParamForm::kFormat, "", 2,
       {{"MX-43610H", "43610H", 6, 2, 2, 2}},
       [] {
         auto variables = AlarmInputs("output (read back when it follows the module)");
         // After both inserts the order is AI, Clear High, Clear Low, AO, DI, DI Counter, DI
         // Reset, DO. The first insert lands before DO, and the second places the three
         // digital-input variables right after AO.
         variables.insert(variables.begin() + 3, kAnalogOutput);
         variables.insert(variables.begin() + 4, {kDigitalInput, kDigitalCounter, kDigitalReset});
         return variables;
       }()},
      {"mx43150", "8 alarm inputs, 8 DO", ParamForm::kFormat, "", 2,
       {{"MX-43150", "43150", 8, 0, 0, 8}},
       AlarmInputs("output (read back when it follows the module)")},
      {"mx2470", "8 alarm inputs, 6 DO", ParamForm::kFormat, "", 2,
       {{"N-2470", "2470", 8, 0, 0, 6}},
       AlarmInputs("output (read back when it follows the module)")},
  };
  return drivers;
}

}  // namespace catalogue
