// The program's own machine chasing the card's LTC reader in a rack, both stepped as
// the card's vsync steps the rack: LTC made by the LTC generator at 25 fps, at the
// nominal pace and 0.1 % slow or fast (a pulled-down source), heard by the host card's
// timecode chip; the engine is the ring engine on the simulated device. All of it runs
// on the manual clock, a millisecond at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/LTCMachine.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "engines/PlayTrimLock.h"
#include "engines/QuillonMachine.h"
#include "platform/HostCommCard.h"
#include "platform/LtcEncoder.h"
#include "platform/RingOutput.h"
#include "runtime/RegistryConfig.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kStartFrame = 90000;  // 01:00:00:00
constexpr int32_t kJumpAt = 200;        // code frames before a jump
constexpr double kLeadSamples = 4817;   // silence before the code: the code starts off the vsyncs and the milliseconds

class SilentSource : public EngineSampleSource {
 public:
  bool Pull(const SAMPLE64&, int32_t count, float* left, float* right) override {
    for (int32_t i = 0; i < count; ++i) left[i] = right[i] = 0.0f;
    return true;
  }
};

// LTC audio made up front and handed to the card a field at a time, as a file would be.
class BufferInput : public plat::LtcAudioInput {
 public:
  explicit BufferInput(std::vector<float> samples) : m_samples(std::move(samples)) {}
  double GetSampleRate() const override { return kRate; }
  std::size_t Read(float* out, std::size_t count) override {
    const std::size_t n = std::min(count, m_samples.size() - m_at);
    std::copy(m_samples.begin() + std::ptrdiff_t(m_at), m_samples.begin() + std::ptrdiff_t(m_at + n), out);
    m_at += n;
    return n;
  }

 private:
  std::vector<float> m_samples;
  std::size_t m_at = 0;
};

class ResetTimer : public PlayTrimTimer {
 public:
  void ArmReset(uint32_t ms) override { due = CurrentClock().Counter() / 1000000 + ms; }
  int64_t due = -1;
};

int64_t CardClockUs() { return CurrentClock().Counter() / 1000; }

struct ChaseCase {
  const char* name;
  double pace;
  int32_t jumpFrames;
};
void PrintTo(const ChaseCase& c, std::ostream* os) { *os << c.name; }

class LtcChaseTest : public ::testing::TestWithParam<ChaseCase> {
 protected:
  void SetUp() override {
    SetSystemFrameRate(FrameRate(25, 1, false));
    SetSystemSampleRate(48000, 1);
    g_audioEngineSettings.playTrim = true;
    g_audioEngineSettings.playTrimSampleOffset = 0;
    PlayTrimLock::Process().Reset();
    PlayTrimLock::Process().SetTimer(&m_timer);
  }
  void TearDown() override {
    if (m_rack) {
      PciCommsCard().SetVsyncCallback(nullptr, nullptr);
      m_rack->SetOwnMachine(Ptr<VMachine>());
      for (int left = m_rack->GetMachineCount(); left > 0; --left) m_rack->RemoveMachine(0);
    }
    if (m_card != nullptr) {
      PciCommsCard().Shutdown();
      TheCommsCardDriver().CloseDevice();
    }
    PlayTrimLock::Process().SetTimer(nullptr);
    PlayTrimLock::Process().Reset();
    if (m_engine) m_engine->Shutdown();
    SetTheAudioEngine(Ptr<VAVEngine>());
    g_audioEngineSettings.playTrim = false;
  }

