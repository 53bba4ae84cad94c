/*
 * Fills one setup page from the global settings and writes it back on OK. ShowSettings is the one
 * path from settings to controls; it runs when the page opens and again when the sheet sends its
 * reload query. Edits wait in the controls until OnOK, except that the locator slider writes its
 * value and calls the redraw callback as it moves, so OnCancel has to put the opening size back.
 * The soft-edit length travels through a member filled by OnKillActive, so that check must have
 * passed before OnOK runs.
 */
#include "gui/dialogs/CSetupVideo.h"

#include <QSlider>
#include <algorithm>

#include "gui/dialogs/CSetupSheet.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"

namespace {

using CSetupVideoIds = CSetupVideo;
// A Frame only reserves an id and a place; kVideoSpecs lists the same id with the slider, list or
// radio button that the code works with. An id added here as a Frame needs its entry there too.
constexpr ControlTemplate kVideoControls[] = {
    {ControlKind::Label, -1, "Size of Locators:", 10, 8, 70, 10},
    {ControlKind::Frame, CSetupVideoIds::kLocatorSize, "", 80, 6, 150, 14},
    {ControlKind::Label, -1, "Small", 80, 21, 30, 10},
    {ControlKind::Label, -1, "Medium", 140, 21, 30, 10},
    {ControlKind::Label, -1, "Large", 205, 21, 30, 10},
    {ControlKind::Label, -1, "Set video mode", 10, 36, 70, 10},
    {ControlKind::Frame, CSetupVideoIds::kUserMode, "", 80, 34, 90, 13},
    {ControlKind::Label, -1, "Display mode:", 10, 52, 70, 10},
    {ControlKind::Frame, CSetupVideoIds::kDisplayMode, "", 80, 50, 120, 13},
    {ControlKind::Label, -1, "Video Recording Size", 10, 68, 70, 10},
    {ControlKind::Frame, CSetupVideoIds::kRecordSize, "", 80, 66, 90, 13},
    {ControlKind::Label, -1, "Video Recording Format", 10, 84, 70, 10},
    {ControlKind::Frame, CSetupVideoIds::kRecordFormat, "", 80, 82, 90, 13},
    {ControlKind::CheckBox, CSetupVideoIds::kBurntIn, "Burnt in Timecode", 10, 100, 100, 10},
    {ControlKind::CheckBox, CSetupVideoIds::kBurntInAdr, "Burnt in ADR Prompt", 10, 113, 100, 10},
    {ControlKind::Label, -1, "ADR lines", 120, 113, 40, 10},
    {ControlKind::Frame, CSetupVideoIds::kAdrLines1, "1", 160, 113, 20, 10},
    {ControlKind::Frame, CSetupVideoIds::kAdrLines2, "2", 182, 113, 20, 10},
    {ControlKind::Frame, CSetupVideoIds::kAdrLines3, "3", 204, 113, 20, 10},
    {ControlKind::CheckBox, CSetupVideoIds::kVideoActive, "Video Display is Active", 10, 126, 110, 10},
    {ControlKind::GroupBox, -1, "Special Video Frames", 120, 124, 120, 28},
    {ControlKind::CheckBox, CSetupVideoIds::kNoMedia, "No Media", 126, 136, 50, 10},
    {ControlKind::CheckBox, CSetupVideoIds::kMediaOffline, "Media Offline", 180, 136, 58, 10},
    {ControlKind::CheckBox, CSetupVideoIds::kDvBothFields, "DV - Display Both Fields", 10, 139, 108, 10},
    {ControlKind::CheckBox, CSetupVideoIds::kDualMonitor, "Use Dual Monitor (If Available)", 10, 156, 140, 10},
    {ControlKind::CheckBox, CSetupVideoIds::kAvidFull, "AVid JPEG OMF - Full Quality", 10, 169, 140, 10},
    {ControlKind::Label, -1, "Soft edits (samples)", 10, 185, 70, 10},
    {ControlKind::Edit, CSetupVideoIds::kSoftEdits, "", 80, 183, 50, 12},
};
// The position of an entry in a list is the number stored for user mode, aspect and record format,
// so reordering the texts changes what saved settings mean.
constexpr PageControlSpec kVideoSpecs[] = {
    {CSetupVideoIds::kLocatorSize, PageControlKind::Slider, "", 200, 500},
    {CSetupVideoIds::kUserMode, PageControlKind::DropList, "Home User|Orvix|Marrach"},
    {CSetupVideoIds::kDisplayMode, PageControlKind::DropList, "Original aspect Ratio|Stretched to output device"},
    {CSetupVideoIds::kRecordSize, PageControlKind::DropList, "Full Size|Half Size|Quarter Size"},
    {CSetupVideoIds::kRecordFormat, PageControlKind::DropList, "Uncompressed|DV Video"},
    {CSetupVideoIds::kAdrLines1, PageControlKind::Radio, "", 0, 0, 1},
    {CSetupVideoIds::kAdrLines2, PageControlKind::Radio, "", 0, 0, 1},
    {CSetupVideoIds::kAdrLines3, PageControlKind::Radio, "", 0, 0, 1},
};

}  // namespace

extern const DialogTemplate kSetupVideoTemplate{"IDD_SETUP_VIDEO", "Video", 250, 200, "Tahoma", 8, kVideoControls};

