// The ReWire host: its musical position and repositioning, the mixing of device
// output, and the answer of a system without a ReWire mixer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "engines/ReWireHost.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"

namespace {

TEST(ReWireHost, SamplesBecomeQuarterNotePulses) {
  const struct {
    double samples;
    int32_t tempo;
    int32_t rate;
    int64_t ppq;
  } cases[] = {
      {0, 120000, 48000, 0},
      {48000, 120000, 48000, 30720},       // one second at 120 bpm: two beats
      {44100, 120000, 44100, 30720},
      {24000, 90000, 48000, 11520},        // half a second at 90 bpm: 3/4 beat
      {1, 120000, 48000, 0},               // 0.64 of a pulse
      {2, 120000, 48000, 1},               // 1.28
      {96000, 60000, 96000, 15360},        // one beat
      {48000, 120500, 48000, 30848},       // thousandths of a bpm count
      {86400.0 * 48000, 240000, 48000, 5308416000},  // a whole day, beyond 32 bits
      {48000, 120000, 0, 0},               // no rate: no position
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReWireHost::SamplesToPpq(c.samples, c.tempo, c.rate), c.ppq)
        << c.samples << " samples at " << c.tempo << " / " << c.rate;
  }
}

TEST(ReWireHost, PositionAdvancesAndWrapsIntoTheLoop) {
  const struct {
    int64_t position;
    int32_t frames;
    int32_t loopStart;
    int32_t loopEnd;
    bool loopOn;
    int64_t next;
  } cases[] = {
      {0, 48000, 0, 0, false, 30720},
      {0, 4800, 0, 0, false, 3072},
      {15360, 48000, 0, 30720, true, 15360},   // reaches the end: back by one loop length
      {15360, 24000, 0, 30720, true, 30720 - 30720},  // exactly at the end wraps to the start
      {15360, 23000, 0, 30720, true, 30080},   // short of the end
      {100000, 48000, 0, 30720, true, 130720 % 30720},  // far past: folded into the loop
      {15360, 48000, 30720, 30720, true, 46080},  // an empty loop does not wrap
      {15360, 48000, 30720, 0, true, 46080},      // nor a reversed one
      {15360, 48000, 0, 30720, false, 46080},     // loop off
  };
  for (const auto& c : cases) {
    ReWireDriveParams params;
    params.tempo = 120000;
    params.loopStart = c.loopStart;
    params.loopEnd = c.loopEnd;
    params.loopOn = c.loopOn;
    EXPECT_EQ(ReWireHost::Advance(c.position, c.frames, params, 48000), c.next) << c.position << " + " << c.frames;
  }
}

// Render calls: the engine time and the position they leave.
struct RenderCase {
  int64_t time;
  int32_t frames;
  bool repositioned;  // "Repositioned to" logged for this call
  int32_t position;   // PPQ after the call
};

TEST(ReWireHost, FollowingTimesPlayOnAndAJumpRepositions) {
  LogCapture log("orvix-rewire-render");
  ReWireHost host;
  host.SetSampleRate(48000);
  const RenderCase calls[] = {
      {48000, 4800, true, 30720 + 3072},    // first call: positioned from the time
      {52800, 4800, false, 30720 + 6144},   // follows on
      {57600, 4800, false, 30720 + 9216},
      {57600, 4800, false, 30720 + 9216},   // the engine stands: the position holds
      {62400, 4800, false, 30720 + 12288},  // follows the standing call's time + frames
      {0, 4800, true, 3072},                // a jump back
      {96000, 4800, true, 61440 + 3072},    // a jump forward
  };
  std::vector<int16_t> buffer(4800 * 2, 7);
  int repositions = 0;
  for (const RenderCase& c : calls) {
    SCOPED_TRACE(::testing::Message() << "time " << c.time);
    EXPECT_EQ(host.ReWireRender(buffer.data(), c.frames, SAMPLE64(c.time)), 0);
    repositions += c.repositioned;
    EXPECT_EQ(log.Count("Repositioned to"), repositions);
    EXPECT_EQ(host.GetDriveParams().position, c.position);
  }
  for (int16_t s : buffer) ASSERT_EQ(s, 0);  // cleared, nothing mixed in
}

