// "Audio File Mixdown" over a project of sox-made tones: OK writes the mixdown that sox
// reads back channel for channel, "Normalize" measures the range's gain, the options
// enable by range and file type, the summary and the name preview follow them, OK
// without a prefix asks for the file, and a missing folder or a rate the writers cannot
// take keeps the dialog open with nothing written; the mix follows the mute, solo and
// track gains the program's mixer plays.
#include "gui/dialogs/CAudioMixdownDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/WaveSound.h"
#undef slots  // a member name of the mixer
#include "mixer/Mixer.h"
#include "mixer/StudioModelTrackAdapter.h"
#include "timeline/model/TrackStudioModel.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/SimpleClip.h"

namespace {

using Ids = CAudioMixdownDlg;

/// What a tool prints about a file, or empty.
std::string ToolSays(const std::string& tool, const std::filesystem::path& file) {
  std::string out;
  // The path stands in single quotes for the shell, so a folder name with spaces works but one
  // with a quote does not. The tool's error output is dropped; a tool that fails without printing,
  // or a pipe that does not open, gives the empty string.
  if (FILE* pipe = popen((tool + " '" + file.string() + "' 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // With the closing newline trimmed, the answer can be compared directly with a text such as
  // "48000".
  return out;
}

/// What soxi says of a file (-c, -r, -s ...), or empty.
std::string Soxi(const std::string& option, const std::filesystem::path& file) {
  return ToolSays("soxi " + option, file);
}

// Fixture with a project of three empty audio tracks and an empty folder `out` for the mixdowns.
// The dialog works on the global g_exportSettings, so a test fills that section first and opens
// the dialog afterwards.
class AudioMixdownDlgTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    saved = g_exportSettings;
    // Fresh settings for each test: what one test stores, such as a name prefix, would otherwise
    // change how the dialog opens in the next. TearDown puts the saved ones back.
    g_exportSettings = ExportSettings();
    MakeProject(0, 3, 0);
    out = folder / "out";
    std::filesystem::create_directories(out);
  }
  void TearDown() override {
    g_exportSettings = saved;
    ProjectTest::TearDown();
  }
  /// A sox-made 48 kHz 24-bit mono tone of `samples` samples as a clip from sample 0
  /// on audio track `track`.
  std::filesystem::path Tone(int track, const std::string& synth, int64_t samples, const char16_t* name) {
    // The file is named after the track, so a second tone on the same track would overwrite the
    // first one's file.
    const std::filesystem::path path = folder / ("tone" + std::to_string(track) + ".wav");
    // -D turns sox's dither off, so no noise is added to the tone. The "s" after the length makes
    // it a count of samples: 12000s is a quarter of a second at 48 kHz.
    EXPECT_TRUE(sound_test::Run("sox -D -n -r 48000 -b 24 -c 1 '" + path.string() + "' synth " +
                                std::to_string(samples) + "s " + synth));
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
    sound->SetOnline(true);
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetName(name);
    clip->SetStart(SAMPLE64(int64_t(0)));
    // The clip is as long as the file, so the project's length equals `samples` when this is the
    // longest clip; the tests compare the mixdown's length with it.
    clip->SetDuration(SAMPLE64(samples));
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, false, false));
    return path;
  }
  void Keep(const std::u16string& text, char16_t (&to)[260]) {
    // Clearing the whole array first ends the text with a null and leaves no tail of a longer
    // earlier one. The copy has no bound of its own, so the text may have at most 259 characters.
    std::fill(std::begin(to), std::end(to), u'\0');
    std::copy(text.begin(), text.end(), to);
  }
  // Sets the folder and the engine before show(), so both are in place when the dialog opens. The
  // ASSERT leaves only this helper, not the test that called it.
  void Open(CAudioMixdownDlg& dialog) {
    dialog.projectFolder = NativeToProgramPath(folder.Path().string()) + u"\\";
    dialog.editEngine = engine.get();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  // Reads line edits and labels alike. What is not a line edit is cast to QLabel without a check,
  // so the id must name one of the two.
  static QString Text(const CAudioMixdownDlg& dialog, int id) {
    if (auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id))) return edit->text();
    return static_cast<QLabel*>(dialog.Control(id))->text();
  }
  static void Choose(CAudioMixdownDlg& dialog, int id) {
    // click() emits clicked as a user's click does; setChecked would emit toggled alone and pass
    // by a handler connected to clicked.
    static_cast<QAbstractButton*>(dialog.Control(id))->click();
  }

  ScopedConfigFolder config;
  ExportSettings saved;
  std::filesystem::path out;
};

