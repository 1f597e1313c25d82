/*
 * Describes a test station for the robustness campaign and checks it against the bus simulator. A
 * catalogue of module families is built once, and each family lists its variables with the link
 * that ties each one to a piece of simulated module state. ModulesInTurn or OneOfEachFamily place
 * modules at consecutive addresses, and StationText renders the buses and modules as station text
 * for the host. PinInputs drives the simulated inputs and ChangeOneOutput sets a value through the
 * runtime, both from the same random generator. Differences then reads every variable back through
 * the host and compares it with the simulator's snapshot.
 */
#include "campaign.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "iomodsim/bus.h"
#include "runtime.h"

namespace robustness {
namespace {

// The defaults give link None, channel 0 and a range of 0 to 0. Step draws from low to high, so a
// variable left at that range always gets 0.
CampaignVariable Var(std::string name, std::string type, std::string params = "", Link link = Link::None,
                     unsigned channel = 0, double low = 0, double high = 0) {
  CampaignVariable var;
  var.name = std::move(name);
  var.type = std::move(type);
  var.params = std::move(params);
  var.link = link;
  var.channel = channel;
  var.low = low;
  var.high = high;
  return var;
}

// For example, ("AI ", 3) gives "AI 3", so a variable's name and its channel number agree.
std::string Numbered(const char* prefix, unsigned n) { return prefix + std::to_string(n); }

void AddInputs(CampaignModule& m, unsigned count, const std::string& params, double low, double high) {
  for (unsigned n = 0; n < count; ++n) m.variables.push_back(Var(Numbered("AI ", n), "REAL", params, Link::AnalogIn, n, low, high));
}
void AddOutputs(CampaignModule& m, unsigned count, const std::string& params, double low, double high) {
  for (unsigned n = 0; n < count; ++n) m.variables.push_back(Var(Numbered("AO ", n), "REAL", params, Link::AnalogOut, n, low, high));
}
void AddDigitalOutputs(CampaignModule& m, unsigned count) {
  for (unsigned n = 0; n < count; ++n) m.variables.push_back(Var(Numbered("DO ", n), "BOOL", "0,0", Link::DigitalOut, n, 0, 1));
}
// Digital inputs, the one at counted with its counter.
void AddDigitalInputs(CampaignModule& m, unsigned count, unsigned counted) {
  for (unsigned n = 0; n < count; ++n) {
    m.variables.push_back(Var(Numbered("DI ", n), "BOOL", n == counted ? "E" : "", Link::DigitalIn, n, 0, 1));
  }
  // The counter follows the inputs. For example, count 8 with counted 0 gives "DI 0" to "DI 7",
  // where only DI 0 carries "E", and then "DI Counter 0".
  m.variables.push_back(Var(Numbered("DI Counter ", counted), "UDINT", "", Link::Counter, counted));
}
void AddColdJunction(CampaignModule& m) {
  m.variables.push_back(Var("CJC", "REAL", "", Link::CjcRead));
  m.variables.push_back(Var("Enable CJC", "BOOL", "", Link::CjcEnable, 0, 0, 1));
}

// Type code and channel type stay at their defaults. Differences checks a type code only when it
// is not negative and a channel type only when it is non-empty.
CampaignModule Module(const char* driver, const char* model, const char* params) {
  CampaignModule m;
  m.driver = driver;
  m.model = model;
  m.params = params;
  return m;
}

// Thermocouple inputs are pinned within every type's range.
constexpr double kDegreesLow = -100, kDegreesHigh = 500;

std::vector<CampaignModule> Families() {
  std::vector<CampaignModule> all;

  // Module() reassigns m for each family, so no variables carry over from the family before.
  // push_back stores a copy.
  CampaignModule m = Module("mx43110", "MX-43110", "00,09,Continuous,100,3");
  // A module-wide type in params goes with typeCode. The families below that give a type per
  // channel set channelType instead, and that type is checked on each analog input.
  m.typeCode = 0x09;
  AddInputs(m, 8, "", -4.5, 4.5);
  all.push_back(m);

  m = Module("mx43110tk", "MX-43110TK", "00,09,Periodic,50,300,0,3");
  m.typeCode = 0x09;
  AddInputs(m, 4, "", -4.5, 4.5);
  all.push_back(m);

  // Channel tokens: CJC offset, min/max.
  m = Module("mx43120", "MX-43120", "00,0F,Continuous,100,3");
  m.typeCode = 0x0F;
  AddInputs(m, 8, "E,E", kDegreesLow, kDegreesHigh);
  for (unsigned n = 0; n < 8; ++n) m.variables.push_back(Var(Numbered("Set CJC ", n), "REAL", "", Link::ChannelCjc, n, -10, 10));
  m.variables.push_back(Var("Max 0", "REAL", "", Link::Maximum, 0));
  m.variables.push_back(Var("Min 0", "REAL", "", Link::Minimum, 0));
  AddColdJunction(m);
  all.push_back(m);

  // Channel tokens: type, CJC offset, min/max; ten channels.
  m = Module("mx43120h", "MX-43120N", "00,Continuous,100,3");
  m.channelType = "0F";
  AddInputs(m, 10, "0F,E,E", kDegreesLow, kDegreesHigh);
  for (unsigned n = 0; n < 10; ++n) m.variables.push_back(Var(Numbered("Set CJC ", n), "REAL", "", Link::ChannelCjc, n, -10, 10));
  m.variables.push_back(Var("Max 9", "REAL", "", Link::Maximum, 9));
  m.variables.push_back(Var("Min 9", "REAL", "", Link::Minimum, 9));
  AddColdJunction(m);
  all.push_back(m);

  // Channel token: min/max; the module's own CJC, switched on by the last token.
  m = Module("mx43120t", "MX-43120T", "00,0F,Continuous,100,3,E");
  m.typeCode = 0x0F;
  AddInputs(m, 8, "E", kDegreesLow, kDegreesHigh);
  m.variables.push_back(Var("Max 3", "REAL", "", Link::Maximum, 3));
  m.variables.push_back(Var("Min 3", "REAL", "", Link::Minimum, 3));
  m.variables.push_back(Var("Set CJC", "REAL", "", Link::ModuleCjc, 0, -50, 50));
  AddColdJunction(m);
  all.push_back(m);

  m = Module("mx43130", "MX-43130T", "00,Continuous,100,3");
  m.channelType = "0F";
  AddInputs(m, 8, "0F", kDegreesLow, kDegreesHigh);
  for (unsigned n = 0; n < 8; ++n) {
    m.variables.push_back(Var(Numbered("CJC ", n), "REAL", "", Link::ChannelCjc, n, -10, 10));
    m.variables.push_back(Var(Numbered("Temp ", n), "REAL", "", Link::TempSetting, n, -12, 12));
  }
  all.push_back(m);

  m = Module("mx2430", "N-2430Q", "00,09,2,Continuous,100,3");
  m.typeCode = 0x09;
  AddInputs(m, 1, "", -4.5, 4.5);
  m.variables.push_back(Var("LED Host Control", "REAL", "", Link::LedValue, 0, -90, 90));
  all.push_back(m);

  m = Module("mx43220", "MX-43220", "00,Continuous,100,3");
  AddOutputs(m, 2, "2,0,0,10,0,0", 0, 10);
  all.push_back(m);

  m = Module("mx43280", "MX-43280V", "00,Continuous,100,3");
  AddOutputs(m, 8, "3,0,-10,10,0,0", -10, 10);
  all.push_back(m);

  // Alarms disabled: an alarm would drive a digital output itself.
  m = Module("mx43610", "MX-43610H", "00,Continuous,100,3");
  AddInputs(m, 6, "08,D,D", -9.5, 9.5);
  AddOutputs(m, 2, "32,0,0,10,0,0", 0, 10);
  AddDigitalInputs(m, 2, 0);
  AddDigitalOutputs(m, 2);
  all.push_back(m);

  m = Module("mx43150", "MX-43150", "00,Continuous,100,3");
  AddInputs(m, 8, "08,D,D", -9.5, 9.5);
  AddDigitalOutputs(m, 8);
  all.push_back(m);

  m = Module("mx2470", "N-2470", "00,Continuous,100,3");
  AddInputs(m, 8, "08,D,D", -9.5, 9.5);
  AddDigitalOutputs(m, 6);
  all.push_back(m);

  m = Module("mx43dio", "MX-43550", "Continuous,100,3");
  AddDigitalInputs(m, 8, 0);
  AddDigitalOutputs(m, 8);
  all.push_back(m);

  m = Module("mx43di", "MX-43722", "Continuous,100,3");
  AddDigitalInputs(m, 32, 5);
  all.push_back(m);

  m = Module("mx43do", "MX-43824", "Continuous,100,3");
  AddDigitalOutputs(m, 32);
  all.push_back(m);

  // Every module gets a Connect State variable with link None, and Differences expects it to read
  // "0".
  for (CampaignModule& module : all) module.variables.push_back(Var("Connect State", "UDINT"));
  return all;
}

// A clear variable is a BOOL with link None. Differences therefore never compares its value, and
// only its name, channel and flags describe the clear.
CampaignVariable ClearVariable(const std::string& name, Clears clears, unsigned channel, bool atBringUp, bool raised) {
  CampaignVariable var = Var(name, "BOOL");
  var.clears = clears;
  var.channel = channel;
  var.clearedAtBringUp = atBringUp;
  var.raised = raised;
  return var;
}

// Returns null when no variable has that name. The calls below use only names the catalogue has
// already added, such as "AI 0" and "DI 1".
CampaignVariable* Find(CampaignModule& m, const std::string& name) {
  for (CampaignVariable& var : m.variables) {
    if (var.name == name) return &var;
  }
  return nullptr;
}

// The channel of the first variable with that link (0 without one).
unsigned ChannelOf(const CampaignModule& m, Link link) {
  for (const CampaignVariable& var : m.variables) {
    if (var.link == link) return var.channel;
  }
  return 0;
}

// Each kind of clear on the families that have it. The thermocouple modules
// clear the extremes of every channel at each bring-up: only the channel whose
// extremes are compared is raised, so that the other channels' clears come
// from bring-ups alone and a bring-up clear sent twice shows at once.
void AddClearVariables(CampaignModule& m) {
  if (m.driver == "mx43120" || m.driver == "mx43120h" || m.driver == "mx43120t") {
    // The raised channel is the one with the Max/Min variables: 0 for mx43120, 9 for mx43120h and
    // 3 for mx43120t.
    const unsigned raised = ChannelOf(m, Link::Maximum);
    // Channels are gathered before any push_back, because adding to m.variables while looping over
    // it could invalidate the loop.
    std::vector<unsigned> channels;
    for (const CampaignVariable& var : m.variables) {
      if (var.link == Link::AnalogIn) channels.push_back(var.channel);
    }
    for (unsigned n : channels) {
      m.variables.push_back(ClearVariable(Numbered("Clear Max ", n), Clears::Maximum, n, true, n == raised));
      m.variables.push_back(ClearVariable(Numbered("Clear Min ", n), Clears::Minimum, n, true, n == raised));
    }
  }
  if (m.driver == "mx43610" || m.driver == "mx43150" || m.driver == "mx2470") {
    // Latched both ways, driving no output: output 9 does not exist.
    Find(m, "AI 0")->params = "08,L,+05.000,9,L,-05.000,9";
    m.variables.push_back(ClearVariable("Clear High 0", Clears::HighLatch, 0, false, true));
    m.variables.push_back(ClearVariable("Clear Low 0", Clears::LowLatch, 0, false, true));
  }
  if (m.driver == "mx43610") {
    // Both counters, cleared at every bring-up; only the first one's reset is raised.
    Find(m, "DI 1")->params = "E";
    m.variables.push_back(Var("DI Counter 1", "UDINT", "", Link::Counter, 1));
    m.variables.push_back(ClearVariable("DI Reset 0", Clears::Counter, 0, true, true));
    m.variables.push_back(ClearVariable("DI Reset 1", Clears::Counter, 1, true, false));
  }
  if (m.driver == "mx43dio" || m.driver == "mx43di") {
    // The counted channel is 0 for mx43dio and 5 for mx43di, as the families set it.
    const unsigned counted = ChannelOf(m, Link::Counter);
    m.variables.push_back(ClearVariable(Numbered("DI Reset ", counted), Clears::Counter, counted, false, true));
  }
}

// Picks a value on a half-unit grid from low to high inclusive. For -4.5 to 4.5, steps is 18 and
// the result is -4.5 + 0.5·k for k from 0 to 18. For 0 to 1 the values are 0, 0.5 and 1, so a BOOL
// write gives "1" two times in three.
double Step(std::mt19937& random, double low, double high) {
  const auto steps = static_cast<unsigned>(std::lround((high - low) * 2));
  return low + 0.5 * static_cast<double>(random() % (steps + 1));
}

// One decimal is enough, because Step only yields multiples of 0.5.
std::string Text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

// Inputs are the links PinInputs drives from the simulator side.
bool CampaignVariable::IsInput() const {
  return link == Link::AnalogIn || link == Link::DigitalIn;
}

// These are the links the host writes. ChangeOneOutput chooses only among them, and Differences
// compares them with the module's stored setting.
bool CampaignVariable::IsWritten() const {
  switch (link) {
    case Link::AnalogOut: case Link::DigitalOut: case Link::ChannelCjc: case Link::TempSetting:
    case Link::ModuleCjc: case Link::CjcEnable: case Link::LedValue:
      return true;
    default:
      return false;
  }
}

// True when at least one clear variable is flagged as cleared at each bring-up.
bool CampaignModule::ClearsAtBringUp() const {
  return std::any_of(variables.begin(), variables.end(), [](const CampaignVariable& var) { return var.clearedAtBringUp; });
}

// The catalogue holds 15 families, so this gives one module of each kind at addresses first to
// first + 14, with their clear variables added.
std::vector<CampaignModule> OneOfEachFamily(unsigned first) {
  std::vector<CampaignModule> modules = ModulesInTurn(15, first, "");
  for (CampaignModule& m : modules) AddClearVariables(m);
  return modules;
}

std::vector<CampaignModule> ModulesInTurn(unsigned count, unsigned first, const std::string& suffix) {
  // The catalogue is built on the first call only, and later calls copy from it.
  static const std::vector<CampaignModule> families = Families();
  std::vector<CampaignModule> modules;
  for (unsigned i = 0; i < count; ++i) {
    // A count above the number of families cycles through them again. For example, mx43110 at
    // address 5 with suffix "" is named "mx43110_5".
    CampaignModule m = families[i % families.size()];
    m.address = first + i;
    m.name = m.driver + "_" + std::to_string(m.address) + suffix;
    modules.push_back(m);
  }
  return modules;
}

// modules[b] lists the modules on buses[b], so modules needs an entry for each bus. The baud rate
// is written as 115200 for every bus.
std::string StationText(const std::vector<BusLine>& buses, const std::vector<std::vector<CampaignModule>>& modules) {
  std::string text;
  for (const BusLine& bus : buses) {
    text += "[[bus]]\nname = \"" + bus.name + "\"\nport = \"" + bus.port + "\"\nbaud = 115200\ntimeout_ms = " +
            std::to_string(bus.timeoutMs) + "\nchecksum = " + (bus.checksum ? "true" : "false") + "\n\n";
  }
  for (std::size_t b = 0; b < buses.size(); ++b) {
    for (const CampaignModule& m : modules[b]) {
      text += "[[module]]\nname = \"" + m.name + "\"\nbus = \"" + buses[b].name + "\"\ndriver = \"" + m.driver +
              "\"\naddress = " + std::to_string(m.address) + "\nmodel = \"" + m.model + "\"\nparams = \"" + m.params +
              "\"\n";
      for (const CampaignVariable& var : m.variables) {
        text += "  [[module.variable]]\n  name = \"" + var.name + "\"\n  type = \"" + var.type + "\"\n";
        if (!var.params.empty()) text += "  params = \"" + var.params + "\"\n";
      }
      text += "\n";
    }
  }
  return text;
}

// Random draws follow the order of modules and variables, so the same seed pins the same values.
// Analog inputs fall on Step's grid, and digital inputs are a coin flip.
void PinInputs(sim::Bus& bus, const std::vector<CampaignModule>& modules, std::mt19937& random) {
  for (const CampaignModule& m : modules) {
    for (const CampaignVariable& var : m.variables) {
      if (var.link == Link::AnalogIn) bus.PinAnalogInput(m.address, var.channel, Step(random, var.low, var.high));
      if (var.link == Link::DigitalIn) bus.PinDigitalInput(m.address, var.channel, random() % 2 == 1);
    }
  }
}

// modules must not be empty, because the pick uses a modulo of its size. A module with nothing
// written uses one draw and changes nothing. The result of Set and its message are ignored.
void ChangeOneOutput(iohost::Runtime& runtime, const std::vector<CampaignModule>& modules, std::mt19937& random) {
  const CampaignModule& m = modules[random() % modules.size()];
  std::vector<const CampaignVariable*> written;
  for (const CampaignVariable& var : m.variables) {
    if (var.IsWritten()) written.push_back(&var);
  }
  if (written.empty()) return;
  const CampaignVariable& var = *written[random() % written.size()];
  const double value = Step(random, var.low, var.high);
  std::string message;
  runtime.Set(m.name, var.name, var.type == "BOOL" ? (value != 0 ? "1" : "0") : Text(value), &message);
}

std::vector<std::string> Differences(iohost::Runtime& runtime, sim::Bus& bus, const std::vector<CampaignModule>& modules) {
  std::vector<std::string> differences;
  for (const CampaignModule& m : modules) {
    // A module with no snapshot is reported once, and its variables are skipped.
    const auto snapshot = bus.Snapshot(m.address);
    if (!snapshot) {
      differences.push_back(m.name + ": no simulated module");
      continue;
    }
    const auto report = [&](const std::string& what, const std::string& host, const std::string& module) {
      differences.push_back(m.name + " " + what + ": host " + host + ", module " + module);
    };
    // A negative typeCode means the family gives its type per channel, so no module-wide code is
    // compared.
    if (m.typeCode >= 0 && snapshot->typeCode != m.typeCode) {
      report("type code", std::to_string(m.typeCode), std::to_string(snapshot->typeCode));
    }
    for (const CampaignVariable& var : m.variables) {
      // A missing value reads as "?", which strtod turns into 0. It is then compared like any
      // other value.
      const std::string text = runtime.Get(m.name, var.name).value_or("?");
      const double host = std::strtod(text.c_str(), nullptr);
      const auto& inputs = snapshot->analogInputs;
      const bool inRange = var.channel < inputs.size();
      double module = 0;
      // The default tolerance covers stored settings. Analog readings and extremes allow 0.06, and
      // the cold-junction reading allows 0.2.
      double tolerance = 0.0006;
      switch (var.link) {
        case Link::None:
          // Connect State must read "0". Other variables with link None, such as clear variables,
          // are not compared.
          if (var.name == "Connect State" && text != "0") report(var.name, text, "answering");
          continue;
        case Link::AnalogIn:
          if (!m.channelType.empty() && inRange && inputs[var.channel].type != m.channelType) {
            report(var.name + " type", m.channelType, inputs[var.channel].type);
          }
          // A channel beyond the snapshot's inputs yields NaN, which the final check always
          // reports.
          module = inRange ? inputs[var.channel].value : NAN;
          tolerance = 0.06;
          break;
        case Link::Maximum:
        case Link::Minimum: {
          const auto& recorded = inRange ? (var.link == Link::Maximum ? inputs[var.channel].maximum
                                                                      : inputs[var.channel].minimum)
                                         : std::optional<double>();
          // An extreme the module has not recorded is NaN and is reported as a difference.
          module = recorded.value_or(NAN);
          tolerance = 0.06;
          break;
        }
        case Link::CjcRead: module = snapshot->cjcTemperature; tolerance = 0.2; break;
        case Link::DigitalIn:
          // A digital channel beyond the snapshot counts as 0 rather than NaN.
          module = var.channel < snapshot->digitalInputs.size() && snapshot->digitalInputs[var.channel] ? 1 : 0;
          break;
        case Link::Counter:
          module = var.channel < snapshot->counters.size() ? snapshot->counters[var.channel] : NAN;
          break;
        case Link::AnalogOut:
          module = var.channel < snapshot->analogOutputs.size() ? snapshot->analogOutputs[var.channel].value : NAN;
          break;
        case Link::DigitalOut:
          module = var.channel < snapshot->digitalOutputs.size() && snapshot->digitalOutputs[var.channel] ? 1 : 0;
          break;
        case Link::ChannelCjc: module = inRange ? inputs[var.channel].cjcOffset : NAN; break;
        case Link::TempSetting: module = inRange ? inputs[var.channel].temperatureSetting : NAN; break;
        case Link::ModuleCjc: module = snapshot->moduleCjcOffset; break;
        case Link::CjcEnable: module = snapshot->cjcEnabled ? 1 : 0; break;
        case Link::LedValue: module = snapshot->ledValue; break;
      }
      // The test is negated so that a NaN on either side, which fails every comparison, is
      // reported as a difference.
      if (!(std::fabs(host - module) <= tolerance)) report(var.name, text, Text(module));
    }
  }
  return differences;
}

}  // namespace robustness
