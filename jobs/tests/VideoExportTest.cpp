// The video export and import jobs: the settings texts of the panels, the chooser's
// ranges and panels, each panel's sink configuration and checks, the frame rendering
// paths, the export loop driven over a project of the edit engine into a sink that
// records what it is handed, and the import sources' base answers.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "engines/VAVEngine.h"
#include "formats/foreign/MpegExportDataSource.h"
#include "formats/foreign/MxfWrappedMpegExportSink.h"
#include "formats/foreign/SequentialBitmapExporter.h"
#include "formats/foreign/SequentialBitmapImporter.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "formats/foreign/VAVImportDataSource.h"
#include "formats/foreign/VideoExportSinks.h"
#include "formats/foreign/VmuExporter.h"
#include "jobs/CExportQuickTimeOptions.h"
#include "jobs/CExportSequentialBitmapsOptions.h"
#include "jobs/ExportFrameRenderer.h"
#include "jobs/ExportMpegOptions.h"
#include "jobs/ExportOptions.h"
#include "jobs/ExportOptionsBaseDialog.h"
#include "jobs/ExportToVideo.h"
#include "jobs/ExportVmuOptions.h"
#include "jobs/ImportVideo.h"
#include "media/store/SignalGeneratorVideoSource.h"
#include "mixer/Mixer.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/SamplePathTestSupport.h"
#include "video/FitVideoRect.h"