TEST_F(AudioMixdownDlgTest, OkWritesTheTracksIntoOneMultichannelFileThatSoxReadsBack) {
  if (!sound_test::HaveTool("sox") || !sound_test::HaveTool("soxi")) GTEST_SKIP() << "sox is not installed";
  const std::filesystem::path a = Tone(0, "sine 440 vol 0.7", 12000, u"A");
  const std::filesystem::path b = Tone(1, "sine 1000 vol 0.4", 12000, u"B");
  g_exportSettings.what = 0;
  g_exportSettings.preferredExportChannels = 6;
  // Three bytes per sample is 24 bits, the depth of the tones, so the samples can come through
  // unchanged and be compared byte for byte.
  g_exportSettings.exportAudioBytesPerSample = 3;
  Keep(NativeToProgramPath(out.string()), g_exportSettings.exportWaveFolder);
  Keep(u"mix", g_exportSettings.userChosenName);
  CAudioMixdownDlg dialog;
  Open(dialog);
  EXPECT_TRUE(static_cast<QRadioButton*>(dialog.Control(Ids::kEntireProjectId))->isChecked());
  EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(Ids::kChannelsId))->currentText(),
            "Single MultiChannel File (all selected tracks)");
  EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(Ids::kSampleRateId))->currentText(), "48000");
  // Two of the three tracks have a clip.
  EXPECT_TRUE(Text(dialog, Ids::kSummaryId).endsWith("\n2 Tracks\nMixed as heard (track gains, mute, solo)"))
      << Text(dialog, Ids::kSummaryId).toStdString();
  EXPECT_TRUE(Text(dialog, Ids::kDestId).endsWith("mix<track number>.wav")) << Text(dialog, Ids::kDestId).toStdString();
  // Watching starts after the dialog is open, so the warnings counted are those of the OK.
  WarningsSeen seen;
  // Control 1 is the OK button (IDOK in Windows dialogs).
  static_cast<QAbstractButton*>(dialog.Control(1))->click();
  EXPECT_TRUE(dialog.accepted);
  EXPECT_FALSE(dialog.isVisible());
  // The streamed text is evaluated only when the check fails, which is when the list has a front()
  // to read.
  EXPECT_TRUE(seen.Warnings().empty()) << plat::Utf16ToUtf8(seen.Warnings().front());
  ASSERT_EQ(dialog.written.size(), 1u);
  // The multichannel file is numbered by its first track.
  const std::filesystem::path file = out / "mix_001.wav";
  EXPECT_EQ(dialog.written[0], NativeToProgramPath(file.string()));
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(Soxi("-c", file), "3") << "every audio track, the empty one too";
  EXPECT_EQ(Soxi("-r", file), "48000");
  EXPECT_EQ(Soxi("-s", file), "12000");
  EXPECT_EQ(Soxi("-b", file), "24");
  const std::vector<uint8_t> first = sound_test::SoxChannel(file, 0, 24, folder.Path());
  // 12000 samples of 3 bytes make 36000 bytes. The size is checked first because two empty
  // results, as from a failed extraction, would compare equal.
  ASSERT_EQ(first.size(), 36000u);
  EXPECT_EQ(first, sound_test::SoxChannel(a, 0, 24, folder.Path()));
  EXPECT_EQ(sound_test::SoxChannel(file, 1, 24, folder.Path()), sound_test::SoxChannel(b, 0, 24, folder.Path()));
  // The third track has no clip but keeps its channel, which must be digital silence over the full
  // length.
  EXPECT_EQ(sound_test::SoxChannel(file, 2, 24, folder.Path()), std::vector<uint8_t>(36000, 0));
  // The choices are kept in the section for the opener to save.
  EXPECT_EQ(g_exportSettings.preferredExportChannels, 6);
  EXPECT_EQ(std::u16string(g_exportSettings.userChosenName), u"mix");
}

