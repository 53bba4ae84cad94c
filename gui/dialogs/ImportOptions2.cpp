/*
 * Lets the user choose how an OMF file is imported and which folders are searched for its external
 * media. The dialog works on an options record, a composition record and a folder vector that it
 * does not own, and on the global settings. OnInitDialog loads them into the controls and adds
 * folders; the folder buttons change the vector at once and FillList shows it again; OnOK writes
 * the rest. UpdateEnabling follows the chosen mode, and outside the search mode it shrinks the
 * window to hide the folder part. The options, folder and path pointers may be null, so their uses
 * are guarded.
 */
#include "gui/dialogs/ImportOptions2.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <memory>

#include "base/Log.h"
#include "formats/omf/OmfImportOptions.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "gui/views/SMPTEEdit.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

using OmfImportIds = ImportOptions2;

// Entries with id -1 are not looked up later. "Import Consolidated Media" is hidden and disabled,
// yet its entry is needed because the constructor puts its id in the media group.
constexpr ControlTemplate kOmfImportControls[] = {
    {ControlKind::GroupBox, -1, "Audio Data", 7, 5, 286, 48},
    {ControlKind::CheckBox, OmfImportIds::kEmbeddedId, "Embeded Media (All Media is in One File)", 14, 16, 270, 10},
    {ControlKind::CheckBox, OmfImportIds::kLocateId, "Try to Locate External Files", 14, 28, 270, 10},
    {ControlKind::CheckBox, OmfImportIds::kSearchId, "Search Specific Folders for External Media", 14, 40, 270, 10},
    {ControlKind::GroupBox, -1, "Media", 7, 57, 140, 40},
    {ControlKind::CheckBox, OmfImportIds::kPreviewId, "Preview Media", 14, 68, 126, 10},
    {ControlKind::CheckBox, OmfImportIds::kFullImportId, "Fully Import Media", 14, 80, 126, 10},
    {ControlKind::CheckBox, OmfImportIds::kConsolidatedId, "Import Consolidated Media", 14, 92, 126, 10,
     kControlHidden | kControlDisabled},
    {ControlKind::GroupBox, -1, "Clip Naming", 153, 57, 140, 40},
    {ControlKind::CheckBox, OmfImportIds::kStandardNameId, "Standard", 160, 68, 126, 10},
    {ControlKind::CheckBox, OmfImportIds::kSubCompositionId, "Sub-Composition", 160, 80, 126, 10},
    {ControlKind::GroupBox, -1, "Offset", 7, 101, 140, 62},
    {ControlKind::Label, -1, "Timecode", 14, 114, 40, 10},
    {ControlKind::Edit, OmfImportIds::kTimecodeId, "", 56, 112, 84, 13},
    {ControlKind::Label, -1, "Track", 14, 132, 40, 10},
    {ControlKind::Edit, OmfImportIds::kTrackId, "", 56, 130, 84, 14},
    {ControlKind::CheckBox, OmfImportIds::kRemapId, "Remap Stereo Source Clips", 14, 148, 126, 10},
    {ControlKind::GroupBox, OmfImportIds::kEqGroupId, "EQ + Plugins", 153, 101, 140, 62},
    {ControlKind::CheckBox, OmfImportIds::kPreRenderedId, "PreRendered (if Available)", 160, 114, 126, 10},
    {ControlKind::CheckBox, OmfImportIds::kOriginalId, "Original", 160, 126, 126, 10},
    {ControlKind::ListCtrl, OmfImportIds::kFolderListId, "", 7, 170, 286, 110},
    {ControlKind::PushButton, OmfImportIds::kAddFolderId, "Add Folder", 300, 170, 60, 14},
    {ControlKind::PushButton, OmfImportIds::kDeleteFolderId, "Delete Folder", 300, 188, 60, 14},
    {ControlKind::CheckBox, OmfImportIds::kSubFoldersId, "Search Subfolders", 300, 208, 64, 20, kControlMultiLine},
    {ControlKind::CheckBox, OmfImportIds::kRememberId, "Remember\nFolders", 300, 232, 64, 20, kControlMultiLine},
    {ControlKind::DefPushButton, 1, "OK", 300, 7, 60, 14},
    {ControlKind::PushButton, 2, "Cancel", 300, 25, 60, 14},
};

// The order must match the values that FillList puts in each row.
constexpr const char* kFolderColumns[] = {"Folder", "Files", "Online", "Wav Files", "Aif Files", "Omf Files"};

