#include "control/machines/VirtualController.h"

VirtualController::VirtualController() {
  SetDeviceType(kDeviceType);
  MachineSettings s = GetSettings();
  std::char_traits<char16_t>::copy(s.picturesFolder, u"pics\\", 6);
  s.chaseMode = kNonLinearDevice;
  s.stopMode = kStopAndLocate;
  SetSettings(s);
  Stop();
}

void VirtualController::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  IncrementPlayhead(msTime, tick);
  VMachine::ProcessVsync(msTime, tick, masterTime);
}

void VirtualController::FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) {
  (void)tick, (void)msTime, (void)masterTime;
}

void VirtualController::Restart() { SetLastIncrementTime(StopwatchMilliseconds()); }
