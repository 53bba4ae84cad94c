// The mixdown of a range through the program's own tracks, mixer and writers, read back
// by sox: the clip level and clip EQ switches, the soft edges of "Clip Fades", a cancel
// (kept as far as it got, never in the place of a file that stood there), a failed
// write that keeps the old file, the media files of the project that are never taken
// as names, and the refusal while the transport records.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "engines/DirectSoundAudioEngine.h"
#include "jobs/AudioMixdown.h"
#include "media/audio/ClipEq.h"
#include "mixer/Mixer.h"
#include "platform/RingOutput.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

using projecttest::Wide;

/// A progress display that asks to cancel once `after` positions were reported.
class CancellingProgress : public VProgressDisplay {
 public:
  explicit CancellingProgress(int64_t after) : m_after(after) {}
  void AdvanceStepProgress(int64_t amount) override { m_done += amount; }
  bool IsCancelRequested() override { return m_done >= m_after; }
  std::vector<std::u16string> steps;
  void BeginStep(const char16_t* text, int64_t) override { steps.push_back(text); }

 private:
  int64_t m_after;
  int64_t m_done = 0;
};

/// An engine of the simulated ring output whose recording state the test sets.
class RecordingEngine : public DirectSoundAudioEngine {
 public:
  RecordingEngine()
      : DirectSoundAudioEngine(false, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }) {}
  bool IsRecording() override { return recording; }
  bool Stop() override {
    ++stops;
    return DirectSoundAudioEngine::Stop();
  }
  bool recording = false;
  std::atomic<int> stops{0};
};

class AudioMixdownExportTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MakeProject(0, 2, 0);
    out = folder / "out";
    std::filesystem::create_directories(out);
  }
  void TearDown() override {
    g_globalSetupSettings.autoFadeDuration = savedFade;
    ProjectTest::TearDown();
  }
  /// A clip of `samples` samples at `level` on audio track `track`, from sample 0.
  Ptr<SimpleClip> Put(int track, int64_t samples, float level) {
    Ptr<MemorySound> sound(new MemorySound(std::vector<float>(size_t(samples), level), 48000));
    sound->SetOnline(true);
    sound->SetGuid(MediaGuid(0xAB, uint64_t(track + 1)));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(samples));
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, false, false));
    return clip;
  }
  AudioMixdown::RangeRequest Request(int64_t samples) {
    AudioMixdown::RangeRequest r;
    const Ptr<TrackList> list = engine->GetTracks();
    TrackList::Position position;
    for (Ptr<VTrack> t = list->GetFirst(position); position; t = list->GetNext(position)) r.tracks.push_back(t);
    r.settings.outputMode = 0;
    r.settings.bitDepthIndex = 3;
    r.in = SAMPLE64(int64_t(0));
    r.out = SAMPLE64(samples);
    r.targetPath = Wide(out / "mix.wav");
    r.engine = engine.get();
    return r;
  }
  /// The samples of a written file as sox reads them.
  static std::vector<float> Read(const std::filesystem::path& file) {
    const std::filesystem::path raw = file.string() + ".raw";
    if (!sample_path_test::Sox("'" + file.string() + "' -t raw -e floating-point -b 32 -L '" + raw.string() + "'")) {
      return {};
    }
    return sample_path_test::ReadFloats(raw);
  }
  static std::string Name(const std::u16string& path) {
    return std::filesystem::path(plat::Utf16ToUtf8(path)).filename().string();
  }

  std::filesystem::path out;
  Ptr<Mixer> mixer{new Mixer()};
  SAMPLE64 savedFade = g_globalSetupSettings.autoFadeDuration;
};