ControlFactory OmfImportControlFactory() {
  // The second list holds exactly the ids that the constructor later joins into its four button
  // groups; a new choice has to be added in both places.
  const ControlFactory lists =
      ProjectDialogControls({OmfImportIds::kTrackId},
                            {OmfImportIds::kEmbeddedId, OmfImportIds::kLocateId, OmfImportIds::kSearchId,
                             OmfImportIds::kPreviewId, OmfImportIds::kFullImportId, OmfImportIds::kConsolidatedId,
                             OmfImportIds::kStandardNameId, OmfImportIds::kSubCompositionId,
                             OmfImportIds::kPreRenderedId, OmfImportIds::kOriginalId},
                            {OmfImportIds::kTrackId});
  // The two special controls are made here, because List() and Timecode() cast to these types
  // without a check. The list factory is captured by value since it is used after this function
  // returns.
  return [lists](const ControlTemplate& c, QWidget* parent) -> QWidget* {
    if (c.id == OmfImportIds::kFolderListId) return new CFileDropListCtrl(parent);
    if (c.id == OmfImportIds::kTimecodeId) return new SMPTEEdit(parent);
    return lists(c, parent);
  };
}

QString OmfTimeText(const SAMPLE64& t) {
  char16_t text[64] = {};
  FormatTimeString(t, text, *g_pTimeDomain, true);
  return QString::fromUtf16(text);
}

/// The number of audio tracks of the studio (0 before the model runs).
int32_t StudioTrackCount() {
  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted()) return 0;
  return model.GetIntParameter(studio::MT_SYSTEM, 0, studio::NUMBER_AUDIO_TRACKS);
}

}  // namespace

const DialogTemplate kOmfImportTemplate{"IDD_IMPORTOPTIONS2", "OMF Import Options", 367, 287, "Tahoma", 8,
                                        kOmfImportControls};

namespace {
const DialogRegistration kOmfImportRegistration(kOmfImportTemplate, [] {
  // Both samples are static because the dialog keeps pointers to them. The null path means that no
  // OMF folder is added.
  static OmfImportOptions sampleOptions;
  static std::vector<OmfSearchFolderRow> sampleFolders;
  sampleOptions.externalFiles = OmfImportOptions::kExternalSearch;
  sampleFolders = {OmfSearchFolderRow::Make(u"C:\\Media", false)};
  return std::unique_ptr<QDialog>(std::make_unique<ImportOptions2>(&sampleOptions, &sampleFolders, nullptr));
});
}  // namespace

