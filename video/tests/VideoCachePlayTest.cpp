// Picture clips in play: a video track's playlist of clips cut from .vmu files made of
// ffmpeg test pictures, with a cross dissolve between two of them, played through the
// frame cache. Every frame the cache holds is checked against ffmpeg's own frames: the
// frame at timeline frame T of a clip starting at S with source offset O is source
// frame O + T - S, and a dissolve frame is the blend of its two clips' frames at the
// curve's value. A DV file made by ffmpeg plays out through the card's cache as
// ffmpeg decodes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/tests/FileBytes.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/VideoOutputDevice.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"
#include "video/CVideoCache.h"
#include "video/ConstantSizeVideoSource.h"
#include "video/ConstantStreamDatasink.h"
#include "video/DecklinkSourceFilter.h"
#include "video/DecklinkVideoCache.h"
#include "video/DifVideoSource.h"
#include "video/VideoFrameBuffers.h"
#include "video/tests/CacheTestSupport.h"

namespace {

// The cache's smallest picture format (code 4).
constexpr int kWidth = 480, kHeight = 288, kPitch = kWidth * 2;
constexpr std::size_t kFrameBytes = std::size_t(kPitch) * kHeight;
constexpr int kSourceFrames = 40;

SAMPLE64 AtFrame(int32_t f) { return SAMPLE64(FRAME(f)); }

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  return testing_support::ReadFileBytes(p);
}

class VideoCachePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    m_first = FfmpegFrames("testsrc");
    m_second = FfmpegFrames("testsrc2");
    ASSERT_EQ(m_first.size(), kFrameBytes * kSourceFrames);
    ASSERT_EQ(m_second.size(), kFrameBytes * kSourceFrames);
    m_firstSource = Wrap("first.vmu", m_first);
    m_secondSource = Wrap("second.vmu", m_second);
    ASSERT_TRUE(m_firstSource && m_secondSource);
  }
  void TearDown() override { SetConfigCommandLine(u""); }

  /// kSourceFrames frames of an ffmpeg test source as raw UYVY.
  std::vector<uint8_t> FfmpegFrames(const std::string& source) {
    const std::filesystem::path raw = m_dir / (source + ".uyvy");
    const std::string command = "ffmpeg -v error -y -f lavfi -i " + source + "=size=" + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) + ":rate=25 -frames:v " + std::to_string(kSourceFrames) +
                                " -pix_fmt uyvy422 -f rawvideo '" + raw.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return ReadAll(raw);
  }

  /// The frames written into a .vmu through the media sink, opened as a video source.
  Ptr<VVideoSource> Wrap(const std::string& name, const std::vector<uint8_t>& frames) {
    const std::u16string path = NativeToProgramPath((m_dir / name).string());
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    MediaGuid guid;
    guid.Set(0x11, uint32_t(name.size()), 0x33333333, 0x44444444);
    if (!sink->OpenFile(path.c_str(), FrameRate(25, 1), kWidth, kHeight, 16, kPitch, 1, 0, guid, 4096)) return {};
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(kFrameBytes), kWidth, kHeight, kPitch));
    frame->size = int64_t(kFrameBytes);
    for (std::size_t at = 0; at < frames.size(); at += kFrameBytes) {
      std::memcpy(frame->GetData(), frames.data() + at, kFrameBytes);
      if (!sink->StoreVideoFrameBuffer(frame, 1, -1)) return {};
    }
    if (!sink->Close(0)) return {};
    Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
    if (!source->SetFilename(path.c_str())) return {};
    return Ptr<VVideoSource>(source);
  }

  /// A clip of `source` on the timeline from frame `start` for `frames`, entering the
  /// source at `offset`.
  static Ptr<VideoClip> ClipOf(const Ptr<VVideoSource>& source, int32_t start, int32_t frames, int32_t offset) {
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetStart(AtFrame(start));
    clip->SetDuration(AtFrame(frames));
    clip->SetVideoSource(source);
    clip->SetSourceOffset(AtFrame(offset));
    return clip;
  }

  static void Add(const Ptr<SimplePlaylist>& playlist, const Ptr<VClip>& clip, int32_t from, int32_t to) {
    Ptr<PlaylistClip> entry(new PlaylistClip());
    entry->SetClip(clip);
    entry->SetStart(AtFrame(from));
    entry->SetEnd(AtFrame(to));
    playlist->AddClip(AtFrame(from), entry);
  }

  /// A cache of `slots` 480 × 288 frames.
  std::unique_ptr<CVideoCache> MakeCache(int32_t slots) {
    std::u16string line = u"-VIDEO_CACHE_FRAMES";
    for (const char digit : std::to_string(slots)) line += char16_t(digit);
    SetConfigCommandLine(line.c_str());
    auto cache = std::make_unique<CVideoCache>();
    EXPECT_TRUE(cache->CreateCache(0, 4));
    return cache;
  }

  /// The largest difference between the cached picture of f and `expected`.
  static int Difference(CVideoCache& cache, int32_t f, const std::vector<double>& expected) {
    const Ptr<VVideoFrameBuffer> slot = cache.GetCacheFrameForFrame(FRAME(f));
    auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(slot.get());
    if (surface == nullptr || !surface->Lock()) return 1000;
    int worst = 0;
    if (slot->width != kWidth || slot->height != kHeight) worst = 999;
    for (int y = 0; y < kHeight && worst < 999; ++y) {
      const uint8_t* row = slot->GetData() + std::ptrdiff_t(y) * surface->GetPitch();
      for (int i = 0; i < kPitch; ++i) {
        const double want = expected[std::size_t(y) * kPitch + std::size_t(i)];
        worst = std::max(worst, int(std::ceil(std::abs(row[i] - want) - 1e-9)));
      }
    }
    surface->Unlock();
    return worst;
  }

  /// Frame n of a source as the values expected.
  static std::vector<double> Picture(const std::vector<uint8_t>& frames, int32_t n) {
    return std::vector<double>(frames.begin() + std::ptrdiff_t(n * kFrameBytes),
                               frames.begin() + std::ptrdiff_t((n + 1) * kFrameBytes));
  }

  ScopedTempFolder m_dir{"orvix-cacheplay"};
  std::vector<uint8_t> m_first, m_second;
  Ptr<VVideoSource> m_firstSource, m_secondSource;
  FakeEngine m_engine;
};

}  // namespace

