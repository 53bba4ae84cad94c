// The engines' video display over the mixer's video track: locator thumbnails of
// ffmpeg-made clips (a ".vmu" file and a DV file, opened by the media factory) against
// ffmpeg's own decoding, the skin picture where there is no clip, and delivered and
// paused frames in the track's cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/FileBytes.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "media/store/MediaFactory.h"
#include "media/store/VVideoSource.h"
#include "platform/RingOutput.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"
#include "video/BitmapThumbnail.h"
#include "video/ConstantStreamDatasink.h"
#include "video/MixerVideoDisplay.h"
#include "video/tests/CacheTestSupport.h"

namespace {

constexpr int kWidth = 720, kHeight = 576, kFrames = 6;

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  return testing_support::ReadFileBytes(path);
}

SAMPLE64 AtFrame(int frame) { return SAMPLE64(FRAME(frame)); }

/// A ring engine that is never started: only its display side is used.
Ptr<DirectSoundAudioEngine> QuietEngine() {
  return Ptr<DirectSoundAudioEngine>(
      new DirectSoundAudioEngine(true, [] { return plat::CreateSimRingOutput([] { return int64_t(0); }, {}); }));
}

/// How far a thumbnail is from ffmpeg's BGRA frame stretched by nearest pixel.
struct Difference {
  double mean = 0;
  int worst = 0;
  double withinEight = 0;  // share of samples at most 8 apart
};

Difference Compare(const DeviceBitmap& thumb, const std::vector<uint8_t>& bgra, int frame) {
  Difference d;
  const uint8_t* picture = bgra.data() + std::size_t(frame) * kWidth * kHeight * 4;
  int64_t sum = 0, near = 0, count = 0;
  for (int y = 0; y < thumb.height; ++y) {
    const int sy = int(int64_t(y) * kHeight / thumb.height);
    for (int x = 0; x < thumb.width; ++x) {
      const int sx = int(int64_t(x) * kWidth / thumb.width);
      for (int c = 0; c < 3; ++c) {
        const int got = thumb.bits[std::size_t(y) * thumb.widthBytes + std::size_t(x) * 4 + c];
        const int want = picture[(std::size_t(sy) * kWidth + sx) * 4 + c];
        const int e = std::abs(got - want);
        sum += e;
        near += e <= 8;
        d.worst = std::max(d.worst, e);
        ++count;
      }
    }
  }
  d.mean = double(sum) / double(count);
  d.withinEight = double(near) / double(count);
  return d;
}

class MixerVideoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemSampleRate(48000, 1);
    SetSystemFrameRate(FrameRate(25, 1, false));
    track = Ptr<VideoTrack>(new VideoTrack());
    display = Ptr<MixerVideoDisplay>(new MixerVideoDisplay([this] { return Ptr<VTrack>(track); }));
    engine = QuietEngine();
    engine->SetVideoDisplay(Ptr<EngineVideoDisplay>(display));
  }
  void TearDown() override { engine->SetVideoDisplay(Ptr<EngineVideoDisplay>()); }

  /// A clip of the media file `name` of the folder at frames 0 to kFrames.
  Ptr<VideoClip> PlaceClip(const std::string& name) {
    const std::u16string folder = NativeToProgramPath(dir.Path().string()) + u"\\";
    const std::u16string file(name.begin(), name.end());
    MediaGuid guid;
    guid.Set(0x51, 0x52, 0x53, uint32_t(name.size()));
    const Ptr<VVideoSource> source = AsVideoSource(CreateMedia(folder.c_str(), file.c_str(), u"", guid, nullptr));
    if (!source) return Ptr<VideoClip>();
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetVideoSource(source);
    clip->SetStart(AtFrame(0));
    clip->SetDuration(AtFrame(kFrames));
    EXPECT_TRUE(track->InsertClip(Ptr<VClip>(clip), 0, true, true));
    return clip;
  }

  ScopedTempFolder dir{"orvix-video-display"};
  Ptr<VideoTrack> track;
  Ptr<MixerVideoDisplay> display;
  Ptr<DirectSoundAudioEngine> engine;
};

}  // namespace

