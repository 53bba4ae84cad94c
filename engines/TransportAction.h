// TransportAction: the small functions through which the rest of the program asks
// the transport control server for one action, reads its mode, or stops the engine.
//
// They keep no state and live in a namespace of their own, so that Stop, Play and
// the rest cannot be taken for the engines' and machines' members of the same names.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class TransAction;
class TransActionComplete;
class TransportControlServer;

/// What the transport functions need of the audio/video engine.
class TransportEngine {
 public:
  virtual ~TransportEngine() = default;
  virtual bool IsRecording() = 0;
  virtual bool Stop() = 0;
};

namespace TransportAction {

/// The server the functions talk to (null: the program's); it stays the caller's.
void SetServer(TransportControlServer* server);
/// The engine they stop (null: none). `owner`, when given, is the counted object behind
/// `engine`: each call holds a reference on it, so an engine replaced while a call runs
/// is destroyed only when the call ends. Without an owner the engine stays the caller's.
void SetEngine(TransportEngine* engine, const Ptr<VObject>& owner = Ptr<VObject>());

/// Sends one action: pos Locate with `time` when `locate`, else Here.
bool TransportAction(int32_t mode, bool locate, SAMPLE64 time = SAMPLE64());
/// Sends a whole request.
bool TransportActions(const TransAction& request, Ptr<TransActionComplete>* completion = nullptr);
bool Stop();
bool Play();
bool Jog();
bool Shuttle();
bool FastFwd();
bool Rewind();
bool Record();
/// Stop while playing, recording or rehearsing; Play otherwise.
bool PlayStop();
bool Jump(SAMPLE64 time);
bool TransportActionAt(int32_t mode, SAMPLE64 time);
bool RecordSequence(SAMPLE64 start, SAMPLE64 stop, bool rehearse);
bool RecordAgain(bool rehearse);
void SetVelocity(int32_t velocity);
void AdjustVelocity(int32_t delta);
int32_t GetCurrentMode();
bool IsRecording();
/// Warns "Cannot <verb> while recording" and answers true while recording.
bool RefuseWhileRecording(const char16_t* verb);
/// Refuses (false, with the warning) while the engine records; otherwise stops it.
bool StopEngineUnlessRecording(const char16_t* verb);
/// Stops the engine when there is one; always false.
bool StopEngine();

}  // namespace TransportAction
