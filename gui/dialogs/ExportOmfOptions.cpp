/*
 * Shows and edits a working copy, m_choices, of an OMF export record. A user's change runs one
 * cycle: ReadControls takes the texts, check boxes and naming scheme into the copy, a clicked
 * radio button or preset is applied to it, and ShowChoices puts the adjusted copy back on the
 * controls with their enabling. Setting controls emits signals that would start the cycle again,
 * so m_refreshing is set for its length, and Refresh, OnChoice and OnPreset return at once while
 * it is. OnOK stores the copy into the record and keeps the dialog open when Store refuses.
 */
#include "gui/dialogs/ExportOmfOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

#include "formats/omf/OmfExportContext.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/VUI.h"

namespace {

using OmfIds = ExportOmfOptions;

// Many Edit entries are made as drop lists and the paired check boxes as radio buttons, by the id
// lists in OmfExportControlFactory. The frame handles field is in neither list and stays a plain
// line edit, as the casts to QLineEdit below expect. Preset buttons take kFirstPresetId plus the
// preset number, so AMS Audiofile is 1180 + 3 = 1183.
constexpr ControlTemplate kOmfExportControls[] = {
    {ControlKind::GroupBox, -1, "OMF Version", 7, 5, 90, 36},
    {ControlKind::CheckBox, OmfIds::kVersion1Id, "1.x", 14, 16, 30, 10},
    {ControlKind::CheckBox, OmfIds::kVersion2Id, "2.x", 14, 28, 30, 10},
    {ControlKind::CheckBox, OmfIds::kPreserveGainId, "Preserve Clip Gain", 44, 28, 52, 10},
    {ControlKind::GroupBox, -1, "Edit Resolution", 7, 45, 90, 36},
    {ControlKind::CheckBox, OmfIds::kAudioSampleId, "Audio Sample", 14, 56, 78, 10},
    {ControlKind::CheckBox, OmfIds::kVideoFrameId, "Video Frame", 14, 68, 78, 10},
    {ControlKind::GroupBox, -1, "Data Format", 103, 5, 130, 36},
    {ControlKind::CheckBox, OmfIds::kEmbeddedId, "One OMF file (Embedded Audio)", 110, 16, 118, 10},
    {ControlKind::CheckBox, OmfIds::kExternalId, "OMF File + Audio Files", 110, 28, 118, 10},
    {ControlKind::GroupBox, -1, "Audio Format", 103, 45, 62, 36},
    {ControlKind::CheckBox, OmfIds::kWaveId, "WAVE", 110, 56, 50, 10},
    {ControlKind::CheckBox, OmfIds::kAiffId, "AIFF", 110, 68, 50, 10},
    {ControlKind::GroupBox, -1, "Export Fades As", 171, 45, 62, 36},
    {ControlKind::CheckBox, OmfIds::kClipsId, "Clips", 178, 56, 50, 10},
    {ControlKind::CheckBox, OmfIds::kVirtualFadesId, "Virtual Fades", 178, 68, 52, 10},
    {ControlKind::GroupBox, -1, "Audio", 7, 85, 226, 36},
    {ControlKind::CheckBox, OmfIds::kAllAudioId, "All Audio", 14, 96, 80, 10},
    {ControlKind::CheckBox, OmfIds::kSelectedAudioId, "Selected audio - with", 14, 108, 84, 10},
    {ControlKind::Edit, OmfIds::kHandleFramesId, "", 100, 106, 30, 13},
    {ControlKind::Label, -1, "frame handles.", 134, 108, 60, 10},
    {ControlKind::GroupBox, -1, "Bit Depth", 7, 125, 226, 24},
    {ControlKind::CheckBox, OmfIds::kNativeDepthId, "Keep at Native", 14, 135, 70, 10},
    {ControlKind::CheckBox, OmfIds::kDepth16Id, "16 bit", 90, 135, 50, 10},
    {ControlKind::CheckBox, OmfIds::kDepth24Id, "24 bit", 146, 135, 50, 10},
    {ControlKind::GroupBox, -1, "Sample Rate", 7, 153, 226, 60},
    {ControlKind::CheckBox, OmfIds::kNativeRateId, "Keep at Native", 14, 164, 70, 10},
    {ControlKind::CheckBox, OmfIds::kResampleId, "Resample @", 14, 176, 56, 10},
    {ControlKind::Edit, OmfIds::kRateId, "", 72, 174, 60, 14},
    {ControlKind::CheckBox, OmfIds::kAlsoScaleId, "Also Scale Edit TC", 138, 176, 90, 10},
    {ControlKind::CheckBox, OmfIds::kLabel48000Id, "Set Omf Sample Rate Label to 48000", 14, 196, 200, 10},
    {ControlKind::GroupBox, -1, "Tape Frame Rate Label", 7, 217, 226, 36},
    {ControlKind::CheckBox, OmfIds::kNativeFpsId, "To Native fps", 14, 228, 80, 10},
    {ControlKind::CheckBox, OmfIds::kToFpsId, "To", 14, 240, 30, 10},
    {ControlKind::Edit, OmfIds::kFpsId, "", 46, 238, 40, 14},
    {ControlKind::GroupBox, -1, "Clip Naming", 239, 5, 150, 120},
    {ControlKind::Edit, OmfIds::kNamingId, "", 246, 16, 136, 14},
    {ControlKind::GroupBox, OmfIds::kNamingGroupId, "Delimited", 246, 34, 136, 86},
    {ControlKind::Label, OmfIds::kDelimiterLabelId, "Delimiter:", 252, 47, 40, 10},
    {ControlKind::Edit, OmfIds::kDelimiterId, "", 294, 45, 82, 14},
    {ControlKind::Label, OmfIds::kField1LabelId, "Field 1:", 252, 65, 40, 10},
    {ControlKind::Edit, OmfIds::kField1Id, "", 294, 63, 82, 14},
    {ControlKind::Label, OmfIds::kField2LabelId, "Field 2:", 252, 83, 40, 10},
    {ControlKind::Edit, OmfIds::kField2Id, "", 294, 81, 82, 14},
    {ControlKind::Label, OmfIds::kField3LabelId, "Field 3:", 252, 101, 40, 10},
    {ControlKind::Edit, OmfIds::kField3Id, "", 294, 99, 82, 14},
    {ControlKind::GroupBox, OmfIds::kRangeGroupId, "Range", 239, 129, 150, 24, kControlDisabled},
    {ControlKind::CheckBox, OmfIds::kExportAllId, "Export All", 246, 139, 60, 10, kControlDisabled},
    {ControlKind::CheckBox, OmfIds::kExportRangeId, "Export Range", 310, 139, 70, 10, kControlDisabled},
    {ControlKind::GroupBox, -1, "Presets", 239, 157, 150, 96},
    {ControlKind::PushButton, OmfIds::kFirstPresetId + 0, "Protools", 246, 168, 66, 14},
    {ControlKind::PushButton, OmfIds::kFirstPresetId + 1, "Akai DD8", 316, 168, 66, 14},
    {ControlKind::PushButton, OmfIds::kFirstPresetId + 2, "Avid MC", 246, 186, 66, 14},
    {ControlKind::PushButton, OmfIds::kFirstPresetId + 3, "AMS Audiofile", 316, 186, 66, 14},
    {ControlKind::PushButton, OmfIds::kFirstPresetId + 4, "23.98 to 24 48kHz", 246, 204, 136, 14},
    {ControlKind::PushButton, OmfIds::kFirstPresetId + 5, "SADiE", 246, 222, 66, 14},
    {ControlKind::PushButton, OmfIds::kFirstPresetId + 6, "JRV", 316, 222, 66, 14},
    {ControlKind::DefPushButton, 1, "OK", 285, 260, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 339, 260, 50, 14},
};

// A new radio button needs an entry here to be made as one and to be connected, a
// GroupRadioButtons call, a case in OnChoice and a line in ShowChoices.
constexpr int kOmfRadioIds[] = {OmfIds::kVersion1Id,  OmfIds::kVersion2Id,    OmfIds::kAudioSampleId,
                                OmfIds::kVideoFrameId, OmfIds::kEmbeddedId,    OmfIds::kExternalId,
                                OmfIds::kWaveId,       OmfIds::kAiffId,        OmfIds::kClipsId,
                                OmfIds::kVirtualFadesId, OmfIds::kAllAudioId,  OmfIds::kSelectedAudioId,
                                OmfIds::kNativeDepthId, OmfIds::kDepth16Id,    OmfIds::kDepth24Id,
                                OmfIds::kNativeRateId, OmfIds::kResampleId,    OmfIds::kNativeFpsId,
                                OmfIds::kToFpsId,      OmfIds::kExportAllId,   OmfIds::kExportRangeId};

// The lists name, in order, the ids made as drop lists, the ids made as radio buttons and the drop
// lists whose text can be typed. The naming scheme is not in the last, since it is read by index.
// The delimiter and field lists must be there: the constructor uses their lineEdit(), which is
// null for a combo box that is not editable.
ControlFactory OmfExportControlFactory() {
  return ProjectDialogControls({OmfIds::kRateId, OmfIds::kNamingId, OmfIds::kFpsId, OmfIds::kDelimiterId,
                                OmfIds::kField1Id, OmfIds::kField2Id, OmfIds::kField3Id},
                               std::vector<int>(std::begin(kOmfRadioIds), std::end(kOmfRadioIds)),
                               {OmfIds::kRateId, OmfIds::kFpsId, OmfIds::kDelimiterId, OmfIds::kField1Id,
                                OmfIds::kField2Id, OmfIds::kField3Id});
}

// Decodes as UTF-8, the encoding toStdString gives in ReadControls, so text outside ASCII comes
// back unchanged and ShowChoices sees no difference.
QString Latin(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

const DialogTemplate kOmfExportTemplate{"IDD_Export_Omf_Dialog", "OMF Export Properties", 396, 281, "Tahoma", 8,
                                        kOmfExportControls};

namespace {
const DialogRegistration kOmfExportRegistration(kOmfExportTemplate, [] {
  static OmfExportOptions sample;
  return std::unique_ptr<QDialog>(std::make_unique<ExportOmfOptions>(nullptr, &sample));
});
}  // namespace

// m_record is declared before m_choices and so is set first, which the copy needs since it is
// built from *m_record. A null record falls back to the process-wide one, so m_record is not null
// afterwards.
ExportOmfOptions::ExportOmfOptions(QWidget* parent, OmfExportOptions* record)
    : CCoolDialog(kOmfExportTemplate, parent, OmfExportControlFactory()),
      m_record(record != nullptr ? record : &GetOmfExportOptions()),
      m_choices(OmfExportChoices::FromRecord(*m_record)) {
  // Radio pairs and triples, each its own group.
  GroupRadioButtons(this, {kVersion1Id, kVersion2Id});
  // Qt makes radio buttons with the same parent exclude one another, so without separate groups a
  // click on Audio Sample could clear the OMF version.
  GroupRadioButtons(this, {kAudioSampleId, kVideoFrameId});
  GroupRadioButtons(this, {kEmbeddedId, kExternalId});
  GroupRadioButtons(this, {kWaveId, kAiffId});
  GroupRadioButtons(this, {kClipsId, kVirtualFadesId});
  GroupRadioButtons(this, {kAllAudioId, kSelectedAudioId});
  GroupRadioButtons(this, {kNativeDepthId, kDepth16Id, kDepth24Id});
  GroupRadioButtons(this, {kNativeRateId, kResampleId});
  GroupRadioButtons(this, {kNativeFpsId, kToFpsId});
  GroupRadioButtons(this, {kExportAllId, kExportRangeId});
  // clicked comes from the user and not from setChecked, so ShowChoices can set these buttons
  // without running OnChoice.
  for (const int id : kOmfRadioIds) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) {
      connect(b, &QAbstractButton::clicked, this, [this, id] { OnChoice(id); });
    }
  }
  for (const int id : {kAlsoScaleId, kLabel48000Id, kPreserveGainId}) {
    connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::clicked, this, [this] { Refresh(); });
  }
  // Unlike clicked, this signal is also emitted when the program changes the text; the
  // m_refreshing test in Refresh stops those calls.
  for (const int id : {kRateId, kFpsId, kDelimiterId, kField1Id, kField2Id, kField3Id}) {
    connect(List(id), &QComboBox::currentTextChanged, this, [this] { Refresh(); });
  }
  connect(List(kNamingId), &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  connect(static_cast<QLineEdit*>(Control(kHandleFramesId)), &QLineEdit::textEdited, this, [this] { Refresh(); });
  for (int32_t p = 0; p < OmfExportChoices::kPresetCount; ++p) {
    connect(static_cast<QPushButton*>(Control(kFirstPresetId + p)), &QAbstractButton::clicked, this,
            [this, p] { OnPreset(p); });
  }
  static_cast<QLineEdit*>(Control(kHandleFramesId))->setValidator(nullptr);
  List(kDelimiterId)->lineEdit()->setMaxLength(int(OmfExportChoices::kDelimiterLength));
  for (const int id : {kField1Id, kField2Id, kField3Id}) {
    List(id)->lineEdit()->setMaxLength(int(OmfExportChoices::kFieldSlot - 1));
  }
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

ExportOmfOptions::~ExportOmfOptions() = default;

// The cast is unchecked: use it for ids from the first list of OmfExportControlFactory, since
// other Edit entries are not combo boxes.
QComboBox* ExportOmfOptions::List(int id) const { return static_cast<QComboBox*>(Control(id)); }

bool ExportOmfOptions::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The first item added to an empty combo box becomes current and emits its change signals.
  // Without the flag, Refresh would then read half-filled lists into m_choices and replace the
  // record's values, such as its sample rate text, with the first item.
  m_refreshing = true;
  QComboBox* naming = List(kNamingId);
  naming->clear();
  for (int32_t s = 0; s < OmfExportChoices::kNamingSchemeCount; ++s) {
    naming->addItem(QString::fromLatin1(OmfExportChoices::NamingSchemeName(s)));
  }
  const auto fill = [this](int id, const auto& items) {
    QComboBox* list = List(id);
    list->clear();
    for (const char* item : items) list->addItem(QString::fromLatin1(item));
  };
  fill(kRateId, OmfExportChoices::RateChoices());
  fill(kFpsId, OmfExportChoices::FrameRateChoices());
  fill(kDelimiterId, OmfExportChoices::DelimiterChoices());
  for (const int id : {kField1Id, kField2Id, kField3Id}) fill(id, OmfExportChoices::FieldChoices());
  for (const int id : {kExportAllId, kExportRangeId, kRangeGroupId}) Control(id)->setEnabled(false);
  // The order matters: ShowChoices first puts the copy on the controls, because Refresh starts by
  // reading them. Refresh then has to run with the flag cleared, as it returns at once otherwise,
  // and leaves copy and controls in their normalised state.
  ShowChoices();
  m_refreshing = false;
  Refresh();
  return true;
}

