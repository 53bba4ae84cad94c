// The capture pages over simulated capture devices playing files that sox and ffmpeg
// made: the Audio Capture page's device lists, its device and input changes and the
// line volume of the record level; the Video Capture page's rate rule for a card output
// device and a preset that walks the device change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/foreign/CapturePreset.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "gui/dialogs/CSetupAudioCapture.h"
#include "gui/dialogs/CSetupCapture.h"
#include "gui/dialogs/CSetupSheet.h"
#include "mixer/CVolumeControl.h"
#include "platform/CaptureDevices.h"
#include "platform/DriveTable.h"
#include "platform/SoundMixer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

/// Simulated capture devices from `text`, files taken from `folder`; removed again at
/// the end, with the engine's shared devices.
class CapturePagesDevices {
 public:
  CapturePagesDevices(const std::string& text, const std::filesystem::path& folder) {
    plat::SimCaptureSpec spec;
    std::string error;
    // Relative file names in the text are looked up in `folder`. A parse error is recorded with
    // its message, and `ok` lets the test stop, since a constructor cannot use ASSERT.
    ok = plat::ParseSimCaptureSpec(text, folder.string(), spec, error);
    EXPECT_TRUE(ok) << error;
    plat::InstallSimulatedCaptureDevices(spec);
    // Filters the engine already shares are released after the new devices are in place, so that
    // the next use starts from these devices.
    VCAPT_IMPL::ReleaseSharedFilters();
  }
  ~CapturePagesDevices() {
    plat::InstallSimulatedCaptureDevices({});
    VCAPT_IMPL::ReleaseSharedFilters();
  }
  bool ok = false;
};

