/*
 * Lays out the video import window and keeps its controls in step with an ImportVideo object,
 * which holds the values and decides what is enabled. Choosing a scale, rate, format, range,
 * aspect, crop or browsed file runs one cycle: ReadValues copies the controls into the object, the
 * handler applies the change, and ShowValues writes the object back to the controls. That order
 * matters, because ShowValues overwrites the controls and would drop edits not yet read. OK runs
 * the same cycle around the import itself and then decides whether to close.
 */
#include "gui/dialogs/CImportVideoDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <memory>

#include "engines/VAVEngine.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "jobs/ImportVideo.h"
#include "runtime/VUI.h"

namespace {

using ImportVideoIds = CImportVideoDlg;

// Static texts and frames carry -1, since no code looks them up. The scale, rate and conversion
// entries use consecutive ids counted from a first id, in the same order as the indexes the rules
// use: 1260 + 2 = 1262 is "NTSC", scale 2. Reordering a group therefore changes what its numbers
// mean.
constexpr ControlTemplate kImportVideoControls[] = {
    {ControlKind::Label, -1, "File:", 7, 9, 22, 8},
    {ControlKind::Edit, ImportVideoIds::kFileId, "", 30, 7, 262, 13},
    {ControlKind::PushButton, ImportVideoIds::kBrowseId, "...", 295, 7, 18, 13},
    {ControlKind::GroupBox, -1, "Scale", 7, 25, 150, 120},
    {ControlKind::CheckBox, ImportVideoIds::kFirstScaleId + 0, "Native Size (No Scaling)", 14, 36, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstScaleId + 1, "PAL", 14, 48, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstScaleId + 2, "NTSC", 14, 60, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstScaleId + 3, "HD", 14, 72, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstScaleId + 4, "VideoWindow", 14, 84, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstScaleId + 5, "Custom Size", 14, 96, 138, 10},
    {ControlKind::Label, -1, "Width:", 14, 112, 26, 8},
    {ControlKind::Edit, ImportVideoIds::kWidthId, "", 40, 110, 36, 13},
    {ControlKind::Label, -1, "Height:", 82, 112, 28, 8},
    {ControlKind::Edit, ImportVideoIds::kHeightId, "", 112, 110, 36, 13},
    {ControlKind::CheckBox, ImportVideoIds::kAspectId, "Maintain Aspect Ratio", 14, 129, 86, 10},
    {ControlKind::CheckBox, ImportVideoIds::kCropId, "Crop/Pad", 104, 129, 48, 10},
    {ControlKind::GroupBox, -1, "Video Rate", 163, 25, 150, 76},
    {ControlKind::CheckBox, ImportVideoIds::kFirstRateId + 0, "Native FPS", 170, 36, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstRateId + 1, "PAL", 170, 48, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstRateId + 2, "NTSC", 170, 60, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstRateId + 3, "FILM", 170, 72, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstRateId + 4, "Custom", 170, 84, 50, 10},
    {ControlKind::Edit, ImportVideoIds::kRateId, "", 222, 83, 50, 13},
    {ControlKind::GroupBox, -1, "File Details", 163, 105, 150, 60},
    {ControlKind::Label, -1, "Size:", 170, 116, 44, 8},
    {ControlKind::Label, ImportVideoIds::kSizeTextId, "", 216, 116, 92, 8},
    {ControlKind::Label, -1, "Frame Rate:", 170, 128, 44, 8},
    {ControlKind::Label, ImportVideoIds::kRateTextId, "", 216, 128, 92, 8},
    {ControlKind::Label, -1, "Frames:", 170, 140, 44, 8},
    {ControlKind::Label, ImportVideoIds::kFramesTextId, "", 216, 140, 92, 8},
    {ControlKind::Label, -1, "Time:", 170, 152, 44, 8},
    {ControlKind::Label, ImportVideoIds::kTimeTextId, "", 216, 152, 92, 8},
    {ControlKind::GroupBox, -1, "Import", 7, 149, 150, 54},
    {ControlKind::CheckBox, ImportVideoIds::kAudioId, "Import Audio", 14, 160, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kRangeId, "Import Range", 14, 172, 138, 10},
    {ControlKind::Label, -1, "From:", 14, 187, 22, 8},
    {ControlKind::Edit, ImportVideoIds::kFromId, "", 38, 185, 40, 13},
    {ControlKind::Label, -1, "To:", 84, 187, 14, 8},
    {ControlKind::Edit, ImportVideoIds::kToId, "", 100, 185, 40, 13},
    {ControlKind::Label, -1, "Format:", 7, 212, 30, 8},
    {ControlKind::Edit, ImportVideoIds::kFormatId, "", 40, 210, 117, 13},
    {ControlKind::GroupBox, -1, "Rgb to Y CbCr Conversion", 163, 169, 150, 50},
    {ControlKind::CheckBox, ImportVideoIds::kFirstConversionId + 0, "Automatically Choose.", 170, 180, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstConversionId + 1, "Rec: 601 (Standard Def)", 170, 192, 138, 10},
    {ControlKind::CheckBox, ImportVideoIds::kFirstConversionId + 2, "Rec: 709 (High Def)", 170, 204, 138, 10},
    {ControlKind::DefPushButton, 1, "OK", 207, 228, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 263, 228, 50, 14},
};

const DialogTemplate kImportVideoTemplate{"IDD_IMPORT_VIDEO", "Import Video File", 320, 248, "Tahoma", 8,
                                          kImportVideoControls};

// Lists the ids that differ from the kinds in the table: the format field, declared as an Edit but
// used as a combo box, and the fourteen check boxes that act as radio buttons. The casts to
// QComboBox and the radio groups below rely on these lists, so a new choice in a group must be
// added here, in the table and in the constructor.
ControlFactory ImportVideoControls() {
  std::vector<int> radios;
  for (int i = 0; i < 6; ++i) radios.push_back(ImportVideoIds::kFirstScaleId + i);
  for (int i = 0; i < 5; ++i) radios.push_back(ImportVideoIds::kFirstRateId + i);
  for (int i = 0; i < 3; ++i) radios.push_back(ImportVideoIds::kFirstConversionId + i);
  return ProjectDialogControls({ImportVideoIds::kFormatId}, radios);
}

// Both helpers cast without a check, so the id must belong to a control of that kind.
QLineEdit* ImportVideoEdit(const QWidget* dialog, int id) { return static_cast<QLineEdit*>(FindControl(dialog, id)); }
QAbstractButton* ImportVideoButton(const QWidget* dialog, int id) {
  return static_cast<QAbstractButton*>(FindControl(dialog, id));
}

const DialogRegistration kImportVideoRegistration(kImportVideoTemplate, [] {
  // The dialog keeps a reference to the import, so the sample has to outlive every dialog this
  // factory makes; being static, it is created on the first call and shared by later ones. It is
  // built with an empty engine pointer.
  static ImportVideo sample{Ptr<VAudioEngine>()};
  return std::unique_ptr<QDialog>(std::make_unique<CImportVideoDlg>(sample));
});

}  // namespace