// The radio choices are not read here; OnChoice puts them into m_choices as they are clicked. This
// changes the working copy alone and leaves the record untouched.
void ExportOmfOptions::ReadControls() {
  const auto checked = [this](int id) { return static_cast<QAbstractButton*>(Control(id))->isChecked(); };
  OmfExportChoices& c = m_choices;
  c.rateText = List(kRateId)->currentText().trimmed().toStdString();
  c.frameRateText = List(kFpsId)->currentText().trimmed().toStdString();
  // Not trimmed, unlike the two texts above, so a space typed as the delimiter or within a field
  // is kept.
  c.delimiter = List(kDelimiterId)->currentText().toStdString();
  c.fields[0] = List(kField1Id)->currentText().toStdString();
  c.fields[1] = List(kField2Id)->currentText().toStdString();
  c.fields[2] = List(kField3Id)->currentText().toStdString();
  c.alsoScale = checked(kAlsoScaleId);
  c.label48000 = checked(kLabel48000Id);
  c.preserveClipGain = checked(kPreserveGainId);
  int32_t frames = 0;
  // When the text does not parse, handleFrames keeps its last value and the next ShowChoices
  // writes that back: with 12 in the copy, a refused text turns into 12 again.
  if (OmfExportChoices::ParseNumber(static_cast<QLineEdit*>(Control(kHandleFramesId))->text().toStdString(), frames)) {
    c.handleFrames = frames;
  }
  const int scheme = List(kNamingId)->currentIndex();
  // currentIndex is -1 when nothing is chosen; that and an index past the last scheme become
  // scheme 0.
  c.namingScheme = scheme >= 0 && scheme < OmfExportChoices::kNamingSchemeCount ? scheme : 0;
  c.Normalise();
}

