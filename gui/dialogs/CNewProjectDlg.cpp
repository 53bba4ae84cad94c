/*
 * Fills the new-project form with proposed values, checks what the user leaves in it and stores
 * the result in public fields. OnInitDialog works out the folder first, since the proposed name
 * depends on the files in it, and then fills the lists and track choices. OnOK reads everything
 * back and returns early, with the dialog still open, when the track count or the folder and name
 * are refused. Rates travel as codes attached to the list entries, so the order of a list does not
 * matter. User mode 1 changes both ends: it presets the video track and fixes the number of audio
 * tracks.
 */
#include "gui/dialogs/CNewProjectDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "base/DFile.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "mixer/ProjectRateHandlers.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

using NewProjectIds = CNewProjectDlg;

// The rate and sample type rows are declared as Edit, but the constructor passes their ids to
// ProjectDialogControls, and List() casts those controls to QComboBox. The track-count rows are
// likewise passed on and then grouped as radio buttons.
constexpr ControlTemplate kNewProjectControls[] = {
    {ControlKind::Label, -1, "Folder:", 7, 9, 40, 10},
    {ControlKind::Edit, NewProjectIds::kFolderId, "", 50, 7, 190, 13},
    {ControlKind::PushButton, NewProjectIds::kBrowseId, "...", 244, 7, 18, 13},
    {ControlKind::Label, -1, "Project Name:", 7, 27, 46, 10},
    {ControlKind::Edit, NewProjectIds::kNameId, "", 50, 25, 212, 13},
    {ControlKind::Label, -1, "Comment:", 7, 45, 40, 10},
    {ControlKind::Edit, NewProjectIds::kCommentId, "", 50, 43, 212, 13},
    {ControlKind::GroupBox, -1, "Rates", 7, 62, 255, 48},
    {ControlKind::Label, -1, "Sample Rate:", 14, 76, 46, 10},
    {ControlKind::Edit, NewProjectIds::kSampleRateListId, "", 62, 74, 70, 14},
    {ControlKind::Label, -1, "Frame Rate:", 140, 76, 42, 10},
    {ControlKind::Edit, NewProjectIds::kFrameRateListId, "", 184, 74, 72, 14},
    {ControlKind::Label, -1, "Sample Type:", 14, 94, 46, 10},
    {ControlKind::Edit, NewProjectIds::kSampleTypeListId, "", 62, 92, 70, 14},
    {ControlKind::GroupBox, -1, "Video", 270, 7, 92, 28},
    {ControlKind::CheckBox, NewProjectIds::kVideoTrackId, "Add Video Track", 277, 19, 80, 10},
    {ControlKind::GroupBox, -1, "Audio Tracks", 270, 40, 92, 96},
    {ControlKind::CheckBox, NewProjectIds::kStereoId, "Stereo", 277, 52, 60, 10},
    {ControlKind::CheckBox, NewProjectIds::kFourTrackId, "4 - track", 277, 65, 60, 10},
    {ControlKind::CheckBox, NewProjectIds::kEightTrackId, "8 - track", 277, 78, 60, 10},
    {ControlKind::CheckBox, NewProjectIds::kThirtyTwoTrackId, "32 - track", 277, 91, 60, 10},
    {ControlKind::CheckBox, NewProjectIds::kFortyEightTrackId, "48 - track", 277, 104, 60, 10},
    {ControlKind::CheckBox, NewProjectIds::kOtherId, "Other", 277, 118, 36, 10},
    {ControlKind::Edit, NewProjectIds::kOtherCountId, "", 315, 116, 40, 13},
    {ControlKind::DefPushButton, 1, "OK", 157, 122, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 212, 122, 50, 14},
};

// Pairs a radio button with its track count. kOtherId has no row because its count is typed by the
// user.
struct NewProjectTracks {
  int id;
  int32_t tracks;
};
constexpr NewProjectTracks kNewProjectTracks[] = {
    {NewProjectIds::kStereoId, 2}, {NewProjectIds::kFourTrackId, 4}, {NewProjectIds::kEightTrackId, 8}, {NewProjectIds::kThirtyTwoTrackId, 32},
    {NewProjectIds::kFortyEightTrackId, 48},
};

/// The value a rate list stands on: the studio value when the handler is the program's,
/// else the handler's start value.
int32_t NewProjectCode(const IntParameterHandler* handler, int32_t parameter, int32_t fallback) {
  StudioModel& model = StudioModel::Instance();
  // A null handler, a handler of another model or a model not yet started all lead to the
  // fallback.
  if (handler != nullptr && handler->GetStudioModel() == &model && model.IsStarted()) {
    return model.GetIntParameter(studio::MT_TCS, 0, parameter);
  }
  return fallback;
}

// Each entry carries its code as item data. A code that is not in the list selects the first
// entry; an empty list keeps index -1, which OnOK checks for.
void FillRateCombo(QComboBox* list, const ProjectRateList& rates, int32_t current) {
  list->clear();
  for (const RateListEntry& entry : rates.Entries()) list->addItem(QtText(entry.text), entry.code);
  const int at = list->findData(current);
  list->setCurrentIndex(at >= 0 ? at : 0);
}

}  // namespace

const DialogTemplate kNewProjectTemplate{"IDD_NEW_PROJECT", "New Project", 369, 143, "Tahoma", 8, kNewProjectControls};

namespace {
const DialogRegistration kNewProjectRegistration(kNewProjectTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CNewProjectDlg>());
});
}  // namespace

