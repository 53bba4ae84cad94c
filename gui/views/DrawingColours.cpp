// The four colour presets, the active colours and the drawing switches.
#include "gui/views/DrawingColours.h"

#include <mutex>

#include "base/Log.h"
#include "runtime/ConfigSections.h"
#include "timeline/edit/EditEngine.h"

namespace {

constexpr DrawingColourValues kPreset1 = {
    0xFF585868, 0xFF303040, 0xFF89D37E, 0xFF383848, 0xFFA5C8E6, 0xFF000000, 0xFFCEFD2F, 0xFFFF0000,
    0x80000000, 0xFFD0D0E0, 0xFFFDDCDC, 0xFFFFFF00, 0xFFF8F8F8, 0xFFF8F8F8, 0xFFA8C8F8, 0xFF000000,
    0xFF0000FF, 0x00000000, 0xFFFF0000, 0xFF909090, 0xFFF0F0F0, 0xFFFF0000, 0xFFF6F6C4, 0xFFF8F878,
    0xFFF81848, 0xFFF3F31D, 0xFFD7CF59, 0x3C000000, 0xFFCB5878, 90};

// The active colours: written whole by an installation on the GUI thread, read by the
// drawing passes.
DrawingColourValues g_active = kPreset1;
DrawingSwitches g_switches;
std::mutex g_installedLock;
Ptr<EditEngineDrawingColours> g_installed;

}  // namespace

EditEngineDrawingColours::EditEngineDrawingColours() : DrawingColourValues(kPreset1) {}
EditEngineDrawingColours::~EditEngineDrawingColours() = default;

EditEngineDrawingColours2::EditEngineDrawingColours2() {
  selectedVideoTrackColour = 0xFF595868;
  selectedTrackColour = 0xFF595868;
  trackColour = 0xFF000000;
  videoTrackColour = 0xFF000000;
}
EditEngineDrawingColours2::~EditEngineDrawingColours2() = default;

EditEngineDrawingColours3::EditEngineDrawingColours3() {
  selectedTrackColour = 0xFFD2D2D2;
  trackColour = 0xFFAAAAAA;
  selectedVideoTrackColour = 0xFFAFCDDC;
  videoTrackColour = 0xFFAAAAAA;
  currentTrackTextColour = 0xFF828282;
  selectedTrackTextColour = 0xFF828282;
  trackTextColour = 0xFFE6E6E6;
}
EditEngineDrawingColours3::~EditEngineDrawingColours3() = default;

EditEngineDrawingColours4::EditEngineDrawingColours4() {
  selectedTrackColour = 0xFFCAD0D6;
  trackColour = 0xFFABB1B7;
  selectedVideoTrackColour = 0xFFCAD0D6;
  videoTrackColour = 0xFFABB1B7;
  clipBorderColour = 0xFF324C80;
  selectedClipBorderColour = 0xFF6E1E32;
  profileColour = 0xFFFDEEF2;
  syncPointColour = 0xFF323232;
  currentTrackTextColour = 0xFF1491EB;
  selectedTrackTextColour = 0xFF465A6E;
  trackTextColour = 0xFFE6E6E6;
  clipTextColour = 0xFF141414;
  playheadColour = 0xFF3C9BFF;
  playheadShadowColour = 0x96000000;
  recordColour = 0xFFFF3737;
  trackBorderColour = 0xFF000000;
  selectedClipColour = 0xFFEC668C;
  profileAlpha = 130;
}
EditEngineDrawingColours4::~EditEngineDrawingColours4() = default;

const DrawingColourValues& ActiveDrawingColours() { return g_active; }
DrawingSwitches& ActiveDrawingSwitches() { return g_switches; }

void SetDrawingColours(const Ptr<EditEngineDrawingColours>& colours) {
  if (!colours) {
    LogMessage("EditEngine::SetDrawingColours - Invalid newColours given");
    return;
  }
  std::lock_guard<std::mutex> lock(g_installedLock);
  g_installed = colours;
  g_active = static_cast<const DrawingColourValues&>(*colours);
}

Ptr<EditEngineDrawingColours> GetDrawingColours() {
  std::lock_guard<std::mutex> lock(g_installedLock);
  return g_installed;
}

Ptr<EditEngineDrawingColours> MakeTrackViewColours(int32_t preset) {
  switch (preset) {
    case 2: return Ptr<EditEngineDrawingColours>(new EditEngineDrawingColours2());
    case 3: return Ptr<EditEngineDrawingColours>(new EditEngineDrawingColours3());
    case 4: return Ptr<EditEngineDrawingColours>(new EditEngineDrawingColours4());
    default: return Ptr<EditEngineDrawingColours>(new EditEngineDrawingColours());
  }
}

Ptr<EditEngineDrawingColours> MakeSkinPageColours(int32_t preset) {
  return MakeTrackViewColours(preset == 4 ? 1 : preset);
}

int32_t StoredColourPreset() { return g_skinsSettings.trackViewColourPreset; }

void LoadDrawingSwitches(EditEngine* engine) {
  const EditorSettings& e = g_editorSettings;
  g_switches.viewProfilesInClip = e.viewProfilesInClip != 0;
  g_switches.profilesDoubleSided = e.profilesInClipAreDoubleSided != 0;
  g_switches.profilesAsLine = e.viewProfilesInClipAsLine != 0;
  g_switches.showLayerInformation = e.tracksShowLayerInformation != 0;
  g_switches.showGroupEditInformation = e.showEditInformationInGroupedClips != 0;
  g_switches.playheadOverClips = e.tracksShowLayerInformation != 0 ? e.playHeadIsOverClips != 0 : true;
  if (engine != nullptr) engine->SetShowLayerInformation(e.tracksShowLayerInformation != 0);
}

void ApplyDrawingAccuracy(int32_t sliderPosition) {
  const int32_t a = 100 - sliderPosition;
  g_switches.minClipHeightForProfile = a / 5 + 5;
  g_switches.minClipWidthForProfile = a / 4 + 3;
}
