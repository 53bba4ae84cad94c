// The engine's video display: frames delivered to the display's buffers, surface to
// surface or row by row, 10-bit pictures unpacked, short sources cut with a message,
// and the frame frozen on pause.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <map>

#include "base/Clock.h"
#include "base/Ptr.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"

namespace {

// Scripted display for the engine: a test presets the buffers and pictures it hands out, then
// reads back what the engine asked for and showed. A buffer left unset comes back as a null Ptr,
// which is how a missing buffer is played.
class FakeDisplay : public EngineVideoDisplay {
 public:
  Ptr<VVideoFrameBuffer> GetDisplayBuffer() override { return display; }
  Ptr<VVideoFrameBuffer> GetFrameBuffer(int64_t frame) override {
    auto it = frames.find(frame);
    return it == frames.end() ? Ptr<VVideoFrameBuffer>() : it->second;
  }
  void MarkShown(const Ptr<VVideoFrameBuffer>& buffer, int64_t frame) override {
    lastShown = buffer.get();
    shownFrame = frame;
  }
  void SetDisplayPaused(bool p) override { paused = p; }
  void Redraw() override { ++redraws; }
  EngineBitmap RenderThumbnail(const SAMPLE64& time, int32_t width, int32_t height) override {
    asked.push_back("clip " + std::to_string(int64_t(time.GetSamples())) + " " + std::to_string(width) + "x" +
                    std::to_string(height));
    // The busy flag has to be sampled inside the call, because the engine has dropped it again by
    // the time GetThumbNail returns.
    busyWhileAsked = owner != nullptr && owner->IsDisplaying();
    return clipPicture;
  }
  EngineBitmap LoadSkinPicture(const char16_t* name, int32_t width, int32_t height) override {
    asked.push_back((std::u16string(name) == u"locatorUsed.bmp" ? std::string("skin locatorUsed.bmp ")
                                                                : std::string("skin ? ")) +
                    std::to_string(width) + "x" + std::to_string(height));
    return skinPicture;
  }

  // A plain pointer: the engine already holds the display through a Ptr, and a Ptr back would tie
  // the two into a cycle.
  CDXVideoEngine* owner = nullptr;
  EngineBitmap clipPicture, skinPicture;
  std::vector<std::string> asked;
  bool busyWhileAsked = false;

  Ptr<VVideoFrameBuffer> display;
  std::map<int64_t, Ptr<VVideoFrameBuffer>> frames;
  VVideoFrameBuffer* lastShown = nullptr;
  int64_t shownFrame = -1;
  bool paused = false;
  int redraws = 0;
};

// Pixels take two bytes here, so a 64 pixel row has 128 picture bytes. The descriptive fields
// (width, height, lineLength, size) are set by hand after Create, since the engine is given this
// buffer as a finished picture.
Ptr<DirectXVideoFrameBuffer> Surface(int32_t w, int32_t h, uint8_t fill) {
  Ptr<DirectXVideoFrameBuffer> b(new DirectXVideoFrameBuffer());
  b->Create(w, h);
  b->Lock();
  // The whole capacity is filled, row padding included, so a byte that differs later was written
  // by the engine.
  std::memset(b->GetPixels(), fill, size_t(b->GetSurfaceCapacity()));
  b->Unlock();
  b->width = w;
  b->height = h;
  b->lineLength = b->GetPitch();
  b->size = b->GetSurfaceCapacity();
  return b;
}

// The column is a byte offset, not a pixel: row 15, byte 127 is the last byte of a 64 x 16
// picture. Rows are stepped by the pitch, which may be wider than the picture.
uint8_t At(DirectXVideoFrameBuffer& b, int row, int byte) {
  b.Lock();
  const uint8_t v = b.GetPixels()[row * b.GetPitch() + byte];
  b.Unlock();
  return v;
}

/// The engine, told whether it records (recording itself needs a capture device).
class RecordingEngine : public DirectSoundAudioEngine {
 public:
  // The counter is fetched through CurrentClock() at each call instead of being captured once, so
  // the simulated output follows whichever clock is current at that moment.
  RecordingEngine()
      : DirectSoundAudioEngine(
            true, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }) {}
  bool IsRecording() override { return recording; }
  bool recording = false;
};