TEST_F(AudioMixdownDlgTest, NormalizeMeasuresTheGainThatBringsTheRangeToFullScale) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  // A square wave at half amplitude peaks at 0.5, so full scale is a factor of 2 away: 20 *
  // log10(2) = 6.02 dB. Kept in tenths that is 60, shown as "6.00".
  Tone(0, "square 100 vol 0.5", 9600, u"Half");
  g_exportSettings.preferredExportChannels = 3;
  Keep(NativeToProgramPath(out.string()), g_exportSettings.exportWaveFolder);
  Keep(u"norm", g_exportSettings.userChosenName);
  CAudioMixdownDlg dialog;
  Open(dialog);
  EXPECT_EQ(Text(dialog, Ids::kGainId), "0.00");
  dialog.OnNormalize();
  EXPECT_EQ(Text(dialog, Ids::kGainId), "6.00");
  EXPECT_EQ(dialog.Values().gain, 60);
  EXPECT_TRUE(std::filesystem::is_empty(out)) << "the gain pass writes no file";
  dialog.OnCancel();
  EXPECT_FALSE(dialog.accepted);
}

TEST_F(AudioMixdownDlgTest, TheOptionsFollowTheRangeAndTheFileType) {
  g_exportSettings.exportAudioFileType = 2;  // a stored "Aif" opens as "Aif"
  // The stored gain is in tenths of a dB: -33 shows as "-3.30".
  g_exportSettings.exportAudioGain = -33;
  CAudioMixdownDlg dialog;
  Open(dialog);
  EXPECT_TRUE(static_cast<QRadioButton*>(dialog.Control(Ids::kAifId))->isChecked());
  EXPECT_EQ(Text(dialog, Ids::kGainId), "-3.30");
  // No stored folder: the project's.
  EXPECT_EQ(Text(dialog, Ids::kFolderId), QString::fromStdU16String(NativeToProgramPath(folder.Path().string()) + u"\\"));
  struct Case {
    int range, type;
    bool tracksOptions, place, ixml, background;
  };
  // The track options go with the ranges that take whole tracks, the background and naming options
  // with selected clips. Of the pairs tried, placing and iXML are enabled only for the in/out
  // range written as a broadcast wave.
  const Case cases[] = {
      {Ids::kEntireProjectId, Ids::kWavId, true, false, false, false},
      {Ids::kInOutId, Ids::kBWaveId, true, true, true, false},
      {Ids::kSelectedClipsId, Ids::kAifId, false, false, false, true},
  };
  // The cases run on one open dialog, so each also checks that options enabled or greyed by the
  // case before are switched back.
  for (const Case& c : cases) {
    Choose(dialog, c.range);
    Choose(dialog, c.type);
    for (const int id : {Ids::kSelectedTracksId, Ids::kAlignId, Ids::kEmptyTracksId, Ids::kChannelsId}) {
      EXPECT_EQ(dialog.Control(id)->isEnabled(), c.tracksOptions) << c.range << " " << id;
    }
    EXPECT_EQ(dialog.Control(Ids::kPlaceId)->isEnabled(), c.place) << c.range;
    EXPECT_EQ(dialog.Control(Ids::kIxmlId)->isEnabled(), c.ixml) << c.type;
    EXPECT_EQ(dialog.Control(Ids::kBackgroundId)->isEnabled(), c.background) << c.range;
    EXPECT_EQ(dialog.Control(Ids::kNamingId)->isEnabled(), c.background) << c.range;
  }
  // Gains typed in dB are kept in tenths, rounded half away from zero.
  for (const auto& [typed, shown] : {std::pair{"-3.25", "-3.30"}, std::pair{"1.04", "1.00"}, std::pair{"x", "1.00"}}) {
    auto* gain = static_cast<QLineEdit*>(dialog.Control(Ids::kGainId));
    // "-3.25" is -32.5 tenths, which rounds to -33 and shows "-3.30"; "1.04" is 10.4 tenths and
    // becomes "1.00". The "x" is no number and leaves the last gain, so it must come after "1.04".
    gain->setText(QString::fromLatin1(typed));
    // setText does not emit textEdited as typing does, so the dialog is told directly to read its
    // controls.
    dialog.Refresh();
    EXPECT_EQ(gain->text(), shown) << typed;
  }
  // Selected clips: the summary counts them, the preview names the one clip.
  AddClip(0, 0, 4800, "Kick", false);
  AddClip(1, 0, 4800, "Snare", false);
  engine->SelectRegion(SAMPLE64(int64_t(0)), SAMPLE64(int64_t(4800)), -1, -1, false, false);
  // The dialog is constructed before the settings change and opened after, so the checks below
  // hold only if it reads them on opening.
  CAudioMixdownDlg clips;
  g_exportSettings.what = 1;
  g_exportSettings.exportAudioFileType = 0;
  g_exportSettings.exportFileNaming = 1;
  Keep(u"dr_", g_exportSettings.userChosenName);
  Keep(NativeToProgramPath(out.string()), g_exportSettings.exportWaveFolder);
  Open(clips);
  EXPECT_EQ(Text(clips, Ids::kSummaryId).section('\n', 0, 2),
            "2 Selected mono clips.\n0 Selected stereo clips.\n0 Selected multi-channel clips.");
  EXPECT_EQ(static_cast<QComboBox*>(clips.Control(Ids::kNamingId))->currentText(), "dr_ + <clipname>");
  EXPECT_EQ(Text(clips, Ids::kDestId), QString::fromStdU16String(NativeToProgramPath(out.string())) + "\\dr_<clipname>.wav");
  auto* where = static_cast<QLineEdit*>(clips.Control(Ids::kFolderId));
  // Real key events change the folder's text to one that does not exist, and the preview must
  // follow with no call to Refresh.
  QTest::keyClicks(where, "missing");
  EXPECT_EQ(Text(clips, Ids::kDestId), "Folder does not exist");
}

