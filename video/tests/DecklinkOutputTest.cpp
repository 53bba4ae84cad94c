// The output card over the simulated card device: the buffer pool, the pins, the
// graph, the driver classes, the card's video cache and its v-sync synchronisation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/VideoOutputDevice.h"
#include "runtime/ConfigSection.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "video/CCustomAllocator2.h"
#include "video/DecklinkDriverVersion.h"
#include "video/DecklinkGraphManager.h"
#include "video/DecklinkSourceFilter.h"
#include "video/DecklinkSourceFilterAudioOutputPin.h"
#include "video/DecklinkVideoCache.h"
#include "video/PixelConversion.h"
#include "video/tests/CacheTestSupport.h"

namespace {

using Pool = CCustomAllocator2;

// The card output is checked from the bottom up: buffer pool, pins, driver tables, then the whole
// video cache on a simulated card. The lower tests drive one object directly. The CardFixture
// tests join a cache, a card and a fake engine on one manual clock, so simulated time passes only
// when Play advances it. Pictures are recognised by the frame number in their barcode or by known
// luma bytes. Frame rate, command line and sync test are process-wide settings, so they are put in
// place before the objects that depend on them are used.
Pool::Properties Props(int32_t count, int32_t size, int32_t alignment = 16) {
  Pool::Properties p;
  p.count = count, p.size = size, p.alignment = alignment;
  return p;
}

TEST(CardBufferPool, ABufferGoesOutOnlyAfterItCameBackFilledAndInThatOrder) {
  Pool pool;
  Pool::Properties actual;
  ASSERT_EQ(pool.SetProperties(Props(3, 100), &actual), Pool::kOk);
  EXPECT_EQ(actual.size, 112);  // raised to the alignment
  ASSERT_EQ(pool.Commit(), Pool::kOk);
  MediaSample* sample = nullptr;
  // Free samples exist, but none is bound to a filled buffer yet.
  EXPECT_EQ(pool.GetBuffer(&sample, false), Pool::kTimeout);
  // The timed-out request above must not use up a sample: all three are still free.
  EXPECT_EQ(pool.GetFreeCount(), 3);
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  int32_t size = 0;
  ASSERT_EQ(pool.GetNextBuffer(&a, &size), Pool::kOk);
  ASSERT_EQ(pool.GetNextBuffer(&b, &size), Pool::kOk);
  EXPECT_EQ(size, 112);
  // The buffers go back in the reverse of the order they were taken, so the checks below can tell
  // delivery order from the order of taking.
  ASSERT_EQ(pool.DeliverBuffer(b), Pool::kOk);
  ASSERT_EQ(pool.DeliverBuffer(a), Pool::kOk);
  ASSERT_EQ(pool.GetBuffer(&sample, false), Pool::kOk);
  EXPECT_EQ(sample->data, b);
  ASSERT_EQ(pool.ReleaseBuffer(sample), Pool::kOk);
  ASSERT_EQ(pool.GetBuffer(&sample, false), Pool::kOk);
  EXPECT_EQ(sample->data, a);
  // Properties cannot change while a sample is out.
  EXPECT_EQ(pool.Decommit(), Pool::kOk);
  // The second sample was never released, so Decommit succeeds but new properties are still
  // refused.
  EXPECT_EQ(pool.SetProperties(Props(3, 100), &actual), Pool::kBuffersOutstanding);
  EXPECT_EQ(pool.DeliverBuffer(b), Pool::kNotCommitted);
  EXPECT_EQ(pool.GetBuffer(&sample, false), Pool::kNotCommitted);
}

TEST(CardBufferPool, RefusesBadRequests) {
  Pool pool;
  Pool::Properties actual;
  EXPECT_EQ(pool.SetProperties(Props(257, 100), &actual), Pool::kOutOfMemory);
  EXPECT_EQ(pool.SetProperties(Props(2, 100, 3), &actual), Pool::kBadAlign);
  EXPECT_EQ(pool.SetProperties(Props(2, 100), nullptr), Pool::kPointer);
  // This relies on the three refusals above: none of them may have left a size behind, or Commit
  // would find one.
  EXPECT_EQ(pool.Commit(), Pool::kSizeNotSet);
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  EXPECT_EQ(pool.GetNextBuffer(&buffer, &size), Pool::kFail);
  EXPECT_EQ(pool.DeliverBuffer(nullptr), Pool::kPointer);
}

TEST(CardBufferPool, DecommitWakesAWaiter) {
  Pool pool;
  Pool::Properties actual;
  ASSERT_EQ(pool.SetProperties(Props(1, 64), &actual), Pool::kOk);
  ASSERT_EQ(pool.Commit(), Pool::kOk);
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    MediaSample* sample = nullptr;
    // The pool is committed but no filled buffer was delivered, so this call blocks until Decommit
    // ends the wait.
    result = pool.GetBuffer(&sample, true);
  });
  // This gives the waiter time to block. If it is late, it finds the pool already decommitted and
  // gets the same answer, so the result doesn't depend on the timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pool.Decommit();
  waiter.join();
  EXPECT_EQ(result.load(), Pool::kNotCommitted);
}

