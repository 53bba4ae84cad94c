// The machine-control facade: how the rest of the program reaches machine control. It
// starts and stops the comm card's processor, opens and closes the rack (a
// RackController, with or without its window), keeps the program's own machine and the
// project's rates, forwards the drop-in settings to the open rack, answers the main
// frame's status questions, runs the pause handshake with the audio-driver set-up and
// owns the vsync callback that ticks every active rack once per video field. It also
// resolves the folders of face-plate pictures and machine files.
//
// Threads: the vsync callback runs on the card's vsync thread; everything else on the
// GUI thread. The active-group list is an immutable snapshot swapped atomically, so a
// tick never sees a half-changed list and never waits for the GUI.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "engines/VMachine.h"

class RackController;
class MultiPortCommProcessor;

using HalvanRackHandle = RackController*;
/// The chained callback: the vsync callback's values, after the racks had their tick.
using HalvanVsyncChain = void (*)(void* data, int32_t fieldAccurate, uint32_t fieldOne, int32_t numerator,
                                  int32_t denominator, int32_t flag, uint32_t perFrame, uint32_t stampLow,
                                  uint32_t stampHigh, uint32_t count);
/// The main frame's frame-count query, handed to each rack before its tick.
using HalvanFrameQuery = int32_t (*)(void* data, const SAMPLE64& position);

/// Module state to its initial values, then the folder keys of the command line.
void HalvanApiInitialise(const std::u16string& commandLine = {});
void HalvanApiExit();
/// Starts the card (`triLevel`: the card's sync mode) and machine control; false with
/// the warning when there is no card (machine control then runs without one).
bool HalvanApiStart(bool triLevel);
bool HalvanApiIsRunning();
void HalvanApiShutdown();
void HalvanApiSetLtcOnPause(bool on);
bool HalvanApiGetLtcOnPause();
int HalvanApiGetDriverVersion();
int HalvanApiGetCardRevision();

/// What the GUI adds to the facade's rack: its window. Installed by the GUI session; none
/// without a window (the rack then runs headless).
class HalvanRackWindowHost {
 public:
  virtual ~HalvanRackWindowHost() = default;
  /// A rack was opened: its window is made (hidden) before the rack takes machines.
  virtual void RackOpened(RackController* rack) = 0;
  /// The rack is about to close: its window goes.
  virtual void RackClosing(RackController* rack) = 0;
  /// Shows the rack's window in front, or (`toggle`, when it is in front already) sends
  /// it to the back. False when the rack has no window.
  virtual bool ShowRack(RackController* rack, bool toggle) = 0;
};
void HalvanApiSetRackWindowHost(HalvanRackWindowHost* host);
/// The main frame's "view rack": see HalvanRackWindowHost::ShowRack; false headless.
bool HalvanApiShowRackWindow(bool toggle);

/// Opens the rack (closing one that is open), from a rack file when `path` is not empty.
HalvanRackHandle HalvanApiOpenRackWindow(const std::u16string& path = {});
bool HalvanApiCloseRackWindow(HalvanRackHandle rack);
HalvanRackHandle HalvanApiGetRackWindow();
void HalvanApiSetRackTitle(const std::u16string& title);
void HalvanApiSetOwnMachine(const Ptr<VMachine>& machine, const char* name = nullptr);
/// The program's own machine, as set (null before).
Ptr<VMachine> HalvanApiGetOwnMachine();
void HalvanApiSetVsyncChain(HalvanVsyncChain callback, void* data);
void HalvanApiSetFrameQuery(HalvanFrameQuery query, void* data);
void HalvanApiSetSampleRate(int32_t numerator, int32_t denominator);
void HalvanApiSetFrameRate(int32_t numerator, int32_t denominator, bool drop);

bool HalvanApiIsRackLocked();
bool HalvanApiIsReferenceValid();
void HalvanApiGetReferenceRate(int32_t* numerator, int32_t* denominator, bool* drop);
/// 0 "Master", 1 "Slave", 2 "Ltc chase", 3 "M/S", 4 "MIDI", 5 nothing.
int HalvanApiGetRackModeCode();
/// The status-field text of a rack mode code.
const char* HalvanApiRackModeText(int code);
Ptr<VMachine> HalvanApiGetFirstMachine();
int HalvanApiGetMachineCount(HalvanRackHandle rack);
bool HalvanApiSetTimecodeMaster(HalvanRackHandle rack, int slot);
void HalvanApiArmDropIn(bool on);
void HalvanApiRecordPreroll();
void HalvanApiPreroll();
void HalvanApiSetRecordInTime(const SAMPLE64& t);
void HalvanApiSetRecordOutTime(const SAMPLE64& t);
SAMPLE64 HalvanApiGetRecordInTime();
SAMPLE64 HalvanApiGetRecordOutTime();
void HalvanApiSetPrerollTime(const SAMPLE64& t);
SAMPLE64 HalvanApiGetPrerollTime();
void HalvanApiSetPlayDelay(float seconds);
/// The open rack's ADR post-roll (seconds) and ADR armed flag.
void HalvanApiSetPostroll(float seconds);
float HalvanApiGetPostroll();
void HalvanApiSetAdrArmed(bool on);
bool HalvanApiIsAdrArmed();
/// Pre-rolls the open rack to its record-in point and records ("No in point to record
/// from" without one); the rehearsal rolls the same way without recording.
void HalvanApiRecordFromInPoint();
void HalvanApiRehearseFromInPoint();
int HalvanApiGetMasterMode();
void HalvanApiSetMasterMode(int mode);
int HalvanApiReturnZero();
/// One vsync dispatch with the given values (without a card: logged).
void HalvanApiInjectVsync(int32_t fieldAccurate, uint32_t fieldOne, int32_t numerator, int32_t denominator,
                          int32_t flag, uint32_t perFrame, uint32_t stampLow, uint32_t stampHigh, uint32_t count);
void HalvanApiEnableVsync(bool on);
void HalvanApiBeginPauseWait();
/// True once the vsync callback (and an open rack) acknowledged the pause; false
/// after 1000 ms.
bool HalvanApiWaitForPause();
void HalvanApiEndPauseWait();
void HalvanApiSetPicturesFolder(const std::u16string& folder);
std::u16string HalvanApiGetPicturesPath(const char16_t* name = nullptr);
void HalvanApiSetMachinesFolder(const std::u16string& folder);
std::u16string HalvanApiGetMachinesPath(const char16_t* name = nullptr);

/// The vsync callback the processor calls (exposed for the card and the tests).
void HalvanVSyncCallback(void* data, int32_t fieldAccurate, uint32_t fieldOne, int32_t numerator, int32_t denominator,
                         int32_t flag, uint32_t perFrame, uint32_t stampLow, uint32_t stampHigh, uint32_t count);
