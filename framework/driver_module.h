// The Module of every driver: fans the host's operations out to the control
// group and the driver's channel groups, and keeps scan timing, failure
// counting and the scan statistics.
//
// A driver's Module derives from DriverModule, holds its groups as members
// in construction order and states its composition: which groups are inputs
// and which outputs, and how its outputs are scheduled.
//
// Bring-up and what is sent again. A module comes online at its first
// answer, so the rest of an offline pass may go unanswered. Of that pass,
// only the start-up requests (Command::IsStartUp: types, alarm settings,
// coefficients, stored and power-on values, masks, defaults, watchdog) are
// sent again, ahead of each later pass, each until it has been answered or
// refused; then it leaves the list, and the next offline pass replaces the
// whole list. Which of them are still unanswered is read at the start of a
// pass, before any group has queued anything, so it never depends on what a
// pass happens to queue. Clears (min/max, alarm latches, counters) and the
// reset go out at their rising edge, and where the group says so in each
// offline pass; never again for the same edge, whatever became of the
// exchange: a counter clear repeated after its reply was lost would wipe
// the counts gathered in between. Output groups whose start-up values are
// written and then stored repeat their whole sequence themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/channel_group.h"
#include "framework/control_group.h"
#include "framework/module.h"
#include "framework/ticks.h"
#include "framework/variable_ref.h"

namespace rio {

enum class GroupRole : std::uint8_t { Input, Output };

// How output groups are scheduled.
enum class OutputRule : std::uint8_t {
  // In continuous mode while online (false, false); otherwise (offline, true).
  WriteAllUnlessContinuous,
  // Always (offline, false); in continuous mode while online only when the
  // group's IsTriggered answered true at the last IsScanDue.
  WhenTriggered,
};

struct GroupEntry {
  ChannelGroup* group;
  GroupRole role;
};

class DriverModule : public Module {
 public:
  static constexpr std::uint32_t kContinuousRetryMs = 1000;
  static constexpr std::uint32_t kStatisticsWindowMs = 5000;
  static constexpr std::size_t kMaxGroups = 4;

  std::uint8_t Initialize(VariableDb* db, IoNode node, std::uint32_t flags, std::uint8_t checksum) override;
  void Destroy() override;
  std::uint8_t IsScanDue() override;
  void ScheduleCommands() override;
  RequestQueue* GetRequestQueue() override;
  void ClearModuleAddress(std::uint8_t clear) override;
  void SetWatchdogTimeout(std::uint32_t value) override;
  void ReportResult(std::uint32_t status) override;
  void RecordScan() override;
  std::uint16_t GetModuleAddress() override;
  std::uint32_t GetScanMode() override;
  std::int32_t GetHostValue() override;

  // Replaces the millisecond clock (tests drive time by hand).
  void SetTickSource(TickSource source) { ticks_ = source; }
  bool IsOffline() const { return offline_; }

 protected:
  // groups: the channel groups in construction order (the control group
  // comes first implicitly). Pointers to members of the derived class are
  // taken before those members are constructed and used only afterwards.
  template <std::size_t GroupCount>
  DriverModule(ControlGroup& control, const GroupEntry (&groups)[GroupCount],
               OutputRule outputRule = OutputRule::WriteAllUnlessContinuous)
      : control_(control), outputRule_(outputRule) {
    static_assert(GroupCount <= kMaxGroups, "more channel groups than a Module holds: raise kMaxGroups");
    for (const GroupEntry& entry : groups) groups_[groupCount_++] = entry;
  }
  // A Module of the control group alone.
  explicit DriverModule(ControlGroup& control) : control_(control), outputRule_(OutputRule::WriteAllUnlessContinuous) {}
  ~DriverModule() override;

 private:
  bool HasOutputs() const;
  bool ContinuousDecision();
  void ReleaseAnsweredStartUp();
  void RequeueUnansweredStartUp();

  ControlGroup& control_;
  GroupEntry groups_[kMaxGroups] = {};
  std::uint8_t groupCount_ = 0;
  OutputRule outputRule_;
  // The last IsTriggered answer of each output group.
  bool outputTriggered_[kMaxGroups] = {};

  VariableDb* db_ = nullptr;
  IoNode moduleNode_ = nullptr;
  // The control group's status variables, located once it is bound.
  VariableRef connectState_;
  VariableRef scanTime_;
  bool offline_ = true;
  std::uint16_t moduleAddress_ = 0;
  std::uint32_t failureCount_ = 0;
  std::uint32_t lastStatus_ = 0;
  std::uint32_t windowStart_ = 0;
  std::uint32_t lastScanTick_ = 0;
  std::uint32_t scanCount_ = 0;
  std::uint32_t scanTotal_ = 0;
  TickSource ticks_ = SystemTicks;
  RequestQueue queue_;
  // The start-up requests of the last offline pass not yet answered or
  // refused (see the header comment).
  std::vector<Command*> startUpUnanswered_;
};

// Creates a Module of the given type, or null when memory runs out.
template <class DriverModuleType>
Module* CreateModuleOf() {
  try {
    return new DriverModuleType();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace rio
