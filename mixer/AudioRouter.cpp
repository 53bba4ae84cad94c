/*
 * Holds the sources and destinations of the console in two maps keyed by parameter code, and turns
 * a change of a patch-input value into connect and disconnect calls on them. A change comes in two
 * steps: ValidateChange asks whether the new source fits and the old one may go, then
 * ActuateChange swaps them. ActuateChange is handed only the new value, so m_connected remembers
 * which source each destination has to release. Endpoints are copied out as Ptr under m_lock and
 * called after it is released, so they stay alive during the call even if another thread
 * unregisters them.
 */
#include "mixer/AudioRouter.h"

#include <vector>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTypes.h"

AudioRouter::AudioRouter() = default;

AudioRouter::~AudioRouter() { Clear(); }

AudioRouter& AudioRouter::GetInstance() {
  static AudioRouter router;
  return router;
}

void AudioRouter::Attach(StudioModel* model) { m_model.store(model, std::memory_order_release); }

// Falls back to the global instance while nothing is attached, so callers need no null check. The
// acquire load pairs with the release store in Attach: a thread that sees the pointer also sees
// what was written to the model before it was attached.
StudioModel& AudioRouter::Model() const {
  StudioModel* model = m_model.load(std::memory_order_acquire);
  return model != nullptr ? *model : StudioModel::Instance();
}

// ---------------------------------------------------------------------------------
// Endpoints

void AudioRouter::RegisterSource(const Ptr<AudioSource>& source) {
  if (!source) return;
  AutoLockCS lock(m_lock);
  // emplace leaves an existing entry alone, so replacing an endpoint means unregistering its code
  // first, as RebuildPath does.
  m_sources.emplace(source->GetCode(), source);
}

void AudioRouter::UnregisterSource(int32_t code) {
  Ptr<AudioSource> removed;  // let go after the lock
  {
    AutoLockCS lock(m_lock);
    auto it = m_sources.find(code);
    if (it == m_sources.end()) return;
    // Moving the reference out matters when it is the last one: the endpoint's destructor then
    // runs at the end of the function, outside m_lock.
    removed = std::move(it->second);
    m_sources.erase(it);
  }
  StudioModel& model = Model();
  // This only reports. The source has already left the map, and the values that name it stay in
  // the model.
  if (ResourceManager::GetInstance().GetState() == ResourceManager::kConfigured && model.CountPatches(code) != 0) {
    int32_t module = 0, channel = 0, parameter = 0;
    model.DecodeParameterCode(code, module, channel, parameter);
    LogMessage("Removing AudioSource which is still Patched: %d,%d,%d", module, channel, parameter);
  }
}

void AudioRouter::RegisterDestination(const Ptr<AudioDestination>& destination, bool registerHandler) {
  if (!destination) return;
  const int32_t code = destination->GetCode();
  {
    AutoLockCS lock(m_lock);
    // A duplicate code returns before the handler step, so registerHandler counts only for the
    // destination that really went in.
    if (!m_destinations.emplace(code, destination).second) return;
  }
  if (!registerHandler) return;
  StudioModel& model = Model();
  int32_t module = 0, channel = 0, parameter = 0;
  model.DecodeParameterCode(code, module, channel, parameter);
  // Handlers are kept per parameter id, not per channel, so a second destination with the same
  // parameter finds the router already in place.
  if (model.GetIntParameterHandler(parameter) != this) model.RegisterIntParameterHandler(parameter, this);
}

void AudioRouter::UnregisterDestination(int32_t code) {
  Ptr<AudioDestination> removed;  // let go after the lock
  std::vector<int32_t> remaining;
  {
    AutoLockCS lock(m_lock);
    auto it = m_destinations.find(code);
    if (it == m_destinations.end()) return;
    removed = std::move(it->second);
    m_destinations.erase(it);
    // The codes are copied here because decoding them is a model call, which has to wait until the
    // lock is released.
    for (const auto& entry : m_destinations) remaining.push_back(entry.first);
  }
  StudioModel& model = Model();
  int32_t module = 0, channel = 0, parameter = 0;
  model.DecodeParameterCode(code, module, channel, parameter);
  // The handler serves the parameter type on every channel: the built-in patch inputs
  // stay routed for as long as the store runs, and a parameter of an effect stays
  // routed while another of its destinations is registered.
  if (parameter >= 0 && parameter < 550 && model.GetParameterTypeProperty(parameter, 1) == studio::kPatchInput) return;
  // With one effect parameter registered on channels 0 and 1, removing channel 0 finds channel 1
  // here and keeps the handler; removing channel 1 afterwards finds no match and gives the handler
  // up.
  for (int32_t other : remaining) {
    int32_t m = 0, c = 0, p = 0;
    model.DecodeParameterCode(other, m, c, p);
    if (p == parameter) return;
  }
  model.UnregisterIntParameterHandler(parameter, this);
}