TEST_F(AudioMixdownDlgTest, WithoutAPrefixOkAsksForTheFileAndACancelClosesWithoutExporting) {
  if (!sound_test::HaveTool("sox") || !sound_test::HaveTool("soxi")) GTEST_SKIP() << "sox is not installed";
  // Nothing is stored in userChosenName here, so the prefix is the empty one of the fresh
  // settings, and OK has to ask for a file.
  Tone(0, "sine 440 vol 0.5", 4800, u"A");
  g_exportSettings.exportAudioFileType = 1;  // BWave
  g_exportSettings.preferredExportChannels = 3;
  g_exportSettings.exportAudioBytesPerSample = 2;
  Keep(NativeToProgramPath(out.string()), g_exportSettings.exportWaveFolder);
  // The cancelled round comes first: its check that the folder is empty would fail once the other
  // round has written its file.
  for (const bool answer : {false, true}) {
    CAudioMixdownDlg dialog;
    Open(dialog);
    WarningsSeen seen;
    const std::u16string picked = NativeToProgramPath((out / "picked.wav").string());
    // The pushed answer is what the headless user interface gives to the file question; with none
    // pushed the question counts as cancelled.
    if (answer) seen.UI().PushAnswer(picked);
    static_cast<QAbstractButton*>(dialog.Control(1))->click();
    EXPECT_FALSE(dialog.isVisible()) << answer;
    const std::vector<std::u16string> said = seen.UI().Transcript();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), u"file: Pick file to save as (broadcast wave)");
    EXPECT_EQ(dialog.accepted, answer);
    if (!answer) {
      EXPECT_TRUE(std::filesystem::is_empty(out)) << "a cancelled file question exports nothing";
      continue;
    }
    ASSERT_EQ(dialog.written.size(), 1u);
    // Named from the picked file (the track's number follows its name).
    const std::string name = plat::Utf16ToUtf8(dialog.written[0].substr(dialog.written[0].rfind(u'\\') + 1));
    // rfind from position 0 can match only at the start, so this tests that the name begins with
    // "picked".
    EXPECT_EQ(name.rfind("picked", 0), 0u) << name;
    EXPECT_EQ(Soxi("-s", out / name), "4800");
    EXPECT_EQ(Soxi("-b", out / name), "16");
    // This check needs a further tool and is left out where that is not installed. "bext" is the
    // chunk that sets a broadcast wave apart from a plain one.
    if (sound_test::HaveTool("sndfile-info")) {
      EXPECT_NE(ToolSays("sndfile-info", out / name).find("bext"), std::string::npos) << "a broadcast wave";
    }
  }
}

