/*
 * Builds the dialog for dropped files from a control template and carries its choices to and from
 * g_importSettings. The registration loads the import configuration before it makes a dialog,
 * OnInitDialog sets the buttons from those settings, and OnOK writes them back before it hands on
 * to the base class.
 */
#include "gui/dialogs/DragFileOptions.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <algorithm>

#include "runtime/ConfigSections.h"

namespace {

using DragFileOptionsIds = DragFileOptions;
constexpr ControlTemplate kDragFileControls[] = {
    {ControlKind::GroupBox, -1, "Sample Rate Convert", 6, 6, 160, 52},
    {ControlKind::Frame, DragFileOptionsIds::kConvertNow, "Sample Rate Convert Now.", 12, 18, 150, 10},
    {ControlKind::Frame, DragFileOptionsIds::kWrongRate, "Play at wrong rate", 12, 30, 150, 10},
    {ControlKind::Frame, DragFileOptionsIds::kConvertLive, "Sample Rate Convert Live.", 12, 42, 150, 10},
    {ControlKind::CheckBox, DragFileOptionsIds::kPlaceBwf, "Place BWF files at embedded timecode", 6, 64, 160, 10},
    {ControlKind::CheckBox, DragFileOptionsIds::kDontAsk, "Dont ask again.", 6, 78, 160, 10},
    {ControlKind::DefPushButton, 1, "OK", 60, 96, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 116, 96, 50, 14},
};

// Turns the three entries the template lists as frames into radio buttons; null for other ids
// means this function supplies no widget of its own.
QWidget* MakeDragFileControl(const ControlTemplate& c, QWidget* parent) {
  if (c.id == DragFileOptionsIds::kConvertNow || c.id == DragFileOptionsIds::kWrongRate || c.id == DragFileOptionsIds::kConvertLive)
    return new QRadioButton(QString::fromUtf8(c.text), parent);
  return nullptr;
}

}  // namespace

// A const at namespace scope has internal linkage by default; extern lets other sources refer to
// this template.
extern const DialogTemplate kDragFileOptionsTemplate{"IDD_DRAGFILE_OPTIONS", "Dropped file options", 172, 116, "Tahoma", 8,
                                              kDragFileControls};

namespace {
const DialogRegistration kDragFileOptionsRegistration(kDragFileOptionsTemplate,
                                                      [] {
  LoadImportConfig();
  return std::unique_ptr<QDialog>(new DragFileOptions);
});
}  // namespace

DragFileOptions::DragFileOptions(QWidget* parent) : CCoolDialog(kDragFileOptionsTemplate, parent, &MakeDragFileControl) {
  auto* group = new QButtonGroup(this);
  int index = 0;
  for (const int id : {kConvertNow, kWrongRate, kConvertLive})
    group->addButton(static_cast<QAbstractButton*>(Control(id)), index++);
  connect(static_cast<QAbstractButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QAbstractButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

bool DragFileOptions::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The box is the inverse of the stored flag: with asking switched off it shows ticked.
  static_cast<QCheckBox*>(Control(kDontAsk))->setChecked(!g_importSettings.askSampleRateConvertOptions);
  // Values outside the two selectable choices are pulled in: a stored 2 selects kWrongRate, a
  // stored -1 kConvertNow. kConvertLive is disabled below and never preselected.
  const int handling = std::clamp(g_importSettings.sampleRateConvertOptions, 0, 1);
  static_cast<QAbstractButton*>(Control(handling == 0 ? kConvertNow : kWrongRate))->setChecked(true);
  Control(kConvertLive)->setEnabled(false);
  return true;
}

void DragFileOptions::OnOK() {
  g_importSettings.askSampleRateConvertOptions = !static_cast<QCheckBox*>(Control(kDontAsk))->isChecked();
  g_importSettings.sampleRateConvertOptions =
      static_cast<QAbstractButton*>(Control(kWrongRate))->isChecked() ? 1 : 0;
  CCoolDialog::OnOK();
}
