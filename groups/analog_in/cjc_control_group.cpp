/*
 * Adds module-level cold-junction handling to a ControlGroup. A trailing token switches it on, and
 * BindExtraVariable links the CJC, offset and enable variables by name prefix. CreateExtraCommands
 * then builds a read, an offset write and an enable write, and ScheduleExtraCommands queues them
 * on each pass. Nothing is built or queued unless the group was constructed with moduleCjc true.
 */
#include "groups/analog_in/cjc_control_group.h"

#include "framework/value_access.h"
#include "groups/analog_in/host_setting.h"

namespace rio {

CjcControlGroup::CjcControlGroup(ParamForm form, const ModelTable& models, bool moduleCjc)
    : ControlGroup(form, models), moduleCjc_(moduleCjc) {}

CjcControlGroup::~CjcControlGroup() = default;

void CjcControlGroup::ParseTrailingTokens(TokenReader& tokens) {
  // Only the first character is tested, so any token beginning with E switches CJC on.
  cjcOn_ = moduleCjc_ && FirstChar(tokens.Next()) == 'E';
}

// Leading characters are compared, as for the status variables.
void CjcControlGroup::BindExtraVariable(IoNode child, const char* name) {
  if (!moduleCjc_) return;
  if (StartsWith(name, "CJC")) cjcNode_ = child;
  if (StartsWith(name, "Set CJC")) offsetNode_ = child;
  if (StartsWith(name, "Enable CJC")) enableNode_ = child;
}

void CjcControlGroup::CreateExtraCommands(bool checksum) {
  if (!cjcOn_) return;
  Ensure(cjcRead_, checksum).Build(ModuleAddress(), Db(), cjcNode_);
  Ensure(offset_, checksum, CjcOffsetForm::Module).Build(ModuleAddress(), 0, Db(), offsetNode_);
  Ensure(enable_, checksum).Build(ModuleAddress(), Db(), enableNode_);
}

void CjcControlGroup::ScheduleExtraCommands(bool offline, RequestQueue& queue) {
  if (!cjcOn_) return;
  const float offset = GetFloat(Db(), offsetNode_);
  const std::uint8_t enable = GetBool(Db(), enableNode_);
  // Offline passes send the settings before the read; online passes queue them after it.
  if (offline) {
    QueueSetting(queue, offset_.get(), offset, recordedOffset_);
    QueueSetting(queue, enable_.get(), enable, recordedEnable_);
  }
  Enqueue(queue, cjcRead_.get());
  if (!offline) {
    QueueSettingIfDue(queue, offset_.get(), offset, recordedOffset_);
    QueueSettingIfDue(queue, enable_.get(), enable, recordedEnable_);
  }
}

}  // namespace rio