TEST_F(AudioMixdownDlgTest, AMissingFolderOrABadRateKeepsTheDialogOpenAndWritesNothing) {
  AddClip(0, 0, 4800, "Kick", false);
  Keep(u"mix", g_exportSettings.userChosenName);
  // Both the entire project and the selected clips are tried, since the folder must be refused
  // whichever range is exported.
  for (const int32_t what : {0, 1}) {
    g_exportSettings.what = what;
    CAudioMixdownDlg dialog;
    Open(dialog);
    auto* where = static_cast<QLineEdit*>(dialog.Control(Ids::kFolderId));
    // The warning repeats the folder as it stands in the edit, closing backslash included, so the
    // expected text is built from the same string.
    const std::u16string missing = NativeToProgramPath((folder / "gone").string()) + u"\\";
    where->setText(QString::fromStdU16String(missing));
    WarningsSeen seen;
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible()) << what;
    EXPECT_FALSE(dialog.accepted);
    EXPECT_EQ(seen.Warnings(), std::vector<std::u16string>{missing + u" does not exist"}) << what;
    EXPECT_TRUE(dialog.written.empty());
    dialog.OnCancel();
  }
  // So does a rate the writers cannot take.
  for (const char* rate : {"12x", "0", "5000000"}) {
    CAudioMixdownDlg dialog;
    Open(dialog);
    // The rate is free text in an editable combo box: "12x" is no number, "0" lies below 8000 and
    // "5000000" above 192000.
    static_cast<QComboBox*>(dialog.Control(Ids::kSampleRateId))->setEditText(QString::fromLatin1(rate));
    WarningsSeen seen;
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible()) << rate;
    EXPECT_EQ(seen.Warnings(), std::vector<std::u16string>{u"Please enter a sample rate between 8000 and 192000 Hz."});
    // Normalize needs a usable rate as well and gives its own warning, so the count goes from one
    // to two.
    dialog.OnNormalize();
    EXPECT_EQ(seen.Warnings().size(), 2u) << rate;
    dialog.OnCancel();
  }
}

