// Offline processing of selected clips: the rendered media against sox's own operation
// on the same files, the new clips in the place of the old under one undo point, and a
// cancel that leaves the project and the media folder as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/ActionPrototypes.h"
#include "actions/GenericActionArguments.h"
#include "effects/EffectsRig.h"
#include "effects/OfflineEffects.h"
#include "effects/OfflineProcess.h"
#include "effects/Previewer.h"
#include "effects/SystemOfflineProcesses.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/HeadlessUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "mixer/StudioModel.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::vector<uint8_t> OfflineReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

/// Signed samples of little-endian raw bytes of `bits`.
std::vector<int32_t> OfflineSamples(const std::vector<uint8_t>& bytes, int bits) {
  const size_t width = size_t(bits / 8);
  std::vector<int32_t> out(bytes.size() / width);
  for (size_t i = 0; i < out.size(); ++i) {
    int32_t v = 0;
    for (size_t b = 0; b < width; ++b) v |= int32_t(bytes[i * width + b]) << (8 * b);
    const int shift = 32 - bits;
    out[i] = (v << shift) >> shift;
  }
  return out;
}

thread_local std::vector<Ptr<VClip>>* t_offlineTestClips = nullptr;
bool GatherOfflineTestClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_offlineTestClips->push_back(clip);
  return false;
}

/// A UI whose progress display asks to cancel after `cancelAfter` positions.
class OfflineTestUI : public HeadlessUI {
 public:
  class Display : public VProgressDisplay {
   public:
    explicit Display(int* left) : m_left(left) {}
    void SetProgressPosition(int64_t position) override {
      if (position > 0 && *m_left > 0) --*m_left;
    }
    bool IsCancelRequested() override { return *m_left == 0; }

   private:
    int* m_left;
  };
  void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool) override {
    result = Ptr<VProgressDisplay>(new Display(&cancelAfter));
  }
  int cancelAfter = -1;
};

/// One clip as the project shows it.
struct OfflineClipLine {
  int32_t track;
  int64_t start, duration, offset;
  std::string guid, name;
  int32_t link, channel;
  bool operator==(const OfflineClipLine&) const = default;
};

class OfflineProcessTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    // The renders run at the studio model's project rate once the model is started, and
    // the effects tests that ran before may have left it started at theirs: these
    // cases are at the time domain's 48 kHz.
    if (StudioModel::Instance().IsStarted()) StudioModel::Instance().ShutDown();
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    SetGlobalUI(&ui);
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Offline";
    ASSERT_TRUE(engine->NewProject(info));
    for (int t = 0; t < 3; ++t) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    OfflineProcess::SetEditEngine(engine.get());
    registry.RegisterSystemProcesses();
  }
  void TearDown() override {
    OfflineProcess::SetEditEngine(nullptr);
    SetGlobalUI(nullptr);
    engine.reset();
    DataSourceManagerTest::TearDown();
  }

  /// A sox sweep at `rate`, `channels` and `bits`, of `samples` samples.
  std::filesystem::path Sweep(const std::string& name, int rate, int channels, int bits, int64_t samples) {
    const std::filesystem::path path = second.Path() / name;
    EXPECT_TRUE(sound_test::MakeSoxFile(path, rate, channels, bits, std::to_string(samples) + "s"));
    return path;
  }
  Ptr<SimpleClip> Place(const std::filesystem::path& file, int track, int64_t start, int64_t offset,
                        int64_t duration, int channel = 0) {
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(file).c_str()));
    sound->SetOnline(true);
    sound->SetGuid(AllocMediaGuid(0, 1));
    return PlaceSound(Ptr<VSound>(sound), track, start, offset, duration, channel);
  }
  Ptr<SimpleClip> PlaceSound(const Ptr<VSound>& sound, int track, int64_t start, int64_t offset, int64_t duration,
                             int channel = 0) {
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(duration));
    clip->SetSourceOffset(SAMPLE64(offset));
    clip->SetMediaChannel(int16_t(channel));
    clip->SetName(u"x");
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, false, false));
    return clip;
  }
  /// Selects a clip as the user does: on its track's list of selected clips.
  void Select(const Ptr<SimpleClip>& clip) {
    const Ptr<VTrack> track = engine->GetTrack(clip->GetTrackIndex());
    ASSERT_TRUE(track);
    clip->SetSelected(true);
    track->GetSelectedClips()->AddTail(Ptr<VClip>(clip));
  }
  /// The clip on `track` that took the place of `old`: the top one at its start.
  Ptr<SimpleClip> Made(int track, const Ptr<SimpleClip>& old) {
    Ptr<SimpleClip> top;
    for (const Ptr<SimpleClip>& n : Clips(track)) {
      if (n.get() == old.get() || !(n->GetStart() == old->GetStart())) continue;
      if (!top || n->GetLayer() > top->GetLayer()) top = n;
    }
    return top;
  }
  std::vector<Ptr<SimpleClip>> Clips(int track) {
    std::vector<Ptr<SimpleClip>> out;
    Ptr<EditList> list = engine->GetNthTrackOfType(EditEngine::kAudio, track)->GetEditList();
    std::vector<Ptr<VClip>> clips;
    t_offlineTestClips = &clips;
    list->ForEachClip(&GatherOfflineTestClip, 0, 0);
    t_offlineTestClips = nullptr;
    std::sort(clips.begin(), clips.end(),
              [](const Ptr<VClip>& a, const Ptr<VClip>& b) { return a->GetStart() < b->GetStart(); });
    for (const Ptr<VClip>& c : clips) out.push_back(PtrCast<SimpleClip>(c));
    return out;
  }
  std::vector<OfflineClipLine> Project() {
    std::vector<OfflineClipLine> lines;
    for (int t = 0; t < 3; ++t) {
      for (const Ptr<SimpleClip>& c : Clips(t)) {
        lines.push_back({t, int64_t(c->GetStart().GetSamples()), int64_t(c->GetDuration().GetSamples()),
                         int64_t(c->GetSourceOffset().GetSamples()), plat::Utf16ToUtf8(c->GetMediaGuid().ToString()),
                         plat::Utf16ToUtf8(c->GetName()), c->GetLinkGroup(), c->GetChannel()});
      }
    }
    return lines;
  }
  /// The file a clip plays, as a native path.
  std::string FileOf(const Ptr<SimpleClip>& clip) {
    char16_t path[DataSourceManager::kPathLength] = {};
    if (!clip->GetSound() || !clip->GetSound()->GetFilename(path)) return {};
    return plat::DriveTable::Get().ToNative(std::u16string_view(path));
  }
  std::vector<int32_t> Raw(const std::string& file, int bits, const std::string& effect) {
    const std::filesystem::path out = third.Path() / "raw.raw";
    EXPECT_TRUE(sound_test::Run("sox -D '" + file + "' -t raw -e signed-integer -b " + std::to_string(bits) + " -L '" +
                                out.string() + "' " + effect));
    return OfflineSamples(OfflineReadBytes(out), bits);
  }
  static std::string Soxi(const std::string& file, const char* option) {
    std::string out;
    if (FILE* pipe = popen(("sox --i " + std::string(option) + " '" + file + "' 2>/dev/null").c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, pipe) != nullptr) out = line;
      pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  std::set<std::string> MediaFiles() {
    std::set<std::string> names;
    const std::filesystem::path folder = plat::DriveTable::Get().ToNative(std::u16string_view(u"M:\\TarvexAU\\Media"));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().string());
    return names;
  }
  bool Render(const std::u16string& name) {
    Ptr<OfflineProcess> process = registry.GetProcess(name);
    const bool ok = process && process->ProcessSelectedClips(SAMPLE64(int64_t(0)), true);
    // What the user was told, when the render was refused.
    if (!ok) {
      for (const std::u16string& line : ui.Transcript()) ADD_FAILURE() << plat::Utf16ToUtf8(line);
    }
    return ok;
  }
  static int64_t MaxDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    if (a.size() != b.size()) return 1 << 30;
    int64_t worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max<int64_t>(worst, std::llabs(int64_t(a[i]) - b[i]));
    return worst;
  }

  OfflineTestUI ui;
  OfflineEffects registry{nullptr};
  std::unique_ptr<EditEngine> engine;
};

