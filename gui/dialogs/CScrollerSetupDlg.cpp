/*
 * Edits the scroller settings of a track list, with one check box per track built at run time
 * beside the fixed controls. OnInitDialog copies the caller's values into the controls, and OnOK
 * copies them back and marks the dialog accepted. The value label, not the slider, holds the
 * samples per pixel: slider moves rewrite the label, and OnOK reads the number from its text.
 */
#include "gui/dialogs/CScrollerSetupDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

#include "base/Log.h"
#include "base/VException.h"
#include "runtime/RegistryConfig.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr ControlTemplate kScrollerSetupControls[] = {
    {ControlKind::Label, CScrollerSetupDlg::kMappingLabelId, "Level Mapping:", 120, 10, 60, 10},
    {ControlKind::Frame, CScrollerSetupDlg::kMappingId, "", 120, 22, 80, 13},
    {ControlKind::Label, CScrollerSetupDlg::kAccuracyLabelId, "Sample Accuracy:", 120, 44, 80, 10},
    {ControlKind::Label, -1, "20", 120, 72, 20, 10},
    {ControlKind::Label, -1, "10000", 180, 72, 24, 10},
    {ControlKind::Frame, CScrollerSetupDlg::kSliderId, "", 120, 56, 84, 14},
    {ControlKind::Label, CScrollerSetupDlg::kValueId, "", 206, 58, 30, 10},
    {ControlKind::DefPushButton, 1, "OK", 120, 120, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 176, 120, 50, 14},
    {ControlKind::CheckBox, CScrollerSetupDlg::kOutlineId, "Scrollers as Outline", 120, 90, 90, 10},
};

// The position in this list is the mappingType value, so LOG is 3. Reordering the names would
// change what a stored number means.
const char* const kMappings[] = {"LIN_HI", "LIN_MID", "LIN_LOW", "LOG", "HI_LOG", "MID_LOG", "LO_LOG"};

// The template lists these two controls as plain frames, and the real widgets are made here. Later
// code casts them by id without a check, so the types must stay QComboBox and QSlider.
QWidget* MakeScrollerSetupControl(const ControlTemplate& control, QWidget* parent) {
  if (control.id == CScrollerSetupDlg::kMappingId) {
    auto* box = new QComboBox(parent);
    for (const char* m : kMappings) box->addItem(QString::fromLatin1(m));
    return box;
  }
  if (control.id == CScrollerSetupDlg::kSliderId) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(CScrollerSetupDlg::kSliderMin, CScrollerSetupDlg::kSliderMax);
    slider->setTickInterval(1);
    return slider;
  }
  return nullptr;
}

}  // namespace

const DialogTemplate kScrollerSetupTemplate{"IDD_SCROLLERSETUPDLG_DIALOG", "Scroller Setup", 240, 140, "Tahoma", 8,
                                            kScrollerSetupControls};

