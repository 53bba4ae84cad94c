// The set-up dialogs of the callback engine and of the DSP-card engine, and their
// opening from the engine choice dialog's "Configure".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "gui/dialogs/AsioPropDlg.h"
#include "gui/dialogs/CAudioDriverDlg.h"
#include "gui/dialogs/MykerinosPropDlg.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "platform/CallbackAudio.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

/// A device with the given period sizes that runs 44.1 and 48 kHz.
class FakeDevice : public plat::CallbackAudio {
 public:
  explicit FakeDevice(plat::CallbackBufferSizes sizes, bool opens = true) : m_sizes(sizes), m_opens(opens) {}
  bool Open(const std::string&, uint32_t, uint32_t, std::string& error) override {
    if (!m_opens) error = "no server";
    return m_opens;
  }
  void Close() override {}
  bool IsOpen() const override { return m_opens; }
  uint32_t SampleRate() const override { return 48000; }
  uint32_t PeriodFrames() const override { return 480; }
  uint32_t InputCount() const override { return 4; }
  uint32_t OutputCount() const override { return 6; }
  plat::CallbackBufferSizes BufferSizes() const override { return m_sizes; }
  bool CanSampleRate(double rate) const override { return rate == 44100.0 || rate == 48000.0; }
  bool Start(plat::CallbackAudioClient*, std::string&) override { return false; }
  bool Stop() override { return true; }
  bool IsRunning() const override { return false; }
  plat::CallbackLatencies Latencies() const override { return {480, 480}; }
  uint64_t Xruns() const override { return 0; }
  bool IsLost() const override { return false; }
  bool ConnectOutputToInput(uint32_t, uint32_t) override { return false; }
  bool ConnectOutputsToPlayback() override { return false; }
  std::string Name() const override { return "fake"; }

 private:
  plat::CallbackBufferSizes m_sizes;
  bool m_opens;
};

AsioSetupValues::DeviceFactory Devices(plat::CallbackBufferSizes sizes, bool opens = true) {
  return [sizes, opens](const std::string&) { return std::unique_ptr<plat::CallbackAudio>(new FakeDevice(sizes, opens)); };
}

QStringList Items(QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

std::vector<std::u16string> Messages(const HeadlessUI& ui) {
  std::vector<std::u16string> m;
  for (const auto& line : ui.Transcript())
    if (line.starts_with(u"message: ")) m.push_back(line.substr(9));
  return m;
}

class EngineSetupDialogs : public ::testing::Test {
 protected:
  ScopedConfigFolder config;
  WarningsSeen seen;
};

}  // namespace

// The callback engine's set-up lists what the device offers and selects the stored
// size (else the preferred one); OK stores the driver and the chosen size.
TEST_F(EngineSetupDialogs, TheCallbackEnginesSetUpShowsAndStoresTheDevice) {
  LoadAudioEngineConfig();
  g_audioEngineSettings.bufferSize = 1000;  // not offered: the preferred size is selected
  SaveAudioEngineConfig();
  AsioPropDlg dialog(nullptr, Devices({64, 2048, 256, -1}));
  dialog.show();
  dialog.OnInitDialog();
  EXPECT_EQ(Items(dialog.Combo(AsioPropDlg::kDriverId)), QStringList({"default"}));
  EXPECT_EQ(Items(dialog.Combo(AsioPropDlg::kBufferSizeId)), QStringList({"64", "128", "256", "512", "1024", "2048"}));
  EXPECT_EQ(dialog.Combo(AsioPropDlg::kBufferSizeId)->currentText(), "256");
  EXPECT_EQ(dialog.Combo(AsioPropDlg::kSampleRateId)->count(), 2);  // 48000 (current) and 44100
  EXPECT_EQ(dialog.Combo(AsioPropDlg::kClockSourcesId)->count(), 0);
  EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(AsioPropDlg::kInputsId))->text(), "4");
  EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(AsioPropDlg::kOutputsId))->text(), "6");
  EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(AsioPropDlg::kLatencyId))->text(), "20");
  dialog.Combo(AsioPropDlg::kBufferSizeId)->setCurrentIndex(4);
  dialog.OnOK();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ConfigSection(u"Audio Engine").Int(u"Buffer Size", 0), 1024);
  EXPECT_EQ(ConfigSection(u"Audio Engine").String(u"Driver Name", u"x"), u"default");

  // A device that cannot be opened shows the error and offers no size: OK is refused.
  AsioPropDlg dead(nullptr, Devices({64, 2048, 256, -1}, false));
  dead.show();
  dead.OnInitDialog();
  EXPECT_EQ(dead.Combo(AsioPropDlg::kBufferSizeId)->count(), 0);
  dead.OnOK();
  EXPECT_TRUE(dead.isVisible());
  EXPECT_EQ(ConfigSection(u"Audio Engine").Int(u"Buffer Size", 0), 1024);
}

