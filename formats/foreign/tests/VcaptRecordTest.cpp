// The ring engine capturing through the capture engine, as the program sets it up: a
// named video capture device makes the engine's capture source a capture engine over
// the system's capture devices (here simulated ones replaying a DV file ffmpeg made),
// configured from the capture settings; a recording's pictures are the file's own, in
// turn, and its sound the file's right channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engines/tests/CaptureFixture.h"
#include "formats/foreign/VCAPT.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "formats/foreign/VcaptCaptureSource.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/CaptureDevices.h"

namespace {

// Each byte is xored in before the multiply, and the product wraps at 64 bits, so both the values
// and their order count. The pictures shown and the pictures ffmpeg decodes go through this same
// function, so only equality of two results means anything.
uint64_t PictureFnv(const uint8_t* bytes, size_t count) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

/// The video window: it keeps a hash of every live picture it is shown.
class HashingDisplay : public EngineVideoDisplay {
 public:
  Ptr<VVideoFrameBuffer> GetDisplayBuffer() override { return m_buffer; }
  Ptr<VVideoFrameBuffer> GetFrameBuffer(int64_t) override { return Ptr<VVideoFrameBuffer>(); }
  // Height times line length is 576 * 1440 = 829440 bytes, the size SourceHashes cuts ffmpeg's
  // output into, so the two lists can be compared one to one. The lock pairs with the one the test
  // takes when it copies the list.
  void MarkShown(const Ptr<VVideoFrameBuffer>& buffer, int64_t) override {
    std::lock_guard<std::mutex> hold(lock);
    hashes.push_back(PictureFnv(buffer->GetData(), size_t(buffer->height) * size_t(buffer->lineLength)));
  }
  void SetDisplayPaused(bool) override {}
  void Redraw() override {}

  std::mutex lock;
  std::vector<uint64_t> hashes;

 private:
  // The same buffer is handed out for each request, so a picture has to be hashed when it is
  // marked shown, not kept by pointer. Its size is two bytes a pixel, as 4:2:2 needs.
  Ptr<VVideoFrameBuffer> m_buffer{new VVideoFrameBuffer(720 * 2 * 576, 720, 576, 1440)};
};

class VcaptRecordTest : public CaptureFixture {
 protected:
  static void SetUpTestSuite() { MakeSource("orvix-vcapt-record", 5); }
  static void TearDownTestSuite() { DropSource(); }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg cannot make a DV file here";
    StartStore();
    g_audioEngineSettings.captureDeviceIndex = 0;
    plat::SimCaptureSpec spec;
    // The devices get no thread of their own; they move when Pump calls them, which ties delivery
    // to the test's clock.
    spec.ownThread = false;
    std::string error;
    // Both devices replay the same file, so pictures and sound can be checked against one source.
    // The format given here is the one the test later expects the capture source to report.
    ASSERT_TRUE(plat::ParseSimCaptureSpec("video \"Sim Capture\"\nfile \"" + s_file +
                                              "\"\nformat UYVY 720 576 16 25\ntimecode 01:00:00:00\n"
                                              "audio \"Sim Line\"\nfile \"" + s_file +
                                              "\"\npins Line\nformat 2 48000 16\n",
                                          "/", spec, error))
        << error;
    plat::InstallSimulatedCaptureDevices(spec);
    InstallVcaptCapture(true);
  }
  // The fixture's engine goes first, then the capture hook and the devices it used. Installing an
  // empty spec last leaves no "Sim Capture" behind for the next test.
  void TearDown() override {
    CaptureFixture::TearDown();
    InstallVcaptCapture(false);
    ReleaseCaptureDevices();
    plat::InstallSimulatedCaptureDevices(plat::SimCaptureSpec());
  }
  void MakeVcaptEngine() {
    engine = Ptr<DirectSoundAudioEngine>(new DirectSoundAudioEngine(true, [] {
      return plat::CreateSimRingOutput(ClockNs, [](const float*, uint32_t) {});
    }));
    // The name has to match the video device in SetUp's spec. It and the display are set before
    // Start and before arming, which is what brings the capture source up.
    engine->SetVideoCaptureDeviceName(u"Sim Capture");
    engine->SetVideoDisplay(Ptr<EngineVideoDisplay>(display.get()));
    ASSERT_TRUE(engine->Start());
    engine->CreateMixer(Ptr<Mixer>());
    Ptr<Mixer> mixer = engine->GetMixer();
    Ptr<AudioTrack> audio(new AudioTrack(Ptr<AudioCache>(new AudioCache(4800 * CacheBytesPerSample()))));
    audio->SetTrackNumber(0, 0);
    track = Ptr<VTrack>(audio.get());
    mixer->AddTrack(track);
    ASSERT_TRUE(mixer->ArmTrack(1, track));
    pictures = Ptr<VTrack>(new VideoTrack());
    mixer->AddTrack(pictures);
    ASSERT_TRUE(mixer->ArmVideoTrack(false));
    ASSERT_TRUE(engine->UpdateInputMonitoring()) << "arming starts the capture preview";
  }
  // Time moves in steps of one millisecond, with the devices pumped after each. The engine's
  // periodic routine runs on each 50th step, counted over all calls: Pump(500) runs it ten times.
  void Pump(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      clock->AdvanceMilliseconds(1);
      plat::PumpSimulatedCaptureDevices();
      if (++elapsed % 50 == 0) engine->PeriodicRoutine();
    }
  }
  /// A hash of every picture of the file as ffmpeg decodes it to 4:2:2.
  static std::vector<uint64_t> SourceHashes() {
    // One filter thread and the neighbor scaler keep the conversion to 4:2:2 repeatable, and
    // chroma samples are taken as they stand, not blended. The capture path's bytes can then match
    // exactly.
    const std::string raw =
        Shell("ffmpeg -v error -i '" + s_file + "' -map 0:v:0 -filter_threads 1 -sws_flags neighbor -pix_fmt uyvy422 -f rawvideo -");
    std::vector<uint64_t> hashes;
    // 829440 is 720 * 576 * 2, one picture. An incomplete picture at the end of the output is left
    // out.
    for (size_t at = 0; at + 829440 <= raw.size(); at += 829440)
      hashes.push_back(PictureFnv(reinterpret_cast<const uint8_t*>(raw.data()) + at, 829440));
    return hashes;
  }

  Ptr<HashingDisplay> display{new HashingDisplay()};
};

