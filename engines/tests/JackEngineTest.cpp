// The callback engine over a dummy JACK server the test starts (jackd -d dummy -r 48000
// -p 256), its outputs routed back to its own inputs: a take recorded through the
// mixer's record path into the media store holds what the mixer played, after one
// constant latency within a period of the reported ones; speed 4x plays a 1 kHz tone
// at 4 kHz (sox's measure of the take); speed 0 records exact silence; a loop range
// brings the play head back; the play head moves at the server's rate, never back; the
// outputs are on the playback ports unless the setting says not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engines/AsioAudioEngine.h"
#include "media/store/VMedia.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/DriveTable.h"
#include "platform/tests/JackServerFixture.h"
#include "platform/tests/ShellOutput.h"
#include "runtime/RegistryConfig.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"
#include "platform/tests/StreamBytes.h"

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;

/// A 16-bit-exact sample that names its timeline time (mod 30000), never 0.
float Code(int64_t t) { return float(t % 30000 + 1) / 32768.0f; }

class JackEngineTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    if (JackServerFixture::FindJackd().empty()) GTEST_SKIP() << "jackd is not installed";
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    std::string error;
    ASSERT_TRUE(server.Start(error, kRate, kPeriod)) << error;
    g_audioEngineSettings.bufferSize = 9600;
    const std::string name = server.Name();
    engine = Ptr<AsioAudioEngine>(new AsioAudioEngine([name] { return plat::CreateJackCallbackAudio(name); }));
    ASSERT_TRUE(engine->IsReady());
    ASSERT_TRUE(engine->Start());
    ASSERT_EQ(engine->GetPeriodFrames(), uint32_t(kPeriod));
    ASSERT_EQ(engine->GetSampleRate(), (EngineSampleRate{kRate, 1}));
    engine->CreateMixer(Ptr<Mixer>());
    mixer = engine->GetMixer();
    ASSERT_TRUE(mixer);
    ASSERT_TRUE(engine->GetDevice()->ConnectOutputToInput(0, 0));
    ASSERT_TRUE(engine->GetDevice()->ConnectOutputToInput(1, 1));
  }
  void TearDown() override {
    if (engine) {
      engine->Shutdown();
      engine.Release();
    }
    if (mixer) {
      mixer->RemoveAllTracks();
      mixer.Release();
    }
    server.Stop();
    if (!IsSkipped()) DataSourceManagerTest::TearDown();
  }

  /// Plays `value` on track 0 (the left output) and arms a new track on input 0.
  Ptr<VTrack> PlayAndArm(std::function<float(int64_t)> value) {
    played = FunctionTrack(0, std::move(value));
    mixer->AddTrack(AsTrack(played));
    // The take's track plays silence on the right output meanwhile.
    Ptr<VTrack> take = AsTrack(FunctionTrack(1, [](int64_t) { return 0.0f; }));
    mixer->AddTrack(take);
    EXPECT_TRUE(mixer->ArmTrack(0, take));
    return take;
  }

  /// The 16-bit samples of the take lying on `track` at `time`, read by sox, and
  /// where the take starts.
  std::vector<int16_t> Take(const Ptr<VTrack>& track, const SAMPLE64& time, SAMPLE64* start,
                            std::string* file = nullptr) {
    Ptr<VClip> clip = track->GetTopLayeredClip(time);
    if (!clip || !clip->GetMedia()) return {};
    *start = clip->GetStart();
    char16_t path[DataSourceManager::kPathLength] = {};
    if (!clip->GetMedia()->GetFilename(path)) return {};
    const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
    if (file != nullptr) *file = native;
    const std::string raw = (second.Path() / "take.raw").string();
    ShellOutput("sox '" + native + "' -t raw -e signed -b 16 -L '" + raw + "'");
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes = StreamBytes<std::string>(in);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  double Head() {
    SAMPLE64 t;
    engine->GetCurrentTime(t);
    return t.GetSamples();
  }

  /// Waits until `periods` more periods have run, or the deadline: a loaded machine
  /// runs the server late, so the tests wait for what has been played, never for a
  /// span of the wall clock.
  bool WaitForPeriods(uint64_t periods, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const uint64_t target = engine->GetStatistics().cycles + periods;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (engine->GetStatistics().cycles < target) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  JackServerFixture server;
  Ptr<AsioAudioEngine> engine;
  Ptr<Mixer> mixer;
  Ptr<AudioTrack> played;
};

TEST_F(JackEngineTest, ALoopedBackTakeIsWhatWasPlayedAfterTheReportedLatencyWithinAPeriod) {
  if (ShellOutput("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  Ptr<VTrack> take = PlayAndArm([](int64_t t) { return t >= 0 ? Code(t) : 0.0f; });
  const int64_t from = 2000;
  ASSERT_TRUE(engine->StopAt(SAMPLE64(from)));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  EXPECT_TRUE(engine->IsRecording());
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
  // 0.7 s of periods run (the head may jump over periods a busy server skipped, which
  // are never recorded).
  ASSERT_TRUE(WaitForPeriods(uint64_t(kRate * 7 / 10 / kPeriod) + 1));
  ASSERT_TRUE(engine->Stop());
  EXPECT_FALSE(engine->IsRecording());
  const plat::CallbackLatencies latency = engine->GetLatencies();
  const AsioAudioEngine::Statistics stats = engine->GetStatistics();
  EXPECT_EQ(stats.recordOverruns, 0u);
  EXPECT_EQ(stats.recordFailures, 0u);
  EXPECT_EQ(stats.mixFailures, 0u);

  // The take starts where recording began less the reported latencies.
  const int64_t expectedStart = from - int64_t(latency.input) - int64_t(latency.output);
  SAMPLE64 start;
  const std::vector<int16_t> r = Take(take, SAMPLE64(expectedStart + 100), &start);
  ASSERT_GT(r.size(), size_t(kRate / 2)) << "the take holds the half second and more recorded";
  EXPECT_EQ(start.GetSamples(), double(expectedStart));

  // Every sample after the first that came back is the played sample of one constant
  // delay D: take sample k (timeline start + k) holds what was played at start + k - D.
  // Only a period the server skipped (an xrun, on a machine too busy to keep time) may
  // shift D, by whole periods, once per xrun; a period the engine ran too late for its
  // output to be passed on comes back as a period of silence, also only with an xrun.
  size_t first = 0;
  while (first < r.size() && r[first] == 0) ++first;
  ASSERT_LT(first, r.size());
  const int64_t playedAt = (int64_t(r[first]) - 1);  // mod 30000; play began at `from`
  ASSERT_EQ(playedAt, from % 30000) << "the first sound back is the first sample played";
  int64_t d = expectedStart + int64_t(first) - from;
  const int64_t firstDelay = d;
  uint64_t shifts = 0;
  size_t silent = 0;
  for (size_t k = first; k < r.size(); ++k) {
    const int64_t t = expectedStart + int64_t(k) - d;
    if (r[k] == int16_t(t % 30000 + 1)) continue;
    if (r[k] == 0) {
      ++silent;
      continue;
    }
    // The delay that explains this sample, nearest the one before.
    const int64_t heard = int64_t(r[k]) - 1;
    int64_t next = expectedStart + int64_t(k) - heard;
    next += 30000 * std::llround(double(d - next) / 30000.0);
    ASSERT_EQ((next - d) % kPeriod, 0) << "take sample " << k << " is no played sample";
    d = next;
    ++shifts;
  }
  EXPECT_LE(shifts, stats.xruns) << "the delay changed without a skipped period";
  if (silent > 0) {
    EXPECT_GT(stats.xruns, 0u) << silent << " samples came back silent without an xrun";
  }
  EXPECT_LT(silent, r.size() / 2) << "most of the take came back";
  // The loop back through the server costs one period that the server does not report
  // as latency: the take lies within a period of where the reported latencies put it.
  EXPECT_LE(std::llabs(firstDelay), kPeriod) << "delay " << firstDelay << ", latencies " << latency.input << "+"
                                             << latency.output;
  for (size_t k = 0; k < first; ++k) ASSERT_EQ(r[k], 0);
  RecordProperty("delay", int(firstDelay));
  RecordProperty("latencies", int(latency.input + latency.output));
}

TEST_F(JackEngineTest, FourTimesSpeedPlaysAOneKilohertzToneAtFourKilohertzAndSpeedZeroIsSilence) {
  if (ShellOutput("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  // The track's cache holds two seconds of timeline: half a second at 4x.
  Ptr<VTrack> take = PlayAndArm([](int64_t t) {
    return float(std::lrint(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(t) / kRate) * 32767.0)) / 32768.0f;
  });
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(0))));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  ASSERT_TRUE(engine->SetPlaySpeed(40000));
  // 0.35 s of periods at four times the speed.
  ASSERT_TRUE(WaitForPeriods(uint64_t(kRate * 35 / 100 / kPeriod) + 1));
  ASSERT_TRUE(engine->SetPlaySpeed(0));
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  // 0.3 s at speed 0.
  ASSERT_TRUE(WaitForPeriods(uint64_t(kRate * 3 / 10 / kPeriod) + 1));
  ASSERT_TRUE(engine->Stop());
  EXPECT_EQ(engine->GetStatistics().recordOverruns, 0u);

  SAMPLE64 start;
  std::string file;
  const std::vector<int16_t> r = Take(take, SAMPLE64(int64_t(100)), &start, &file);
  ASSERT_GT(r.size(), size_t(kRate / 2));
  // The tone part: from the first sound to the last.
  size_t first = 0;
  while (first < r.size() && r[first] == 0) ++first;
  size_t last = r.size();
  while (last > first && r[last - 1] == 0) --last;
  ASSERT_GT(last - first, size_t(kRate / 4)) << "a quarter of a second of tone at least: " << first << " " << last
                                              << " of " << r.size();
  // After the tone, exact silence to the end: a quarter of a second of it at least.
  EXPECT_GT(r.size() - last, size_t(kRate / 4));
  // sox measures the tone part: 4 kHz.
  const std::string part = (second.Path() / "tone.wav").string();
  const double skip = double(first + 2 * kPeriod) / kRate;
  const double length = double(last - first - 4 * kPeriod) / kRate;
  ShellOutput("sox '" + file + "' '" + part + "' trim " + std::to_string(skip) + " " + std::to_string(length));
  const std::string stat = ShellOutput("sox '" + part + "' -n stat 2>&1");
  const size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  const int frequency = std::atoi(stat.c_str() + at + std::strlen("Rough   frequency:"));
  EXPECT_NEAR(frequency, 4000, 100) << stat;  // sox's measure is a rough one
  // And the zero crossings of the tone part agree: 8000 a second. A period that came
  // back silent (the engine ran too late on a loaded machine; the tone never rests
  // for 32 samples) is left out with its edges.
  std::vector<bool> gap(r.size(), false);
  for (size_t k = first; k < last;) {
    size_t z = k;
    while (z < last && r[z] == 0) ++z;
    if (z - k >= 32) {
      EXPECT_GT(engine->GetStatistics().xruns, 0u) << "silence inside the tone at " << k << " without an xrun";
      for (size_t g = (k > 2 ? k - 2 : 0); g < std::min(last, z + 2); ++g) gap[g] = true;
    }
    k = z == k ? k + 1 : z;
  }
  int crossings = 0;
  size_t counted = 0;
  for (size_t k = first + 2 * kPeriod + 1; k < last - 2 * kPeriod; ++k) {
    if (gap[k] || gap[k - 1]) continue;
    crossings += (r[k - 1] < 0) != (r[k] < 0) ? 1 : 0;
    ++counted;
  }
  ASSERT_GT(counted, size_t(kRate / 8));
  EXPECT_NEAR(crossings / (double(counted) / kRate), 8000.0, 80.0);
}

TEST_F(JackEngineTest, ALoopRangeBringsThePlayHeadBackAndTheHeadMovesAtTheServersRate) {
  PlayAndArm([](int64_t t) { return t >= 0 ? Code(t) : 0.0f; });
  // Plain play: the head moves with the server's own frame clock, never back. The
  // clock is read by a client of the test's own, just before and after the head, so a
  // reading the machine interrupted is taken again.
  jack_status_t js{};
  jack_client_t* clock =
      jack_client_open("orvix-clock", jack_options_t(JackNoStartServer | JackServerName), &js, server.Name().c_str());
  ASSERT_NE(clock, nullptr);
  // Each reading also brackets the head with the engine's period count, so the
  // periods compared with the head's travel are those run between the two readings
  // themselves, not those a loaded machine ran while the test was between steps.
  struct Reading {
    double head = 0.0;
    double frames = 0.0;
    uint64_t cyclesBefore = 0;
    uint64_t cyclesAfter = 0;
  };
  auto read = [&](Reading& r) {
    for (int tries = 0; tries < 1000; ++tries) {
      const jack_nframes_t before = jack_frame_time(clock);
      r.cyclesBefore = engine->GetStatistics().cycles;
      r.head = Head();
      r.cyclesAfter = engine->GetStatistics().cycles;
      const jack_nframes_t after = jack_frame_time(clock);
      if (after - before <= jack_nframes_t(kPeriod / 4)) {
        r.frames = double(before);
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(0))));
  ASSERT_TRUE(engine->Play());
  ASSERT_TRUE(WaitForPeriods(4));
  // A window of 100 periods (the track's cache holds two seconds of the timeline). The
  // head keeps up with the periods the engine ran, and runs no faster than the server's
  // own clock allows: a server that skips periods (xruns on a busy machine) moves both
  // its clock and the head on by what it skipped, and its clock's estimate restarts, so
  // the bounds are those of a head at the server's rate, not of twice or half of it.
  double last = Head();
  Reading r0, r1;
  ASSERT_TRUE(read(r0));
  const uint64_t target = r0.cyclesAfter + 100;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (engine->GetStatistics().cycles < target && std::chrono::steady_clock::now() < until) {
    const double h = Head();
    ASSERT_GE(h, last);
    last = h;
  }
  ASSERT_TRUE(read(r1));
  jack_client_close(clock);
  // At least the periods that ran wholly between the readings, at most all that
  // touched them.
  const double ranInside = double(r1.cyclesBefore - r0.cyclesAfter) * kPeriod;
  const double ran = double(r1.cyclesAfter - r0.cyclesBefore) * kPeriod;
  const double moved = r1.head - r0.head;
  const double served = r1.frames - r0.frames;
  EXPECT_GT(moved, ranInside - 3.0 * kPeriod) << "the head fell behind the periods played";
  EXPECT_LT(moved, 1.5 * std::max(ran, served) + 3.0 * kPeriod)
      << "the head moved " << moved << " while the engine ran " << ran << " and the server played " << served;
  ASSERT_TRUE(engine->Stop());

  // A range of 100 ms played until the head has come back three times (at most 30 s, as
  // a loaded server may run late): the head stays within it, less what is still to be
  // heard, plus the period that crosses its end and the one in which the heard time
  // follows the jump. A server that skips time (an xrun) moves the head on by what it
  // skipped before the engine's next period can bring it back: with xruns reported,
  // two periods more either way.
  const int64_t from = 10000;
  const int64_t to = from + 4800;
  const uint64_t xrunsBefore = engine->GetDevice()->Xruns();
  ASSERT_TRUE(engine->PlayRange(SAMPLE64(from), SAMPLE64(to)));
  const double low = double(from - int64_t(engine->GetLatencies().output) - kPeriod);
  const double high = double(to + 2 * kPeriod);
  int jumps = 0;
  last = Head();
  const auto t1 = std::chrono::steady_clock::now();
  while (jumps < 3 && std::chrono::steady_clock::now() - t1 < std::chrono::seconds(30)) {
    const double h = Head();
    if (h < low || h > high) {
      // The server tells of an xrun after the cycle it spoiled (on a loaded machine, late).
      const auto told = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (engine->GetDevice()->Xruns() == xrunsBefore && std::chrono::steady_clock::now() < told) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const double slack = engine->GetDevice()->Xruns() != xrunsBefore ? 2.0 * kPeriod : 0.0;
      ASSERT_GE(h, low - slack);
      ASSERT_LE(h, high + slack);
    }
    if (h < last) ++jumps;
    last = h;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(jumps, 3);
  EXPECT_TRUE(engine->ClearLoopRange());
  ASSERT_TRUE(engine->Stop());
  EXPECT_EQ(engine->GetStatistics().mixFailures, 0u);
}

/// Waits (at most 30 s, as a loaded server runs late) until `done` holds.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(JackEngineTest, ADropInRecordsTheLoopedBackInputFromRecordInToRecordOutExactly) {
  if (ShellOutput("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  Ptr<VTrack> take = PlayAndArm([](int64_t t) { return t >= 0 ? Code(t) : 0.0f; });
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(0))));
  ASSERT_TRUE(engine->Play());
  ASSERT_TRUE(WaitForPeriods(4));
  // Armed a third of a second ahead of the play head; the take closes by itself once
  // the inputs reached record-out, the engine playing on.
  const int64_t in = int64_t(Head()) + kRate / 3 + 11;
  const int64_t out = in + kRate / 4 + 777;
  const uint64_t xruns = engine->GetDevice()->Xruns();
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64(out)));
  EXPECT_TRUE(engine->IsDroppedIn());
  EXPECT_TRUE(engine->IsRecording());
  EXPECT_FALSE(engine->RecordAt(SAMPLE64::Undefined())) << "one recording at a time";
  ASSERT_TRUE(WaitUntil([&] { return !engine->IsDroppedIn(); }));
  EXPECT_TRUE(engine->IsPlaying());
  EXPECT_FALSE(engine->IsRecording());
  ASSERT_TRUE(engine->Stop());
  EXPECT_EQ(engine->GetStatistics().recordOverruns, 0u);

  Ptr<VClip> clip = take->GetTopLayeredClip(SAMPLE64(in + 1));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(in));
  EXPECT_EQ(clip->GetEnd(), SAMPLE64(out));
  SAMPLE64 start;
  const std::vector<int16_t> r = Take(take, SAMPLE64(in + 1), &start);
  ASSERT_EQ(int64_t(r.size()), out - in) << "the take runs from record-in to record-out exactly";
  // Take sample k (timeline in + k) holds what was played at in + k - D, one delay D
  // within a period of nothing, as a recording by input has it. A period the server
  // skipped may move D by whole periods, and the loop-back hands on that period as
  // silence (or what its buffer last held): at most a period and the two samples where D
  // moves away and back, per reported xrun, may differ from the played code.
  const int64_t d0 = in - (int64_t(r[0]) - 1);
  int64_t d = d0 + 30000 * std::llround(double(-d0) / 30000.0);
  EXPECT_LE(std::llabs(d), 2 * kPeriod) << "the take lies where the inputs put it";
  uint64_t wrong = 0;
  for (size_t k = 0; k < r.size(); ++k) {
    const int64_t t = in + int64_t(k) - d;
    if (r[k] == int16_t((t % 30000 + 30000) % 30000 + 1)) continue;
    ASSERT_NE(engine->GetDevice()->Xruns(), xruns) << "take sample " << k << " is not the played one";
    ++wrong;
    if (r[k] <= 0) continue;  // a lost period: the delay is still the one before it
    const int64_t heard = int64_t(r[k]) - 1;
    int64_t next = in + int64_t(k) - heard;
    next += 30000 * std::llround(double(d - next) / 30000.0);
    d = next;
  }
  EXPECT_LE(wrong, (engine->GetDevice()->Xruns() - xruns) * uint64_t(kPeriod + 2));
}