// The first clip plays timeline frames 100 … 119 from its source frame 5; the second
// starts at 115 from its frame 2 and runs to 134; frames 115 … 119 are a cross dissolve
// from the first to the second. Before 100 and after 134 there is no clip. Playing at
// normal speed from 96, the cache's worker calls keep it filled, and every frame the
// display would take is ffmpeg's frame, or the blend of the two, within 1 LSB.
TEST_F(VideoCachePlay, PictureClipsAndDissolvesComeOutOfTheCacheAtTheirFrames) {
  const Ptr<VideoClip> first = ClipOf(m_firstSource, 100, 20, 5);
  const Ptr<VideoClip> second = ClipOf(m_secondSource, 115, 20, 2);
  const Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(first), Ptr<VClip>(second), false));
  ASSERT_EQ(dissolve->GetStart(), AtFrame(115));
  ASSERT_EQ(dissolve->GetDuration(), AtFrame(5));
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  Add(playlist, Ptr<VClip>(first), 100, 115);
  Add(playlist, Ptr<VClip>(dissolve), 115, 120);
  Add(playlist, Ptr<VClip>(second), 120, 135);

  const std::unique_ptr<CVideoCache> cache = MakeCache(16);
  m_engine.time = AtFrame(96);
  m_engine.speed = 10000;
  cache->SetupCache(playlist, &m_engine, true, false, nullptr);
  for (int32_t t = 96; t < 140; ++t) {
    SCOPED_TRACE(t);
    m_engine.time = AtFrame(t);
    cache->UpdateCache(playlist, &m_engine, nullptr);
    ASSERT_TRUE(cache->IsFrameLoaded(FRAME(t)));
    if (t < 100 || t >= 135) {
      EXPECT_EQ(cache->GetFrameStatus(FRAME(t)), CVideoCache::kStatusNoMedia);
      continue;
    }
    ASSERT_EQ(cache->GetFrameStatus(FRAME(t)), CVideoCache::kStatusFilled);
    std::vector<double> expected;
    if (t < 115) {
      expected = Picture(m_first, 5 + t - 100);
    } else if (t >= 120) {
      expected = Picture(m_second, 2 + t - 115);
    } else {
      const double v = double(t - 115) / 5.0;
      const std::vector<double> from = Picture(m_first, 5 + t - 100);
      const std::vector<double> to = Picture(m_second, 2 + t - 115);
      for (std::size_t i = 0; i < from.size(); ++i) expected.push_back(to[i] * v + from[i] * (1.0 - v));
    }
    EXPECT_LE(Difference(*cache, t, expected), t < 115 || t >= 120 ? 0 : 1);
    EXPECT_EQ(cache->GetFrame(FRAME(t))->frameNumber, t);
  }
}

