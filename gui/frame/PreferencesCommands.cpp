// The main frame's preference commands: the two preference sheets, what is saved and
// applied after their OK, and the mixer link's set-up.
#include <QGuiApplication>

#include "base/Log.h"
#include "gui/dialogs/CSetupAudioCapture.h"
#include "gui/dialogs/CSetupCapture.h"
#include "gui/dialogs/CSetupKelso.h"
#include "gui/dialogs/GlobalSetupDlg.h"
#include "gui/dialogs/CSetupSheet.h"
#include "gui/dialogs/CSetupSkins.h"
#include "gui/dialogs/SetupSheets.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/CScrollerWindow.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/SetupToolCommands.h"
#include "engines/VAVEngine.h"
#include "gui/frame/TrackViewArea.h"
#include "gui/views/CVideoControlsDialog.h"
#include "gui/views/CVideoLocatorDialog.h"
#include "gui/views/DrawingColours.h"
#include "gui/frame/VideoViews.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/SecurityConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "video/DecklinkPresence.h"
#include "video/DecklinkVideoCache.h"

namespace {

/// The settings whose change the frame applies after a sheet's OK.
struct PreferenceValues {
  // The values are filled by position in Now(), so the order here must match the list there. Two
  // neighbouring fields of the same type that were swapped would still compile and would be
  // compared under the wrong name.
  bool inVideoMode, toolBar, captionBar, dualMonitor, fullQualityAvidJpeg;
  int userMode, sizeOfLocators, nudgeFrequency;
  int64_t autoFade;
  // Copies the live settings, because the sheets write to the same globals: a snapshot taken
  // before the dialog is the only record of the old values.
  static PreferenceValues Now() {
    const GlobalSetupSettings& g = g_globalSetupSettings;
    return {g.inVideoMode,      g_editorSettings.viewEditingToolBar != 0,
            g.viewCaptionBar,   g.useDualMonitorIfThere,
            g_videoSettings.fullQualityAvidJpeg, g.userMode,
            g.sizeOfLocators,   g.nudgeFrequency,
            g.autoFadeDuration.GetPtu()};
  }
};

}  // namespace

void CMainFrame::ApplyCaptionBarChange(bool on) {
  // A change of the window's flags hides it: it is shown again at once.
  setWindowFlag(Qt::FramelessWindowHint, !on);
  // With the caption the window ends up maximised; without it, it is only shown again and
  // repainted.
  if (on) {
    showMinimized();
    showMaximized();
  } else {
    show();
    update();
  }
}

