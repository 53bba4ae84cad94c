/*
 * Puts four export option panels on screen, for AVI, QuickTime, numbered bitmaps and MPEG, each
 * over a panel object that holds the values. ReadValues copies the controls into that object and
 * ShowValues copies it back; handlers that redraw read first, then change the object, then show,
 * so that other edits survive. The base class does the path, resize and message controls and
 * reaches the object through Panel(). Redrawing must not run the user's handlers, so signals the
 * program's own changes would emit are blocked. The object has to outlive its dialog.
 */
#include "gui/dialogs/ExportOptionPanels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <memory>

#include "base/Log.h"
#include "formats/foreign/AVIEXPFILT.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "jobs/CExportQuickTimeOptions.h"
#include "jobs/CExportSequentialBitmapsOptions.h"
#include "jobs/ExportAVIOptions.h"
#include "jobs/ExportMpegOptions.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

namespace {

using ExportPanelIds = ExportOptionsPanelDlg;
using AviPanelIds = ExportAVIOptionsDlg;
using MoviePanelIds = CExportQuickTimeOptionsDlg;
using BitmapPanelIds = CExportSequentialBitmapsOptionsDlg;
using MpegPanelIds = ExportMpegOptionsDlg;

// The expansion ends without a comma, so the table using it supplies one. The four tables use it,
// which is why the path field needs no null test.
#define ORVIX_PANEL_FILE_CONTROLS                                              \
  {ControlKind::Label, -1, "Save as:", 7, 9, 34, 8},                           \
      {ControlKind::Edit, ExportPanelIds::kPathId, "", 43, 7, 200, 13},              \
      {ControlKind::PushButton, ExportPanelIds::kBrowseId, "...", 246, 7, 18, 13}
// Y is the top of the Resize row: with Y = 110 the check box is at 110, the edits at 123 and their
// labels at 125.
#define ORVIX_PANEL_RESIZE_CONTROLS(Y)                                          \
  {ControlKind::CheckBox, ExportPanelIds::kResizeId, "Resize", 7, Y, 60, 10},         \
      {ControlKind::Label, -1, "New Width:", 14, Y + 15, 44, 8},                \
      {ControlKind::Edit, ExportPanelIds::kWidthId, "", 60, Y + 13, 40, 13},          \
      {ControlKind::Label, -1, "New Height:", 110, Y + 15, 44, 8},              \
      {ControlKind::Edit, ExportPanelIds::kHeightId, "", 156, Y + 13, 40, 13}

constexpr ControlTemplate kAviControls[] = {
    ORVIX_PANEL_FILE_CONTROLS,
    {ControlKind::Label, -1, "Compressor:", 7, 26, 80, 8},
    {ControlKind::ListBox, AviPanelIds::kCompressorsId, "", 7, 36, 160, 66},
    {ControlKind::Label, -1, "Quality:", 175, 38, 38, 8},
    {ControlKind::Edit, AviPanelIds::kQualityId, "", 215, 36, 49, 13},
    {ControlKind::Label, -1, "Key Frame:", 175, 54, 38, 8},
    {ControlKind::Edit, AviPanelIds::kKeyFrameId, "", 215, 52, 49, 13},
    {ControlKind::PushButton, AviPanelIds::kSetId, "Set", 175, 70, 40, 14},
    {ControlKind::PushButton, AviPanelIds::kSettingsId, "Settings", 219, 70, 45, 14},
    ORVIX_PANEL_RESIZE_CONTROLS(110),
    {ControlKind::Label, ExportPanelIds::kMessageId, "", 7, 142, 257, 36, kControlHidden | kControlMultiLine},
};

constexpr ControlTemplate kQuickTimeControls[] = {
    ORVIX_PANEL_FILE_CONTROLS,
    {ControlKind::Label, -1, "Codec:", 7, 28, 50, 8},
    {ControlKind::Edit, MoviePanelIds::kCodecId, "", 60, 26, 204, 13},
    {ControlKind::Label, -1, "Quality:", 7, 45, 50, 8},
    {ControlKind::Edit, MoviePanelIds::kQualityId, "", 60, 43, 80, 13},
    {ControlKind::Label, -1, "Key Frame:", 7, 62, 50, 8},
    {ControlKind::Edit, MoviePanelIds::kKeyFrameId, "", 60, 60, 40, 13},
    {ControlKind::Frame, MoviePanelIds::kKeyFrameSpinId, "", 100, 60, 12, 13},
    {ControlKind::Label, -1, "Audio:", 7, 79, 50, 8},
    {ControlKind::Edit, MoviePanelIds::kAudioId, "", 60, 77, 80, 13},
    {ControlKind::CheckBox, MoviePanelIds::kStreamingId, "Streaming Compatible", 150, 79, 114, 10},
    ORVIX_PANEL_RESIZE_CONTROLS(98),
    {ControlKind::Label, MoviePanelIds::kNoQuickTimeId, "( No Quicktime Installed )", 7, 130, 257, 8, kControlHidden},
    {ControlKind::Label, ExportPanelIds::kMessageId, "", 7, 142, 257, 36, kControlHidden | kControlMultiLine},
};

// The three check boxes under Frames are made as radio buttons. Their ids must follow one another
// in this order, because the frame selection 0 to 2 is worked out as an offset from kEveryFrameId.
constexpr ControlTemplate kBitmapControls[] = {
    ORVIX_PANEL_FILE_CONTROLS,
    {ControlKind::Label, -1, "Numbering:", 7, 28, 50, 8},
    {ControlKind::Edit, BitmapPanelIds::kDigitsId, "", 60, 26, 100, 13},
    {ControlKind::GroupBox, -1, "Frames", 7, 44, 257, 50},
    {ControlKind::CheckBox, BitmapPanelIds::kEveryFrameId, "Export Every Frame", 14, 55, 120, 10},
    {ControlKind::CheckBox, BitmapPanelIds::kEveryNthId, "Export One  Bitmap Every", 14, 67, 100, 10},
    {ControlKind::Edit, BitmapPanelIds::kIntervalId, "", 116, 65, 36, 13},
    {ControlKind::Frame, BitmapPanelIds::kIntervalSpinId, "", 152, 65, 12, 13},
    {ControlKind::Label, -1, "frames", 168, 67, 40, 8},
    {ControlKind::CheckBox, BitmapPanelIds::kLocatorsId, "Export Video Locator Frames", 14, 79, 150, 10},
    ORVIX_PANEL_RESIZE_CONTROLS(100),
    {ControlKind::Label, ExportPanelIds::kMessageId, "", 7, 142, 257, 36, kControlHidden | kControlMultiLine},
};

// There are no resize controls here, so Control(kResizeId) gives null, the case the base class
// tests for.
constexpr ControlTemplate kMpegControls[] = {
    ORVIX_PANEL_FILE_CONTROLS,
    {ControlKind::Label, MpegPanelIds::kOpeningMessageId, "", 7, 30, 257, 40, kControlHidden | kControlMultiLine},
    {ControlKind::Label, ExportPanelIds::kMessageId, "", 7, 80, 257, 40, kControlHidden | kControlMultiLine},
};

#undef ORVIX_PANEL_FILE_CONTROLS
#undef ORVIX_PANEL_RESIZE_CONTROLS

const DialogTemplate kAviTemplate{"IDD_EXPORTAVIOPTIONS_DIALOG", "AVI Export", 270, 185, "Tahoma", 8, kAviControls};
const DialogTemplate kQuickTimeTemplate{"IDD_EXPORTQUICKTIMEOPTIONS_DIALOG", "QuickTime Export", 270, 185, "Tahoma", 8,
                                        kQuickTimeControls};
const DialogTemplate kBitmapTemplate{"IDD_EXPORTSEQUENTIALBITMAPSOPTIONS_DIALOG", "Sequential Bitmap Export", 270, 185,
                                     "Tahoma", 8, kBitmapControls};
const DialogTemplate kMpegTemplate{"IDD_EXPORTMPEG_DIALOG", "", 270, 185, "Tahoma", 8, kMpegControls};

/// Drop lists, radio buttons and the small up-down buttons of the panels.
ControlFactory ExportPanelControls(std::vector<int> lists, std::vector<int> radios, int spinId, int low, int high) {
  const ControlFactory base = ProjectDialogControls(std::move(lists), std::move(radios));
  // Captured by value, because the returned function is called after this one has ended. The spin
  // id is tested first, so its Frame entry in the table becomes a spin box and does not reach the
  // shared factory. The range also caps later setValue calls.
  return [base, spinId, low, high](const ControlTemplate& c, QWidget* parent) -> QWidget* {
    if (c.id == spinId) {
      auto* spin = new QSpinBox(parent);
      spin->setRange(low, high);
      return spin;
    }
    return base(c, parent);
  };
}

// The cast is unchecked: the id must belong to an Edit entry made as a line edit and not as a drop
// list, such as kPathId or kIntervalId.
QLineEdit* ExportPanelEdit(const QWidget* dialog, int id) { return static_cast<QLineEdit*>(FindControl(dialog, id)); }

/// Sets a spin box without its change signal (only the user's turns are handled).
void SetPanelSpinQuietly(QWidget* widget, int value) {
  auto* spin = static_cast<QSpinBox*>(widget);
  // Without the blocker, valueChanged would write the box's value back over the edit field: a key
  // frame text of 20000 makes the box show its limit, 9999, and the field would then become 9999.
  const QSignalBlocker quiet(spin);
  spin->setValue(value);
}

const DialogRegistration kAviRegistration(kAviTemplate, [] {
  static ExportAVIOptions sample;
  return std::unique_ptr<QDialog>(std::make_unique<ExportAVIOptionsDlg>(&sample));
});
const DialogRegistration kQuickTimeRegistration(kQuickTimeTemplate, [] {
  static CExportQuickTimeOptions sample;
  return std::unique_ptr<QDialog>(std::make_unique<CExportQuickTimeOptionsDlg>(&sample));
});
const DialogRegistration kBitmapRegistration(kBitmapTemplate, [] {
  static CExportSequentialBitmapsOptions sample;
  return std::unique_ptr<QDialog>(std::make_unique<CExportSequentialBitmapsOptionsDlg>(&sample));
});
const DialogRegistration kMpegRegistration(kMpegTemplate, [] {
  // Without a chooser there is no clip to export: the panel says so as it opens.
  static ExportMpegOptions sample(nullptr);
  // Called before the dialog is made, whose constructor ends with ShowValues and so shows the
  // texts the object holds by then.
  sample.OnInitDialog();
  return std::unique_ptr<QDialog>(std::make_unique<ExportMpegOptionsDlg>(&sample));
});

}  // namespace

