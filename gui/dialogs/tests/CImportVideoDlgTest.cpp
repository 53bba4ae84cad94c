// "Import Video File" over a movie ffmpeg makes: the file's details, the size and rate
// choices and the controls each enables, DV25's PAL and NTSC coupling, the range edits,
// "Maintain Aspect Ratio" against "Crop/Pad", a stored M-JPEG format opening as
// "Uncompressed", an OK that cannot import keeping the dialog open with its values, and
// an OK over a media drive importing the movie and its two sound channels onto free
// tracks (never over clips already there), a mono sound as one clip with ffmpeg's samples
// and a movie cut short told to the user.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/dialogs/CImportVideoDlg.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoTrack.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/dialogs/tests/MediaDriveTestSupport.h"
#include "engines/VAudioEngine.h"
#include "gui/draw/testing/GuiTest.h"
#include "jobs/ImportVideo.h"
#include "platform/NativePath.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"

namespace {

using VideoIds = CImportVideoDlg;

QAbstractButton* VideoDlgButton(QWidget* d, int id) { return qobject_cast<QAbstractButton*>(FindControl(d, id)); }
QString VideoDlgText(QWidget* d, int id) {
  if (auto* edit = qobject_cast<QLineEdit*>(FindControl(d, id))) return edit->text();
  return qobject_cast<QLabel*>(FindControl(d, id))->text();
}
bool VideoDlgEnabled(QWidget* d, int id) { return FindControl(d, id)->isEnabled(); }

class ImportVideoDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    movie = folder.Path() / "take1.mov";
    const std::string make =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=f=440:r=48000 "
        "-frames:v 10 -t 0.4 -ac 2 -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le '" + movie.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    savedImport = g_importSettings;
    savedVideo = g_videoSettings;
    g_importSettings = ImportSettings();
    g_importSettings.audio = true;  // the kept choices of a first run
    g_importSettings.cropInsteadOfScale = true;
    g_videoSettings = VideoSettings();
    EditEngine::Install(&edit);
  }
  void TearDown() override {
    EditEngine::Install(nullptr);
    g_importSettings = savedImport;
    g_videoSettings = savedVideo;
  }
  /// The dialog shown with the movie chosen as "..." chooses it.
  void OpenOnMovie(CImportVideoDlg& dialog, ImportVideo& import) {
    dialog.show();
    import.fileName = NativeToProgramPath(movie.string());
    ASSERT_TRUE(import.OnFindFilenameButton());
    dialog.ShowValues();
  }

  ScopedConfigFolder config;
  ScopedTempFolder folder{"orvix-import-video-dlg"};
  WarningsSeen warnings;
  EditEngine edit;
  std::filesystem::path movie;
  ImportSettings savedImport;
  VideoSettings savedVideo;
};

