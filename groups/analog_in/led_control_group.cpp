/*
 * Sends an LED mode character to the module and, in the host-controlled mode, a value taken from
 * the "LED Host Control" variable. The mode is the token after the base class's leading tokens.
 * The mode command is queued only on offline passes, while the value is queued on every pass
 * through the setting helpers.
 */
#include "groups/analog_in/led_control_group.h"

#include "framework/value_access.h"
#include "groups/analog_in/host_setting.h"

namespace rio {

LedControlGroup::LedControlGroup(const ModelTable& models) : ControlGroup(ParamForm::FormatAndType, models) {}

LedControlGroup::~LedControlGroup() = default;

void LedControlGroup::ParseLeadingTokens(TokenReader& tokens) {
  ControlGroup::ParseLeadingTokens(tokens);
  ledMode_ = FirstChar(tokens.Next());
}

void LedControlGroup::BindExtraVariable(IoNode child, const char* name) {
  if (StartsWith(name, "LED Host Control")) ledNode_ = child;
}

void LedControlGroup::CreateExtraCommands(bool checksum) {
  // Without a mode token there is no character to send.
  if (ledMode_ == '\0') return;
  Ensure(mode_, checksum).Build(ModuleAddress(), ledMode_);
  // The value command exists only in kHostControlledMode with a bound variable;
  // ScheduleExtraCommands and IsExtraTriggered test value_ for this.
  if (ledMode_ == kHostControlledMode && ledNode_ != nullptr) {
    Ensure(value_, checksum, currentValue_).Build(ModuleAddress());
  }
}

void LedControlGroup::ScheduleExtraCommands(bool offline, RequestQueue& queue) {
  if (offline) EnqueueStartUp(queue, mode_.get());
  if (!value_) return;
  currentValue_ = GetFloat(Db(), ledNode_);
  if (offline) {
    QueueSetting(queue, value_.get(), currentValue_, sentValue_);
  } else {
    QueueSettingIfDue(queue, value_.get(), currentValue_, sentValue_);
  }
}

bool LedControlGroup::IsExtraTriggered() {
  if (!value_) return false;
  currentValue_ = GetFloat(Db(), ledNode_);
  return !SameSetting(currentValue_, sentValue_);
}

}  // namespace rio
