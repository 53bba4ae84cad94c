/*
 * Rules worked out from the values passed in, whose results the caller carries out. Only
 * ReelcaseStopper keeps state between calls: Next takes the transport's facts at a moment and
 * remembers the frame aimed at, when it last acted and which play it has already stopped.
 */
#include "gui/frame/FrameCoreRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

uint32_t ClipColourFromRgb(int red, int green, int blue) {
  // Clamping keeps a value from spilling into the neighbouring channel: 300, -5, 16 gives
  // 0xFFFF0010.
  const auto channel = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return 0xFF000000u | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

int ThresholdPromptValue(float level) {
  // Converting NaN or infinity to int is undefined, so such a level shows as 0.
  if (!std::isfinite(level)) return 0;
  return int(std::trunc(double(level) * 100.0));
}

float ThresholdFromPrompt(int value) { return float(value) / 100.0f; }

ProjectFolderChoice ProjectFolderToShow(bool haveProjectInfo, const std::u16string& projectPath,
                                        const std::string& nativePath) {
  ProjectFolderChoice choice;
  if (!haveProjectInfo) {
    choice.warning = u"Error - no project info";
    return choice;
  }
  if (projectPath.empty()) {
    choice.warning = u"Project is not associated with a filename";
    return choice;
  }
  const std::filesystem::path file(nativePath);
  if (nativePath.empty() || !file.is_absolute()) {
    choice.warning = u"The project's folder is on no drive of this machine";
    return choice;
  }
  std::error_code ec;
  const std::filesystem::path folder = file.parent_path();
  // The error_code overload does not throw, so a folder that cannot be examined ends in the
  // warning too.
  if (!std::filesystem::is_directory(folder, ec)) {
    choice.warning = u"The project's folder does not exist";
    return choice;
  }
  choice.folder = folder.string();
  return choice;
}

ReelcaseStopper::Step ReelcaseStopper::Next(const Facts& facts) {
  Step step;
  const int64_t watched = facts.nowMs - m_watchStartMs;
  if (!facts.playing) {
    m_stoppedPlayStart.reset();
    // A creep step needs 46 to 249 ms since the last stop or step, and 1 to 7 frames to go. With
    // the stop at 100 and the head at 97, the steps go to 98, 99 and 100, where the distance is 0.
    if (!m_programmedStop || !facts.inch || watched < 46 || watched > 249) return step;
    const int32_t distance = *m_programmedStop - facts.currentFrame;
    if (distance < 1 || distance > 7) return step;
    char line[128];
    std::snprintf(line, sizeof line, "Programmed stop: %d ms Want %d got %d %d", int(watched), int(*m_programmedStop),
                  int(facts.currentFrame), int(distance));
    m_watchStartMs = facts.nowMs;
    step.kind = Step::Kind::LocateTo;
    step.frame = facts.currentFrame + 1;
    step.log = line;
    return step;
  }
  if (facts.nowMs - facts.playStartMs < kSettleMs) return step;
  if (m_stoppedPlayStart && *m_stoppedPlayStart == facts.playStartMs) return step;
  // A clip ending at 101 triggers from frame 97 (4 < 5) and aims at 100. The clip end goes before
  // any locator.
  if (facts.topClipKind && *facts.topClipKind == 1 && facts.topClipEndFrame - facts.currentFrame < kClipEndFrames) {
    m_programmedStop = facts.topClipEndFrame - 1;
    step.log = "Orvix Reelcase - Stopping";
  } else {
    for (const int32_t locator : facts.locatorFrames) {
      // Only the first locator ahead counts; the break below ends the search whether or not it is
      // near enough.
      if (locator <= facts.currentFrame) continue;
      if (locator - facts.currentFrame < kLocatorFrames) {
        m_programmedStop = locator;
        step.log = "Orvix Reelcase - Stopping because of locator";
      }
      break;
    }
    if (step.log.empty()) return step;
  }
  m_watchStartMs = facts.nowMs;
  m_stoppedPlayStart = facts.playStartMs;
  step.kind = Step::Kind::Stop;
  return step;
}

WindowlessExit DecideWindowlessExit(const WindowlessExitFacts& facts, const std::function<bool()>& save) {
  if (!facts.modified) return WindowlessExit::Exit;
  // save stands last, so it runs only once the other conditions hold.
  if (facts.readOnly || !facts.hasFile || !facts.saveAllowedNow || !save || !save()) return WindowlessExit::Refused;
  return WindowlessExit::SavedThenExit;
}