namespace {
const DialogRegistration kScrollerSetupRegistration(kScrollerSetupTemplate, [] {
  auto dialog = std::make_unique<CScrollerSetupDlg>();
  dialog->samplesPerPixel = 100;
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CScrollerSetupDlg::CScrollerSetupDlg(QWidget* parent)
    : CCoolDialog(kScrollerSetupTemplate, parent, &MakeScrollerSetupControl) {
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(static_cast<QSlider*>(Control(kSliderId)), &QSlider::valueChanged, this,
          [this](int position) { OnSliderMoved(position); });
}

// Deleting a child widget also takes it off its parent's list, so the base destructor does not
// delete the boxes a second time.
CScrollerSetupDlg::~CScrollerSetupDlg() {
  for (QCheckBox* box : m_boxes) delete box;
}

// Raises the position to the power 1.5, cuts off the fraction and snaps both ends to round limits.
// Position 8 gives 22 and becomes 20, position 9 gives 27, position 463 gives 9962, and position
// 464 gives 9994 and becomes 10000.
int CScrollerSetupDlg::SliderValue(int position) {
  const int value = static_cast<int>(std::pow(double(position), 1.5));
  if (value <= 22) return 20;
  if (value > 9993) return 10000;
  return value;
}

// The inverse power, rounded to the nearest position, so a round trip is not exact: 100 gives
// position 22, which stands for 103. Negative input is raised to 0 first, since a fractional power
// of a negative number is not a number.
int CScrollerSetupDlg::SliderPosition(int samplesPerPixel) {
  return static_cast<int>(std::lround(std::pow(double(std::max(samplesPerPixel, 0)), 2.0 / 3.0)));
}

QCheckBox* CScrollerSetupDlg::TrackBox(int index) const {
  return index >= 0 && index < TrackBoxCount() ? m_boxes[std::size_t(index)] : nullptr;
}

bool CScrollerSetupDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  checkedTracks = 0;
  // A missing track list counts as no tracks, and tracks beyond kMaxTracks get no box.
  const int n = tracks ? std::min(kMaxTracks, static_cast<int>(tracks->GetCount())) : 0;
  // The window grows with the tracks (25 pixels a box), never below 275 pixels.
  resize(width(), std::max(275, 25 * n + 50));
  // Box i starts at 10 + 25 * i and is 15 high, so the last one ends at 25 * n, leaving 50 pixels
  // below it.
  for (int i = 0; i < n; ++i) {
    const Ptr<VTrack> track = (*tracks)[i];
    if (!track) {
      LogMessage("Failed to create check box for track %d", i);
      continue;
    }
    auto* box = new QCheckBox(QStringLiteral("Track %1").arg(i + 1), this);
    box->setObjectName(QStringLiteral("control%1").arg(kFirstTrackBoxId + i));
    box->setProperty("controlId", kFirstTrackBoxId + i);
    box->setGeometry(10, 10 + 25 * i, 90, 15);
    box->setChecked(track->HasScroller());
    box->show();
    m_boxes.push_back(box);
  }
  static_cast<QLabel*>(Control(kValueId))->setText(QString::number(samplesPerPixel));
  auto* slider = static_cast<QSlider*>(Control(kSliderId));
  {
    // Without the blocker, setValue would signal OnSliderMoved and replace the caller's number in
    // the label by the slider's rounded one, 100 by 103. Pressing OK would then change a value the
    // user never touched.
    const QSignalBlocker quiet(slider);
    slider->setValue(SliderPosition(samplesPerPixel));
  }
  static_cast<QComboBox*>(Control(kMappingId))->setCurrentIndex(std::clamp(mappingType, 0, 6));
  static_cast<QCheckBox*>(Control(kOutlineId))->setChecked(g_globalSetupSettings.scrollersAsOutline);
  return true;
}

void CScrollerSetupDlg::OnSliderMoved(int position) {
  static_cast<QLabel*>(Control(kValueId))->setText(QString::number(SliderValue(position)));
}

// The selection only grows here: a longer vector from the caller keeps its extra entries. The
// count starts again from zero, so it matches the boxes checked now.
void CScrollerSetupDlg::OnOK() {
  checkedTracks = 0;
  if (selection.size() < m_boxes.size()) selection.resize(m_boxes.size(), 0);
  for (std::size_t i = 0; i < m_boxes.size(); ++i) {
    const bool on = m_boxes[i]->isChecked();
    selection[i] = on ? 1 : 0;
    if (on) ++checkedTracks;
  }
  samplesPerPixel = static_cast<QLabel*>(Control(kValueId))->text().toInt();
  mappingType = static_cast<QComboBox*>(Control(kMappingId))->currentIndex();
  g_globalSetupSettings.scrollersAsOutline = static_cast<QCheckBox*>(Control(kOutlineId))->isChecked();
  accepted = true;
  CCoolDialog::OnOK();
}

// Leaves the selection, the samples per pixel, the mapping and the outline setting as they were.
// The flag is cleared so that an earlier OK on the same object does not still count.
void CScrollerSetupDlg::OnCancel() {
  accepted = false;
  CCoolDialog::OnCancel();
}
