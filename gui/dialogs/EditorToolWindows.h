// EditorToolWindows: the main frame's editor tool windows and its ADR state. It opens
// and closes the clip details window, the bars and beats dialog, the ADR list, display
// and preferences (modeless, one of each), runs the locator list and the routing and
// arming matrices (modal), keeps the current ADR cue and hands it to the cue display,
// turns the ADR requests (menu commands, actions, the transport request queue) into the
// ADR list's operations, reads ADR cue files and keeps the immediate cue.
//
// While it lives it handles actions ClipDetails (34) and ViewLocators (112).
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/Actions.h"
#include "base/Ptr.h"
#include "engines/MainFrameCommands.h"
#include "gui/dialogs/CADREditDlg.h"
#include "gui/dialogs/CAdrDlg.h"
#include "gui/dialogs/CSetupADR.h"
#include "gui/dialogs/CTimeSignatureDlg.h"
#include "gui/dialogs/ClipDetailsDlg.h"
#include "runtime/Sample64.h"

class ADRNode;
class BeepSource;
class Mixer;
class EditEngine;
class QWidget;
class TextTokenizer;
class VideoOutputControl;

class EditorToolWindows : public AdrEditorHost, public ActionHandler {
 public:
  static constexpr int kClipDetailsAction = 34, kViewLocatorsAction = 112;
  // The main frame's commands.
  static constexpr int kMixerRoutingCommand = 32797, kTrackArmingCommand = 33875, kLocatorsCommand = 33840,
                       kClipDetailsCommand = 33873, kTimeSignatureCommand = 33903, kAdrPreferencesCommand = 34235,
                       kAdrListCommand = 34234, kAdrDisplayCommand = 34237;

  explicit EditorToolWindows(QWidget* parent);
  ~EditorToolWindows() override;
  EditorToolWindows(const EditorToolWindows&) = delete;
  EditorToolWindows& operator=(const EditorToolWindows&) = delete;

  /// The answer to a frame command these windows serve, nothing for the others.
  std::optional<bool> RunFrameCommand(FrameCommand command, const FrameCommandArgs& args);
  /// A transport request 32 to 46; false for another code.
  bool RunAdrRequest(int32_t code);
  bool HandleAction(Ptr<Action> action) override;

  void ToggleClipDetails();
  void ToggleTimeSignature();
  void ToggleAdrPreferences();
  void ToggleAdrDisplay();
  void RunLocators();
  void RunMixerRouting();
  void RunTrackArming();

  void OpenAdrList(bool hidden);
  void CloseAdrList();
  void ToggleAdrList();
  void RefreshAdrList();
  void RefreshAdrDisplay();

  // AdrEditorHost.
  void SetCurrentAdrNode(const Ptr<ADRNode>& cue, bool record) override;
  void StartTake(const SAMPLE64& preroll) override;
  void StartReview(const SAMPLE64& preroll) override;
  bool ImportAdrFile(const std::u16string& path) override { return ImportAdrCueFile(path); }
  void HideAdrEditor() override;

  /// Reads an ADR cue file into the project's cue tree; false when it cannot be read.
  bool ImportAdrCueFile(const std::u16string& path);
  /// A cue from the tokenizer's line: in point, out point, text; false for an empty line.
  static bool ParseAdrCueLine(TextTokenizer& line, ADRNode& cue);
  /// The immediate cue at the play head (`time` undefined) or count-in beeps after `time`.
  bool SetImmediateAdrCue(const SAMPLE64& time, bool autoReset);
  void ClearImmediateAdrCue();
  Ptr<ADRNode> ImmediateCue() const { return m_immediate; }
  bool ImmediateAutoReset() const { return m_immediateAutoReset; }
  /// The frame timer's step: an immediate cue that resets itself is cleared once the
  /// engine's time is more than a frame past its in point; true when it was.
  bool ResetPassedImmediateCue();
  /// The ADR state the mixer is told: 1 while an immediate cue is current, else 0. The
  /// mixer beeps for the current cue while the ADR list is open or this is not 0.
  int32_t AdrState() const { return m_adrState; }
  /// The mixer the cue beeps are installed in (null when none).
  Mixer* BeepMixer() const { return m_beepMixer.get(); }
  /// Told every new current cue besides the windows here (the timecode display).
  void SetCueListener(std::function<void(const Ptr<ADRNode>&)> listener) { m_cueListener = std::move(listener); }
  /// Whether a cue rolls the machine rack (the program's machine chases and machine
  /// control runs) rather than the program's own transport.
  static bool RackRollsCues();
  /// The engine's video output control; the one these windows keep is given to an
  /// engine that has none (null without an engine).
  VideoOutputControl* OutputControl();

  Ptr<ADRNode> CurrentCue() const { return m_current; }
  ClipDetailsDlg* ClipDetails() const { return m_clipDetails.data(); }
  CTimeSignatureDlg* TimeSignature() const { return m_timeSignature.data(); }
  CADREditDlg* AdrList() const { return m_adrList.data(); }
  CAdrDlg* AdrDisplay() const { return m_adrDisplay.data(); }
  CSetupADR* AdrSetup() const { return m_adrSetup.data(); }

 private:
  EditEngine* Edit() const;
  /// Runs `act` on the ADR list, opened hidden for it (and closed again) when it is not shown.
  template <class Act>
  void Temporary(Act act);
  void SaveAdrSetup();
  /// Puts the cue beeps into the engine's mixer, or takes them out, as the ADR list and
  /// the ADR state ask.
  void UpdateCueBeeps();

  QWidget* m_parent;
  QPointer<ClipDetailsDlg> m_clipDetails;
  QPointer<CTimeSignatureDlg> m_timeSignature;
  QPointer<CADREditDlg> m_adrList;
  QPointer<CAdrDlg> m_adrDisplay;
  QPointer<CSetupADR> m_adrSetup;
  Ptr<ADRNode> m_current;
  bool m_currentRecord = false;
  Ptr<ADRNode> m_immediate;
  bool m_immediateAutoReset = false;
  int32_t m_adrState = 0;
  std::unique_ptr<VideoOutputControl> m_outputControl;
  std::unique_ptr<BeepSource> m_cueBeeps;
  Ptr<Mixer> m_beepMixer;
  std::function<void(const Ptr<ADRNode>&)> m_cueListener;
  bool m_registered[2] = {false, false};
  /// Work posted from other threads runs only while this lives.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
