// The format panels of the video export chooser in their windows: each format shows its
// panel with the ranges and sound it allows; options chosen in the AVI, QuickTime,
// bitmap and native panels reach the files the export writes, as ffprobe reads them
// back; the MPEG, D-10 and long-GOP panels re-wrap MXF clips ffmpeg made, picture for
// picture, and say why a clip under the play head cannot go, keeping the chooser open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "formats/foreign/VAVExportDataSink.h"
#include "formats/foreign/VideoExportSinks.h"
#include "gui/dialogs/ExportOptionPanels.h"
#include "gui/dialogs/ExportOptionsDlg.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/dialogs/tests/MediaDriveTestSupport.h"
#include "gui/draw/testing/GuiTest.h"
#include "jobs/ExportOptions.h"
#include "jobs/ExportOptionsBaseDialog.h"
#include "jobs/ExportToVideo.h"
#include "jobs/ImportVideo.h"
#include "media/store/SignalGeneratorVideoSource.h"
// Qt's "slots" keyword would clash with a member of the mixer.
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

// The cast gives null for a control that is no button, and callers use the result unchecked, so
// the id must name a button below the given window.
QAbstractButton* PanelButton(QWidget* dialog, int id) {
  return qobject_cast<QAbstractButton*>(FindControl(dialog, id));
}
QLineEdit* PanelLine(QWidget* dialog, int id) { return qobject_cast<QLineEdit*>(FindControl(dialog, id)); }
QString PanelText(QWidget* dialog, int id) { return qobject_cast<QLabel*>(FindControl(dialog, id))->text(); }

/// The MD5 of the MPEG-2 picture stream of a file, as ffmpeg copies it out.
std::string PictureEssence(const std::filesystem::path& file) {
  // The stream is copied, not encoded again, so two files holding the same coded pictures give the
  // same sum whatever container they are in. Error text is kept out of the pipe because it would
  // otherwise end up in the sum.
  const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() +
                              "' -map 0:v -c copy -f mpeg2video - 2>/dev/null | md5sum";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
    pclose(pipe);
  }
  // md5sum prints 32 hex digits and then a name; the name is cut off so that sums compare equal.
  // If the pipe could not be opened, the result is empty.
  return out.substr(0, 32);
}

// The shell returns a non-zero status for a program it cannot find, so a quiet version call tells
// whether the tests that need the program can run.
bool PanelsHaveProgram(const char* name) {
  return std::system((std::string(name) + " -version > /dev/null 2>&1").c_str()) == 0;
}

/// ffprobe's "key=value" lines of one stream kind ("v" or "a") of a file.
std::string PanelsProbe(const std::filesystem::path& file, const char* kind) {
  // Counting frames makes ffprobe read the whole stream, so nb_read_frames is what is really in
  // the file and not what its header says. The nw=1 option drops the section lines around the
  // values. Errors are sent into the same text, so a failing expectation prints them; a file
  // without a stream of this kind gives no value lines.
  const std::string command = std::string("ffprobe -v error -count_frames -select_streams ") + kind +
                              ":0 -show_entries stream=codec_name,width,height,channels,nb_read_frames "
                              "-of default=nw=1 '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
    pclose(pipe);
  }
  return out;
}

class VideoExportPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemFrameRate(FrameRate(25, 1));
    // The settings are global to the process and each export changes them. They are put aside
    // before the reset, so a test starts from defaults and TearDown can give back what was there.
    saved = g_exportSettings;
    g_exportSettings = ExportSettings();
    edit = std::make_unique<EditEngine>();
    EditEngine::Install(edit.get());
    StartVideoExportSinks();
    // Lets the export open the real chooser window, which ExportThrough then answers.
    SetExportOptionsWindow(&RunExportOptionsWindow);
    // Comes last because it needs the installed engine. A failed ASSERT inside it leaves only
    // MakeProject, but googletest then skips the test body, so no test runs on half a project.
    MakeProject();
  }
  void TearDown() override {
    SetExportOptionsWindow(nullptr);
    StopVideoExportSinks();
    // The engine is uninstalled before reset() frees it, so the installed pointer does not outlive
    // the object.
    EditEngine::Install(nullptr);
    edit.reset();
    g_exportSettings = saved;
  }
  /// Ten frames of generated picture from frame 0 on a video track, and two selected
  /// audio tracks of steady levels under them.
  void MakeProject() {
    ASSERT_TRUE(edit->NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
    ASSERT_TRUE(edit->AddTrack(Ptr<VTrack>(new VideoTrack())));
    clip = Ptr<VideoClip>(new VideoClip());
    Ptr<SignalGeneratorVideoSource> source(new SignalGeneratorVideoSource());
    // Far longer than the ten frames of the clip, so there is source left when a test moves the
    // clip's start within it.
    source->SetNumFrames(1000);
    source->SetOnline(true);
    clip->SetStart(SAMPLE64(FRAME(0)));
    clip->SetFrameRate(FrameRate(25, 1));
    clip->SetVideoSource(Ptr<VVideoSource>(source));
    clip->SetDuration(SAMPLE64(FRAME(10)));
    ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(clip), edit->GetTrack(0), false, true, false, false));
    for (int32_t t = 0; t < 2; ++t) {
      Ptr<VTrack> track(new AudioTrack());
      ASSERT_TRUE(edit->AddTrack(track));
      track->SetSelected(true, nullptr);
      // Ten frames at 25 per second last 0.4 seconds, which is 19200 samples at 48000 Hz, so the
      // 96000 values here more than cover the clip. The two tracks get different levels.
      Ptr<MemorySound> sound(new MemorySound(std::vector<float>(48000 * 2, t == 0 ? 0.25f : -0.5f), 48000));
      sound->SetOnline(true);
      Ptr<SimpleClip> audio(new SimpleClip(Ptr<VSound>(sound)));
      audio->SetStart(SAMPLE64(FRAME(0)));
      audio->SetDuration(SAMPLE64(FRAME(10)));
      ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(audio), track, false, true, false, false));
    }
  }
  /// The export of the project, its chooser answered by `act` (the chooser's window).
  bool ExportThrough(std::function<void(ExportOptionsDlg*)> act, VideoExportReport* report) {
    // The handler is set up before the export starts because ExportToVideo runs the chooser
    // modally and returns only after it has closed. For that reason `act` must end with the
    // chooser shut: the tests press button 1 for OK and, if the window is still there, button 2
    // for Cancel. A modal window of another kind is left alone.
    WhenModalShows([act](QWidget* modal) {
      auto* chooser = dynamic_cast<ExportOptionsDlg*>(modal);
      if (chooser == nullptr) return;
      act(chooser);
    });
    VideoExportContext context;
    context.edit = edit.get();
    context.mixer = Ptr<Mixer>(new Mixer());
    // Frame 2 lies inside the clip, which covers frames 0 to 9, so there is a current clip for the
    // formats that export nothing else.
    context.playHead = SAMPLE64(FRAME(2));
    return ExportToVideo(context, report);
  }
  std::u16string ProgramPath(const char* name) const {
    return NativeToProgramPath((folder.Path() / name).string());
  }

  ScopedConfigFolder config;
  ScopedTempFolder folder{"orvix-export-panels"};
  // The rate for the whole fixture; a test may nest another one, which ends before this one does.
  ScopedSampleRate rate{48000};
  WarningsSeen warnings;
  ExportSettings saved;
  std::unique_ptr<EditEngine> edit;
  // The clip MakeProject put on the video track, kept so that tests can offer it as the current
  // range or change it while it is in the project.
  Ptr<VideoClip> clip;
};

