#include "gui/dialogs/CDirectSoundProps.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "engines/DirectSoundAudioEngine.h"
#include "gui/dialogs/CAudioDriverDlg.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

std::vector<plat::AudioOutputDevice> ThreeDevices() {
  return {{"default", "Default output"}, {"hw:CARD=X,DEV=0", "Card X, analog"}, {"null", "Discard"}};
}

std::vector<std::u16string> Messages(const HeadlessUI& ui) {
  std::vector<std::u16string> m;
  for (const auto& line : ui.Transcript())
    if (line.starts_with(u"message: ")) m.push_back(line.substr(9));
  return m;
}

class DirectSoundPropsTest : public ::testing::Test {
 protected:
  ScopedConfigFolder config;
  WarningsSeen seen;
};

}  // namespace

// Opening shows the stored settings: the buffer size on the track bar (rounded down to
// its steps) with the stored number beside it, the play trim with its offset (editable
// only while the trim is on), and the stored device chosen, "default" when none is
// stored and nothing when the stored one is not there.
TEST_F(DirectSoundPropsTest, OpeningShowsTheStoredSettings) {
  struct Case {
    const char16_t* stored;  // "AlsaDevice"; null: none stored
    int bufferSize;
    bool trim;
    int chosen;  // index, -1 for none
    int position;
  };
  for (const Case& c : {Case{nullptr, 92610, true, 0, 28}, Case{u"null", 4410, false, 2, 0},
                        Case{u"hw:CARD=Y,DEV=0", 400000, true, -1, CDirectSoundProps::kMaxPosition}}) {
    SCOPED_TRACE(c.bufferSize);
    LoadAudioEngineConfig();
    g_audioEngineSettings.dsBufferSize = c.bufferSize;
    g_audioEngineSettings.playTrim = c.trim;
    g_audioEngineSettings.playTrimSampleOffset = -64;
    SaveAudioEngineConfig();
    if (c.stored != nullptr) ConfigSection(u"Audio Engine").WriteString(u"AlsaDevice", c.stored);
    CDirectSoundProps dialog(nullptr, ThreeDevices);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Devices()->count(), 3);
    EXPECT_EQ(dialog.Devices()->itemText(1), "Card X, analog");
    EXPECT_EQ(dialog.Devices()->currentIndex(), c.chosen);
    EXPECT_EQ(dialog.BufferSize()->value(), c.position);
    EXPECT_EQ(static_cast<QLabel*>(dialog.Control(CDirectSoundProps::kBufferSizeTextId))->text(),
              QString::number(c.bufferSize));
    EXPECT_EQ(static_cast<QCheckBox*>(dialog.Control(CDirectSoundProps::kTrimId))->isChecked(), c.trim);
    EXPECT_EQ(dialog.Control(CDirectSoundProps::kTrimOffsetId)->isEnabled(), c.trim);
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CDirectSoundProps::kTrimOffsetId))->text(), "-64");
  }
}

// OK stores the device, the buffer size of the track bar's position and the trim; with
// no device chosen or an offset that is not a number the dialog stays open. Pressing
// OK without moving the track bar stores the rounded size: 92,610 becomes 90,426.
TEST_F(DirectSoundPropsTest, OkStoresTheChoice) {
  LoadAudioEngineConfig();
  CDirectSoundProps dialog(nullptr, ThreeDevices);
  dialog.show();
  dialog.OnInitDialog();
  dialog.OnOK();
  EXPECT_FALSE(dialog.isVisible());
  LoadAudioEngineConfig();
  EXPECT_EQ(g_audioEngineSettings.dsBufferSize, 90426);
  EXPECT_EQ(ConfigSection(u"Audio Engine").String(u"AlsaDevice", u""), u"default");

  CDirectSoundProps again(nullptr, ThreeDevices);
  again.show();
  again.OnInitDialog();
  again.Devices()->setCurrentIndex(-1);
  again.OnOK();
  EXPECT_TRUE(again.isVisible());
  EXPECT_EQ(Messages(seen.UI()), std::vector<std::u16string>{u"You must select a valid driver"});
  again.Devices()->setCurrentIndex(2);
  again.BufferSize()->setValue(3);
  EXPECT_EQ(static_cast<QLabel*>(again.Control(CDirectSoundProps::kBufferSizeTextId))->text(), "13626");
  auto* trim = static_cast<QCheckBox*>(again.Control(CDirectSoundProps::kTrimId));
  trim->setChecked(false);
  EXPECT_FALSE(again.Control(CDirectSoundProps::kTrimOffsetId)->isEnabled());
  trim->setChecked(true);
  auto* offset = static_cast<QLineEdit*>(again.Control(CDirectSoundProps::kTrimOffsetId));
  offset->setText("soon");
  again.OnOK();
  EXPECT_TRUE(again.isVisible());
  offset->setText("-128");
  again.OnOK();
  EXPECT_FALSE(again.isVisible());
  LoadAudioEngineConfig();
  EXPECT_EQ(g_audioEngineSettings.dsBufferSize, 13626);
  EXPECT_TRUE(g_audioEngineSettings.playTrim);
  EXPECT_EQ(g_audioEngineSettings.playTrimSampleOffset, -128);
  EXPECT_EQ(ConfigSection(u"Audio Engine").String(u"AlsaDevice", u""), u"null");
}

// "Configure" for the ring engine opens this dialog; its OK gives a new engine, which
// opens the chosen device.
TEST_F(DirectSoundPropsTest, TheRingEnginesConfigureOpensIt) {
  SetSystemSampleRate(48000, 1);
  SetConfigCommandLine(u"orvixzet -NSD");
  g_audioEngineSettings.type = 1;
  Ptr<VAVEngine> old(new DirectSoundAudioEngine(true));
  ASSERT_TRUE(old->Start());
  SetTheAudioEngine(old);
  CAudioDriverDlg dialog;
  dialog.OnInitDialog();
  bool seenProps = false;
  WhenModalShows([&](QWidget* modal) {
    auto* props = dynamic_cast<CDirectSoundProps*>(modal);
    seenProps = props != nullptr;
    if (props == nullptr) {
      modal->close();
    } else if (props->Devices()->count() == 0) {  // no ALSA configuration here
      props->OnCancel();
    } else {
      props->Devices()->setCurrentIndex(props->Devices()->count() - 1);
      ButtonNamed(modal, "OK")->click();
    }
  });
  dialog.Button(CAudioDriverDlg::kConfigureId)->click();
  EXPECT_TRUE(seenProps);
  if (!ConfigSection(u"Audio Engine").String(u"AlsaDevice", u"").empty()) {
    EXPECT_NE(TheAudioEngine().get(), old.get()) << "an OK there gives a new engine";
  }
  if (Ptr<VAVEngine> now = TheAudioEngine()) now->Shutdown();
  SetTheAudioEngine(Ptr<VAVEngine>());
  SetConfigCommandLine(u"");
}
