/*
 * Shows a machine's track presets and arm state on buttons and texts, and turns button presses
 * into calls on that machine. The dialog keeps no copy of the state: OnCommand changes the
 * machine, then RefreshDisplays reads everything back. The timer calls the same refresh, which
 * also picks up changes made elsewhere. Without a machine there is no timer, and commands go
 * straight to the base class.
 */
#include "gui/dialogs/CArmingDialog.h"

#include <QComboBox>
#include <QTimerEvent>

#include "engines/VMachine.h"
#include "gui/draw/CCoolButton.h"

CArmingDialog::CArmingDialog(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"ArmingPresets.gix"); }

bool CArmingDialog::OnInitDialog() {
  // The skin is settled before the base class initialises; the controls are looked up only after
  // that.
  if (m_machine && m_machine->GetSettings().trackLayout != 0) SetSkinFile(u"ArmingPresets48track.gix");
  const bool loaded = CMachineDialog::OnInitDialog();
  if (!m_machine) return loaded;
  if (auto* combo = GetControlAs<QComboBox>(kUserValue)) {
    combo->clear();
    combo->addItems({QStringLiteral("Edit"), QStringLiteral("Preview")});
    // The activated signal comes only from a choice by the user, so setCurrentIndex in
    // RefreshDisplays does not write the value back to the machine.
    connect(combo, &QComboBox::activated, this, [this](int index) {
      if (m_machine) m_machine->SetUserValue(index);
      RefreshDisplays();
    });
  }
  if (!IsVideoRecordingAllowed()) {
    m_machine->SetPresetFlag(false, true);
    if (QWidget* preset = GetControl(kPresetFlag)) preset->setEnabled(false);
  }
  if (m_machine->GetSettings().trackLayout == 1) {
    // These ids are the zero-based tracks 24 to 47, as id 9001 is track 0.
    for (int id = 9025; id <= 9048; ++id) {
      if (QWidget* w = GetControl(id)) w->setEnabled(false);
    }
  }
  RefreshDisplays();
  m_timer.start(kTickMs, this);
  return loaded;
}

void CArmingDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer.timerId()) {
    RefreshDisplays();
    return;
  }
  CMachineDialog::timerEvent(event);
}

void CArmingDialog::ShowState(int id, bool on) {
  CCoolButton* b = Button(id);
  // A missing button is skipped, so RefreshDisplays can walk whole id ranges whatever the loaded
  // skin contains.
  if (b == nullptr) return;
  if (b->HasBitmaps() && !b->BitmapImage(CCoolButton::Bitmap::OffUp).isNull()) {
    b->SetOn(on);
  } else if (b->latched != on) {
    b->latched = on;
    b->update();
  }
}

void CArmingDialog::RefreshDisplays() {
  if (!m_machine) return;
  VMachine& m = *m_machine;
  for (int t = 0; t < 3; ++t) ShowState(1038 + t, m.IsEditPresetTrack(t));
  for (int t = 0; t < 9; ++t) ShowState(1041 + t, m.IsRecordPresetTrack(t));
  for (int t = 0; t < 48; ++t) ShowState(9001 + t, m.IsRecordPresetTrack(t));
  ShowState(kPresetFlag, m.GetPresetFlag());
  ShowState(kArm, m.AreTracksArmed());
  if (auto* combo = GetControlAs<QComboBox>(kUserValue)) {
    const int v = m.GetUserValue();
    if (v >= 0 && v < combo->count() && combo->currentIndex() != v) combo->setCurrentIndex(v);
  }
  // One place per track, a dot where it is off: tracks 0 and 2 give "1.3.....". The video preset
  // takes the last place and hides an 8 there.
  std::u16string preset(8, u'.'), armed(8, u'.');
  for (int t = 0; t < 8; ++t) {
    if (m.IsMachineTrackPreset(t)) preset[size_t(t)] = char16_t(u'1' + t);
    if (m.IsTrackArmed(t)) armed[size_t(t)] = char16_t(u'1' + t);
  }
  if (m.GetPresetFlag()) preset[7] = u'V';
  SetText(kPresetText, preset);
  SetText(kArmedText, armed);
}

void CArmingDialog::ToggleBank(int bank) {
  if (!m_machine || bank < 0 || 8 * bank > 63) return;
  // Read once before the loop, because the loop changes this very track. Bank 2 sets tracks 16 to
  // 23 to the opposite of track 16, so a mixed bank ends up uniform.
  const bool on = !m_machine->IsRecordPresetTrack(8 * bank);
  for (int t = 8 * bank; t < 8 * bank + 8 && t < 64; ++t) m_machine->SetRecordPresetTrack(t, on, true);
}

void CArmingDialog::OnCommand(int id) {
  if (!m_machine) {
    CMachineDialog::OnCommand(id);
    return;
  }
  VMachine& m = *m_machine;
  if (id >= 1038 && id <= 1040) {
    m.SetEditPresetTrack(id - 1038, !m.IsEditPresetTrack(id - 1038), true);
  } else if (id >= 1041 && id <= 1049) {
    m.SetRecordPresetTrack(id - 1041, !m.IsRecordPresetTrack(id - 1041), true);
  } else if (id >= 9001 && id <= 9048) {
    m.SetRecordPresetTrack(id - 9001, !m.IsRecordPresetTrack(id - 9001), true);
  } else if (id >= kFirstBank && id <= kFirstBank + 8) {
    ToggleBank(id - kFirstBank);
  } else if (id == kPresetFlag) {
    if (IsVideoRecordingAllowed()) m.SetPresetFlag(!m.GetPresetFlag(), true);
  } else if (id == kArm) {
    m.ArmPresetTracks(!m.AreTracksArmed());
  } else if (id == kIdOk || id == kIdCancel) {
    CMachineDialog::OnCommand(id);
    return;
  } else {
    return;
  }
  RefreshDisplays();
}