// The rendered file of each process is sox's own operation on the clip's stretch of the
// source, at the source's rate and at 24 bits for a 24-bit source.
TEST_F(OfflineProcessTest, RenderedMediaIsSoxsOperationOnTheClipsStretch) {
  struct Case {
    const char16_t* process;
    int rate, bits;
    const char* soxEffect;
    int64_t tolerance;
  };
  const Case cases[] = {
      {u"gain:-6", 48000, 16, "vol -6dB", 1},
      {u"gain:-6", 44100, 24, "vol -6dB", 1},
      {u"reverse", 48000, 24, "reverse", 0},
      {u"latency:1000", 48000, 24, "", 0},
  };
  int track = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.process) + " at " + std::to_string(c.rate));
    const std::filesystem::path file = Sweep("src" + std::to_string(track) + ".wav", c.rate, 1, c.bits, 90001);
    // The clip plays samples 10000..80000 of the file (project time = file time at 48 kHz).
    const double ratio = 48000.0 / c.rate;
    const int64_t offset = std::llround(10000 * ratio), duration = std::llround(70000 * ratio);
    Ptr<SimpleClip> clip = Place(file, track % 3, 1000000 * (track + 1), offset, duration);
    Select(clip);
    ASSERT_TRUE(Render(c.process));
    engine->DeselectAllClips();
    const std::vector<Ptr<SimpleClip>> now = Clips(track % 3);
    Ptr<SimpleClip> made;
    for (const Ptr<SimpleClip>& n : now) {
      if (n.get() != clip.get() && n->GetStart() == SAMPLE64(int64_t(1000000 * (track + 1)))) made = n;
    }
    ASSERT_TRUE(made);
    ASSERT_NE(made->GetMediaGuid(), clip->GetMediaGuid());
    engine->DeselectAllClips();
    const std::string out = FileOf(made);
    EXPECT_EQ(Soxi(out, "-r"), std::to_string(c.rate));
    EXPECT_EQ(Soxi(out, "-b"), std::to_string(c.bits));
    const std::string trim = " trim " + std::to_string(10000) + "s 70000s";
    const std::vector<int32_t> ours = Raw(out, c.bits, "");
    const std::vector<int32_t> sox = Raw(file.string(), c.bits, trim + " " + c.soxEffect);
    ASSERT_EQ(ours.size(), 70000u);
    EXPECT_LE(MaxDifference(ours, sox), c.tolerance);
    ++track;
  }
}