// A clip whose media cannot give the frame shows the media-offline picture; a time
// without a clip the no-media one.
TEST_F(VideoCachePlay, UnreadableMediaShowsTheOfflinePicture) {
  // An offline clip: its source is gone.
  const Ptr<VideoClip> offline = ClipOf(m_firstSource, 10, 10, 0);
  offline->ReleaseMedia();
  const Ptr<VideoClip> online = ClipOf(m_secondSource, 20, 10, 0);
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  Add(playlist, Ptr<VClip>(offline), 10, 20);
  Add(playlist, Ptr<VClip>(online), 20, 30);
  const std::unique_ptr<CVideoCache> cache = MakeCache(8);
  Ptr<VVideoFrameBuffer> noMedia(new UYVY422_8bitVideoFrameBuffer());
  Ptr<VVideoFrameBuffer> mediaOffline(new UYVY422_8bitVideoFrameBuffer());
  ASSERT_TRUE(noMedia->Create(kWidth, kHeight) && mediaOffline->Create(kWidth, kHeight));
  cache->SetNoMediaFrame(noMedia);
  cache->SetMediaOfflineFrame(mediaOffline);
  cache->SetSource(playlist);
  struct Case {
    int32_t frame;
    int32_t status;
    const Ptr<VVideoFrameBuffer>* shown;
  } cases[] = {{5, CVideoCache::kStatusNoMedia, &noMedia},
               {12, CVideoCache::kStatusMediaOffline, &mediaOffline},
               {25, CVideoCache::kStatusFilled, nullptr},
               {31, CVideoCache::kStatusNoMedia, &noMedia}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(c.frame), 0, false), 1);
    EXPECT_EQ(cache->GetFrameStatus(FRAME(c.frame)), c.status);
    if (c.shown != nullptr) {
      EXPECT_EQ(cache->GetFrame(FRAME(c.frame)), *c.shown);
    } else {
      EXPECT_EQ(Difference(*cache, c.frame, Picture(m_second, 5)), 0);
    }
  }
}

// A DV file that ffmpeg made, on the timeline from frame 50 entering it at its frame 3:
// the card's cache decodes each frame into the display entry and places it on the
// card, where it is ffmpeg's own decode of the file: luma exactly, and chroma, which
// the two bring from 4:2:0 to 4:2:2 each their own way (they part at sharp colour
// edges), within 1 step on average.
TEST_F(VideoCachePlay, ADvClipPlaysOutOnTheCardAsFfmpegDecodesIt) {
  constexpr int kDvWidth = 720, kDvHeight = 576, kDvPitch = kDvWidth * 2, kDvFrames = 10;
  const std::filesystem::path dv = m_dir / "pal.dif";
  const std::filesystem::path decoded = m_dir / "pal.uyvy";
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " +
                           std::to_string(kDvFrames) + " -pix_fmt yuv420p -c:v dvvideo -f dv '" + dv.string() + "'";
  const std::string decode =
      "ffmpeg -v error -y -i '" + dv.string() + "' -pix_fmt uyvy422 -f rawvideo '" + decoded.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(std::system(decode.c_str()), 0);
  const std::vector<uint8_t> expected = ReadAll(decoded);
  ASSERT_EQ(expected.size(), std::size_t(kDvPitch) * kDvHeight * kDvFrames);
  Ptr<DifVideoSource> source(new DifVideoSource());
  ASSERT_TRUE(source->SetFilename(NativeToProgramPath(dv.string()).c_str()));
  ASSERT_EQ(source->GetNumFrames().GetValue(), kDvFrames);

  const Ptr<VideoClip> clip = ClipOf(Ptr<VVideoSource>(source), 50, 6, 3);
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  Add(playlist, Ptr<VClip>(clip), 50, 56);

  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES8");
  plat::VideoOutputDevice card{[] { return CurrentClock().Counter(); }};
  DecklinkVideoCache cache(&card, &m_engine);
  cache.GetGraph().SetSleeper([](int32_t) {});
  ASSERT_TRUE(cache.CreateCache(0, 0));
  cache.SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
  cache.SetSource(playlist);
  DecklinkSourceFilterOutputPin* pin = cache.GetGraph().GetVideoPin();
  ASSERT_NE(pin, nullptr);
  for (int32_t t = 50; t < 56; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(cache.LoadVideoFrameIntoCache(FRAME(t), 10000, false), 1);
    ASSERT_EQ(cache.GetFrameStatus(FRAME(t)), CVideoCache::kStatusFilled);
    int32_t size = 0;
    const uint8_t* onCard = pin->GetNthBufferAddress(cache.GetNumFrames() > 0 ? t % cache.GetNumFrames() : 0, &size);
    ASSERT_NE(onCard, nullptr);
    ASSERT_GE(size, kDvPitch * kDvHeight);
    const uint8_t* want = expected.data() + std::size_t(3 + t - 50) * kDvPitch * kDvHeight;
    int lumaWorst = 0;
    double chromaSum = 0;
    for (int i = 0; i < kDvPitch * kDvHeight; ++i) {
      const int d = std::abs(int(onCard[i]) - int(want[i]));
      if ((i & 1) != 0) {
        lumaWorst = std::max(lumaWorst, d);
      } else {
        chromaSum += d;
      }
    }
    EXPECT_EQ(lumaWorst, 0);
    EXPECT_LE(chromaSum / (kDvWidth * kDvHeight), 1.0);
  }
}