namespace {

using Fields = std::vector<std::u16string>;

/// Whether the user was told `text` (a line of the headless transcript holds it).
bool Told(const HeadlessUI& ui, const std::u16string& text) {
  // The text must lie within one transcript line; a message spread over two lines is not found.
  for (const std::u16string& line : ui.Transcript()) {
    if (line.find(text) != std::u16string::npos) return true;
  }
  return false;
}

TEST(ExportSettingsText, FieldsKeepTheirPlacesAndOldTextsStillRead) {
  // A "~" inside a path and an empty field no longer move the fields after them.
  const Fields fields = {u"C:\\PROGRA~1\\out^x.bmp", u"", u"1", u"720", u"576", u"2", u"7"};
  const std::u16string text = ExportOptionsBaseDialog::JoinSettingsFields(fields);
  EXPECT_EQ(ExportOptionsBaseDialog::SplitSettingsFields(text), fields) << plat::Utf16ToUtf8(text);
  // Texts written before the escape: fields joined by "~" as they were.
  struct Case {
    // A caret in an old text that begins no escape stays as it is, and an empty text gives no
    // fields at all, not one empty field.
    const char16_t* text;
    Fields fields;
  } cases[] = {
      {u"c:\\~0~0~0~0", {u"c:\\", u"0", u"0", u"0", u"0"}},
      {u"D:\\a.avi~**No Compression**~NA~1~1~640~480",
       {u"D:\\a.avi", u"**No Compression**", u"NA", u"1", u"1", u"640", u"480"}},
      {u"a^b", {u"a^b"}},
      {u"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExportOptionsBaseDialog::SplitSettingsFields(c.text), c.fields) << plat::Utf16ToUtf8(c.text);
  // The last argument is the fallback. It comes back for a field that is no number, for an empty
  // one and for an index past the end of the list.
  EXPECT_EQ(ExportOptionsBaseDialog::FieldNumber({u"12", u"x", u""}, 0, -1), 12);
  EXPECT_EQ(ExportOptionsBaseDialog::FieldNumber({u"12", u"x", u""}, 1, -1), -1);
  EXPECT_EQ(ExportOptionsBaseDialog::FieldNumber({u"12", u"x", u""}, 2, -1), -1);
  EXPECT_EQ(ExportOptionsBaseDialog::FieldNumber({u"12"}, 5, 50), 50);

  LogCapture log;
  char16_t buffer[ExportOptionsBaseDialog::kMaxSettingsText] = u"kept";
  // 600 characters do not fit. The refusal logs the caller's message and leaves the old text
  // whole, not cut short, so the previous settings survive.
  EXPECT_FALSE(ExportOptionsBaseDialog::StoreSettingsText(buffer, std::u16string(600, u'x'), "too long"));
  EXPECT_EQ(std::u16string(buffer), u"kept");
  EXPECT_TRUE(log.Contains("too long"));
  EXPECT_TRUE(ExportOptionsBaseDialog::StoreSettingsText(buffer, u"new", "too long"));
  EXPECT_EQ(ExportOptionsBaseDialog::SettingsText(buffer), u"new");
}

TEST(FitVideoRect, PicturesAreFramedByTheDisplayAspect) {
  // Aspect 0 keeps the source's own shape, 2 means 4:3 and 3 means 16:9; 1 and the unknown 7 fill
  // the frame. For 1920 x 1080 in 720 x 576 the picture is 720 * 9 / 16 = 405 rows high, and half
  // of the 171 left over, rounded down, puts its top at 85 and its bottom at 490.
  struct Case {
    VideoRect source, frame;
    int32_t aspect;
    VideoRect picture;
    bool bars;
  } cases[] = {
      // A 720 x 486 frame counts as 4:3: 666 wide, 167 pixels of bar on each side.
      {{0, 0, 720, 486}, {0, 0, 1000, 500}, 0, {167, 0, 833, 500}, true},
      {{0, 0, 1920, 1080}, {0, 0, 720, 576}, 0, {0, 85, 720, 490}, true},
      {{0, 0, 320, 240}, {0, 0, 640, 480}, 0, {0, 0, 640, 480}, false},
      {{0, 0, 100, 100}, {0, 0, 800, 600}, 2, {0, 0, 800, 600}, false},   // exactly 4:3
      {{0, 0, 100, 100}, {0, 0, 1000, 600}, 2, {100, 0, 900, 600}, true},
      {{0, 0, 100, 100}, {0, 0, 800, 600}, 3, {0, 75, 800, 525}, true},   // 16:9 letterboxes
      {{0, 0, 100, 100}, {0, 0, 800, 300}, 3, {0, 0, 800, 300}, false},   // wider than 16:9
      {{0, 0, 100, 100}, {0, 0, 800, 600}, 1, {0, 0, 800, 600}, false},
      {{0, 0, 100, 100}, {0, 0, 800, 600}, 7, {0, 0, 800, 600}, false},
  };
  for (const Case& c : cases) {
    const VideoFit fit = FitVideoRect(c.source, c.frame, c.aspect);
    EXPECT_EQ(fit.picture, c.picture) << c.aspect << " " << fit.picture.left << "," << fit.picture.top << ","
                                      << fit.picture.right << "," << fit.picture.bottom;
    EXPECT_EQ(fit.barsNeeded, c.bars) << c.aspect;
    // The sum is by area. In the 1920 x 1080 case 85 rows stay free above the picture and 86
    // below, and an odd leftover row must go to one of the bars or the total falls short.
    if (c.bars) {
      // The bars and the picture tile the frame.
      EXPECT_EQ(fit.firstBar.Width() * fit.firstBar.Height() + fit.secondBar.Width() * fit.secondBar.Height() +
                    fit.picture.Width() * fit.picture.Height(),
                c.frame.Width() * c.frame.Height());
    }
  }
}

/// A sink that keeps what the export loop hands it.
class RecordingSink : public VAVExportDataSink {
 public:
  // The path is ignored because nothing goes to disk; only the format code is kept, and GetFormat
  // gives it back.
  bool Initialise(const char16_t*, int32_t code) override {
    format = code;
    return true;
  }
  void SetFrameSize(int32_t w, int32_t h) override { width = w, height = h; }
  void GetFrameSize(int32_t* w, int32_t* h) override { *w = width, *h = height; }
  int32_t GetFormat() override { return format; }
  bool CapabilityFlag() override { return true; }
  bool SupportsAudio() override { return true; }
  // The count is of single 16-bit values with the channels interleaved, so one second of stereo at
  // 48000 adds 96000 entries. The answer 0 means success.
  int32_t NextAudio(const int16_t* samples, int32_t values) override {
    audio.insert(audio.end(), samples, samples + values);
    return 0;
  }
  int32_t SetAudioFormat(int32_t c, int32_t r, double ms) override {
    channels = c, rate = r, duration = ms;
    return 0;
  }
  // A caller may pass null for a value it does not want. The byte count covers one video frame's
  // time: 48000 Hz, 40 ms and 2 channels give 48000 * 40 * 2 * 2 / 1000 = 7680.
  void GetAudioFormat(int32_t* c, int32_t* r, double* ms, int32_t* bytes) override {
    if (c) *c = channels;
    if (r) *r = rate;
    if (ms) *ms = duration;
    if (bytes) *bytes = int32_t(double(rate) * duration * channels * 2 / 1000);
  }
  // The first frame is noted even when startResult makes the start fail.
  bool Start(double, int32_t, FRAME first, bool) override {
    startFrame = first.GetValue();
    return startResult;
  }
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t code, int32_t w, int32_t h, int32_t) override {
    frames.emplace_back(data, data + size);
    codes.push_back(code);
    (void)w, (void)h;
    // The frame is stored before the answer is worked out, so failAtFrame counts from 1 and the
    // failing frame is among those kept. At -1 it never matches, since the size is at least 1
    // here.
    return int32_t(frames.size()) == failAtFrame ? 1 : 0;
  }
  void SetRangeKind(int32_t kind) override { rangeKind = kind; }
  int32_t GetRangeKind() override { return rangeKind; }
  bool Stop() override {
    ++stops;
    return true;
  }
  void Abort() override { ++aborts; }
  void close() override { ++closes; }
  // Used between exports within one test. It clears the records and the planned failures and puts
  // the base class choices back, but leaves the frame size, the range kind and the audio format as
  // the last export set them.
  void Reset() {
    frames.clear(), codes.clear(), audio.clear();
    stops = aborts = closes = 0;
    startFrame = failAtFrame = -1;
    format = kExportBgra;
    startResult = true;
    SetFrameSelection(0);
    SetFrameInterval(1);
    SetExportAudio(false);
  }

  int32_t format = kExportBgra, width = 64, height = 48, rangeKind = 0;
  int32_t channels = 0, rate = 0, startFrame = -1, failAtFrame = -1;
  double duration = 0;
  bool startResult = true;
  int32_t stops = 0, aborts = 0, closes = 0;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int32_t> codes;
  std::vector<int16_t> audio;
};

// The window hooks are functions without captures, so they reach the fixture's sink through this
// global. It owns nothing, and is valid only between SetUp and TearDown.
RecordingSink* g_windowSink = nullptr;

/// The chooser's window: hands out the recording sink with the chooser's range.
bool HandOutRecordingSink(ExportOptions& chooser, VAVExportDataSink** sink) {
  // These three choices overwrite whatever a test set on the sink, so tests choose range and sound
  // through g_exportSettings. The frame selection and interval are not copied, so those are set on
  // the sink directly.
  g_windowSink->SetRangeKind(chooser.rangeKind);
  g_windowSink->SetExportAudio(chooser.audio);
  g_windowSink->SetColourConversion(chooser.colourConversion);
  *sink = g_windowSink;
  // True stands for OK; a window that returns false cancels the dialog.
  return true;
}

class VideoExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base directory is set first so that the start-up folders are made inside the temporary
    // folder.
    SetBaseDirectory(NativeToProgramPath((folder.Path() / "base").string()).c_str());
    CreateStartUpFolders();
    SetGlobalUI(&ui);
    // At 25 frames a second and the fixture's 48000 Hz, one frame is 1920 samples; the ranges in
    // the tests are built on this.
    SetSystemFrameRate(FrameRate(25, 1));
    edit = std::make_unique<EditEngine>();
    EditEngine::Install(edit.get());
    // The settings are a global, so each test starts from the defaults and not from what the test
    // before it chose.
    g_exportSettings = ExportSettings();
    g_windowSink = &sink;
    SetExportOptionsWindow(HandOutRecordingSink);
  }
  // The globals point into this fixture, so they are let go before its members die; the engine is
  // taken out of its global slot before it is deleted.
  void TearDown() override {
    SetExportOptionsWindow(nullptr);
    g_windowSink = nullptr;
    EditEngine::Install(nullptr);
    edit.reset();
    SetGlobalUI(nullptr);
    SetBaseDirectory(u"");
  }
  /// A project with a video track (a generated picture from frame `first` for `frames`
  /// frames) and two audio tracks of constant levels, both selected.
  void MakeProject(int32_t first, int32_t frames, bool videoTrack = true) {
    // A failed ASSERT in here returns from this helper only; the test that called it runs on with
    // a half-built project.
    ASSERT_TRUE(edit->NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
    if (videoTrack) {
      ASSERT_TRUE(edit->AddTrack(Ptr<VTrack>(new VideoTrack())));
      Ptr<VideoClip> clip(new VideoClip());
      Ptr<SignalGeneratorVideoSource> source(new SignalGeneratorVideoSource());
      // The source is longer than the clips the tests cut from it, so the clip's duration sets the
      // length of the picture.
      source->SetNumFrames(1000);
      source->SetOnline(true);
      clip->SetStart(SAMPLE64(FRAME(first)));
      clip->SetFrameRate(FrameRate(25, 1));
      clip->SetVideoSource(Ptr<VVideoSource>(source));
      clip->SetDuration(SAMPLE64(FRAME(frames)));
      // Track 0 is the video track because it is added before the audio tracks. Without it, track
      // 0 is an audio track.
      ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(clip), edit->GetTrack(0), false, true, false, false));
    }
    for (int32_t t = 0; t < 2; ++t) {
      Ptr<VTrack> track(new AudioTrack());
      ASSERT_TRUE(edit->AddTrack(track));
      track->SetSelected(true, nullptr);
      // Ten seconds of one constant level per track, more than the longest clip here, which is 50
      // frames or two seconds. The levels differ in size and sign, so a mixed value tells which
      // track it came from.
      Ptr<MemorySound> sound(new MemorySound(std::vector<float>(48000 * 10, t == 0 ? 0.25f : -0.5f), 48000));
      sound->SetOnline(true);
      Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
      clip->SetStart(SAMPLE64(FRAME(first)));
      clip->SetDuration(SAMPLE64(FRAME(frames)));
      ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(clip), track, false, true, false, false));
    }
  }
  bool Export(VideoExportReport* report = nullptr) {
    // The play head is left at its default; a test that needs it elsewhere builds its own context.
    VideoExportContext context;
    context.edit = edit.get();
    context.mixer = Ptr<Mixer>(new Mixer());
    return ExportToVideo(context, report);
  }

  ScopedTempFolder folder{"orvix-vexport"};
  ScopedSampleRate rate{48000};
  HeadlessUI ui;
  std::unique_ptr<EditEngine> edit;
  RecordingSink sink;
};