// ---- what every panel has ----

ExportOptionsPanelDlg::ExportOptionsPanelDlg(const DialogTemplate& dialogTemplate, QWidget* parent,
                                             const ControlFactory& factory)
    : CCoolDialog(dialogTemplate, parent, factory) {}

ExportOptionsPanelDlg::~ExportOptionsPanelDlg() = default;

void ExportOptionsPanelDlg::LimitSizeEdits() {
  for (const int id : {kWidthId, kHeightId}) {
    if (QWidget* edit = Control(id)) static_cast<QLineEdit*>(edit)->setValidator(new QIntValidator(0, 10000, edit));
  }
  if (auto* resize = static_cast<QCheckBox*>(Control(kResizeId))) {
    connect(resize, &QCheckBox::clicked, this, [this] {
      // The two calls are virtual and run at click time, when the derived panel is complete.
      // Reading passes the check state to the object; showing then enables or greys the width and
      // height edits to match.
      ReadValues();
      ShowValues();
    });
  }
}

// Texts are set when they differ, which keeps the caret in a field being typed in. The message
// label is used untested, so each template must have one.
void ExportOptionsPanelDlg::ShowCommonValues() {
  ExportOptionsBaseDialog* panel = Panel();
  if (panel == nullptr) return;
  SetTextIfChanged(Control(kPathId), QtText(panel->GetPath()));
  if (auto* resize = static_cast<QCheckBox*>(Control(kResizeId))) {
    resize->setChecked(panel->GetResize());
    SetTextIfChanged(Control(kWidthId), QString::number(panel->GetNewWidth()));
    SetTextIfChanged(Control(kHeightId), QString::number(panel->GetNewHeight()));
    for (const int id : {kWidthId, kHeightId}) EnableIfChanged(Control(id), panel->GetResize());
  }
  const std::u16string& message = panel->GetMessage();
  SetTextIfChanged(Control(kMessageId), QtText(message));
  Control(kMessageId)->setVisible(!message.empty());
}

