// LTCGeneratorMachine: the comm card's LTC generator as a machine of the rack. It
// follows the rack's master (its position is the master's plus its offset, and it
// plays while the master plays); the vsync service feeds that position to the card,
// which generates the LTC. Its frame rate sets the generator's rate.
#pragma once

#include <atomic>

#include "engines/VMachine.h"

class LTCGeneratorMachine : public VMachine {
 public:
  LTCGeneratorMachine();

  const char* GetClassName() const override { return "LTC Generator"; }
  const char* GetTypeName() const override { return "LTC Generator"; }
  std::u16string GetFacePlateFile() override { return u"LTCOut.gix"; }
  void ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) override;
  bool IsStopped() override { return !m_masterPlaying.load(); }
  bool IsPlaying() override { return m_masterPlaying.load(); }
  bool SetFrameRate(int32_t numerator, int32_t denominator, bool drop) override;

  /// Whether the card keeps generating while the rack is stopped.
  virtual bool GetLtcOnPause();
  virtual void SetLtcOnPause(bool on);

 private:
  std::atomic<bool> m_masterPlaying{false};
};