void ExportOmfOptions::ShowChoices() {
  const OmfExportChoices& c = m_choices;
  // Within a pair or triple just the chosen button is set, and its exclusive group clears the
  // others. A bitDepth of 2 shows as 16 bit, 3 as 24 bit, and other values, such as the -1
  // OnChoice stores, as Keep at Native.
  const auto set = [this](int id, bool on) {
    auto* b = static_cast<QAbstractButton*>(Control(id));
    if (b->isChecked() != on) b->setChecked(on);
  };
  set(c.version == 1 ? kVersion1Id : kVersion2Id, true);
  set(c.editResolution == 0 ? kAudioSampleId : kVideoFrameId, true);
  set(c.dataFormat == 1 ? kExternalId : kEmbeddedId, true);
  set(c.wave ? kWaveId : kAiffId, true);
  set(c.virtualFades ? kVirtualFadesId : kClipsId, true);
  set(c.selectedAudio ? kSelectedAudioId : kAllAudioId, true);
  set(c.bitDepth == 2 ? kDepth16Id : c.bitDepth == 3 ? kDepth24Id : kNativeDepthId, true);
  set(c.resample ? kResampleId : kNativeRateId, true);
  set(c.toFrameRate ? kToFpsId : kNativeFpsId, true);
  set(c.exportRange != 0 ? kExportRangeId : kExportAllId, true);
  set(kAlsoScaleId, c.alsoScale);
  set(kLabel48000Id, c.label48000);
  set(kPreserveGainId, c.preserveClipGain);
  // setEditText moves the caret to the end, so it is called for a different text only; otherwise
  // typing in the middle of a field would throw the caret to its end at each key.
  const auto text = [this](int id, const std::string& value) {
    QComboBox* list = List(id);
    if (list->currentText() != Latin(value)) list->setEditText(Latin(value));
  };
  text(kRateId, c.rateText);
  text(kFpsId, c.frameRateText);
  text(kDelimiterId, c.delimiter);
  text(kField1Id, c.fields[0]);
  text(kField2Id, c.fields[1]);
  text(kField3Id, c.fields[2]);
  auto* handles = static_cast<QLineEdit*>(Control(kHandleFramesId));
  if (handles->text() != QString::number(c.handleFrames)) handles->setText(QString::number(c.handleFrames));
  if (List(kNamingId)->currentIndex() != c.namingScheme) List(kNamingId)->setCurrentIndex(c.namingScheme);
  const OmfExportChoices::Enables e = c.GetEnables();
  EnableIfChanged(Control(kHandleFramesId), e.handleFrames);
  EnableIfChanged(Control(kSelectedAudioId), e.selectedAudio);
  for (const int id : {kRateId, kAlsoScaleId, kLabel48000Id}) EnableIfChanged(Control(id), e.rate);
  EnableIfChanged(Control(kFpsId), e.frameRate);
  EnableIfChanged(Control(kPreserveGainId), e.preserveClipGain);
  for (const int id : {kDelimiterLabelId, kField1LabelId, kField2LabelId, kField3LabelId, kNamingGroupId,
                       kDelimiterId, kField1Id, kField2Id, kField3Id}) {
    EnableIfChanged(Control(id), e.namingFields);
  }
}