void ExportOptionsPanelDlg::ReadCommonValues() {
  ExportOptionsBaseDialog* panel = Panel();
  if (panel == nullptr) return;
  // The path is taken only when it changed: taking it clears the panel's message.
  const std::u16string path = WideText(ExportPanelEdit(this, kPathId)->text());
  if (path != panel->GetPath()) panel->SetPath(path);
  // The size edits count only while Resize is checked.
  if (auto* resize = static_cast<QCheckBox*>(Control(kResizeId))) {
    panel->SetResize(resize->isChecked());
    // An empty size field is passed on as 0, which is what toInt gives for text that is not a
    // number.
    if (resize->isChecked())
      panel->SetNewSize(ExportPanelEdit(this, kWidthId)->text().toInt(), ExportPanelEdit(this, kHeightId)->text().toInt());
  }
}

// Reading first makes the typed path the starting point of the file dialog and saves the other
// edits from the ShowValues at the end. A cancelled file dialog returns before SetPath, though the
// values just read stay in the object.
void ExportOptionsPanelDlg::Browse(const std::u16string& title, const char16_t* filter) {
  ReadValues();
  ExportOptionsBaseDialog* panel = Panel();
  if (panel == nullptr) return;
  char16_t path[260] = {};
  const std::u16string start = panel->GetPath();
  // At most 259 characters go in, so the zero-filled buffer keeps its terminator: of a
  // 300-character path the first 259 are used.
  start.copy(path, std::min<std::size_t>(start.size(), 259));
  if (!UserFileDialog(title.c_str(), path, nullptr, filter, false)) return;
  panel->SetPath(path);
  ShowValues();
}

