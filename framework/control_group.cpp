/*
 * Parses the module parameter string, binds the status variables by name, and builds and queues
 * the control commands. Each step offers derived drivers a hook that runs after the base work.
 * Bind must run first: CreateCommands uses the parsed configuration, and ScheduleCommands uses the
 * bound variables and the commands CreateCommands made. Offline passes queue the full bring-up
 * sequence. Online passes queue only an edge-triggered reset and a configuration write that is
 * still pending.
 */
#include "framework/control_group.h"

namespace rio {

ControlGroup::ControlGroup(ParamForm form, const ModelTable& models) : form_(form), models_(models) {}

ControlGroup::~ControlGroup() = default;

void ControlGroup::Bind(VariableDb* db, IoNode moduleNode, std::uint32_t /*flags*/) {
  db_ = db;
  moduleNode_ = moduleNode;
  ParseParameters();
  BindStatusVariables();
}

void ControlGroup::ParseParameters() {
  const ParamText params = ModuleParamsOf(moduleNode_);
  TokenReader tokens(params.text);
  ParseLeadingTokens(tokens);

  const char* mode = tokens.Next();
  if (EqualsIgnoringCase(mode, "Periodic")) {
    scanMode_ = ScanPeriodic;
  } else if (EqualsIgnoringCase(mode, "On Call")) {
    scanMode_ = ScanOnCall;
  } else {
    // Any other mode text, or none, selects continuous scanning.
    scanMode_ = ScanContinuous;
  }
  // Only periodic mode carries the two period tokens, so the later tokens shift. "Periodic 1000
  // 5000 0 3" gives period 1000, offline period 5000, host value 0 and failure limit 3, while "On
  // Call 0 3" goes straight to the last two.
  if (scanMode_ == ScanPeriodic) {
    ReadDecimal(tokens.Next(), period_);
    ReadDecimal(tokens.Next(), offlinePeriod_);
  }
  ReadDecimal(tokens.Next(), hostValue_);
  ReadDecimal(tokens.Next(), failureLimit_);
  ParseTrailingTokens(tokens);
}

void ControlGroup::ParseLeadingTokens(TokenReader& tokens) {
  if (form_ == ParamForm::Plain) return;
  std::uint32_t value = 0;
  // Plain form has no leading tokens; the other forms read a hex data format, and the type form
  // also reads a hex type code.
  if (ReadHex(tokens.Next(), value)) config_.dataFormat = static_cast<std::uint8_t>(value);
  if (form_ == ParamForm::FormatAndType && ReadHex(tokens.Next(), value)) {
    config_.typeCode = static_cast<std::uint8_t>(value);
  }
}

void ControlGroup::ParseTrailingTokens(TokenReader& /*tokens*/) {}

void ControlGroup::BindStatusVariables() {
  for (IoNode child = FirstChild(moduleNode_); child != nullptr; child = NextSibling(child)) {
    const NodeName name = NameOf(child);
    // Leading characters are compared, so a longer name binds too.
    if (StartsWith(name.text, "Connect State")) {
      connectState_ = child;
    } else if (StartsWith(name.text, "Scan Time")) {
      scanTime_ = child;
    } else if (StartsWith(name.text, "Responding Time")) {
      respondingTime_ = child;
    } else if (StartsWith(name.text, "On Call")) {
      onCall_ = child;
    } else if (StartsWith(name.text, "Reset Watchdog")) {
      resetWatchdog_ = child;
    }
    // Every child is offered to the hook, even one already bound as a status variable.
    BindExtraVariable(child, name.text);
  }
  onCallVariable_ = VariableRef(db_, onCall_);
  resetWatchdogVariable_ = VariableRef(db_, resetWatchdog_);
}

void ControlGroup::BindExtraVariable(IoNode /*child*/, const char* /*name*/) {}

std::uint8_t ControlGroup::IsTriggered() {
  bool triggered = false;
  if (onCall_ != nullptr) {
    const std::uint8_t value = onCallVariable_.GetBool();
    // Only a rising edge triggers: readings 0, 1, 1 trigger on the second call alone.
    triggered = lastOnCall_ == 0 && value == 1;
    lastOnCall_ = value;
  }
  // Asked before the two are combined, so the hook runs at every call even when the edge already
  // triggered.
  const bool extra = IsExtraTriggered();
  return triggered || extra ? 1 : 0;
}

bool ControlGroup::IsExtraTriggered() { return false; }

void ControlGroup::CreateCommands(std::uint8_t checksum) {
  // Read again at every build, so rebuilt texts carry the node's current address.
  moduleAddress_ = ModuleAddressOf(moduleNode_);
  const bool withChecksum = checksum != 0;
  Ensure(reset_, withChecksum).Build(moduleAddress_);
  Ensure(watchdog_, withChecksum).Build(moduleAddress_, watchdogTimeout_);
  const ModelRow* model = models_.Find(ModelNameOf(moduleNode_).text);
  // A model missing from the table gives an empty module code.
  Ensure(nameQuery_, withChecksum).Build(moduleAddress_, model == nullptr ? "" : model->moduleCode);
  Ensure(configWrite_, withChecksum, form_, config_).Build(moduleAddress_);
  Ensure(configRead_, withChecksum, form_, config_).Build(moduleAddress_);
  CreateExtraCommands(withChecksum);
}

void ControlGroup::CreateExtraCommands(bool /*checksum*/) {}

void ControlGroup::ScheduleCommands(std::uint8_t offline, std::uint8_t /*writeAll*/, RequestQueue& queue) {
  if (offline != 0) {
    // What was read before the module went offline may be stale.
    config_.readBack = false;
    Enqueue(queue, reset_.get());
    EnqueueStartUp(queue, watchdog_.get());
    Enqueue(queue, nameQuery_.get());
    EnqueueStartUp(queue, configRead_.get());  // the write below depends on it
    Enqueue(queue, configWrite_.get());
  } else {
    if (resetWatchdog_ != nullptr) {
      const std::uint8_t value = resetWatchdogVariable_.GetBool();
      // Same rising edge as On Call: a value held at 1 sends one reset.
      if (value == 1 && lastResetWatchdog_ == 0) Enqueue(queue, reset_.get());
      lastResetWatchdog_ = value;
    }
    // A write not yet answered goes out again, preceded in its own exchange
    // by the read it needs when no read has succeeded.
    if (configWrite_ && configWrite_->IsPending()) Enqueue(queue, configWrite_.get());
  }
  ScheduleExtraCommands(offline != 0, queue);
}

void ControlGroup::ScheduleExtraCommands(bool /*offline*/, RequestQueue& /*queue*/) {}

}  // namespace rio
