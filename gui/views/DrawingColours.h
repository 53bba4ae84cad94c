// The colours and switches every timeline drawing pass reads.
//
// A colour set is one of four classes (four presets). Installing a set copies its
// colours into the process-wide active colours that the drawing code reads on every
// pass, without a lock (installation runs on the GUI thread). The switches come from
// the "Editor" settings and the display setup pages; the three fonts from the track
// view's drawer.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "gui/draw/TextRecord.h"

class EditEngine;

/// The thirty values of a colour set, in their stored order.
struct DrawingColourValues {
  uint32_t selectedTrackColour;
  uint32_t trackColour;
  uint32_t selectedVideoTrackColour;
  uint32_t videoTrackColour;
  uint32_t currentTrackColour;
  uint32_t clipBorderColour;
  uint32_t selectedClipBorderColour;
  uint32_t rangeMarkerColour;
  uint32_t rangeEdgeColour;
  uint32_t profileColour;
  uint32_t recordLevelColour;
  uint32_t syncPointColour;
  uint32_t currentTrackTextColour;
  uint32_t selectedTrackTextColour;
  uint32_t trackTextColour;
  uint32_t clipTextColour;
  uint32_t playheadColour;
  uint32_t playheadShadowColour;
  uint32_t recordColour;
  uint32_t trackBorderColour;
  uint32_t trackBorderLightColour;
  uint32_t linkGroupBorderColour;
  uint32_t spareColour;
  uint32_t locatorColour;
  uint32_t selectedClipColour;
  uint32_t mediaLessClipColour;
  uint32_t selectedTapeClipColour;
  uint32_t rangeShadeColour;
  uint32_t markedClipColour;
  int32_t profileAlpha;
};

/// Preset 1; the other presets derive and overwrite some values in their constructors.
class EditEngineDrawingColours : public VObject, public DrawingColourValues {
 public:
  EditEngineDrawingColours();
  ~EditEngineDrawingColours() override;
  const char* GetClassName() const override { return "EditEngineDrawingColours"; }
};

class EditEngineDrawingColours2 : public EditEngineDrawingColours {
 public:
  EditEngineDrawingColours2();
  ~EditEngineDrawingColours2() override;
  const char* GetClassName() const override { return "EditEngineDrawingColours2"; }
};

class EditEngineDrawingColours3 : public EditEngineDrawingColours {
 public:
  EditEngineDrawingColours3();
  ~EditEngineDrawingColours3() override;
  const char* GetClassName() const override { return "EditEngineDrawingColours3"; }
};

class EditEngineDrawingColours4 : public EditEngineDrawingColours {
 public:
  EditEngineDrawingColours4();
  ~EditEngineDrawingColours4() override;
  const char* GetClassName() const override { return "EditEngineDrawingColours4"; }
};

/// The drawing switches and fonts.
struct DrawingSwitches {
  std::atomic<bool> viewProfilesInClip{true};
  std::atomic<bool> profilesDoubleSided{true};
  std::atomic<bool> profilesAsLine{true};
  std::atomic<bool> showLayerInformation{false};
  std::atomic<bool> playheadOverClips{true};
  std::atomic<bool> showGroupEditInformation{true};
  std::atomic<int32_t> minClipHeightForProfile{11};
  std::atomic<int32_t> minClipWidthForProfile{11};
  FontHandle textFont;
  FontHandle smallTextFont;
  FontHandle rulerFont;
};

/// The active colours (Preset 1 until a set is installed).
const DrawingColourValues& ActiveDrawingColours();
DrawingSwitches& ActiveDrawingSwitches();

/// Installs a set: keeps a reference to it and copies its values into the active
/// colours. A null set is logged and changes nothing.
void SetDrawingColours(const Ptr<EditEngineDrawingColours>& colours);
/// The installed set.
Ptr<EditEngineDrawingColours> GetDrawingColours();

/// The set the track view installs for the "trackViewColourPreset" number (2, 3, 4;
/// Preset 1 for any other number).
Ptr<EditEngineDrawingColours> MakeTrackViewColours(int32_t preset);
/// The set the skins page installs (2, 3; Preset 1 for any other number).
Ptr<EditEngineDrawingColours> MakeSkinPageColours(int32_t preset);
/// Reads "trackViewColourPreset" (section "Skins", default 3).
int32_t StoredColourPreset();

/// The switches read from the "Editor" settings: the profile switches, the layer
/// information (also set on the engine when given) and the playhead rule.
void LoadDrawingSwitches(EditEngine* engine);
/// The profile thresholds for a drawing-accuracy slider position (0..100).
void ApplyDrawingAccuracy(int32_t sliderPosition);
