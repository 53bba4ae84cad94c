/*
 * Forwards transport commands to one server and stop requests to one engine, both of which can be
 * replaced at run time. The command functions build a request of one action and return what the
 * server's Transport answers, so they block until the server acknowledges or gives up. The
 * functions that stop the engine bypass the server and call the engine directly, through a
 * HeldEngine that lives as long as the call.
 */
#include "engines/TransportAction.h"

#include <atomic>
#include <mutex>

#include "base/DebugFlags.h"
#include "engines/TransAction.h"
#include "engines/TransportControlServer.h"
#include "runtime/VUI.h"

namespace TransportAction {

namespace {
std::atomic<TransportControlServer*> g_server{nullptr};
std::mutex g_engineLock;
TransportEngine* g_engine = nullptr;
Ptr<VObject> g_engineOwner;

/// The engine in force, held for the length of one call.
struct HeldEngine {
  // Pointer and owner are copied under one lock, so they always belong together. The lock is gone
  // before the engine is called, so a slow Stop does not block SetEngine.
  HeldEngine() {
    std::lock_guard<std::mutex> lock(g_engineLock);
    engine = g_engine;
    owner = g_engineOwner;
  }
  TransportEngine* engine;
  Ptr<VObject> owner;
};

TransportControlServer& Server() {
  // Without a server set by SetServer, the first call here creates the program's server.
  TransportControlServer* server = g_server.load(std::memory_order_acquire);
  return server != nullptr ? *server : TransportControlServer::Instance();
}

const char16_t* VerbOrDefault(const char16_t* verb) { return verb == nullptr || verb[0] == 0 ? u"do that" : verb; }
}  // namespace

void SetServer(TransportControlServer* server) { g_server.store(server, std::memory_order_release); }

void SetEngine(TransportEngine* engine, const Ptr<VObject>& owner) {
  Ptr<VObject> previous;
  {
    std::lock_guard<std::mutex> lock(g_engineLock);
    g_engine = engine;
    previous = g_engineOwner;
    // Clearing the engine drops the owner as well, even if the caller passed one.
    g_engineOwner = engine != nullptr ? owner : Ptr<VObject>();
  }
  // The previous engine's last reference may go here, outside the lock.
}

bool TransportAction(int32_t mode, bool locate, SAMPLE64 time) {
  debugflags::TcsDebug.Debug("%s: %s", "TransportAction", TransModeName(mode));
  return Server().Transport(::TransAction(mode, locate ? TP_LOCATE : TP_HERE, time));
}

bool TransportActions(const ::TransAction& request, Ptr<TransActionComplete>* completion) {
  request.Dump("TransportAction");
  return Server().Transport(request, completion);
}

bool Stop() { return TransportAction(TM_STOP, false); }
bool Play() { return TransportAction(TM_PLAY, false); }
bool Jog() { return TransportAction(TM_JOG, false); }
bool Shuttle() { return TransportAction(TM_SHUTTLE, false); }
bool FastFwd() { return TransportAction(TM_FASTFWD, false); }
bool Rewind() { return TransportAction(TM_REWIND, false); }
bool Record() { return TransportAction(TM_RECORD, false); }

// Jog, shuttle, fast forward and rewind do not count as moving modes, so from them this starts
// Play.
bool PlayStop() { return IsMovingMode(GetCurrentMode()) ? Stop() : Play(); }

bool Jump(SAMPLE64 time) { return TransportAction(TM_JUMP, true, time); }

bool TransportActionAt(int32_t mode, SAMPLE64 time) { return TransportAction(mode, true, time); }

bool RecordSequence(SAMPLE64 start, SAMPLE64 stop, bool rehearse) {
  return Server().RecordSequence(start, stop, rehearse);
}

bool RecordAgain(bool rehearse) { return Server().RecordAgain(rehearse); }

void SetVelocity(int32_t velocity) { Server().SetVelocity(velocity); }

void AdjustVelocity(int32_t delta) { Server().AdjustVelocity(delta); }

int32_t GetCurrentMode() { return Server().GetCurrentMode(); }

bool IsRecording() {
  const int32_t mode = GetCurrentMode();
  return mode == TM_RECORD || mode == TM_REHEARSE;
}

bool RefuseWhileRecording(const char16_t* verb) {
  if (!IsRecording()) return false;
  UserWarning(u"Cannot %s while recording", VerbOrDefault(verb));
  return true;
}

bool StopEngineUnlessRecording(const char16_t* verb) {
  const HeldEngine held;
  TransportEngine* engine = held.engine;
  if (engine == nullptr) return true;
  // This asks the engine itself, while RefuseWhileRecording goes by the server's mode, which also
  // covers rehearsing.
  if (engine->IsRecording()) {
    UserWarning(u"Cannot %s while recording", VerbOrDefault(verb));
    return false;
  }
  engine->Stop();
  return true;
}

bool StopEngine() {
  const HeldEngine held;
  if (held.engine != nullptr) held.engine->Stop();
  return false;
}

}  // namespace TransportAction