TEST_F(VideoExportPanelsTest, EachFormatShowsItsPanelWithTheRangesAndSoundItAllows) {
  ExportRange project, current;
  // The end is the frame after the last one, so 0 to 10 means ten frames.
  project.first = FRAME(0), project.end = FRAME(10), project.valid = true;
  current = project;
  current.clip = Ptr<VClip>(clip);
  struct Case {
    int32_t code;
    const char* panelTemplate;
    bool projectRange;  // the project range may go (else the current clip only)
    bool audio;
  } cases[] = {
      {ExportOptions::kQuickTime, "IDD_EXPORTQUICKTIMEOPTIONS_DIALOG", true, true},
      {ExportOptions::kAvi, "IDD_EXPORTAVIOPTIONS_DIALOG", true, true},
      {ExportOptions::kBitmap, "IDD_EXPORTSEQUENTIALBITMAPSOPTIONS_DIALOG", true, false},
      {ExportOptions::kNative, "IDD_EXPORTVMU_DIALOG", true, false},
      {ExportOptions::kMpeg, "IDD_EXPORTMPEG_DIALOG", false, false},
      {ExportOptions::kD10, "IDD_EXPORTMPEG_DIALOG", false, true},
      {ExportOptions::kLongGop, "IDD_EXPORTMPEG_DIALOG", false, true},
  };
  ExportOptions chooser;
  chooser.SetSourceInfo(720, 576, project, current, ExportRange());
  // The chooser opens on the native format and no row repeats the format of the row before it, so
  // the first press in each row really does change the panel.
  chooser.format = ExportOptions::kNative;
  chooser.OnInitDialog();
  ExportOptionsDlg dialog(chooser);
  dialog.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panelTemplate);
    PanelButton(&dialog, ExportOptionsDlg::FormatButton(c.code))->click();
    ExportOptionsPanelDlg* panel = dialog.PanelWindow();
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->Template().name, c.panelTemplate);
    EXPECT_TRUE(panel->isVisible());
    // Three MPEG formats share one template, so the template name alone does not tell them apart;
    // the pressed format button does.
    EXPECT_TRUE(PanelButton(&dialog, ExportOptionsDlg::FormatButton(c.code))->isChecked());
    EXPECT_EQ(FindControl(&dialog, ExportOptionsDlg::kProjectId)->isEnabled(), c.projectRange);
    EXPECT_TRUE(FindControl(&dialog, ExportOptionsDlg::kClipId)->isEnabled());
    // Where the project range is barred, the choice must have moved to the clip and not stay on a
    // disabled button. Formats that allow both ranges are not held to either.
    if (!c.projectRange) {
      EXPECT_TRUE(PanelButton(&dialog, ExportOptionsDlg::kClipId)->isChecked());
    }
    EXPECT_EQ(FindControl(&dialog, ExportOptionsDlg::kAudioId)->isEnabled(), c.audio);
    // The reason is given in the label of the disabled box itself, not in a separate message.
    if (!c.audio) {
      EXPECT_EQ(PanelButton(&dialog, ExportOptionsDlg::kAudioId)->text(), "Audio cannot be exported");
    }
    // Pressing the shown format again keeps its window.
    PanelButton(&dialog, ExportOptionsDlg::FormatButton(c.code))->click();
    EXPECT_EQ(dialog.PanelWindow(), panel);
  }
}

