// The render of a stretch at another rate as a background job: queued on the program's
// manager and waited for, it gives the same media as a render on the caller's thread.
#include "jobs/SampleRateRenderJob.h"

#include <gtest/gtest.h>

#include "jobs/BackgroundTaskManager.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"

namespace {

class SampleRateRenderJobTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp here, but GoogleTest still calls TearDown, so TearDown must cope
    // with a base SetUp that never ran.
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    DataSourceManagerTest::SetUp();
    SetGlobalUI(&ui);
    FormatDevice(u"M:\\", u"Alpha");
    Start();
  }
  void TearDown() override {
    // The test installs the manager itself and a failed ASSERT leaves it early, so the global is
    // cleared here.
    SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>());
    SetGlobalUI(nullptr);
    DataSourceManagerTest::TearDown();
  }
  // An EXPECT is used since ASSERT macros cannot stand in a function that returns a value.
  std::vector<float> Samples(const Ptr<VSound>& sound) {
    std::vector<float> out(static_cast<std::size_t>(sound->GetNumSamples()));
    EXPECT_TRUE(sound->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(0)), int32_t(out.size()), 0, 4));
    return out;
  }
  HeadlessUI ui;
};

}  // namespace

TEST_F(SampleRateRenderJobTest, TheJobRendersWhatTheCallersThreadRenders) {
  const std::filesystem::path path = second.Path() / "stretch.wav";
  ASSERT_TRUE(sound_test::Run("sox -D -n -r 48000 -c 2 -b 24 '" + path.string() +
                              "' synth 150000s sine 200-5000 sine 300 gain -3"));
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
  sound->SetOnline(true);
  MediaRateRenderRequest request;
  request.sound = Ptr<VSound>(sound);
  request.first = 1234;
  request.count = 120000;  // more than one block
  // The 48000 Hz file is read as if it ran at 44100, so 120000 samples become about 130612 at the
  // output rate.
  request.inputNumerator = 44100;
  request.outputRate = 48000;
  request.quality = 2;

  std::u16string error;
  // Rendered before the test installs its own manager; this is the reference for the queued
  // render.
  const Ptr<VSound> here = SampleRateRenderJob::RenderThroughJobs(request, &error);
  ASSERT_TRUE(here) << plat::Utf16ToUtf8(error);

  Ptr<BackgroundTaskManager> jobs(new BackgroundTaskManager());
  SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>(jobs));
  jobs->Start();
  const Ptr<VSound> queued = SampleRateRenderJob::RenderThroughJobs(request, &error);
  ASSERT_TRUE(queued) << plat::Utf16ToUtf8(error);
  // Different GUIDs show two separate sounds, so the equal samples below are not one sound
  // compared with itself.
  EXPECT_NE(queued->GetGuid(), here->GetGuid());
  EXPECT_EQ(queued->GetNumChannels(), 2);
  EXPECT_EQ(queued->BytesPerSample(), 3);
  EXPECT_NEAR(double(queued->GetNumSamples()), 120000.0 * 48000.0 / 44100.0, 2.0);
  EXPECT_EQ(Samples(queued), Samples(here));

  // A stretch outside the sound is refused with the user's message, nothing written.
  request.first = 100000;
  // The file holds 150000 samples; 100000 + 120000 runs past its end, while 1234 + 120000 fitted.
  EXPECT_FALSE(SampleRateRenderJob::RenderThroughJobs(request, &error));
  EXPECT_EQ(error, u"SRC could not be rendered");
  request.sound = Ptr<VSound>();
  // The start is still out of range, yet the missing sound decides the message.
  EXPECT_FALSE(SampleRateRenderJob::RenderThroughJobs(request, &error));
  EXPECT_EQ(error, u"No Sound exists for this clip.. is it online??");
}
