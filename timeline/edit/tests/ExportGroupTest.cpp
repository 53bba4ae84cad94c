// Exporting a clip group: the answers of the checks made before anything is written,
// the cancel paths, and that nothing is left at the path unless the export completed.
// (The written formats are checked against soxi, ffprobe and mediainfo by the
// export-group tool test.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "timeline/edit/ExportAudioClipGroup.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

class CancellingDisplay : public VProgressDisplay {
 public:
  bool IsCancelRequested() override { return asked++ == 0; }
  int asked = 0;
};

class ExportGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalUI(&ui); }
  void TearDown() override { SetGlobalUI(nullptr); }

  Ptr<VClip> Clip(std::vector<float> samples, int16_t channel = -1, int16_t channels = 1) {
    const int64_t n = int64_t(samples.size());
    Ptr<MemorySound> sound(new MemorySound(std::move(samples), 48000));
    sound->SetOnline(true);
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(int64_t(96000)));
    clip->SetDuration(SAMPLE64(n));
    if (channels > 1) {
      clip->SetChannel(channel, channels);
      clip->SetLinkGroup(5);
    }
    return Ptr<VClip>(clip);
  }
  static Ptr<MultiChannelClipGroup> Group(std::initializer_list<Ptr<VClip>> clips) {
    Ptr<MultiChannelClipGroup> group(new MultiChannelClipGroup());
    for (const Ptr<VClip>& c : clips) group->push_back(c);
    return group;
  }
  bool Told(const char16_t* text) const {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  ScopedSampleRate rate{48000};
  ScopedTempFolder folder{"orvix-export-group"};
  HeadlessUI ui;
  LogCapture log;
};

TEST_F(ExportGroupTest, GroupsThatCannotBeExportedAreRefusedBeforeAFileExists) {
  const std::u16string path = sound_test::Wide(folder.Path() / "out.wav");
  Ptr<VClip> offline(new SimpleClip());
  offline->SetDuration(SAMPLE64(int64_t(10)));
  struct Case {
    const char* name;
    Ptr<MultiChannelClipGroup> group;
    int32_t code;
    const char16_t* text;
  };
  const Case cases[] = {
      {"empty", Group({}), kExportEmptyGroup, u"No clips included in group for export"},
      {"offline first, before any other check", Group({offline, Ptr<VClip>(new VideoClip())}), kExportOffline,
       u"for export is offline"},
      {"a channel missing", Group({Clip(std::vector<float>(100, 0.1f), 0, 3), Clip(std::vector<float>(100), 2, 3)}),
       kExportChannelMissing, u"not all channels present"},
  };
  for (const Case& c : cases) {
    ExportAudioOptions o;
    o.path = path.c_str();
    EXPECT_EQ(ExportAudioClipGroup(c.group, o), c.code) << c.name;
    EXPECT_TRUE(Told(c.text)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out.wav")) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(ExportGroupTest, MeasuringGivesTheNormalisingGain) {
  struct Case {
    float peak;
    int32_t gain;
  };
  for (const Case c : {Case{0.5f, 60}, Case{-0.5f, 60}, Case{0.0f, 0}, Case{0.99999f, 0}}) {
    std::vector<float> samples(1000, 0.0f);
    samples[500] = c.peak;
    int32_t gain = -1;
    ExportAudioOptions o;
    o.write = false;
    o.normaliseGain = &gain;
    EXPECT_EQ(ExportAudioClipGroup(Group({Clip(samples)}), o), kExportDone);
    EXPECT_EQ(gain, c.gain) << c.peak;
  }
}

TEST_F(ExportGroupTest, CancellingMeasuresAtOnceAndAsksBeforeAnExportStops) {
  const std::vector<float> samples(5000, 0.25f);
  Ptr<CancellingDisplay> display(new CancellingDisplay());
  ExportAudioOptions measure;
  measure.write = false;
  measure.progress = Ptr<VProgressDisplay>(display);
  EXPECT_EQ(ExportAudioClipGroup(Group({Clip(samples)}), measure), kExportCancelled);
  EXPECT_FALSE(Told(u"Cancel Export"));

  const std::u16string path = sound_test::Wide(folder.Path() / "cancelled.wav");
  ExportAudioOptions write;
  write.path = path.c_str();
  write.bytesPerSample = 2;
  display = Ptr<CancellingDisplay>(new CancellingDisplay());
  write.progress = Ptr<VProgressDisplay>(display);
  ui.PushAnswer(u"yes");
  EXPECT_EQ(ExportAudioClipGroup(Group({Clip(samples)}), write), kExportCancelled);
  EXPECT_TRUE(Told(u"Cancel Export"));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));  // neither the file nor its partial form

  display = Ptr<CancellingDisplay>(new CancellingDisplay());
  write.progress = Ptr<VProgressDisplay>(display);
  ui.PushAnswer(u"no");
  EXPECT_EQ(ExportAudioClipGroup(Group({Clip(samples)}), write), kExportDone);
  EXPECT_EQ(std::filesystem::file_size(folder.Path() / "cancelled.wav"), 44u + 5000u * 2u);
}

TEST_F(ExportGroupTest, AFileAlreadyThereIsKeptWhenTheExportFails) {
  const std::filesystem::path target = folder.Path() / "keep.wav";
  std::ofstream(target) << "precious";
  Ptr<VClip> clip = Clip(std::vector<float>(2000, 0.25f));
  static_cast<MemorySound*>(static_cast<SimpleClip*>(clip.get())->GetSound().get())->fail = true;
  const std::u16string path = sound_test::Wide(target);
  ExportAudioOptions o;
  o.path = path.c_str();
  o.bytesPerSample = 3;
  EXPECT_EQ(ExportAudioClipGroup(Group({clip}), o), kExportReadFailed);
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST_F(ExportGroupTest, OneMediaObjectExportsWhole) {
  Ptr<MemorySound> sound(new MemorySound(std::vector<float>(3000, -0.25f), 48000));
  sound->SetOnline(true);
  const std::u16string path = sound_test::Wide(folder.Path() / "media.wav");
  ExportAudioOptions o;
  o.path = path.c_str();
  o.bytesPerSample = 2;
  int32_t gain = 0;
  o.normaliseGain = &gain;
  EXPECT_EQ(ExportMediaToAudioFile(Ptr<VMedia>(sound), -1, u"Whole", o), kExportDone);
  EXPECT_EQ(std::filesystem::file_size(folder.Path() / "media.wav"), 44u + 3000u * 2u);
  EXPECT_EQ(gain, 120);  // a quarter of full scale: +12.0 dB
  EXPECT_EQ(ExportMediaToAudioFile(Ptr<VMedia>(), -1, u"None", o), kExportEmptyGroup);
}

}  // namespace