// Each row answers the chooser, lets the export run to its end and then asks ffprobe about the
// file. The rows share one set of export settings, so a row opens with what the row before it
// left; the checks after the loop depend on native being the last row.
TEST_F(VideoExportPanelsTest, ChosenOptionsReachTheWrittenFiles) {
  if (!PanelsHaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  struct Case {
    const char* name;
    int32_t code;
    std::function<void(ExportOptionsPanelDlg*, const std::u16string& folder)> choose;
    const char* file;           // what ffprobe reads
    std::vector<std::string> video, audio;  // lines ffprobe must give
  };
  const std::vector<Case> cases = {
      {"AVI, Motion JPEG at 320 x 240 with two channels", ExportOptions::kAvi,
       [](ExportOptionsPanelDlg* panel, const std::u16string& folder) {
         auto* list = qobject_cast<QListWidget*>(FindControl(panel, ExportAVIOptionsDlg::kCompressorsId));
         const QList<QListWidgetItem*> found = list->findItems("mjpeg", Qt::MatchExactly);
         // A failed ASSERT leaves only this function. The code that called it still presses OK or
         // Cancel, so the modal window closes and the test does not hang.
         ASSERT_EQ(found.size(), 1);
         list->setCurrentItem(found[0]);
         // Resize is pressed before the size is typed, because the numbers count only while it is
         // on; turning it off brings back the chooser's own size.
         PanelButton(panel, ExportOptionsPanelDlg::kResizeId)->click();
         PanelLine(panel, ExportOptionsPanelDlg::kWidthId)->setText("320");
         PanelLine(panel, ExportOptionsPanelDlg::kHeightId)->setText("240");
         PanelLine(panel, ExportOptionsPanelDlg::kPathId)->setText(QString::fromStdU16String(folder + u"out.avi"));
       },
       "out.avi",
       {"codec_name=mjpeg", "width=320", "height=240", "nb_read_frames=10"},
       {"codec_name=pcm_s16le", "channels=2"}},
      {"QuickTime, Photo JPEG at 352 x 288 with uncompressed sound", ExportOptions::kQuickTime,
       [](ExportOptionsPanelDlg* panel, const std::u16string& folder) {
         auto* codecs = qobject_cast<QComboBox*>(FindControl(panel, CExportQuickTimeOptionsDlg::kCodecId));
         const int jpeg = codecs->findText("Photo - JPEG");
         ASSERT_GE(jpeg, 0);
         codecs->setCurrentIndex(jpeg);
         // Setting the index from code does not emit activated, which Qt keeps for a choice by the
         // user. It is emitted by hand so that the panel reacts as it would to a real pick; the
         // sound list below needs the same.
         emit codecs->activated(jpeg);
         auto* audio = qobject_cast<QComboBox*>(FindControl(panel, CExportQuickTimeOptionsDlg::kAudioId));
         audio->setCurrentIndex(1);
         emit audio->activated(1);
         PanelButton(panel, ExportOptionsPanelDlg::kResizeId)->click();
         PanelLine(panel, ExportOptionsPanelDlg::kWidthId)->setText("352");
         PanelLine(panel, ExportOptionsPanelDlg::kHeightId)->setText("288");
         PanelLine(panel, ExportOptionsPanelDlg::kPathId)->setText(QString::fromStdU16String(folder + u"out.mov"));
       },
       "out.mov",
       {"codec_name=mjpeg", "width=352", "height=288", "nb_read_frames=10"},
       {"channels=2"}},
      {"native DV", ExportOptions::kNative,
       [](ExportOptionsPanelDlg* panel, const std::u16string& folder) {
         PanelLine(panel, ExportOptionsPanelDlg::kPathId)->setText(QString::fromStdU16String(folder + u"out.vmu"));
         // The path is typed with the ending .vmu first. Choosing DIF must then change that
         // ending, which is why the row looks for out.dif.
         PanelButton(panel, ExportVmuOptionsDlg::kDifId)->click();
         EXPECT_TRUE(PanelLine(panel, ExportOptionsPanelDlg::kPathId)->text().endsWith("out.dif"));
       },
       "out.dif",
       {"codec_name=dvvideo", "width=720", "height=576", "nb_read_frames=10"},
       {}},
  };
  // The slash at the end lets the rows add a file name directly to the folder.
  const std::u16string where = NativeToProgramPath(folder.Path().string() + "/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoExportReport report;
    const bool ran = ExportThrough(
        [&c, &where](ExportOptionsDlg* chooser) {
          PanelButton(chooser, ExportOptionsDlg::FormatButton(c.code))->click();
          PanelButton(chooser, ExportOptionsDlg::kProjectId)->click();
          // A press toggles the box, and it may still be on from an earlier row, so it is pressed
          // only when off. Pressing it regardless could turn the sound off.
          if (!c.audio.empty() && !PanelButton(chooser, ExportOptionsDlg::kAudioId)->isChecked())
            PanelButton(chooser, ExportOptionsDlg::kAudioId)->click();
          c.choose(chooser->PanelWindow(), where);
          PanelButton(chooser, 1)->click();
          if (chooser->isVisible()) PanelButton(chooser, 2)->click();  // refused: the test fails below
        },
        &report);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(report.started);
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(report.framesDone, 10);
    const std::string video = PanelsProbe(folder.Path() / c.file, "v");
    // The line end is part of the search, so the whole value must match: "width=320" would
    // otherwise also be found in "width=3200".
    for (const std::string& line : c.video) EXPECT_NE(video.find(line + "\n"), std::string::npos) << line << "\n" << video;
    const std::string audio = PanelsProbe(folder.Path() / c.file, "a");
    for (const std::string& line : c.audio) EXPECT_NE(audio.find(line + "\n"), std::string::npos) << line << "\n" << audio;
    // Checked by the start of the name, because 16-bit sound may be stored in either byte order:
    // pcm_s16le and pcm_s16be both pass.
    if (c.code == ExportOptions::kQuickTime) {
      EXPECT_NE(audio.find("codec_name=pcm_s16"), std::string::npos) << audio;
    }
  }
  // What the panels were left with is what the next export opens with.
  EXPECT_EQ(g_exportSettings.format, int(ExportOptions::kNative));
  // AVI was the first row, so its codec is still here after two exports in other formats. The
  // tildes on both sides make sure that a whole field is matched.
  EXPECT_NE(ExportOptionsBaseDialog::SettingsText(g_exportSettings.aviTimeOptions).find(u"~mjpeg~"), std::u16string::npos);
}

// Builds the chooser without running an export, so the panel can be asked for its sink directly.
// The sink's frame size shows what would be written, beyond what the edit lines display.
TEST_F(VideoExportPanelsTest, ASizeTypedAndResizeClearedAgainExportsTheChoosersSize) {
  ExportRange project;
  project.first = FRAME(0), project.end = FRAME(10), project.valid = true;
  for (const int32_t code : {ExportOptions::kAvi, ExportOptions::kQuickTime, ExportOptions::kNative}) {
    SCOPED_TRACE(code);
    ExportOptions chooser;
    chooser.SetSourceInfo(720, 576, project, ExportRange(), ExportRange());
    chooser.format = code;
    chooser.OnInitDialog();
    ExportOptionsDlg dialog(chooser);
    dialog.show();
    ExportOptionsPanelDlg* panel = dialog.PanelWindow();
    ASSERT_NE(panel, nullptr);
    PanelButton(panel, ExportOptionsPanelDlg::kResizeId)->click();
    PanelLine(panel, ExportOptionsPanelDlg::kWidthId)->setText("320");
    PanelLine(panel, ExportOptionsPanelDlg::kHeightId)->setText("240");
    // The second press turns Resize off again, and 320 x 240 must give way to the 720 x 576 passed
    // to SetSourceInfo.
    PanelButton(panel, ExportOptionsPanelDlg::kResizeId)->click();
    EXPECT_EQ(PanelLine(panel, ExportOptionsPanelDlg::kWidthId)->text(), "720");
    EXPECT_EQ(PanelLine(panel, ExportOptionsPanelDlg::kHeightId)->text(), "576");
    PanelLine(panel, ExportOptionsPanelDlg::kPathId)->setText(QString::fromStdU16String(ProgramPath("plain.x")));
    // Takes the contents of the window into the panel object. It has to come before GetExporter,
    // which works from that object and not from the edit lines.
    panel->ReadValues();
    VAVExportDataSink* sink = panel->Panel()->GetExporter();
    // A null sink means the panel refused; its message is printed as the reason.
    ASSERT_NE(sink, nullptr) << QString::fromStdU16String(panel->Panel()->GetMessage()).toStdString();
    int32_t width = 0, height = 0;
    sink->GetFrameSize(&width, &height);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 576);
    // No frame is sent to this sink, so it is aborted before it is closed.
    sink->Abort();
    sink->close();
  }
}

