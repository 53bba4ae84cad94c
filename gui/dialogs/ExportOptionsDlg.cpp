/*
 * Runs the window where a user picks a video export format, source range, sound and colour choice,
 * and hands back the sink configured from them. The settings live in the ExportOptions chooser and
 * in its rules for the shown format; the windows here copy them into controls and back. Handlers
 * first read the controls into the rules, then change a rule, then show the rules again, so typed
 * text survives the redraw. A format switch replaces the embedded panel window with one that fits
 * the chooser's current rules. OK closes the window only when the chooser returns a sink.
 */
#include "gui/dialogs/ExportOptionsDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "jobs/CExportQuickTimeOptions.h"
#include "jobs/CExportSequentialBitmapsOptions.h"
#include "jobs/ExportAVIOptions.h"
#include "jobs/ExportMpegOptions.h"
#include "jobs/ExportOptions.h"
#include "jobs/ExportVmuOptions.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"
#include "timeline/model/VClip.h"

namespace {

using ChooserIds = ExportOptionsDlg;
using NativeIds = ExportVmuOptionsDlg;

// Ties a format code of ExportOptions to the id and label of its button in the chooser.
struct FormatButtonRow {
  int code;
  int button;
  const char* label;
};
// Drives the button wiring, the labels, the checked state and FormatButton, so a new format needs
// a row here. Each button id must also stand in kChooserControls, because the handlers look the
// control up by that id and cast it unchecked.
constexpr FormatButtonRow kFormatButtons[] = {
    {ExportOptions::kQuickTime, 1035, "Quicktime"}, {ExportOptions::kAvi, 1036, "AVI"},
    {ExportOptions::kBitmap, 1034, "Bitmap"},       {ExportOptions::kNative, 1314, "Native"},
    {ExportOptions::kMpeg, 1315, "Mpeg"},           {ExportOptions::kD10, 1316, "D10"},
    {ExportOptions::kLongGop, 2103, "Long Gop Mpeg"},
};

// Range and colour choices are check box entries here; the constructor names their ids to
// ProjectDialogControls and GroupRadioButtons. The audio box is not in those lists, as it toggles
// alone.
constexpr ControlTemplate kChooserControls[] = {
    {ControlKind::PushButton, 1035, "Quicktime", 7, 7, 70, 18},
    {ControlKind::PushButton, 1036, "AVI", 7, 29, 70, 18},
    {ControlKind::PushButton, 1034, "Bitmap", 7, 51, 70, 18},
    {ControlKind::PushButton, 1314, "Native", 7, 73, 70, 18},
    {ControlKind::PushButton, 1315, "Mpeg", 7, 95, 70, 18},
    {ControlKind::PushButton, 1316, "D10", 7, 117, 70, 18},
    {ControlKind::PushButton, 2103, "Long Gop Mpeg", 7, 139, 70, 18},
    {ControlKind::GroupBox, ChooserIds::kPanelAreaId, "", 84, 4, 272, 188},
    {ControlKind::GroupBox, -1, "Project Properties", 7, 196, 110, 72},
    {ControlKind::Label, -1, "Width:", 12, 207, 30, 8},
    {ControlKind::Label, ChooserIds::kWidthId, "", 44, 207, 60, 8},
    {ControlKind::Label, -1, "Height:", 12, 217, 30, 8},
    {ControlKind::Label, ChooserIds::kHeightId, "", 44, 217, 60, 8},
    {ControlKind::Label, -1, "Duration:", 12, 227, 30, 8},
    {ControlKind::Label, ChooserIds::kRangeTextId, "", 12, 237, 100, 28, kControlMultiLine},
    {ControlKind::GroupBox, -1, "Export Source", 121, 196, 130, 72},
    {ControlKind::CheckBox, ChooserIds::kProjectId, "Project", 126, 207, 120, 10},
    {ControlKind::CheckBox, ChooserIds::kClipId, "Current Clip", 126, 219, 120, 10},
    {ControlKind::CheckBox, ChooserIds::kInOutId, "Between In and Out Points", 126, 231, 120, 10},
    {ControlKind::CheckBox, ChooserIds::kAudioId, "Export first 2 selected audio tracks", 126, 247, 122, 18,
     kControlMultiLine},
    {ControlKind::GroupBox, -1, "YCrCb To RGB", 255, 196, 101, 72},
    {ControlKind::CheckBox, ChooserIds::kFirstColourId + 0, "Gpu", 260, 207, 90, 10},
    {ControlKind::CheckBox, ChooserIds::kFirstColourId + 1, "Rec. 601 (SD)", 260, 219, 90, 10},
    {ControlKind::CheckBox, ChooserIds::kFirstColourId + 2, "Rec. 709 (HD)", 260, 231, 90, 10},
    {ControlKind::CheckBox, ChooserIds::kFirstColourId + 3, "Automatic", 260, 243, 90, 10},
    {ControlKind::DefPushButton, 1, "OK", 252, 274, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 306, 274, 50, 14},
};

constexpr ControlTemplate kNativeControls[] = {
    {ControlKind::Label, -1, "Save as:", 7, 9, 34, 8},
    {ControlKind::Edit, NativeIds::kPathId, "", 43, 7, 200, 13},
    {ControlKind::PushButton, NativeIds::kBrowseId, "...", 246, 7, 18, 13},
    {ControlKind::GroupBox, -1, "Format", 7, 26, 257, 40},
    {ControlKind::CheckBox, NativeIds::kVmuId, "YUV422 8bit .vmu file", 14, 37, 200, 10},
    {ControlKind::CheckBox, NativeIds::kDifId, "DV 25 .dif file", 14, 50, 200, 10},
    {ControlKind::CheckBox, NativeIds::kResizeId, "Resize", 7, 74, 60, 10},
    {ControlKind::Label, -1, "New Width:", 14, 90, 44, 8},
    {ControlKind::Edit, NativeIds::kWidthId, "", 60, 88, 40, 13},
    {ControlKind::Label, -1, "New Height:", 14, 106, 44, 8},
    {ControlKind::Edit, NativeIds::kHeightId, "", 60, 104, 40, 13},
    {ControlKind::Label, NativeIds::kMessageId, "", 7, 124, 257, 40, kControlHidden | kControlMultiLine},
};

}  // namespace