// The DSP-card engine's set-up shows the stored counts and sync source and keeps the
// counts within what the card has; choosing "AES REF(Adiana)" stores 1024.
TEST_F(EngineSetupDialogs, TheDspCardEnginesSetUpKeepsItsCountsWithinTheCard) {
  LoadMykerinosConfig();
  g_mykerinosSettings.inputs = 4;
  g_mykerinosSettings.outputs = 6;
  g_mykerinosSettings.playstreams = 24;
  g_mykerinosSettings.syncSource = 2;
  SaveMykerinosConfig();
  MykerinosPropDlg dialog{Ptr<VAVEngine>()};
  dialog.show();
  dialog.OnInitDialog();
  auto field = [&](int id) { return static_cast<QLineEdit*>(dialog.Control(id)); };
  EXPECT_EQ(field(MykerinosPropDlg::kInputsId)->text(), "4");
  EXPECT_EQ(field(MykerinosPropDlg::kOutputsId)->text(), "6");
  EXPECT_EQ(field(MykerinosPropDlg::kMaxVirtualTracksId)->text(), "24");
  EXPECT_TRUE(static_cast<QAbstractButton*>(dialog.Control(1126))->isChecked());  // "Word Clock"
  EXPECT_FALSE(dialog.Control(MykerinosPropDlg::kGetPeakLoadId)->isEnabled());

  // The simulated card of the settings has 8 live inputs and outputs and 128 streams.
  struct Case {
    int id;
    const char* text;
  };
  for (const Case& c : {Case{MykerinosPropDlg::kInputsId, "9"}, Case{MykerinosPropDlg::kOutputsId, "-1"},
                        Case{MykerinosPropDlg::kMaxVirtualTracksId, "129"}, Case{MykerinosPropDlg::kInputsId, "two"}}) {
    SCOPED_TRACE(c.text);
    const QString kept = field(c.id)->text();
    field(c.id)->setText(c.text);
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible());
    field(c.id)->setText(kept);
  }
  EXPECT_EQ(Messages(seen.UI()).size(), 4u);
  EXPECT_EQ(Messages(seen.UI()).front(), u"Please enter an integer between 0 and 8.");

  field(MykerinosPropDlg::kInputsId)->setText("8");
  field(MykerinosPropDlg::kMaxVirtualTracksId)->setText("128");
  static_cast<QAbstractButton*>(dialog.Control(1130))->setChecked(true);  // "AES REF(Adiana)"
  dialog.OnOK();
  EXPECT_FALSE(dialog.isVisible());
  LoadMykerinosConfig();
  EXPECT_EQ(g_mykerinosSettings.inputs, 8);
  EXPECT_EQ(g_mykerinosSettings.outputs, 6);
  EXPECT_EQ(g_mykerinosSettings.playstreams, 128);
  EXPECT_EQ(g_mykerinosSettings.syncSource, 1024);
}

// "Configure" with the callback or DSP-card engine checked opens that engine's set-up.
TEST_F(EngineSetupDialogs, ConfigureOpensTheCheckedEnginesSetUp) {
  struct Case {
    int type;
    const char* dialog;
  };
  for (const Case& c : {Case{2, "AsioPropDlg"}, Case{3, "MykerinosPropDlg"}}) {
    SCOPED_TRACE(c.dialog);
    g_audioEngineSettings.type = c.type;
    CAudioDriverDlg chooser;
    chooser.OnInitDialog();
    std::string opened;
    WhenModalShows([&](QWidget* modal) {
      if (auto* dialog = dynamic_cast<CCoolDialog*>(modal)) opened = dialog->GetName();
      static_cast<QDialog*>(modal)->reject();
    });
    chooser.Button(CAudioDriverDlg::kConfigureId)->click();
    EXPECT_EQ(opened, c.dialog);
  }
}