TEST_F(VideoExportPanelsTest, BitmapsTakeTheirNumberingAndIntervalFromThePanel) {
  if (!PanelsHaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const std::u16string where = NativeToProgramPath(folder.Path().string() + "/");
  VideoExportReport report;
  ASSERT_TRUE(ExportThrough(
      [&where](ExportOptionsDlg* chooser) {
        PanelButton(chooser, ExportOptionsDlg::FormatButton(ExportOptions::kBitmap))->click();
        ExportOptionsPanelDlg* panel = chooser->PanelWindow();
        auto* digits = qobject_cast<QComboBox*>(FindControl(panel, CExportSequentialBitmapsOptionsDlg::kDigitsId));
        digits->setCurrentIndex(2);  // name_000001.bmp
        PanelButton(panel, CExportSequentialBitmapsOptionsDlg::kEveryNthId)->click();
        // With an interval of 3 the ten frames should give three files, and the 160 x 120 size set
        // below must hold for them as well.
        PanelLine(panel, CExportSequentialBitmapsOptionsDlg::kIntervalId)->setText("3");
        PanelButton(panel, ExportOptionsPanelDlg::kResizeId)->click();
        PanelLine(panel, ExportOptionsPanelDlg::kWidthId)->setText("160");
        PanelLine(panel, ExportOptionsPanelDlg::kHeightId)->setText("120");
        PanelLine(panel, ExportOptionsPanelDlg::kPathId)->setText(QString::fromStdU16String(where + u"shot.bmp"));
        PanelButton(chooser, 1)->click();
        if (chooser->isVisible()) PanelButton(chooser, 2)->click();
      },
      &report));
  EXPECT_TRUE(report.started);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    // The pattern wants exactly six digits, so a file numbered with another width is not counted
    // and the count below fails.
    if (std::regex_match(entry.path().filename().string(), std::regex("shot_[0-9]{6}\\.bmp"))) files.push_back(entry.path());
  }
  // Ten frames at one in three: frames 0, 3 and 6.
  ASSERT_EQ(files.size(), 3u);
  // Directory order is not fixed, so this may be any of the three files; the checks hold for each
  // of them.
  const std::string picture = PanelsProbe(files[0], "v");
  EXPECT_NE(picture.find("codec_name=bmp\n"), std::string::npos) << picture;
  EXPECT_NE(picture.find("width=160\n"), std::string::npos) << picture;
  EXPECT_NE(picture.find("height=120\n"), std::string::npos) << picture;
  const std::vector<std::u16string> kept =
      ExportOptionsBaseDialog::SplitSettingsFields(ExportOptionsBaseDialog::SettingsText(g_exportSettings.bmpOptions));
  // The kept text is split into its fields. Field 1 is the index chosen in the digits list, field
  // 5 the pressed interval button and field 6 the interval itself, as set in the panel above.
  ASSERT_EQ(kept.size(), 7u);
  EXPECT_EQ(kept[1], u"2");
  EXPECT_EQ(kept[5], u"1");
  EXPECT_EQ(kept[6], u"3");
}