  /// The card hearing `seconds` of LTC from 01:00:00:00 at `pace` (jumping by
  /// `jumpFrames` at code frame kJumpAt when not 0), the reader as the rack's master and
  /// the program's machine chasing it.
  void Start(double pace, int32_t jumpFrames, double seconds) {
    m_pace = pace;
    m_jump = jumpFrames;
    plat::LtcEncoder encoder(kRate, plat::LtcRate::Fps25());
    encoder.SetSpeed(pace);
    std::vector<float> audio;
    encoder.Silence(int64_t(kLeadSamples), audio);
    const int frames = int(seconds * 25);
    for (int f = 0; f < frames; ++f) {
      const int32_t label = kStartFrame + f + (jumpFrames != 0 && f >= kJumpAt ? jumpFrames : 0);
      encoder.Encode(plat::LtcFrame::FromFrameOfDay(label, plat::LtcRate::Fps25()), audio);
    }
    auto card = std::make_unique<plat::HostCommCard>(&CardClockUs, [](const char* text) { plat::DebugOutput(text); });
    m_card = card.get();
    m_card->SetFieldRate(25, 1);
    m_card->SetLtcInput(std::make_unique<BufferInput>(std::move(audio)));
    TheCommsCardDriver().InstallDevice(std::move(card));
    PciCommsCard().SetVsyncThreadRuns(false);
    ASSERT_TRUE(PciCommsCard().Initialise(false));

    m_engine = Ptr<DirectSoundAudioEngine>(new DirectSoundAudioEngine(true, [] {
      return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, [](const float*, uint32_t) {});
    }));
    m_engine->SetSampleSource(Ptr<EngineSampleSource>(new SilentSource()));
    ASSERT_TRUE(m_engine->SetSampleRate(EngineSampleRate{48000, 1}));
    ASSERT_TRUE(m_engine->Start());
    SetTheAudioEngine(Ptr<VAVEngine>(m_engine.get()));
    m_engine->StopAt(SAMPLE64(FRAME(kStartFrame - 3)));

    m_rack = Ptr<MachineControlGroup>(new MachineControlGroup());
    m_own = Ptr<QuillonMachine>(new QuillonMachine());
    m_own->SetChaseEnabled(true);
    m_own->SetChaseGain(2.5);
    ASSERT_GE(m_rack->AddMachine(Ptr<VMachine>(m_own.get())), 0);
    m_rack->SetOwnMachine(Ptr<VMachine>(m_own.get()));
    m_reader = PciCommsCard().GetLtcMachine();
    const int slot = m_rack->AddMachine(m_reader);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(m_rack->SetTimecodeMaster(slot));
    PciCommsCard().SetVsyncCallback(&LtcChaseTest::RackTick, this);
  }

  /// One frame: two fields of the card, the engine served every millisecond; then the
  /// error of the engine against the code the card heard at the second field.
  void Frame() {
    for (int field = 0; field < 2; ++field) {
      for (int ms = 0; ms < 20; ++ms) {
        m_clock->AdvanceMilliseconds(1);
        const int64_t now = CurrentClock().Counter() / 1000000;
        if (now % DirectSoundAudioEngine::kServicePeriodMs == 0) m_engine->PeriodicRoutine();
        if (m_timer.due >= 0 && now >= m_timer.due) {
          m_timer.due = -1;
          m_engine->SetPlayTrim(PlayTrimLock::Process().GetRestingTrim());
        }
      }
      m_card->StepField();
      PciCommsCard().ProcessVsyncEvent();
    }
    ++m_frames;
  }
  /// The card's vsync: the rack's field, then on the fields it chases the errors of the
  /// engine against the reader and of the reader against the code the card has heard by
  /// then: the audio read, less the silence, at the code's pace.
  static void RackTick(void* data, int32_t, uint32_t fieldOne, int32_t numerator, int32_t denominator, int32_t flag,
                       uint32_t, uint32_t stampLow, uint32_t stampHigh, uint32_t count) {
    auto* self = static_cast<LtcChaseTest*>(data);
    const int64_t ms = int64_t(uint64_t(stampLow) | uint64_t(stampHigh) << 32);
    self->m_rack->ProcessTick(true, fieldOne != 0, numerator, denominator, false, uint8_t(flag), ms, int32_t(count));
    if (fieldOne != 0) return;
    const double heard = (double(count) * 960.0 - kLeadSamples) * self->m_pace;
    const bool jumped = self->m_jump != 0 && heard >= double(kJumpAt) * 1920.0;
    const double code = (double(kStartFrame) + (jumped ? self->m_jump : 0)) * 1920.0 + heard;
    const double reader = self->m_reader->GetTimeAt(int32_t(count), ms).GetSamples();
    self->m_chaseError = reader - self->m_engine->GetCurrentTimeValue().GetSamples();
    self->m_readerError = code - reader;
  }

  ScopedManualClock m_clock;
  LogCapture m_log;
  ResetTimer m_timer;
  plat::HostCommCard* m_card = nullptr;
  Ptr<DirectSoundAudioEngine> m_engine;
  Ptr<MachineControlGroup> m_rack;
  Ptr<QuillonMachine> m_own;
  Ptr<VMachine> m_reader;
  double m_pace = 1.0;
  int m_frames = 0;
  int32_t m_jump = 0;
  double m_chaseError = 0;
  double m_readerError = 0;
};