// A stereo file under one clip: the one-channel process works on the clip's channel and
// the other comes through unchanged; 16-bit beside 24-bit sources make 24-bit files.
TEST_F(OfflineProcessTest, OneChannelProcessKeepsTheOtherChannelAndMixedWidthsGiveTheWider) {
  const std::filesystem::path stereo = Sweep("stereo.wav", 48000, 2, 16, 48000);
  Ptr<SimpleClip> clip = Place(stereo, 0, 0, 0, 48000);
  Select(clip);
  ASSERT_TRUE(Render(u"onechannel:-6"));
  Ptr<SimpleClip> made = Made(0, clip);
  ASSERT_TRUE(made);
  const std::string out = FileOf(made);
  EXPECT_EQ(Soxi(out, "-c"), "2");
  EXPECT_EQ(Raw(out, 16, "remix 2"), Raw(stereo.string(), 16, "trim 0 48000s remix 2"));
  EXPECT_LE(MaxDifference(Raw(out, 16, "remix 1"), Raw(stereo.string(), 16, "trim 0 48000s remix 1 vol -6dB")), 1);

  // A stereo pair of mono files, one 16-bit and one 24-bit, linked.
  const std::filesystem::path left = Sweep("left16.wav", 48000, 1, 16, 24000);
  const std::filesystem::path right = Sweep("right24.wav", 48000, 1, 24, 24000);
  Ptr<SimpleClip> l = Place(left, 1, 0, 0, 24000), r = Place(right, 2, 0, 0, 24000);
  const int32_t group = engine->NewLinkGroupId();
  l->SetLinkGroup(group);
  r->SetLinkGroup(group);
  l->SetChannel(0, 2);
  r->SetChannel(1, 2);
    engine->DeselectAllClips();
  Select(l);
  ASSERT_TRUE(Render(u"gain:0"));
  for (const auto& [t, old] : {std::pair{1, l}, std::pair{2, r}}) {
    Ptr<SimpleClip> n = Made(t, old);
    ASSERT_TRUE(n) << t;
    EXPECT_EQ(Soxi(FileOf(n), "-b"), "24") << t;
  }

  // A linked pair of files of two rates: each new file keeps its source's rate and holds
  // the clip's own stretch of it, unchanged by a gain of 0 dB.
  const std::filesystem::path at48 = Sweep("pair48.wav", 48000, 1, 16, 40000);
  const std::filesystem::path at441 = Sweep("pair441.wav", 44100, 1, 24, 40000);
  Ptr<SimpleClip> p48 = Place(at48, 1, 200000, 4800, 24000), p441 = Place(at441, 2, 200000, 4800, 24000);
  const int32_t pair = engine->NewLinkGroupId();
  p48->SetLinkGroup(pair);
  p441->SetLinkGroup(pair);
  p48->SetChannel(0, 2);
  p441->SetChannel(1, 2);
  engine->DeselectAllClips();
  Select(p48);
  ASSERT_TRUE(Render(u"gain:0"));
  struct RateCase {
    int track;
    Ptr<SimpleClip> old;
    std::filesystem::path source;
    const char* rate;
    int bits;
    const char* trim;
  };
  for (const RateCase& c : {RateCase{1, p48, at48, "48000", 16, "trim 4800s 24000s"},
                            RateCase{2, p441, at441, "44100", 24, "trim 4410s 22050s"}}) {
    SCOPED_TRACE(c.rate);
    Ptr<SimpleClip> n = Made(c.track, c.old);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->GetLinkGroup(), Made(1, p48)->GetLinkGroup());
    EXPECT_EQ(Soxi(FileOf(n), "-r"), c.rate);
    EXPECT_EQ(Raw(FileOf(n), c.bits, ""), Raw(c.source.string(), c.bits, c.trim));
  }
}