void CMainFrame::OnGeneralPreferences() {
  auto* area = findChild<TrackViewArea*>();
  // The engine of the track view on screen is preferred; the global one serves when no track view
  // exists.
  EditEngine* engine = area != nullptr ? area->View().Engine() : EditEngine::Get();
  SetupSheetServices services;
  services.engine = engine;
  // The callback repeats these tests when it runs, since the video views may have changed while
  // the sheet was open.
  if (Video() != nullptr && Video()->Locators() != nullptr) {
    services.redrawLocators = [this] {
      if (Video() != nullptr && Video()->Locators() != nullptr) Video()->Locators()->UpdateLayout();
    };
  }
  if (engine != nullptr) services.tracks = engine->GetTracks();
  services.scrollerAccuracy = m_scrollerSamplesPerPixel;
  services.scrollerMapping = m_scrollerMapping;
  services.applyScrollers = [this, area, engine](const CSetupScrollers::Result& chosen) {
    // The frame keeps the choice even when no strips can be shown now, so the sheet opens with it
    // the next time. The strips themselves need the track view, an engine and scrollers switched
    // on.
    m_scrollerSamplesPerPixel = chosen.accuracy;
    m_scrollerMapping = chosen.mapping;
    if (area == nullptr || engine == nullptr || g_globalSetupSettings.usingScrollers == 0) return;
    // The ticked tracks take the strips, the others give theirs up.
    area->ShowTrackStrips(chosen.flags, chosen.accuracy);
  };
  // What OK applies; true when the card must start again for capture.
  const auto apply = [&](const CSetupSheet& sheet, const PreferenceValues& before, DecklinkVideoCache* card) {
    // The settings are saved before any of them is applied, whether or not a value changed.
    SaveGlobalSetupConfig();
    SaveEditorConfig();
    SaveVideoConfig();
    SaveSecurityConfig();
    SaveAudioEngineConfig();
    if (engine != nullptr) engine->SetNumberOfBackups(g_globalSetupSettings.numberOfBackups);
    ResetAutoSaveTimer();
    // The placeholder pictures again, as the video page now asks.
    SetupVideoCachePictures();
    // Taken after OK, when the globals hold the new values. Comparing it with the earlier snapshot
    // keeps costly work, such as making all playlists again, to real changes.
    const PreferenceValues after = PreferenceValues::Now();
    if (after.captionBar != before.captionBar) ApplyCaptionBarChange(after.captionBar);
    // Changes that need a new window layout are collected in this flag, so SetupWindows runs once
    // however many there are.
    bool relayout = after.captionBar != before.captionBar;
    if (after.dualMonitor != before.dualMonitor && Video() != nullptr) relayout = true;
    if (after.autoFade != before.autoFade && engine != nullptr) {
      LogMessage("General Preferences: the auto-fade length changed, the tracks' playlists are made again");
      engine->RecalculateAllPlaylists();
    }
    if (after.nudgeFrequency != before.nudgeFrequency && Video() != nullptr && Video()->Controls() != nullptr)
      Video()->Controls()->RestartRepeatTimer();
    // The tracks' picture decoders read the JPEG quality when they are attached.
    if (after.fullQualityAvidJpeg != before.fullQualityAvidJpeg && m_workers) m_workers->AttachTracksToEngine();
    if (CSetupSkins* skins = SkinsPageOf(sheet); skins != nullptr && skins->Confirmed()) {
      const int preset = g_skinsSettings.trackViewColourPreset;
      // Presets 2 and 3 are used as they are; any other number, such as 0 or 7, falls back to 1.
      SetDrawingColours(MakeSkinPageColours(preset == 2 || preset == 3 ? preset : 1));
      relayout = true;
    }
    const CSetupCapture* video = CapturePageOf(sheet);
    const CSetupAudioCapture* audio = AudioCapturePageOf(sheet);
    bool decklinkCapture = false;
    // A capture page that was never opened cannot have changed its choices. Either page leads to
    // the same call, so the choices are applied once even when both were shown.
    if ((video != nullptr && video->WasShown()) || (audio != nullptr && audio->WasShown()))
      decklinkCapture = ApplyCaptureChoices(TheAudioEngine().get());
    if (relayout) SetupWindows();
    // The locators are laid out after SetupWindows, so they work with the final window sizes.
    if (Video() != nullptr && Video()->Locators() != nullptr) Video()->Locators()->UpdateLayout();
    RequestDisplayUpdate(0xFFFFFFFFu, false);
    UpdateDiskSpaceDisplay();
    if (card != nullptr) PassDecklinkDisplaySettings(*card);
    // Capture from the card takes the card down: it is started again.
    return decklinkCapture;
  };
  // A newer card's output is held while the sheet is open, and started again after.
  DecklinkVideoCache* card = ProgramDecklinkCache();
  // Remembers whether holding the card means that it has to be started again, which applies after
  // Cancel as well.
  bool restartCard = card != nullptr && HoldDecklinkCard(*card);
  // Must come before the sheet is made and run, or the old values would already be overwritten.
  const PreferenceValues before = PreferenceValues::Now();
  std::unique_ptr<CSetupSheet> sheet = MakeGeneralPreferencesSheet(services, HasDecklinkVideoRender(), this);
  const bool ok = sheet->DoModal() == QDialog::Accepted;
  // apply stands on the left so that it always runs after OK. With the operands swapped, a
  // restartCard that is already true would skip it, and nothing would be saved or applied.
  if (ok) restartCard = apply(*sheet, before, card) || restartCard;
  // Whatever the answer: the mixer takes the engine's channel counts, a held card starts again.
  const Ptr<VAVEngine> audioEngine = TheAudioEngine();
  TellMixerChannelCounts(audioEngine.get());
  // This is outside the OK branch: a card held for the sheet starts again after Cancel too.
  if (card != nullptr && restartCard) RestartDecklinkCard(*card);
}

