/*
 * Collects a file, a clip name and a track for a new clip, and leaves the insertion to the caller.
 * The caller fills the public fields, OnInitDialog copies them into the controls, and OnOK copies
 * the controls back, so the fields hold the user's choice after the dialog closes with OK. The
 * clip name follows the file until m_nameTyped is set; picking another file with the browse button
 * clears it again.
 */
#include "gui/dialogs/CInsertClipDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

namespace {

using InsertIds = CInsertClipDlg;

constexpr ControlTemplate kInsertControls[] = {
    {ControlKind::Label, -1, "Track:", 7, 9, 40, 10},
    {ControlKind::Edit, InsertIds::kTrackListId, "", 52, 7, 60, 14},
    {ControlKind::Label, -1, "File Name:", 7, 29, 40, 10},
    {ControlKind::Edit, InsertIds::kFileId, "", 52, 27, 136, 14},
    {ControlKind::PushButton, InsertIds::kBrowseId, "...", 191, 27, 18, 14},
    {ControlKind::Label, -1, "Clip Name:", 7, 49, 40, 10},
    {ControlKind::Edit, InsertIds::kClipNameId, "", 52, 47, 157, 14},
    {ControlKind::CheckBox, InsertIds::kRippleId, "Ripple All Clips", 52, 67, 100, 10, kControlHidden},
    {ControlKind::DefPushButton, 1, "OK", 104, 84, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 159, 84, 50, 14},
};

}  // namespace

const DialogTemplate kInsertClipTemplate{"IDD_INSERT_CLIP", "InsertClip", 216, 105, "Tahoma", 8, kInsertControls};

namespace {
// Without an engine the counts set here are used: the list reads "Video", "1", "2", "3", and the
// default index -1 selects "1". The name stays "New Clip", because filling the path by code
// doesn't rename the clip.
const DialogRegistration kInsertRegistration(kInsertClipTemplate, [] {
  auto dialog = std::make_unique<CInsertClipDlg>();
  dialog->firstTrackIsVideo = true;
  dialog->otherTracks = 3;
  dialog->path = QStringLiteral("M:\\Media\\Atmos take 3.wav");
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

// The track list is declared as an Edit in the table; naming its id here makes it a combo box,
// which the cast in Tracks relies on.
CInsertClipDlg::CInsertClipDlg(QWidget* parent)
    : CCoolDialog(kInsertClipTemplate, parent, ProjectDialogControls({kTrackListId}, {})) {
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this, [this] { OnBrowse(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  // A path typed by hand names the clip as a chosen one does, until a name is typed.
  connect(Edit(kFileId), &QLineEdit::textEdited, this, [this](const QString& typed) { NameAfterFile(typed); });
  // textEdited reports typing but not setText, so the names written by NameAfterFile don't count
  // as typed.
  connect(Edit(kClipNameId), &QLineEdit::textEdited, this, [this] { m_nameTyped = true; });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CInsertClipDlg::~CInsertClipDlg() = default;

QComboBox* CInsertClipDlg::Tracks() const { return static_cast<QComboBox*>(Control(kTrackListId)); }
QLineEdit* CInsertClipDlg::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }

bool CInsertClipDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // An engine overrides the counts the caller gave. With four tracks and a video track first,
  // otherTracks becomes 3; with no tracks it is 0 and the list stays empty.
  if (editEngine != nullptr) {
    const Ptr<VTrack> first = editEngine->GetTrack(0);
    firstTrackIsVideo = first && first->IsOfMediaType(EditEngine::kVideo);
    otherTracks = std::max(0, editEngine->GetTrackCount() - (firstTrackIsVideo ? 1 : 0));
  }
  QComboBox* tracks = Tracks();
  tracks->clear();
  if (firstTrackIsVideo) tracks->addItem(QStringLiteral("Video"));
  for (int i = 1; i <= otherTracks; ++i) tracks->addItem(QString::number(i));
  // Entry 1 is the first audio track when "Video" is entry 0; otherwise entry 0 is. An index
  // outside the list falls back to the same entry.
  const int fallback = firstTrackIsVideo && otherTracks > 0 ? 1 : 0;
  tracks->setCurrentIndex(trackIndex >= 0 && trackIndex < tracks->count() ? trackIndex : fallback);
  Edit(kFileId)->setText(path);
  Edit(kClipNameId)->setText(clipName);
  auto* rippleBox = static_cast<QCheckBox*>(Control(kRippleId));
  rippleBox->setVisible(showRipple);
  rippleBox->setChecked(ripple);
  return true;
}

void CInsertClipDlg::OnBrowse() {
  const QString chosen = PickProgramFile(this, QStringLiteral("Insert Clip"), Edit(kFileId)->text(),
                                         QStringLiteral("Audio files (*.wav *.bwf *.aif *.aiff);;All files (*)"));
  if (chosen.isEmpty()) return;
  Edit(kFileId)->setText(chosen);
  // A newly picked file names the clip again, even over a typed name. The call below is needed
  // because setText doesn't emit textEdited.
  m_nameTyped = false;
  NameAfterFile(chosen);
}

void CInsertClipDlg::NameAfterFile(const QString& path) {
  if (m_nameTyped) return;
  // The clip is named after the file: its name without folder and extension.
  const QString file = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).section(QLatin1Char('\\'), -1);
  const QString title = QFileInfo(file).completeBaseName();
  if (!title.isEmpty()) Edit(kClipNameId)->setText(title);
}

void CInsertClipDlg::OnOK() {
  const QString typed = Edit(kClipNameId)->text();
  // Checked before any field is written, so a refusal leaves the caller's values unchanged and the
  // dialog open. 60 characters pass, 61 do not.
  if (typed.size() > kClipNameLength) {
    UserWarning(u"Enter no more than %d characters.", kClipNameLength);
    return;
  }
  clipName = typed;
  path = Edit(kFileId)->text();
  trackIndex = Tracks()->currentIndex();
  ripple = static_cast<QCheckBox*>(Control(kRippleId))->isChecked();
  CCoolDialog::OnOK();
}

bool CInsertClipDlg::VideoChosen() const { return firstTrackIsVideo && trackIndex == 0; }

// Turns the list index into an audio index, so that "3" gives 2 with or without a video entry:
// index 3 less one, or index 2 as it is. -1 also comes back when nothing is selected, so use
// VideoChosen to tell the two apart.
int CInsertClipDlg::AudioTrackChosen() const {
  if (VideoChosen() || trackIndex < 0) return -1;
  return firstTrackIsVideo ? trackIndex - 1 : trackIndex;
}