TEST_F(ImportVideoDialogTest, ShowsTheFileAndTheControlsEachChoiceEnables) {
  ImportVideo import{Ptr<VAudioEngine>()};
  CImportVideoDlg dialog(import);
  OpenOnMovie(dialog, import);
  EXPECT_EQ(dialog.windowTitle(), "Import Video File");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kSizeTextId), "320 x 240");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kFramesTextId), "10");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kRateTextId), "25.000000");
  // Native size: the file's own, nothing to type, no aspect or crop choice.
  EXPECT_TRUE(VideoDlgButton(&dialog, VideoIds::kFirstScaleId)->isChecked());
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kWidthId), "320");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kHeightId), "240");
  EXPECT_FALSE(VideoDlgEnabled(&dialog, VideoIds::kWidthId));
  EXPECT_FALSE(VideoDlgEnabled(&dialog, VideoIds::kAspectId));
  EXPECT_FALSE(VideoDlgEnabled(&dialog, VideoIds::kRateId));
  EXPECT_FALSE(VideoDlgEnabled(&dialog, VideoIds::kFromId));

  struct Step {
    int click;
    const char* width;
    const char* height;
    bool sizeEdits;
    const char* rate;
    bool rateEdit;
  } steps[] = {
      {VideoIds::kFirstScaleId + 1, "720", "576", false, nullptr, false},   // PAL
      {VideoIds::kFirstScaleId + 2, "720", "480", false, nullptr, false},   // NTSC
      {VideoIds::kFirstScaleId + 3, "1920", "1080", false, nullptr, false}, // HD
      {VideoIds::kFirstScaleId + 4, "300", "200", false, nullptr, false},   // no engine's window
      {VideoIds::kFirstScaleId + 5, "300", "200", true, nullptr, false},    // custom keeps the size
      {VideoIds::kFirstRateId + 2, nullptr, nullptr, true, "29.97", false},
      {VideoIds::kFirstRateId + 3, nullptr, nullptr, true, "24", false},
      {VideoIds::kFirstRateId + 4, nullptr, nullptr, true, "24", true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.click);
    VideoDlgButton(&dialog, s.click)->click();
    EXPECT_TRUE(VideoDlgButton(&dialog, s.click)->isChecked());
    if (s.width != nullptr) {
      EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kWidthId), s.width);
    }
    if (s.height != nullptr) {
      EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kHeightId), s.height);
    }
    EXPECT_EQ(VideoDlgEnabled(&dialog, VideoIds::kWidthId), s.sizeEdits);
    EXPECT_TRUE(VideoDlgEnabled(&dialog, VideoIds::kAspectId));
    if (s.rate != nullptr) {
      EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kRateId), s.rate);
    }
    EXPECT_EQ(VideoDlgEnabled(&dialog, VideoIds::kRateId), s.rateEdit);
  }
  // A typed size is what the dialog keeps.
  qobject_cast<QLineEdit*>(FindControl(&dialog, VideoIds::kWidthId))->setText("640");
  dialog.ReadValues();
  EXPECT_EQ(import.width, 640);

  // The two exclude each other; the stored "Crop/Pad" is on.
  EXPECT_TRUE(VideoDlgButton(&dialog, VideoIds::kCropId)->isChecked());
  VideoDlgButton(&dialog, VideoIds::kAspectId)->click();
  EXPECT_TRUE(VideoDlgButton(&dialog, VideoIds::kAspectId)->isChecked());
  EXPECT_FALSE(VideoDlgButton(&dialog, VideoIds::kCropId)->isChecked());
  VideoDlgButton(&dialog, VideoIds::kCropId)->click();
  EXPECT_FALSE(VideoDlgButton(&dialog, VideoIds::kAspectId)->isChecked());

  // The range edits follow "Import Range" and start on the whole file.
  VideoDlgButton(&dialog, VideoIds::kRangeId)->click();
  EXPECT_TRUE(VideoDlgEnabled(&dialog, VideoIds::kFromId));
  EXPECT_TRUE(VideoDlgEnabled(&dialog, VideoIds::kToId));
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kFromId), "1");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kToId), "10");
  VideoDlgButton(&dialog, VideoIds::kRangeId)->click();
  EXPECT_FALSE(VideoDlgEnabled(&dialog, VideoIds::kFromId));
}

TEST_F(ImportVideoDialogTest, Dv25TiesSizeAndRateToPalOrNtsc) {
  ImportVideo import{Ptr<VAudioEngine>()};
  CImportVideoDlg dialog(import);
  OpenOnMovie(dialog, import);
  auto* formats = qobject_cast<QComboBox*>(FindControl(&dialog, VideoIds::kFormatId));
  formats->setCurrentIndex(1);
  emit formats->activated(1);
  EXPECT_EQ(g_videoSettings.videoRecordFormat, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(VideoDlgEnabled(&dialog, VideoIds::kFirstScaleId + i), i == 1 || i == 2) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(VideoDlgEnabled(&dialog, VideoIds::kFirstRateId + i), i == 1 || i == 2) << i;
  EXPECT_TRUE(VideoDlgButton(&dialog, VideoIds::kFirstScaleId + 1)->isChecked());
  EXPECT_TRUE(VideoDlgButton(&dialog, VideoIds::kFirstRateId + 1)->isChecked());
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kWidthId), "720");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kHeightId), "576");
  // The NTSC size takes the NTSC rate along, and the NTSC rate the size.
  VideoDlgButton(&dialog, VideoIds::kFirstScaleId + 2)->click();
  EXPECT_TRUE(VideoDlgButton(&dialog, VideoIds::kFirstRateId + 2)->isChecked());
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kRateId), "29.97");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kHeightId), "480");
  VideoDlgButton(&dialog, VideoIds::kFirstRateId + 1)->click();
  EXPECT_TRUE(VideoDlgButton(&dialog, VideoIds::kFirstScaleId + 1)->isChecked());
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kHeightId), "576");
}

TEST_F(ImportVideoDialogTest, StoredCompressedFormatsOpenAsUncompressed) {
  for (const int stored : {2, 3}) {
    g_videoSettings.videoRecordFormat = stored;
    ImportVideo import{Ptr<VAudioEngine>()};
    CImportVideoDlg dialog(import);
    dialog.show();
    EXPECT_EQ(qobject_cast<QComboBox*>(FindControl(&dialog, VideoIds::kFormatId))->currentText(), "Uncompressed");
    EXPECT_EQ(g_videoSettings.videoRecordFormat, 0);
  }
}