/// The samples of a file as sox reads them, as floats.
std::vector<float> SoxFloats(const std::string& input, const std::filesystem::path& raw) {
  // `input` goes to the shell as it is, because it may hold several files with options; the caller
  // quotes the paths. A failed run gives an empty vector, which the caller's size check catches.
  if (!sound_test::Run("sox " + input + " -t raw -e floating-point -b 32 -L '" + raw.string() + "'")) return {};
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes = StreamBytes<std::vector<char>>(in);
  std::vector<float> values(bytes.size() / 4);
  // The bytes are copied rather than cast, which keeps clear of alignment and aliasing rules. sox
  // was asked for little-endian 32-bit floats, so this reads them correctly on a little-endian
  // host.
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

TEST_F(AudioMixdownDlgTest, TheMixIsWhatIsHeardMutedAndUnsoloedTracksLeftOutAtTheMixersGains) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  constexpr int64_t kSamples = 24000;
  const std::filesystem::path tones[] = {Tone(0, "sine 440 vol 0.3", kSamples, u"A"),
                                         Tone(1, "sine 1000 vol 0.4", kSamples, u"B"),
                                         Tone(2, "sine 1500 vol 0.2", kSamples, u"C")};
  // Mute and solo live in the studio model, as in the program. The program's mixer
  // mutes in hardware (as the card does): the bounce leaves the tracks out itself.
  // Track B plays at half gain.
  const std::unique_ptr<TrackStudioModel> studio = MakeStudioModelTrackAdapter();
  // Install takes a plain pointer while `studio` owns the model, so the model has to be
  // uninstalled before this test returns and destroys it.
  TrackStudioModel::Install(studio.get());
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 2);
  // The tracks are added in the engine's order, so one index means the same track for the mixer's
  // gain, for MuteTrack and SoloTrack, and in the arrays `tones` and `gains`.
  for (int32_t i = 0; i < engine->GetTrackCount(); ++i) mixer->AddTrack(engine->GetTrack(i));
  engine->SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  ASSERT_TRUE(mixer->SetTrackGain(1, 0.5f));
  // These repeat the mixer's gains for sox, so a change to SetTrackGain above needs the same
  // change here.
  const float gains[] = {1.0f, 0.5f, 1.0f};
  g_exportSettings.preferredExportChannels = 3;  // one mono mix
  g_exportSettings.exportAudioBytesPerSample = 3;
  // Each case writes mix_001.wav again, so overwriting has to be allowed.
  g_exportSettings.overwriteExistingFiles = 1;
  Keep(NativeToProgramPath(out.string()), g_exportSettings.exportWaveFolder);
  Keep(u"mix", g_exportSettings.userChosenName);
  struct Case {
    std::vector<int> muted, soloed, heard;
    const char* summary;
  };
  // A muted track is counted as muted and not again under solo: with track 0 muted and track 1
  // soloed, only track 2 is out by solo. In the last case track 0 is both muted and soloed and
  // still stays out.
  const Case cases[] = {
      {{}, {}, {0, 1, 2}, "Mixed as heard (track gains, mute, solo)"},
      {{0}, {}, {1, 2}, "Mixed as heard: 1 muted, 0 out by solo"},
      {{0}, {1}, {1}, "Mixed as heard: 1 muted, 1 out by solo"},
      {{0}, {0, 1}, {1}, "Mixed as heard: 1 muted, 1 out by solo"},  // mute over solo
  };
  for (const Case& c : cases) {
    // Mute and solo stay on the engine between cases, so all are cleared before the next set is
    // applied.
    for (int32_t i = 0; i < 3; ++i) {
      engine->MuteTrack(i, 0);
      engine->SoloTrack(i, 0);
    }
    for (const int i : c.muted) engine->MuteTrack(i, 1);
    for (const int i : c.soloed) engine->SoloTrack(i, 1);
    CAudioMixdownDlg dialog;
    Open(dialog);
    EXPECT_TRUE(Text(dialog, Ids::kSummaryId).endsWith(QString::fromLatin1(c.summary)))
        << Text(dialog, Ids::kSummaryId).toStdString();
    WarningsSeen seen;
    static_cast<QAbstractButton*>(dialog.Control(1))->click();
    ASSERT_TRUE(dialog.accepted);
    ASSERT_EQ(dialog.written.size(), 1u);
    const std::vector<float> got = SoxFloats("'" + (out / "mix_001.wav").string() + "'", folder / "got.raw");
    // sox's own mix of the tracks heard, at their gains.
    std::string inputs = c.heard.size() > 1 ? "-m" : "";
    // One heard track gives " -v 0.500000 'tone1.wav'" with its full path, without -m, which needs
    // two inputs. Giving -v also stops sox from scaling each input down by the number of inputs.
    // The three tones add up to at most 0.3 + 0.4 * 0.5 + 0.2 = 0.7, so nothing clips.
    for (const int i : c.heard) inputs += " -v " + std::to_string(gains[i]) + " '" + tones[i].string() + "'";
    const std::vector<float> want = SoxFloats(inputs, folder / "want.raw");
    // Both lengths are asserted before the loop, which reads `want` with the index of `got`.
    ASSERT_EQ(got.size(), size_t(kSamples));
    ASSERT_EQ(want.size(), size_t(kSamples));
    double signal = 0.0, residual = 0.0;
    for (size_t k = 0; k < got.size(); ++k) {
      signal += double(want[k]) * want[k];
      residual += (double(got[k]) - want[k]) * (double(got[k]) - want[k]);
    }
    // The energy of the difference is set against the energy of the expected mix: -90 dB allows a
    // billionth of it. That leaves room for rounding to 24 bits, but not for a wrong gain or a
    // track too many. The floor of 1e-30 keeps the logarithm off zero when the two are identical.
    EXPECT_LE(10.0 * std::log10(std::max(residual, 1e-30) / signal), -90.0) << c.summary;
  }
  for (int32_t i = 0; i < 3; ++i) {
    engine->MuteTrack(i, 0);
    engine->SoloTrack(i, 0);
  }
  // The engine gives up the mixer and the studio model is uninstalled while both still exist, so
  // the fixture's TearDown does not meet a destroyed model.
  engine->SetMixer(Ptr<EditEngineMixer>());
  TrackStudioModel::Install(nullptr);
}

}  // namespace
