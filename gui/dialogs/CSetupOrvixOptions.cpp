/*
 * Edits clip profile, locator and nudge options, which take effect at three different moments. The
 * locator size goes into the settings with each slider move and is redrawn at once, so
 * OnInitDialog remembers the old size for OnCancel. The nudge size goes straight to the engine
 * when its time entry is accepted. The check boxes and the repeat rate wait for OnOK, and the rate
 * must first pass OnKillActive, which leaves the checked number in m_repeatRate.
 */
#include "gui/dialogs/CSetupOrvixOptions.h"

#include <QAbstractButton>
#include <QSlider>

#include "gui/dialogs/CSetupSheet.h"
#include "gui/views/DrawingColours.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {

using CSetupOrvixOptionsIds = CSetupOrvixOptions;
constexpr ControlTemplate kOptionsControls[] = {
    {ControlKind::CheckBox, CSetupOrvixOptionsIds::kProfiles, "View Profiles in Clips", 10, 8, 200, 10},
    {ControlKind::CheckBox, CSetupOrvixOptionsIds::kDoubleSided, "Clip Profiles Are Double Sided", 10, 21, 200, 10},
    {ControlKind::CheckBox, CSetupOrvixOptionsIds::kAsLines, "Display Profiles as Lines (at Sample Level)", 10, 34, 200, 10},
    {ControlKind::CheckBox, CSetupOrvixOptionsIds::kDropAtStamp, "Drop Broadcast Wave File at Embedded Timecode", 10, 47, 220, 10},
    {ControlKind::Label, -1, "Size of Locators:", 10, 64, 70, 10},
    {ControlKind::Frame, CSetupOrvixOptionsIds::kLocatorSize, "", 80, 62, 150, 14},
    {ControlKind::Label, -1, "Small", 80, 78, 30, 10},
    {ControlKind::Label, -1, "Medium", 140, 78, 30, 10},
    {ControlKind::Label, -1, "Large", 205, 78, 30, 10},
    {ControlKind::Label, -1, "Nudge Size:", 10, 96, 50, 10},
    {ControlKind::Label, CSetupOrvixOptionsIds::kNudgeText, "00:00:00:00", 80, 96, 70, 10},
    {ControlKind::PushButton, CSetupOrvixOptionsIds::kSetNudge, "Set", 160, 94, 40, 14},
    {ControlKind::Label, -1, "Nudge Repeat Rate (ms):", 10, 116, 90, 10},
    {ControlKind::Edit, CSetupOrvixOptionsIds::kRepeatRate, "", 110, 114, 40, 12},
};
// The slider cannot show a locator size outside 200 to 500; Qt clamps what it is given.
constexpr PageControlSpec kOptionsSpecs[] = {{CSetupOrvixOptionsIds::kLocatorSize, PageControlKind::Slider, "", 200, 500}};

}  // namespace

extern const DialogTemplate kSetupOrvixOptionsTemplate{"IDD_SETUP_ORVIX_OPTIONS", "Options", 250, 140, "Tahoma", 8,
                                                kOptionsControls};

CSetupOrvixOptions::CSetupOrvixOptions(std::function<void()> redrawLocators, EditEngine* engine)
    : CSetupPage(kSetupOrvixOptionsTemplate, kOptionsSpecs), m_redrawLocators(std::move(redrawLocators)),
      m_engine(engine) {
  Slider(kLocatorSize)->setTickInterval(50);
  Slider(kLocatorSize)->setTickPosition(QSlider::TicksBelow);
  connect(Slider(kLocatorSize), &QSlider::valueChanged, this, [this](int size) {
    // Until the page has been shown, the slider does not yet stand for the stored size, so its
    // changes must not reach the settings.
    if (!IsCreated()) return;
    g_globalSetupSettings.sizeOfLocators = size;
    if (m_redrawLocators) m_redrawLocators();
  });
  connect(static_cast<QAbstractButton*>(Control(kSetNudge)), &QAbstractButton::clicked, this, [this] { OnSetNudge(); });
}