TEST_F(ImportVideoDialogTest, AnOkThatCannotImportKeepsTheDialogOpen) {
  // A file typed and OK pressed: the file is looked at, but this test program has no
  // media drive to take the new video.
  ImportVideo import{Ptr<VAudioEngine>()};
  CImportVideoDlg dialog(import);
  dialog.show();
  auto* file = qobject_cast<QLineEdit*>(FindControl(&dialog, VideoIds::kFileId));
  file->setFocus();
  QTest::keyClicks(file, QString::fromStdU16String(NativeToProgramPath(movie.string())));
  VideoDlgButton(&dialog, VideoIds::kAudioId)->click();
  VideoDlgButton(&dialog, 1)->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(warnings.Warnings().back(), u"Could not create a valid data sink");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kSizeTextId), "320 x 240");
  EXPECT_EQ(VideoDlgText(&dialog, VideoIds::kFileId), QString::fromStdU16String(NativeToProgramPath(movie.string())));
  // The choices were kept for the next import all the same.
  EXPECT_FALSE(g_importSettings.audio);
  VideoDlgButton(&dialog, 2)->click();
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ImportVideoDialogTest, OkImportsTheMovieAndItsSoundOntoFreeTracks) {
  // A media drive for the new video and the movie's sound, as the program has.
  ScopedMediaDrive drive;
  ASSERT_TRUE(drive.Ready());
  // The audio tracks of the project and those holding a clip where the movie lands;
  // the sound takes the first two adjacent free ones, or two new ones after the last.
  struct Case {
    int tracks;
    std::vector<int> taken;
    int soundOn;  // the first of the two
    int tracksAfter;
  };
  const Case cases[] = {{2, {}, 0, 2}, {3, {0}, 1, 3}, {3, {0, 2}, 3, 5}, {4, {1}, 2, 4}};
  for (const Case& c : cases) {
    ASSERT_TRUE(edit.NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
    ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new VideoTrack())));
    for (int i = 0; i < c.tracks; ++i) ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new AudioTrack())));
    for (const int n : c.taken) {
      Ptr<SimpleClip> clip(new SimpleClip());
      clip->SetName(u"Dialogue");
      clip->SetStart(SAMPLE64(int64_t(4800)));  // inside the movie's 0.4 s
      clip->SetDuration(SAMPLE64(int64_t(2400)));
      ASSERT_TRUE(edit.InsertClipOntoTrack(Ptr<VClip>(clip), edit.GetNthTrackOfType(0, n), false, true, false, false));
    }

    ImportVideo import{Ptr<VAudioEngine>()};
    CImportVideoDlg dialog(import);
    dialog.show();
    auto* file = qobject_cast<QLineEdit*>(FindControl(&dialog, VideoIds::kFileId));
    file->setFocus();
    file->selectAll();  // the dialog offers the file imported last
    QTest::keyClicks(file, QString::fromStdU16String(NativeToProgramPath(movie.string())));
    ASSERT_TRUE(VideoDlgButton(&dialog, VideoIds::kAudioId)->isChecked());
    VideoDlgButton(&dialog, 1)->click();
    ASSERT_FALSE(dialog.isVisible()) << "case " << c.tracks << "/" << c.soundOn << ": " << (warnings.Warnings().empty() ? std::string()
                                                                    : plat::Utf16ToUtf8(warnings.Warnings().back()));
    const ImportVideo::Result& result = import.GetResult();
    EXPECT_EQ(result.framesWritten, 10);
    ASSERT_TRUE(result.video);
    EXPECT_EQ(std::u16string(result.video->GetName()), u"take1");
    EXPECT_EQ(result.video->GetDuration().ToFrame().GetValue(), 10);
    ASSERT_EQ(result.audio.size(), 2u);
    EXPECT_EQ(std::u16string(result.audio[0]->GetName()), u"take1");
    EXPECT_EQ(std::u16string(result.audio[1]->GetName()), u"take1_R");
    EXPECT_EQ(edit.GetNthTrackOfType(1, 0)->GetClipCount(), 1);
    EXPECT_EQ(edit.GetTrackCountByType(0), c.tracksAfter) << c.tracks;
    for (int n = 0; n < edit.GetTrackCountByType(0); ++n) {
      const bool taken = std::find(c.taken.begin(), c.taken.end(), n) != c.taken.end();
      const bool sound = n == c.soundOn || n == c.soundOn + 1;
      EXPECT_EQ(edit.GetNthTrackOfType(0, n)->GetClipCount(), (taken ? 1 : 0) + (sound ? 1 : 0))
          << "track " << n << " of case " << c.tracks << "/" << c.soundOn;
    }
    // The clips already there are whole.
    for (const int n : c.taken) {
      const Ptr<VClip> kept = edit.GetNthTrackOfType(0, n)->GetClipAtTime(SAMPLE64(int64_t(5000)), 0);
      ASSERT_TRUE(kept) << n;
      EXPECT_EQ(std::u16string(kept->GetName()), u"Dialogue");
      EXPECT_EQ(kept->GetDuration(), SAMPLE64(int64_t(2400)));
    }
  }
}

}  // namespace

