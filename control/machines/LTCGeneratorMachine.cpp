/*
 * Copies the rack master's position, play state and speed into this machine on each chase, while
 * rate and pause settings go to the comm card.
 */
#include "control/machines/LTCGeneratorMachine.h"

#include "control/card/MultiPortCommProcessor.h"

LTCGeneratorMachine::LTCGeneratorMachine() {
  SetName(u"LTC Generator");
  SetChaseEnabled(true);
}

void LTCGeneratorMachine::ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime,
                                  int32_t tick) {
  {
    std::lock_guard<std::recursive_mutex> lock(PositionLock());
    SetReportedPosition(masterTime + GetOffset(), msTime, tick);
  }
  // Without a master the machine counts as stopped, and its speed becomes 0 below.
  m_masterPlaying.store(master && master->IsPlaying());
  // The generated code runs at the master's speed.
  SetSpeedOnly(master ? master->GetSpeed() : 0);
}

bool LTCGeneratorMachine::SetFrameRate(int32_t numerator, int32_t denominator, bool drop) {
  MultiPortCommProcessor& card = PciCommsCard();
  // Passing the card's current pause setting back keeps it through a rate change. 30000/1001 gives
  // about 29.97; a zero denominator gives 0 instead of dividing.
  card.SetLtcGenerator(true, card.GetLtcOnPause(), denominator ? float(numerator) / float(denominator) : 0.0f);
  return VMachine::SetFrameRate(numerator, denominator, drop);
}

bool LTCGeneratorMachine::GetLtcOnPause() { return PciCommsCard().GetLtcOnPause(); }

void LTCGeneratorMachine::SetLtcOnPause(bool on) { PciCommsCard().SetLtcOnPause(on); }