Ptr<AudioSource> AudioRouter::FindSource(int32_t code) {
  AutoLockCS lock(m_lock);
  auto it = m_sources.find(code);
  return it != m_sources.end() ? it->second : Ptr<AudioSource>();
}

Ptr<AudioDestination> AudioRouter::FindDestination(int32_t code) {
  AutoLockCS lock(m_lock);
  auto it = m_destinations.find(code);
  return it != m_destinations.end() ? it->second : Ptr<AudioDestination>();
}

void AudioRouter::Clear() {
  std::map<int32_t, Ptr<AudioSource>> sources;
  std::map<int32_t, Ptr<AudioDestination>> destinations;
  {
    AutoLockCS lock(m_lock);
    // Swapping into locals declared outside the lock scope lets the endpoints be destroyed after
    // the lock is released.
    sources.swap(m_sources);
    destinations.swap(m_destinations);
    m_connected.clear();
  }
}

int AudioRouter::CountSources() {
  AutoLockCS lock(m_lock);
  return int(m_sources.size());
}

int AudioRouter::CountDestinations() {
  AutoLockCS lock(m_lock);
  return int(m_destinations.size());
}

int32_t AudioRouter::ConnectedSource(int32_t destinationCode) {
  AutoLockCS lock(m_lock);
  auto it = m_connected.find(destinationCode);
  // 0 stands both for a destination never recorded and for one whose source was released, since a
  // release stores 0 and does not erase the entry.
  return it != m_connected.end() ? it->second : 0;
}

void AudioRouter::SetConnectedSource(int32_t destinationCode, int32_t sourceCode) {
  AutoLockCS lock(m_lock);
  m_connected[destinationCode] = sourceCode;
}

// Both finds share one hold of the lock, so the pair belongs to the same moment. Each result is
// empty on its own when its code is not registered, and callers test them separately.
void AudioRouter::Lookup(int32_t destinationCode, int32_t sourceCode, Ptr<AudioDestination>& destination,
                         Ptr<AudioSource>& source) {
  AutoLockCS lock(m_lock);
  auto d = m_destinations.find(destinationCode);
  destination = d != m_destinations.end() ? d->second : Ptr<AudioDestination>();
  auto s = m_sources.find(sourceCode);
  source = s != m_sources.end() ? s->second : Ptr<AudioSource>();
}

// ---------------------------------------------------------------------------------
// The patch-input handler

char16_t* AudioRouter::ParameterToText(int32_t parameter, int32_t, char16_t*) {
  // The name of the parameter type itself; the caller's buffer is not written.
  static char16_t unknown[] = u"error";
  ParameterType* type = Model().GetParameterType(parameter);
  return type != nullptr ? type->idName : unknown;
}

// A reason makes this an error line; without one it is a trace line and `what` is not printed.
void AudioRouter::LogPatch(const char16_t* what, int32_t destinationCode, int32_t sourceCode, const char16_t* reason) {
  StudioModel& model = Model();
  int32_t dm = 0, dc = 0, dp = 0, sm = 0, sc = 0, sp = 0;
  model.DecodeParameterCode(destinationCode, dm, dc, dp);
  model.DecodeParameterCode(sourceCode, sm, sc, sp);
  auto moduleName = [&](int32_t m) {
    ModuleType* t = model.GetModuleType(m);
    // A module without a type still needs a printable string for %s.
    return t != nullptr ? t->idName : u"error";
  };
  auto parameterName = [&](int32_t p) {
    ParameterType* t = model.GetParameterType(p);
    return t != nullptr ? t->idName : u"error";
  };
  if (reason != nullptr) {
    LogMessageW(u"ERROR: %s %s[%d].%s from %s[%d].%s - %s", what, moduleName(dm), dc, parameterName(dp), moduleName(sm),
                sc, parameterName(sp), reason);
  } else {
    debugflags::RouterTrace.DebugW(u"Patch %s[%d].%s from %s[%d].%s", moduleName(dm), dc, parameterName(dp),
                                   moduleName(sm), sc, parameterName(sp));
  }
}