const DialogTemplate kChooserTemplate{"IDD_EXPORTOPTIONS_DIALOG", "", 362, 294, "Tahoma", 8, kChooserControls};
// At 270 by 185 the panel fits the chooser's panel area of 272 by 188.
const DialogTemplate kNativePanelTemplate{"IDD_EXPORTVMU_DIALOG", "", 270, 185, "Tahoma", 8, kNativeControls};

namespace {

// The rules object is static because the dialog keeps a plain pointer to it and so must not
// outlive it.
const DialogRegistration kNativePanelRegistration(kNativePanelTemplate, [] {
  static ExportVmuOptions sample;
  return std::unique_ptr<QDialog>(std::make_unique<ExportVmuOptionsDlg>(&sample));
});

/// The sample chooser of the developer tool: a project range only.
struct SampleChooser {
  // Fills in the source and the format before OnInitDialog. The project range runs from frame 0 to
  // 250, while the other two ranges stay default-made.
  SampleChooser() {
    ExportRange project;
    project.first = FRAME(0);
    project.end = FRAME(250);
    project.valid = true;
    chooser.SetSourceInfo(720, 576, project, ExportRange(), ExportRange());
    chooser.format = ExportOptions::kNative;
    chooser.OnInitDialog();
  }
  ExportOptions chooser;
};

// One static chooser serves each dialog made here, so it is built on first use and kept after a
// dialog closes.
const DialogRegistration kChooserRegistration(kChooserTemplate, [] {
  static SampleChooser sample;
  return std::unique_ptr<QDialog>(std::make_unique<ExportOptionsDlg>(sample.chooser));
});

}  // namespace

// ---- the native panel ----

