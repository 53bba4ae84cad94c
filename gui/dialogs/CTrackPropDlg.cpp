/*
 * Asks for a name and a track type and builds the matching track object. The caller sets `name`
 * before the run; OnInitDialog shows it, and OnOK checks the typed text, stores it back and puts
 * the result of BuildTrack into `track`. Adding the track to a project is left to the caller, who
 * can hand an unwanted one to DiscardTrack.
 */
#include "gui/dialogs/CTrackPropDlg.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/VUI.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/VideoTrack.h"

namespace {

using TrackIds = CTrackPropDlg;

// The four types are declared as check boxes, but the constructor passes their ids on as radio
// buttons and groups them, so one type is chosen at a time.
constexpr ControlTemplate kTrackControls[] = {
    {ControlKind::Label, -1, "Name", 7, 9, 30, 10},
    {ControlKind::Edit, TrackIds::kNameId, "", 40, 7, 276, 14},
    {ControlKind::GroupBox, -1, "Track Type", 7, 28, 309, 90},
    {ControlKind::CheckBox, TrackIds::kMonoId, "Mono", 16, 42, 120, 10},
    {ControlKind::CheckBox, TrackIds::kStereoId, "Stereo", 16, 60, 120, 10},
    {ControlKind::CheckBox, TrackIds::kSurroundId, "5.1 Surround", 16, 78, 120, 10},
    {ControlKind::CheckBox, TrackIds::kVideoId, "Video", 16, 96, 120, 10},
    {ControlKind::DefPushButton, 1, "OK", 211, 124, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 266, 124, 50, 14},
};

constexpr const char16_t* kStereoNames[] = {u"Left", u"Right"};
// BuildTrack adds the channel tracks in this order, one for each name.
constexpr const char16_t* kSurroundNames[] = {u"Left", u"Right", u"Centre", u"SLeft", u"SRight", u"LFE"};

}  // namespace

const DialogTemplate kTrackPropsTemplate{"IDD_TRACK_PROPS", "Track Properties", 323, 145, "Tahoma", 8, kTrackControls};

namespace {
const DialogRegistration kTrackRegistration(kTrackPropsTemplate, [] {
  auto dialog = std::make_unique<CTrackPropDlg>();
  dialog->name = CTrackPropDlg::DefaultName(7);
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CTrackPropDlg::CTrackPropDlg(QWidget* parent)
    : CCoolDialog(kTrackPropsTemplate, parent,
                  ProjectDialogControls({}, {kMonoId, kStereoId, kSurroundId, kVideoId})) {
  m_types = GroupRadioButtons(this, {kMonoId, kStereoId, kSurroundId, kVideoId});
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CTrackPropDlg::~CTrackPropDlg() = default;

// Counts the new track in: a project with 7 tracks offers "Track #8".
QString CTrackPropDlg::DefaultName(int tracks) { return QStringLiteral("Track #%1").arg(tracks + 1); }

bool CTrackPropDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_types->button(kMonoId)->setChecked(true);
  static_cast<QLineEdit*>(Control(kNameId))->setText(name);
  return true;
}

// The helper lambda takes the name array by reference, so its length sets the number of channels:
// two for stereo, six for 5.1. The given name goes to the outer track, while the members keep
// their channel names.
Ptr<VTrack> CTrackPropDlg::BuildTrack(int type, const QString& name) {
  Ptr<VTrack> built;
  const auto group = [](const auto& names) {
    Ptr<GroupTrack> g(new GroupTrack());
    for (const char16_t* member : names) {
      Ptr<VTrack> channel(new AudioTrack());
      channel->SetName(member);
      g->AddMember(channel);
    }
    return Ptr<VTrack>(g);
  };
  switch (type) {
    case kMonoId: built = Ptr<VTrack>(new AudioTrack()); break;
    case kStereoId: built = group(kStereoNames); break;
    case kSurroundId: built = group(kSurroundNames); break;
    case kVideoId: built = Ptr<VTrack>(new VideoTrack()); break;
    // Returns early because the SetName below needs a track to work on.
    default: return Ptr<VTrack>();
  }
  built->SetName(WideText(name).c_str());
  return built;
}

// For a plain track or an empty pointer the cast gives null and the reference is simply cleared.
void CTrackPropDlg::DiscardTrack(Ptr<VTrack>& track) {
  if (auto* group = dynamic_cast<GroupTrack*>(track.get())) group->Ungroup(Ptr<VObject>());
  track = Ptr<VTrack>();
}

void CTrackPropDlg::OnOK() {
  const QString typed = static_cast<QLineEdit*>(Control(kNameId))->text();
  // 64 UTF-16 units pass and 65 are refused. The dialog then stays open with the typed text, and
  // `name` is unchanged.
  if (typed.size() > kNameLength) {
    UserWarning(u"Enter no more than %d characters.", kNameLength);
    return;
  }
  name = typed;
  // A failure while building is logged and leaves `track` empty, but the dialog still closes as
  // OK, so the caller must test `track`.
  try {
    track = BuildTrack(CheckedRadio(m_types), name);
  } catch (...) {
    LogMessage("CTrackPropDlg::OnOK ...Could not create track");
    track = Ptr<VTrack>();
  }
  CCoolDialog::OnOK();
}