// A locator's thumbnail is the clip's picture at the time, as ffmpeg decodes it, taken
// pixel for pixel onto the thumbnail; the neighbouring frame is plainly further away.
TEST_F(MixerVideoDisplayTest, AThumbnailIsTheClipsPictureAsFfmpegDecodesIt) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string folder = dir.Path().string();
  const std::string source = "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(kFrames);
  // The picture file: ffmpeg's frames written through our own writer.
  ASSERT_TRUE(Shell("ffmpeg -v error -y " + source + " -pix_fmt uyvy422 -f rawvideo '" + folder + "/raw.uyvy'"));
  const std::vector<uint8_t> raw = ReadAll(dir.Path() / "raw.uyvy");
  ASSERT_EQ(raw.size(), std::size_t(kFrames) * kWidth * kHeight * 2);
  {
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    MediaGuid guid;
    guid.Set(1, 2, 3, 4);
    const std::u16string path = NativeToProgramPath(folder + "/pattern.vmu");
    ASSERT_TRUE(sink->OpenFile(path.c_str(), FrameRate(25, 1), kWidth, kHeight, 16, kWidth * 2, 1, 0, guid, 4096));
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(kWidth) * kHeight * 2, kWidth, kHeight, kWidth * 2));
    frame->size = int64_t(kWidth) * kHeight * 2;
    for (int f = 0; f < kFrames; ++f) {
      std::memcpy(frame->GetData(), raw.data() + std::size_t(f) * frame->size, std::size_t(frame->size));
      ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1));
    }
    ASSERT_TRUE(sink->Close(0));
  }
  ASSERT_TRUE(Shell("ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 720x576 -i '" + folder +
                  "/raw.uyvy' -pix_fmt bgra -f rawvideo '" + folder + "/pattern.bgra'"));
  // The DV file: ffmpeg's encoder, and its decoder for the reference.
  ASSERT_TRUE(Shell("ffmpeg -v error -y " + source + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + folder + "/pattern.dv'"));
  ASSERT_TRUE(Shell("ffmpeg -v error -y -i '" + folder + "/pattern.dv' -pix_fmt bgra -f rawvideo '" + folder +
                  "/dv.bgra'"));

  // DV carries 4:2:0 chroma, which our decoder spreads over the field's lines and
  // ffmpeg interpolates over the frame's: sharp colour edges of the pattern differ.
  struct Case {
    const char* file;
    const char* reference;
    int width, height;
    double withinEight;  // the least share of samples at most 8 apart
  };
  for (const Case& c : {Case{"pattern.vmu", "pattern.bgra", 160, 128, 0.99},
                        Case{"pattern.vmu", "pattern.bgra", 97, 55, 0.99},
                        Case{"pattern.dv", "dv.bgra", 180, 144, 0.95}}) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    track = Ptr<VideoTrack>(new VideoTrack());
    ASSERT_TRUE(PlaceClip(c.file));
    const std::vector<uint8_t> reference = ReadAll(dir.Path() / c.reference);
    ASSERT_EQ(reference.size(), std::size_t(kFrames) * kWidth * kHeight * 4);
    const EngineBitmap thumb = engine->GetThumbNail(AtFrame(3), c.width, c.height);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, c.width);
    EXPECT_EQ(thumb->height, c.height);
    EXPECT_EQ(thumb->bitsPerPixel, 32);
    const Difference same = Compare(*thumb, reference, 3);
    const Difference next = Compare(*thumb, reference, 4);
    EXPECT_LT(same.mean, 1.5);
    EXPECT_GT(same.withinEight, c.withinEight) << same.mean << " " << same.worst;
    std::printf("%s %dx%d: mean %.3f, within 8 %.4f, next frame mean %.3f\n", c.file, c.width, c.height, same.mean,
                same.withinEight, next.mean);
    EXPECT_GT(next.mean, same.mean * 2) << "the thumbnail is of frame 3";
  }
}