// Locked: the machine plays at normal speed (its trim holding any difference of rate)
// and counts more than 20 locked frames in a row. Lock comes within 100 frames of the
// code starting or jumping, and then holds for 30 seconds with the engine inside the
// dead band of the reader's time; the reader stays within half a millisecond of the
// code (its stamps are whole milliseconds).
TEST_P(LtcChaseTest, OwnMachineLocksToTheLtcReaderAndHoldsInTheDeadBand) {
  const ChaseCase c = GetParam();
  Start(c.pace, c.jumpFrames, 50);
  ASSERT_FALSE(HasFatalFailure());
  const auto locked = [&] { return m_own->GetLockCounter() > 20 && m_engine->GetPlaySpeed() == 10000; };
  const auto lockWithin = [&](int limit) {
    const int from = m_frames;
    while (m_frames - from < limit && !(m_reader->IsPlaying() && locked())) Frame();
    return m_frames - from;
  };
  // The code starts after the silence and the reader plays on its fifth frame.
  int frames = lockWithin(110);
  EXPECT_TRUE(locked()) << "no lock; the reader plays " << m_reader->IsPlaying() << " at speed " << m_reader->GetSpeed();
  EXPECT_LT(frames, 100);
  EXPECT_EQ(m_reader->GetSpeed(), int32_t(std::lround(c.pace * 10000))) << "the code's speed, to a unit";
  EXPECT_FALSE(m_reader->IsPaused());
  EXPECT_FALSE(m_reader->IsVarispeed());
  if (c.jumpFrames != 0) {
    // The code jumps once the silence and kJumpAt frames have been heard; the lock is
    // lost (the reader stops on the third wrong frame, or the chase sees the error) and
    // taken again.
    while (double(m_frames) * 1920.0 < kLeadSamples + double(kJumpAt) * 1920.0 / c.pace) Frame();
    const int jumpedAt = m_frames;
    bool lost = false;
    while (m_frames - jumpedAt < 150 && !(lost && m_reader->IsPlaying() && locked())) {
      Frame();
      lost = lost || !locked();
    }
    frames = m_frames - jumpedAt;
    EXPECT_TRUE(lost) << "the jump went unnoticed";
    EXPECT_TRUE(locked()) << "no lock after the jump";
    EXPECT_LT(frames, 100);
  }
  double worstChase = 0, worstReader = 0;
  int unlocked = 0;
  for (int i = 0; i < 30 * 25; ++i) {
    Frame();
    worstChase = std::max(worstChase, std::fabs(m_chaseError));
    worstReader = std::max(worstReader, std::fabs(m_readerError));
    if (!locked()) ++unlocked;
  }
  EXPECT_EQ(unlocked, 0);
  EXPECT_LE(worstChase, QuillonMachine::kDeadBandSamples);
  EXPECT_LE(worstReader, 24.0);
  std::printf("[ chase    ] %-28s locked after %3d frames, worst %5.1f samples off the reader, reader %4.1f off the code\n",
              c.name, frames, worstChase, worstReader);
}

INSTANTIATE_TEST_SUITE_P(Paces, LtcChaseTest,
                         ::testing::Values(ChaseCase{"pace 1.0", 1.0, 0}, ChaseCase{"pace 0.999", 0.999, 0},
                                           ChaseCase{"pace 1.001", 1.001, 0}, ChaseCase{"jump +2 s", 1.0, 50},
                                           ChaseCase{"jump -7 frames at 0.999", 0.999, -7},
                                           ChaseCase{"jump +2 s at 1.001", 1.001, 50}));

}  // namespace
