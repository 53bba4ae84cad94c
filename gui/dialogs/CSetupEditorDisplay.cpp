/*
 * Moves the editor's drawing options between the global settings and a page of check boxes with
 * one slider. Values travel in two steps, from the settings into m_fields and from there into the
 * controls: the constructor takes the copy, the first showing displays it, and a reload query does
 * both. OnOK goes the other way without m_fields: it reads the controls, writes the settings, then
 * derives the drawing switches from what it has just written, so that order has to stay. The
 * slider runs opposite to the stored accuracy, a low stored number standing at the "Detailed" end.
 */
#include "gui/dialogs/CSetupEditorDisplay.h"

#include <QSlider>
#include <algorithm>

#include "gui/dialogs/CSetupSheet.h"
#include "gui/views/DrawingColours.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {

using CSetupEditorDisplayIds = CSetupEditorDisplay;
// The accuracy entry is a Frame, which marks a place: CSetupPage puts a slider there because
// kEditorDisplaySpecs holds the same id. Labels the code never addresses carry -1.
constexpr ControlTemplate kEditorDisplayControls[] = {
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kCaptionBar, "View Windows Caption Bar", 10, 8, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kProfiles, "View Profiles in clips", 10, 21, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kDoubleSided, "Clip profiles are double sided", 10, 34, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kFixedHead, "Fix play head", 10, 47, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kLayering, "Tracks show layering information", 10, 60, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kToolBar, "View Editing Toolbar", 10, 73, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kGroupedInfo, "Show Edit information in grouped clips", 10, 86, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kPlayHeadOver, "Playhead overlays clips", 10, 99, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kScrollerFollows, "Change the active scroller with track selection", 10, 112, 220, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kDissolveCurves, "Display dissolve curves in clip", 10, 125, 200, 10},
    {ControlKind::CheckBox, CSetupEditorDisplayIds::kRightMouse, "Change track selection while right mouse button is pressed", 10, 138,
     240, 10},
    {ControlKind::Label, -1, "Display:", 10, 156, 40, 10},
    {ControlKind::Label, -1, "Performance", 50, 170, 50, 10},
    {ControlKind::Label, -1, "Detailed", 200, 170, 40, 10},
    {ControlKind::Frame, CSetupEditorDisplayIds::kAccuracy, "", 50, 154, 190, 14},
};
// The range 0 to 100 has to agree with the 100 that CopySettings and OnOK subtract from.
constexpr PageControlSpec kEditorDisplaySpecs[] = {{CSetupEditorDisplayIds::kAccuracy, PageControlKind::Slider, "", 0, 100}};

}  // namespace

// A const at namespace scope is private to its file by default; `extern` gives the template a name
// that other files can link to.
extern const DialogTemplate kSetupEditorDisplayTemplate{"IDD_SETUP_EDITOR_DISPLAY", "Editor Display", 250, 185, "Tahoma", 8,
                                                 kEditorDisplayControls};

// The base constructor has to build the controls before Slider() can find one. The result is not
// checked, so the control table and the specs must both keep kAccuracy. The engine is borrowed and
// may be null.
CSetupEditorDisplay::CSetupEditorDisplay(EditEngine* engine)
    : CSetupPage(kSetupEditorDisplayTemplate, kEditorDisplaySpecs), m_engine(engine) {
  Slider(kAccuracy)->setTickInterval(1);
  CopySettings();
}

void CSetupEditorDisplay::CopySettings() {
  const EditorSettings& e = g_editorSettings;
  m_fields.captionBar = g_globalSetupSettings.viewCaptionBar;
  m_fields.profiles = e.viewProfilesInClip != 0;
  m_fields.doubleSided = e.profilesInClipAreDoubleSided != 0;
  m_fields.fixedHead = e.inFixedHeadMode;
  m_fields.layering = e.tracksShowLayerInformation != 0;
  m_fields.toolBar = e.viewEditingToolBar != 0;
  m_fields.groupedInfo = e.showEditInformationInGroupedClips != 0;
  m_fields.playHeadOver = e.playHeadIsOverClips != 0;
  m_fields.scrollerFollows = g_globalSetupSettings.changeScrollersWithTrack != 0;
  m_fields.dissolveCurves = e.displayDissolveCurvesInClip;
  m_fields.rightMouse = e.changeTrackSelectionOnRightMouseMove;
  // Mirrored, so that less accuracy number means further right: a stored 30 puts the slider at 70,
  // and OnOK turns 70 back into 30. A stored value outside the range is clamped first, so 130
  // counts as 100 and shows at 0.
  m_fields.accuracyPosition = 100 - std::clamp(e.drawingAccuracy, 0, 100);
}