TEST(ReWireHost, TempoAndLoopShapeThePosition) {
  ReWireHost host;
  host.SetSampleRate(48000);
  host.SetTempo(60000);
  host.SetLoop(0, 15360, true);
  std::vector<int16_t> buffer(48000 * 2);
  host.ReWireRender(buffer.data(), 24000, SAMPLE64(int64_t(0)));
  EXPECT_EQ(host.GetDriveParams().position, 7680);
  host.ReWireRender(buffer.data(), 24000, SAMPLE64(int64_t(24000)));
  EXPECT_EQ(host.GetDriveParams().position, 0);  // one beat: the loop's end wraps to its start
  host.SetTempo(0);                                // refused
  EXPECT_EQ(host.GetDriveParams().tempo, 60000);
}

// A ReWire mixer with devices, for the host's own mixing and event handling.
class FakeMixer : public ReWireMixerInterface {
 public:
  struct Device {
    std::string name;
    float left = 0;
    float right = 0;
    bool failOpen = false;
    std::vector<ReWireEvent> events;
  };
  explicit FakeMixer(std::vector<Device> devices, int32_t openResult = kOk)
      : devices(std::move(devices)), openResult(openResult) {}
  int32_t Open(int32_t, int32_t) override { return openResult; }
  int32_t Close() override { return ++closes, kOk; }
  int32_t GetDeviceCount(int32_t& count) override { return count = int32_t(devices.size()), kOk; }
  int32_t GetDeviceInfo(int32_t index, ReWireDeviceInfo& info) override {
    info.name = devices[size_t(index)].name;
    info.maxEvents = 8;
    return kOk;
  }
  int32_t OpenDevice(int32_t index, int32_t& handle) override {
    handle = index;
    return devices[size_t(index)].failOpen ? 3 : kOk;
  }
  int32_t CloseDevice(int32_t) override { return kOk; }
  int32_t DriveAudio(int32_t handle, const ReWireDriveParams& params, float* left, float* right,
                     std::vector<ReWireEvent>& events) override {
    Device& d = devices[size_t(handle)];
    modes.push_back(params.playMode);
    for (int32_t i = 0; i < params.frames; ++i) {
      left[i] = d.left;
      right[i] = d.right;
    }
    events.insert(events.end(), d.events.begin(), d.events.end());
    d.events.clear();
    return kOk;
  }
  int32_t Idle() override { return kOk; }
  int32_t IsCloseOK(bool& ok) override { return ok = closeOk, kOk; }

  std::vector<Device> devices;
  int32_t openResult;
  int closes = 0;
  bool closeOk = true;
  std::vector<int32_t> modes;
};

TEST(ReWireHost, DevicesAreSummedIntoTheStereoBufferWithoutWrappingRound) {
  HeadlessUI ui;
  SetGlobalUI(&ui);
  auto mixer = std::make_unique<FakeMixer>(std::vector<FakeMixer::Device>{
      {"synth", 0.25f, -0.5f, false, {}}, {"drums", 0.5f, -0.75f, false, {}}});
  ReWireHost host(std::move(mixer));
  ASSERT_TRUE(host.ReWireOpen(48000));
  EXPECT_EQ(host.ReWireGetDeviceCount(), 2);
  std::vector<int16_t> buffer(64 * 2, 1234);
  ASSERT_EQ(host.ReWireRender(buffer.data(), 64, SAMPLE64(int64_t(0))), 0);
  // 0.25 + 0.5 of full scale; -0.5 - 0.75 saturates at the negative end.
  EXPECT_EQ(buffer[0], int16_t(int32_t(0.25f * 32767.0f) + int32_t(0.5f * 32767.0f)));
  EXPECT_EQ(buffer[1], -32768);
  EXPECT_EQ(buffer[126], buffer[0]);
  EXPECT_TRUE(host.ReWireCanClose());
  host.ReWireShutdown();
  EXPECT_FALSE(host.IsOpen());
  SetGlobalUI(nullptr);
}

TEST(ReWireHost, ACallLargerThanTheOutputBuffersDrivesNoDevice) {
  LogCapture log("orvix-rewire-large");
  HeadlessUI ui;
  SetGlobalUI(&ui);
  auto owned = std::make_unique<FakeMixer>(std::vector<FakeMixer::Device>{{"synth", 0.5f, 0.5f, false, {}}});
  FakeMixer* mixer = owned.get();
  ReWireHost host(std::move(owned));
  ASSERT_TRUE(host.ReWireOpen(48000));
  const int32_t frames = ReWireHost::kMaxFrames + 1;
  std::vector<int16_t> buffer(size_t(frames) * 2, 99);
  EXPECT_EQ(host.ReWireRender(buffer.data(), frames, SAMPLE64(int64_t(0))), 0);
  EXPECT_TRUE(mixer->modes.empty());
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer.back(), 0);
  EXPECT_TRUE(log.Contains("more than the 441000 a call takes"));
  EXPECT_EQ(host.GetDriveParams().position, 282240);  // the position goes on all the same
  SetGlobalUI(nullptr);
}