const char16_t* AudioRouter::ValidatePatch(int32_t destinationCode, int32_t sourceCode) {
  // Unpatching needs no endpoints, so it passes even when the destination is not registered.
  if (sourceCode == 0) return nullptr;
  Ptr<AudioDestination> destination;
  Ptr<AudioSource> source;
  Lookup(destinationCode, sourceCode, destination, source);
  if (!destination) return u"Unregistered destination";
  if (!source) return u"Unregistered source";
  if (!destination->ValidateSource(source, true)) return u"Source validator failed";
  return nullptr;
}

bool AudioRouter::ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
  StudioModel& model = Model();
  const int32_t destinationCode = model.EncodeParameterCode(-1, module, channel, parameter);
  if (const char16_t* reason = ValidatePatch(destinationCode, value)) {
    LogPatch(u"patch", destinationCode, value, reason);
    return false;
  }
  // The source patched now must let go. A value stored without the router (before it
  // handled the parameter) counts as connected.
  int32_t current = 0;
  {
    AutoLockCS lock(m_lock);
    auto it = m_connected.find(destinationCode);
    if (it != m_connected.end()) current = it->second;
  }
  if (current == 0) {
    current = model.GetIntParameter(module, channel, parameter, 0);
    // Recording the value here is what lets ActuateChange find and release this source afterwards.
    if (current != 0) SetConnectedSource(destinationCode, current);
  }
  if (current == 0) return true;
  Ptr<AudioDestination> destination;
  Ptr<AudioSource> source;
  Lookup(destinationCode, current, destination, source);
  // An endpoint that is no longer registered cannot object to letting go, so the change is
  // allowed.
  if (!destination || !source) return true;
  return destination->ValidateSource(source, false);
}

bool AudioRouter::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) {
  // Only property 0 carries the patch; a change of another property succeeds without touching the
  // routing.
  if (property != 0) return true;
  StudioModel& model = Model();
  const int32_t destinationCode = model.EncodeParameterCode(-1, module, channel, parameter);
  const int32_t current = ConnectedSource(destinationCode);
  if (value == 0 && current == 0) return true;

  Ptr<AudioDestination> destination;
  Ptr<AudioSource> source;
  Lookup(destinationCode, value, destination, source);
  // Tested before anything is released, so a missing endpoint leaves the present connection as it
  // was.
  if (value != 0 && (!destination || !source)) {
    LogPatch(u"actuate", destinationCode, value, !destination ? u"Unregistered destination" : u"Unregistered source");
    return false;
  }

  // Release the source patched now.
  Ptr<AudioSource> released;
  if (current != 0) {
    Ptr<AudioDestination> holder;
    Lookup(destinationCode, current, holder, released);
    if (holder && released) {
      // A refusal here ends the change with m_connected still naming the old source.
      if (!holder->ValidateSource(released, false) || !holder->ActuateSource(released, false)) return false;
      holder->SourceChanged(current, value);
    } else {
      // Without both endpoints nothing was disconnected, so the restore step at the end must not
      // reconnect this source.
      released = nullptr;
    }
    // The record is cleared before the new connection is tried, so it is right even if that fails.
    // Going from source 40 to 70 it reads 40, 0, 70; when 70 is refused and 40 reconnects, it
    // reads 40, 0, 40.
    SetConnectedSource(destinationCode, 0);
  }
  if (value == 0) return true;

  if (destination->ActuateSource(source, true)) {
    SetConnectedSource(destinationCode, value);
    // The test spares the decoding and name lookups of LogPatch while tracing is off.
    if (debugflags::RouterTrace.IsOn()) LogPatch(u"patch", destinationCode, value, nullptr);
    return true;
  }
  LogPatch(u"actuate", destinationCode, value, u"Source actuator failed");
  // The store puts the previous value back: so does the audio.
  if (released && destination->ActuateSource(released, true)) {
    SetConnectedSource(destinationCode, current);
    // The codes are swapped compared with the earlier call, which undoes that notice for the
    // destination.
    destination->SourceChanged(value, current);
  }
  return false;
}
