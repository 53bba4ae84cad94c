/*
 * Sets up an effects manager with its own dispatcher, plug-in factory and bridge, and drives it
 * through numbered actions instead of calling its methods. The studio model, the router and the
 * current bridge are shared by the whole process, so they are made ready before the manager is
 * created. Dump then turns the resulting state into text.
 */
#include "effects/EffectsRig.h"

#include <cstdio>
#include <set>

#include "actions/ActionPrototypes.h"
#include "actions/GenericActionArguments.h"
#include "mixer/AudioRouter.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinText.h"

EffectsRig::EffectsRig(int32_t block, int32_t threads, bool singleThread, bool waiting, int32_t channels,
                       bool realTime, EffectsThread::BlockWake wake) {
  StudioModel& model = StudioModel::Instance();
  // The destructor does not stop the model, so a later rig in the same process finds it started
  // and takes it as it is.
  if (!model.IsStarted()) model.StartUp();
  AudioRouter::GetInstance().Attach(&model);
  bridge.Configure(channels, channels);
  bridge.SetWaitForReturns(waiting);
  // There is one current bridge per process, so two rigs should not be alive together: the second
  // replaces the first one's bridge, and the first to go sets it to null.
  SoftwareAudioBridge::SetCurrent(&bridge);
  Effects::Options options;
  options.baseBlockSize = block;
  options.threads = threads;
  options.multipleThreads = !singleThread;
  options.dispatcher = &dispatcher;
  options.realTimePriority = realTime;
  options.blockWake = wake;
  effects = std::make_unique<Effects>(factory, u"orvix-tool", bridge, options);
}

EffectsRig::~EffectsRig() {
  // Shutdown ends the manager's threads while the bridge and the factory still exist. The current
  // bridge is cleared last, once nothing of the manager is left.
  effects->Shutdown();
  effects.reset();
  SoftwareAudioBridge::SetCurrent(nullptr);
}

bool EffectsRig::Load(const std::string& name, int32_t handle) {
  Ptr<Action> a = CreateAction(263);
  a->GetArguments()->SetParam1(plat::Utf8ToUtf16(name).c_str());
  a->GetArguments()->SetParam2(int(handle));
  return dispatcher.Dispatch(a);
}

bool EffectsRig::Unload(int32_t handle) { return dispatcher.DoActionWithInts(264, handle, 0); }

// The handle is the action's first parameter though it is the last argument here: type 2, channel
// 5, handle 7 is sent as 7, 2, 5. PatchInput uses the same order.
bool EffectsRig::PatchInsert(int32_t type, int32_t channel, int32_t handle) {
  Ptr<Action> a = CreateAction(270);
  a->GetArguments()->SetParam1(int(handle));
  a->GetArguments()->SetParam2(int(type));
  a->GetArguments()->SetParam3(int(channel));
  return dispatcher.Dispatch(a);
}

bool EffectsRig::PatchInput(int32_t type, int32_t channel, int32_t handle) {
  Ptr<Action> a = CreateAction(271);
  a->GetArguments()->SetParam1(int(handle));
  a->GetArguments()->SetParam2(int(type));
  a->GetArguments()->SetParam3(int(channel));
  return dispatcher.Dispatch(a);
}

std::string EffectsRig::Dump() {
  std::string out;
  char line[256];
  std::set<std::pair<int32_t, int32_t>> inserts;
  // GetThreads and GetEffects return copies that hold references, so no thread's lock is held
  // while the text is built.
  for (const Ptr<EffectsThread>& t : effects->GetThreads()) {
    for (const Ptr<Effect>& e : t->GetEffects()) {
      std::snprintf(line, sizeof line, "effect %d plugin=%s thread=%d module=%d instance=%d\n", e->GetHandle(),
                    plat::Utf16ToUtf8(e->GetPlugin()->GetName()).c_str(), t->GetIndex(), e->GetModuleType(),
                    e->GetModuleInstance());
      out += line;
      // A negative insert type means the effect is on no insert. The set keeps one entry per
      // insert, so two effects on the same one give a single line below, sorted by type and then
      // channel.
      if (e->GetInsertType() >= 0) inserts.insert({e->GetInsertType(), e->GetInsertChannel()});
    }
  }
  StudioModel& model = StudioModel::Instance();
  for (const auto& [type, channel] : inserts) {
    std::snprintf(line, sizeof line, "insert %d %d latency=%d order=", type, channel,
                  model.GetIntParameter(type, channel, studio::DELAY_COMPENSATION));
    out += line;
    bool first = true;
    // Positions in processing order, separated by commas: a chain at 0, 1 and 2 ends its line with
    // "order=0,1,2".
    for (Effect* e : effects->GetInsertChain(type, channel)) {
      std::snprintf(line, sizeof line, "%s%d", first ? "" : ",", e->GetPosition());
      out += line;
      first = false;
    }
    out += "\n";
  }
  std::snprintf(line, sizeof line, "bridge free lower=%d upper=%d\n", bridge.CountFreeLower(), bridge.CountFreeUpper());
  out += line;
  return out;
}
