// Small rules of the main frame's commands, kept apart from the window so that they
// can be checked alone: the colour a clip is given from the colour chooser, the
// threshold prompts' values, the folder the project is shown in, and the Reelcase
// programmed stop that halts the transport at the end of a picture reel.
//
// No Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// A clip colour (0xFFRRGGBB) from the chooser's red, green and blue.
uint32_t ClipColourFromRgb(int red, int green, int blue);

/// The threshold prompts show a level as hundredths (0.2 shows as 20, truncated
/// towards zero) and take the answer back the same way.
int ThresholdPromptValue(float level);
float ThresholdFromPrompt(int value);
/// The longest lead-in a threshold recording may keep in front of its trigger, in
/// seconds: every armed input holds the whole lead-in in memory while it waits.
constexpr int kLongestThresholdLeadInSeconds = 60;

/// The folder "Show in Explorer" opens for the project file at `nativePath` (the path
/// on this machine), or the warning to give instead.
struct ProjectFolderChoice {
  std::string folder;      // empty: nothing to open
  std::u16string warning;  // what the user is told when there is nothing to open
};
ProjectFolderChoice ProjectFolderToShow(bool haveProjectInfo, const std::u16string& projectPath,
                                        const std::string& nativePath);

/// The Reelcase step: while the setting is on, the transport stops a few frames before
/// the end of the picture clip under the play head, or just before a locator; after a
/// stop short of that point, with "-inch" on the command line, the play head creeps on
/// a frame a tick until it stands on it.
class ReelcaseStopper {
 public:
  struct Facts {
    bool playing = false;
    int64_t nowMs = 0;
    int64_t playStartMs = 0;  // the last start of play by a play command (0: none)
    int32_t currentFrame = 0;
    bool inch = false;  // "-inch" on the command line
    /// The top clip under the play head on a displayed track: its kind and end frame.
    std::optional<int32_t> topClipKind;
    int32_t topClipEndFrame = 0;
    /// The locators' frames in time order.
    std::vector<int32_t> locatorFrames;
  };
  struct Step {
    enum class Kind { None, LocateTo, Stop } kind = Kind::None;
    int32_t frame = 0;  // LocateTo: where to
    std::string log;    // the line to log with the step
  };
  static constexpr int32_t kClipEndFrames = 5;
  static constexpr int32_t kLocatorFrames = 3;
  static constexpr int64_t kSettleMs = 400;

  Step Next(const Facts& facts);
  std::optional<int32_t> ProgrammedStop() const { return m_programmedStop; }

 private:
  int64_t m_watchStartMs = 0;
  std::optional<int32_t> m_programmedStop;
  /// The play start whose stop was asked for already: one Stop a pass, not one a tick
  /// while the transport runs down.
  std::optional<int64_t> m_stoppedPlayStart;
};

/// A remote exit where no window can ask to save: a modified project is saved to its
/// own file first; when that cannot be done (no file yet, read-only, background tasks
/// still to finish, a failed save) the program goes on, so that no edit is lost.
enum class WindowlessExit { Exit, SavedThenExit, Refused };
struct WindowlessExitFacts {
  bool modified = false;
  bool readOnly = false;
  bool hasFile = false;
  bool saveAllowedNow = true;  // no background task holds the save back
};
WindowlessExit DecideWindowlessExit(const WindowlessExitFacts& facts, const std::function<bool()>& save);