/// A distinct bitmap handle; the engine never looks inside one.
EngineBitmap Tagged(int tag) {
  // The handle's address is that of a small heap integer which the handle keeps alive, so two tags
  // alive together differ. It must not be used as a real bitmap.
  auto owner = std::make_shared<int>(tag);
  return EngineBitmap(owner, reinterpret_cast<DeviceBitmap*>(owner.get()));
}

// Members are destroyed in reverse order, so the log capture and the manual clock, declared first,
// outlive the engine and the display that may still use them.
class VideoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests give positions in samples and count on 48000 of them being one second, so the rate is
    // fixed before the engine is built.
    SetSystemSampleRate(48000, 1);
    engine = Ptr<RecordingEngine>(new RecordingEngine());
    display = Ptr<FakeDisplay>(new FakeDisplay());
    display->owner = engine.get();
    engine->SetVideoDisplay(Ptr<EngineVideoDisplay>(display.get()));
  }
  LogCapture log{"orvix-video-display"};
  ScopedManualClock clock;
  Ptr<RecordingEngine> engine;
  Ptr<FakeDisplay> display;
};

// The last field of the geometry is true for live pictures, which go to the display's own buffer;
// the next test passes false and the engine looks the buffer up by frame number.
TEST_F(VideoDisplayTest, LiveFrameGoesSurfaceToSurfaceAndIsShown) {
  Ptr<DirectXVideoFrameBuffer> target = Surface(64, 16, 0);
  display->display = Ptr<VVideoFrameBuffer>(target.get());
  Ptr<DirectXVideoFrameBuffer> source = Surface(64, 16, 0x5A);
  FrameGeometry g{64, 16, 16, source->GetPitch(), true, 0, true};
  EXPECT_TRUE(engine->DisplayFrame(Ptr<VVideoFrameBuffer>(source.get()), g));
  EXPECT_EQ(At(*target, 15, 127), 0x5A);
  EXPECT_EQ(display->lastShown, target.get());
  EXPECT_EQ(display->redraws, 1);
  // The target takes over the size of the picture, 16 lines of the source's pitch.
  EXPECT_EQ(target->size, int64_t(16) * source->GetPitch());
}

TEST_F(VideoDisplayTest, PlainFrameIsCopiedIntoTheBufferOfThePlayHeadsFrame) {
  engine->SetCurrentTime(SAMPLE64(int64_t(48000)));  // one second: frame 25 at 25 fps
  const int64_t frame = CDXVideoEngine::FrameOf(SAMPLE64(int64_t(48000)));
  Ptr<DirectXVideoFrameBuffer> target = Surface(8, 4, 0);
  display->frames[frame] = Ptr<VVideoFrameBuffer>(target.get());
  Ptr<VVideoFrameBuffer> source(new VVideoFrameBuffer(8 * 2 * 4, 8, 4, 16));
  // Each byte holds its own offset, so row 3, byte 15 must read 3 * 16 + 15 = 63 if the rows
  // landed in the right places.
  for (int i = 0; i < 64; ++i) source->GetData()[i] = uint8_t(i);
  source->size = 64;
  source->height = 4;
  source->lineLength = 16;
  source->bitsPerPixel = 16;
  EXPECT_TRUE(engine->DisplayFrame(source, FrameGeometry{8, 4, 16, 16, true, 0, false}));
  EXPECT_EQ(At(*target, 0, 0), 0);
  EXPECT_EQ(At(*target, 3, 15), 63);
  EXPECT_EQ(display->shownFrame, frame);
  // The buffer is stamped with its frame as well; pausing later relies on this number to tell a
  // current picture from an old one.
  EXPECT_EQ(target->frameNumber, frame);
}