TEST_F(JackEngineTest, AStopOrAnotherSpeedDropsOutWhereTheInputsGotToAndAnAbandonedDropInLeavesNoTake) {
  Ptr<VTrack> take = PlayAndArm([](int64_t t) { return t >= 0 ? Code(t) : 0.0f; });
  const int32_t clips = take->GetClipCount();
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(0))));
  ASSERT_TRUE(engine->Play());
  ASSERT_TRUE(WaitForPeriods(4));

  // A record-in that the inputs have passed by a second cannot be recorded.
  ASSERT_TRUE(WaitUntil([&] { return Head() > 1.5 * kRate; }));
  EXPECT_FALSE(engine->DropInAt(SAMPLE64(int64_t(kRate / 4)), SAMPLE64(int64_t(kRate / 2))));
  EXPECT_FALSE(engine->IsDroppedIn());

  // Open-ended, then stopped: the take ends where the inputs reached.
  int64_t in = int64_t(Head()) + kRate / 5;
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64::Undefined()));
  ASSERT_TRUE(WaitUntil([&] { return Head() > double(in + kRate / 4); }));
  ASSERT_TRUE(engine->IsDroppedIn());
  ASSERT_TRUE(engine->Stop());
  EXPECT_FALSE(engine->IsDroppedIn());
  EXPECT_FALSE(engine->IsRecording());
  Ptr<VClip> clip = take->GetTopLayeredClip(SAMPLE64(in + 1));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(in));
  EXPECT_GT(clip->GetEnd().GetSamples(), double(in + kRate / 8));
  EXPECT_EQ(take->GetClipCount(), clips + 1);

  // A faster speed drops out as well, before the sound changes speed.
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(4 * kRate))));
  ASSERT_TRUE(engine->Play());
  ASSERT_TRUE(WaitForPeriods(4));
  in = int64_t(Head()) + kRate / 5;
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64(in + 10 * kRate)));
  ASSERT_TRUE(WaitUntil([&] { return Head() > double(in + kRate / 4); }));
  ASSERT_TRUE(engine->SetPlaySpeed(20000));
  EXPECT_FALSE(engine->IsDroppedIn());
  EXPECT_TRUE(engine->IsPlaying());
  clip = take->GetTopLayeredClip(SAMPLE64(in + 1));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(in));
  EXPECT_LT(clip->GetEnd().GetSamples(), double(in + 5 * kRate));
  ASSERT_TRUE(engine->Stop());
  EXPECT_EQ(take->GetClipCount(), clips + 2);

  // Abandoned while it records: no take is left.
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(20 * kRate))));
  ASSERT_TRUE(engine->Play());
  ASSERT_TRUE(WaitForPeriods(4));
  in = int64_t(Head()) + kRate / 5;
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64(in + 10 * kRate)));
  ASSERT_TRUE(WaitUntil([&] { return Head() > double(in + kRate / 4); }));
  engine->AbortDropIn();
  EXPECT_FALSE(engine->IsDroppedIn());
  EXPECT_FALSE(engine->IsRecording());
  ASSERT_TRUE(engine->Stop());
  EXPECT_FALSE(take->GetTopLayeredClip(SAMPLE64(in + 1)));
  EXPECT_EQ(take->GetClipCount(), clips + 2);
  EXPECT_EQ(engine->GetStatistics().recordFailures, 0u);
}