TEST_F(AudioMixdownExportTest, ClipLevelAndClipEqAreRenderedOnlyWhenAsked) {
  if (!sample_path_test::Sox("--version")) GTEST_SKIP() << "sox missing";
  Ptr<SimpleClip> clip = Put(0, 4800, 0.5f);
  clip->SetGainTenthsDb(-60);
  EqSettings eq;
  eq.trim = -60;  // flat bands: the EQ is a level change of its own
  clip->SetEqSettings(&eq);
  struct Case {
    bool level, eq;
    double gain;
  };
  for (const Case c : {Case{false, false, 1.0}, Case{true, false, 0.5012}, Case{false, true, 0.5012},
                       Case{true, true, 0.2512}}) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    AudioMixdown::RangeRequest r = Request(4800);
    r.settings.clipLevel = c.level;
    r.settings.clipEq = c.eq;
    AudioMixdown::RangeReport report;
    ASSERT_TRUE(AudioMixdown::ExportFile(*mixer, r, true, report)) << c.level << c.eq;
    ASSERT_EQ(report.written.size(), 1u);
    const std::vector<float> samples = Read(plat::Utf16ToUtf8(report.written[0]));
    ASSERT_EQ(samples.size(), 4800u);
    EXPECT_NEAR(samples[2400], 0.5 * c.gain, 2e-3) << "level " << c.level << " eq " << c.eq;
  }
  // The program's own rendering keeps both.
  EXPECT_TRUE(g_applyClipGain.load());
  EXPECT_TRUE(g_applyClipEq.load());
}

TEST_F(AudioMixdownExportTest, ClipFadesGiveTheRangeEndsSoftEdgesOfTheAutoFadeLength) {
  if (!sample_path_test::Sox("--version")) GTEST_SKIP() << "sox missing";
  g_globalSetupSettings.autoFadeDuration = SAMPLE64(int64_t(480));
  Put(0, 4800, 0.5f);
  struct Case {
    bool fades;
    int64_t range;
    int64_t fade;  // the length expected at each end
  };
  for (const Case c : {Case{false, 4800, 0}, Case{true, 4800, 480}, Case{true, 1000, 250}}) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    EXPECT_EQ(AudioMixdown::SoftFadeLength(c.fades, c.range), c.fade);
    AudioMixdown::RangeRequest r = Request(c.range);
    r.settings.clipFades = c.fades;
    AudioMixdown::RangeReport report;
    ASSERT_TRUE(AudioMixdown::ExportFile(*mixer, r, true, report));
    const std::vector<float> s = Read(plat::Utf16ToUtf8(report.written[0]));
    ASSERT_EQ(int64_t(s.size()), c.range);
    const size_t last = s.size() - 1;
    if (c.fade == 0) {
      EXPECT_NEAR(s[0], 0.5, 1e-4);
      EXPECT_NEAR(s[last], 0.5, 1e-4);
      continue;
    }
    // Rising from silence over the fade in, falling to silence over the fade out, and
    // untouched between.
    EXPECT_LT(std::fabs(s[0]), 0.02) << c.range;
    EXPECT_LT(std::fabs(s[last]), 0.05) << c.range;  // one sample before the fade's end
    EXPECT_GT(s[size_t(c.fade) / 2], 0.1) << c.range;
    EXPECT_LT(s[size_t(c.fade) / 2], 0.49) << c.range;
    EXPECT_LT(s[size_t(c.fade) / 4], s[size_t(c.fade) / 2]) << c.range;
    EXPECT_NEAR(s[size_t(c.fade) + 1], 0.5, 1e-4) << c.range;
    EXPECT_NEAR(s[last - size_t(c.fade) - 1], 0.5, 1e-4) << c.range;
    EXPECT_GT(s[last - size_t(c.fade) / 4], s[last]) << c.range;
  }
  // A block away from both ends is left alone.
  std::vector<float> middle(100, 0.25f);
  AudioMixdown::ApplySoftEdges(middle.data(), 100, 5000, 10000, 480);
  EXPECT_EQ(middle, std::vector<float>(100, 0.25f));
}