// Where no clip has a picture, the skin's "locatorUsed.bmp" stands in, stretched to the
// size asked for; without that file there is no picture at all.
TEST_F(MixerVideoDisplayTest, WithoutAClipTheSkinPictureStandsIn) {
  const std::filesystem::path skin = dir.Path() / "skin";
  std::filesystem::create_directories(skin);
  display->SetSkinFolder(NativeToProgramPath(skin.string()));
  EXPECT_FALSE(engine->GetThumbNail(AtFrame(3), 64, 48)) << "no skin picture yet";
  // A 4 x 2 bitmap, bottom-up as bitmaps are: top row red, bottom row blue.
  std::vector<uint8_t> file(54 + 2 * 12, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 4);
  put32(22, 2);
  file[26] = 1, file[28] = 24;
  put32(34, 24);
  for (int x = 0; x < 4; ++x) {
    file[54 + x * 3 + 0] = 255;       // bottom row (first in the file): blue
    file[54 + 12 + x * 3 + 2] = 255;  // top row: red
  }
  std::ofstream(skin / "locatorUsed.bmp", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                  std::streamsize(file.size()));
  struct Case {
    const char* what;
    bool withClip;
    int frame;
  };
  for (const Case& c : {Case{"no clip on the track", false, 3}, Case{"a time past the clip", true, 40}}) {
    SCOPED_TRACE(c.what);
    if (c.withClip) {
      Ptr<VideoClip> clip(new VideoClip());
      clip->SetStart(AtFrame(0));
      clip->SetDuration(AtFrame(10));
      ASSERT_TRUE(track->InsertClip(Ptr<VClip>(clip), 0, true, true));
    }
    const EngineBitmap thumb = engine->GetThumbNail(AtFrame(c.frame), 8, 6);
    ASSERT_TRUE(thumb);
    ASSERT_EQ(thumb->width, 8);
    ASSERT_EQ(thumb->height, 6);
    for (int y = 0; y < 6; ++y) {
      const uint8_t* px = thumb->bits.data() + std::size_t(y) * thumb->widthBytes;
      EXPECT_EQ(px[2], y < 3 ? 255 : 0) << y;  // red on top
      EXPECT_EQ(px[0], y < 3 ? 0 : 255) << y;  // blue below
    }
  }
  // A clip whose media is missing has no picture either: the skin picture again.
  EXPECT_TRUE(engine->GetThumbNail(AtFrame(3), 8, 6));
  // Sizes no thumbnail has.
  EXPECT_FALSE(MixerVideoDisplay::LoadBitmapFile((skin / "locatorUsed.bmp").string(), 0, 6));
  EXPECT_FALSE(MixerVideoDisplay::LoadBitmapFile((skin / "locatorUsed.bmp").string(), 8, 5000));
  // A truncated bitmap is refused.
  file.resize(60);
  std::ofstream(skin / "locatorUsed.bmp", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  EXPECT_FALSE(engine->GetThumbNail(AtFrame(40), 8, 6));
}

// Delivered frames go to the track's cache: a live frame into the buffer the window
// shows, another into the buffer of the play head's frame; pausing with capture
// freezes the frame of the pause time there. Without a cache nothing is written.
TEST_F(MixerVideoDisplayTest, FramesReachTheTracksCache) {
  FrameGeometry geometry;
  geometry.width = 64;
  geometry.height = 16;
  geometry.lineBytes = 128;
  geometry.isYuv = true;
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(128 * 16, 64, 16, 128));
  frame->size = 128 * 16;
  for (int i = 0; i < 128 * 16; ++i) frame->GetData()[i] = uint8_t(i * 7);
  geometry.live = true;
  EXPECT_FALSE(engine->DisplayFrame(frame, geometry)) << "no cache: no buffer to show";

  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES4");
  Ptr<SimulatedSourceCache> cache(new SimulatedSourceCache(nullptr));
  ASSERT_TRUE(cache->CreateCache(0, 3));
  SetConfigCommandLine(u"");
  track->SetVideoCache(Ptr<VCache>(cache));
  engine->StopAt(AtFrame(9));

  struct Case {
    bool live;
    Ptr<VVideoFrameBuffer> target;
  };
  cache->sourceStatus = CVideoCache::kStatusNoMedia;
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(5), 0, false), 1);  // frame 9's slot, no media there
  for (const Case& c : {Case{true, cache->GetRecordFrameBuffer()}, Case{false, cache->GetCacheFrameForFrame(FRAME(9))}}) {
    SCOPED_TRACE(c.live ? "live" : "at the play head");
    ASSERT_TRUE(c.target);
    c.target->valid = false;
    geometry.live = c.live;
    ASSERT_TRUE(engine->DisplayFrame(frame, geometry));
    EXPECT_TRUE(c.target->valid);
    EXPECT_EQ(c.target->frameNumber, 9);
    auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(c.target.get());
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->Lock());
    for (int row = 0; row < 16; ++row) {
      ASSERT_EQ(std::memcmp(surface->GetPixels() + row * surface->GetPitch(), frame->GetData() + row * 128, 128), 0)
          << row;
    }
    surface->Unlock();
  }
  // The slot the play head's frame went to now shows it, not the no-media picture.
  EXPECT_FALSE(cache->IsFrameLoaded(FRAME(5)));
  EXPECT_EQ(cache->GetFrame(FRAME(9)), cache->GetCacheFrameForFrame(FRAME(9)));
  cache->sourceStatus = CVideoCache::kStatusFilled;

  // Pausing: plain pausing only holds the window; with capture the frame at the pause
  // time is frozen in the shown buffer.
  EXPECT_TRUE(engine->PauseVideoPlayback(true, false, SAMPLE64()));
  EXPECT_TRUE(display->IsDisplayPaused());
  EXPECT_TRUE(engine->PauseVideoPlayback(false, false, SAMPLE64()));
  EXPECT_FALSE(display->IsDisplayPaused());
  // A frame the cache does not hold is not frozen: its slot shows another frame.
  EXPECT_FALSE(engine->PauseVideoPlayback(true, true, AtFrame(6)));
  EXPECT_EQ(cache->GetRecordFrameBuffer()->frameNumber, 9);
  cache->LoadVideoFrameIntoCache(FRAME(6), 0, false);  // luma 26 all over
  ASSERT_TRUE(engine->PauseVideoPlayback(true, true, AtFrame(6)));
  EXPECT_TRUE(display->IsDisplayPaused());
  Ptr<VVideoFrameBuffer> shown = cache->GetRecordFrameBuffer();
  EXPECT_EQ(shown->frameNumber, 6);
  auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(shown.get());
  ASSERT_TRUE(surface->Lock());
  EXPECT_EQ(surface->GetPixels()[1], 26);
  EXPECT_EQ(surface->GetPixels()[100 * surface->GetPitch() + 401], 26);
  surface->Unlock();
}