TEST_F(VideoExportTest, RangesCountFramesByTheThreeSampleRule) {
  MakeProject(0, 50);
  // Out points are in samples, 1920 to a frame. 48000 is exactly 25 frames; 2 samples more are
  // dropped as rounding, while 4 more start a 26th frame.
  struct Case {
    int64_t out;
    size_t frames;
  } cases[] = {{48000, 25}, {48002, 25}, {48004, 26}, {1920, 1}};
  for (const Case& c : cases) {
    sink.Reset();
    edit->SetInPoint(SAMPLE64(int64_t(0)));
    edit->SetOutPoint(SAMPLE64(c.out));
    // Kind 2 is the stretch from the in point to the out point, kind 0 below the whole project.
    g_exportSettings.what = 2;
    VideoExportReport report;
    ASSERT_TRUE(Export(&report)) << c.out;
    EXPECT_EQ(sink.frames.size(), c.frames) << c.out;
    EXPECT_EQ(sink.stops, 1);
    EXPECT_EQ(sink.closes, 1);
    EXPECT_EQ(sink.aborts, 0);
  }
  // The whole project, from a clip that starts at frame 10.
  edit->NewProject(false, 0);
  MakeProject(10, 20);
  sink.Reset();
  g_exportSettings.what = 0;
  ASSERT_TRUE(Export());
  // The project's range begins with its first clip and not at time zero, so the ten empty frames
  // ahead of it are not exported.
  EXPECT_EQ(sink.frames.size(), 20u);
  EXPECT_EQ(sink.startFrame, 10);
}