TEST_F(VcaptRecordTest, ARecordingThroughTheCaptureEngineHoldsTheFilesPicturesAndSound) {
  if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  MakeVcaptEngine();
  VCAPT* capture = GetVcaptEngine(engine->GetCaptureSource());
  ASSERT_NE(capture, nullptr) << "the named device captures through the capture engine";
  EXPECT_TRUE(capture->IsRunning());
  Pump(500);
  const SAMPLE64 recordStart(int64_t(48000));
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  Pump(2000);
  ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));

  CaptureStatisticsBlock block;
  block.size = sizeof block;
  ASSERT_EQ(capture->GetStatistics(&block), 1);
  EXPECT_EQ(block.dropped, 0);
  EXPECT_EQ(block.notFound, 0) << "every frame found its timecode";
  EXPECT_EQ(block.evenHits, block.received);
  const plat::CaptureVideoFormat format = engine->GetCaptureSource()->GetVideoFormat();
  EXPECT_EQ(format.subtype, plat::FourCC("UYVY"));
  EXPECT_EQ(format.width, 720);
  EXPECT_EQ(format.height, 576);

  // The pictures shown: the file's own, each in its turn.
  const std::vector<uint64_t> source = SourceHashes();
  std::vector<uint64_t> shown;
  {
    std::lock_guard<std::mutex> hold(display->lock);
    shown = display->hashes;
  }
  ASSERT_EQ(source.size(), 125u);
  // 500 and 2000 ms pumped at 25 pictures a second give about 62 pictures; 60 leaves room for the
  // start.
  ASSERT_GE(shown.size(), 60u);
  ASSERT_EQ(shown.front(), source.front()) << "the capture starts at the file's first picture";
  // This must hold before the comparison below, which walks the source list for as long as the
  // shown list lasts and does not look for the source's end.
  ASSERT_LE(shown.size(), source.size());
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), source.begin()));

  // The sound: the file's right channel, sample for sample, from where the take began.
  Ptr<VClip> clip = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  const std::vector<int16_t> take = SoundOf(clip);
  // Two seconds at 48000 samples a second are 96000, so 90000 allows for a slightly short take. It
  // also guarantees the 64 samples the search below starts from.
  ASSERT_GT(take.size(), size_t(90000));
  const std::string raw = Shell("ffmpeg -v error -i '" + s_file + "' -f s16le -ac 2 -");
  std::vector<int16_t> right(raw.size() / 4);
  // A stereo frame is four bytes, left sample first, so the right sample of frame i lies at 4 * i
  // + 2.
  for (size_t i = 0; i < right.size(); ++i) std::memcpy(&right[i], raw.data() + 4 * i + 2, 2);
  // The first 64 samples of the take find its place in the file; the whole take is then compared
  // from there, once the file is known to hold enough samples after that place.
  const auto at = std::search(right.begin(), right.end(), take.begin(), take.begin() + 64);
  ASSERT_NE(at, right.end());
  ASSERT_GE(size_t(right.end() - at), take.size());
  EXPECT_TRUE(std::equal(take.begin(), take.end(), at));

  engine->ShutdownCapture();
  EXPECT_EQ(engine->GetCaptureSource(), nullptr);
}

TEST_F(VcaptRecordTest, WithoutANamedDeviceTheEngineKeepsItsOwnSource) {
  InstallVcaptCapture(true);
  engine = Ptr<DirectSoundAudioEngine>(new DirectSoundAudioEngine(true, [] {
    return plat::CreateSimRingOutput(ClockNs, [](const float*, uint32_t) {});
  }));
  engine->SetVideoCaptureDeviceName(u"");
  ASSERT_TRUE(engine->Start());
  // No capture file and no device: the sound-only source is made, not the capture engine.
  engine->SetupCapture();
  EXPECT_EQ(GetVcaptEngine(engine->GetCaptureSource()), nullptr);
}

}  // namespace