// Copies of one stretch make one file and a clip each; both clips of a linked pair are
// rendered together even when one is selected and share one new group; a second process
// replaces the first's mark; one undo gives the old clips back exactly.
TEST_F(OfflineProcessTest, NewClipsReplaceTheOldUnderOneUndoPoint) {
  const std::filesystem::path mono = Sweep("copies.wav", 48000, 1, 16, 48000);
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(sound_test::Wide(mono).c_str()));
  sound->SetOnline(true);
  sound->SetGuid(AllocMediaGuid(0, 1));
  Ptr<SimpleClip> a = PlaceSound(Ptr<VSound>(sound), 0, 0, 1000, 20000);
  Ptr<SimpleClip> b = PlaceSound(Ptr<VSound>(sound), 0, 100000, 1000, 20000);
  const std::filesystem::path stereo = Sweep("pair.wav", 48000, 2, 24, 48000);
  Ptr<WaveSound> pair(new WaveSound());
  ASSERT_TRUE(pair->SetFilename(sound_test::Wide(stereo).c_str()));
  pair->SetOnline(true);
  pair->SetGuid(AllocMediaGuid(0, 1));
  Ptr<SimpleClip> l = PlaceSound(Ptr<VSound>(pair), 1, 0, 0, 30000, 0);
  Ptr<SimpleClip> r = PlaceSound(Ptr<VSound>(pair), 2, 0, 0, 30000, 1);
  const int32_t group = engine->NewLinkGroupId();
  l->SetLinkGroup(group);
  r->SetLinkGroup(group);
  l->SetChannel(0, 2);
  r->SetChannel(1, 2);
  const std::vector<OfflineClipLine> before = Project();
  const std::set<std::string> filesBefore = MediaFiles();

  Select(a);
  Select(b);
  Select(l);
  const int32_t undo = engine->GetUndoCount();
  ASSERT_TRUE(Render(u"gain:-3"));
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  // The new clips lie on top of the old ones.
  const std::vector<Ptr<SimpleClip>> copies{Made(0, a), Made(0, b)};
  ASSERT_TRUE(copies[0] && copies[1]);
  EXPECT_FALSE(a->IsSelected());
  EXPECT_EQ(copies[0]->GetMediaGuid(), copies[1]->GetMediaGuid());
  EXPECT_NE(copies[0]->GetMediaGuid(), a->GetMediaGuid());
  EXPECT_EQ(std::u16string(copies[0]->GetName()), u"x [Render: Gain -3]");
  const Ptr<SimpleClip> nl = Made(1, l), nr = Made(2, r);
  ASSERT_TRUE(nl && nr);
  EXPECT_EQ(nl->GetMediaGuid(), nr->GetMediaGuid());
  EXPECT_NE(nl->GetLinkGroup(), 0);
  EXPECT_NE(nl->GetLinkGroup(), group);
  EXPECT_EQ(nl->GetLinkGroup(), nr->GetLinkGroup());
  EXPECT_EQ(nl->GetChannel(), 0);
  EXPECT_EQ(nr->GetChannel(), 1);
  // Two new files: the copies' and the pair's.
  EXPECT_EQ(MediaFiles().size(), filesBefore.size() + 2);

  // A second process: the mark of the last one alone.
  for (const Ptr<SimpleClip>& c : copies) Select(c);
  ASSERT_TRUE(Render(u"reverse"));
  ASSERT_TRUE(Made(0, copies[0]));
  EXPECT_EQ(std::u16string(Made(0, copies[0])->GetName()), u"x [Render: Reverse]");

  ASSERT_TRUE(engine->Undo(1));
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(Project(), before);
}

TEST_F(OfflineProcessTest, NothingSelectedOrACancelLeavesTheProjectAndMediaAsTheyWere) {
  const std::filesystem::path mono = Sweep("cancel.wav", 48000, 1, 16, 300000);
  Ptr<SimpleClip> a = Place(mono, 0, 0, 0, 300000);
  Ptr<SimpleClip> b = Place(mono, 1, 0, 0, 100000);
  const int32_t undo = engine->GetUndoCount();
  const std::vector<OfflineClipLine> before = Project();
  const std::set<std::string> filesBefore = MediaFiles();

  ui.ClearAnswers();
  EXPECT_FALSE(registry.GetProcess(u"gain:-6")->ProcessSelectedClips(SAMPLE64(int64_t(0)), true));
  const std::vector<std::u16string> said = ui.Transcript();
  EXPECT_NE(std::find(said.begin(), said.end(), u"warning: No Clips Selected"), said.end());
  EXPECT_EQ(engine->GetUndoCount(), undo);

  // Two sounds: the second is cancelled half way, after the first was rendered whole.
  Select(a);
  Select(b);
  struct SmallBlocks : OfflineGain {
    SmallBlocks() : OfflineGain(-6) {}
    int32_t GetBlockSize() override { return 4096; }
  };
  Ptr<OfflineProcess> process(new SmallBlocks());
  ui.cancelAfter = 80;
  ui.PushAnswer(u"no");   // the first question: go on
  ui.PushAnswer(u"yes");  // the second: cancel
  EXPECT_FALSE(process->ProcessSelectedClips(SAMPLE64(int64_t(0)), true));
  EXPECT_EQ(Project(), before);
  EXPECT_EQ(MediaFiles(), filesBefore);
  EXPECT_EQ(engine->GetUndoCount(), undo);
}

/// Plays the held previewer in 512-sample blocks until `count` samples of its first
/// output are gathered (at the pace the cache thread keeps).
std::vector<float> OfflinePreviewPlay(Previewer& previewer, size_t count) {
  std::vector<float> got, a(512), b(512);
  float* outputs[2] = {a.data(), b.data()};
  while (got.size() < count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!previewer.IsNextBankReady() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    previewer.Process(nullptr, outputs);
    got.insert(got.end(), a.begin(), a.end());
  }
  got.resize(count);
  return got;
}