// Started, the engine's outputs are on the server's playback ports, as other programs
// of the server put theirs, unless "Connect Outputs To Playback" is off.
TEST_F(JackEngineTest, TheOutputsAreOnThePlaybackPortsUnlessTheSettingIsOff) {
  const auto connected = [&](const Ptr<AsioAudioEngine>& e, uint32_t output, const char* to) {
    jack_status_t status{};
    jack_client_t* look = jack_client_open("orvix-look", jack_options_t(JackNoStartServer | JackServerName), &status,
                                           server.Name().c_str());
    if (look == nullptr) return false;
    jack_port_t* port = jack_port_by_name(look, e->GetDevice()->PortName(false, output).c_str());
    const bool on = port != nullptr && jack_port_connected_to(port, to) != 0;
    jack_client_close(look);
    return on;
  };
  EXPECT_TRUE(connected(engine, 0, "system:playback_1"));
  EXPECT_TRUE(connected(engine, 1, "system:playback_2"));
  engine->Shutdown();
  g_audioEngineSettings.connectOutputsToPlayback = false;
  const std::string name = server.Name();
  engine = Ptr<AsioAudioEngine>(new AsioAudioEngine([name] { return plat::CreateJackCallbackAudio(name); }));
  ASSERT_TRUE(engine->Start());
  g_audioEngineSettings.connectOutputsToPlayback = true;
  EXPECT_FALSE(connected(engine, 0, "system:playback_1"));
  EXPECT_FALSE(connected(engine, 1, "system:playback_2"));
}

