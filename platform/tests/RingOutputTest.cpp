/*
 * Drives ring outputs through one interface: a simulated device whose clock and sink belong to the
 * test, and ALSA's null device. The simulated tests write interleaved stereo frames, move a
 * nanosecond counter by hand and then call GetStatus, so the played and written positions can be
 * checked exactly. The ALSA tests run in real time, check relations rather than exact positions,
 * and skip where the null device is not to be had.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/AlsaDeviceList.h"
#include "platform/RingOutput.h"

namespace {

// The device's two callbacks hold this, so a fixture must stay where it was built. The clock and
// the sink's vector are declared before the device, so they exist when it is created and outlive
// it.
struct SimFixture {
  int64_t now = 0;
  std::vector<float> out;
  std::unique_ptr<plat::RingOutput> device =
      plat::CreateSimRingOutput([this] { return now; }, [this](const float* f, uint32_t n) { out.insert(out.end(), f, f + n * 2); });
};

// The right channel is the left one negated, so each frame can be told from its neighbours:
// Ramp(2, 1) gives 1, -1, 2, -2.
std::vector<float> Ramp(uint32_t frames, float from) {
  std::vector<float> v;
  for (uint32_t i = 0; i < frames; ++i) {
    v.push_back(from + float(i));
    v.push_back(-(from + float(i)));
  }
  return v;
}

TEST(SimRingOutput, CursorFollowsTheClockAndTheSinkGetsWhatWasPlayed) {
  SimFixture s;
  std::string error;
  ASSERT_TRUE(s.device->Open(1000, 2, 100, error)) << error;
  std::vector<float> data = Ramp(150, 0);
  EXPECT_EQ(s.device->Write(data.data(), 150), 100);  // only the ring's room is taken
  ASSERT_TRUE(s.device->Start());
  s.now += 30'000'000;  // 30 ms at 1000 Hz: 30 frames
  plat::RingStatus st;
  ASSERT_TRUE(s.device->GetStatus(st));
  EXPECT_EQ(st.played, 30u);
  EXPECT_EQ(st.written, 100u);
  EXPECT_EQ(s.device->Write(data.data() + 200, 50), 30);  // frames 100..129 into freed slots
  // The ring now holds 130 - 30 = 100 frames and 100 ms plays exactly that many, so the cursor
  // meets the end of the data without an underrun.
  s.now += 100'000'000;
  ASSERT_TRUE(s.device->GetStatus(st));
  EXPECT_EQ(st.played, 130u);
  EXPECT_EQ(st.underruns, 0u);
  ASSERT_EQ(s.out.size(), 260u);
  for (uint32_t i = 0; i < 130; ++i) ASSERT_EQ(s.out[i * 2], float(i)) << i;
}

TEST(SimRingOutput, UnderRunPlaysSilenceAndTheNextWriteLandsAtTheCursor) {
  SimFixture s;
  std::string error;
  ASSERT_TRUE(s.device->Open(1000, 2, 100, error));
  std::vector<float> data = Ramp(100, 1);
  s.device->Write(data.data(), 20);
  s.device->Start();
  // 50 frames fall due but 20 were written. The other 30 come out as zeros, floats 40 to 99 of the
  // sink, and the written count moves up to the cursor.
  s.now += 50'000'000;
  plat::RingStatus st;
  ASSERT_TRUE(s.device->GetStatus(st));
  EXPECT_EQ(st.played, 50u);
  EXPECT_EQ(st.written, 50u);
  EXPECT_EQ(st.underruns, 1u);
  for (size_t i = 40; i < 100; ++i) EXPECT_EQ(s.out[i], 0.0f);
  // These ten frames start at frame 50, float 100 of the sink, and last exactly the next 10 ms, so
  // no second underrun is counted.
  s.device->Write(data.data(), 10);
  s.now += 10'000'000;
  s.device->GetStatus(st);
  EXPECT_EQ(st.played, 60u);
  EXPECT_EQ(s.out[100], 1.0f);
  EXPECT_EQ(st.underruns, 1u);
}

TEST(SimRingOutput, StopDropsTheQueueAndRefusesBadFormats) {
  SimFixture s;
  std::string error;
  EXPECT_FALSE(s.device->Open(0, 2, 100, error));
  EXPECT_FALSE(s.device->Open(48000, 2, 1u << 30, error));
  EXPECT_EQ(s.device->Write(nullptr, 0), -1);
  ASSERT_TRUE(s.device->Open(1000, 2, 100, error));
  std::vector<float> data = Ramp(100, 1);
  s.device->Write(data.data(), 80);
  s.device->Start();
  s.now += 10'000'000;
  // Of the 80 frames written 10 have played; the 70 still queued are dropped, and the clock's
  // further 500 ms moves nothing.
  s.device->Stop();
  s.now += 500'000'000;
  plat::RingStatus st;
  s.device->GetStatus(st);
  EXPECT_EQ(st.played, 10u);
  EXPECT_EQ(st.written, 10u);
}

TEST(AlsaRingOutput, PlaysThroughTheNullDeviceWhereOneOpens) {
  std::unique_ptr<plat::RingOutput> device = plat::CreateAlsaRingOutput("null");
  std::string error;
  if (!device->Open(48000, 2, 4800, error)) GTEST_SKIP() << "no ALSA null device: " << error;
  // Sized from what the opened device reports, not from the 4800 frames asked for.
  std::vector<float> block(size_t(device->BufferFrames()) * 2, 0.25f);
  EXPECT_GT(device->Write(block.data(), device->BufferFrames()), 0);
  EXPECT_TRUE(device->Start());
  plat::RingStatus st;
  EXPECT_TRUE(device->GetStatus(st));
  EXPECT_LE(st.played, st.written);
  device->Close();
}

}  // namespace

// The device list names what the configuration offers for playback; the "null" device
// comes with every ALSA configuration and opens as a ring device.
TEST(AlsaDeviceList, ListsThePlaybackDevicesOfTheConfiguration) {
  const std::vector<plat::AudioOutputDevice> devices = plat::ListAlsaPlaybackDevices();
  const auto null = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.name == "null"; });
  if (null == devices.end()) GTEST_SKIP() << "the ALSA configuration names no null device";
  for (const auto& d : devices) {
    EXPECT_FALSE(d.description.empty()) << d.name;
    EXPECT_EQ(d.description.find('\n'), std::string::npos) << d.name;
  }
  std::string error;
  auto device = plat::CreateAlsaRingOutput(null->name);
  EXPECT_TRUE(device->Open(48000, 2, 4800, error)) << error;
  device->Close();
}
