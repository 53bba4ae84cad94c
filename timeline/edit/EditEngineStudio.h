// EditEngineStudio: what the edit engine reads and writes of the studio model.
//
// The studio model sits above the timeline, so the engine reaches it through this
// interface, which the studio side installs at start-up. The engine owns a set of
// integer and 64-bit parameters (the edit range, the edit depth, the track counts, the
// current track, ...): it hands itself to AttachEngine, and the installed model then
// asks the engine about every change of those parameters (ValidateChange /
// ActuateChange of EditEngineParameterOwner). Publish writes a value without applying
// it, the way the owner of a parameter reports a change made on its side.
//
// With nothing installed, reads answer 0 (1 for RANGE_ALLOWED) and writes are dropped.
#pragma once

#include <cstdint>
#include <string>

/// Where the studio model delivers the changes the engine listens to.
class EditEngineStudioListener {
 public:
  virtual ~EditEngineStudioListener() = default;
  virtual void OnStudioInt(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) = 0;
  virtual void OnStudioText(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) = 0;
};

/// The edit engine's answers to changes of its parameters.
class EditEngineParameterOwner {
 public:
  virtual ~EditEngineParameterOwner() = default;
  virtual bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) = 0;
  virtual bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) = 0;
  virtual bool ValidatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) = 0;
  virtual bool ActuatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) = 0;
  /// The text of a value of one of the engine's parameters (at least 32 characters).
  virtual char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) = 0;
  virtual const char* GetName() const = 0;
};

class EditEngineStudio {
 public:
  // Parameter ids the engine uses.
  static constexpr int32_t kMute = 2;
  static constexpr int32_t kSolo = 15;
  static constexpr int32_t kModuleIsSelected = 105;
  static constexpr int32_t kChannelLink = 119;
  static constexpr int32_t kStemComp = 120;
  static constexpr int32_t kStemFormat = 121;
  static constexpr int32_t kUserName = 123;
  static constexpr int32_t kArm = 146;
  static constexpr int32_t kTrackSafe = 152;
  static constexpr int32_t kSetOff = int32_t(0xCAFE0004u);  // the model's "switch off" value
  static constexpr int32_t kRangeOn = 465;
  static constexpr int32_t kRangeFrom = 466;
  static constexpr int32_t kRangeTo = 467;
  /// The track view's zoom as its drawer publishes it (PTU per pixel), kept with the project.
  static constexpr int32_t kPtuPerPixel = 472;
  static constexpr int32_t kRangeEntire = 468;
  static constexpr int32_t kEditDepth = 469;
  static constexpr int32_t kRangeAllowed = 470;
  static constexpr int32_t kNumberAudioTracks = 477;
  static constexpr int32_t kNumberVideoTracks = 478;
  static constexpr int32_t kClipboardGhost = 484;
  static constexpr int32_t kCurrentTrack = 490;
  static constexpr int32_t kEditWorkspace = 509;
  static constexpr int32_t kInAuditionMode = 514;
  static constexpr int32_t kTrackView = 524;
  static constexpr int32_t kEffectiveRange = 532;
  static constexpr int32_t kTapeMode = 535;
  static constexpr int32_t kEditAutomation = 538;  // read on component kEditAutomationComponent
  // Components.
  static constexpr int32_t kAudioComponent = 0;
  static constexpr int32_t kGlobalComponent = 9;
  static constexpr int32_t kEditAutomationComponent = 14;
  static constexpr int32_t kVideoComponent = 22;

  virtual ~EditEngineStudio() = default;

  virtual int32_t GetInt(int32_t module, int32_t channel, int32_t parameter) = 0;
  virtual int64_t GetPtu(int32_t module, int32_t channel, int32_t parameter) = 0;
  /// Stores a value of one of the engine's parameters and tells its subscribers,
  /// without asking the engine (the change was made on the engine's side).
  virtual void Publish(int32_t module, int32_t channel, int32_t parameter, int32_t value) = 0;
  virtual void PublishPtu(int32_t module, int32_t channel, int32_t parameter, int64_t value) = 0;
  /// Sets a parameter the engine does not own; with `tellEngine` false the engine's
  /// listener is not told of its own change.
  virtual void SetInt(int32_t module, int32_t channel, int32_t parameter, int32_t value, bool tellEngine) = 0;
  virtual void SetText(int32_t module, int32_t channel, int32_t parameter, const char16_t* text,
                       bool tellEngine) = 0;
  /// Changes the maximum of a parameter type.
  virtual void SetMaximum(int32_t parameter, int32_t maximum) = 0;
  /// The maximum of a parameter type.
  virtual int32_t GetMaximum(int32_t parameter) = 0;
  /// Sets a 64-bit parameter the engine does not own (no originator).
  virtual void SetPtu(int32_t module, int32_t channel, int32_t parameter, int64_t value) = 0;
  /// The number of channels of a module.
  virtual int32_t GetChannelCount(int32_t module) = 0;
  /// MODULE_IS_SELECTED = 0 on every channel of `module`, written as its owner.
  virtual void ClearModuleSelection(int32_t module) = 0;
  /// Sends the current value again to every subscriber.
  virtual void Refresh(int32_t module, int32_t channel, int32_t parameter) = 0;
  /// The text of a text parameter (the user name of a channel for USER_NAME).
  virtual std::u16string GetText(int32_t module, int32_t channel, int32_t parameter) = 0;

  /// Makes `owner` the handler of the integer parameters `ints` and the 64-bit
  /// parameters `ptus`; DetachEngine undoes it.
  virtual void AttachEngine(EditEngineParameterOwner* owner, const int32_t* ints, int intCount, const int32_t* ptus,
                            int ptuCount) = 0;
  virtual void DetachEngine(EditEngineParameterOwner* owner) = 0;

  /// Tells `listener` (not owned) of CH_LINK (property 0) of every audio track channel
  /// and of the user names of the audio and video tracks; Unsubscribe undoes it and
  /// returns once no delivery to the listener runs.
  virtual void Subscribe(EditEngineStudioListener* listener) = 0;
  virtual void Unsubscribe(EditEngineStudioListener* listener) = 0;

  /// The installed model, or null. The caller keeps it alive while installed.
  static EditEngineStudio* Get();
  static void Install(EditEngineStudio* studio);

  // Through the installed model; the neutral answers without one.
  static int32_t ReadInt(int32_t module, int32_t channel, int32_t parameter);
  static int64_t ReadPtu(int32_t module, int32_t channel, int32_t parameter);
  static void Write(int32_t module, int32_t channel, int32_t parameter, int32_t value);
  static void WritePtu(int32_t module, int32_t channel, int32_t parameter, int64_t value);
};
