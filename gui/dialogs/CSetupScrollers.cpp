/*
 * Shows one checkable row per track together with the scroller options, and hands the outcome to a
 * callback. Three flags go straight to g_globalSetupSettings, while the ticks, accuracy and
 * mapping travel in a Result to m_apply. The accuracy text is the working value: the slider only
 * rewrites that text when it moves, and OnOK reads the text and not the slider.
 */
#include "gui/dialogs/CSetupScrollers.h"

#include <QListWidget>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "runtime/RegistryConfig.h"

namespace {

using CSetupScrollersIds = CSetupScrollers;
constexpr ControlTemplate kScrollersControls[] = {
    {ControlKind::GroupBox, -1, "Tracks that have scrollers", 4, 4, 110, 170},
    {ControlKind::Frame, CSetupScrollersIds::kTracks, "", 10, 16, 98, 152},
    {ControlKind::Label, -1, "Level Mapping:", 122, 10, 60, 10},
    {ControlKind::Frame, CSetupScrollersIds::kMapping, "", 122, 22, 80, 13},
    {ControlKind::CheckBox, CSetupScrollersIds::kOutline, "Scrollers as Outline", 122, 42, 110, 10},
    {ControlKind::CheckBox, CSetupScrollersIds::kFullScreen, "Scrollers on full screen video", 122, 55, 120, 10},
    {ControlKind::CheckBox, CSetupScrollersIds::kFollows, "Scroller follows current track", 122, 68, 120, 10},
    {ControlKind::GroupBox, -1, "Sample Accuracy", 118, 86, 128, 48},
    {ControlKind::Frame, CSetupScrollersIds::kAccuracy, "", 122, 98, 90, 14},
    {ControlKind::Label, CSetupScrollersIds::kAccuracyText, "", 214, 100, 30, 10},
    {ControlKind::Label, CSetupScrollersIds::kLowLabel, "20", 122, 116, 20, 10},
    {ControlKind::Label, CSetupScrollersIds::kHighLabel, "10000", 190, 116, 24, 10},
};
constexpr PageControlSpec kScrollersSpecs[] = {
    {CSetupScrollersIds::kTracks, PageControlKind::CheckList},
    {CSetupScrollersIds::kMapping, PageControlKind::DropList, "LIN_HI|LIN_MID|LIN_LOW|LOG|HI_LOG|MID_LOG|LO_LOG"},
    {CSetupScrollersIds::kAccuracy, PageControlKind::Slider, "", 8, 464},
};

}  // namespace

extern const DialogTemplate kSetupScrollersTemplate{"IDD_SETUP_SCROLLERS", "Scrollers", 250, 178, "Tahoma", 8,
                                             kScrollersControls};

CSetupScrollers::CSetupScrollers(Ptr<TrackList> tracks, int accuracy, int mapping, Apply apply)
    : CSetupPage(kSetupScrollersTemplate, kScrollersSpecs),
      m_tracks(std::move(tracks)),
      m_accuracy(accuracy > 0 ? accuracy : 200),
      m_mapping(mapping),
      m_apply(std::move(apply)) {
  // The two boxes stay out of sight but are still filled and read back, so their settings survive
  // an OK.
  Hide(kFullScreen);
  Hide(kFollows);
  connect(Slider(kAccuracy), &QSlider::valueChanged, this,
          [this](int position) { SetText(kAccuracyText, QString::number(AccuracyAt(position))); });
}

// The curve gives fine steps at the low end and coarse ones at the top: position 34 gives 198.25,
// cut to 198, and position 100 gives 1000. Negative positions count as 0 and so end at the lower
// limit of 20.
int CSetupScrollers::AccuracyAt(int position) {
  const int value = static_cast<int>(std::pow(double(std::max(position, 0)), 1.5));
  return std::clamp(value, 20, 10000);
}

// This is only a near inverse of AccuracyAt, because both round. An accuracy of 200 gives 34.2, so
// position 34, which maps back to 198.
int CSetupScrollers::PositionOf(int accuracy) {
  return static_cast<int>(std::lround(std::pow(double(std::max(accuracy, 0)), 2.0 / 3.0)));
}

void CSetupScrollers::OnInitDialog() {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  SetChecked(kOutline, g.scrollersAsOutline);
  SetChecked(kFullScreen, g.scrollersOnFullScreenVideo);
  SetChecked(kFollows, g.changeScrollersWithTrack != 0);
  auto* list = static_cast<QListWidget*>(Control(kTracks));
  const int n = m_tracks ? static_cast<int>(m_tracks->GetCount()) : 0;
  for (int i = 0; i < n; ++i) {
    const Ptr<VTrack> track = (*m_tracks)[i];
    // A null track still gets a row, unnamed and unticked, so that row numbers stay equal to track
    // numbers.
    const QString name = track ? QString::fromStdU16String(track->GetName()) : QString();
    auto* item = new QListWidgetItem(QStringLiteral(" - ") + name, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(track && track->HasScroller() ? Qt::Checked : Qt::Unchecked);
  }
  {
    // Without the blocker, setValue would fire valueChanged and the text would take the rounded
    // value, 198 for a stored 200. The text is set from m_accuracy itself below, so an untouched
    // slider leaves the accuracy exactly as it was.
    const QSignalBlocker quiet(Slider(kAccuracy));
    Slider(kAccuracy)->setValue(PositionOf(m_accuracy));
  }
  SetText(kAccuracyText, QString::number(m_accuracy));
  SetChoice(kMapping, std::clamp(m_mapping, 0, 6));
}

void CSetupScrollers::OnOK() {
  GlobalSetupSettings& g = g_globalSetupSettings;
  g.scrollersAsOutline = Checked(kOutline);
  g.scrollersOnFullScreenVideo = Checked(kFullScreen);
  g.changeScrollersWithTrack = Checked(kFollows) ? 1 : 0;
  Result result;
  bool ok = false;
  // If the text is not a number, the accuracy the page was opened with is used.
  result.accuracy = Text(kAccuracyText).toInt(&ok);
  if (!ok) result.accuracy = m_accuracy;
  result.mapping = std::max(0, Choice(kMapping));
  auto* list = static_cast<QListWidget*>(Control(kTracks));
  for (int i = 0; i < list->count(); ++i) {
    const bool on = list->item(i)->checkState() == Qt::Checked;
    // One flag is added per row, in track order. Three tracks with the first and last ticked give
    // flags 1, 0, 1 and a count of 2.
    result.flags.push_back(on ? 1 : 0);
    result.count += on ? 1 : 0;
  }
  if (m_apply) m_apply(result);
}