/// The 24-bit samples of a file's stretch as floats.
std::vector<float> OfflineFloats(const std::vector<int32_t>& samples) {
  std::vector<float> out;
  for (int32_t v : samples) out.push_back(float(v) / 8388608.0f);
  return out;
}

// The preview auditions the process on the clip under the play head on the current
// track and follows the play head: onto another clip, onto empty timeline (silent but
// still armed) and back; its input exhausted, it stops by itself.
TEST_F(OfflineProcessTest, PreviewFollowsThePlayHeadFromClipToClip) {
  Previewer previewer;
  previewer.SetBlockSize(512);
  Previewer::SetHeld(&previewer);
  struct Release {
    ~Release() { Previewer::SetHeld(nullptr); }
  } release;
  const std::filesystem::path a = Sweep("first.wav", 48000, 1, 24, 20000);
  const std::filesystem::path b = Sweep("second.wav", 48000, 1, 24, 50000);
  Place(a, 0, 0, 0, 20000);
  Place(b, 0, 100000, 10000, 30000);
  engine->SetCurrentTrack(engine->TypeIndexToTrackIndex(EditEngine::kAudio, 0));
  const Ptr<OfflineProcess> process = registry.GetProcess(u"gain:0");
  ASSERT_TRUE(process);

  // Nothing under the play head and no preview on: nothing starts.
  process->StartPreview(SAMPLE64(int64_t(50000)));
  EXPECT_FALSE(process->IsPreviewing());
  EXPECT_FALSE(OfflineEffects::IsPreviewTracking());

  process->StartPreview(SAMPLE64(int64_t(5000)));
  ASSERT_TRUE(process->IsPreviewing());
  EXPECT_TRUE(OfflineEffects::IsPreviewTracking());
  EXPECT_EQ(OfflinePreviewPlay(previewer, 20000), OfflineFloats(Raw(a.string(), 24, "")));

  // Empty timeline: the sound stops, the preview stays armed.
  process->UpdatePreviewSelection(SAMPLE64(int64_t(60000)));
  EXPECT_TRUE(previewer.WaitUntilIdle(10000));
  EXPECT_TRUE(process->IsPreviewing());
  EXPECT_TRUE(OfflineEffects::IsPreviewTracking());

  // The next clip: its own stretch of its file.
  process->UpdatePreviewSelection(SAMPLE64(int64_t(110000)));
  ASSERT_TRUE(previewer.IsActive());
  EXPECT_EQ(OfflinePreviewPlay(previewer, 30000), OfflineFloats(Raw(b.string(), 24, "trim 10000s 30000s")));
  // Its input exhausted, the preview ends once what was filled has played.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (previewer.IsActive() && std::chrono::steady_clock::now() < deadline) OfflinePreviewPlay(previewer, 512);
  EXPECT_FALSE(previewer.IsActive());

  process->StopPreview();
  EXPECT_FALSE(process->IsPreviewing());
  EXPECT_FALSE(OfflineEffects::IsPreviewTracking());
}