CSetupVideo::CSetupVideo(std::function<void()> redrawLocators)
    : CSetupPage(kSetupVideoTemplate, kVideoSpecs), m_redrawLocators(std::move(redrawLocators)) {
  Slider(kLocatorSize)->setTickInterval(50);
  Slider(kLocatorSize)->setTickPosition(QSlider::TicksBelow);
  connect(Slider(kLocatorSize), &QSlider::valueChanged, this, [this](int size) {
    // Until IsCreated() holds, a slider change neither touches the setting nor redraws, so
    // building the page cannot overwrite the stored size.
    if (!IsCreated()) return;
    g_globalSetupSettings.sizeOfLocators = size;
    if (m_redrawLocators) m_redrawLocators();
  });
}

// Tests upper limits rather than equality, so an unlisted scale still gets an entry: 0.3 fails the
// first test, passes the second and shows as entry 1, which OnOK then stores as exactly 0.5.
int CSetupVideo::RecordSizeEntry(float scale) {
  if (scale <= 0.25f) return 2;
  if (scale <= 0.5f) return 1;
  return 0;
}

void CSetupVideo::ShowSettings() {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  const VideoSettings& v = g_videoSettings;
  {
    // setValue would emit valueChanged, and the handler would write the setting back and redraw
    // the locators although the user moved nothing.
    const QSignalBlocker quiet(Slider(kLocatorSize));
    Slider(kLocatorSize)->setValue(g.sizeOfLocators);
  }
  SetChoice(kUserMode, g.userMode);
  SetChoice(kDisplayMode, v.videoDisplayAspect);
  SetChoice(kRecordSize, RecordSizeEntry(v.videoRecordScale));
  SetChoice(kRecordFormat, v.videoRecordFormat);
  SetChecked(kBurntIn, g.burntInTimecode);
  SetChecked(kBurntInAdr, g.burntInAdr != 0);
  // The setting counts lines from 1, the radio group from 0: 2 lines select button 1. A stored 0
  // is treated as 1 and a stored 5 as 3.
  SetRadioChoice(1, std::clamp(g.adrNumLines, 1, 3) - 1);
  SetChecked(kVideoActive, g.inVideoMode);
  SetChecked(kNoMedia, v.displayNoMedia);
  SetChecked(kMediaOffline, v.displayMediaOffline);
  SetChecked(kDvBothFields, true);
  SetChecked(kDualMonitor, g.useDualMonitorIfThere);
  SetChecked(kAvidFull, v.fullQualityAvidJpeg);
  SetText(kSoftEdits, QString::number(static_cast<int64_t>(g.autoFadeDuration.GetSamples())));
}

void CSetupVideo::OnInitDialog() {
  // Noted here and not in ShowSettings, so a reload query in between does not change the size that
  // Cancel returns to.
  m_locatorSizeAtOpen = g_globalSetupSettings.sizeOfLocators;
  ShowSettings();
}

int CSetupVideo::OnQuerySiblings(int wparam, int) {
  if (wparam == CSetupSheet::kReloadQuery) ShowSettings();
  return 0;
}

// The upper limit is the largest 32-bit signed value, so the cast to int32_t in OnOK loses
// nothing.
bool CSetupVideo::OnKillActive() { return ReadNumber(kSoftEdits, 0, 0x7FFFFFFF, &m_softEditSamples); }

void CSetupVideo::OnOK() {
  GlobalSetupSettings& g = g_globalSetupSettings;
  VideoSettings& v = g_videoSettings;
  g.sizeOfLocators = Slider(kLocatorSize)->value();
  // max(0, ...) stores the first entry when the list reports a negative index for no selection.
  g.userMode = std::max(0, Choice(kUserMode));
  g_editorSettings.viewEditingToolBar = Choice(kUserMode) == 1 ? 0 : 1;
  v.videoDisplayAspect = std::max(0, Choice(kDisplayMode));
  static constexpr float kScales[] = {1.0f, 0.5f, 0.25f};
  // The inverse of RecordSizeEntry; the clamp keeps a missing selection from indexing outside the
  // table.
  v.videoRecordScale = kScales[std::clamp(Choice(kRecordSize), 0, 2)];
  v.videoRecordFormat = std::max(0, Choice(kRecordFormat));
  g.burntInTimecode = Checked(kBurntIn);
  g.burntInAdr = Checked(kBurntInAdr) ? 1 : 0;
  g.adrNumLines = std::max(0, RadioChoice(1)) + 1;
  g.inVideoMode = Checked(kVideoActive);
  v.displayNoMedia = Checked(kNoMedia);
  v.displayMediaOffline = Checked(kMediaOffline);
  g.useDualMonitorIfThere = Checked(kDualMonitor);
  v.fullQualityAvidJpeg = Checked(kAvidFull);
  // The separate global repeats the setting and has to be updated together with it.
  g_fullQualityAvidJpeg = v.fullQualityAvidJpeg;
  g.autoFadeDuration = SAMPLE64(static_cast<int32_t>(m_softEditSamples));
}

void CSetupVideo::OnCancel() {
  // The setting must be restored before the callback runs, so that the redraw can read the old
  // size.
  g_globalSetupSettings.sizeOfLocators = m_locatorSizeAtOpen;
  if (m_redrawLocators) m_redrawLocators();
}