// ---- AVI ----

ExportAVIOptionsDlg::ExportAVIOptionsDlg(ExportAVIOptions* panel, QWidget* parent)
    : ExportOptionsPanelDlg(kAviTemplate, parent, ProjectDialogControls({}, {})), m_panel(panel) {
  LimitSizeEdits();
  auto* list = static_cast<QListWidget*>(Control(kCompressorsId));
  for (const std::u16string& name : m_panel->GetCompressors()) list->addItem(QtText(name));
  connect(list, &QListWidget::currentRowChanged, this, [this](int row) { OnCompressor(row); });
  // Typing a quality or key frame runs no handler. The texts reach the object with the next
  // ReadValues, and this button also has ApplyLimits work on them before they are shown again.
  connect(static_cast<QPushButton*>(Control(kSetId)), &QAbstractButton::clicked, this, [this] {
    ReadValues();
    m_panel->ApplyLimits();
    ShowValues();
  });
  connect(static_cast<QPushButton*>(Control(kSettingsId)), &QAbstractButton::clicked, this,
          [] { AVIEXPFILT::ShowCompressorDialog(true); });
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this,
          [this] { Browse(u"Select AVI file name to export too", u"AVI (*.avi)|*.avi||"); });
  ShowValues();
}

ExportAVIOptionsDlg::~ExportAVIOptionsDlg() = default;

ExportOptionsBaseDialog* ExportAVIOptionsDlg::Panel() const { return m_panel; }

void ExportAVIOptionsDlg::ShowValues() {
  ShowCommonValues();
  auto* list = static_cast<QListWidget*>(Control(kCompressorsId));
  {
    // setCurrentRow would otherwise emit currentRowChanged and send a plain redraw through
    // OnCompressor, selecting the compressor again.
    const QSignalBlocker quiet(list);
    list->setCurrentRow(m_panel->GetSelectedCompressor());
  }
  // The text NA marks a setting that cannot be edited. Its field is greyed, and Set is greyed when
  // both are NA: a quality of 75 with a key frame of NA leaves Set usable.
  const bool quality = m_panel->GetQualityText() != u"NA", keyFrames = m_panel->GetKeyFrameText() != u"NA";
  SetTextIfChanged(Control(kQualityId), QtText(m_panel->GetQualityText()));
  SetTextIfChanged(Control(kKeyFrameId), QtText(m_panel->GetKeyFrameText()));
  EnableIfChanged(Control(kQualityId), quality);
  EnableIfChanged(Control(kKeyFrameId), keyFrames);
  EnableIfChanged(Control(kSetId), quality || keyFrames);
  // The encoders of this program have no configuration dialogs of their own.
  EnableIfChanged(Control(kSettingsId), AVIEXPFILT::ShowCompressorDialog(false));
}