TEST_F(JackEngineTest, AServerThatGoesAwayWhileRecordingLeavesTheEngineStoppable) {
  Ptr<VTrack> take = PlayAndArm([](int64_t t) { return t >= 0 ? Code(t) : 0.0f; });
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(0))));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  ASSERT_TRUE(WaitForPeriods(40));
  server.Stop();
  const auto lost = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!engine->GetDevice()->IsLost() && std::chrono::steady_clock::now() < lost) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(engine->GetDevice()->IsLost());
  // The head stands still rather than run on, and stopping waits for no period.
  const double h1 = Head();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Head(), h1);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine->Stop());
  EXPECT_FALSE(engine->IsRecording());
  // It never sits out the engine's wait of two seconds for a period to take the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // What was recorded before the server went is a take.
  EXPECT_TRUE(take->GetTopLayeredClip(SAMPLE64(int64_t(100))));
  engine->Shutdown();
  engine.Release();
}

TEST_F(JackEngineTest, ThresholdRecordingTakesTheLoudPartWithItsPreAndPostRoll) {
  if (ShellOutput("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  // Quiet, a quarter of a second at half scale, quiet again.
  constexpr int64_t kLoudFrom = 12000, kLoudTo = 24000;
  Ptr<VTrack> take = PlayAndArm([](int64_t t) { return t >= kLoudFrom && t < kLoudTo ? 0.5f : 0.0f; });
  mixer->SetRecordTriggerMode(Mixer::kThresholdRecording);
  const int64_t preRoll = int64_t(mixer->GetPreRollLength().GetSamples());
  const int64_t postRoll = int64_t(mixer->GetPostRollLength().GetSamples());
  const int32_t clipsBefore = take->GetClipCount();
  const uint64_t xrunsBefore = engine->GetDevice()->Xruns();
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(0))));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  // Past the loud part, its post-roll and a little more.
  ASSERT_TRUE(WaitForPeriods(uint64_t((kLoudTo + postRoll + kRate / 2) / kPeriod) + 1));
  ASSERT_TRUE(engine->Stop());
  EXPECT_EQ(engine->GetStatistics().recordFailures, 0u);
  ASSERT_EQ(take->GetClipCount(), clipsBefore + 1) << "one take, of the loud part";

  SAMPLE64 start;
  const std::vector<int16_t> r = Take(take, SAMPLE64(kLoudFrom + 1000), &start);
  ASSERT_FALSE(r.empty());
  // Within the take: quiet (the pre-roll), the loud part whole, quiet (the post-roll).
  size_t first = 0;
  while (first < r.size() && r[first] == 0) ++first;
  size_t last = r.size();
  while (last > first && r[last - 1] == 0) --last;
  ASSERT_LT(first, r.size()) << "the take holds the loud part";
  for (size_t k = first; k < last; ++k) ASSERT_EQ(r[k], 16384) << k;
  if (engine->GetDevice()->Xruns() != xrunsBefore) {
    // A server that dropped periods (a busy machine) dropped their sound from the take
    // too: the take keeps its shape, and is no longer than its parts.
    EXPECT_LE(int64_t(last - first), kLoudTo - kLoudFrom);
    EXPECT_LT(int64_t(first), preRoll + kPeriod);
    EXPECT_LT(int64_t(r.size() - last), postRoll + kPeriod);
    return;
  }
  EXPECT_EQ(int64_t(last - first), kLoudTo - kLoudFrom);
  // The pre-roll reaches back from the start of the block that first met the trigger
  // (a period holding the loud part's first sample), the post-roll on from the start of
  // the first block that stayed quiet. (Recording began at 0: the part of the pre-roll
  // from before it is silence.)
  EXPECT_GE(int64_t(first), preRoll);
  EXPECT_LT(int64_t(first), preRoll + kPeriod);
  EXPECT_GE(int64_t(r.size() - last), postRoll);
  EXPECT_LT(int64_t(r.size() - last), postRoll + kPeriod);
}

}  // namespace