TEST(CardVideoPin, StartIndexAndFrameTimes) {
  struct Case {
    int32_t nearest, playAdvance, advance, n, expected;
  };
  // The index is the sum of the first three values wrapped into 0..n-1. 54 + 0 + 5 = 59 wraps to
  // 3. The second case gives -495, whose C++ remainder by 56 is -47, so 56 is added to reach 9.
  for (const Case& c : {Case{54, 0, 5, 56, 3}, Case{0, -500, 5, 56, (-495 % 56 + 56) % 56}, Case{10, 0, 0, 56, 10},
                        Case{3, -3, 0, 1, 0}}) {
    const int32_t k = DecklinkSourceFilterOutputPin::StartIndex(c.nearest, c.playAdvance, c.advance, c.n);
    EXPECT_EQ(k, c.expected) << c.nearest << " " << c.playAdvance;
    EXPECT_TRUE(k >= 0 && k < c.n);
  }
  DecklinkSourceFilter filter(nullptr);
  DecklinkSourceFilterOutputPin& pin = *filter.GetVideoPin();
  // Times are in units of 100 ns: 10,000,000 / 25 = 400,000. At 30000/1001 the exact value is
  // 333,666.67, which rounds up to 333,667.
  EXPECT_EQ(pin.AvgTimePerFrame(), 400000);
  pin.SetFrameRate(30000.0 / 1001.0);
  EXPECT_EQ(pin.AvgTimePerFrame(), 333667);
  // Counts out of range are pulled to the nearest limit, 1 or 99, whereas the refused bit depth
  // below leaves the old one in force.
  pin.SetPlayBufferCount(0);
  EXPECT_EQ(pin.GetPlayBufferCount(), 1);
  pin.SetPlayBufferCount(150);
  EXPECT_EQ(pin.GetPlayBufferCount(), 99);
  EXPECT_FALSE(pin.SetBitDepth(24));
  EXPECT_EQ(pin.GetBitDepth(), 16);
  // Sample times at 30000/1001: ⌊n × 10,000,000 / rate + 0.5⌋.
  pin.SetPlayBufferCount(4);
  pin.SetSize(48, 8);
  ASSERT_TRUE(pin.Connect());
  pin.OnStartPlay();
  std::vector<int64_t> starts;
  for (int i = 0; i < 5; ++i) {
    plat::VideoOutputFrame frame;
    ASSERT_TRUE(pin.NextFrame(frame));
    starts.push_back(frame.start);
    EXPECT_EQ(frame.size, std::size_t(48 * 2 * 8));
  }
  // Each start is computed from the frame number and not by adding rounded durations. Frame 2 is
  // at 667,333, while 2 x 333,667 would give 667,334, and that error would grow as play goes on.
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 333667, 667333, 1001000, 1334667}));
}

TEST(CardVideoPin, ASingleFieldStillIsLineDoubledOnce) {
  DecklinkSourceFilter filter(nullptr);
  DecklinkSourceFilterOutputPin& pin = *filter.GetVideoPin();
  pin.SetPlayBufferCount(4);
  pin.SetSize(6, 8);
  ASSERT_TRUE(pin.Connect());
  ASSERT_TRUE(pin.AllocateAllMediaSamples());
  int32_t size = 0;
  uint8_t* play = pin.GetNthBufferAddress(2, &size);
  ASSERT_NE(play, nullptr);
  // Each 12-byte line (6 pixels of 2 bytes) is filled with its own line number, so the output
  // shows which source line it was copied from.
  for (int y = 0; y < 8; ++y) std::fill(play + y * 12, play + y * 12 + 12, uint8_t(y));
  // Buffer 2 is marked as holding frame 42, which is how the play frame set below leads to the
  // lines just written.
  pin.SetFrameInBuffer(2, 42);
  pin.singleFieldStills = true;
  pin.stillField = 1;
  pin.SetPlayFrame(42, 0);
  pin.OnStartPlay();
  plat::VideoOutputFrame frame;
  ASSERT_TRUE(pin.NextFrame(frame));
  ASSERT_NE(frame.data, play);  // a jog buffer
  for (int y = 0; y < 8; ++y) EXPECT_EQ(frame.data[y * 12], uint8_t((y / 2) * 2 + 1)) << y;
  // The same still again copies nothing: a change to the play buffer is not seen.
  play[12] = 99;
  pin.ChangeStart(0, 8800000000LL);
  ASSERT_TRUE(pin.NextFrame(frame));
  EXPECT_EQ(frame.data[0], 1);
}