TEST(ReWireHost, DeviceRequestsMoveThePositionOnTheNextCall) {
  LogCapture log("orvix-rewire-events");
  HeadlessUI ui;
  SetGlobalUI(&ui);
  FakeMixer::Device device{"seq", 0, 0, false, {}};
  device.events = {{ReWireEvent::kTempo, 60000, 0, 0}, {ReWireEvent::kLocate, 1000, 0, 0},
                   {ReWireEvent::kSignature, 3, 4, 0}, {ReWireEvent::kPlay, 0, 0, 0}};
  auto owned = std::make_unique<FakeMixer>(std::vector<FakeMixer::Device>{device});
  FakeMixer* mixer = owned.get();
  ReWireHost host(std::move(owned));
  ASSERT_TRUE(host.ReWireOpen(48000));
  std::vector<int16_t> buffer(4800 * 2);
  host.ReWireRender(buffer.data(), 4800, SAMPLE64(int64_t(0)));
  EXPECT_EQ(host.GetDriveParams().position, 1000);
  EXPECT_EQ(host.GetDriveParams().tempo, 60000);
  EXPECT_EQ(host.GetDriveParams().signatureNumerator, 3);
  EXPECT_TRUE(host.GetRepositionFlag());
  host.ReWireRender(buffer.data(), 4800, SAMPLE64(int64_t(4800)));
  EXPECT_EQ(host.GetDriveParams().position, 1000 + 1536);  // at 60 bpm
  host.ReWireRender(buffer.data(), 4800, SAMPLE64(int64_t(4800)));  // standing
  const std::vector<int32_t> modes = {2, 2, 0};
  EXPECT_EQ(mixer->modes, modes);
  EXPECT_TRUE(log.Contains("Rewire device requested locate 1000"));
  EXPECT_TRUE(log.Contains("Rewire device requested play "));
  SetGlobalUI(nullptr);
}

TEST(ReWireHost, OpenFailuresAreToldAndLeaveTheHostClosed) {
  const struct {
    int32_t result;
    bool failDevice;
    std::u16string told;
  } cases[] = {
      {ReWireMixerInterface::kAnotherMixer, false, u"warning: Another ReWire Mixer application is already running"},
      {3, false, u"warning: Unable to open ReWire subsystem, error: 3"},
      {ReWireMixerInterface::kOk, true, u"warning: Failed to open device: seq"},
  };
  for (const auto& c : cases) {
    HeadlessUI ui;
    SetGlobalUI(&ui);
    ReWireHost host(std::make_unique<FakeMixer>(
        std::vector<FakeMixer::Device>{{"seq", 0, 0, c.failDevice, {}}}, c.result));
    EXPECT_FALSE(host.ReWireOpen(48000));
    EXPECT_FALSE(host.IsOpen());
    ASSERT_FALSE(ui.Transcript().empty());
    EXPECT_EQ(ui.Transcript().back(), c.told);
    SetGlobalUI(nullptr);
  }
}

TEST(ReWireHost, ThisSystemHasNoReWireMixer) {
  LogCapture log("orvix-rewire-none");
  HeadlessUI ui;
  SetGlobalUI(&ui);
  ReWireHost host;
  EXPECT_FALSE(host.ReWireOpen(48000));
  EXPECT_FALSE(host.IsOpen());
  ASSERT_EQ(ui.Transcript().size(), 1u);
  EXPECT_EQ(ui.Transcript()[0], u"warning: ReWire is not available on this system");
  EXPECT_EQ(host.ReWireGetDeviceCount(), 0);
  EXPECT_TRUE(log.Contains("Must Open rewire first"));
  EXPECT_TRUE(host.ReWireCanClose());
  host.ReWireIdle();
  host.ReWireShutdown();
  // The musical position is kept all the same.
  std::vector<int16_t> buffer(480 * 2, 5);
  EXPECT_EQ(host.ReWireRender(buffer.data(), 480, SAMPLE64(int64_t(48000))), 0);
  EXPECT_EQ(host.GetDriveParams().position, 30720 + 307);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(host.ReWireRender(nullptr, 480, SAMPLE64(int64_t(0))), 0);
  SetGlobalUI(nullptr);
}

}  // namespace