ExportVmuOptionsDlg::ExportVmuOptionsDlg(ExportVmuOptions* panel, QWidget* parent)
    : ExportOptionsPanelDlg(kNativePanelTemplate, parent, ProjectDialogControls({}, {kVmuId, kDifId})),
      m_panel(panel) {
  // kDifId has to be kVmuId + 1: the id offset is the format number, 0 for .vmu and 1 for .dif.
  // idClicked comes from user clicks and not from setChecked, so ShowValues can set the buttons
  // without re-entering OnFormat.
  m_formats = GroupRadioButtons(this, {kVmuId, kDifId});
  connect(m_formats, &QButtonGroup::idClicked, this, [this](int id) { OnFormat(id - kVmuId); });
  // The edit is the validator's parent and deletes it.
  for (const int id : {kWidthId, kHeightId}) {
    static_cast<QLineEdit*>(Control(id))->setValidator(new QIntValidator(0, 10000, Control(id)));
  }
  // Reading first stores the new tick and the typed path; showing then enables or greys the size
  // edits to match.
  connect(static_cast<QCheckBox*>(Control(kResizeId)), &QCheckBox::clicked, this, [this] {
    ReadValues();
    ShowValues();
  });
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this, [this] {
    ReadValues();
    // The buffer starts zeroed and takes at most 259 characters, which keeps a terminator at the
    // end: a path of 300 characters is cut to its first 259.
    char16_t path[260] = {};
    const std::u16string start = m_panel->GetPath();
    start.copy(path, std::min<std::size_t>(start.size(), 259));
    const std::u16string title = std::u16string(u"Select ") + GetProductName() + u" format name to export too";
    const bool dv = m_panel->GetFormat() == 1;
    // On cancel the rules keep what ReadValues has just stored, and the chosen path is left alone.
    if (!UserFileDialog(title.c_str(), path, dv ? u".dif" : u".vmu",
                        dv ? u"DV 25 (*.dif)|*.dif||" : u"uncompressed (*.vmu)|*.vmu||", false)) {
      return;
    }
    m_panel->SetChosenPath(path);
    ShowValues();
  });
  // Has to come after m_formats is set, since ShowValues uses the group.
  ShowValues();
}

ExportVmuOptionsDlg::~ExportVmuOptionsDlg() = default;

ExportOptionsBaseDialog* ExportVmuOptionsDlg::Panel() const { return m_panel; }

// Copies the rules into the controls and overwrites whatever they hold, so unsaved edits must go
// through ReadValues first.
void ExportVmuOptionsDlg::ShowValues() {
  if (m_panel == nullptr) return;
  static_cast<QLineEdit*>(Control(kPathId))->setText(QtText(m_panel->GetPath()));
  auto* dif = static_cast<QAbstractButton*>(Control(kDifId));
  // When DV is not allowed the button is greyed and keeps the label it already had.
  if (m_panel->IsDvAllowed()) dif->setText(QtText(m_panel->GetDvLabel()));
  dif->setEnabled(m_panel->IsDvAllowed());
  // Any format other than 1 shows as .vmu.
  m_formats->button(kVmuId + (m_panel->GetFormat() == 1 ? 1 : 0))->setChecked(true);
  auto* resize = static_cast<QCheckBox*>(Control(kResizeId));
  resize->setChecked(m_panel->GetResize());
  resize->setEnabled(m_panel->IsResizeOffered());
  static_cast<QLineEdit*>(Control(kWidthId))->setText(QString::number(m_panel->GetNewWidth()));
  static_cast<QLineEdit*>(Control(kHeightId))->setText(QString::number(m_panel->GetNewHeight()));
  for (const int id : {kWidthId, kHeightId}) Control(id)->setEnabled(m_panel->GetResize());
  const std::u16string message = m_panel->GetMessage();
  static_cast<QLabel*>(Control(kMessageId))->setText(QtText(message));
  // An empty message hides the line, so an old reason disappears once the rules no longer give
  // one.
  Control(kMessageId)->setVisible(!message.empty());
}

// Stores the path, the resize tick and the size. The format is not read here; it reaches the rules
// through OnFormat.
void ExportVmuOptionsDlg::ReadValues() {
  if (m_panel == nullptr) return;
  m_panel->SetPath(WideText(static_cast<QLineEdit*>(Control(kPathId))->text()));
  // A greyed box can still be ticked, so the tick counts only while a resize is offered.
  m_panel->SetResize(static_cast<QCheckBox*>(Control(kResizeId))->isChecked() && m_panel->IsResizeOffered());
  // With resize off the size in the rules is left as it was. With it on, an empty edit reads as 0,
  // because toInt gives 0 for text that is no number.
  if (m_panel->GetResize()) {
    m_panel->SetNewSize(static_cast<QLineEdit*>(Control(kWidthId))->text().toInt(),
                        static_cast<QLineEdit*>(Control(kHeightId))->text().toInt());
  }
}

// Keeps the typed path and size before the format changes, as ShowValues rewrites them from the
// rules.
void ExportVmuOptionsDlg::OnFormat(int format) {
  if (m_panel == nullptr) return;
  ReadValues();
  m_panel->SetFormat(format);
  ShowValues();
}