TEST(CardAudioPin, BufferSizesAndChannels) {
  DecklinkSourceFilter filter(nullptr);
  DecklinkSourceFilterAudioOutputPin& pin = *filter.GetAudioPin();
  // 38,400 bytes are five frames of 1920 stereo 16-bit samples. At 24000/1001 a frame has 2002
  // samples, so five take 2002 x 4 x 5 = 40,040 bytes. That divides by 8 but not by 16, hence the
  // smaller alignment.
  EXPECT_EQ(pin.BufferBytes(), 38400);
  EXPECT_EQ(pin.BufferAlignment(), 16);
  pin.SetFrameRate(24000.0 / 1001.0);
  EXPECT_EQ(pin.BufferBytes(), 40040);
  EXPECT_EQ(pin.BufferAlignment(), 8);
  pin.SetChannels(1);
  EXPECT_EQ(pin.GetChannels(), 2);
  pin.SetChannels(12);
  EXPECT_EQ(pin.GetChannels(), 8);
}

TEST(CardAudioPin, TheSyncTestBeepsOnWholeSecondsOnly) {
  SetSystemFrameRate(FrameRate(25, 1));
  SetSystemSampleRate(48000, 1);
  DecklinkSourceFilter filter(nullptr);
  DecklinkSourceFilterAudioOutputPin& pin = *filter.GetAudioPin();
  SetDecklinkSyncTest(true);
  pin.OnStartPlay();
  // Filled with 1 and not 0, so that the zeros found later prove the pin wrote silence and didn't
  // just leave the buffer alone.
  std::vector<int16_t> buffer(9600 * 2, 1);
  pin.NextAudio(buffer.data(), 9600, 2);  // frames 0..4: a beep in frame 0
  std::vector<int16_t> later(9600 * 2, 1);
  pin.NextAudio(later.data(), 9600, 2);  // frames 5..9: none
  // The switch is global, so it goes off before the ASSERTs below, which could leave the test
  // early and pass it on to later tests.
  SetDecklinkSyncTest(false);
  int crossings = 0;
  // Counts rises through zero in the left channel of the interleaved pairs. One frame is 1920
  // samples or 40 ms, so 600 Hz gives 24 cycles. A rise at sample 0 has no sample before it to
  // compare with, which leaves 23.
  for (int i = 1; i < 1920; ++i) crossings += buffer[std::size_t(i - 1) * 2] < 0 && buffer[std::size_t(i) * 2] >= 0;
  EXPECT_GE(crossings, 23);  // 600 Hz over one frame
  EXPECT_EQ(buffer[1], buffer[0]);
  for (std::size_t i = 1920 * 2; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
  for (int16_t v : later) ASSERT_EQ(v, 0);
}

TEST(CardDriverVersion, ClassesFromFileVersionDateAndSetting) {
  struct FileCase {
    uint32_t ms;
    int32_t cls;
  };
  // The major version is in the high 16 bits and the minor in the low ones, so (6u << 16) | 7 is
  // 6.7.
  for (const FileCase& c : {FileCase{(6u << 16) | 7, 16}, FileCase{(6u << 16) | 1, 11}, FileCase{(6u << 16) | 2, 1},
                            FileCase{(6u << 16) | 9, 18}, FileCase{(5u << 16) | 3, 1}}) {
    EXPECT_EQ(DecklinkDriverClassFromFileVersion(c.ms), c.cls) << std::hex << c.ms;
  }
  struct DateCase {
    int y, m, d, cls;
  };
  // Several dates sit on either side of a change, such as 19 and 20 September 2004. The class
  // doesn't rise steadily with the date: December 2005 gives 9 and the next month gives 7 and then
  // 8. The ranges can't be replaced by one ordered threshold search.
  for (const DateCase& c : {DateCase{2004, 9, 19, 2}, DateCase{2004, 9, 20, 3}, DateCase{2005, 5, 24, 4},
                            DateCase{2005, 7, 10, 5}, DateCase{2005, 9, 1, 6}, DateCase{2005, 12, 21, 9},
                            DateCase{2006, 1, 21, 7}, DateCase{2006, 1, 22, 8}, DateCase{2006, 6, 15, 9},
                            DateCase{2006, 11, 1, 10}, DateCase{2009, 10, 31, 9}, DateCase{2009, 11, 1, 10}}) {
    EXPECT_EQ(DecklinkDriverClassFromDate(c.y, c.m, c.d), c.cls) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_STREQ(GetDecklinkDriverVersionName(11), "Decklink 6.2");
  EXPECT_STREQ(GetDecklinkDriverVersionName(7), "Multibridge 5.4.1");
  // A class outside the table, above or below, yields a fixed text instead of an index past its
  // ends.
  EXPECT_STREQ(GetDecklinkDriverVersionName(19), "ERROR");
  EXPECT_STREQ(GetDecklinkDriverVersionName(-1), "ERROR");
}

// The arguments count together, and the result can have either sign. With 8 first, 25 and true
// give -0.051, while 24 and false give -0.01.
TEST(CardSync, TargetOffsets) {
  EXPECT_DOUBLE_EQ(DecklinkVideoCache::TargetOffset(10, 25, false), -0.13);
  EXPECT_DOUBLE_EQ(DecklinkVideoCache::TargetOffset(18, 24, false), -0.14);
  EXPECT_DOUBLE_EQ(DecklinkVideoCache::TargetOffset(9, 30, true), -0.1);
  EXPECT_DOUBLE_EQ(DecklinkVideoCache::TargetOffset(8, 25, true), -0.051);
  EXPECT_DOUBLE_EQ(DecklinkVideoCache::TargetOffset(8, 24, false), -0.01);
  EXPECT_DOUBLE_EQ(DecklinkVideoCache::TargetOffset(7, 25, false), 0.013);
  EXPECT_DOUBLE_EQ(DecklinkVideoCache::TargetOffset(3, 30, false), -0.044);
}

// --- The card's video cache on the simulated card ---

class OwnConfig {
 public:
  // Gives each fixture its own configuration folder, so values written by one test don't reach the
  // next. mkdtemp replaces the X characters in place, which is why it gets the string's writable
  // data.
  OwnConfig() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-card-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    setenv("QUILLON_CONFIG_DIR", m_path.c_str(), 1);
  }
  // The error_code form is used so that a failed removal doesn't throw out of a destructor.
  ~OwnConfig() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }

 private:
  std::string m_path;
};

