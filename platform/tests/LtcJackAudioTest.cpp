// LTC on JACK ports of the test's own server: the output's samples arrive at the input
// in order, a reader that was late catches up on what the input held without losing
// any, and a reader that stops longer than the input can hold is told it lost samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/LtcAudio.h"
#include "platform/tests/JackServerFixture.h"

namespace {

constexpr std::size_t kLtcJackField = 960;  // a PAL field at 48 kHz
constexpr int kLtcJackWaitMs = 20000;       // a busy machine's server, not a gone one

float LtcJackRamp(uint64_t n) { return float(n % 20000 + 1) / 32768.0f; }

// Writes a ramp to the output a frame at a time, as the card does, until told to stop.
class LtcJackRampWriter {
 public:
  explicit LtcJackRampWriter(plat::LtcAudioOutput& out) : m_out(out) {
    m_thread = std::thread([this] {
      std::vector<float> frame(1920);
      uint64_t n = 0;
      while (!m_stop.load()) {
        for (float& v : frame) v = LtcJackRamp(n++);
        if (!m_out.Write(frame.data(), frame.size())) m_failed.fetch_add(1);
      }
    });
  }
  ~LtcJackRampWriter() { Stop(); }
  void Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }
  int Failed() const { return m_failed.load(); }

 private:
  plat::LtcAudioOutput& m_out;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_failed{0};
  std::thread m_thread;
};

struct LtcJackReading {
  std::vector<float> samples;
  bool waited = true;
};

// `fields` fields, each read once the input holds it (as `ltc read` does).
void ReadLtcJackFields(plat::LtcAudioInput& in, int fields, LtcJackReading& reading) {
  std::vector<float> field(kLtcJackField);
  for (int f = 0; f < fields; ++f) {
    if (!in.WaitUntilHeld(field.size(), kLtcJackWaitMs)) {
      reading.waited = false;
      return;
    }
    ASSERT_EQ(in.Read(field.data(), field.size()), field.size());
    reading.samples.insert(reading.samples.end(), field.begin(), field.end());
  }
}

// The places where the ramp, from its first sample heard on, does not go on by one.
std::vector<std::size_t> LtcJackBreaks(const std::vector<float>& samples) {
  std::vector<std::size_t> breaks;
  std::size_t at = 0;
  while (at < samples.size() && samples[at] == 0.0f) ++at;
  for (std::size_t i = at + 1; i < samples.size(); ++i) {
    const int64_t a = std::llround(samples[i - 1] * 32768.0f), b = std::llround(samples[i] * 32768.0f);
    if (!(b == a + 1 || (a == 20000 && b == 1))) breaks.push_back(i);
  }
  return breaks;
}

class LtcJackAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (JackServerFixture::FindJackd().empty()) GTEST_SKIP() << "jackd is not installed";
    std::string error;
    ASSERT_TRUE(m_server.Start(error, 48000, 256, true)) << error;
    std::string outPort, inPort;
    m_out = plat::OpenLtcJackOutput(m_server.Name(), "", &outPort, &error);
    ASSERT_TRUE(m_out) << error;
    m_in = plat::OpenLtcJackInput(m_server.Name(), outPort, &inPort, &error);
    ASSERT_TRUE(m_in) << error;
    EXPECT_EQ(m_in->GetSampleRate(), 48000.0);
  }
  void TearDown() override {
    m_in.reset();
    if (m_out) m_out->Close();
    m_out.reset();
  }
  // What the input and output lost themselves: the synchronous server's late cycles
  // (xruns) lose nothing.
  uint64_t InputLost() const { return m_in->GetDropouts() - m_in->GetXruns(); }
  uint64_t OutputLost() const { return m_out->GetDropouts() - m_out->GetXruns(); }

  JackServerFixture m_server;
  std::unique_ptr<plat::LtcAudioOutput> m_out;
  std::unique_ptr<plat::LtcAudioInput> m_in;
};

TEST_F(LtcJackAudioTest, ALateReaderCatchesUpOnWhatTheInputHeldAndLosesNothing) {
  LtcJackRampWriter writer(*m_out);
  LtcJackReading reading;
  ReadLtcJackFields(*m_in, 100, reading);
  // Late by 400 ms (20 fields), then the fields one after another, then on time again.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ReadLtcJackFields(*m_in, 100, reading);
  writer.Stop();
  ASSERT_TRUE(reading.waited) << "the server delivered nothing for " << kLtcJackWaitMs << " ms";
  EXPECT_EQ(InputLost(), 0u);
  // A write that found no room in time lost its samples, and the output says so.
  EXPECT_TRUE(writer.Failed() == 0 || OutputLost() > 0);
  const std::size_t heard = std::size_t(std::count_if(reading.samples.begin(), reading.samples.end(),
                                                      [](float v) { return v != 0.0f; }));
  EXPECT_GT(heard, 150u * kLtcJackField);
  // A writer the machine kept waiting leaves silence in the output, which says so; else
  // every sample heard follows the one before.
  const std::vector<std::size_t> breaks = LtcJackBreaks(reading.samples);
  if (OutputLost() == 0) {
    EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks, the first at sample " << breaks.front();
  }
}

TEST_F(LtcJackAudioTest, AReaderAwayLongerThanTheInputHoldsIsToldItLostSamples) {
  LtcJackRampWriter writer(*m_out);
  LtcJackReading reading;
  ReadLtcJackFields(*m_in, 20, reading);
  EXPECT_EQ(InputLost(), 0u);
  // Two seconds away at least: more than the input's ring holds (a second and a third),
  // and on (to a deadline) until a starved server has delivered that much; then what it
  // held and more.
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto away = std::chrono::steady_clock::now() - began;
    if (away >= std::chrono::seconds(120) || (away >= std::chrono::seconds(2) && InputLost() >= 1u)) break;
  }
  ReadLtcJackFields(*m_in, 120, reading);
  writer.Stop();
  ASSERT_TRUE(reading.waited);
  EXPECT_GE(InputLost(), 1u);
  EXPECT_FALSE(LtcJackBreaks(reading.samples).empty());
}

}  // namespace