void ExportAVIOptionsDlg::ReadValues() {
  ReadCommonValues();
  // A greyed field shows NA, which is not a value to hand back, so just the enabled ones are read.
  // ShowValues must have set the enabling before this runs.
  if (Control(kQualityId)->isEnabled()) m_panel->SetQualityText(WideText(ExportPanelEdit(this, kQualityId)->text()));
  if (Control(kKeyFrameId)->isEnabled()) m_panel->SetKeyFrameText(WideText(ExportPanelEdit(this, kKeyFrameId)->text()));
}

void ExportAVIOptionsDlg::OnCompressor(int row) {
  if (row < 0) return;
  // Not ReadValues: the quality and key frame on screen belong to the compressor just left, and
  // would otherwise be handed to the object before the new one is selected.
  ReadCommonValues();
  m_panel->SelectCompressor(row);
  ShowValues();
}

// ---- QuickTime ----

CExportQuickTimeOptionsDlg::CExportQuickTimeOptionsDlg(CExportQuickTimeOptions* panel, QWidget* parent)
    : ExportOptionsPanelDlg(kQuickTimeTemplate, parent,
                            ExportPanelControls({kCodecId, kQualityId, kAudioId}, {}, kKeyFrameSpinId, 1, 9999)),
      m_panel(panel) {
  LimitSizeEdits();
  auto* codecs = static_cast<QComboBox*>(Control(kCodecId));
  for (const CExportQuickTimeOptions::Codec& codec : m_panel->GetCodecs()) codecs->addItem(QtText(codec.name));
  auto* audio = static_cast<QComboBox*>(Control(kAudioId));
  audio->addItems({QStringLiteral("Compressed"), QStringLiteral("Uncompressed")});
  ExportPanelEdit(this, kKeyFrameId)->setValidator(new QIntValidator(0, 999999999, Control(kKeyFrameId)));
  // activated is emitted for a user's pick and not for setCurrentIndex, so ShowValues needs no
  // blocker for the three drop lists. The codec is set after ReadValues, because that hands over
  // the quality index still on show, which belongs to the previous codec.
  connect(codecs, &QComboBox::activated, this, [this](int index) {
    ReadValues();
    m_panel->SelectCodec(index);
    ShowValues();
  });
  connect(static_cast<QComboBox*>(Control(kQualityId)), &QComboBox::activated, this,
          [this](int index) { m_panel->SetQuality(index); });
  connect(audio, &QComboBox::activated, this, [this](int index) { m_panel->SetAudioIndex(index); });
  // A "0" typed reads as "1"; an empty field becomes "1" when left.
  connect(ExportPanelEdit(this, kKeyFrameId), &QLineEdit::textEdited, this, [this] {
    ReadValues();
    ShowValues();
  });
  connect(ExportPanelEdit(this, kKeyFrameId), &QLineEdit::editingFinished, this, [this] {
    ReadValues();
    m_panel->LeaveKeyFrameText();
    ShowValues();
  });
  // ReadValues first passes on the old field text, and the spin value then replaces it; in the
  // other order the old text would win and the turn be undone.
  connect(static_cast<QSpinBox*>(Control(kKeyFrameSpinId)), &QSpinBox::valueChanged, this, [this](int value) {
    ReadValues();
    m_panel->SetKeyFrameText(WideText(QString::number(value)));
    ShowValues();
  });
  // Resize cleared brings the project's size back.
  connect(static_cast<QCheckBox*>(Control(kResizeId)), &QCheckBox::clicked, this, [this](bool on) {
    ReadValues();
    m_panel->SetResizeChecked(on);
    ShowValues();
  });
  connect(ExportPanelEdit(this, kPathId), &QLineEdit::textEdited, this, [this] { Control(kMessageId)->setVisible(false); });
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this,
          [this] { Browse(u"Select QuickTime file name to export too", u"QuickTime File(*.mov)|*.mov||"); });
  ShowValues();
  // Placed after ShowValues, which sets the enabling of width and height itself and could switch
  // them back on.
  if (m_panel->GetCodecs().empty()) {
    // No movie writer to export through: the panel says so and offers nothing.
    LogMessage("CExportQuickTimeOptions::OnInitDialog - No quicktime on system");
    for (const int id : {kPathId, kBrowseId, kCodecId, kQualityId, kKeyFrameId, kKeyFrameSpinId, kResizeId, kWidthId,
                         kHeightId})
      Control(id)->setEnabled(false);
    Control(kNoQuickTimeId)->setVisible(true);
  }
}