class CardFixture : public ::testing::Test {
 protected:
  // The global settings and the stored channel count come before the cache is made, so that it
  // can't pick up values left by an earlier test.
  void SetUp() override {
    SetSystemFrameRate(FrameRate(25, 1));
    SetSystemSampleRate(48000, 1);
    SetConfigCommandLine(u"-BARCODE");
    SetDecklinkSyncTest(false);
    ConfigSection(u"Audio Engine").WriteInt(u"DecklinkAudioOutChannels", 2);
    m_cache = std::make_unique<DecklinkVideoCache>(&m_card, &m_engine);
    // The graph's waits are replaced by nothing: no test has to sit through them in real time, and
    // the manual clock is not affected.
    m_cache->GetGraph().SetSleeper([](int32_t) {});
  }
  void TearDown() override {
    // The cache holds pointers to the card and the engine, so it goes while both still exist.
    m_cache.reset();
    SetConfigCommandLine(u"");
  }
  /// Host time since the fixture started, as the engine's play position.
  void EngineFollowsHost() {
    const int64_t ns = m_clock->Counter() - m_start;
    // At 48 kHz a millisecond is 48 samples, so 40 ms give 1920. Multiplying before dividing keeps
    // the part below a millisecond. The offset lets a test make the machine jump without touching
    // the clock.
    m_engine.time = SAMPLE64(int64_t(ns * 48 / 1000000) + m_engineOffset);
  }
  /// Runs `ms` of simulated time in 1 ms steps: engine, v-syncs every 40 ms, card.
  void Play(int64_t ms, std::vector<double>* offsets = nullptr) {
    // The order within a step matters: the clock moves first, the engine follows it, the
    // synchronisation sees both at the same instant, and the card is served last with any
    // correction already made.
    for (int64_t i = 0; i < ms; ++i) {
      m_clock->AdvanceMilliseconds(1);
      EngineFollowsHost();
      // The count is a member so that v-syncs keep their 40 ms spacing across calls. A test
      // calling Play(1) in a loop would otherwise never reach one.
      if (++m_ms % 40 == 0) {
        m_cache->UpdateSync(++m_vsync, m_clock->Counter() / 1000000, 0, m_engine.time, m_engine.time);
        // Until the first synchronisation has counted there is no measurement to collect, so those
        // v-syncs are left out.
        if (offsets != nullptr && m_cache->GetSyncCount() > 0) offsets->push_back(m_cache->GetLastMeasurement());
      }
      m_card.Service();
    }
  }

  // The declaration order is needed. The configuration folder is set up first, the clock exists
  // before m_start reads it, and the cache comes last so that it is destroyed before the engine
  // and the card it points to.
  OwnConfig m_config;
  ScopedManualClock m_clock;
  int64_t m_start = m_clock->Counter();
  int64_t m_engineOffset = 0;
  int64_t m_ms = 0;
  uint32_t m_vsync = 0;
  FakeEngine m_engine;
  plat::VideoOutputDevice m_card{[] { return CurrentClock().Counter(); }};
  std::unique_ptr<DecklinkVideoCache> m_cache;
};