void CMainFrame::OnGlobalSetup() {
  auto* area = findChild<TrackViewArea*>();
  EditEngine* engine = area != nullptr ? area->View().Engine() : EditEngine::Get();
  SetupSheetServices services;
  services.engine = engine;
  if (Video() != nullptr && Video()->Locators() != nullptr) {
    services.redrawLocators = [this] {
      if (Video() != nullptr && Video()->Locators() != nullptr) Video()->Locators()->UpdateLayout();
    };
  }
  // As in OnGeneralPreferences, the old values are copied before the sheet can change them.
  const PreferenceValues before = PreferenceValues::Now();
  std::unique_ptr<CSetupSheet> sheet = MakeGlobalSetupSheet(services, this);
  // No card is held for this sheet, so Cancel has nothing to undo and leaves at once.
  if (sheet->DoModal() != QDialog::Accepted) return;
  SaveGlobalSetupConfig();
  SaveEditorConfig();
  SaveVideoConfig();
  SaveSecurityConfig();
  if (engine != nullptr) engine->SetNumberOfBackups(g_globalSetupSettings.numberOfBackups);
  ResetAutoSaveTimer();
  SetupVideoCachePictures();
  if (area != nullptr) area->View().SetFixedPlayHeadMode(g_editorSettings.inFixedHeadMode);
  // The capture choices are applied only when their page was opened.
  if (const CSetupCapture* video = CapturePageOf(*sheet); video != nullptr && video->WasShown())
    ApplyCaptureChoices(TheAudioEngine().get());
  const PreferenceValues after = PreferenceValues::Now();
  if (after.captionBar != before.captionBar) ApplyCaptionBarChange(after.captionBar);
  // Any of these five changes needs the windows laid out again, and one call to SetupWindows
  // covers them all.
  if (after.inVideoMode != before.inVideoMode || after.userMode != before.userMode || after.toolBar != before.toolBar ||
      after.sizeOfLocators != before.sizeOfLocators || after.captionBar != before.captionBar) {
    // A new locator size is laid out first, so that SetupWindows finds the locators in their new
    // size.
    if (after.sizeOfLocators != before.sizeOfLocators && Video() != nullptr && Video()->Locators() != nullptr)
      Video()->Locators()->UpdateLayout();
    SetupWindows();
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

// The single dialog follows the same pattern as the sheets, a snapshot, OK, save and compare, but
// saves only the global set-up. Of its changes, only the video mode and the user mode lead to a
// new layout.
void CMainFrame::OnGlobalSetupDialog() {
  const PreferenceValues before = PreferenceValues::Now();
  GlobalSetupDlg dialog(this);
  if (dialog.DoModal() != QDialog::Accepted) return;
  SaveGlobalSetupConfig();
  ResetAutoSaveTimer();
  const PreferenceValues after = PreferenceValues::Now();
  if (after.inVideoMode != before.inVideoMode || after.userMode != before.userMode) SetupWindows();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

void CMainFrame::OnSetupKelso() {
  CSetupKelso dialog(this);
  // The result is not needed here: Confirmed() is asked below whether the dialog was accepted.
  dialog.DoModal();
  // Switching the link off leaves a connection as it is.
  if (dialog.Confirmed() && g_globalSetupSettings.useKelsoProtocol && m_connectMixerLink) m_connectMixerLink();
}