// The dialog stores the pointers, so what they point to must outlive it. Without a composition
// record it uses the process-wide one, so m_composition is never null and OK then changes the
// shared record.
ImportOptions2::ImportOptions2(OmfImportOptions* options, std::vector<OmfSearchFolderRow>* folders,
                               const std::u16string* omfPath, QWidget* parent, ImportCompositionOptions* composition)
    : CCoolDialog(kOmfImportTemplate, parent, OmfImportControlFactory()),
      m_options(options),
      m_composition(composition != nullptr ? composition : &ProcessImportCompositionOptions()),
      m_folders(folders),
      m_omfPath(omfPath) {
  m_modes = GroupRadioButtons(this, {kEmbeddedId, kLocateId, kSearchId});
  m_eq = GroupRadioButtons(this, {kPreRenderedId, kOriginalId});
  m_naming = GroupRadioButtons(this, {kStandardNameId, kSubCompositionId});
  m_media = GroupRadioButtons(this, {kPreviewId, kFullImportId, kConsolidatedId});
  // The idClicked and clicked signals report clicks, not setChecked calls, so OnInitDialog can set
  // the buttons without triggering a rescan, and has to call UpdateEnabling itself.
  connect(m_modes, &QButtonGroup::idClicked, this, [this] { UpdateEnabling(); });
  connect(static_cast<QPushButton*>(Control(kAddFolderId)), &QAbstractButton::clicked, this,
          [this] { OnAddFolder(); });
  connect(static_cast<QPushButton*>(Control(kDeleteFolderId)), &QAbstractButton::clicked, this,
          [this] { OnDeleteFolder(); });
  connect(static_cast<QCheckBox*>(Control(kSubFoldersId)), &QCheckBox::clicked, this,
          [this] { OnSearchSubFolders(); });
  connect(List(), &QTreeWidget::itemSelectionChanged, this, [this] { UpdateEnabling(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

ImportOptions2::~ImportOptions2() = default;

CFileDropListCtrl* ImportOptions2::List() const { return static_cast<CFileDropListCtrl*>(Control(kFolderListId)); }
SMPTEEdit* ImportOptions2::Timecode() const { return static_cast<SMPTEEdit*>(Control(kTimecodeId)); }
QComboBox* ImportOptions2::Tracks() const { return static_cast<QComboBox*>(Control(kTrackId)); }

// The mode is the distance from kEmbeddedId, so the three ids must be consecutive: embedded 0,
// locate 1, search 2. A result below kEmbeddedId counts as 0.
int ImportOptions2::Mode() const { return std::max(0, CheckedRadio(m_modes) - kEmbeddedId); }

bool ImportOptions2::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // Keeps the full height before UpdateEnabling can shrink the window; this height is used again
  // when the folder part returns.
  m_firstRect = geometry();
  const GlobalSetupSettings& g = g_globalSetupSettings;
  // The clamp keeps the button lookup below from returning null: a stored 7 becomes 2, the search
  // mode.
  const int mode = m_options != nullptr ? std::clamp<int>(m_options->externalFiles, 0, 2) : 0;
  m_modes->button(kEmbeddedId + mode)->setChecked(true);
  m_eq->button(m_options == nullptr || m_options->eqPreRender ? kPreRenderedId : kOriginalId)->setChecked(true);
  m_naming->button(m_options != nullptr && m_options->clipName == 1 ? kSubCompositionId : kStandardNameId)
      ->setChecked(true);
  // The media choice always starts at Preview; an earlier choice is not read back.
  m_media->button(kPreviewId)->setChecked(true);
  if (m_options != nullptr) {
    // Gain and handles have no control here. They are held in members, handles limited to 0 to
    // 99999999, and OnOK writes them back.
    m_gain = m_options->gain;
    m_handles = std::clamp<int32_t>(m_options->handles, 0, 99999999);
  }
  static_cast<QCheckBox*>(Control(kRemapId))->setChecked(m_composition->stereoExpand);
  static_cast<QCheckBox*>(Control(kRememberId))->setChecked(g.storeOmfSearchDirectories);
  static_cast<QCheckBox*>(Control(kSubFoldersId))->setChecked(g.omfImportSearchSubDirectories);

  CFileDropListCtrl* list = List();
  list->setColumnCount(int(std::size(kFolderColumns)));
  QStringList headers;
  for (const char* c : kFolderColumns) headers << QString::fromLatin1(c);
  list->setHeaderLabels(headers);
  list->setColumnWidth(0, 250);
  for (int i = 1; i < list->columnCount(); ++i) list->setColumnWidth(i, 60);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Dropped files and folders are not added.
  list->SetDropMode(CFileDropListCtrl::kUseCallback | CFileDropListCtrl::kAcceptFiles | CFileDropListCtrl::kAcceptFolders,
                    QString(), [](int, CFileDropListCtrl*, const QString&) {});

  const bool subFolders = g.omfImportSearchSubDirectories;
  if (m_omfPath != nullptr && !m_omfPath->empty()) {
    m_omfFolder = OmfFolderOfFile(*m_omfPath);
    if (m_folders != nullptr) {
      OmfSearchFolderRow row = OmfSearchFolderRow::Make(m_omfFolder, subFolders);
      // Scan runs before push_back, because the vector stores a copy of the row.
      row.Scan();
      m_folders->push_back(row);
    }
  }
  if (g.storeOmfSearchDirectories) {
    LogMessage("\n\n----- Importing an OMF -----");
    LogMessageW(u"storeOMFSearchDirectories is enabled, registry had stored %s", g.omfSearchDirectories);
    LogMessage("Individual directories are:");
    for (const std::u16string& piece : SplitStoredOmfFolders(g.omfSearchDirectories)) {
      LogMessageW(u"\t%s", piece.c_str());
      // A stored folder that is already in the list is logged but not added or scanned a second
      // time.
      if (m_folders == nullptr || FindOmfFolder(*m_folders, piece) >= 0) continue;
      OmfSearchFolderRow row = OmfSearchFolderRow::Make(piece, subFolders);
      row.Scan();
      m_folders->push_back(row);
    }
  }
  bool negative = false;
  const SAMPLE64 magnitude = ImportCompositionOptions::OffsetMagnitude(m_composition->timeOffset, negative);
  SMPTEEdit* timecode = Timecode();
  timecode->SetValue(SMPTEEdit::kSignMayBeTyped, magnitude);
  timecode->SetSignMode(negative ? SMPTEEdit::kNegative : SMPTEEdit::kNoSign);
  QComboBox* tracks = Tracks();
  tracks->clear();
  for (const int32_t offset : ImportCompositionOptions::TrackOffsetChoices(StudioTrackCount())) {
    tracks->addItem(QString::number(offset));
  }
  if (m_composition->trackOffset != 0) {
    tracks->setEditText(QString::number(m_composition->trackOffset));
  } else if (tracks->count() > 0) {
    tracks->setCurrentIndex(0);
  }
  FillList();
  // The window still has its full height here, so the flag is set to true first; UpdateEnabling
  // then shrinks it if the mode is not search.
  m_folderPartShown = true;
  UpdateEnabling();
  return true;
}

// Rebuilds the list from the vector in the same order. Row n must stay folder n, because
// OnDeleteFolder uses list rows as vector indexes.
void ImportOptions2::FillList() {
  CFileDropListCtrl* list = List();
  list->clear();
  if (m_folders == nullptr) return;
  for (const OmfSearchFolderRow& row : *m_folders) {
    new QTreeWidgetItem(list, QStringList{QtText(row.path), QString::number(row.fileCount),
                                          row.online ? QStringLiteral("Online") : QStringLiteral("--"),
                                          QString::number(row.wavCount), QString::number(row.aifCount),
                                          QString::number(row.omfCount)});
    if (m_options != nullptr) {
      // The string's copy() adds no terminator, so the buffer is zeroed first. Each row overwrites
      // the one before, so the last folder remains and becomes the starting point in OnAddFolder.
      std::fill(std::begin(m_options->folder), std::end(m_options->folder), u'\0');
      row.path.copy(m_options->folder, std::min<std::size_t>(row.path.size(), 255));
    }
  }
}

void ImportOptions2::UpdateEnabling() {
  const bool search = Mode() == 2;
  const bool folders = search && m_folders != nullptr;
  EnableIfChanged(List(), folders);
  EnableIfChanged(Control(kAddFolderId), folders);
  EnableIfChanged(Control(kDeleteFolderId), folders && !List()->selectedItems().isEmpty());
  // Resizes only when the folder part has to appear or go, so a mere selection change leaves the
  // window's size alone.
  if (search != m_folderPartShown && m_firstRect.isValid()) {
    m_folderPartShown = search;
    int height = m_firstRect.height();
    if (!search) {
      const QWidget* eq = Control(kEqGroupId);
      // QRect's bottom() is the last pixel row inside the group, so 1 is added to get its edge,
      // and 13 leaves a margin below: a bottom of 319 gives a height of 333.
      height = eq->geometry().bottom() + 1 + 13;
    }
    // The limits of the previous state would restrict resize(), so they are lifted first.
    // Afterwards the height is fixed again, while the width can still grow.
    setMinimumSize(QSize(0, 0));
    setMaximumHeight(QWIDGETSIZE_MAX);
    resize(width(), height);
    setMinimumSize(size());
    setMaximumHeight(height);
  }
}

void ImportOptions2::OnAddFolder() {
  if (m_folders == nullptr) return;
  const QString start = m_options != nullptr ? QString::fromUtf16(m_options->folder) : QString();
  const QString picked = PickProgramFolder(this, QStringLiteral("Specify Folder"), start);
  if (picked.isEmpty()) return;
  AddFolder(WideText(picked));
}

void ImportOptions2::AddFolder(const std::u16string& picked) {
  if (m_folders == nullptr) return;
  std::u16string trimmed = picked;
  while (!trimmed.empty() && trimmed.back() == u'\\') trimmed.pop_back();
  const std::u16string path = OmfFolderOfFile(trimmed + u"\\");
  if (FindOmfFolder(*m_folders, path) >= 0) {
    LogMessage("Directory already exists !");
    return;
  }
  LogMessageW(u"New directory has been added: %s", path.c_str());
  // Subfolders count only in the search mode, whatever the box says.
  const bool sub = Mode() == 2 && static_cast<QCheckBox*>(Control(kSubFoldersId))->isChecked();
  OmfSearchFolderRow row = OmfSearchFolderRow::Make(path, sub);
  row.Scan();
  m_folders->push_back(row);
  FillList();
  UpdateEnabling();
}

void ImportOptions2::OnDeleteFolder() {
  if (m_folders == nullptr) return;
  CFileDropListCtrl* list = List();
  std::vector<int> rows;
  for (QTreeWidgetItem* item : list->selectedItems()) rows.push_back(list->indexOfTopLevelItem(item));
  // Sorted from highest to lowest, so an erase does not move rows still to be erased. With rows 1
  // and 3, erasing 1 first would shift folder 3 to index 2.
  std::sort(rows.rbegin(), rows.rend());
  for (const int row : rows) {
    if (row >= 0 && row < int(m_folders->size())) m_folders->erase(m_folders->begin() + row);
  }
  FillList();
  UpdateEnabling();
}

void ImportOptions2::OnSearchSubFolders() {
  if (m_folders == nullptr) return;
  const bool sub = static_cast<QCheckBox*>(Control(kSubFoldersId))->isChecked();
  // The box applies to all folders in the vector, and each is scanned again so that its counts
  // follow the new setting.
  for (OmfSearchFolderRow& row : *m_folders) {
    row.searchSubFolders = sub;
    row.Scan();
  }
  FillList();
}

void ImportOptions2::OnOK() {
  const int mode = Mode();
  if (m_options != nullptr) {
    m_options->externalFiles = mode;
    m_options->gain = m_gain;
    m_options->handles = m_handles;
    m_options->eqPreRender = CheckedRadio(m_eq) != kOriginalId;
    m_options->clipName = CheckedRadio(m_naming) == kSubCompositionId ? 1 : 0;
  }
  m_mediaChoice = CheckedRadio(m_media) == kFullImportId ? 1 : 0;
  m_composition->stereoExpand = static_cast<QCheckBox*>(Control(kRemapId))->isChecked();
  const QString trackText = Tracks()->currentText();
  m_composition->trackOffset = ImportCompositionOptions::ParseTrackOffset(WideText(trackText));
  SMPTEEdit* timecode = Timecode();
  timecode->Parse();
  m_composition->timeOffset =
      ImportCompositionOptions::OffsetFromField(timecode->GetValue(), timecode->GetSignMode() == SMPTEEdit::kNegative);
  LogMessageW(u"offset = %s %s", WideText(OmfTimeText(timecode->GetValue())).c_str(), WideText(trackText).c_str());
  GlobalSetupSettings& g = g_globalSetupSettings;
  // The global settings change only in the search mode; in the other modes the stored folders and
  // both flags stay as they were.
  if (mode == 2) {
    const bool remember = static_cast<QCheckBox*>(Control(kRememberId))->isChecked();
    if (remember && m_folders != nullptr) {
      LogMessage("\nOkay was pressed with remember directories on");
      LogMessage("List of added folders is as so:");
      const std::u16string joined = JoinStoredOmfFolders(*m_folders, m_omfFolder);
      // The buffer is zeroed because copy() writes no terminator; text beyond kStoredLength
      // characters is cut off.
      std::fill(std::begin(g.omfSearchDirectories), std::end(g.omfSearchDirectories), u'\0');
      joined.copy(g.omfSearchDirectories, std::min(joined.size(), OmfSearchFolderRow::kStoredLength));
      LogMessageW(u"The following directories where stored %s", g.omfSearchDirectories);
    }
    // Without the tick only the flag is turned off; the folder text saved earlier stays.
    g.storeOmfSearchDirectories = remember;
    g.omfImportSearchSubDirectories = static_cast<QCheckBox*>(Control(kSubFoldersId))->isChecked();
  } else if (m_folders != nullptr) {
    // Outside the search mode the collected folders are dropped, and the caller gets just the OMF
    // file's own folder, without its subfolders, or an empty vector when there is no path.
    m_folders->clear();
    if (m_omfPath != nullptr && !m_omfPath->empty()) {
      OmfSearchFolderRow row = OmfSearchFolderRow::Make(m_omfFolder, false);
      row.Scan();
      m_folders->push_back(row);
    }
  }
  CCoolDialog::OnOK();
}

bool RunOmfImportOptions(QWidget* parent, OmfImportOptions& options, std::vector<OmfSearchFolderRow>* folders,
                         const std::u16string* omfPath, int* mediaChoice) {
  ImportOptions2 dialog(&options, folders, omfPath, parent);
  // The vector changes while the dialog is open, so rows added before a cancel stay in it;
  // mediaChoice is written only after OK.
  const bool ok = dialog.DoModal() == QDialog::Accepted;
  if (ok && mediaChoice != nullptr) *mediaChoice = dialog.GetMediaChoice();
  return ok;
}
