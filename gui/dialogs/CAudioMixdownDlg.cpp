/*
 * Gathers the mixdown settings, previews their effect and runs the export through AudioMixdown.
 * OnInitDialog loads the stored settings into the controls; from then on the signals lead to
 * Refresh, which recomputes the range, summary, gain, naming and preview. Values reads the
 * controls back into one Settings object, which the preview, the gain measurement and the export
 * all use. UpdateRange leaves the range in m_in and m_out for the summary and the export. The
 * caller has to set editEngine, as Normalize and OK do nothing without it.
 */
#include "gui/dialogs/CAudioMixdownDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

#include "base/DFile.h"
#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

namespace {

using MixdownIds = CAudioMixdownDlg;

// The kinds here are not the last word: the id lists in the constructor pick out the entries that
// are used as combo boxes and radio buttons. The accessors Check, List and Edit cast without a
// test, so a change of an entry's kind has to be matched in those lists and at each use.
constexpr ControlTemplate kAudioMixdownControls[] = {
    {ControlKind::GroupBox, -1, "File Type", 7, 5, 110, 52},
    {ControlKind::CheckBox, MixdownIds::kWavId, "Wav", 14, 16, 40, 10},
    {ControlKind::CheckBox, MixdownIds::kBWaveId, "BWave", 14, 28, 40, 10},
    {ControlKind::CheckBox, MixdownIds::kAifId, "Aif", 14, 40, 40, 10},
    {ControlKind::CheckBox, MixdownIds::kIxmlId, "iXML", 62, 28, 40, 10},
    {ControlKind::GroupBox, -1, "Export With", 7, 60, 110, 52},
    {ControlKind::CheckBox, MixdownIds::kClipEqId, "Clip Eq", 14, 71, 90, 10},
    {ControlKind::CheckBox, MixdownIds::kClipLevelId, "Clip Level", 14, 83, 90, 10},
    {ControlKind::CheckBox, MixdownIds::kClipFadesId, "Clip Fades", 14, 95, 90, 10},
    {ControlKind::GroupBox, -1, "Gain", 7, 115, 110, 32},
    {ControlKind::Edit, MixdownIds::kGainId, "", 14, 127, 34, 13},
    {ControlKind::Label, -1, "dB", 51, 129, 12, 10},
    {ControlKind::PushButton, MixdownIds::kNormalizeId, "Normalize", 66, 127, 45, 13},
    {ControlKind::Label, -1, "Bit Depth", 124, 9, 56, 10},
    {ControlKind::Edit, MixdownIds::kBitDepthId, "", 182, 7, 70, 14},
    {ControlKind::Label, -1, "Sample rate(Hz)", 124, 27, 56, 10},
    {ControlKind::Edit, MixdownIds::kSampleRateId, "", 182, 25, 70, 14},
    {ControlKind::GroupBox, -1, "Mixdown", 124, 43, 128, 104},
    {ControlKind::CheckBox, MixdownIds::kEntireProjectId, "Entire Project", 131, 54, 110, 10},
    {ControlKind::CheckBox, MixdownIds::kInOutId, "Between In and Out", 131, 66, 110, 10},
    {ControlKind::CheckBox, MixdownIds::kSelectedClipsId, "Selected Clips", 131, 78, 110, 10},
    {ControlKind::CheckBox, MixdownIds::kSelectedTracksId, "Selected Tracks Only", 131, 94, 115, 10},
    {ControlKind::CheckBox, MixdownIds::kAlignId, "Align to Video Frame Boundaries", 131, 106, 118, 10},
    {ControlKind::CheckBox, MixdownIds::kEmptyTracksId, "Export Empty Tracks", 131, 118, 115, 10},
    {ControlKind::CheckBox, MixdownIds::kPlaceId, "Place Clip onto timeline", 131, 130, 115, 10},
    {ControlKind::GroupBox, MixdownIds::kChannelsGroupId, "Channels", 259, 5, 214, 30},
    {ControlKind::Edit, MixdownIds::kChannelsId, "", 266, 16, 200, 14},
    {ControlKind::Label, -1, "Folder", 259, 42, 30, 10},
    {ControlKind::Edit, MixdownIds::kFolderId, "", 291, 40, 160, 13},
    {ControlKind::PushButton, MixdownIds::kBrowseId, "...", 455, 40, 18, 13},
    {ControlKind::Label, -1, "Prefix", 259, 59, 30, 10},
    {ControlKind::Edit, MixdownIds::kPrefixId, "", 291, 57, 80, 13},
    {ControlKind::Edit, MixdownIds::kNamingId, "", 375, 57, 98, 14},
    {ControlKind::Label, -1, "Dest", 259, 76, 30, 10},
    {ControlKind::Edit, MixdownIds::kDestId, "", 291, 74, 182, 13, kControlDisabled},
    {ControlKind::CheckBox, MixdownIds::kBackgroundId, "Export Clips in background", 259, 92, 110, 10},
    {ControlKind::CheckBox, MixdownIds::kOverwriteId, "Overwrite Existing Files", 372, 92, 101, 10},
    {ControlKind::Label, MixdownIds::kSummaryId, "", 259, 106, 214, 50, kControlMultiLine},
    {ControlKind::DefPushButton, 1, "OK", 369, 162, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 423, 162, 50, 14},
};

constexpr const char* kSampleRates[] = {"11025", "22050", "44100", "48000", "96000"};
// The place in this list is what the settings keep as bitDepthIndex, so a new order would change
// the meaning of stored values.
constexpr const char* kBitDepths[] = {"native depth", " 8 bit", "16 bit", "24 bit"};

constexpr int32_t kLowestRate = 8000, kHighestRate = 192000;

/// A typed rate the writers and the rate converter take; else a warning.
bool MixdownRateAccepted(const AudioMixdown::Settings& s) {
  // Both limits are themselves accepted.
  if (s.sampleRate >= kLowestRate && s.sampleRate <= kHighestRate) return true;
  UserWarning(u"Please enter a sample rate between %d and %d Hz.", int(kLowestRate), int(kHighestRate));
  return false;
}

QString TimeText(const SAMPLE64& t) {
  char16_t text[64] = {};
  FormatTimeString(t, text, *g_pTimeDomain, true);
  return QString::fromUtf16(text);
}

}  // namespace