TEST_F(VideoExportPanelsTest, TheMpegPanelsRewrapTheClipUnderThePlayHead) {
  if (!PanelsHaveProgram("ffmpeg") || !PanelsHaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedMediaDrive drive;
  ASSERT_TRUE(drive.Ready());
  std::filesystem::path media;
  // The drive's folder is searched for the directory named Media, since the clips must lie on the
  // media drive to be placed as they are.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.Folder())) {
    if (entry.is_directory() && entry.path().filename() == "Media") media = entry.path();
  }
  ASSERT_FALSE(media.empty());
  // Each picture stands alone (-g 1) at a constant 50 Mbit/s. The buffer of 2000000 bits is the
  // share of one frame, 50000000 / 25. One second at 25 frames per second gives the 25 frames
  // checked below.
  const std::string imxOptions =
      "-f lavfi -i testsrc=s=720x608:r=25 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
      "-bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmax 12 -t 1 -f mxf_d10";
  // The counterpart with groups of 15 pictures and two B pictures between the others, so most
  // pictures depend on their neighbours and their order in the file matters when it is wrapped
  // again.
  const std::string longGopOptions =
      "-f lavfi -i testsrc=s=1920x1080:r=25 -c:v mpeg2video -g 15 -bf 2 -pix_fmt yuv422p -b:v 50M -t 1 -f mxf";
  struct Case {
    int32_t code;
    const char* source;
    const std::string* make;
    const char* out;
    const char* width;
    const char* height;
  } cases[] = {
      {ExportOptions::kMpeg, "imx.mxf", &imxOptions, "imx.mpg", "width=720\n", "height=608\n"},
      {ExportOptions::kD10, "imx.mxf", &imxOptions, "d10.mxf", "width=720\n", "height=608\n"},
      {ExportOptions::kLongGop, "lgop.mxf", &longGopOptions, "lgop.mxf", "width=1920\n", "height=1080\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::filesystem::path source = media / c.source;
    // The first two rows use the same source, so the second finds it already made.
    if (!std::filesystem::exists(source)) {
      ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y " + *c.make + " '" + source.string() + "'").c_str()), 0);
    }
    // A project whose video track holds the file's own media, as a file dropped there.
    ASSERT_TRUE(edit->NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
    ASSERT_TRUE(edit->AddTrack(Ptr<VTrack>(new VideoTrack())));
    {
      ImportVideo place{Ptr<VAudioEngine>()};
      // The program sees the folder of the drive as M:, so the path is taken relative to that
      // folder and its slashes are turned round: sub/Media/imx.mxf becomes M:\sub\Media\imx.mxf.
      place.fileName = u"M:\\" + plat::Utf8ToUtf16(std::filesystem::relative(source, drive.Folder()).string());
      // This c is a character and hides the row of the same name for this one loop.
      for (char16_t& c : place.fileName) c = c == u'/' ? u'\\' : c;
      place.placeAt = SAMPLE64(FRAME(0));
      ASSERT_TRUE(place.PlaceFileAsIs());
    }
    // The output goes to the temporary folder and not to the media drive, so lgop.mxf can be the
    // name of both source and result without one overwriting the other.
    const std::u16string out = ProgramPath(c.out);
    VideoExportReport report;
    ASSERT_TRUE(ExportThrough(
        [&out, &c](ExportOptionsDlg* chooser) {
          PanelButton(chooser, ExportOptionsDlg::FormatButton(c.code))->click();
          ExportOptionsPanelDlg* panel = chooser->PanelWindow();
          // A visible opening message would mean that the panel refuses the clip; its text is
          // printed if that happens.
          EXPECT_FALSE(FindControl(panel, ExportMpegOptionsDlg::kOpeningMessageId)->isVisible())
              << PanelText(panel, ExportMpegOptionsDlg::kOpeningMessageId).toStdString();
          PanelLine(panel, ExportOptionsPanelDlg::kPathId)->setText(QString::fromStdU16String(out));
          PanelButton(chooser, 1)->click();
          if (chooser->isVisible()) {
            // Records the refusal without leaving the function, so the Cancel below still runs and
            // the export can return.
            ADD_FAILURE() << PanelText(panel, ExportOptionsPanelDlg::kMessageId).toStdString();
            PanelButton(chooser, 2)->click();
          }
        },
        &report));
    EXPECT_EQ(report.framesDone, 25);
    const std::string video = PanelsProbe(folder.Path() / c.out, "v");
    for (const char* line : {"codec_name=mpeg2video\n", c.width, c.height, "nb_read_frames=25\n"})
      EXPECT_NE(video.find(line), std::string::npos) << line << video;
    // The pictures are the clip's own, copied.
    EXPECT_EQ(PictureEssence(folder.Path() / c.out), PictureEssence(source));
    // Two empty results would also compare equal, so the sum must have its full length.
    EXPECT_EQ(PictureEssence(source).size(), 32u);
  }
}

TEST_F(VideoExportPanelsTest, MpegPanelsSayWhyTheClipCannotGoAndKeepTheChooserOpen) {
  // Every row uses the generated clip, which is not IMX. The 44100 row still has to name the
  // sample rate and the trimmed row the edit, so these reasons come ahead of the kind of media.
  struct Case {
    int32_t code;
    int32_t sampleRate;
    bool trimmed;
    const char* reason;
  } cases[] = {
      {ExportOptions::kMpeg, 48000, false, "Media is not IMX Mpeg"},
      {ExportOptions::kD10, 44100, false, "D10 export: Sample Rate is not 48000"},
      {ExportOptions::kD10, 48000, false, "Media is not IMX Mpeg"},
      {ExportOptions::kLongGop, 48000, true, "The video clip must not be edited: Use Restore Head"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Replaces the fixture's 48000 for this row and is undone at the end of each pass.
    const ScopedSampleRate projectRate(c.sampleRate);
    // Set in every row, to 0 as well, so that a trimmed row cannot affect the next. An offset of a
    // single sample is enough to count as edited.
    clip->SetSourceOffset(SAMPLE64(int64_t(c.trimmed ? 1 : 0)));
    // Both start as false, so the test also fails if the chooser never opens and the function
    // below is never called.
    bool shown = false, refused = false;
    const std::u16string where = ProgramPath("x.mxf");
    ExportThrough(
        [&](ExportOptionsDlg* chooser) {
          PanelButton(chooser, ExportOptionsDlg::FormatButton(c.code))->click();
          ExportOptionsPanelDlg* panel = chooser->PanelWindow();
          // As it opens: the reason above, the current clip the only range.
          shown = FindControl(panel, ExportMpegOptionsDlg::kOpeningMessageId)->isVisible() &&
                  PanelText(panel, ExportMpegOptionsDlg::kOpeningMessageId) == QString("Mpeg Export: ") + c.reason;
          EXPECT_FALSE(FindControl(chooser, ExportOptionsDlg::kProjectId)->isEnabled());
          EXPECT_TRUE(PanelButton(chooser, ExportOptionsDlg::kClipId)->isChecked());
          // OK without a file name, then with one: each refusal keeps the chooser open.
          PanelButton(chooser, 1)->click();
          // The missing name is reported ahead of the problem with the clip, so a path has to be
          // typed before OK gives the real reason.
          EXPECT_EQ(PanelText(panel, ExportOptionsPanelDlg::kMessageId), "No filename specified.");
          PanelLine(panel, ExportOptionsPanelDlg::kPathId)->setText(QString::fromStdU16String(where));
          PanelButton(chooser, 1)->click();
          refused = chooser->isVisible() && FindControl(panel, ExportOptionsPanelDlg::kMessageId)->isVisible() &&
                    PanelText(panel, ExportOptionsPanelDlg::kMessageId) == c.reason;
          PanelButton(chooser, 2)->click();
        },
        nullptr);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(refused);
    // The name was accepted before the clip was refused, so this makes sure that the attempt left
    // no file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "x.mxf"));
  }
  clip->SetSourceOffset(SAMPLE64(int64_t(0)));
}

}  // namespace