TEST_F(CardFixture, AudioChannelSwitchesAreWholeWords) {
  struct Case {
    const char16_t* line;
    int32_t channels;
  };
  // The default of 2 comes from the value SetUp stores. "-8x" and "-80" are not switches, nor is
  // the "-4" inside a path, and where "-4" and "-8" are both given, 8 wins.
  for (const Case& c : {Case{u"", 2}, Case{u"-48", 2}, Case{u"-4", 4}, Case{u"x -4 -8", 8}, Case{u"-8x -4", 4},
                        Case{u"/media/clip-4/a -80", 2}}) {
    SetConfigCommandLine(c.line);
    DecklinkVideoCache cache(&m_card, &m_engine);
    cache.GetGraph().SetSleeper([](int32_t) {});
    cache.ConfigureVideoFormat(0, 25, 1, false, false);
    EXPECT_EQ(cache.GetGraph().GetAudioChannels(), c.channels) << std::string(c.line, c.line + 0);
  }
}

TEST_F(CardFixture, CreatingBuildsThePrimedGraphAndKeepsAValidChannelCount) {
  // 6 is not an accepted count, so creating the cache must replace it and write the replacement
  // back to the configuration.
  ConfigSection(u"Audio Engine").WriteInt(u"DecklinkAudioOutChannels", 6);
  ASSERT_TRUE(m_cache->CreateCache(0, 0));
  EXPECT_EQ(ConfigSection(u"Audio Engine").Int(u"DecklinkAudioOutChannels", 0), 2);
  DecklinkGraphManager& graph = m_cache->GetGraph();
  ASSERT_TRUE(graph.IsBuilt());
  EXPECT_EQ(graph.GetGraphState(), 1);
  EXPECT_EQ(graph.GetVideoPin()->GetPlayBufferCount(), m_cache->GetNumFrames());
  EXPECT_EQ(m_card.GetFormat().width, 720);
  EXPECT_EQ(m_card.GetFormat().height, 576);
  EXPECT_EQ(graph.BuildGraph(), DecklinkGraphManager::kOk);
  // The same rate changes nothing; another rebuilds the graph as NTSC.
  DecklinkSourceFilterOutputPin* pin = graph.GetVideoPin();
  EXPECT_TRUE(m_cache->ChangeFrameRate(25, 1, false));
  // The same pin pointer shows that the graph was kept. After the real change below only a
  // non-null pin is checked, as a new pin could land at the old address.
  EXPECT_EQ(graph.GetVideoPin(), pin);
  EXPECT_TRUE(m_cache->ChangeFrameRate(30000, 1001, false));
  EXPECT_NE(graph.GetVideoPin(), nullptr);
  EXPECT_EQ(m_card.GetFormat().height, 486);
  EXPECT_EQ(m_card.GetFormat().rateNumerator, 30000);
  // Record tears the graph down, twice without harm; leaving it rebuilds.
  m_cache->SetTransportState(DecklinkVideoCache::kRecording, FRAME(0), -1);
  m_cache->SetTransportState(DecklinkVideoCache::kRecording, FRAME(0), -1);
  EXPECT_FALSE(graph.IsBuilt());
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  EXPECT_TRUE(graph.IsBuilt());
}

TEST(CardGraph, WithoutACardNothingIsBuilt) {
  DecklinkGraphManager graph(nullptr, nullptr);
  EXPECT_EQ(graph.Shutdown(), DecklinkGraphManager::kPointer);
  EXPECT_EQ(graph.BuildGraph(), DecklinkGraphManager::kMissing);
  EXPECT_FALSE(graph.IsBuilt());
  // Run answers kOk even with nothing built, so its result doesn't show that a card is playing.
  // IsBuilt does.
  EXPECT_EQ(graph.Run(), DecklinkGraphManager::kOk);
  EXPECT_FALSE(graph.IsStopped());
  int64_t c = 0, g = 0;
  EXPECT_FALSE(graph.GetClockTimes(&c, &g));
}

TEST_F(CardFixture, ALoadWithoutPictureGivesAFullBlackStampedFrameAndAnswersOne) {
  ASSERT_TRUE(m_cache->CreateCache(0, 0));
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  EXPECT_EQ(m_cache->LoadVideoFrameIntoCache(FRAME(7), 0, false), 1);
  // Frame 7 is already in its slot and the last argument is false, so the second load answers 2
  // instead of filling it again.
  EXPECT_EQ(m_cache->LoadVideoFrameIntoCache(FRAME(7), 0, false), 2);
  DecklinkSourceFilterOutputPin* pin = m_cache->GetGraph().GetVideoPin();
  // A frame's place in the ring is its number modulo the ring's length, so a later frame with the
  // same remainder takes over the slot.
  const int32_t slot = 7 % m_cache->GetNumFrames();
  EXPECT_EQ(pin->GetFrameInBuffer(slot), 7);
  int32_t size = 0;
  uint8_t* card = pin->GetNthBufferAddress(slot, &size);
  ASSERT_NE(card, nullptr);
  ASSERT_GE(size, 720 * 2 * 576);
  uint32_t code = 0;
  EXPECT_TRUE(CVideoCache::ReadBarcode(card, 720, 576, 1440, 100, 100, &code));
  EXPECT_EQ(code, 7u);
  // Black over the whole raster, the last line included.
  const uint8_t* last = card + 575 * 1440;
  // Pixels are two bytes, chroma first: 0x80 is neutral colour and 0x10 is black luma. A raster
  // that was merely zeroed would fail here.
  for (int x = 0; x < 720; ++x) ASSERT_TRUE(last[x * 2] == 0x80 && last[x * 2 + 1] == 0x10) << x;
  EXPECT_TRUE(m_cache->CompletelyBlacken());
}