// ---- the chooser ----

ExportOptionsDlg::ExportOptionsDlg(ExportOptions& chooser, QWidget* parent)
    : CCoolDialog(kChooserTemplate, parent,
                  ProjectDialogControls({}, {kProjectId, kClipId, kInOutId, kFirstColourId, kFirstColourId + 1,
                                             kFirstColourId + 2, kFirstColourId + 3})),
      m_chooser(chooser) {
  m_ranges = GroupRadioButtons(this, {kProjectId, kClipId, kInOutId});
  m_colours = GroupRadioButtons(this, {kFirstColourId, kFirstColourId + 1, kFirstColourId + 2, kFirstColourId + 3});
  connect(m_ranges, &QButtonGroup::idClicked, this, [this](int id) { OnRange(id - kProjectId); });
  for (const FormatButtonRow& row : kFormatButtons) {
    const int code = row.code;
    connect(static_cast<QPushButton*>(Control(row.button)), &QAbstractButton::clicked, this,
            [this, code] { OnFormat(code); });
  }
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

ExportOptionsDlg::~ExportOptionsDlg() = default;

// An unknown code falls back to 1314, the Native button.
int ExportOptionsDlg::FormatButton(int code) {
  for (const FormatButtonRow& row : kFormatButtons) {
    if (row.code == code) return row.button;
  }
  return 1314;
}

bool ExportOptionsDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("ExportVideoOptions"));
  for (const FormatButtonRow& row : kFormatButtons) {
    static_cast<QAbstractButton*>(Control(row.button))->setText(QString::fromLatin1(row.label));
    // setChecked has no effect on a button that is not checkable, so this must precede ShowPanel,
    // which marks the current format.
    static_cast<QAbstractButton*>(Control(row.button))->setCheckable(true);
  }
  for (int kind = 0; kind < 3; ++kind) {
    static_cast<QAbstractButton*>(Control(kProjectId + kind))->setText(QtText(m_chooser.GetRangeLabel(kind)));
  }
  static_cast<QAbstractButton*>(Control(kAudioId))->setChecked(m_chooser.audio);
  // The clamp keeps the lookup on an existing button: a stored 7 selects 3, "Automatic", and -1
  // selects 0, "Gpu".
  m_colours->button(kFirstColourId + std::clamp(m_chooser.colourConversion, 0, 3))->setChecked(true);
  ShowPanel();
  Refresh();
  return true;
}

// Gathers the audio, colour and panel values. The range is missing here because OnRange passes it
// on at each click.
void ExportOptionsDlg::ReadChoices() {
  m_chooser.audio = static_cast<QAbstractButton*>(Control(kAudioId))->isChecked();
  // A result below the first colour id, as when no button is checked, becomes 0.
  m_chooser.colourConversion = std::max(0, CheckedRadio(m_colours) - kFirstColourId);
  if (m_panelWindow != nullptr) m_panelWindow->ReadValues();
}

// Gives null while no panel or another format's panel is shown.
ExportVmuOptionsDlg* ExportOptionsDlg::NativePanel() const { return dynamic_cast<ExportVmuOptionsDlg*>(m_panelWindow); }

// Rebuilds the panel window for the chooser's current rules. The old window is deleted at once,
// unread, so callers with edits to keep call ReadChoices first, and a handler of the panel itself
// must not lead here.
void ExportOptionsDlg::ShowPanel() {
  delete m_panelWindow;
  m_panelWindow = nullptr;
  ExportOptionsBaseDialog* panel = m_chooser.GetPanel();
  if (auto* native = dynamic_cast<ExportVmuOptions*>(panel)) {
    m_panelWindow = new ExportVmuOptionsDlg(native, this);
  } else if (auto* avi = dynamic_cast<ExportAVIOptions*>(panel)) {
    m_panelWindow = new ExportAVIOptionsDlg(avi, this);
  } else if (auto* movie = dynamic_cast<CExportQuickTimeOptions*>(panel)) {
    m_panelWindow = new CExportQuickTimeOptionsDlg(movie, this);
  } else if (auto* bitmaps = dynamic_cast<CExportSequentialBitmapsOptions*>(panel)) {
    m_panelWindow = new CExportSequentialBitmapsOptionsDlg(bitmaps, this);
  } else if (auto* mpeg = dynamic_cast<ExportMpegOptions*>(panel)) {
    m_panelWindow = new ExportMpegOptionsDlg(mpeg, this);
  } else if (panel != nullptr) {
    // The panel area then stays empty and m_panelWindow null, which the other methods check for.
    LogMessage("ExportOptions: format %d has no panel window", int(m_chooser.GetFormat()));
  }
  if (m_panelWindow != nullptr) {
    // Qt::Widget turns the dialog from a window of its own into an embedded child. Changing the
    // flags hides a widget, hence the show() after it.
    m_panelWindow->setWindowFlags(Qt::Widget);
    m_panelWindow->setGeometry(Control(kPanelAreaId)->geometry());
    m_panelWindow->show();
  }
  // The format buttons have no exclusive group, so the previous format's button is cleared here.
  for (const FormatButtonRow& row : kFormatButtons) {
    static_cast<QAbstractButton*>(Control(row.button))->setChecked(row.code == m_chooser.GetFormat());
  }
}