TEST_F(VideoDisplayTest, TenBitPictureIsUnpackedIntoAnEightBitBuffer) {
  Ptr<DirectXVideoFrameBuffer> target = Surface(6, 1, 0);
  display->display = Ptr<VVideoFrameBuffer>(target.get());
  // One v210 group: U0 Y0 V0 Y1 U2 Y2 V2 Y3 U4 Y4 V4 Y5 as 10-bit codes 4 x (1..12).
  Ptr<VVideoFrameBuffer> source(new VVideoFrameBuffer(16, 6, 1, 16));
  for (int w = 0; w < 4; ++w) {
    uint32_t word = 0;
    // Three codes per word, at bits 0, 10 and 20: the first word carries 4, 8 and 12. The codes
    // are multiples of four because the 8-bit result drops the two low bits, which gives back 1 to
    // 12.
    for (int k = 0; k < 3; ++k) word |= uint32_t(4 * (w * 3 + k + 1)) << (10 * k);
    std::memcpy(source->GetData() + w * 4, &word, 4);
  }
  source->size = 16;
  source->height = 1;
  source->lineLength = 16;
  // A depth of 20 bits per pixel is what marks the 10-bit source; the 8-bit pictures of the other
  // tests say 16.
  source->bitsPerPixel = 20;
  EXPECT_TRUE(engine->DisplayFrame(source, FrameGeometry{6, 1, 20, 16, true, 0, true}));
  for (int c = 0; c < 12; ++c) EXPECT_EQ(At(*target, 0, c), c + 1) << c;
}