TEST_F(AudioMixdownExportTest, ACancelKeepsWhatWasWrittenButNeverInThePlaceOfAnExistingFile) {
  if (!sample_path_test::Sox("--version")) GTEST_SKIP() << "sox missing";
  const int64_t range = 3 * AudioMixdown::kBlockFrames;
  Put(0, range, 0.25f);
  Put(1, range, 0.25f);
  struct Case {
    const char* name;
    bool existing;
    const char* answer;  // to "Cancel Export"
    bool result;
    int64_t frames;  // of mix_001.wav afterwards; -1: the old file
  };
  const Case cases[] = {
      {"cancelled", false, "yes", false, AudioMixdown::kBlockFrames},
      {"cancelled over an existing file", true, "yes", false, -1},
      {"not cancelled after all", false, "no", true, range},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::filesystem::path target = out / "mix_001.wav";
    if (c.existing) std::ofstream(target) << "the old take";
    AudioMixdown::RangeRequest r = Request(range);
    r.settings.overwrite = true;
    Ptr<CancellingProgress> progress(new CancellingProgress(1));
    r.progress = Ptr<VProgressDisplay>(progress);
    ui.ClearAnswers();
    for (int i = 0; i < 8; ++i) ui.PushAnswer(plat::Utf8ToUtf16(c.answer));
    AudioMixdown::RangeReport report;
    EXPECT_EQ(AudioMixdown::ExportFile(*mixer, r, true, report), c.result) << c.name;
    if (c.frames < 0) {
      std::ifstream in(target);
      std::string text;
      std::getline(in, text);
      EXPECT_EQ(text, "the old take") << c.name;
      EXPECT_TRUE(report.written.empty()) << c.name;
    } else {
      EXPECT_EQ(int64_t(Read(target).size()), c.frames) << c.name;
      EXPECT_EQ(Name(report.written.at(0)), "mix_001.wav") << c.name;
    }
    // No file is started after a cancel, and no part file stays behind.
    EXPECT_EQ(report.written.size(), c.result ? 2u : (c.frames < 0 ? 0u : 1u)) << c.name;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      EXPECT_EQ(entry.path().string().find(".export-part"), std::string::npos) << c.name;
    }
    EXPECT_EQ(progress->steps.front(), u"Track 1") << c.name;
  }
  // The gain pass stops at once, without asking.
  ui.ClearAnswers();
  AudioMixdown::RangeRequest r = Request(range);
  r.progress = Ptr<VProgressDisplay>(new CancellingProgress(1));
  AudioMixdown::RangeReport report;
  const size_t asked = ui.Transcript().size();
  EXPECT_FALSE(AudioMixdown::ExportFile(*mixer, r, false, report));
  EXPECT_EQ(ui.Transcript().size(), asked);
}

TEST_F(AudioMixdownExportTest, NamesOfTheProjectsMediaFilesAndNonFilesAreNeverTaken) {
  Put(0, 4800, 0.25f);
  std::filesystem::create_directories(out / "mix_001.wav");  // a folder where the first name would go
  AudioMixdown::RangeRequest r = Request(4800);
  r.settings.overwrite = true;
  // A media file elsewhere whose name is the next candidate's, in another case.
  r.foreignFiles.push_back(u"M:\\Audio\\MIX_001_0.WAV");
  AudioMixdown::RangeReport report;
  ASSERT_TRUE(AudioMixdown::ExportFile(*mixer, r, true, report));
  ASSERT_EQ(report.written.size(), 1u);
  EXPECT_EQ(Name(report.written[0]), "mix_001_1.wav");
  EXPECT_TRUE(std::filesystem::is_directory(out / "mix_001.wav"));
}

TEST_F(AudioMixdownExportTest, AMixdownIsRefusedWhileRecordingAndStopsThePlayingTransport) {
  SetSystemSampleRate(48000, 1);
  Ptr<RecordingEngine> engine(new RecordingEngine());
  SetTheAudioEngine(Ptr<VAVEngine>(engine));
  Put(0, 4800, 0.25f);
  AudioMixdown::RangeReport report;
  engine->recording = true;
  EXPECT_FALSE(AudioMixdown::ExportFile(*mixer, Request(4800), true, report));
  bool told = false;
  for (const std::u16string& line : ui.Transcript()) told |= line == u"warning: Cannot export file while recording";
  EXPECT_TRUE(told);
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_EQ(engine->stops.load(), 0);
  engine->recording = false;
  EXPECT_TRUE(AudioMixdown::ExportFile(*mixer, Request(4800), true, report));
  EXPECT_EQ(engine->stops.load(), 1);
  SetTheAudioEngine(Ptr<VAVEngine>());
}

}  // namespace