// A mono clip on a grouped track is auditioned with the clip beside it on the group's
// neighbouring track that starts with it, the upper track's on the first output.
TEST_F(OfflineProcessTest, AClipOnGroupedTracksPreviewsWithItsNeighbour) {
  Previewer previewer;
  previewer.SetBlockSize(512);
  Previewer::SetHeld(&previewer);
  struct Release {
    ~Release() { Previewer::SetHeld(nullptr); }
  } release;
  const std::filesystem::path left = Sweep("group-left.wav", 48000, 1, 24, 20000);
  const std::filesystem::path right = Sweep("group-right.wav", 48000, 1, 24, 30000);
  Place(left, 0, 10000, 0, 20000);
  Place(right, 1, 10000, 0, 25000);
  for (int t = 0; t < 2; ++t) engine->GetNthTrackOfType(EditEngine::kAudio, t)->SetSelected(true, nullptr);
  ASSERT_TRUE(engine->GroupSelectedTracks());
  ASSERT_TRUE(engine->GetNthTrackOfType(EditEngine::kAudio, 0)->IsInGroup());
  const Ptr<OfflineProcess> process = registry.GetProcess(u"gain:0");
  ASSERT_TRUE(process);
  for (int current : {0, 1}) {
    SCOPED_TRACE(current);
    engine->SetCurrentTrack(engine->TypeIndexToTrackIndex(EditEngine::kAudio, current));
    // The length of the clip the preview takes: the current track's.
    EXPECT_EQ(process->GetSourceLength(SAMPLE64(int64_t(15000))), current == 0 ? 20000 : 25000);
    process->StartPreview(SAMPLE64(int64_t(15000)));
    ASSERT_TRUE(previewer.IsActive());
    ASSERT_EQ(previewer.GetChannelCount(), 2);
    std::vector<float> got[2], a(512), b(512);
    float* outputs[2] = {a.data(), b.data()};
    while (got[0].size() < 20000) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!previewer.IsNextBankReady() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      previewer.Process(nullptr, outputs);
      got[0].insert(got[0].end(), a.begin(), a.end());
      got[1].insert(got[1].end(), b.begin(), b.end());
    }
    got[0].resize(20000);
    got[1].resize(20000);
    EXPECT_EQ(got[0], OfflineFloats(Raw(left.string(), 24, "")));
    EXPECT_EQ(got[1], OfflineFloats(Raw(right.string(), 24, "trim 0 20000s")));
    process->StopPreview();
  }
  // Ungrouped, the clip previews alone.
  engine->UngroupSelectedTracks();
  engine->SetCurrentTrack(engine->TypeIndexToTrackIndex(EditEngine::kAudio, 0));
  process->StartPreview(SAMPLE64(int64_t(15000)));
  EXPECT_EQ(previewer.GetChannelCount(), 1);
  process->StopPreview();
}

bool OfflineWaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// In the program the preview is asked for through the effects manager ("OfflineProcess"
// operation 1), and its UI thread moves the armed preview with the play head.
TEST_F(OfflineProcessTest, TheEffectsManagerMovesAnArmedPreviewWithThePlayHead) {
  const std::filesystem::path a = Sweep("rig-first.wav", 48000, 1, 24, 20000);
  const std::filesystem::path b = Sweep("rig-second.wav", 48000, 1, 24, 20000);
  Place(a, 0, 0, 0, 20000);
  Place(b, 0, 100000, 0, 20000);
  engine->SetCurrentTrack(engine->TypeIndexToTrackIndex(EditEngine::kAudio, 0));
  engine->SetCurrentTime(SAMPLE64(int64_t(5000)));
  EffectsRig rig(512, 1, true, true);
  ASSERT_TRUE(rig.dispatcher.DoAction(272));
  Previewer* previewer = Previewer::GetHeld();
  ASSERT_NE(previewer, nullptr);
  const Ptr<OfflineProcess> process = rig.effects->GetOfflineEffects().GetProcess(u"gain:0");
  ASSERT_TRUE(process);
  Ptr<Action> toggle = CreateAction(285);
  toggle->GetArguments()->SetParam1(u"gain:0");
  toggle->GetArguments()->SetParam2(1);
  ASSERT_TRUE(rig.dispatcher.Dispatch(toggle));
  ASSERT_TRUE(process->IsPreviewing());
  EXPECT_TRUE(previewer->IsActive());

  // Onto empty timeline: silent, still armed; onto the next clip: playing again.
  engine->SetCurrentTime(SAMPLE64(int64_t(60000)));
  EXPECT_TRUE(OfflineWaitFor([&] { return !previewer->IsActive(); }));
  EXPECT_TRUE(process->IsPreviewing());
  engine->SetCurrentTime(SAMPLE64(int64_t(110000)));
  EXPECT_TRUE(OfflineWaitFor([&] { return previewer->IsActive(); }));

  // The toggle again stops it, and the UI thread leaves it stopped.
  ASSERT_TRUE(rig.dispatcher.Dispatch(toggle));
  EXPECT_FALSE(process->IsPreviewing());
  EXPECT_FALSE(OfflineEffects::IsPreviewTracking());
  EXPECT_FALSE(previewer->IsActive());
}