TEST_F(CardFixture, PlayDeliversTheRingInOrderUnderASteadyClock) {
  ASSERT_TRUE(m_cache->CreateCache(0, 0));
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  // The sink records what this callback returns. A missing picture or unreadable barcode gives -1,
  // which can't match any expected frame number.
  plat::NullVideoSink sink([](const plat::VideoOutputFrame& f, const plat::VideoOutputFormat& format) -> int64_t {
    if (f.data == nullptr) return -1;
    std::vector<uint8_t> copy(f.data, f.data + f.size);
    uint32_t code = 0;
    return CVideoCache::ReadBarcode(copy.data(), format.width, format.height, format.width * 2, 100, 100, &code)
               ? int64_t(code)
               : -1;
  });
  std::string error;
  ASSERT_TRUE(m_card.SetSink(&sink, error));
  m_engine.speed = 10000;
  // The whole ring is loaded before play starts, so the first pictures delivered already carry
  // their barcodes.
  for (int f = 0; f < m_cache->GetNumFrames(); ++f) m_cache->LoadVideoFrameIntoCache(FRAME(f), 10000, false);
  m_cache->SetTransportState(DecklinkVideoCache::kPlaying, FRAME(0), -1);
  for (int64_t i = 0; i < 3000; ++i) {
    Play(1);
    // The worker keeps the ring filled ahead of the play position.
    FRAME at(m_engine.time);
    for (int k = 0; k < 8; ++k) m_cache->LoadVideoFrameIntoCache(at + k, 10000, false);
  }
  const std::vector<plat::NullVideoSink::Record> records = sink.Records();
  // 3000 ms / 40 ms = 75, plus the one delivered at the start.
  ASSERT_EQ(records.size(), 76u);  // the first at once, then one each 40 ms
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].code, int64_t(i)) << i;
    EXPECT_EQ(records[i].cardTime - records[0].cardTime, int64_t(i) * 400000);
  }
  // Each picture brings 48000 / 25 = 1920 samples in two channels, so sound and picture stay
  // equally long.
  EXPECT_EQ(sink.Audio().size(), 76u * 1920 * 2);
  EXPECT_EQ(m_cache->GetNudges(), 0);
  // Leaving play shows the last cued picture again: the card holds a still.
  m_cache->Cue(FRAME(3), 0);
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(3), 0);
  EXPECT_EQ(m_cache->GetGraph().GetGraphState(), 3);
  EXPECT_EQ(m_card.GetState(), plat::VideoOutputDevice::State::kPaused);
  ASSERT_TRUE(m_card.CloseSink(error));
}

// The parameter is the card clock's drift in parts per million: 1000 is 0.1 %. The run without
// drift shows that no correction is made when none is needed.
class CardDrift : public CardFixture, public ::testing::WithParamInterface<double> {};

TEST_P(CardDrift, TheOffsetStaysWithinAFrameOfTheTarget) {
  ASSERT_TRUE(m_cache->CreateCache(0, 0));
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  m_card.SetDrift(GetParam());
  m_engine.speed = 10000;
  m_cache->SetTransportState(DecklinkVideoCache::kPlaying, FRAME(0), -1);
  std::vector<double> offsets;
  Play(60000, &offsets);
  // 60 s hold 1500 v-syncs. Requiring over 1000 measurements keeps the bound below from passing on
  // a handful of values.
  ASSERT_GT(offsets.size(), 1000u);
  double worst = 0.0;
  for (double d : offsets) worst = std::max(worst, std::fabs(d));
  // 0.04 s is one frame at 25 per second, and the tiny addition only absorbs floating-point
  // rounding.
  EXPECT_LE(worst, 0.04 + 1e-9);  // target 0 on a card without output latency
  // 0.1 % over 60 s is 60 ms: one or two frames made up, the right way round.
  const int32_t nudges = m_cache->GetNudges();
  if (GetParam() > 0) EXPECT_TRUE(nudges <= -1 && nudges >= -2) << nudges;
  else if (GetParam() < 0) EXPECT_TRUE(nudges >= 1 && nudges <= 2) << nudges;
  else EXPECT_EQ(nudges, 0);
}

INSTANTIATE_TEST_SUITE_P(Drifts, CardDrift, ::testing::Values(1000.0, -1000.0, 0.0));