// The dialog stores a reference to `import` and doesn't own it, so the caller must keep it alive
// longer than the dialog. The signals connected here come from user actions and not from setText,
// setChecked or setCurrentIndex, which lets ShowValues fill the controls without starting the
// handlers again.
CImportVideoDlg::CImportVideoDlg(ImportVideo& import, QWidget* parent)
    : CCoolDialog(kImportVideoTemplate, parent, ImportVideoControls()), m_import(import) {
  // The groups report control ids, so the handlers below subtract the first id to get an index: a
  // click on 1264 becomes scale 4, "VideoWindow".
  m_scales = GroupRadioButtons(this, {kFirstScaleId, kFirstScaleId + 1, kFirstScaleId + 2, kFirstScaleId + 3,
                                      kFirstScaleId + 4, kFirstScaleId + 5});
  m_rates = GroupRadioButtons(this, {kFirstRateId, kFirstRateId + 1, kFirstRateId + 2, kFirstRateId + 3,
                                     kFirstRateId + 4});
  m_conversions = GroupRadioButtons(this, {kFirstConversionId, kFirstConversionId + 1, kFirstConversionId + 2});
  connect(m_scales, &QButtonGroup::idClicked, this, [this](int id) { OnScale(id - kFirstScaleId); });
  connect(m_rates, &QButtonGroup::idClicked, this, [this](int id) { OnRate(id - kFirstRateId); });
  // Each validator is a child of its edit and is deleted with it. Validators let unfinished text
  // such as an empty field stand while the user types, which is why ReadValues still has to limit
  // the numbers.
  for (const int id : {kWidthId, kHeightId}) ImportVideoEdit(this, id)->setValidator(new QIntValidator(0, 9999, Control(id)));
  for (const int id : {kFromId, kToId})
    ImportVideoEdit(this, id)->setValidator(new QIntValidator(0, 999999999, Control(id)));
  ImportVideoEdit(this, kRateId)->setValidator(new QDoubleValidator(0.01, 100.0, 4, Control(kRateId)));
  auto* formats = static_cast<QComboBox*>(Control(kFormatId));
  // The position in this list is the format number passed to SetRecordFormat and shown from
  // GetRecordFormat: index 1 is "DV25". Keep the order.
  formats->addItems({QStringLiteral("Uncompressed"), QStringLiteral("DV25"), QStringLiteral("M-JPEG"),
                     QStringLiteral("Lossless Compressed")});
  connect(formats, &QComboBox::activated, this, [this](int index) { OnFormat(index); });
  // Typing goes straight to the rules without a ShowValues, so the text and cursor are not touched
  // while the user edits.
  connect(ImportVideoEdit(this, kFileId), &QLineEdit::textEdited, this,
          [this](const QString& text) { m_import.EditFileName(WideText(text)); });
  connect(ImportVideoButton(this, kBrowseId), &QAbstractButton::clicked, this, [this] {
    // Keeps what was typed in the other fields, since ShowValues rewrites them after a file is
    // chosen.
    ReadValues();
    char16_t path[256] = {};
    const std::u16string start = m_import.fileName;
    // At most 255 characters are copied into the zeroed buffer, so the last element stays the
    // terminator: from a name of 300 characters the first 255 are offered as the start.
    start.copy(path, std::min<std::size_t>(start.size(), 255));
    // Cancelling leaves the file name as it was; the values just read stay in the rules.
    if (!UserFileDialog(u"Select video file to import", path, nullptr, u"All Files (*.*)|*.*||", true)) return;
    m_import.fileName = path;
    m_import.OnFindFilenameButton();
    ShowValues();
  });
  // The From and To fields are enabled by the tick as well as by the rules, so the controls are
  // refreshed at once.
  connect(ImportVideoButton(this, kRangeId), &QAbstractButton::clicked, this, [this] {
    ReadValues();
    ShowValues();
  });
  // "Maintain Aspect Ratio" and "Crop/Pad" exclude each other.
  connect(ImportVideoButton(this, kAspectId), &QAbstractButton::clicked, this, [this](bool on) {
    ReadValues();
    if (on) m_import.crop = false;
    ShowValues();
  });
  // When the box is ticked, ReadValues may read both boxes as on; clearing the other one must come
  // after it, or the read would bring it back. ShowValues then removes the other tick. Unticking
  // leaves the other box alone, so both can be off.
  connect(ImportVideoButton(this, kCropId), &QAbstractButton::clicked, this, [this](bool on) {
    ReadValues();
    if (on) m_import.keepAspect = false;
    ShowValues();
  });
  connect(ImportVideoButton(this, 1), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(ImportVideoButton(this, 2), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CImportVideoDlg::~CImportVideoDlg() = default;

// The rules set themselves up before ShowValues, so the window opens with their starting values
// and not with the empty texts of the template.
bool CImportVideoDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_import.OnInitDialog();
  ShowValues();
  return true;
}

void CImportVideoDlg::ShowValues() {
  const ImportVideo::Controls& c = m_import.GetControls();
  // setText moves the cursor to the end and clears the undo history, so an unchanged name is left
  // alone.
  if (ImportVideoEdit(this, kFileId)->text() != QtText(m_import.fileName))
    ImportVideoEdit(this, kFileId)->setText(QtText(m_import.fileName));
  for (int i = 0; i < 6; ++i) EnableIfChanged(Control(kFirstScaleId + i), c.scales[i]);
  // A button group returns null for an id it doesn't hold; the clamp makes sure there is a button
  // to check. A scale of 7 would show as 5, "Custom Size", while the value in the rules stays 7.
  m_scales->button(kFirstScaleId + std::clamp(m_import.scale, 0, 5))->setChecked(true);
  SetTextIfChanged(Control(kWidthId), QString::number(m_import.width));
  SetTextIfChanged(Control(kHeightId), QString::number(m_import.height));
  EnableIfChanged(Control(kWidthId), c.sizeEdits);
  EnableIfChanged(Control(kHeightId), c.sizeEdits);
  ImportVideoButton(this, kAspectId)->setChecked(m_import.keepAspect);
  ImportVideoButton(this, kCropId)->setChecked(m_import.crop);
  EnableIfChanged(Control(kAspectId), c.aspectAndCrop);
  EnableIfChanged(Control(kCropId), c.aspectAndCrop);
  for (int i = 0; i < 5; ++i) EnableIfChanged(Control(kFirstRateId + i), c.rates[i]);
  m_rates->button(kFirstRateId + std::clamp(m_import.rate, 0, 4))->setChecked(true);
  SetTextIfChanged(Control(kRateId), QString::number(m_import.frameRate, 'g', 6));
  EnableIfChanged(Control(kRateId), c.rateEdit);
  ImportVideoButton(this, kAudioId)->setChecked(m_import.importAudio);
  EnableIfChanged(Control(kAudioId), c.audio);
  ImportVideoButton(this, kRangeId)->setChecked(m_import.importRange);
  EnableIfChanged(Control(kRangeId), c.range);
  SetTextIfChanged(Control(kFromId), QString::number(m_import.rangeFrom));
  SetTextIfChanged(Control(kToId), QString::number(m_import.rangeTo));
  // The range fields need both conditions: the rules allow a range, and the user has ticked it.
  EnableIfChanged(Control(kFromId), c.range && m_import.importRange);
  EnableIfChanged(Control(kToId), c.range && m_import.importRange);
  SetTextIfChanged(Control(kSizeTextId), QtText(m_import.sizeText));
  SetTextIfChanged(Control(kRateTextId), QtText(m_import.rateText));
  SetTextIfChanged(Control(kFramesTextId), QtText(m_import.framesText));
  SetTextIfChanged(Control(kTimeTextId), QtText(m_import.timeText));
  static_cast<QComboBox*>(Control(kFormatId))->setCurrentIndex(m_import.GetRecordFormat());
  EnableIfChanged(Control(kFormatId), c.format);
  m_conversions->button(kFirstConversionId + std::clamp(m_import.conversion, 0, 2))->setChecked(true);
  for (int i = 0; i < 3; ++i) EnableIfChanged(Control(kFirstConversionId + i), c.conversion);
}

// Covers every editable control except the format, which reaches the rules through OnFormat alone.
// Text that is not a whole number reads as 0 for the sizes and the range ends.
void CImportVideoDlg::ReadValues() {
  const std::u16string file = WideText(ImportVideoEdit(this, kFileId)->text());
  // The name normally matches already, because typing and browsing have stored it; EditFileName
  // runs here just for a difference.
  if (file != m_import.fileName) m_import.EditFileName(file);
  m_import.width = std::clamp(ImportVideoEdit(this, kWidthId)->text().toInt(), 0, 9999);
  m_import.height = std::clamp(ImportVideoEdit(this, kHeightId)->text().toInt(), 0, 9999);
  m_import.keepAspect = ImportVideoButton(this, kAspectId)->isChecked();
  m_import.crop = ImportVideoButton(this, kCropId)->isChecked();
  bool number = false;
  const double rate = ImportVideoEdit(this, kRateId)->text().toDouble(&number);
  // Unlike the sizes, a rate that can't be parsed keeps the previous value: clearing the field
  // leaves 25 at 25, while 250 becomes 100.
  if (number) m_import.frameRate = std::clamp(rate, 0.01, 100.0);
  m_import.importAudio = ImportVideoButton(this, kAudioId)->isChecked();
  m_import.importRange = ImportVideoButton(this, kRangeId)->isChecked();
  m_import.rangeFrom = ImportVideoEdit(this, kFromId)->text().toUInt();
  m_import.rangeTo = ImportVideoEdit(this, kToId)->text().toUInt();
  const int scale = CheckedRadio(m_scales), chosenRate = CheckedRadio(m_rates), conversion = CheckedRadio(m_conversions);
  // A negative id means that no button of the group is checked, and the rules then keep their
  // value.
  if (scale >= 0) m_import.scale = scale - kFirstScaleId;
  if (chosenRate >= 0) m_import.rate = chosenRate - kFirstRateId;
  if (conversion >= 0) m_import.conversion = conversion - kFirstConversionId;
}

// UpdateScale works on the values in the rules, so the typed sizes are read first and the chosen
// index is set before it runs. OnRate follows the same steps with UpdateFrameRate.
void CImportVideoDlg::OnScale(int index) {
  ReadValues();
  m_import.scale = index;
  m_import.UpdateScale();
  ShowValues();
}

void CImportVideoDlg::OnRate(int index) {
  ReadValues();
  m_import.rate = index;
  m_import.UpdateFrameRate();
  ShowValues();
}

void CImportVideoDlg::OnFormat(int index) {
  ReadValues();
  m_import.SetRecordFormat(index);
  // DV25 moves the size to PAL or NTSC: the size shown and imported follows it.
  m_import.UpdateScale();
  ShowValues();
}

void CImportVideoDlg::OnOK() {
  // Takes in edits that no handler has passed on, such as the sizes, the audio box and the
  // conversion.
  ReadValues();
  const bool done = m_import.OnOK();
  // A refusal keeps the dialog open with what it shows; a native file is done with once
  // it was offered to the video track (the project may have none).
  ShowValues();
  if (done || m_import.GetResult().native) CCoolDialog::OnOK();
}

// The import is declared before the dialog that refers to it, so it is destroyed after it. The
// result is true for any close through the base OnOK, including a native file for which the
// import's own OnOK returned false.
bool RunImportVideoDialog(QWidget* parent) {
  ImportVideo import{Ptr<VAudioEngine>(TheAudioEngine())};
  CImportVideoDlg dialog(import, parent);
  return dialog.DoModal() == QDialog::Accepted;
}