const DialogTemplate kAudioMixdownTemplate{"IDD_WAVE_MIXDOWN", "Audio File Mixdown", 480, 181, "Tahoma", 8,
                                           kAudioMixdownControls};

namespace {
const DialogRegistration kAudioMixdownRegistration(kAudioMixdownTemplate, [] {
  auto dialog = std::make_unique<CAudioMixdownDlg>();
  dialog->projectFolder = u"ERROR";
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CAudioMixdownDlg::CAudioMixdownDlg(QWidget* parent)
    : CCoolDialog(kAudioMixdownTemplate, parent,
                  ProjectDialogControls({kBitDepthId, kSampleRateId, kChannelsId, kNamingId},
                                        {kWavId, kBWaveId, kAifId, kEntireProjectId, kInOutId, kSelectedClipsId},
                                        {kSampleRateId})) {
  // Two separate groups: radio buttons under one parent exclude each other by default, so without
  // the groups a choice of range would clear the file type.
  m_types = GroupRadioButtons(this, {kWavId, kBWaveId, kAifId});
  m_ranges = GroupRadioButtons(this, {kEntireProjectId, kInOutId, kSelectedClipsId});
  const auto refresh = [this] { Refresh(); };
  connect(m_types, &QButtonGroup::idClicked, this, refresh);
  connect(m_ranges, &QButtonGroup::idClicked, this, refresh);
  for (const int id : {kSelectedTracksId, kAlignId, kEmptyTracksId, kPlaceId, kIxmlId, kOverwriteId}) {
    connect(Check(id), &QCheckBox::toggled, this, refresh);
  }
  // textEdited reports typing only; setText from code does not set it off.
  connect(Edit(kFolderId), &QLineEdit::textEdited, this, [this] { UpdatePreview(); });
  connect(Edit(kPrefixId), &QLineEdit::textEdited, this, [this] {
    // The naming entries contain the prefix, so they are rebuilt before the preview reads the
    // chosen one.
    RebuildNaming();
    UpdatePreview();
  });
  connect(List(kNamingId), &QComboBox::activated, this, [this] { UpdatePreview(); });
  // The gain is read when editing ends, not at each key, because ReadGain rewrites the field and
  // would disturb a half-typed number.
  connect(Edit(kGainId), &QLineEdit::editingFinished, this, refresh);
  connect(static_cast<QPushButton*>(Control(kNormalizeId)), &QAbstractButton::clicked, this, [this] { OnNormalize(); });
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this, [this] { OnBrowse(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CAudioMixdownDlg::~CAudioMixdownDlg() = default;

// These casts are unchecked: an id of another control kind gives undefined behaviour, not null.
QCheckBox* CAudioMixdownDlg::Check(int id) const { return static_cast<QCheckBox*>(Control(id)); }
QComboBox* CAudioMixdownDlg::List(int id) const { return static_cast<QComboBox*>(Control(id)); }
QLineEdit* CAudioMixdownDlg::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }

std::vector<Ptr<VTrack>> CAudioMixdownDlg::Tracks() const {
  std::vector<Ptr<VTrack>> tracks;
  if (editEngine == nullptr) return tracks;
  if (const Ptr<TrackList> list = editEngine->GetTracks()) {
    TrackList::Position position;
    // The position ends the walk, not the track pointer. It is tested after each step, so an empty
    // list adds nothing.
    for (Ptr<VTrack> t = list->GetFirst(position); position; t = list->GetNext(position)) tracks.push_back(t);
  }
  return tracks;
}

MultiChannelClipGroups CAudioMixdownDlg::SelectedGroups() const {
  MultiChannelClipGroups groups;
  // Read afresh at each call. The summary and the preview use the copy that OnInitDialog keeps in
  // m_selected, while the export and the gain measurement ask again.
  if (editEngine != nullptr) editEngine->GetSelectedClipGroups(groups, false);
  return groups;
}

bool CAudioMixdownDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The check boxes signal toggled for changes made in code too, so without this guard Refresh
  // would run on half-filled controls.
  m_refreshing = true;
  accepted = false;
  written.clear();
  const AudioMixdown::Settings s = AudioMixdown::LoadSettings();
  QComboBox* rates = List(kSampleRateId);
  rates->clear();
  for (const char* rate : kSampleRates) rates->addItem(QString::fromLatin1(rate));
  // The rate starts from the project and not from the stored settings. It is put in as text, so it
  // need not be one of the listed rates.
  rates->setEditText(QString::number(g_pTimeDomain->GetSampleRateNumerator()));
  QComboBox* depths = List(kBitDepthId);
  depths->clear();
  for (const char* depth : kBitDepths) depths->addItem(QString::fromLatin1(depth));
  depths->setCurrentIndex(s.bitDepthIndex);
  QComboBox* modes = List(kChannelsId);
  modes->clear();
  for (int32_t mode = 0; mode < AudioMixdown::kOutputModes; ++mode) {
    modes->addItem(QtText(AudioMixdown::GetOutputModeText(mode)));
  }
  modes->setCurrentIndex(s.outputMode);
  // Stored codes: 1 is the selected clips, 2 is between in and out, and the rest mean the entire
  // project. Values maps them back the same way.
  const int range = s.what == 1 ? kSelectedClipsId : s.what == 2 ? kInOutId : kEntireProjectId;
  m_ranges->button(range)->setChecked(true);
  // Relies on the three file type ids being consecutive and in the order of the file type numbers;
  // Values subtracts the same base.
  m_types->button(kWavId + s.fileType)->setChecked(true);
  Check(kIxmlId)->setChecked(s.iXML);
  Check(kClipEqId)->setChecked(s.clipEq);
  Check(kClipLevelId)->setChecked(s.clipLevel);
  Check(kClipFadesId)->setChecked(s.clipFades);
  Check(kSelectedTracksId)->setChecked(s.selectedTracksOnly);
  Check(kAlignId)->setChecked(s.alignToFrames);
  Check(kEmptyTracksId)->setChecked(s.emptyTracks);
  Check(kBackgroundId)->setChecked(s.clipsInBackground);
  Check(kOverwriteId)->setChecked(s.overwrite);
  m_gain = s.gain;
  Edit(kGainId)->setText(QtText(AudioMixdown::FormatGain(m_gain)));
  // The stored folder, else the project's.
  QString folder = QtText(s.folder);
  // A lone backslash counts as no folder. A stored folder that is gone also falls back to the
  // project's.
  if (folder.isEmpty() || folder == QStringLiteral("\\") || !DFile::FolderExists(s.folder.c_str())) {
    folder = QtText(projectFolder);
  }
  Edit(kFolderId)->setText(WithTrailingBackslash(folder));
  Edit(kPrefixId)->setText(QtText(s.prefix));
  // Taken before the first Refresh, whose summary and preview both read it.
  m_selected = SelectedGroups();
  RebuildNaming();
  // The two entries must exist before one can be selected, hence the rebuild just above. A stored
  // index past the end becomes 0.
  List(kNamingId)->setCurrentIndex(s.naming < List(kNamingId)->count() ? s.naming : 0);
  m_refreshing = false;
  // One full pass now stands in for those held back while the controls were being filled.
  Refresh();
  return true;
}

AudioMixdown::Settings CAudioMixdownDlg::Values() const {
  AudioMixdown::Settings s;
  const int range = CheckedRadio(m_ranges);
  s.what = range == kSelectedClipsId ? 1 : range == kInOutId ? 2 : 0;
  // A result below the first id is taken as file type 0.
  s.fileType = std::max(0, CheckedRadio(m_types) - kWavId);
  s.iXML = Check(kIxmlId)->isChecked();
  s.clipEq = Check(kClipEqId)->isChecked();
  s.clipLevel = Check(kClipLevelId)->isChecked();
  s.clipFades = Check(kClipFadesId)->isChecked();
  s.selectedTracksOnly = Check(kSelectedTracksId)->isChecked();
  s.alignToFrames = Check(kAlignId)->isChecked();
  s.emptyTracks = Check(kEmptyTracksId)->isChecked();
  s.clipsInBackground = Check(kBackgroundId)->isChecked();
  s.overwrite = Check(kOverwriteId)->isChecked();
  s.outputMode = List(kChannelsId)->currentIndex();
  s.gain = m_gain;
  s.bitDepthIndex = List(kBitDepthId)->currentIndex();
  s.folder = WideText(Edit(kFolderId)->text());
  s.prefix = WideText(Edit(kPrefixId)->text());
  s.naming = std::max(0, List(kNamingId)->currentIndex());
  // toInt gives 0 for text that is not a whole number, so a mistyped rate does not stop the
  // reading here.
  s.sampleRate = List(kSampleRateId)->currentText().trimmed().toInt();
  // Comes last, so that it sees all the raw control values, such as a combo box index of -1,
  // before a caller does.
  AudioMixdown::Sanitise(s);
  return s;
}

void CAudioMixdownDlg::Refresh() {
  // Keeps a signal raised by one of the steps below from starting a second pass inside the first.
  if (m_refreshing) return;
  m_refreshing = true;
  const int range = CheckedRadio(m_ranges);
  const bool clips = range == kSelectedClipsId;
  // These apply to a mixdown of tracks over a range and not to clips. Greying keeps the check
  // marks, so they return with the range, but isChecked still reports them meanwhile.
  for (const int id : {kSelectedTracksId, kAlignId, kEmptyTracksId, kChannelsId}) Control(id)->setEnabled(!clips);
  Control(kPlaceId)->setEnabled(range == kInOutId);
  Control(kIxmlId)->setEnabled(CheckedRadio(m_types) == kBWaveId);
  Control(kBackgroundId)->setEnabled(clips);
  Control(kNamingId)->setEnabled(clips);
  // The order matters: the summary reads the m_in and m_out set here, and the preview goes last
  // because Values takes the gain from m_gain and the naming from the rebuilt list.
  UpdateRange();
  UpdateSummary();
  ReadGain();
  RebuildNaming();
  UpdatePreview();
  m_refreshing = false;
}

void CAudioMixdownDlg::UpdateRange() {
  // Cleared first, so that without an edit engine no range from an earlier call remains.
  m_in = SAMPLE64();
  m_out = SAMPLE64();
  if (editEngine == nullptr) return;
  if (CheckedRadio(m_ranges) == kEntireProjectId) {
    // The extent is written straight into both members; the other two choices take the in and out
    // points, though the clip export does not use them.
    editEngine->GetProjectExtent(m_in, m_out, true);
  } else {
    m_in = editEngine->GetInPoint();
    m_out = editEngine->GetOutPoint();
  }
  if (Check(kAlignId)->isChecked()) {
    LogMessage("in and out points moved to frame boundaries");
    AudioMixdown::AlignToFrames(m_in, m_out);
  }
}

void CAudioMixdownDlg::UpdateSummary() {
  QString text;
  if (CheckedRadio(m_ranges) == kSelectedClipsId) {
    const int32_t mono = MultiChannelClipGroups::CountGroupsOfSize(m_selected, 1);
    const int32_t stereo = MultiChannelClipGroups::CountGroupsOfSize(m_selected, 2);
    // What is neither mono nor stereo: of 10 groups with 4 mono and 3 stereo, 3 are multi-channel.
    const int32_t multi = int32_t(m_selected.size()) - mono - stereo;
    const auto plural = [](int32_t n) { return n == 1 ? QString() : QStringLiteral("s"); };
    // Each arg() call fills the lowest-numbered marker left, so the calls must follow the order of
    // the numbers.
    text = QStringLiteral("%1 Selected mono clip%2.\n%3 Selected stereo clip%4.\n%5 Selected multi-channel clip%6.\n"
                          "Duration = %7")
               .arg(mono).arg(plural(mono)).arg(stereo).arg(plural(stereo)).arg(multi).arg(plural(multi))
               .arg(TimeText(MultiChannelClipGroups::CountDuration(m_selected)));
  } else {
    // An undefined, empty or reversed range is shown with a length of zero instead of a negative
    // one.
    const bool defined = m_in.IsDefined() && m_out.IsDefined() && m_out > m_in;
    const SAMPLE64 length = defined ? m_out - m_in : SAMPLE64(int64_t(0));
    const int64_t frames = g_pTimeDomain->PtuToFrames(length.GetPtu());
    const int32_t tracks = AudioMixdown::CountExportTracks(Tracks(), Values(), m_in, m_out);
    // The text's line breaks are "\n\r" and "\r\n"; the label breaks on the "\n" alone.
    // The last line: the bounce follows what is heard (gains, mute and solo).
    text = QStringLiteral("%1 - %2\nDur:  %3 \n= %4 frames\n%5 Tracks\n%6")
               .arg(TimeText(m_in), TimeText(m_out), TimeText(length))
               .arg(frames)
               .arg(tracks)
               .arg(QtText(AudioMixdown::HeardStateText(Tracks())));
  }
  static_cast<QLabel*>(Control(kSummaryId))->setText(text);
}

void CAudioMixdownDlg::ReadGain() {
  int32_t tenths = 0;
  // Text that cannot be parsed leaves m_gain alone, and the next line puts the last accepted gain
  // back in the field. The value is held in tenths, so -3.5 dB is -35.
  if (AudioMixdown::ParseGainText(WideText(Edit(kGainId)->text()), tenths)) m_gain = tenths;
  Edit(kGainId)->setText(QtText(AudioMixdown::FormatGain(m_gain)));
}

void CAudioMixdownDlg::RebuildNaming() {
  QComboBox* naming = List(kNamingId);
  // Clearing the list loses the selection, so the index is kept and set again; -1 from a list
  // still empty becomes 0.
  const int kept = naming->currentIndex();
  const bool clips = CheckedRadio(m_ranges) == kSelectedClipsId;
  const QString prefix = Edit(kPrefixId)->text();
  // With the prefix "Mix" the entries read "Mix + <number>" and "Mix + <clipname>", or
  // "<trackname>" when a range is exported.
  const QString first = prefix + QStringLiteral(" + <number>");
  const QString second = prefix + (clips ? QStringLiteral(" + <clipname>") : QStringLiteral(" + <trackname>"));
  // Most passes change neither text, and the list is then left untouched.
  if (naming->count() == 2 && naming->itemText(0) == first && naming->itemText(1) == second) return;
  // Clearing and refilling change the current index several times; listeners are not told of these
  // passing states.
  const QSignalBlocker quiet(naming);
  naming->clear();
  naming->addItem(first);
  naming->addItem(second);
  naming->setCurrentIndex(kept >= 0 && kept < 2 ? kept : 0);
}

void CAudioMixdownDlg::UpdatePreview() {
  Edit(kDestId)->setText(QtText(AudioMixdown::PreviewFileName(Values(), m_selected)));
}

void CAudioMixdownDlg::OnBrowse() {
  const QString chosen = PickProgramFolder(this, QStringLiteral("Select a folder"), Edit(kFolderId)->text());
  // With nothing chosen, the folder field stays as it was.
  if (chosen.isEmpty()) return;
  const QString folder = WithTrailingBackslash(chosen);
  Edit(kFolderId)->setText(folder);
  if (!DFile::FolderExists(WideText(folder).c_str())) {
    UserWarning(u"%s does not exist", WideText(folder).c_str());
    return;
  }
  UpdatePreview();
}

void CAudioMixdownDlg::OnNormalize() {
  if (editEngine == nullptr) return;
  // Text still in the gain field is taken in first, so that Values and the stored settings agree
  // with what is shown.
  ReadGain();
  const AudioMixdown::Settings s = Values();
  if (!MixdownRateAccepted(s)) return;
  AudioMixdown::StoreSettings(s);
  int32_t measured = 0;
  bool ok = false;
  if (s.what == 1) {
    AudioMixdown::ClipExportReport report;
    // Runs the same export call as OnOK, but with false where OnOK passes true, and uses only the
    // gain it reports.
    ok = AudioMixdown::ExportSelectedClips(SelectedGroups(), s, false, report);
    measured = report.normaliseGain;
  } else {
    AudioMixdown::RangeReport report;
    ok = AudioMixdown::ExportRange(*editEngine, s, m_in, m_out,
                                   s.folder + s.prefix + AudioMixdown::GetExtension(s.fileType), nativeBytes, false,
                                   false, report);
    measured = report.normaliseGain;
  }
  // A failed measurement leaves the gain and its field as they were.
  if (!ok) return;
  m_gain = measured;
  Edit(kGainId)->setText(QtText(AudioMixdown::FormatGain(m_gain)));
}

void CAudioMixdownDlg::OnOK() {
  if (editEngine == nullptr) return;
  // Folder and prefix are later joined with nothing between them: "C:\Out" and "Reel" would become
  // "C:\OutReel" without the trailing backslash.
  Edit(kFolderId)->setText(WithTrailingBackslash(Edit(kFolderId)->text()));
  ReadGain();
  // The range is computed anew, so the export does not depend on when the last Refresh ran.
  UpdateRange();
  const AudioMixdown::Settings s = Values();
  // Tested before StoreSettings, so a refused rate is not stored, and the dialog stays open for
  // another try.
  if (!MixdownRateAccepted(s)) return;
  const bool folderExists = !s.folder.empty() && DFile::FolderExists(s.folder.c_str());
  // A missing folder keeps the dialog open: no file is named from an empty path.
  if (!folderExists && (s.what == 1 || !s.prefix.empty())) {
    UserWarning(u"%s does not exist", s.folder.c_str());
    return;
  }
  AudioMixdown::StoreSettings(s);
  bool ok = false;
  std::vector<AudioMixdown::Placement> placements;
  if (s.what == 1) {
    AudioMixdown::ClipExportReport report;
    ok = AudioMixdown::ExportSelectedClips(SelectedGroups(), s, true, report);
    written = report.written;
  } else {
    const bool aif = s.fileType == AudioMixdown::kAif;
    std::u16string target = s.folder + s.prefix + AudioMixdown::GetExtension(s.fileType);
    // After the test above, a missing folder can only get here together with an empty prefix; in
    // both cases the user names the file.
    if (s.prefix.empty() || !folderExists) {
      // Zero-filled, so an untouched buffer reads as an empty path in the test below.
      char16_t path[260] = {};
      const bool chosen = UserFileDialog(
          s.fileType == AudioMixdown::kBWave ? u"Pick file to save as (broadcast wave)" : u"Pick file to save as", path,
          aif ? u".aif" : u".wav", aif ? u"AIF File|*.aif||" : u"Wave File|*.wav||", false);
      if (!chosen || path[0] == 0) {
        // Giving up in the file dialog closes this dialog too. The settings were already stored
        // above, and accepted is still false from OnInitDialog.
        CCoolDialog::OnCancel();
        return;
      }
      target = path;
    }
    AudioMixdown::RangeReport report;
    // The box can still be checked while greyed for another range, so the range is tested as well.
    const bool place = s.what == 2 && Check(kPlaceId)->isChecked();
    ok = AudioMixdown::ExportRange(*editEngine, s, m_in, m_out, target, nativeBytes, place, true, report);
    written = report.written;
    placements = report.placements;
  }
  if (!ok) {
    UserWarning(u"A problem occured during export");
  } else if (!placements.empty() && !AudioMixdown::PlaceRenderedFiles(*editEngine, placements, m_in, m_out)) {
    UserWarning(u"The rendered files could not all be placed");
  }
  // Set before the base class closes the dialog, so the caller finds it along with the list of
  // written files.
  accepted = true;
  CCoolDialog::OnOK();
}

void CAudioMixdownDlg::OnCancel() {
  // Clears the flag, so a cancelled run cannot pass for an accepted one.
  accepted = false;
  CCoolDialog::OnCancel();
}