CExportQuickTimeOptionsDlg::~CExportQuickTimeOptionsDlg() = default;

ExportOptionsBaseDialog* CExportQuickTimeOptionsDlg::Panel() const { return m_panel; }

void CExportQuickTimeOptionsDlg::ShowValues() {
  ShowCommonValues();
  auto* codecs = static_cast<QComboBox*>(Control(kCodecId));
  codecs->setCurrentIndex(m_panel->GetSelectedCodec());
  auto* quality = static_cast<QComboBox*>(Control(kQualityId));
  // The number of entries is matched by trimming or adding at the end: going from 5 to 3 removes
  // entries 4 and 3. Entries already there keep their text, so the lists of different codecs must
  // agree in their common part. The index is set afterwards, when its entry exists.
  const std::vector<std::u16string>& items = m_panel->GetQualityItems();
  while (quality->count() > int(items.size())) quality->removeItem(quality->count() - 1);
  for (int i = quality->count(); i < int(items.size()); ++i) quality->addItem(QtText(items[size_t(i)]));
  quality->setCurrentIndex(m_panel->GetQuality());
  static_cast<QComboBox*>(Control(kAudioId))->setCurrentIndex(m_panel->GetAudioIndex());
  static_cast<QCheckBox*>(Control(kStreamingId))->setChecked(m_panel->GetStreaming());
  auto* keyFrames = ExportPanelEdit(this, kKeyFrameId);
  if (keyFrames->text() != QtText(m_panel->GetKeyFrameText())) {
    // setText moves the caret to the end, so it is put back, no further than the new length: caret
    // 3 in a text cut to one character becomes 1.
    const int caret = keyFrames->cursorPosition();
    keyFrames->setText(QtText(m_panel->GetKeyFrameText()));
    keyFrames->setCursorPosition(std::min(caret, int(keyFrames->text().size())));
  }
  // Nine characters keep the number within int, as 999999999 is below 2147483647. An empty field
  // gives 0 and so 1, the lowest value of the box; a number over 9999 shows as 9999.
  SetPanelSpinQuietly(Control(kKeyFrameSpinId), std::max(1, keyFrames->text().left(9).toInt()));
}

// The codec is not read here; it reaches the object through its activated handler. A drop list
// with no current entry reports -1, which is passed on as 0.
void CExportQuickTimeOptionsDlg::ReadValues() {
  ReadCommonValues();
  m_panel->SetKeyFrameText(WideText(ExportPanelEdit(this, kKeyFrameId)->text()));
  m_panel->SetQuality(std::max(0, static_cast<QComboBox*>(Control(kQualityId))->currentIndex()));
  m_panel->SetAudioIndex(std::max(0, static_cast<QComboBox*>(Control(kAudioId))->currentIndex()));
  m_panel->SetStreaming(static_cast<QCheckBox*>(Control(kStreamingId))->isChecked());
}

// ---- numbered bitmaps ----