// Updates the chooser's own controls from its state; the panel window is not touched.
void ExportOptionsDlg::Refresh() {
  SetTextIfChanged(Control(kWidthId), QString::number(m_chooser.GetWidth()));
  SetTextIfChanged(Control(kHeightId), QString::number(m_chooser.GetHeight()));
  // Relies on the three range ids being consecutive, in the order of the kinds 0 to 2.
  for (int kind = 0; kind < 3; ++kind) EnableIfChanged(Control(kProjectId + kind), m_chooser.GetRangeAvailability(kind));
  m_ranges->button(kProjectId + std::clamp(m_chooser.rangeKind, 0, 2))->setChecked(true);
  EnableIfChanged(Control(1), m_chooser.IsOkEnabled());
  auto* audio = static_cast<QAbstractButton*>(Control(kAudioId));
  audio->setText(QtText(m_chooser.GetAudioText()));
  EnableIfChanged(audio, m_chooser.IsAudioEnabled());
  for (int i = 0; i < 4; ++i) EnableIfChanged(Control(kFirstColourId + i), m_chooser.AreColourChoicesEnabled());
  // The text's line breaks are "\n\r" and "\r\n"; the label breaks on the "\n" alone.
  QString range = QtText(m_chooser.GetRangeText());
  // For example, "A\n\rB\r\nC" becomes "A\nB\nC".
  range.remove(QLatin1Char('\r'));
  SetTextIfChanged(Control(kRangeTextId), range);
}

void ExportOptionsDlg::OnFormat(int code) {
  ReadChoices();
  // Compared before ShowFormat, which may change both answers. If the format is already shown and
  // has rules, its panel window is kept instead of being rebuilt.
  const bool fresh = m_chooser.GetFormat() != code || m_chooser.GetPanel() == nullptr;
  m_chooser.ShowFormat(code);
  if (fresh) ShowPanel();
  Refresh();
}

// Changes the source range and refreshes the chooser, leaving the panel window as it is.
void ExportOptionsDlg::OnRange(int kind) {
  ReadChoices();
  m_chooser.SelectRange(kind);
  Refresh();
}

// Reads the controls once more, since text typed since the last click is not yet in the rules,
// then asks the chooser for the sink.
void ExportOptionsDlg::OnOK() {
  ReadChoices();
  m_sink = m_chooser.OnOK();
  if (m_sink == nullptr) {
    // The panel says why; the chooser stays open.
    if (m_panelWindow != nullptr) m_panelWindow->ShowValues();
    LogMessage("ExportOptions: the shown format could not configure its export");
    return;
  }
  CCoolDialog::OnOK();
}

// The choices are stored even on cancel, so the chooser keeps them, but no sink is handed out.
void ExportOptionsDlg::OnCancel() {
  ReadChoices();
  m_sink = nullptr;
  CCoolDialog::OnCancel();
}

// Blocks until the window closes. Success needs both an accepted dialog and a sink; otherwise
// *sink is set to null. The sink argument may itself be null when the caller wants just the
// result.
bool RunExportOptionsWindow(ExportOptions& chooser, VAVExportDataSink** sink) {
  ExportOptionsDlg dialog(chooser, nullptr);
  const bool ok = dialog.DoModal() == QDialog::Accepted && dialog.Sink() != nullptr;
  if (sink != nullptr) *sink = ok ? dialog.Sink() : nullptr;
  return ok;
}