void CSetupEditorDisplay::ShowFields() {
  SetChecked(kCaptionBar, m_fields.captionBar);
  SetChecked(kProfiles, m_fields.profiles);
  SetChecked(kDoubleSided, m_fields.doubleSided);
  SetChecked(kFixedHead, m_fields.fixedHead);
  SetChecked(kLayering, m_fields.layering);
  SetChecked(kToolBar, m_fields.toolBar);
  SetChecked(kGroupedInfo, m_fields.groupedInfo);
  SetChecked(kPlayHeadOver, m_fields.playHeadOver);
  SetChecked(kScrollerFollows, m_fields.scrollerFollows);
  SetChecked(kDissolveCurves, m_fields.dissolveCurves);
  SetChecked(kRightMouse, m_fields.rightMouse);
  Slider(kAccuracy)->setValue(m_fields.accuracyPosition);
}

void CSetupEditorDisplay::OnInitDialog() { ShowFields(); }

// Reloading replaces whatever the user has changed on this page but not yet stored. The result
// stays 0 because a non-zero answer would end the round before the remaining siblings are asked.
int CSetupEditorDisplay::OnQuerySiblings(int wparam, int) {
  if (wparam == CSetupSheet::kReloadQuery) {
    CopySettings();
    ShowFields();
  }
  return 0;
}

void CSetupEditorDisplay::OnOK() {
  EditorSettings& e = g_editorSettings;
  g_globalSetupSettings.viewCaptionBar = Checked(kCaptionBar);
  e.viewProfilesInClip = Checked(kProfiles) ? 1 : 0;
  e.profilesInClipAreDoubleSided = Checked(kDoubleSided) ? 1 : 0;
  e.inFixedHeadMode = Checked(kFixedHead);
  e.tracksShowLayerInformation = Checked(kLayering) ? 1 : 0;
  e.viewEditingToolBar = Checked(kToolBar) ? 1 : 0;
  e.showEditInformationInGroupedClips = Checked(kGroupedInfo) ? 1 : 0;
  e.playHeadIsOverClips = Checked(kPlayHeadOver) ? 1 : 0;
  g_globalSetupSettings.changeScrollersWithTrack = Checked(kScrollerFollows) ? 1 : 0;
  e.displayDissolveCurvesInClip = Checked(kDissolveCurves);
  e.changeTrackSelectionOnRightMouseMove = Checked(kRightMouse);
  e.drawingAccuracy = 100 - Slider(kAccuracy)->value();
  // Both limits grow with the stored number, in whole-number division: 0 gives height 5 and width
  // 3, 30 gives 11 and 10, 100 gives 25 and 28. Towards "Detailed", smaller clips therefore still
  // qualify for a profile.
  e.minClipHeightForProfile = e.drawingAccuracy / 5 + 5;
  e.minClipWidthForProfile = e.drawingAccuracy / 4 + 3;
  // The drawing takes the options in its own order; with layering off the play head
  // counts as over the clips whatever the box says.
  DrawingSwitches& d = ActiveDrawingSwitches();
  d.viewProfilesInClip = e.viewProfilesInClip != 0;
  d.profilesDoubleSided = e.profilesInClipAreDoubleSided != 0;
  // This page has no box for drawing profiles as lines; the setting is passed on as it stands.
  d.profilesAsLine = e.viewProfilesInClipAsLine != 0;
  d.showLayerInformation = e.tracksShowLayerInformation != 0;
  if (m_engine != nullptr) m_engine->SetShowLayerInformation(e.tracksShowLayerInformation != 0);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  // With layering on, the box decides; with it off, the switch is true even for a cleared box. The
  // stored setting keeps the box's own value, so the user's choice counts again once layering is
  // back on.
  d.playheadOverClips = e.tracksShowLayerInformation == 0 || e.playHeadIsOverClips != 0;
  d.showGroupEditInformation = e.showEditInformationInGroupedClips != 0;
  d.minClipHeightForProfile = e.minClipHeightForProfile;
  d.minClipWidthForProfile = e.minClipWidthForProfile;
}