CNewProjectDlg::CNewProjectDlg(QWidget* parent)
    : ProjectFolderDialog(kNewProjectTemplate, parent,
                          ProjectDialogControls({kSampleRateListId, kFrameRateListId, kSampleTypeListId},
                                                {kStereoId, kFourTrackId, kEightTrackId, kThirtyTwoTrackId,
                                                 kFortyEightTrackId, kOtherId})) {
  // The group makes the six choices exclusive and is what OnOK asks for the checked id.
  m_tracks = GroupRadioButtons(
      this, {kStereoId, kFourTrackId, kEightTrackId, kThirtyTwoTrackId, kFortyEightTrackId, kOtherId});
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CNewProjectDlg::~CNewProjectDlg() = default;

QComboBox* CNewProjectDlg::List(int id) const { return static_cast<QComboBox*>(Control(id)); }

QString CNewProjectDlg::ProposedName(const QString& folder) {
  QString name = QStringLiteral("New Project");
  // Each pass tests the previous name and moves to the next: if "New Project" and "New Project1"
  // exist, the third test finds "New Project2" free. The limit ends the search at "New
  // Project99999".
  for (int n = 1; DFile::Exists(WideText(ProjectFile(folder, name)).c_str()) && n < 100000; ++n) {
    name = QStringLiteral("New Project%1").arg(n);
  }
  return name;
}

void CNewProjectDlg::FillRateLists() {
  // Lists of the dialog's own when the caller gave no handler (they stand on the start
  // values).
  CProjectSampleRates ownSamples;
  CProjectFrameRates ownFrames;
  if (sampleRates == nullptr) ownSamples.BuildRateList();
  if (frameRates == nullptr) ownFrames.BuildRateList(CProjectFrameRates::ProgramRateFlags());
  // The references may point at the local lists, which is fine because the combo boxes copy the
  // texts and codes before the function returns.
  const CProjectSampleRates& samples = sampleRates != nullptr ? *sampleRates : ownSamples;
  const CProjectFrameRates& frames = frameRates != nullptr ? *frameRates : ownFrames;
  FillRateCombo(List(kSampleRateListId), samples, NewProjectCode(sampleRates, studio::SAMPLE_RATE, 1));
  FillRateCombo(List(kFrameRateListId), frames, NewProjectCode(frameRates, studio::FRAME_RATE, kFrc25));
}

bool CNewProjectDlg::OnInitDialog() {
  ProjectFolderDialog::OnInitDialog();
  QComboBox* types = List(kSampleTypeListId);
  types->clear();
  for (const char* type : {"8 bit", "16 bit", "24 bit", "32 bit"}) types->addItem(QString::fromLatin1(type));
  // In this mode the video track is preset and the sample type is shown but cannot be changed.
  if (g_globalSetupSettings.userMode == 1) {
    addVideoTrack = true;
    resize(width() - kSimpleModeNarrowing, height());
    types->setEnabled(false);
  }
  // Has to come before ProposedName, which looks for existing project files in this folder.
  folder = WithTrailingBackslash(WithoutTrailingBlanks(QString::fromUtf16(GetProjectsFolder())));
  name = ProposedName(folder);
  comment.clear();
  FillRateLists();
  // sampleType counts from 1 and the list from 0, so 2 selects "16 bit"; values outside 1 to 4 are
  // clamped to the nearest entry.
  types->setCurrentIndex(std::clamp(sampleType - 1, 0, 3));
  m_tracks->button(kFortyEightTrackId)->setChecked(true);
  // The stored count only fills the "Other" field; the 48-track choice is the one preselected.
  Edit(kOtherCountId)->setText(QString::number(trackCount));
  static_cast<QCheckBox*>(Control(kVideoTrackId))->setChecked(addVideoTrack);
  ShowValues();
  return true;
}

void CNewProjectDlg::OnOK() {
  ReadValues();
  const int checked = CheckedRadio(m_tracks);
  int32_t tracks = 0;
  if (checked == kOtherId) {
    bool number = false;
    const int typed = Edit(kOtherCountId)->text().trimmed().toInt(&number);
    // Blank or non-numeric text leaves number false, so it is refused with the same message as 0
    // or 1000000.
    if (!number || typed < 1 || typed > kMaxTracks) {
      Refuse(QStringLiteral("Please enter an integer between 1 and %1.").arg(kMaxTracks));
      Edit(kOtherCountId)->setFocus();
      return;
    }
    tracks = typed;
  }
  if (!CheckFolderAndName()) return;
  // With "Other" checked no row matches, and the typed count stays.
  for (const NewProjectTracks& choice : kNewProjectTracks) {
    if (choice.id == checked) tracks = choice.tracks;
  }
  // Replaces whatever was chosen above: 8 tracks when the program's flags equal kAllRates,
  // otherwise 4.
  if (g_globalSetupSettings.userMode == 1) {
    tracks = CProjectFrameRates::ProgramRateFlags() == CProjectFrameRates::kAllRates ? 8 : 4;
  }
  // Zero means no choice was found, and the earlier trackCount is kept.
  trackCount = tracks > 0 ? tracks : trackCount;
  // Reverses the offset used in OnInitDialog: index 1, "16 bit", is stored as 2.
  sampleType = List(kSampleTypeListId)->currentIndex() + 1;
  addVideoTrack = static_cast<QCheckBox*>(Control(kVideoTrackId))->isChecked();
  // The codes of the chosen entries, whatever their places in the lists.
  if (List(kSampleRateListId)->currentIndex() >= 0) sampleRateCode = List(kSampleRateListId)->currentData().toInt();
  if (List(kFrameRateListId)->currentIndex() >= 0) frameRateCode = List(kFrameRateListId)->currentData().toInt();
  CCoolDialog::OnOK();
}