CExportSequentialBitmapsOptionsDlg::CExportSequentialBitmapsOptionsDlg(CExportSequentialBitmapsOptions* panel,
                                                                       QWidget* parent)
    : ExportOptionsPanelDlg(kBitmapTemplate, parent,
                            ExportPanelControls({kDigitsId}, {kEveryFrameId, kEveryNthId, kLocatorsId}, kIntervalSpinId, 0,
                                          1000)),
      m_panel(panel) {
  LimitSizeEdits();
  // Index 0 stands for four digits and index 3 for seven. The number of entries must match
  // kDigitChoices, as ShowValues clamps the index to that count.
  static_cast<QComboBox*>(Control(kDigitsId))
      ->addItems({QStringLiteral("name_0001.bmp"), QStringLiteral("name_00001.bmp"), QStringLiteral("name_000001.bmp"),
                  QStringLiteral("name_0000001.bmp")});
  m_selection = GroupRadioButtons(this, {kEveryFrameId, kEveryNthId, kLocatorsId});
  connect(m_selection, &QButtonGroup::idClicked, this, [this](int id) {
    ReadValues();
    m_panel->SetFrameSelection(id - kEveryFrameId);
    ShowValues();
  });
  ExportPanelEdit(this, kIntervalId)->setValidator(new QIntValidator(0, 1000, Control(kIntervalId)));
  // As with the key frame box, the spin value is set after ReadValues, which would otherwise put
  // the field's old number back. A number typed in the field itself waits for the next ReadValues.
  connect(static_cast<QSpinBox*>(Control(kIntervalSpinId)), &QSpinBox::valueChanged, this, [this](int value) {
    ReadValues();
    m_panel->SetInterval(value);
    ShowValues();
  });
  connect(ExportPanelEdit(this, kPathId), &QLineEdit::textEdited, this, [this] { Control(kMessageId)->setVisible(false); });
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this,
          [this] { Browse(u"Select bitmap file name to export too", u"Bmp (*.bmp)|*.bmp||"); });
  ShowValues();
}

CExportSequentialBitmapsOptionsDlg::~CExportSequentialBitmapsOptionsDlg() = default;

ExportOptionsBaseDialog* CExportSequentialBitmapsOptionsDlg::Panel() const { return m_panel; }

void CExportSequentialBitmapsOptionsDlg::ShowValues() {
  ShowCommonValues();
  static_cast<QComboBox*>(Control(kDigitsId))
      ->setCurrentIndex(std::clamp(m_panel->GetDigitsIndex(), 0, CExportSequentialBitmapsOptions::kDigitChoices - 1));
  // Clamped because button() gives null for an id outside the group, and the result is used
  // untested.
  const int selection = std::clamp(m_panel->GetFrameSelection(), 0, 2);
  m_selection->button(kEveryFrameId + selection)->setChecked(true);
  SetTextIfChanged(Control(kIntervalId), QString::number(m_panel->GetInterval()));
  SetPanelSpinQuietly(Control(kIntervalSpinId), m_panel->GetInterval());
}

void CExportSequentialBitmapsOptionsDlg::ReadValues() {
  ReadCommonValues();
  m_panel->SetDigitsIndex(std::max(0, static_cast<QComboBox*>(Control(kDigitsId))->currentIndex()));
  // A negative result means no button is checked, and the object then keeps its selection.
  const int checked = CheckedRadio(m_selection);
  if (checked >= 0) m_panel->SetFrameSelection(checked - kEveryFrameId);
  // The same limits as the spin box and the validator: 5000 would be passed on as 1000, and an
  // empty field as 0.
  m_panel->SetInterval(std::clamp(ExportPanelEdit(this, kIntervalId)->text().toInt(), 0, 1000));
}

// ---- raw MPEG, D-10 and long GOP ----

ExportMpegOptionsDlg::ExportMpegOptionsDlg(ExportMpegOptions* panel, QWidget* parent)
    : ExportOptionsPanelDlg(kMpegTemplate, parent, ProjectDialogControls({}, {})), m_panel(panel) {
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this, [this] {
    // The joined strings are temporaries that live until Browse returns, so the filter pointer
    // holds during the file dialog. The added bars end the filter list.
    Browse(std::u16string(u"Select ") + GetProductName() + u" format name to export too",
           (std::u16string(m_panel->GetFileFilter()) + u"||").c_str());
  });
  ShowValues();
}

ExportMpegOptionsDlg::~ExportMpegOptionsDlg() = default;

ExportOptionsBaseDialog* ExportMpegOptionsDlg::Panel() const { return m_panel; }

void ExportMpegOptionsDlg::ShowValues() {
  ShowCommonValues();
  const std::u16string& opening = m_panel->GetOpeningText();
  SetTextIfChanged(Control(kOpeningMessageId), QtText(opening));
  Control(kOpeningMessageId)->setVisible(!opening.empty());
}

// The path is the one value this panel takes from its controls.
void ExportMpegOptionsDlg::ReadValues() { ReadCommonValues(); }
