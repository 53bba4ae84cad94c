/*
 * Drives the machine dialogs as live Qt widgets, reaching controls by numeric id and comparing
 * what they show or store with the machine, rack or profile database behind them. Each test
 * creates a MachineWindowsEnvironment before its dialogs. A dialog that edits a machine or rack is
 * given it first, then PrepareDynamicDialog must succeed before controls are looked up. Input then
 * arrives as simulated clicks, direct widget edits or a call to OnOK, and the results are read
 * back from the model objects.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include "control/machines/MachineClasses.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/VirtualController.h"
#include "gui/dialogs/CArmingDialog.h"
#include "gui/dialogs/CConfigureRackDlg.h"
#include "gui/dialogs/CDeleteMachineDlg.h"
#include "gui/dialogs/CMachineConfigDlg.h"
#include "gui/dialogs/CSelectDBMachine.h"
#include "gui/dialogs/tests/MachineWindowsTestSupport.h"
#include "gui/draw/DialogTemplate.h"

namespace {

// Gives a null pointer when no machine is created for the key; otherwise the machine has been
// reset before the test changes it.
Ptr<VMachine> MachineOf(const char* key) {
  Ptr<VMachine> m = CreateMachineByClassKey(key);
  if (m) m->Reset();
  return m;
}

// A missing control fails the test, but ASSERT_NE returns only from this helper, so the caller
// carries on with its next line.
void ClickIn(QWidget* dialog, int id) {
  QWidget* w = FindControl(dialog, id);
  ASSERT_NE(w, nullptr) << id;
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

}  // namespace

// The settings enabled for each class key.
TEST(MachineConfigDialog, FieldsAreEnabledByClass) {
  struct Case {
    const char* classKey;
    // Must be the complete set: an extra disabled control fails the case just as a missing one
    // does. Order is free, since both lists are sorted before the comparison.
    std::vector<int> disabled;
  } const cases[] = {
      {"MIDI Master", {1042, 1043, 1045, 1204, 1046, 1307, 1199}},
      {"MIDI Slave", {1042, 1043, 1045, 1046, 1307, 1199}},
      {"9PinSlave", {1045, 1204, 1199}},
      {"9PinMaster", {1204, 1307}},
      {"VirtualController", {1042, 1043, 1045, 1204, 1046, 1307, 1199}},
  };
  for (const Case& c : cases) {
    MachineWindowsEnvironment environment;
    CMachineConfigDlg dialog;
    dialog.SetMachine(MachineOf(c.classKey));
    ASSERT_TRUE(dialog.PrepareDynamicDialog(nullptr)) << c.classKey;
    std::vector<int> disabled;
    for (QWidget* w : dialog.Controls()) {
      const int id = ControlIdOf(w);
      // Control 999 is left out of the comparison, whether enabled or not.
      if (id != 999 && !w->isEnabled()) disabled.push_back(id);
    }
    std::vector<int> expected = c.disabled;
    std::sort(expected.begin(), expected.end());
    std::sort(disabled.begin(), disabled.end());
    EXPECT_EQ(disabled, expected) << c.classKey;
  }
}

// Apply stores the fields; the pictures folder gets its backslash; the database holds
// the machine as its profile. "Defaults" leaves name and device type alone.
TEST(MachineConfigDialog, AppliesAndKeepsTheDatabaseInStep) {
  MachineWindowsEnvironment environment;
  Ptr<VMachine> m = MachineOf("9PinSlave");
  m->SetName(u"Deck A");
  m->SetDeviceType(0x2025);
  CMachineConfigDlg dialog;
  dialog.SetMachine(m);
  ASSERT_TRUE(dialog.PrepareDynamicDialog(nullptr));
  // The device type is shown in hexadecimal without a prefix: 0x2025 reads "2025", not the decimal
  // 8229.
  EXPECT_EQ(dialog.GetControlAs<QLineEdit>(1023)->text(), "2025");
  dialog.GetControlAs<QLineEdit>(1033)->setText("7.5");
  dialog.GetControlAs<QLineEdit>(1044)->setText("9");
  dialog.GetControlAs<QComboBox>(1307)->setCurrentIndex(2);
  dialog.GetControlAs<QLineEdit>(1037)->setText("deckpics");
  ClickIn(&dialog, CMachineConfigDlg::kApply);
  MachineSettings s = m->GetSettings();
  EXPECT_FLOAT_EQ(s.chaseGain, 7.5f);
  EXPECT_EQ(s.recordDelayFrames, 9);
  EXPECT_EQ(s.trackLayout, 2);
  EXPECT_EQ(std::u16string(s.picturesFolder), u"deckpics\\");
  // The edit box is refreshed too, so it shows the stored form of the folder rather than the text
  // typed.
  EXPECT_EQ(dialog.GetControlAs<QLineEdit>(1037)->text(), "deckpics\\");
  const Ptr<VMachine> profile = LookupMachine(m);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->GetName(), u"Deck A");
  // Applying again replaces the profile, with no warning.
  ClickIn(&dialog, CMachineConfigDlg::kApply);
  EXPECT_TRUE(environment.Seen().Warnings().empty());

  // The name is changed before Defaults is clicked, so a kept "Deck B" can be told from a reload
  // of the stored "Deck A". The gain and delay typed earlier, 7.5 and 9, must go back to 2.5 and
  // 4.
  dialog.GetControlAs<QLineEdit>(1022)->setText("Deck B");
  ClickIn(&dialog, CMachineConfigDlg::kDefaults);
  EXPECT_EQ(dialog.GetControlAs<QLineEdit>(1033)->text(), "2.5");
  EXPECT_EQ(dialog.GetControlAs<QLineEdit>(1044)->text(), "4");
  EXPECT_EQ(dialog.GetControlAs<QLineEdit>(1022)->text(), "Deck B");
  EXPECT_EQ(dialog.GetControlAs<QLineEdit>(1023)->text(), "2025");
  // Apply is not clicked again after Defaults, so closing with OK has to leave the new name and
  // the default gain in the machine.
  ClickIn(&dialog, CMFCGuixDialog::kIdOk);
  EXPECT_EQ(dialog.result(), CMFCGuixDialog::kIdOk);
  EXPECT_EQ(m->GetName(), u"Deck B");
  EXPECT_FLOAT_EQ(m->GetSettings().chaseGain, 2.5f);
}

// The profile picker keeps each profile's whole device type.
TEST(MachineConfigDialog, ProfilePickerKeepsSixtyFourBitDeviceTypes) {
  MachineWindowsEnvironment environment;
  // The first two types share their low 32 bits, so cutting them to 32 bits would make both 5. The
  // third has bit 31 set and would come back as ffffffff80000001 if it passed through a signed
  // 32-bit value.
  for (const int64_t type : {int64_t(0x5), int64_t(0x100000005LL), int64_t(0x80000001LL)}) {
    Ptr<VMachine> m = MachineOf("9PinSlave");
    m->SetDeviceType(type);
    // Naming each profile after its type in hex lets the loop below check a row by its own text,
    // whatever order the list uses.
    m->SetName(QString::number(qulonglong(type), 16).toStdU16String());
    ASSERT_TRUE(SaveMachineToDatabase(m));
  }
  CSelectDBMachine picker;
  ASSERT_TRUE(picker.PrepareDynamicDialog(nullptr));
  auto* list = picker.GetControlAs<QListWidget>(CSelectDBMachine::kList);
  ASSERT_EQ(list->count(), 3);
  for (int row = 0; row < list->count(); ++row) {
    CSelectDBMachine again;
    ASSERT_TRUE(again.PrepareDynamicDialog(nullptr));
    again.GetControlAs<QListWidget>(CSelectDBMachine::kList)->setCurrentRow(row);
    again.OnOK();
    ASSERT_TRUE(again.HasChoice());
    EXPECT_EQ(QString::number(qulonglong(again.GetChosenDeviceType()), 16), list->item(row)->text());
  }
  // With no row picked, OnOK must report no choice rather than fall back to a first entry.
  CSelectDBMachine none;
  ASSERT_TRUE(none.PrepareDynamicDialog(nullptr));
  none.OnOK();
  EXPECT_FALSE(none.HasChoice());
}

// Arming: a bank follows its first track; without video recording the preset flag
// is cleared and cannot be set.
TEST(MachineArmingDialog, BanksAndTheVideoPreset) {
  MachineWindowsEnvironment environment;
  Ptr<VMachine> m = MachineOf("9PinSlave");
  MachineSettings s = m->GetSettings();
  s.trackLayout = 2;
  m->SetSettings(s);
  // Tracks count from zero, so 8 to 15 are the second bank of eight.
  for (int t = 8; t < 16; ++t) m->SetRecordPresetTrack(t, true);
  m->SetPresetFlag(true);
  SetVideoRecordingAllowed(false);
  CArmingDialog dialog;
  dialog.SetMachine(m);
  ASSERT_TRUE(dialog.PrepareDynamicDialog(nullptr));
  EXPECT_EQ(dialog.SkinFile(), u"ArmingPresets48track.gix");
  EXPECT_FALSE(m->GetPresetFlag());
  EXPECT_FALSE(dialog.GetControl(CArmingDialog::kPresetFlag)->isEnabled());
  // Track 8 is armed, so the first click clears the whole bank; the second finds it clear and arms
  // all eight. Track 16 belongs to the next bank and must stay unarmed.
  ClickIn(&dialog, 1312);
  for (int t = 8; t < 16; ++t) EXPECT_FALSE(m->IsRecordPresetTrack(t)) << t;
  ClickIn(&dialog, 1312);
  for (int t = 8; t < 16; ++t) EXPECT_TRUE(m->IsRecordPresetTrack(t)) << t;
  EXPECT_FALSE(m->IsRecordPresetTrack(16));
  // Bank 8 would start at track 8 * 8 = 64.
  dialog.ToggleBank(8);  // beyond track 63: nothing
  ClickIn(&dialog, 9001);
  EXPECT_TRUE(m->IsRecordPresetTrack(0));
}

// The configure dialog's rate choice, both ways; OK keeps a rate the user left alone,
// even one the list does not hold.
TEST(MachineConfigureRack, RateChoiceRoundTrips) {
  struct Case {
    int32_t n, d;
    bool drop;
    // Also the radio button's offset from id 1157: 30000/1001 with drop gives 4, hence button
    // 1161. The 50/1 case has no button of its own and shows as choice 2, the same as 25/1.
    int choice;
  } const cases[] = {{24000, 1001, false, 0}, {24, 1, false, 1}, {25, 1, false, 2}, {30000, 1001, false, 3},
                     {30000, 1001, true, 4},  {30, 1, false, 5}, {30, 1, true, 6},  {50, 1, false, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(CConfigureRackDlg::RateChoice(c.n, c.d, c.drop), c.choice) << c.n;
    MachineWindowsEnvironment environment;
    Ptr<MachineControlGroup> rack(new MachineControlGroup());
    rack->SetFrameRate(c.n, c.d, c.drop);
    CConfigureRackDlg dialog;
    dialog.SetRack(rack);
    ASSERT_TRUE(dialog.PrepareDynamicDialog(nullptr));
    EXPECT_TRUE(dialog.GetControlAs<QRadioButton>(1157 + c.choice)->isChecked()) << c.n;
    // No button was touched, so the rack must keep its exact rate; writing back the checked button
    // would turn 50/1 into 25/1.
    dialog.OnOK();
    int32_t n = 0, d = 0;
    bool drop = false;
    rack->GetFrameRate(&n, &d, &drop);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(drop, c.drop);
  }
  MachineWindowsEnvironment environment;
  Ptr<MachineControlGroup> rack(new MachineControlGroup());
  CConfigureRackDlg dialog;
  dialog.SetRack(rack);
  ASSERT_TRUE(dialog.PrepareDynamicDialog(nullptr));
  ClickIn(&dialog, 1161);  // 29.97 drop
  dialog.GetControlAs<QLineEdit>(CConfigureRackDlg::kName)->setText("Stage");
  dialog.OnOK();
  int32_t n = 0, d = 0;
  bool drop = false;
  rack->GetFrameRate(&n, &d, &drop);
  // Integer arithmetic: 30000 * 1000 / 1001 truncates to 29970.
  EXPECT_EQ(n * 1000 / d, 29970);
  EXPECT_TRUE(drop);
  EXPECT_EQ(rack->GetName(), u"Stage");
}

// Removing two machines hands their slots out highest first.
TEST(MachineDeleteDialog, ChosenSlotsComeHighestFirst) {
  MachineWindowsEnvironment environment;
  Ptr<MachineControlGroup> rack(new MachineControlGroup());
  for (int i = 0; i < 6; ++i) {
    Ptr<VMachine> m(new VirtualController());
    m->SetName(QString("VC %1").arg(i).toStdU16String());
    // Slots are handed out in order from 0, so machine "VC i" sits in slot i and list rows can be
    // matched to slots.
    ASSERT_EQ(rack->AddMachine(m), i);
  }
  CDeleteMachineDlg dialog;
  dialog.SetRack(rack);
  ASSERT_TRUE(dialog.PrepareDynamicDialog(nullptr));
  auto* list = dialog.GetControlAs<QListWidget>(CDeleteMachineDlg::kList);
  ASSERT_EQ(list->count(), 6);
  EXPECT_EQ(list->item(2)->text(), "VC 2");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  list->setCurrentRow(2);
  // Adds row 5 without dropping row 2. The rows are selected in ascending order, so the expected
  // {5, 2} cannot simply be the order of selection.
  list->item(5)->setSelected(true);
  dialog.OnOK();
  EXPECT_EQ(dialog.ChosenSlots(), (std::vector<int>{5, 2}));
}