// A process that gives no audio (one that refused its range) leaves nothing to put in the
// clip's place: the request says so and answers false, with no empty file, no clip
// replaced and no undo point.
TEST_F(OfflineProcessTest, AProcessThatGivesNoAudioReplacesNothing) {
  const std::filesystem::path mono = Sweep("silent.wav", 48000, 1, 16, 10000);
  Ptr<SimpleClip> clip = Place(mono, 0, 0, 0, 10000);
  Select(clip);
  struct Nothing : OfflineProcess {
    int32_t ProcessBlock(float* const*, int32_t, int32_t) override { return 0; }
  };
  Ptr<OfflineProcess> process(new Nothing());
  const std::set<std::string> filesBefore = MediaFiles();
  const int32_t undo = engine->GetUndoCount();
  ui.ClearAnswers();
  EXPECT_FALSE(process->ProcessSelectedClips(SAMPLE64(int64_t(0)), false));
  const std::vector<std::u16string> said = ui.Transcript();
  EXPECT_NE(std::find(said.begin(), said.end(), u"warning: Offline Processing: Offline Process gave no audio"),
            said.end());
  const std::vector<Ptr<SimpleClip>> now = Clips(0);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].get(), clip.get());
  EXPECT_EQ(MediaFiles(), filesBefore);
  EXPECT_EQ(engine->GetUndoCount(), undo);
}

// A process of an offline plug-in library renders through the library's plug-in, which
// reads its input through the host: the project's sample gain (0.5) is sox's vol 0.5.
// Version 1003 marks the clip with its own display name, version 1002 with its name.
TEST_F(OfflineProcessTest, ALibraryProcessRendersAndMarksTheClipWithItsDisplayName) {
  const std::filesystem::path offline = second.Path() / "Offline";
  std::filesystem::create_directories(offline);
  ::chmod(second.Path().c_str(), 0755);
  ::chmod(offline.c_str(), 0755);
  for (const char* library : {"orvix_sample_offline", "orvix_sample_offline_old"}) {
    const std::filesystem::path to = offline / (std::string(library) + ".so");
    std::filesystem::copy_file(std::filesystem::path(ORVIX_SAMPLE_OFFLINE_DIR) / (std::string(library) + ".so"), to);
    ::chmod(to.c_str(), 0644);
  }
  registry.ScanLibraries(offline.string());
  struct Case {
    const char16_t* process;
    const char* mark;
  };
  const Case cases[] = {{u"Sample Gain", "x [Render: Sample Gain (display)]"}, {u"Old Gain", "x [Render: Old Gain]"}};
  int track = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.process));
    const std::filesystem::path file = Sweep("lib" + std::to_string(track) + ".wav", 48000, 1, 16, 50000);
    Ptr<SimpleClip> clip = Place(file, track, 100000, 0, 50000);
    Select(clip);
    ASSERT_TRUE(Render(c.process));
    engine->DeselectAllClips();
    const Ptr<SimpleClip> made = Made(track, clip);
    ASSERT_TRUE(made);
    ASSERT_NE(made.get(), clip.get());
    EXPECT_EQ(plat::Utf16ToUtf8(made->GetName()), c.mark);
    const std::vector<int32_t> ours = Raw(FileOf(made), 16, "");
    const std::vector<int32_t> sox = Raw(file.string(), 16, "vol 0.5");
    EXPECT_LE(MaxDifference(ours, sox), 1);
    ++track;
  }
}

TEST(OfflineProcessNames, RenderMarkKeepsOnlyTheLastProcess) {
  EXPECT_EQ(OfflineProcess::RenderName(u"x", u"A"), u"x [Render: A]");
  EXPECT_EQ(OfflineProcess::RenderName(u"x [Render: A]", u"B"), u"x [Render: B]");
  EXPECT_EQ(OfflineProcess::RenderName(u"", u"B"), u" [Render: B]");
}

}  // namespace