// Also runs on a reload query, and so leaves out the locator slider and the nudge text, which
// OnInitDialog fills separately.
void CSetupOrvixOptions::ShowSettings() {
  SetChecked(kProfiles, g_editorSettings.viewProfilesInClip != 0);
  SetChecked(kDoubleSided, g_editorSettings.profilesInClipAreDoubleSided != 0);
  SetChecked(kAsLines, g_editorSettings.viewProfilesInClipAsLine != 0);
  SetChecked(kDropAtStamp, g_globalSetupSettings.dropBroadcastWavesToTimecode);
  SetText(kRepeatRate, QString::number(g_globalSetupSettings.nudgeFrequency));
}

void CSetupOrvixOptions::ShowNudge() {
  // Without an engine the text shows the length of one frame. g_pTimeDomain must be set by then,
  // as it is used unchecked here and for the formatting.
  SAMPLE64 nudge = m_engine != nullptr ? m_engine->GetNudgeSize() : SAMPLE64(PTU(g_pTimeDomain->GetPtuPerFrame()));
  char16_t text[64] = {};
  FormatTimeString(nudge, text, *g_pTimeDomain, true);
  SetText(kNudgeText, QString::fromStdU16String(text));
}

void CSetupOrvixOptions::OnInitDialog() {
  // Taken from the settings, not from the slider, so Cancel restores the exact number even if the
  // slider had to clamp it.
  m_locatorSizeAtOpen = g_globalSetupSettings.sizeOfLocators;
  {
    // Activate() marks the page as created before calling OnInitDialog, so the guard in the
    // slider's handler no longer holds it back. Unblocked, a stored 150 would be clamped to 200
    // and written into the settings just by opening the page.
    const QSignalBlocker quiet(Slider(kLocatorSize));
    Slider(kLocatorSize)->setValue(g_globalSetupSettings.sizeOfLocators);
  }
  ShowNudge();
  ShowSettings();
}

int CSetupOrvixOptions::OnQuerySiblings(int wparam, int) {
  if (wparam == CSetupSheet::kReloadQuery) ShowSettings();
  return 0;
}

void CSetupOrvixOptions::OnSetNudge() {
  if (m_engine == nullptr) return;
  SAMPLE64 time = m_engine->GetNudgeSize();
  bool flag = false, asked = false;
  // A false result leaves the engine's nudge size and the text as they were.
  if (!GetUserTime(u"Select the nudge size", &time, &flag, 0, 0, &asked)) return;
  m_engine->SetNudgeSize(time);
  ShowNudge();
}

// A refused entry leaves m_repeatRate unchanged and keeps the user on the page.
bool CSetupOrvixOptions::OnKillActive() { return ReadNumber(kRepeatRate, 0, 5000, &m_repeatRate); }

void CSetupOrvixOptions::OnOK() {
  g_globalSetupSettings.sizeOfLocators = Slider(kLocatorSize)->value();
  g_editorSettings.viewProfilesInClip = Checked(kProfiles) ? 1 : 0;
  g_editorSettings.profilesInClipAreDoubleSided = Checked(kDoubleSided) ? 1 : 0;
  g_globalSetupSettings.dropBroadcastWavesToTimecode = Checked(kDropAtStamp);
  // Uses the number OnKillActive parsed, not the edit's text, so that check has to run before
  // OnOK.
  g_globalSetupSettings.nudgeFrequency = m_repeatRate;
  g_editorSettings.viewProfilesInClipAsLine = Checked(kAsLines) ? 1 : 0;
  DrawingSwitches& d = ActiveDrawingSwitches();
  d.viewProfilesInClip = g_editorSettings.viewProfilesInClip != 0;
  d.profilesDoubleSided = g_editorSettings.profilesInClipAreDoubleSided != 0;
  d.profilesAsLine = g_editorSettings.viewProfilesInClipAsLine != 0;
}

// The setting goes back before the redraw, since the locators are drawn at the size it holds.
void CSetupOrvixOptions::OnCancel() {
  g_globalSetupSettings.sizeOfLocators = m_locatorSizeAtOpen;
  if (m_redrawLocators) m_redrawLocators();
}