TEST_F(CardFixture, SyncRecoversFromAnOffsetTooLargeToWalk) {
  ASSERT_TRUE(m_cache->CreateCache(0, 0));
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  m_engine.speed = 10000;
  m_cache->SetTransportState(DecklinkVideoCache::kPlaying, FRAME(0), -1);
  Play(2000);
  // The machine jumps 3 s ahead (75 frames: more than the 50 a correction may walk).
  m_engineOffset = 3 * 48000;
  // The offsets of these five seconds are not collected, as they include the recovery itself. Only
  // the state afterwards is judged.
  Play(5000);
  std::vector<double> offsets;
  Play(2000, &offsets);
  // With no measurements the loop below would pass without checking anything.
  ASSERT_FALSE(offsets.empty());
  for (double d : offsets) EXPECT_LE(std::fabs(d), 0.04 + 1e-9);
}

TEST_F(CardFixture, TheSyncTestFlashesWholeSeconds) {
  SetDecklinkSyncTest(true);
  ASSERT_TRUE(m_cache->CreateCache(0, 0));
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  // 24, 25 and 26 surround a whole second, so a flash one frame early or late is seen. Each
  // picture is checked right after its load, before a later frame can take its slot.
  for (int f : {0, 24, 25, 26, 50}) {
    m_cache->LoadVideoFrameIntoCache(FRAME(f), 0, true);
    int32_t size = 0;
    const uint8_t* card = m_cache->GetGraph().GetVideoPin()->GetNthBufferAddress(f % m_cache->GetNumFrames(), &size);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card[300 * 1440 + 401], f % 25 == 0 ? 0xE0 : 0x10) << f;
  }
  SetDecklinkSyncTest(false);
}

}  // namespace

namespace {

TEST_F(CardFixture, BurntInTimecodeIsDrawnIntoTheCardPicture) {
  ASSERT_TRUE(m_cache->CreateCache(0, 0));
  m_cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  // Loads the same frame with the overlay on or off and counts luma bytes that aren't black. The
  // deltas 0.5 and 0.7 of a 720 x 576 picture give x = 360 and y = 403, so the area searched
  // starts a little above the text.
  const auto changedBytes = [&](bool on) {
    g_globalSetupSettings.burntInTimecode = on;
    g_globalSetupSettings.burntInTimecodeXDelta = 0.5;
    g_globalSetupSettings.burntInTimecodeYDelta = 0.7;
    // The last argument forces the load. Without it the second call would find frame 30 already in
    // place and the overlay would not be drawn.
    m_cache->LoadVideoFrameIntoCache(FRAME(30), 0, true);
    int32_t size = 0;
    const uint8_t* card = m_cache->GetGraph().GetVideoPin()->GetNthBufferAddress(30 % m_cache->GetNumFrames(), &size);
    int changed = 0;
    for (int y = 380; y < 576; ++y) {
      for (int x = 360; x < 720; ++x) changed += card[y * 1440 + x * 2 + 1] != 0x10;
    }
    return changed;
  };
  // The run without the overlay comes first, to show that the area is black by itself and that the
  // count below comes from the text.
  EXPECT_EQ(changedBytes(false), 0);
  EXPECT_GT(changedBytes(true), 100);
  g_globalSetupSettings.burntInTimecode = false;
}

}  // namespace

namespace {

TEST(CardVideoPin, UntilPicturesArriveTheCardShowsItsIdentification) {
  DecklinkSourceFilter filter(nullptr);
  DecklinkSourceFilterOutputPin& pin = *filter.GetVideoPin();
  pin.SetPlayBufferCount(2);
  ASSERT_TRUE(pin.Connect());
  ASSERT_TRUE(pin.AllocateAllMediaSamples());
  int32_t size = 0;
  const uint8_t* data = pin.GetNthBufferAddress(1, &size);
  ASSERT_NE(data, nullptr);
  // Counts pixels brighter than 0x40 in lines from..to-1. The three text lines take bands of 30
  // lines each, starting at the middle of the 576-line picture.
  const auto lit = [&](int from, int to) {
    int n = 0;
    for (int y = from; y < to; ++y) {
      for (int x = 0; x < 720; ++x) n += data[y * 1440 + x * 2 + 1] > 0x40;
    }
    return n;
  };
  EXPECT_EQ(lit(0, 288), 0);      // black above the text
  EXPECT_GT(lit(288, 318), 100);  // "Orvix Zet Pro : 720 x 576 25.00"
  EXPECT_GT(lit(318, 348), 50);   // "PAL 8 bit"
  EXPECT_GT(lit(348, 378), 100);  // the driver's name
  EXPECT_EQ(lit(378, 576), 0);
}

}  // namespace

