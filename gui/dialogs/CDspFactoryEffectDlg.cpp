/*
 * Builds the effect chooser and keeps its two list choices as plain indexes that outlive any
 * refill of the lists. The control table is computed once, and MakeEffectWidgets supplies combo
 * boxes and sliders where the template kinds alone would not give them. The constructor connects
 * both lists to m_effect and m_type. OnInitDialog then fills the lists with signals blocked and
 * selects the stored indexes, so those members stay the source of truth.
 */
#include "gui/dialogs/CDspFactoryEffectDlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>

#include <memory>
#include <vector>

namespace {

using EffectIds = CDspFactoryEffectDlg;

// The position in this table is the type index: it is the row in the type list, the value in
// m_type and the argument of TypeName, so 0 is "REVERB HALL" and 39 is "DIST->DELAY". Reordering
// entries changes what a stored index means.
constexpr const char* kEffectTypes[EffectIds::kTypeCount] = {
    "REVERB HALL",  "REVERB ROOM", "REVERB STAGE", "REVERB PLATE", "EARLY REF.",   "GATE REVERB", "REVERSE GATE",
    "MONO DELAY",   "STEREO DELAY", "MOD.DELAY",   "DELAY LCR",    "ECHO",         "CHORUS",      "FLANGE",
    "SYMPHONIC",    "PHASER",      "AUTO PAN",     "TREMOLO",      "HQ.PITCH",     "DUAL PITCH",  "ROTALY",
    "RING MOD.",    "MOD. FILTER", "DISTORTION",   "AMP SIMULATE", "DYNA.FILTER",  "DYNA.FLANGE", "DYNA.PHASER",
    "REV+CHORUS",   "REV->CHORUS", "REV+FLANGE",   "REV->FLANGE",  "REV+SYMPHO.",  "REV->SYMPHO.", "REV->PAN",
    "DELAY+ER",     "DELAY->ER",   "DELAY+REV",    "DELAY->REV",   "DIST->DELAY"};

std::vector<ControlTemplate> MakeEffectControls() {
  static const char* const kRowNames[EffectIds::kRows] = {"Param 1",  "Param 2",  "Param 3",  "Param 4", "Param 5",
                                                         "Param 6",  "Param 7",  "Param 8",  "Param 9", "Param 10",
                                                         "Param 11", "Param 12", "Param 13", "Param 14"};
  std::vector<ControlTemplate> controls = {
      {ControlKind::Label, -1, "Effect", 7, 9, 30, 10},
      {ControlKind::ListBox, EffectIds::kEffectId, "", 40, 7, 70, 14},
      {ControlKind::Label, -1, "Type", 118, 9, 25, 10},
      {ControlKind::ListBox, EffectIds::kTypeId, "", 145, 7, 90, 14},
      {ControlKind::PushButton, EffectIds::kResetId, "Reset", 243, 6, 50, 14},
  };
  // Rows are 15 units apart: row 0 sits at y = 28 and row 13 at 28 + 13 * 15 = 223, so the last
  // slider ends at 235, inside the dialog's height of 242. Control ids run in step with the row.
  for (int r = 0; r < EffectIds::kRows; ++r) {
    const int y = 28 + r * 15;
    controls.push_back({ControlKind::Label, EffectIds::kFirstLabelId + r, kRowNames[r], 7, y + 2, 50, 10});
    controls.push_back({ControlKind::Edit, EffectIds::kFirstEditId + r, "", 60, y, 40, 12});
    controls.push_back({ControlKind::Frame, EffectIds::kFirstSliderId + r, "", 105, y, 188, 12});
  }
  return controls;
}

const std::vector<ControlTemplate>& EffectControls() {
  static const std::vector<ControlTemplate> controls = MakeEffectControls();
  return controls;
}

// Returns null for a control that needs no special widget. List() relies on the two list ids
// giving a QComboBox here.
QWidget* MakeEffectWidgets(const ControlTemplate& c, QWidget* parent) {
  if (c.id == EffectIds::kEffectId || c.id == EffectIds::kTypeId) return new QComboBox(parent);
  if (c.id >= EffectIds::kFirstSliderId && c.id < EffectIds::kFirstSliderId + EffectIds::kRows)
    return new QSlider(Qt::Horizontal, parent);
  return nullptr;
}

}  // namespace

const DialogTemplate kDspFactoryEffectTemplate{"IDD_YAMAHA_EFFECTS", "Select Effects", 300, 242, "Tahoma", 8,
                                               EffectControls()};

namespace {
const DialogRegistration kDspFactoryEffectRegistration(kDspFactoryEffectTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CDspFactoryEffectDlg>());
});
}  // namespace

// Out-of-range indexes give null, including the -1 that stands for no type chosen.
const char* CDspFactoryEffectDlg::TypeName(int index) {
  return index >= 0 && index < kTypeCount ? kEffectTypes[index] : nullptr;
}

CDspFactoryEffectDlg::CDspFactoryEffectDlg(QWidget* parent)
    : CCoolDialog(kDspFactoryEffectTemplate, parent, MakeEffectWidgets) {
  m_removeCaption = false;
  connect(List(kEffectId), &QComboBox::currentIndexChanged, this, [this](int i) { m_effect = i; });
  connect(List(kTypeId), &QComboBox::currentIndexChanged, this, [this](int i) { m_type = i; });
}

CDspFactoryEffectDlg::~CDspFactoryEffectDlg() = default;

// The cast is unchecked, so only kEffectId and kTypeId may be passed.
QComboBox* CDspFactoryEffectDlg::List(int id) const { return static_cast<QComboBox*>(Control(id)); }

bool CDspFactoryEffectDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  QComboBox* effects = List(kEffectId);
  effects->blockSignals(true);
  effects->clear();
  effects->addItems({QStringLiteral("EFFECT1"), QStringLiteral("EFFECT2")});
  effects->setCurrentIndex(m_effect);
  effects->blockSignals(false);
  QComboBox* types = List(kTypeId);
  // Without the block, clear() and the first addItem would emit index changes, and the connected
  // lambda would overwrite m_type before it is restored below. An m_type of -1 leaves the list
  // with nothing selected.
  types->blockSignals(true);
  types->clear();
  for (const char* t : kEffectTypes) types->addItem(QString::fromLatin1(t));
  types->setCurrentIndex(m_type);
  types->blockSignals(false);
  return true;
}