namespace {

std::vector<char> DialogFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<char> DialogCommandBytes(const std::string& command) {
  std::vector<char> out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
  }
  return out;
}

}  // namespace

// A mono movie sound comes in as one mono clip at its own level, its samples those ffmpeg
// decodes; a movie cut to half its size imports what it holds and tells the user how
// many of its frames could not be read.
TEST_F(ImportVideoDialogTest, AMonoSoundIsOneClipAndAMovieCutShortSaysWhatIsMissing) {
  ScopedMediaDrive drive;
  ASSERT_TRUE(drive.Ready());
  const std::filesystem::path mono = folder.Path() / "mono.mov", whole = folder.Path() / "whole.avi",
                              half = folder.Path() / "half.avi";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i "
                           "sine=f=440:r=48000 -af volume=0.125 -frames:v 10 -t 0.4 -ac 1 -c:v rawvideo "
                           "-pix_fmt uyvy422 -c:a pcm_s16le '" + mono.string() + "' && "
                           "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i "
                           "sine=f=440:r=48000 -t 2 -c:v mjpeg -c:a pcm_s16le '" + whole.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::vector<char> bytes = DialogFileBytes(whole);
  std::ofstream(half, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));

  for (const std::filesystem::path& path : {mono, half}) {
    SCOPED_TRACE(path.filename().string());
    ASSERT_TRUE(edit.NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
    ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new VideoTrack())));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new AudioTrack())));
    const size_t warned = warnings.Warnings().size();
    ImportVideo import{Ptr<VAudioEngine>()};
    CImportVideoDlg dialog(import);
    dialog.show();
    auto* file = qobject_cast<QLineEdit*>(FindControl(&dialog, VideoIds::kFileId));
    file->setFocus();
    QTest::keyClicks(file, QString::fromStdU16String(NativeToProgramPath(path.string())));
    ASSERT_TRUE(VideoDlgButton(&dialog, VideoIds::kAudioId)->isChecked());
    VideoDlgButton(&dialog, 1)->click();
    const ImportVideo::Result& result = import.GetResult();
    const std::vector<std::u16string> all = warnings.Warnings();
    const std::vector<std::u16string> told(all.begin() + std::ptrdiff_t(std::min(warned, all.size())), all.end());
    if (path == mono) {
      EXPECT_EQ(result.framesWritten, 10);
      EXPECT_EQ(result.framesMissing, 0);
      ASSERT_EQ(result.audio.size(), 1u) << "one mono clip, no phantom right channel";
      EXPECT_EQ(std::u16string(result.audio[0]->GetName()), u"mono");
      EXPECT_EQ(edit.GetNthTrackOfType(0, 1)->GetClipCount(), 0);
      const std::vector<char> wav = DialogFileBytes(plat::ToNativePath(result.wavPath));
      const std::vector<char> decoded =
          DialogCommandBytes("ffmpeg -nostdin -v error -i '" + mono.string() + "' -f s16le - 2>/dev/null");
      ASSERT_GT(wav.size(), 44u);
      EXPECT_EQ(wav[22], 1) << "a mono file";
      ASSERT_EQ(wav.size() - 44, decoded.size());
      EXPECT_EQ(std::memcmp(wav.data() + 44, decoded.data(), decoded.size()), 0) << "the samples are ffmpeg's";
    } else {
      // Imported as far as it reads and told, or refused and told: never a silent
      // full-length clip.
      ASSERT_FALSE(told.empty());
      if (result.framesWritten > 0) {
        EXPECT_GT(result.framesMissing, 0);
        const bool said = std::any_of(told.begin(), told.end(), [](const std::u16string& w) {
          return w.find(u"could not be read") != std::u16string::npos;
        });
        EXPECT_TRUE(said) << plat::Utf16ToUtf8(told.back());
      }
    }
    if (dialog.isVisible()) VideoDlgButton(&dialog, 2)->click();
  }
}
