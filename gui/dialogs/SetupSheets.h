// The two preference sheets and what their pages are given.
//
// "General Preferences": Options, Projects, Scrollers, Playback, Video Capture, Audio
// Capture, Skins, and Watermark last when the card's video renderer is installed.
// "Quillon Global Setup": Editor Display, Console, Projects, Video, Video Capture, CD,
// Skins, Presets.
#pragma once

#include <functional>
#include <memory>

#include "base/Ptr.h"
#include "gui/dialogs/CSetupScrollers.h"
#include "timeline/model/VTrack.h"

class CSetupSheet;
class EditEngine;
class QWidget;

/// What the opener hands to the pages; every member may be empty (safe mode has none).
struct SetupSheetServices {
  std::function<void()> redrawLocators;  // the locator window draws at the current size
  EditEngine* engine = nullptr;
  Ptr<TrackList> tracks;
  int scrollerAccuracy = 0;
  int scrollerMapping = 0;
  CSetupScrollers::Apply applyScrollers;
};

std::unique_ptr<CSetupSheet> MakeGeneralPreferencesSheet(const SetupSheetServices& services, bool withWatermark,
                                                         QWidget* parent = nullptr);
std::unique_ptr<CSetupSheet> MakeGlobalSetupSheet(const SetupSheetServices& services, QWidget* parent = nullptr);

/// The pages of a sheet that report back to the opener (null when absent or not shown).
class CSetupSkins;
class CSetupCapture;
class CSetupAudioCapture;
CSetupSkins* SkinsPageOf(const CSetupSheet& sheet);
CSetupCapture* CapturePageOf(const CSetupSheet& sheet);
CSetupAudioCapture* AudioCapturePageOf(const CSetupSheet& sheet);