TEST_F(VideoExportTest, RefusalsBeforeTheSinkStarts) {
  LogCapture log;
  // Only audio tracks here, which is a different refusal from the empty video track that follows.
  MakeProject(0, 10, false);
  EXPECT_FALSE(Export());
  EXPECT_TRUE(Told(ui, u"No video Tracks was found in this project"));
  edit->NewProject(false, 0);
  ASSERT_TRUE(edit->NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
  ASSERT_TRUE(edit->AddTrack(Ptr<VTrack>(new VideoTrack())));
  EXPECT_FALSE(Export());
  EXPECT_TRUE(Told(ui, u"Nothing to export !"));
  EXPECT_TRUE(sink.frames.empty());

  edit->NewProject(false, 0);
  MakeProject(0, 10);
  // The window does not touch the sink's format, so this code reaches the export loop unchanged.
  sink.format = 13;
  EXPECT_FALSE(Export());
  EXPECT_TRUE(log.Contains("ExportToVideo - format 13 is not supported"));
  sink.format = kExportBgra;
  sink.startResult = false;
  EXPECT_FALSE(Export());
  // The sink is not reset before this line, so this is a running total for the exports above;
  // adding a refused export there can change it.
  EXPECT_EQ(sink.aborts, 2);
  EXPECT_TRUE(Told(ui, u"Could not start export. Check that the file is write-able"));
  // A sink set to the clip range with no clip under the play head.
  sink.Reset();
  // This window skips the chooser's own choice and forces kind 1, the clip range. The chooser
  // would move away from a range that is not available, and the export's own check would not be
  // reached.
  SetExportOptionsWindow([](ExportOptions&, VAVExportDataSink** handed) {
    g_windowSink->SetRangeKind(1);
    *handed = g_windowSink;
    return true;
  });
  VideoExportContext context;
  context.edit = edit.get();
  // The clip covers frames 0 to 9, so frame 500 lies well past it.
  context.playHead = SAMPLE64(FRAME(500));
  EXPECT_FALSE(ExportToVideo(context, nullptr));
  EXPECT_TRUE(Told(ui, u"No video clip is selected to export"));
}

TEST_F(VideoExportTest, FrameSelectionIntervalsAndLocators) {
  MakeProject(0, 50);
  // An interval of 0 is taken as 1.
  sink.SetFrameSelection(1);
  sink.SetFrameInterval(0);
  ASSERT_TRUE(Export());
  EXPECT_EQ(sink.frames.size(), 50u);
  sink.Reset();
  sink.SetFrameSelection(1);
  sink.SetFrameInterval(10);
  ASSERT_TRUE(Export());
  // Every tenth of 50 frames makes 5.
  EXPECT_EQ(sink.frames.size(), 5u);
  // Locator frames only, each once, in time order; none in the range writes nothing.
  sink.Reset();
  sink.SetFrameSelection(2);
  ASSERT_TRUE(Export());
  EXPECT_TRUE(sink.frames.empty());
  // With no locator to write, the export still reports success, but the sink is neither stopped
  // nor aborted.
  EXPECT_EQ(sink.stops + sink.aborts, 0);
  // Frame 30 is marked twice and must go out once; frame 70 lies beyond the 50 frames of the
  // range.
  for (int32_t f : {30, 5, 30, 70}) {
    Ptr<VideoLocator> l(new VideoLocator());
    l->SetTime(SAMPLE64(FRAME(f)));
    l->SetName(plat::Utf8ToUtf16("L" + std::to_string(f)).c_str());
    edit->AddLocator(Ptr<Locator>(l), false);
  }
  // A plain locator inside the range does not count, only a VideoLocator does. That leaves frames
  // 5 and 30.
  Ptr<Locator> plain(new Locator());
  plain->SetTime(SAMPLE64(FRAME(12)));
  edit->AddLocator(plain, false);
  ASSERT_TRUE(Export());
  EXPECT_EQ(sink.frames.size(), 2u);
  // Start is given the first frame of the range, not the first locator's frame, which is 5.
  EXPECT_EQ(sink.startFrame, 0);
}

TEST_F(VideoExportTest, SoundOfTheSelectedTracksMixesBesideEachFrame) {
  MakeProject(0, 25);
  g_exportSettings.audio = true;
  VideoExportReport report;
  ASSERT_TRUE(Export(&report));
  EXPECT_EQ(report.audioChannels, 2);
  EXPECT_EQ(sink.channels, 2);
  EXPECT_EQ(sink.rate, 48000);
  // 25 frames last one second: 48000 samples for each of two channels.
  ASSERT_EQ(sink.audio.size(), size_t(48000 * 2));
  // The clips' own fades shape only their edges: the middle is each track's level.
  EXPECT_EQ(sink.audio[2 * 24000], int16_t(0.25 * 32768));
  EXPECT_EQ(sink.audio[2 * 24000 + 1], int16_t(-0.5 * 32768));
  // Calling rfind with position 0 and comparing with 0 tests for a prefix; the rest of the text is
  // left open.
  EXPECT_EQ(report.progressText.rfind(u"Export Video/Audio: 2 tracks<", 0), 0u);
  // No selected track: no sound.
  for (int32_t i = 0; i < edit->GetTrackCount(); ++i) edit->GetTrack(i)->SetSelected(false, nullptr);
  sink.Reset();
  // Reset turned sound off on the sink, but the window copies the chooser's choice onto it again.
  // The missing sound therefore comes from the tracks not being selected.
  ASSERT_TRUE(Export(&report));
  EXPECT_TRUE(sink.audio.empty());
  EXPECT_EQ(report.progressText, u"Export Video");
}

TEST_F(VideoExportTest, AFailedFrameStopsTheSinkAndKeepsTheFramesWritten) {
  MakeProject(0, 30);
  sink.failAtFrame = 4;
  VideoExportReport report;
  // A frame that fails midway does not make the export return false; only report.failed tells. The
  // sink is stopped, not aborted, so that what was written stays.
  ASSERT_TRUE(Export(&report));
  EXPECT_TRUE(report.failed);
  EXPECT_EQ(sink.frames.size(), 4u);
  EXPECT_EQ(sink.stops, 1);
  EXPECT_EQ(sink.aborts, 0);
  // A second export while one runs is refused: the flag is down again afterwards.
  EXPECT_FALSE(IsVideoExportRunning());
}

TEST_F(VideoExportTest, RenderingPathsAndTheirRows) {
  MakeProject(0, 5);
  const Ptr<VTrack> track = edit->GetTrack(0);
  ExportFrameRenderer renderer(Ptr<VAVEngine>(), track, track->GetPlaylist());
  // The format and the colour choice pick the path: a nonzero colour choice takes the conversion,
  // 0 takes the display for BGR. UYVY needs 2 bytes a pixel, BGR 3 and BGRA 4, and a DV sink is
  // handed UYVY rows when the source holds no DV.
  struct Case {
    int32_t format, colour;
    ExportFrameRenderer::Path path;
    int32_t bytes;
  } cases[] = {
      {kExportUyvy, 0, ExportFrameRenderer::Path::kUyvy, 720 * 576 * 2},
      {kExportBgr24, 1, ExportFrameRenderer::Path::kConversion, 720 * 576 * 3},
      {kExportBgr24, 0, ExportFrameRenderer::Path::kDisplay, 720 * 576 * 3},
      {kExportBgra, 3, ExportFrameRenderer::Path::kConversion, 720 * 576 * 4},
      {kExportBgra, 0, ExportFrameRenderer::Path::kDisplay, 720 * 576 * 4},
      {kExportDv625, 0, ExportFrameRenderer::Path::kUyvy, 720 * 576 * 2},  // not DV at the source
  };
  std::vector<std::vector<uint8_t>> bgr;
  for (const Case& c : cases) {
    // A new sink for each case, so that frames[0] belongs to the case being checked.
    RecordingSink s;
    s.format = c.format;
    s.SetFrameSize(720, 576);
    ASSERT_TRUE(renderer.ExportOneFrame(FRAME(2), &s, c.colour)) << c.format;
    EXPECT_EQ(renderer.GetLastPath(), c.path) << c.format;
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(int32_t(s.frames[0].size()), c.bytes) << c.format;
    EXPECT_FALSE(renderer.WasLastFrameBlack());
    if (c.format == kExportBgr24) bgr.push_back(s.frames[0]);
  }
  // The generated bars grow brighter to the right and are the same on every row, so
  // the rows' order shows only in a picture that differs top to bottom: compare the
  // two 24-bit pictures, which hold the same pixels.
  ASSERT_EQ(bgr.size(), 2u);
  // The second index is 2157, the first byte of the last pixel in the same row. Entry 0 came
  // through the conversion and entry 1 through the display, following the order of the cases.
  EXPECT_LT(bgr[0][0], bgr[0][720 * 3 - 3]);
  EXPECT_EQ(bgr[0], bgr[1]);
  // A gap exports black, and a frame of another size is resized to the export's.
  RecordingSink s;
  s.format = kExportUyvy;
  s.SetFrameSize(360, 288);
  ASSERT_TRUE(renderer.ExportOneFrame(FRAME(2), &s, 0));
  EXPECT_EQ(s.frames[0].size(), size_t(360 * 288 * 2));
  // Frame 200 is past the five frames of the clip, so there is no picture under it.
  ASSERT_TRUE(renderer.ExportOneFrame(FRAME(200), &s, 0));
  EXPECT_TRUE(renderer.WasLastFrameBlack());
  // UYVY starts with a chroma byte and then a luma byte; video black is 0x80 for chroma and 0x10
  // for luma.
  EXPECT_EQ(s.frames[1][0], 0x80);
  EXPECT_EQ(s.frames[1][1], 0x10);
  // An MPEG sink whose source is no MPEG gets nothing from the display.
  LogCapture log;
  s.format = kExportD10_625;
  // The size goes back to the full frame, so the refusal is about the format and not about the
  // half-size picture used above.
  s.SetFrameSize(720, 576);
  EXPECT_FALSE(renderer.ExportOneFrame(FRAME(2), &s, 0));
  EXPECT_TRUE(log.Contains("Error unsupported export format: 11"));
}

TEST_F(VideoExportTest, TheChooserMovesToAnAvailableRange) {
  ExportRange project, clip, inOut;
  clip.valid = true;
  clip.first = FRAME(100);
  clip.end = FRAME(150);
  // The end frame is not part of the range: 150 - 100 = 50. A range left at its defaults counts 0.
  EXPECT_EQ(clip.GetFrameCount(), 50);
  EXPECT_EQ(project.GetFrameCount(), 0);
  ExportOptions chooser;
  chooser.SetSourceInfo(720, 576, project, clip, inOut);
  // The chosen range, in to out, is not valid, and neither is the project; only the clip is, so
  // OnInitDialog must end on kind 1.
  chooser.rangeKind = 2;
  chooser.format = 9;  // not a format: the native panel
  chooser.OnInitDialog();
  EXPECT_EQ(chooser.GetFormat(), ExportOptions::kNative);
  EXPECT_EQ(chooser.rangeKind, 1);
  EXPECT_EQ(std::u16string(chooser.GetRangeLabel(0)), u"Project is too big");
  EXPECT_EQ(std::u16string(chooser.GetRangeLabel(2)), u"In to Out - not set");
  EXPECT_FALSE(chooser.GetRangeAvailability(0));
  EXPECT_TRUE(chooser.GetRangeAvailability(1));
  EXPECT_NE(chooser.GetRangeText().find(u"= 50 frames"), std::u16string::npos);
  // The native panel's sink takes no sound; its colour choice is not offered.
  EXPECT_EQ(chooser.GetAudioText(), u"Audio cannot be exported");
  EXPECT_FALSE(chooser.AreColourChoicesEnabled());
  // An MPEG panel allows the current clip only: without a clip nothing is available.
  ExportOptions mpeg;
  ExportRange all;
  all.valid = true;
  all.end = FRAME(10);
  // The project and the in to out stretch are both valid here, so only the panel's own limit to
  // the clip can disable OK.
  mpeg.SetSourceInfo(720, 576, all, ExportRange(), all);
  mpeg.format = ExportOptions::kMpeg;
  mpeg.OnInitDialog();
  EXPECT_FALSE(mpeg.IsOkEnabled());
  EXPECT_EQ(mpeg.OnOK(), nullptr);
}

TEST_F(VideoExportTest, CancelSavesTheFourChoices) {
  // The window alters two choices and then cancels, leaving the sink pointer untouched.
  SetExportOptionsWindow([](ExportOptions& chooser, VAVExportDataSink**) {
    chooser.format = ExportOptions::kBitmap;
    chooser.colourConversion = 2;
    return false;
  });
  ExportRange project;
  project.valid = true;
  project.end = FRAME(25);
  g_exportSettings.format = ExportOptions::kNative;
  // Cancelling hands back no sink, yet the changed format and colour choice are written to the
  // settings.
  EXPECT_EQ(RunExportOptionsDialog(720, 576, project, ExportRange(), ExportRange()), nullptr);
  EXPECT_EQ(g_exportSettings.format, ExportOptions::kBitmap);
  EXPECT_EQ(g_exportSettings.yCrCbToRgbAlgorithm, 2);
}

TEST_F(VideoExportTest, PanelsConfigureTheirSinks) {
  StartVideoExportSinks();
  // Bitmaps: the locator frames go out one by one whatever interval is kept, and an
  // interval of 0 exports every frame.
  std::memset(g_exportSettings.bmpOptions, 0, sizeof g_exportSettings.bmpOptions);
  // The path comes first and the interval, 7, last; the two fields holding 2 are the digits index
  // and the frame selection.
  ExportOptionsBaseDialog::StoreSettingsText(g_exportSettings.bmpOptions, u"C:\\x\\f.bmp~2~0~0~0~2~7", "");
  CExportSequentialBitmapsOptions bitmaps;
  bitmaps.LoadSettings();
  EXPECT_EQ(bitmaps.GetDigitsIndex(), 2);
  EXPECT_EQ(bitmaps.GetFrameSelection(), 2);
  EXPECT_EQ(bitmaps.GetInterval(), 7);
  SequentialBitmapExporter& bmp = SequentialBitmapExporter::Instance();
  ASSERT_EQ(bitmaps.GetExporter(), &bmp);
  EXPECT_EQ(bmp.GetFrameSelection(), 2);
  EXPECT_EQ(bmp.GetFrameInterval(), 1);
  // The panel keeps an index into its list of digit counts, not the count itself; index 2 stands
  // for six digits.
  EXPECT_EQ(bmp.GetNumberOfDigits(), 6);
  bitmaps.SetFrameSelection(1);
  bitmaps.SetInterval(0);
  ASSERT_EQ(bitmaps.GetExporter(), &bmp);
  EXPECT_EQ(bmp.GetFrameInterval(), 1);
  bitmaps.SetPath(u"");
  // An empty path yields no exporter, and the reason is kept for GetMessage.
  EXPECT_EQ(bitmaps.GetExporter(), nullptr);
  EXPECT_EQ(bitmaps.GetMessage(), u"No filename specified.");

  // Native video: DV only at 25 and 29.97 frames a second, with its own extension.
  SetSystemFrameRate(FrameRate(24, 1));
  // The stored text asks for DV, which 24 frames a second does not allow, so the panel must fall
  // back to format 0 when it loads.
  ExportOptionsBaseDialog::StoreSettingsText(g_exportSettings.orvixOptions, u"C:\\x\\a.dif~1~0~0~0", "");
  {
    ExportVmuOptions film;
    film.LoadSettings();
    EXPECT_FALSE(film.IsDvAllowed());
    EXPECT_EQ(film.GetFormat(), 0);
  }
  SetSystemFrameRate(FrameRate(25, 1));
  ExportVmuOptions vmu;
  EXPECT_EQ(vmu.GetDvLabel(), u"Dv 25 PAL .dif");
  vmu.SetPath(u"C:\\x\\a.vmu");
  vmu.SetFormat(1);
  // Changing to DV swaps the .vmu extension for .dif. A path without an extension, as tried next,
  // is left alone.
  EXPECT_EQ(vmu.GetPath(), u"C:\\x\\a.dif");
  vmu.SetPath(u"C:\\x\\noext");
  vmu.SetFormat(0);
  EXPECT_EQ(vmu.GetPath(), u"C:\\x\\noext");
  vmu.SetFormat(1);
  ASSERT_NE(vmu.GetExporter(), nullptr);
  int32_t w = 0, h = 0;
  // GetExporter has set up the shared exporter from the panel: at 25 frames a second DV means 720
  // x 576 and the 625-line format.
  VmuExporter::Instance().GetFrameSize(&w, &h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(VmuExporter::Instance().GetFormat(), kExportDv625);

  // QuickTime: "Lossless" only for a lossless codec.
  CExportQuickTimeOptions movie;
  int32_t lossless = -1, lossy = -1;
  // The conditional picks which variable is assigned, so each ends with the index of the last
  // codec of its kind, or stays -1 when there is none.
  for (size_t i = 0; i < movie.GetCodecs().size(); ++i) (movie.GetCodecs()[i].lossless ? lossless : lossy) = int32_t(i);
  ASSERT_GE(lossless, 0);
  ASSERT_GE(lossy, 0);
  movie.SelectCodec(lossy);
  EXPECT_EQ(movie.GetQualityItems().size(), 5u);
  movie.SelectCodec(lossless);
  ASSERT_EQ(movie.GetQualityItems().size(), 6u);
  EXPECT_EQ(movie.GetQualityItems()[5], u"Lossless");
  // The steps are 256 apart, except that index 4 gives 1023, since 1024 is the QuickTime value for
  // lossless. An index outside 0 to 5 gives 0.
  const int32_t qualities[][2] = {{0, 0}, {1, 256}, {2, 512}, {3, 768}, {4, 1023}, {5, 1024}, {6, 0}, {-1, 0}};
  for (const auto& q : qualities) EXPECT_EQ(CExportQuickTimeOptions::QualityToCodecQuality(q[0]), q[1]);
  // A key frame distance of 0 is raised to 1.
  movie.SetKeyFrameText(u"0");
  EXPECT_EQ(movie.GetKeyFrameText(), u"1");
  StopVideoExportSinks();
}

TEST_F(VideoExportTest, MpegSinksTakeTheirOwnFrameSizesOnly) {
  MpegExportDataSource mpeg;
  EXPECT_EQ(mpeg.GetFrameSelection(), 0);
  EXPECT_EQ(mpeg.GetFrameInterval(), 1);
  EXPECT_FALSE(mpeg.GetExportAudio());
  EXPECT_EQ(mpeg.GetColourConversion(), 0);
  // 720 x 480 is the 525-line size, so the 625-line format must be refused and the 525-line one
  // taken.
  mpeg.SetFrameSize(720, 480);
  EXPECT_FALSE(mpeg.Initialise(u"C:\\a.mpg", kExportD10_625));
  EXPECT_EQ(mpeg.GetFormat(), kExportD10_625) << "a refusal changes nothing";
  EXPECT_TRUE(mpeg.GetPath().empty());
  EXPECT_TRUE(mpeg.Initialise(u"C:\\a.mpg", kExportD10_525));
  EXPECT_EQ(mpeg.GetFormat(), kExportD10_525);
  int32_t bytes = 0;
  mpeg.SetAudioFormat(2, 48000, 40.0);
  // Values that are not wanted may be null. One frame of 40 ms is 1920 samples, and 1920 * 2
  // channels * 2 bytes is 7680.
  mpeg.GetAudioFormat(nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(bytes, 7680);
  // The D-10 sink refuses frames of the other size at once.
  D10ExportDataSource d10;
  d10.SetFrameSize(720, 480);
  EXPECT_FALSE(d10.Initialise(u"C:\\a.mxf", kExportD10_625));
  d10.close();
}

TEST_F(VideoExportTest, MpegPanelsCheckTheClipUnderThePlayHead) {
  ExportOptions chooser;
  ExportRange none, clip;
  chooser.SetSourceInfo(720, 576, none, none, none);
  ExportMpegOptions noChooser(nullptr);
  EXPECT_EQ(noChooser.Validate(), u"No Clip info");
  ExportMpegOptions mpeg(&chooser);
  // The checks run in a fixed order and the first failure gives the message, so each step below
  // cures one complaint and meets the next.
  EXPECT_EQ(mpeg.Validate(), u"Video clip not found at playhead");
  clip.valid = true;
  clip.clip = Ptr<VClip>(new SimpleClip());
  chooser.SetSourceInfo(720, 576, none, clip, none);
  EXPECT_EQ(mpeg.Validate(), u"Clip is not a video clip");
  Ptr<VideoClip> video(new VideoClip());
  clip.clip = Ptr<VClip>(video);
  chooser.SetSourceInfo(720, 576, none, clip, none);
  EXPECT_EQ(mpeg.Validate(), u"video media is offline");
  // The chooser needs no new SetSourceInfo here: its range refers to this same clip object, so the
  // source is seen at the next Validate.
  video->SetVideoSource(Ptr<VVideoSource>(new SignalGeneratorVideoSource()));
  EXPECT_EQ(mpeg.Validate(), u"Media is not IMX Mpeg");
  ExportD10Options d10(&chooser);
  {
    // The rate is 44100 only inside this block. The D10 panel checks it before the media, and once
    // it is 48000 again the media's message comes through.
    ScopedSampleRate cd(44100);
    EXPECT_EQ(d10.Validate(), u"D10 export: Sample Rate is not 48000");
  }
  EXPECT_EQ(d10.Validate(), u"Media is not IMX Mpeg");
  ExportLongGopMpegOptions lgop(&chooser);
  // A single sample of offset already counts as an edit of the clip's head.
  video->SetSourceOffset(SAMPLE64(int64_t(1)));
  EXPECT_EQ(lgop.Validate(), u"The video clip must not be edited: Use Restore Head");
  video->SetSourceOffset(SAMPLE64(int64_t(0)));
  EXPECT_EQ(lgop.Validate(), u"Could not find filename of clip");
  EXPECT_EQ(mpeg.MakeSettingsText(), u"c:\\~0~0~0~0");
  EXPECT_TRUE(mpeg.IsRangeAllowed(1));
  EXPECT_FALSE(mpeg.IsRangeAllowed(0));
}

/// A source with nothing but its pure operations.
class BareSource : public VAVImportDataSource {
 public:
  bool Open(const char16_t*, int32_t, const ImportRect*, bool) override { return false; }
  int32_t GetNativeFormat() override { return 0; }
  const uint8_t* GetNextFrameVideo(int32_t) override { return nullptr; }
  void SetRange(int32_t, int32_t) override {}
};

TEST(VideoImportSources, BaseAnswersAndTheBitmapImporter) {
  BareSource bare;
  EXPECT_EQ(bare.GetFrameRate(), 25.0);
  EXPECT_TRUE(bare.HasFrameRate());
  char16_t name[260] = u"x";
  // The base answer is false, and it also empties the caller's buffer so that old text is not
  // taken for a name.
  EXPECT_FALSE(bare.GetSourceFileName(name));
  EXPECT_EQ(name[0], 0);
  EXPECT_FALSE(bare.SupportsFormat(0));
  EXPECT_FALSE(bare.CanSeek());
  // The base accepts an audio file name but cannot finish the audio.
  EXPECT_TRUE(bare.SetAudioOutputFile(u"C:\\a.wav"));
  EXPECT_FALSE(bare.FinishAudio(u"C:\\a.wav", nullptr));
  bare.SetRgbToYCbCrAlgorithm(2);
  EXPECT_EQ(bare.GetRgbToYCbCrAlgorithm(), 2);
  SequentialBitmapImporter bitmaps;
  EXPECT_EQ(bitmaps.GetNumFrames(), 0);
  EXPECT_EQ(bitmaps.GetFramesLeft(), 0);
  EXPECT_EQ(std::u16string(bitmaps.GetTypeName()), u"Sequential Bitmap Files");
  // The readers by extension; native files need none.
  for (const char16_t* e : {u".vmu", u".vmj", u".vmh", u".dif", u".dv"})
    EXPECT_EQ(ImportVideo::MakeImportSource(e), nullptr) << plat::Utf16ToUtf8(e);
  EXPECT_EQ(std::u16string(ImportVideo::MakeImportSource(u".omf")->GetTypeName()), u"OMF Video");
  EXPECT_EQ(std::u16string(ImportVideo::MakeImportSource(u".bmp")->GetTypeName()), u"Sequential Bitmap Files");
  EXPECT_EQ(std::u16string(ImportVideo::MakeImportSource(u".mov")->GetTypeName()), u"Quicktime Video");
  // 512 MiB stay free.
  constexpr int64_t MiB = 1 << 20;
  // The first argument is the size needed, the second the space free: 1000 - 600 leaves 400 MiB,
  // below the reserve, while 1000 - 400 leaves 600.
  EXPECT_FALSE(ImportVideo::HasRoomFor(600 * MiB, 1000 * MiB));
  EXPECT_TRUE(ImportVideo::HasRoomFor(400 * MiB, 1000 * MiB));
}

}  // namespace

// A file imported by name (the menu's import once its file is chosen, a drop) reads that
// file alone: the one imported before is not opened again, so nothing is said about it
// even when it no longer reads.
TEST_F(VideoExportTest, AnImportByNameDoesNotReadTheFileImportedBefore) {
  const std::filesystem::path first = folder.Path() / "first.bmp", second = folder.Path() / "second.bmp";
  for (const std::filesystem::path& file : {first, second}) {
    // One blue frame of 64 x 48 as a 24-bit bitmap; the path is quoted for the shell.
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=blue:s=64x48 -frames:v 1 "
                             "-pix_fmt bgr24 '" + file.string() + "'";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg could not make the bitmaps";
  }
  // Without a media store the import stops at its sink, after noting the file.
  EXPECT_FALSE(ImportVideo::ImportFile(Ptr<VAudioEngine>(), NativeToProgramPath(first.string()),
                                       SAMPLE64::Undefined(), 0));
  ASSERT_EQ(ImportVideo::GetLastImportedFile(), NativeToProgramPath(first.string()));
  // The temporary stream closes at the end of the statement, so the file is already unreadable as
  // a bitmap when the next import runs. Opening it again would produce the message checked for
  // below.
  std::ofstream(first, std::ios::trunc) << "no longer a bitmap";
  ui.ClearAnswers();
  EXPECT_FALSE(ImportVideo::ImportFile(Ptr<VAudioEngine>(), NativeToProgramPath(second.string()),
                                       SAMPLE64::Undefined(), ImportVideo::kDropAskSound));
  // Reaching the sink's message shows that the second file itself was read.
  EXPECT_TRUE(Told(ui, u"Could not create a valid data sink"));
  EXPECT_FALSE(Told(ui, u"Could not open file"));
  // The dialog still opens on the last file, and says when it no longer reads.
  ASSERT_EQ(ImportVideo::GetLastImportedFile(), NativeToProgramPath(second.string()));
  std::ofstream(second, std::ios::trunc) << "no longer a bitmap";
  ImportVideo dialog{Ptr<VAudioEngine>()};
  dialog.OnInitDialog();
  EXPECT_TRUE(Told(ui, u"Could not open file"));
}