namespace {

TEST(CardVideoPin, ALargerFormatWrittenAfterConnectingNeverReadsPastABuffer) {
  DecklinkSourceFilter filter(nullptr);
  DecklinkSourceFilterOutputPin& pin = *filter.GetVideoPin();
  pin.SetPlayBufferCount(2);
  pin.SetSize(48, 8);
  ASSERT_TRUE(pin.Connect());
  // The buffers were sized for 48 x 8 pixels when the pin connected, and this changes only the
  // format. A frame reported at the new size would be 1920 x 2 x 1080 bytes, far past the 768
  // there are.
  pin.SetSize(1920, 1080);
  pin.OnStartPlay();
  plat::VideoOutputFrame frame;
  ASSERT_TRUE(pin.NextFrame(frame));
  // The 16 bytes on top leave room for a buffer size rounded up to the alignment.
  EXPECT_LE(frame.size, std::size_t(48 * 2 * 8 + 16));
}

}  // namespace

namespace {

/// A card cache whose picture source gives a mid-grey picture of a set size.
class SizedSourceCardCache : public DecklinkVideoCache {
 public:
  using DecklinkVideoCache::DecklinkVideoCache;
  // Set both before a load: the fill reads them each time, and at zero it draws nothing.
  int32_t width = 0;
  int32_t height = 0;

 protected:
  // Stands in for the playlist's picture. Both bytes of a pixel become 0x80, so its luma stands
  // out from the 0x10 of the black raster. A buffer of another type counts as no picture.
  bool FillFromSource(const Ptr<SimplePlaylist>&, const SAMPLE64&, const Ptr<VVideoFrameBuffer>& buffer, int32_t,
                      int32_t* status) override {
    auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(buffer.get());
    if (surface == nullptr) return false;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = surface->GetPixels() + std::ptrdiff_t(y) * surface->GetPitch();
      for (int x = 0; x < width; ++x) row[x * 2] = 0x80, row[x * 2 + 1] = 0x80;
    }
    // The size drawn is passed on in the buffer, and the cache places the picture on the raster by
    // it.
    buffer->width = width;
    buffer->height = height;
    *status = kStatusFilled;
    return true;
  }
};

TEST_F(CardFixture, PicturesArePlacedCentredDoubledOrStretchedOnTheRaster) {
  struct Case {
    int32_t format, sw, sh, mode;
    bool interlaced;
    int32_t left, top, right, bottom;  // the grey area expected (right, bottom exclusive)
  };
  SetConfigCommandLine(u"-BARCODE -VIDEO_CACHE_FRAMES4");
  // In mode 0 the picture is centred: 640 x 480 on 720 x 576 leaves (720 - 640) / 2 = 40 and (576
  // - 480) / 2 = 48. Mode 1 fills the height, mode 2 the width and mode 3 both. The interlaced
  // flag must not change the area covered.
  for (const Case& c : {Case{0, 640, 480, 0, false, 40, 48, 680, 528}, Case{0, 360, 288, 0, false, 180, 144, 540, 432},
                        Case{0, 360, 288, 3, false, 0, 0, 720, 576}, Case{0, 360, 288, 1, false, 180, 0, 540, 576},
                        Case{0, 360, 288, 2, false, 0, 144, 720, 432}, Case{1, 720, 576, 3, true, 0, 0, 1920, 1080},
                        Case{1, 720, 576, 3, false, 0, 0, 1920, 1080}}) {
    SizedSourceCardCache cache(&m_card, &m_engine);
    cache.GetGraph().SetSleeper([](int32_t) {});
    ASSERT_TRUE(cache.CreateCache(0, c.format));
    cache.SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
    cache.SetStretchMode(c.mode, c.interlaced);
    cache.width = c.sw, cache.height = c.sh;
    ASSERT_EQ(cache.LoadVideoFrameIntoCache(FRAME(2), 0, true), 1);
    DecklinkSourceFilterOutputPin* pin = cache.GetGraph().GetVideoPin();
    const int32_t w = pin->GetWidth(), h = pin->GetHeight();
    int32_t size = 0;
    const uint8_t* card = pin->GetNthBufferAddress(2 % cache.GetNumFrames(), &size);
    ASSERT_NE(card, nullptr);
    int wrong = 0;
    // Only every third line and fifth pixel is read, but the edges in the table fall on those
    // steps, such as 40 and 180 across or 48 and 144 down. A picture that starts one pixel late is
    // still caught.
    for (int y = 0; y < h; y += 3) {
      for (int x = 0; x < w; x += 5) {
        if (x >= 100 && x < 260 && y >= 100 && y < 116) continue;  // the barcode
        const bool grey = card[std::size_t(y) * w * 2 + x * 2 + 1] == 0x80;
        // Counts errors both ways: grey outside the expected area and missing grey inside it.
        wrong += grey != (x >= c.left && x < c.right && y >= c.top && y < c.bottom);
      }
    }
    EXPECT_EQ(wrong, 0) << c.format << " " << c.sw << "x" << c.sh << " mode " << c.mode;
  }
}

}  // namespace