void CapturePagesShow(QWidget& w) {
  w.show();
  // ASSERT leaves only this helper when the window does not appear; the calling test goes on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

QStringList CapturePagesEntries(QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

// Reads the three sections from the current configuration folder, so the ScopedConfigFolder must
// already exist when this is called.
void CapturePagesSections() {
  LoadGlobalSetupConfig();
  LoadVideoConfig();
  LoadAudioEngineConfig();
}

}  // namespace

TEST(CapturePages, TheAudioPageListsTheDevicesInputsAndFormatsAndTheLevelMovesTheLine) {
  ScopedConfigFolder config;
  CapturePagesSections();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  ScopedTempFolder media("capture-audio");
  // One second of a 440 Hz tone in stereo at 48000 Hz and 16 bits, the same as the first format
  // the simulated device offers. The path is quoted for the shell in case it holds spaces.
  const std::string make = "sox -q -n -r 48000 -c 2 -b 16 '" + (media.Path() / "line.wav").string() +
                           "' synth 1 sine 440";
  // Without a working sox the test is skipped, not failed.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "sox cannot make the line's sound here";
  // The `pins` become the page's inputs and the `format` lines its formats, both in the order
  // written here.
  CapturePagesDevices devices("audio \"Desk Line\"\nfile line.wav\npins \"Line In\" \"Mic\"\n"
                              "format 2 48000 16\nformat 1 44100 16\n",
                              media.Path());
  ASSERT_TRUE(devices.ok);
  // The sound mixer's recording inputs, each line with a volume.
  const auto line = [](const char16_t* name, plat::mixer::Component component) {
    plat::mixer::Line made;
    made.name = name;
    made.component = component;
    return made;
  };
  // The recording line holds one source line for each input. Their names repeat the device's pins,
  // and the volumes are read back by those names further down.
  plat::mixer::Line recording = line(u"Recording", plat::mixer::Component::kDstWaveIn);
  recording.sources = {line(u"Line In", plat::mixer::Component::kSrcLine),
                       line(u"Mic", plat::mixer::Component::kSrcMicrophone)};
  plat::mixer::Device mixer;
  mixer.name = u"Sim Mixer";
  mixer.lines = {recording};
  // The mixer must be in place before the page is opened and an input is chosen.
  plat::mixer::InstallDevices({mixer});

  // -1 stands for no device, so the page opens without inputs. The mono 44100 Hz format differs
  // from the one chosen later, which lets the reload at the end show that the choice was saved.
  g_audioEngineSettings.captureDeviceIndex = -1;
  g_audioEngineSettings.captureNumChannels = 1;
  g_audioEngineSettings.captureSampleRate = 44100;
  g_audioEngineSettings.captureBitRate = 16;
  g_audioEngineSettings.captureRecordLevel = 0.5;
  {
    CSetupSheet sheet(QStringLiteral("t"));
    auto* page = new CSetupAudioCapture;
    sheet.AddPage(page);
    CapturePagesShow(sheet);
    EXPECT_EQ(CapturePagesEntries(page->List(CSetupAudioCapture::kDevice)),
              (QStringList{QStringLiteral("-- No audio --"), QStringLiteral("Desk Line")}));
    EXPECT_TRUE(page->Control(CSetupAudioCapture::kDevice)->isEnabled());
    EXPECT_FALSE(page->Control(CSetupAudioCapture::kInput)->isEnabled()) << "no device chosen: no inputs";

    // Row 0 is "-- No audio --", so a row is one more than its device index: row 1 stores index 0.
    page->OnDeviceChanged(1);
    EXPECT_EQ(g_audioEngineSettings.captureDeviceIndex, 0);
    EXPECT_EQ(std::u16string(g_audioEngineSettings.captureDeviceName), u"Desk Line");
    EXPECT_EQ(CapturePagesEntries(page->List(CSetupAudioCapture::kInput)),
              (QStringList{QStringLiteral("Line In"), QStringLiteral("Mic")}));
    EXPECT_TRUE(page->Control(CSetupAudioCapture::kInput)->isEnabled());
    EXPECT_EQ(CapturePagesEntries(page->List(CSetupAudioCapture::kFormat)),
              (QStringList{QStringLiteral("PCM 2 48000Hz 16-bit"), QStringLiteral("PCM 1 44100Hz 16-bit")}));

    page->OnInputChanged(1);
    EXPECT_EQ(g_audioEngineSettings.captureDeviceSrc, 1);
    ASSERT_NE(page->LineVolume(), nullptr) << "the Mic line's volume";
    // The slider counts from the top, so position 25 of 100 stores 1 - 0.25 = 0.75.
    page->Slider(CSetupAudioCapture::kLevel)->setValue(25);  // a quarter from the top
    EXPECT_DOUBLE_EQ(g_audioEngineSettings.captureRecordLevel, 0.75) << "stored as it moves";
    uint32_t value = 0;
    ASSERT_TRUE(plat::mixer::PeekVolume(0, u"Mic", &value));
    // The mixer's full volume is 65535; 0.75 of it is 49151.25, rounded to 49151.
    EXPECT_EQ(value, uint32_t(std::lround(0.75 * 65535)));
    // `value` still holds the Mic's volume here, so the 0 expected below has to come from this
    // second read.
    ASSERT_TRUE(plat::mixer::PeekVolume(0, u"Line In", &value));
    EXPECT_EQ(value, 0u) << "the other line stays";

    // Row 0 is the stereo 48000 Hz format. The change is made just before OK, which has to store
    // it.
    page->SetChoice(CSetupAudioCapture::kFormat, 0);
    sheet.OnOK();
  }
  // OK saved the section at once.
  g_audioEngineSettings = AudioEngineSettings();
  // The settings in memory were just reset to their defaults, so the values checked below can come
  // only from the saved section.
  LoadAudioEngineConfig();
  EXPECT_EQ(g_audioEngineSettings.captureDeviceIndex, 0);
  EXPECT_EQ(g_audioEngineSettings.captureDeviceSrc, 1);
  EXPECT_EQ(g_audioEngineSettings.captureNumChannels, 2);
  EXPECT_EQ(g_audioEngineSettings.captureSampleRate, 48000);
  EXPECT_DOUBLE_EQ(g_audioEngineSettings.captureRecordLevel, 0.75);
  // An empty list removes the simulated mixer again.
  plat::mixer::InstallDevices({});
  SetGlobalUI(nullptr);
}

TEST(CapturePages, ACardOutputDeviceTakesTheProjectsRateAndAPresetWalksTheDeviceChange) {
  ScopedConfigFolder config;
  CapturePagesSections();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  ScopedTempFolder media("capture-video");
  // One second of test picture with the size, rate and pixel layout that the `format` lines below
  // announce for both devices.
  const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=720x576:r=25 -t 1 -c:v rawvideo "
                           "-pix_fmt uyvy422 '" + (media.Path() / "deck.mov").string() + "'";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot make the deck's picture here";
  // The first device has two video standards and the second has none, so a change of device also
  // changes what the standard list can offer.
  CapturePagesDevices devices("video \"Studio Deck\"\nfile deck.mov\nformat UYVY 720 576 16 25\n"
                              "standards PAL_B NTSC_M\n"
                              "video \"DeckLink Card\"\nfile deck.mov\nformat UYVY 720 576 16 25\n",
                              media.Path());
  ASSERT_TRUE(devices.ok);
  // The capture presets live in the base folder.
  ScopedTempFolder base("capture-base");
  // Kept so that the end of the test can put the earlier base folder back.
  const std::u16string previousBase = GetBaseFolder();
  // The drive letter is mapped first, because the base folder set next is a path on that drive.
  plat::DriveTable::Get().SetMapping('B', base.Path().string());
  SetBaseDirectory(u"B:\\");
  EditEngine edit;
  EditEngine::Install(&edit);
  Ptr<VProjectInfo> info(new VProjectInfo());
  // 30000/1001 is about 29.97 frames a second. The devices run at 25, so the stored rate shows
  // which of the two was taken.
  info->frameRateNumerator = 30000;
  info->frameRateDenominator = 1001;
  edit.NewProject(info);

  g_videoSettings.captureDevice = 0;
  g_videoSettings.captureDeviceName[0] = 0;
  {
    CSetupSheet sheet(QStringLiteral("t"));
    auto* page = new CSetupCapture;
    sheet.AddPage(page);
    CapturePagesShow(sheet);
    ASSERT_EQ(page->List(CSetupCapture::kDevice)->count(), 2);
    EXPECT_EQ(page->Text(CSetupCapture::kRateText), QStringLiteral("25 FPS"));
    EXPECT_TRUE(page->Control(CSetupCapture::kRateSpin)->isVisible());
    // The card output device: the project's rate, no rate control.
    page->SetChoice(CSetupCapture::kDevice, 1);
    // Choosing the row is followed by a direct call of its change handler, here and in the steps
    // below, which does the work of a user's change.
    page->OnDeviceChanged(1);
    EXPECT_EQ(std::u16string(g_videoSettings.captureDeviceName), u"DeckLink Card");
    EXPECT_FALSE(page->Control(CSetupCapture::kRateSpin)->isVisible());
    EXPECT_EQ(g_videoSettings.captureFrameRateNumerator, 30000);
    EXPECT_EQ(g_videoSettings.captureFrameRateDenominator, 1001);
    // A preset saved on the deck with NTSC, then loaded while the card is chosen.
    page->SetChoice(CSetupCapture::kDevice, 0);
    page->OnDeviceChanged(0);
    EXPECT_TRUE(page->Control(CSetupCapture::kRateSpin)->isVisible()) << "back on the deck";
    ASSERT_EQ(page->List(CSetupCapture::kStandard)->count(), 2);
    // The entry is found by a part of its text, so the test does not depend on the row or full
    // wording of the standard.
    const int ntsc = page->List(CSetupCapture::kStandard)->findText(QStringLiteral("NTSC"), Qt::MatchContains);
    ASSERT_GE(ntsc, 0);
    page->SetChoice(CSetupCapture::kStandard, ntsc);
    page->OnStandardChanged(ntsc);
    // The chosen standard sets the rate: the display leaves the 25 of the device's format for
    // NTSC's 29.97.
    EXPECT_EQ(page->Text(CSetupCapture::kRateText), QStringLiteral("29.97 FPS"));
    page->SetChoice(CSetupCapture::kRecordFormat, 2);
    page->OnRecordFormatChanged(2);
    page->List(CSetupCapture::kPresetName)->setEditText(QStringLiteral("ntsc deck"));
    page->OnSavePreset();
    page->SetChoice(CSetupCapture::kDevice, 1);
    page->OnDeviceChanged(1);
    // Device and record format now both differ from the preset, so the values checked after
    // loading must come from it.
    page->SetChoice(CSetupCapture::kRecordFormat, 0);
    page->OnRecordFormatChanged(0);
    ASSERT_TRUE(page->LoadPreset(u"ntsc deck"));
    EXPECT_EQ(page->Choice(CSetupCapture::kDevice), 0);
    EXPECT_EQ(g_videoSettings.captureDevice, 0) << "the device change stored the deck";
    EXPECT_EQ(std::u16string(g_videoSettings.captureDeviceName), u"Studio Deck");
    EXPECT_TRUE(page->Control(CSetupCapture::kRateSpin)->isVisible());
    // The card has no standards of its own, so this row can be chosen only after the preset has
    // switched back to the deck and its list is filled.
    EXPECT_EQ(page->Choice(CSetupCapture::kStandard), ntsc);
    // For video capture the device source holds the row of the standard.
    EXPECT_EQ(g_videoSettings.captureDeviceSrc, ntsc);
    EXPECT_EQ(g_videoSettings.videoRecordFormat, 2);
    EXPECT_EQ(page->Text(CSetupCapture::kRateText), QStringLiteral("29.97 FPS"));
    sheet.OnCancel();
  }
  EditEngine::Install(nullptr);
  plat::DriveTable::Get().ClearMapping('B');
  SetBaseDirectory(previousBase.c_str());
  SetGlobalUI(nullptr);
}