void ExportOmfOptions::Refresh() {
  if (m_refreshing) return;
  m_refreshing = true;
  ReadControls();
  ShowChoices();
  m_refreshing = false;
}

void ExportOmfOptions::OnChoice(int id) {
  if (m_refreshing) return;
  m_refreshing = true;
  // Read first, since ShowChoices rewrites the fields from the copy, which must hold their current
  // content by then. The clicked option is applied on top of it.
  ReadControls();
  OmfExportChoices& c = m_choices;
  switch (id) {
    case kVersion1Id: c.version = 1; break;
    case kVersion2Id: c.version = 2; break;
    case kAudioSampleId: c.editResolution = 0; break;
    case kVideoFrameId: c.editResolution = 1; break;
    case kEmbeddedId: c.dataFormat = 0; break;
    case kExternalId: c.dataFormat = 1; break;
    case kWaveId: c.wave = true; break;
    case kAiffId: c.wave = false; break;
    case kClipsId: c.virtualFades = false; break;
    case kVirtualFadesId: c.virtualFades = true; break;
    case kAllAudioId: c.selectedAudio = false; break;
    // A click here can be turned down: while selectedAudioEnabled is false the copy stays on All
    // Audio, and ShowChoices checks that button again.
    case kSelectedAudioId: c.selectedAudio = c.selectedAudioEnabled; break;
    case kNativeDepthId: c.bitDepth = -1; break;
    case kDepth16Id: c.bitDepth = 2; break;
    case kDepth24Id: c.bitDepth = 3; break;
    case kNativeRateId: c.resample = false; break;
    case kResampleId: c.resample = true; break;
    case kNativeFpsId: c.toFrameRate = false; break;
    case kToFpsId: c.toFrameRate = true; break;
    default: break;
  }
  // A second pass, as the one in ReadControls ran before the clicked choice was in the copy.
  c.Normalise();
  ShowChoices();
  m_refreshing = false;
}

void ExportOmfOptions::OnPreset(int32_t preset) {
  if (m_refreshing) return;
  m_refreshing = true;
  ReadControls();
  // Applied on top of what the controls hold, so values the preset leaves alone keep the user's
  // entries.
  m_choices.ApplyPreset(preset, *m_record);
  ShowChoices();
  m_refreshing = false;
}

void ExportOmfOptions::OnOK() {
  m_refreshing = true;
  ReadControls();
  m_refreshing = false;
  std::u16string refusal;
  // On a refusal the dialog stays open with the choices in place, and the string holds the reason.
  // It goes through %s so that a percent sign in it is not taken as a format.
  if (!m_choices.Store(*m_record, &refusal)) {
    UserMessage(u"%s", refusal.c_str());
    return;
  }
  CCoolDialog::OnOK();
}

bool RunExportOmfOptions(QWidget* parent, OmfExportOptions& record) {
  ExportOmfOptions dialog(parent, &record);
  return dialog.DoModal() == QDialog::Accepted;
}
