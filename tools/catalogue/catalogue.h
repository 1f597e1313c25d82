// What the host knows of each driver without loading it: the models it
// serves (module code and channel counts per model) and the variables it
// recognises by name, each with its role, the types that make sense for it
// and a line of description.
//
//   const catalogue::Driver* driver = catalogue::FindDriver("mx43110");
//   auto match = catalogue::MatchName(*driver, "AI 3");   // AI %d, channel 3
//
// The tables are the host's own knowledge, kept apart from the plug-ins; a
// test binds every catalogued name against the plug-ins so that the two
// cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// Which way a variable's value goes, as a remote user sees it. Outputs,
// settings and clears are what a user may write; inputs and status are read.
enum class Role {
  kInput,    // the driver writes a value read from the module
  kOutput,   // the driver sends the value to a module output
  kSetting,  // the driver sends the value as module configuration
  kClear,    // a change from 0 to non-zero makes the driver act once (clear, reset, scan)
  kStatus,   // the driver writes what it knows of the exchanges
};

// The numbered range a pattern's %d runs over, taken from the model.
enum class Channels { kNone, kAnalogIn, kAnalogOut, kDigitalIn, kDigitalOut };

struct Variable {
  const char* pattern;      // "AI %d", "Clear Max %d", "Connect State"
  Channels channels;
  Role role;
  const char* types;        // space-separated; the first is the usual choice
  const char* description;  // one line, for check's hints and the driver guide
  // Channel parameter string of a drafted station ("{TT}": the module's
  // type code); nullptr leaves the variable out of drafts, because writing
  // it would change what the module does.
  const char* draftParams;
};

struct Model {
  const char* name;  // display name as the plug-in publishes it
  const char* code;  // what the module answers to the name query
  unsigned analogIn, analogOut, digitalIn, digitalOut;
};

// How the driver reads the leading tokens of the module parameter string;
// decides what a drafted station writes there.
enum class ParamForm { kFormat, kFormatAndType, kFormatTypeAndLed, kPlain };

struct Driver {
  const char* name;  // deliverable name
  const char* kind;  // "8 analog inputs"
  ParamForm form;
  const char* draftTrailing;  // appended to a drafted module string ("" or ",E")
  unsigned draftFlags;        // station flags of a drafted module
  std::vector<Model> models;
  std::vector<Variable> variables;  // the driver's own; Common() follows them
};

// Every driver, in the order of the driver guide.
const std::vector<Driver>& Drivers();
// The status and control variables every driver shares.
const std::vector<Variable>& Common();

const Driver* FindDriver(std::string_view deliverable);
// Letter case ignored, as the plug-ins compare model names.
const Model* FindModel(const Driver& driver, std::string_view model);
// The driver's variables followed by the common ones.
std::vector<const Variable*> VariablesOf(const Driver& driver);
// The channel count of a model for a range; 0 for kNone.
unsigned ChannelCount(const Model& model, Channels channels);

struct NameMatch {
  const Variable* variable = nullptr;
  int channel = -1;  // -1 for a name without a number
};
// The variable whose pattern gives exactly this name ("AI 3": channel 3).
std::optional<NameMatch> MatchName(const Driver& driver, std::string_view name);
// Every name the model has: each pattern over its channel range.
std::vector<std::string> NamesOf(const Driver& driver, const Model& model);
// The known name nearest to a misspelt one (edit distance), for hints.
std::string NearestName(const Driver& driver, const Model& model, std::string_view name);
// "AI 3" from "AI %d" and 3.
std::string NameOf(const Variable& variable, int channel);

const char* RoleName(Role role);

// The variable tables of the driver guide, one per driver.
std::string Markdown();

}  // namespace catalogue