// The same against ffmpeg's v210 encoder: a 12 x 1 picture of known 10-bit codes.
TEST_F(VideoDisplayTest, TenBitPictureMadeByFfmpegUnpacksToItsCodes) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  std::string folder = TempFolderPattern("orvix-v210");
  // mkdtemp writes the final name into the string it is given, so the folder name is only valid
  // after this call.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string dir = folder;
  uint16_t y[12], u[6], v[6];
  // Luma runs from 64 to 614 and chroma from 100 to 900, well inside the 10-bit range, so the
  // encoder has no reason to clip a code.
  for (int i = 0; i < 12; ++i) y[i] = uint16_t(64 + i * 50);
  for (int i = 0; i < 6; ++i) {
    u[i] = uint16_t(100 + i * 70);
    v[i] = uint16_t(900 - i * 60);
  }
  {
    std::FILE* f = std::fopen((dir + "/in.yuv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Planar 4:2:2 order: twelve luma samples, then six of each chroma, each sample in two bytes.
    std::fwrite(y, 2, 12, f);
    std::fwrite(u, 2, 6, f);
    std::fwrite(v, 2, 6, f);
    std::fclose(f);
  }
  const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv422p10le -s 12x1 -i '" + dir +
                              "/in.yuv' -c:v v210 -f rawvideo '" + dir + "/out.v210'";
  const int rc = std::system(command.c_str());
  std::vector<uint8_t> packed(128);
  std::FILE* f = std::fopen((dir + "/out.v210").c_str(), "rb");
  const size_t got = f != nullptr ? std::fread(packed.data(), 1, packed.size(), f) : 0;
  if (f != nullptr) std::fclose(f);
  // The folder is removed before the results are asserted, since a failing ASSERT returns at once
  // and would leave it behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(rc, 0);
  // 48 pixels are 8 groups of 6, and each group takes 16 bytes: 128 in all.
  ASSERT_EQ(got, 128u);  // one line, padded to 48 pixels

  Ptr<DirectXVideoFrameBuffer> target = Surface(12, 1, 0);
  display->display = Ptr<VVideoFrameBuffer>(target.get());
  Ptr<VVideoFrameBuffer> source(new VVideoFrameBuffer(128, 12, 1, 128));
  std::memcpy(source->GetData(), packed.data(), 128);
  source->size = 128;
  source->height = 1;
  source->lineLength = 128;
  source->bitsPerPixel = 20;
  EXPECT_TRUE(engine->DisplayFrame(source, FrameGeometry{12, 1, 20, 128, true, 0, true}));
  for (int p = 0; p < 12; ++p) {
    // Luma sits in the odd bytes and chroma in the even ones, U under even pixels and V under odd
    // ones. Pixel 3 therefore has v[1] = 840 in byte 6, which reads 210 after the shift.
    EXPECT_EQ(At(*target, 0, 2 * p + 1), y[p] >> 2) << "Y " << p;
    EXPECT_EQ(At(*target, 0, 2 * p), (p % 2 == 0 ? u[p / 2] : v[p / 2]) >> 2) << "C " << p;
  }
}

TEST_F(VideoDisplayTest, ShortSourceStopsAtTheLineAndTheFrameIsStillShown) {
  Ptr<DirectXVideoFrameBuffer> target = Surface(8, 4, 0xEE);
  display->display = Ptr<VVideoFrameBuffer>(target.get());
  Ptr<VVideoFrameBuffer> source(new VVideoFrameBuffer(64, 8, 4, 16));
  // All 64 bytes are really there and filled, so only the declared size below can stop the copy.
  std::memset(source->GetData(), 7, 64);
  source->size = 40;  // two and a half lines
  source->height = 4;
  source->lineLength = 16;
  source->bitsPerPixel = 16;
  EXPECT_TRUE(engine->DisplayFrame(source, FrameGeometry{8, 4, 16, 16, true, 0, true}));
  EXPECT_TRUE(log.Contains("CDXVideoEngine::DisplayFrame: buffer overrun row = 2 lines = 4 bytesPerLine= 16"));
  EXPECT_EQ(At(*target, 1, 0), 7);
  // Row 2 would need bytes 32 to 47 but the size ends at 40; the row is left out whole, not copied
  // in part.
  EXPECT_EQ(At(*target, 2, 0), 0xEE);
  EXPECT_EQ(display->redraws, 1);
}

TEST_F(VideoDisplayTest, MissingBuffersAndDisplays) {
  Ptr<VVideoFrameBuffer> source(new VVideoFrameBuffer(64, 8, 4, 16));
  EXPECT_FALSE(engine->DisplayFrame(source, FrameGeometry{8, 4, 16, 16, true, 0, true}));
  EXPECT_TRUE(log.Contains("DSVideoEngine::DisplayFrame - Invalid frame buffer passed back"));
  engine->SetVideoDisplay(Ptr<EngineVideoDisplay>());
  // With no display at all there is nothing to deliver and the call succeeds, unlike a display
  // that has no buffer to give.
  EXPECT_TRUE(engine->DisplayFrame(source, FrameGeometry{8, 4, 16, 16, true, 0, true}));
}

// A locator's thumbnail is the clip's picture at its time, else the skin's locator
// picture at the same size; nothing without a display.
TEST_F(VideoDisplayTest, ThumbnailIsTheClipsPictureElseTheSkinsLocatorPicture) {
  const SAMPLE64 at(int64_t(96000));
  struct Case {
    EngineBitmap clip, skin, expected;
    std::vector<std::string> asked;
  };
  const EngineBitmap picture = Tagged(1), locator = Tagged(2);
  // The first case also shows that the skin is not asked once the clip has given a picture; the
  // last one shows that both may come back empty.
  for (const Case& c : {Case{picture, locator, picture, {"clip 96000 160x90"}},
                        Case{{}, locator, locator, {"clip 96000 160x90", "skin locatorUsed.bmp 160x90"}},
                        Case{{}, {}, {}, {"clip 96000 160x90", "skin locatorUsed.bmp 160x90"}}}) {
    display->clipPicture = c.clip;
    display->skinPicture = c.skin;
    display->asked.clear();
    EXPECT_EQ(engine->GetThumbNail(at, 160, 90), c.expected);
    EXPECT_EQ(display->asked, c.asked);
    EXPECT_TRUE(display->busyWhileAsked);
    EXPECT_FALSE(engine->IsDisplaying());
  }
  engine->SetVideoDisplay(Ptr<EngineVideoDisplay>());
  EXPECT_EQ(engine->GetThumbNail(at, 160, 90), EngineBitmap());
}

// While recording, each live picture is also kept as the frame of the play head, and
// stands in for a frame the capture skipped; without recording only the display moves.
TEST_F(VideoDisplayTest, RecordingKeepsLivePicturesAsTheFramesOfThePlayHead) {
  // 1920 samples to a frame, so frame 10 starts at sample 19200.
  const int64_t perFrame = 48000 / 25;
  Ptr<DirectXVideoFrameBuffer> live = Surface(16, 4, 0);
  display->display = Ptr<VVideoFrameBuffer>(live.get());
  std::map<int64_t, Ptr<DirectXVideoFrameBuffer>> frames;
  for (int64_t f = 10; f <= 14; ++f) {
    frames[f] = Surface(16, 4, 0);
    display->frames[f] = Ptr<VVideoFrameBuffer>(frames[f].get());
  }
  struct Step {
    int64_t frame;
    bool recording;
    uint8_t picture;
  };
  // Frame 11 is skipped: frame 12's picture fills it. Frame 14 comes without recording.
  for (Step s : {Step{10, true, 0x10}, Step{12, true, 0x12}, Step{13, true, 0x13}, Step{14, false, 0x14}}) {
    engine->recording = s.recording;
    engine->SetCurrentTime(SAMPLE64(s.frame * perFrame));
    Ptr<DirectXVideoFrameBuffer> source = Surface(16, 4, s.picture);
    FrameGeometry g{16, 4, 16, source->GetPitch(), true, 0, true};
    ASSERT_TRUE(engine->DisplayFrame(Ptr<VVideoFrameBuffer>(source.get()), g)) << s.frame;
    // The live buffer changes at each step, whether recording or not; byte 31 is the last of a 16
    // pixel row.
    EXPECT_EQ(At(*live, 3, 31), s.picture) << s.frame;
  }
  // Zero stands for a buffer that was not written. Frame 11 holds the picture of step 12 yet must
  // carry its own number, 11.
  const std::map<int64_t, uint8_t> kept = {{10, 0x10}, {11, 0x12}, {12, 0x12}, {13, 0x13}, {14, 0}};
  for (const auto& [frame, picture] : kept) {
    EXPECT_EQ(At(*frames[frame], 3, 31), picture) << frame;
    if (picture != 0) {
      EXPECT_EQ(frames[frame]->frameNumber, frame);
      EXPECT_EQ(frames[frame]->height, 4);
    }
  }
}

TEST_F(VideoDisplayTest, PauseFreezesTheFrameAtThePauseTime) {
  const SAMPLE64 at(int64_t(96000));
  const int64_t frame = CDXVideoEngine::FrameOf(at);
  Ptr<DirectXVideoFrameBuffer> shown = Surface(8, 4, 0);
  Ptr<DirectXVideoFrameBuffer> held = Surface(8, 4, 0x33);
  display->display = Ptr<VVideoFrameBuffer>(shown.get());
  display->frames[frame] = Ptr<VVideoFrameBuffer>(held.get());
  held->frameNumber = frame - 40;  // the buffer still holds an older frame
  held->valid = true;
  // The first flag pauses, the second asks for the picture to be frozen. A buffer stamped with
  // another frame is refused and the display keeps what it had: frame 50 is wanted, the buffer
  // says 10.
  EXPECT_FALSE(engine->PauseVideoPlayback(true, true, at));
  EXPECT_EQ(At(*shown, 3, 15), 0);
  held->frameNumber = frame;
  // Without the freeze flag the display is paused but no picture is copied, even though the right
  // one is ready.
  EXPECT_TRUE(engine->PauseVideoPlayback(true, false, at));
  EXPECT_TRUE(display->paused);
  EXPECT_EQ(At(*shown, 0, 0), 0);
  EXPECT_TRUE(engine->PauseVideoPlayback(true, true, at));
  EXPECT_TRUE(display->paused);
  EXPECT_EQ(At(*shown, 3, 15), 0x33);
  EXPECT_EQ(shown->frameNumber, frame);
  EXPECT_TRUE(engine->PauseVideoPlayback(false, false, at));
  EXPECT_FALSE(display->paused);
  display->frames.clear();
  EXPECT_FALSE(engine->PauseVideoPlayback(true, true, at));
  EXPECT_TRUE(log.Contains("CDXVideoEngine::PauseVideoPlayback: Invalid frame buffer passed back"));
}

}  // namespace
