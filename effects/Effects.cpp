/*
 * Runs the loaded plug-ins for the engine: carries out the numbered actions that load, patch, show
 * and unload them, shares them out over processing threads, and returns a finished block to the
 * bridge. Actions come in through HandleAction or StartUserAsyncAction and reach DoAction on the
 * manager's thread (m_ui), which also runs the timers. Insert chains live in m_chains and are
 * wired by RewireChain, while patches made through the router arrive at the three Patch methods
 * that take a connect flag. On the audio side PreProcess opens a block and the last PostProcess
 * closes it, both through m_doneMask. A configuration change needs prepare, execute and resync in
 * that order, since the first suspends processing and the last resumes it.
 */
#include "effects/Effects.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "actions/ActionPrototypes.h"
#include "actions/AsyncAction.h"
#include "actions/GenericActionArguments.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/VException.h"
#include "effects/EffectsAsyncThread.h"
#include "effects/NoiseGenerator.h"
#include "effects/OfflineEffects.h"
#include "effects/Previewer.h"
#include "engines/SoftwareAudioBridge.h"
#include "mixer/AudioRouter.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/MidiPort.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {
// Stored with release and loaded with acquire, so a thread that gets the pointer also sees what
// was written to the manager before SetInstance.
std::atomic<Effects*> g_effects{nullptr};

StudioModel& Model() { return AudioRouter::GetInstance().Model(); }

// Parameters count from 1. One that was not sent reads as empty text, which ParamInt and
// ParamInt64 turn into 0, so a handler cannot tell a missing number from a zero.
const char16_t* ParamText(const Ptr<Action>& action, int n) {
  const GenericActionArguments* a = action->GetArguments();
  if (a == nullptr || a->GetParamCount() < n) return u"";
  return n == 1 ? a->GetParam1Text() : n == 2 ? a->GetParam2Text() : a->GetParam3Text();
}

int32_t ParamInt(const Ptr<Action>& action, int n) {
  const std::string text = plat::Utf16ToUtf8(ParamText(action, n));
  return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

// Base 0 follows the prefix of the text: "0x10" reads as 16 and "10" as 10. ParamInt reads base 10
// instead, so the two differ on prefixed text.
int64_t ParamInt64(const Ptr<Action>& action, int n) {
  const std::string text = plat::Utf16ToUtf8(ParamText(action, n));
  return int64_t(std::strtoll(text.c_str(), nullptr, 0));
}

/// Follows the project's sample and frame rates for the manager.
class EffectsStudioSubscriber : public StudioModelSubscriber {
 public:
  explicit EffectsStudioSubscriber(Effects* owner) : m_owner(owner) {}
  // The lock is held through the call into the manager, which is what lets Detach wait for a
  // change under way. A sample rate arrives as a studio code and is turned into Hz here; a frame
  // rate is passed on as its code.
  void IntSubscriber(int32_t module, int32_t, int32_t parameter, int32_t value, int32_t property) override {
    if (module != studio::MT_TCS || property != 0) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_owner == nullptr) return;
    if (parameter == studio::SAMPLE_RATE) m_owner->SetSampleRate(EnumToSRate(value));
    if (parameter == studio::FRAME_RATE) m_owner->SetFrameRate(value);
  }
  /// After this no change reaches the manager.
  void Detach() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_owner = nullptr;
  }

 private:
  std::mutex m_lock;
  Effects* m_owner;
};

/// The module type a route id names (0: none).
int32_t ModuleOfRoute(StudioModel& model, int32_t route) {
  if (route == 0) return 0;
  int32_t m = 0, c = 0, p = 0;
  model.DecodeParameterCode(route, m, c, p);
  return m;
}
}  // namespace

// The constructor registers these ids and Shutdown takes them back. An id added here needs its own
// case in DoAction, where the default answers false. Ids such as 262 and 291 to 296 go the other
// way: the manager sends them.
const int32_t Effects::kActionIds[18] = {263, 264, 265, 261, 270, 269, 271, 266, 267,
                                         268, 272, 259, 260, 275, 276, 277, 285, 273};

Effects* Effects::GetInstance() { return g_effects.load(std::memory_order_acquire); }
void Effects::SetInstance(Effects* effects) { g_effects.store(effects, std::memory_order_release); }

// Whole multiples of 48000, at least 1: 96000 gives 2, 192000 gives 4, while 44100 (0 by the
// division) and 88200 both give 1. The block grows by this factor, so a block at 96000 lasts as
// long as one at 48000.
int32_t Effects::RateMultiple(int32_t sampleRate) { return std::max(1, sampleRate / 48000); }

// The order of the steps matters: the factory learns rate and block size before a plug-in can be
// loaded, the manager's thread exists before the action handlers that use it, and the bridge
// starts running after its block size and thread count are set. The timers come last because their
// ticks use the factory, the bridge and m_offline.
Effects::Effects(AudioPluginFactory& factory, const std::u16string& name, SoftwareAudioBridge& bridge,
                 const Options& options)
    : m_factory(factory), m_bridge(bridge), m_options(options), m_baseBlockSize(options.baseBlockSize),
      m_blockSize(options.baseBlockSize) {
  AudioPluginFactory::SetCurrent(&factory);
  // The computer's MIDI ports, listed for the program while the effects run.
  plat::MidiPortList::Get().EnumerateMidiPorts();
  StudioModel& model = Model();
  if (model.IsStarted()) {
    // A rate is taken over when the model is started and its code gives a positive number;
    // otherwise m_sampleRate keeps its initial value.
    const int32_t rate = EnumToSRate(model.GetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE));
    if (rate > 0) m_sampleRate = rate;
  }
  m_rateMultiple = RateMultiple(m_sampleRate);
  m_blockSize.store(m_baseBlockSize * m_rateMultiple);
  m_factory.Initialise(name, m_sampleRate, m_blockSize.load());
  if (model.IsStarted()) {
    m_subscriber = Ptr<StudioModelSubscriber>(new EffectsStudioSubscriber(this));
    model.SubscribeIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, m_subscriber);
    model.SubscribeIntParameter(studio::MT_TCS, 0, studio::FRAME_RATE, m_subscriber);
  }
  m_offline = std::make_unique<OfflineEffects>(&m_factory);
  m_offline->RegisterSystemProcesses();
  m_offline->Configure(model.IsStarted() ? model.GetIntParameter(studio::MT_TCS, 0, studio::FRAME_RATE) : 1,
                       float(m_sampleRate));
  m_ui = std::make_unique<EffectsAsyncThread>([this] { OnShortTimer(); },
                                              [this](int64_t elapsed) { OnLongTimer(elapsed); });
  for (int32_t id : kActionIds) Dispatcher().RegisterHandler(id, this);
  int32_t threads = options.threads;
  // A count of 0 or less means choose here: 8 cores give 7 threads, leaving one core free. The
  // library may report 0 cores when it cannot tell, which gives 1 thread.
  if (threads <= 0) {
    const int32_t cores = int32_t(std::thread::hardware_concurrency());
    threads = options.multipleThreads && cores > 1 ? cores - 1 : 1;
  }
  if (!options.multipleThreads) threads = 1;
  threads = std::clamp(threads, 1, SoftwareAudioBridge::kMaxThreads - 1);
  // Bit 0 stands for PreProcess and bit i for thread i, so three threads make 1 + 2 + 4 + 8 = 15.
  // Thread indexes therefore start at 1, while places in m_threads start at 0.
  int32_t mask = 1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The affinity mask counts the processors this process may run on, which can be fewer than the
  // machine has. The library's count stands in when the call fails.
  const int32_t processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                 ? int32_t(CPU_COUNT(&allowed))
                                 : int32_t(std::thread::hardware_concurrency());
  for (int32_t i = 1; i <= threads; ++i) {
    mask |= 1 << i;
    // With 4 processors, threads 1 to 3 may keep kEarlySpin and thread 4 falls back to kEarly, so
    // the spinning threads number fewer than the processors.
    const EffectsThread::BlockWake wake =
        options.blockWake == EffectsThread::BlockWake::kEarlySpin && i >= processors ? EffectsThread::BlockWake::kEarly
                                                                                      : options.blockWake;
    m_threads.push_back(Ptr<EffectsThread>(new EffectsThread(bridge, *this, i, options.realTimePriority, wake)));
  }
  m_allThreads.store(mask);
  m_blockCounter = m_bridge.GetBlockCounter();
  if (model.IsStarted()) m_bridge.RegisterTrackEndpoints(model);
  m_bridge.SetBlockSize(m_blockSize.load());
  m_bridge.SetThreadCount(threads);
  RefreshThreadMask();
  // From here the router can call the Patch methods, so the threads and the bridge's sizes have to
  // be in place already.
  VEffectRouting::SetInstance(this);
  m_bridge.SetRunning(true);
  m_ui->StartTimers();
}

// Shutdown does nothing the second time, so an owner may have called it before. The exchange
// clears the global pointer if it still names this manager and leaves a successor's alone.
Effects::~Effects() {
  Shutdown();
  Effects* self = this;
  g_effects.compare_exchange_strong(self, nullptr);
}

Actions& Effects::Dispatcher() const {
  return m_options.dispatcher != nullptr ? *m_options.dispatcher : Actions::GetInstance();
}

// Takes the manager apart from the outside in: first no new actions, rate changes or patches, then
// the bridge stops, then windows, chains, effects and threads go on the manager's thread, and the
// factory is shut down at the end.
void Effects::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  // This suspend has no matching resume. Balanced suspend and resume pairs that are still to come
  // leave the count above 0 and so do not start the bridge again.
  m_suspend.fetch_add(1);
  for (int32_t id : kActionIds) {
    // A handler that someone else has since put in place for the id stays registered.
    if (Dispatcher().GetHandler(id) == this) Dispatcher().UnregisterHandler(id);
  }
  if (m_subscriber) {
    Model().UnsubscribeIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, m_subscriber);
    Model().UnsubscribeIntParameter(studio::MT_TCS, 0, studio::FRAME_RATE, m_subscriber);
    // Unsubscribing alone does not cover a call already on its way; after Detach such a call finds
    // a null owner and does nothing.
    static_cast<EffectsStudioSubscriber*>(m_subscriber.get())->Detach();
    m_subscriber = Ptr<StudioModelSubscriber>();
  }
  // The held previewer is a bare pointer to a plug-in the factory is about to unload, so it is
  // dropped before that.
  Previewer::SetHeld(nullptr);
  if (VEffectRouting::GetInstance() == this) VEffectRouting::SetInstance(nullptr);
  m_bridge.SetRunning(false);
  m_bridge.SetThreadCount(0);
  m_ui->Close([this] {
    CloseWindows();
    for (auto& entry : m_chains) {
      for (const Ptr<Effect>& e : entry.second.effects) e->SetInsert(-1, -1);
    }
    // These references keep the effects alive once the chains are cleared, until their module
    // instances have been deleted.
    std::vector<Ptr<Effect>> all;
    for (const Ptr<EffectsThread>& t : m_threads) {
      for (const Ptr<Effect>& e : t->GetEffects()) all.push_back(e);
    }
    m_chains.clear();
    for (int32_t t = 0; t < SoftwareAudioBridge::kMaxTracks; ++t) {
      m_bridge.RouteSend(t, 0);
      m_bridge.RouteReturn(t, 0);
      m_bridge.RouteInput(t, 0);
    }
    for (const Ptr<Effect>& e : all) e->DeleteModuleInstance();
    // The threads go before the factory unloads the plug-ins they run.
    m_threads.clear();
    m_factory.UnloadAll();
  });
  m_threads.clear();
  m_factory.Shutdown();
  if (AudioPluginFactory::GetCurrent() == &m_factory) AudioPluginFactory::SetCurrent(nullptr);
  ClearEffectSettings(-1, -1);
  plat::MidiPortList::Get().CloseAllMidiPorts();
}

// Hands an action to the manager's thread and completes the runner with DoAction's answer. A load
// (263) holds the caller until it is done; the other actions return as soon as they are queued.
void Effects::StartUserAsyncAction(Ptr<UserAsyncAction> runner) {
  const bool isLoad = runner->GetAction()->GetActionId() == 263;
  if (isLoad && m_ui->IsCurrent()) {
    // Posted by an action of this thread: it runs at once rather than waiting on itself.
    runner->Complete(DoAction(runner->GetAction()));
    return;
  }
  // Shared between the queued work and the waiting caller, so the flag outlives whichever of the
  // two lets go of it first.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  const bool posted = m_ui->Post([this, runner, finished] {
    runner->Complete(DoAction(runner->GetAction()));
    finished->store(true, std::memory_order_release);
  });
  // Work that could not be queued still completes its runner, with false, so that whoever waits on
  // it is released.
  if (!posted) {
    runner->Complete(false);
    return;
  }
  // A following patch must find the loaded effect. The load puts its "Loading" message
  // to the user, which the GUI thread answers while it waits.
  if (isLoad) WaitServingUser([&finished] { return finished->load(std::memory_order_acquire); }, -1);
}

// Runs the action on the manager's thread and waits for the answer, which is why the locals can be
// captured by reference. False also stands for a manager that is shut down or could not run the
// work.
bool Effects::HandleAction(Ptr<Action> action) {
  if (m_shutDown) return false;
  bool result = false;
  if (!m_ui->Run([&] { result = DoAction(action); })) return false;
  return result;
}

void Effects::Post(const Ptr<Action>& action) { Dispatcher().DoAsyncAction(action); }

// Sends an action with up to three numbers; further values are dropped.
void Effects::PostInts(int32_t id, std::initializer_list<int> values) {
  Ptr<Action> action = CreateAction(id);
  GenericActionArguments* a = action->GetArguments();
  int n = 0;
  // As text, which every kind of parameter reads (a flag or a window handle as well).
  for (int v : values) {
    if (a == nullptr) break;
    ++n;
    const std::u16string text = plat::Utf8ToUtf16(std::to_string(v));
    if (n == 1) a->SetParam1(text.c_str());
    if (n == 2) a->SetParam2(text.c_str());
    if (n == 3) a->SetParam3(text.c_str());
  }
  Dispatcher().Dispatch(action);
}

// Exceptions end here as a false answer, so a failing plug-in or action does not unwind into the
// manager's thread. An ActionException is silent, a NonFatalException is reported, and the rest
// are logged.
bool Effects::DoAction(const Ptr<Action>& action) {
  try {
    const int32_t id = action->GetActionId();
    switch (id) {
      case 259: {
        // While this flag is down, a plug-in query (261) is noted and answered false. The end of
        // the scan sends the query again, once, however many were put off.
        m_scanFinished = false;
        const bool ok = m_factory.Rescan(false, 0);
        m_scanFinished = true;
        if (m_queryPending) {
          m_queryPending = false;
          Dispatcher().DoAsyncAction(261);
        }
        return ok;
      }
      case 260:
        return m_factory.CancelScan();
      case 261: {
        if (!m_scanFinished) {
          m_queryPending = true;
          return false;
        }
        // The answer to a query is a sequence: 296 with the free channel counts, then 291, then
        // one 262 per plug-in name. A listener can rely on the counts and 291 coming ahead of the
        // names.
        PostInts(296, {100, m_bridge.CountFreeLower(), m_bridge.CountFreeUpper()});
        Dispatcher().DoAction(291);
        std::vector<std::u16string> names;
        if (m_factory.GetPluginList(names) != 1) return false;
        for (const std::u16string& n : names) {
          Ptr<Action> next = CreateAction(262);
          if (GenericActionArguments* a = next->GetArguments()) a->SetParam1(n.c_str());
          Dispatcher().Dispatch(next);
        }
        return true;
      }
      case 263:
        return LoadPlugin(ParamText(action, 1), ParamInt(action, 2));
      case 264:
        return UnloadPlugin(ParamInt(action, 1));
      case 265:
        return DeleteAllDynamicPlugins();
      case 269: {
        Effect* e = FindEffect(ParamInt(action, 1));
        return e != nullptr && e->SetMidiChannel(ParamInt(action, 2), ParamInt(action, 3));
      }
      case 270: {
        const int32_t handle = ParamInt(action, 1), type = ParamInt(action, 2), channel = ParamInt(action, 3);
        LogMessage("PatchInsertPlugin: %d -> [%d,%d]", handle, type, channel);
        if (PatchEffectIntoInsert(channel, handle, type)) return true;
        // An effect that found no place in its insert is not kept loaded: an unload is sent for
        // it, followed by 293, which LoadPlugin also sends when a load fails.
        PostInts(264, {handle});
        PostInts(293, {handle});
        return false;
      }
      case 271:
        return PatchEffectIntoInput(ParamInt(action, 1), ParamInt(action, 2), ParamInt(action, 3));
      case 275:
      case 276:
        PostInts(296, {100, m_bridge.CountFreeLower(), m_bridge.CountFreeUpper()});
        return false;
      case 277:
        SetBlockSize(ParamInt(action, 1));
        return false;
      case 272:
        return StartSystemPlugins();
      case 285:
        return m_offline->RunOperation(ParamText(action, 1), ParamInt(action, 2));
      case 266:
        LogMessage("Action::ShowEffectEditor: [%d]:%d", ParamInt(action, 1), ParamInt(action, 2));
        // The detour through 64 bits keeps window ids above the signed range: 0x80000001, sent by
        // PostInts as the text -2147483647, comes back as the same id after the cast to uint32_t.
        return ShowEffectEditor(ParamInt(action, 1), ParamInt(action, 2), HWND(uint32_t(ParamInt64(action, 3))));
      case 267:
        return DestroyEffectEditor(ParamInt(action, 1));
      case 268:
        return ShowInsertDialog(ParamInt(action, 1), ParamInt(action, 2), HWND(uint32_t(ParamInt64(action, 3))));
      case 273:
        return SetOverlayWindow(ParamInt(action, 1), HWND(uint32_t(ParamInt64(action, 2))), ParamInt64(action, 3));
      default:
        return false;
    }
  } catch (const ActionException&) {
    return false;
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
    return false;
  } catch (...) {
    LogMessage("Effects::DoAction - Caught an exception");
    return false;
  }
}

// Makes the previewer and the noise generator afresh. It may run again at any time, as it does
// after a configuration change, so instances from an earlier run are unloaded first.
bool Effects::StartSystemPlugins() {
  // The held pointer names the previewer that the loop below may unload, so it goes first.
  Previewer::SetHeld(nullptr);
  for (int32_t handle : {kPreviewerHandle, kNoiseGeneratorHandle}) {
    if (FindEffect(handle) != nullptr) UnloadPlugin(handle);
  }
  StudioModel& model = Model();
  // The previewer's banks hold twice the highest rate the bridge runs at.
  auto* previewer = new Previewer(std::max(192000, m_sampleRate.load()));
  // Registered before the load because an effect finds its plug-in by asking the factory for the
  // name.
  m_factory.RegisterSystemPlugin(u"Previewer", previewer);
  if (LoadPlugin(u"Previewer", kPreviewerHandle)) {
    if (Effect* e = FindEffect(kPreviewerHandle)) {
      previewer->SetBlockSize(m_blockSize.load());
      // The route ids exist once LoadPlugin has linked the effect to the studio. The previewer is
      // published through SetHeld last, with its block size and routing already set.
      previewer->SetRouting(&model, e->GetOutputRouteId(0), e->GetOutputRouteId(1));
      Previewer::SetHeld(previewer);
    }
  }
  m_factory.RegisterSystemPlugin(u"Generator", new NoiseGenerator(&model));
  if (LoadPlugin(u"Generator", kNoiseGeneratorHandle)) {
    if (Effect* e = FindEffect(kNoiseGeneratorHandle)) {
      if (AudioPlugin* plugin = e->GetPlugin()) plugin->SetBlockSize(m_blockSize.load());
    }
  }
  if (m_options.startSystemPlugins) m_factory.StartSystemPlugins();
  return true;
}

// The pointer is borrowed from the thread that runs the effect. Callers that may remove or move
// the effect wrap it in a Ptr first. AddEffect refuses a second effect with the same handle, so
// the first match is the one.
Effect* Effects::FindEffect(int32_t handle) {
  for (const Ptr<EffectsThread>& t : m_threads) {
    if (Effect* e = t->FindEffect(handle)) return e;
  }
  return nullptr;
}

// Places an effect on a thread: the one the plug-in prefers if it exists, else the one with the
// lowest measured load, else, when no thread shows a load, the one with the fewest effects. Loads
// of 30, 10 and 20 choose the second thread.
bool Effects::AddEffect(const Ptr<Effect>& effect) {
  if (FindEffect(effect->GetHandle()) != nullptr) {
    if (debugflags::PluginEffects.IsOn()) LogMessage("AddEffect Failed - Duplicate Handle");
    return false;
  }
  if (m_threads.empty()) return false;
  const int32_t preferred = effect->GetPreferredThread();
  // The preference counts places in m_threads from 0, so 0 means the thread whose own index is 1.
  if (preferred >= 0 && size_t(preferred) < m_threads.size()) return m_threads[size_t(preferred)]->AddEffect(effect, -1);
  size_t chosen = 0;
  float lowest = 200.0f;
  size_t idle = 0;
  for (size_t i = 0; i < m_threads.size(); ++i) {
    const float load = m_threads[i]->GetLoad();
    if (load < lowest) {
      lowest = load;
      chosen = i;
    }
    if (load == 0.0f) ++idle;
  }
  // With no load on any thread the measurements say nothing, so effects are counted instead:
  // counts of 2, 1 and 1 choose the second thread, the first of the equals. This spreads effects
  // loaded in a row before a load is measured.
  if (idle == m_threads.size()) {
    int32_t total = 0;
    for (const auto& t : m_threads) total += t->GetNumEffects();
    int32_t fewest = total + 1;
    for (size_t i = 0; i < m_threads.size(); ++i) {
      const int32_t n = m_threads[i]->GetNumEffects();
      if (n < fewest) {
        fewest = n;
        chosen = i;
      }
    }
  }
  return m_threads[chosen]->AddEffect(effect, -1);
}

// Loads a plug-in under a handle, replacing what the handle held. The effect is linked to the
// studio before a thread gets it, and the listeners are told last, when module type, instance and
// restored state are in place.
bool Effects::LoadPlugin(const std::u16string& name, int32_t handle) {
  if (FindEffect(handle) != nullptr) UnloadPlugin(handle);
  LogMessageW(u"Action::LoadPlugin: %s [%d]", name.c_str(), handle);
  UserMessageWithLevel(60000, u"Loading: %s", name.c_str());
  Ptr<Effect> effect(new Effect(name, handle, m_bridge));
  if (effect->GetPlugin() == nullptr) {
    UserMessageWithLevel(1000, u" ");
    UserWarning(u"Load of Plugin: %s Failed!", name.c_str());
    PostInts(293, {handle});
    return false;
  }
  effect->CreateLinkToStudio(name);
  const bool added = AddEffect(effect);
  // The link made just before has to be taken back, or the module instance would stay behind
  // without an effect.
  if (!added) {
    effect->DeleteModuleInstance();
    UserMessageWithLevel(1000, u" ");
    return false;
  }
  // Settings stored under this handle, for example by CollectEffectSettings before a configuration
  // change, are put back if they belong to a plug-in of the same name.
  RestoreEffectSettings(handle, *effect->GetPlugin());
  const std::u16string category = effect->GetPlugin()->GetCategory();
  // The category decides who is told: an instrument is remembered, has its editor opened by 266
  // and is announced by 294; REWIRE gets 294 without an editor; the rest get 292.
  if (category == u"IN") {
    m_instruments[handle] = name;
    PostInts(266, {handle, 1});
    PostInts(294, {handle, effect->GetModuleType(), effect->GetModuleInstance()});
  } else if (category == u"REWIRE") {
    PostInts(294, {handle, effect->GetModuleType(), effect->GetModuleInstance()});
  } else {
    if (debugflags::PluginEffects.IsOn()) {
      LogMessage("NotifyPluginLoaded - %d [%d,%d]", handle, effect->GetModuleType(), effect->GetModuleInstance());
    }
    PostInts(292, {handle, effect->GetModuleType(), effect->GetModuleInstance()});
  }
  UserMessageWithLevel(1000, u" ");
  return added;
}

// Takes an effect out of its patches and deletes its module instance, but leaves it on its thread:
// the callers remove it there afterwards. An effect with an insert type belongs to a chain in
// m_chains; one without may have been patched through the router.
void Effects::UnlinkEffect(Effect& effect) {
  const int32_t type = effect.GetInsertType(), channel = effect.GetInsertChannel();
  auto it = type >= 0 ? m_chains.find({type, channel}) : m_chains.end();
  if (it != m_chains.end()) {
    // The chain owns its bridge channels: the effect lets go of them, and the chain
    // closes over it.
    auto& list = it->second.effects;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Ptr<Effect>& e) { return e.get() == &effect; }),
               list.end());
    effect.SetInsert(-1, -1);
    // With channel 0 the inputs read silence and the outputs go to the effect's discard buffer, so
    // the effect no longer touches channels that the rest of the chain goes on using.
    for (int32_t i = 0; i < effect.GetNumInputs(); ++i) effect.SetInputChannel(i, 0);
    for (int32_t j = 0; j < effect.GetNumOutputs(); ++j) effect.SetOutputChannel(j, 0);
    RewireChain(type, channel);
  } else {
    // Patches the console made through the router close over the effect; an input
    // patch of this effect goes with it.
    ReleaseRouterPatches(effect);
    for (int32_t j = 0; j < effect.GetNumOutputs(); ++j) {
      if (const int32_t c = effect.GetOutputChannel(j)) m_bridge.ClearRoutesTo(c);
    }
    for (int32_t i = 0; i < effect.GetNumInputs(); ++i) {
      if (const int32_t c = effect.GetInputChannel(i)) m_bridge.ClearRoutesTo(c);
    }
  }
  // Deleted last, because releasing the router's patches still needs the route ids of the
  // endpoints.
  effect.DeleteModuleInstance();
}

// Closes the router's patches over an effect that leaves. With A feeding E and E feeding B on
// index 0, B's input is given the route id of A's output 0. Where a track send feeds E directly, B
// takes over that send as its source.
void Effects::ReleaseRouterPatches(Effect& effect) {
  StudioModel& model = Model();
  struct Feed {
    std::vector<int32_t> destinations;
    Effect* upstream = nullptr;
    int32_t source = 0;
  };
  // What each output feeds, and what fed the input of the same index, before anything
  // is let go.
  std::vector<Feed> feeds(size_t(std::max(0, effect.GetNumOutputs())));
  for (size_t j = 0; j < feeds.size(); ++j) {
    const int32_t code = effect.GetOutputRouteId(int32_t(j));
    if (code != 0) feeds[j].destinations = model.GetPatchedDestinations(code);
    // Output and input are matched by index. An output without an input of its own number has
    // nothing to pass on, so what it feeds is let go.
    if (int32_t(j) < effect.GetNumInputs()) {
      feeds[j].upstream = effect.FindUpstreamEffect(int32_t(j));
      feeds[j].source = effect.GetInputSource(int32_t(j));
    }
  }
  for (int32_t i = 0; i < effect.GetNumInputs(); ++i) {
    // Clearing the inputs breaks the links that FindUpstreamEffect walks, which is why the feeds
    // were recorded in a loop of their own before this one.
    if (effect.GetInputSource(i) == 0) continue;
    int32_t m = 0, c = 0, p = 0;
    model.DecodeParameterCode(effect.GetInputRouteId(i), m, c, p);
    model.SetIntParameter(m, c, p, 0);
  }
  for (size_t j = 0; j < feeds.size(); ++j) {
    for (const int32_t destination : feeds[j].destinations) {
      int32_t m = 0, c = 0, p = 0;
      model.DecodeParameterCode(destination, m, c, p);
      // The effect upstream feeds it now; with none, another effect takes this one's
      // source, and a processor input is let go (an insert return with no source
      // passes its channel through; a stored send of its own would stand for a patch
      // the software mixer's router could not release).
      const Ptr<AudioDestination> target = AudioRouter::GetInstance().FindDestination(destination);
      const bool toEffect = target && target->GetKind() == AudioDestination::kEffect;
      int32_t replacement = 0;
      if (feeds[j].upstream != nullptr) {
        replacement = feeds[j].upstream->GetOutputRouteId(int32_t(j));
      } else if (toEffect) {
        replacement = feeds[j].source;
      }
      if (debugflags::PluginEffectPatching.IsOn()) {
        LogMessage("RepatchEffect: [%d,%d,%d] -> %d", m, c, p, replacement);
      }
      // If the model refuses the new source, the destination is set to 0 so that it does not go on
      // naming the effect that is leaving.
      if (!model.SetIntParameter(m, c, p, replacement) && replacement != 0) model.SetIntParameter(m, c, p, 0);
      if (replacement == 0 && p == studio::RETURN) MarkInsert(m, c, 0, false);
    }
  }
}

// Unloads for good: the stored settings go too, so a later load under this handle starts fresh.
// DeleteAllDynamicPlugins leaves the settings in place.
bool Effects::UnloadPlugin(int32_t handle) {
  LogMessage("Action::UnloadPlugin: [%d]", handle);
  for (const Ptr<EffectsThread>& t : m_threads) {
    Effect* e = t->FindEffect(handle);
    if (e == nullptr) continue;
    // Keeps the effect alive while the chain and then the thread drop their references to it.
    Ptr<Effect> keep(e);
    UnlinkEffect(*e);
    m_instruments.erase(handle);
    t->RemoveEffect(handle);
    ForgetEffectSettings(handle);
    return true;
  }
  return false;
}

// Unloads the effects outside the SYSTEM and REWIRE categories, with processing suspended so that
// no block runs through half-closed chains. Their stored settings stay, and LoadPlugin can restore
// them under the same handles.
bool Effects::DeleteAllDynamicPlugins() {
  SuspendProcessing();
  for (const Ptr<EffectsThread>& t : m_threads) {
    std::vector<int32_t> handles;
    for (const Ptr<Effect>& e : t->GetEffects()) {
      if (e->GetPlugin() == nullptr) continue;
      const std::u16string category = e->GetPlugin()->GetCategory();
      if (category == u"SYSTEM" || category == u"REWIRE") continue;
      UnlinkEffect(*e);
      m_instruments.erase(e->GetHandle());
      handles.push_back(e->GetHandle());
    }
    for (int32_t h : handles) t->RemoveEffect(h);
  }
  ResumeProcessing();
  return true;
}

// Pairs the plug-in's inputs and outputs with the channels of a strip. For channels 4 and 5 linked
// by offsets +1 and -1, a request for 5 with a 2 in, 2 out plug-in goes back to 4 and yields the
// pairs 4/4 and 5/5. An unlinked channel yields one pair, with -1 on a side the plug-in does not
// have.
bool Effects::MapEffectToChannel(int32_t channel, Effect& effect, int32_t type, std::vector<EffectChannelPair>& pairs) {
  pairs.clear();
  StudioModel& model = Model();
  const int32_t nIn = effect.GetNumInputs(), nOut = effect.GetNumOutputs();
  const int32_t total = model.GetModuleProperty(type, 1);
  int32_t width = model.GetIntParameter(type, channel, studio::STEM_FORMAT);
  const bool linked = width > 1;
  if (!linked) width = 1;
  // A plug-in with fewer inputs than the group is wide, such as an instrument, starts at the
  // channel asked for instead of the group's first.
  if (linked && nIn >= width) {
    // To the first member of the link group: forward until an offset leads back.
    std::vector<int32_t> met{channel};
    for (;;) {
      int32_t offset = model.GetIntParameter(type, channel, studio::CH_LINK);
      // A channel with a linked format but an offset of 0 gets up to 100 tries, a millisecond
      // apart, in case the offset is still to be written. The calling thread is blocked meanwhile.
      for (int waited = 0; offset == 0 && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        offset = model.GetIntParameter(type, channel, studio::CH_LINK);
      }
      if (offset == 0) {
        LogMessage("MapEffectToChannel: the link offset of channel %d stayed 0", channel);
        return false;
      }
      channel += offset;
      if (offset < 0) break;
      if (std::find(met.begin(), met.end(), channel) != met.end()) {
        LogMessage("MapEffectToChannel: the link group of channel %d has a cycle", channel);
        return false;
      }
      met.push_back(channel);
    }
  }
  if (debugflags::PluginEffects.IsOn()) {
    LogMessage("MapEffectToChannel:Attempt to map IN:[%d] OUT[%d]: ChannelWidth[%d]", nIn, nOut, width);
  }
  std::vector<int32_t> met;
  for (int32_t i = 0; (i < nIn || i < nOut) && channel >= 0 && (total <= 0 || channel < total); ++i) {
    EffectChannelPair pair;
    pair.send = i < nIn && i < width ? channel : -1;
    pair.ret = i < nOut && i < width ? channel : -1;
    if (pair.send != -1 || pair.ret != -1) pairs.push_back(pair);
    if (!linked) {
      ++channel;
      if (model.GetIntParameter(type, channel, studio::STEM_FORMAT) > 1 || i + 1 >= width) break;
    } else {
      met.push_back(channel);
      const int32_t offset = model.GetIntParameter(type, channel, studio::CH_LINK);
      // The last member carries the negative offset that leads back to the start, so an offset of
      // 0 or less ends the group.
      if (offset <= 0) break;
      channel += offset;
      if (std::find(met.begin(), met.end(), channel) != met.end()) break;
    }
  }
  return true;
}

std::vector<Effect*> Effects::GetInsertChain(int32_t type, int32_t channel) {
  std::vector<Effect*> out;
  auto it = m_chains.find({type, channel});
  if (it != m_chains.end()) {
    for (const Ptr<Effect>& e : it->second.effects) out.push_back(e.get());
  }
  return out;
}

// Adds an effect to the insert of a channel. The steps depend on each other: map the channels,
// check that the bridge can supply them, take over effects the router chained there, insert by
// position, gather the chain on one thread, and then wire it.
bool Effects::PatchEffectIntoInsert(int32_t channel, int32_t handle, int32_t type) {
  Effect* found = FindEffect(handle);
  if (found == nullptr) {
    LogMessage("EFFECTS: Received a request to patch an effect which does not exist (Load Failed?)");
    return false;
  }
  Ptr<Effect> effect(found);
  std::vector<EffectChannelPair> pairs;
  const bool mapped = MapEffectToChannel(channel, *effect, type, pairs);
  // Creates an empty entry when the insert has none yet. The failure branch below erases such an
  // entry again, so no empty chain stays in the map.
  Chain& chain = m_chains[{type, channel}];
  const bool fresh = chain.effects.empty();
  int32_t sends = 0, returns = 0;
  for (const auto& p : pairs) {
    sends += p.send >= 0 ? 1 : 0;
    returns += p.ret >= 0 ? 1 : 0;
  }
  bool resources = mapped && !pairs.empty();
  // An insert the console chained through the router joins this chain, and gives up
  // the channels it holds.
  std::vector<Ptr<Effect>> adopted;
  int32_t heldLower = 0, heldUpper = 0;
  if (resources && fresh) adopted = RouterChainAt(type, pairs, effect.get(), heldLower, heldUpper);
  if (resources && fresh) {
    if (effect->GetPlugin()->IsSystemPlugin()) {
      effect->GetPlugin()->SetChannelsInUse(returns, sends);
    } else {
      // Channels held by the effects about to be adopted count as free, since they are given back
      // before RewireChain takes new ones: a need of 2 is met by 1 free and 1 held.
      resources = returns <= m_bridge.CountFreeUpper() + heldUpper && sends <= m_bridge.CountFreeLower() + heldLower;
    }
  }
  if (resources && !adopted.empty()) {
    StudioModel& model = Model();
    for (const Ptr<Effect>& e : adopted) {
      for (int32_t i = 0; i < e->GetNumInputs(); ++i) {
        if (e->GetInputSource(i) == 0) continue;
        int32_t m = 0, c = 0, p = 0;
        model.DecodeParameterCode(e->GetInputRouteId(i), m, c, p);
        model.SetIntParameter(m, c, p, 0);
      }
      for (int32_t j = 0; j < e->GetNumOutputs(); ++j) {
        for (const int32_t destination : model.GetPatchedDestinations(e->GetOutputRouteId(j))) {
          int32_t m = 0, c = 0, p = 0;
          model.DecodeParameterCode(destination, m, c, p);
          model.SetIntParameter(m, c, p, 0);
        }
      }
      // Channels still bound after the unpatching are cleared of routes and marked free here,
      // which makes good the held counts used in the check above.
      for (int32_t i = 0; i < e->GetNumInputs(); ++i) {
        if (const int32_t c = e->GetInputChannel(i)) {
          m_bridge.ClearRoutesTo(c);
          m_bridge.SetChannelUsed(c, false);
          e->SetInputChannel(i, 0);
        }
      }
      for (int32_t j = 0; j < e->GetNumOutputs(); ++j) {
        if (const int32_t c = e->GetOutputChannel(j)) {
          m_bridge.ClearRoutesTo(c);
          m_bridge.SetChannelUsed(c, false);
          e->SetOutputChannel(j, 0);
        }
      }
      e->SetInsert(type, channel);
      chain.effects.push_back(e);
    }
    // RouterChainAt lists the effects from the return upstream, so the last one comes first;
    // sorting by position puts them in running order.
    std::stable_sort(chain.effects.begin(), chain.effects.end(),
                     [](const Ptr<Effect>& a, const Ptr<Effect>& b) { return a->GetPosition() < b->GetPosition(); });
  }
  if (!resources) {
    if (fresh) m_chains.erase({type, channel});
    const std::u16string name = effect->GetPlugin() != nullptr ? effect->GetPlugin()->GetName() : u"plugin";
    UserWarning(u"Unable to load %s - Insufficient AudioBridge Resources", name.c_str());
    return false;
  }
  // The first effect settles the channel pairs. Later effects are wired over the same pairs,
  // whatever their own mapping came to.
  if (fresh) chain.pairs = pairs;
  // Ordered by position; an equal position goes behind.
  auto at = std::find_if(chain.effects.begin(), chain.effects.end(),
                         [&](const Ptr<Effect>& e) { return e->GetPosition() > effect->GetPosition(); });
  chain.effects.insert(at, effect);
  effect->SetInsert(type, channel);
  // The whole chain runs on one thread, in order.
  const int32_t target = chain.effects.front() == effect && chain.effects.size() > 1 ? chain.effects[1]->GetThreadIndex()
                                                                                      : chain.effects.front()->GetThreadIndex();
  for (const Ptr<Effect>& e : chain.effects) {
    if (e->GetThreadIndex() != target && target >= 1 && size_t(target) <= m_threads.size()) {
      // The chain holds a reference, so the effect survives the moment between the two threads.
      // Thread index 1 is place 0 in m_threads, hence the subtraction.
      m_threads[size_t(e->GetThreadIndex() - 1)]->RemoveEffect(e->GetHandle());
      m_threads[size_t(target - 1)]->AddEffect(e, 0);
    }
  }
  RewireChain(type, channel);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const int32_t reported = pairs[i].send >= 0 ? pairs[i].send : pairs[i].ret;
    if (debugflags::PluginEffects.IsOn()) LogMessage("NotifyPluginPatched - %d [%d,%d]", handle, type, reported);
    PostInts(295, {handle, type, reported});
    // Types above 1 are reported once, for the first pair; the others get one 295 for each pair.
    if (type > 1) break;
  }
  return true;
}

// Collects the effects the router chained into the return of these pairs, last effect first, and
// counts the lower and upper bridge channels they hold. The walk ends at a source that is not an
// effect, at the newcomer, at an effect already in an insert, or at one met before.
std::vector<Ptr<Effect>> Effects::RouterChainAt(int32_t type, const std::vector<EffectChannelPair>& pairs,
                                               Effect* newcomer, int32_t& lower, int32_t& upper) {
  std::vector<Ptr<Effect>> found;
  lower = upper = 0;
  StudioModel& model = Model();
  auto first = std::find_if(pairs.begin(), pairs.end(), [](const EffectChannelPair& p) { return p.ret >= 0; });
  if (first == pairs.end()) return found;
  const int32_t source = model.GetIntParameter(type, first->ret, studio::RETURN);
  const Ptr<AudioSource> feeding = source != 0 ? AudioRouter::GetInstance().FindSource(source) : Ptr<AudioSource>();
  Effect* e = feeding && feeding->GetKind() == AudioSource::kEffect ? Effect::FindEffect(source) : nullptr;
  std::vector<int32_t> channels;
  while (e != nullptr && e != newcomer && e->GetInsertType() < 0 && found.size() < 256) {
    if (std::any_of(found.begin(), found.end(), [e](const Ptr<Effect>& f) { return f.get() == e; })) break;
    found.push_back(Ptr<Effect>(e));
    for (int32_t i = 0; i < e->GetNumInputs(); ++i) channels.push_back(e->GetInputChannel(i));
    for (int32_t j = 0; j < e->GetNumOutputs(); ++j) channels.push_back(e->GetOutputChannel(j));
    e = e->FindUpstreamEffect(0);
  }
  // Neighbours that work in place name the same channel several times, and it must count once: 3,
  // 40, 40, 40 with 32 lower channels makes one lower and one upper. Channel 0 means none and is
  // skipped.
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  for (const int32_t c : channels) {
    if (c == 0) continue;
    if (c <= m_bridge.GetLowerChannels()) {
      ++lower;
    } else {
      ++upper;
    }
  }
  return found;
}

// Brings bridge routes, studio parameters and thread order in line with a chain after it changed.
// Bridge channels it already has are kept, so it can be called again at any time; an empty chain
// gives its channels back and leaves the map.
void Effects::RewireChain(int32_t type, int32_t channel) {
  auto it = m_chains.find({type, channel});
  if (it == m_chains.end()) return;
  Chain& chain = it->second;
  StudioModel& model = Model();
  if (chain.effects.empty()) {
    for (size_t i = 0; i < chain.channels.size(); ++i) {
      const auto [lower, upper] = chain.channels[i];
      if (lower != 0) m_bridge.SetChannelUsed(lower, false);
      if (upper != 0) m_bridge.SetChannelUsed(upper, false);
      const EffectChannelPair& p = chain.pairs[i];
      // Track inserts are routed in the bridge itself; for the other types the studio's RETURN
      // parameter carries the patch.
      if (type == studio::MT_TRACK) {
        if (p.send >= 0) m_bridge.RouteSend(p.send, 0);
        if (p.ret >= 0) m_bridge.RouteReturn(p.ret, 0);
      }
      if (p.ret >= 0) {
        model.SetIntParameterValue(type, p.ret, studio::RETURN, 0, 0, true);
        MarkInsert(type, p.ret, 0, false);
      }
    }
    // The reference to the chain ends with this erase, so nothing below may run. A caller that is
    // walking m_chains must not meet an empty chain here.
    m_chains.erase(it);
    return;
  }
  const size_t channels = chain.pairs.size();
  chain.channels.resize(channels, {0, 0});
  // The insert delays its channel by the bridge's own latency plus that of the effects: 256 added
  // by the bridge and effects of 64 and 0 make 320.
  int32_t latency = m_bridge.GetAddedLatency();
  for (const Ptr<Effect>& e : chain.effects) latency += e->GetLatency();
  for (size_t i = 0; i < channels; ++i) {
    auto& [lower, upper] = chain.channels[i];
    const EffectChannelPair& p = chain.pairs[i];
    // A channel is taken once and kept for later calls. When none is free the number stays 0 and
    // the wiring goes on, so the first effect reads silence.
    if (p.send >= 0 && lower == 0) {
      lower = m_bridge.FindFreeLower();
      if (lower == 0) {
        UserWarning(u"Patching of Effect Input failed - AudioBridge Limit Reached.");
      } else {
        m_bridge.SetChannelUsed(lower, true);
      }
    }
    if (p.ret >= 0 && upper == 0) {
      upper = m_bridge.FindFreeUpper();
      if (upper == 0) {
        UserWarning(u"Patching of Effect Output - AudioBridge Limit Reached.");
      } else {
        m_bridge.SetChannelUsed(upper, true);
      }
    }
    for (size_t k = 0; k < chain.effects.size(); ++k) {
      Effect& e = *chain.effects[k];
      // With lower 3 and upper 40, the first effect reads 3 and writes 40, and those behind it
      // read and write 40 in place. That holds as long as the chain runs on one thread in order.
      const int32_t in = k == 0 ? lower : upper;
      e.SetInputChannel(int32_t(i), in);
      e.SetOutputChannel(int32_t(i), upper);
      // The studio's view mirrors the bridge: the first effect is fed by the channel's send, or by
      // nothing without one, and a later effect by the same-numbered output of the one before it.
      const int32_t source = k == 0 ? (p.send >= 0 ? model.EncodeParameterCode(-1, type, p.send, studio::SEND) : 0)
                                    : chain.effects[k - 1]->GetOutputRouteId(int32_t(i));
      const int32_t destination = e.GetInputRouteId(int32_t(i));
      if (destination != 0) {
        int32_t m = 0, c = 0, parameter = 0;
        model.DecodeParameterCode(destination, m, c, parameter);
        model.SetIntParameterValue(m, c, parameter, source, 0, true);
      }
    }
    if (type == studio::MT_TRACK) {
      if (p.send >= 0) m_bridge.RouteSend(p.send, lower);
      if (p.ret >= 0) m_bridge.RouteReturn(p.ret, upper);
    }
    if (p.ret >= 0) {
      model.SetIntParameterValue(type, p.ret, studio::RETURN, chain.effects.back()->GetOutputRouteId(int32_t(i)), 0,
                                 true);
      MarkInsert(type, p.ret, latency, true);
    }
  }
  // Chain order on the thread.
  std::vector<Effect*> order;
  for (const Ptr<Effect>& e : chain.effects) order.push_back(e.get());
  const int32_t t = chain.effects.front()->GetThreadIndex();
  if (t >= 1 && size_t(t) <= m_threads.size()) m_threads[size_t(t - 1)]->Reorder(order);
}

// Turns the insert of a track or live channel on or off and reports its latency; other module
// types are ignored. Callers that turn it off pass a latency of 0, which clears the compensation
// as well.
void Effects::MarkInsert(int32_t type, int32_t channel, int32_t latency, bool used) {
  if (type != studio::MT_TRACK && type != studio::MT_LIVE) return;
  // The mixer reads the track ahead by the latency it reports, so the two never differ.
  if (type == studio::MT_TRACK) m_bridge.SetReturnDelay(channel, used ? latency : 0);
  StudioModel& model = Model();
  // Both parameters are compared first and written on a difference, so a repeated call sets
  // nothing in the model again.
  if (model.GetIntParameter(type, channel, studio::ADC_ON) != (used ? 1 : 0)) {
    model.SetIntParameter(type, channel, studio::ADC_ON, used ? 1 : 0);
  }
  if (model.GetIntParameter(type, channel, studio::DELAY_COMPENSATION) != latency) {
    model.SetIntParameter(type, channel, studio::DELAY_COMPENSATION, latency);
  }
}

// Feeds the effect's first two outputs at most into channel inputs. An output that already has a
// bridge channel keeps it, so several inputs can share one.
bool Effects::PatchEffectIntoInput(int32_t handle, int32_t type, int32_t channel) {
  Effect* effect = FindEffect(handle);
  if (effect == nullptr) return false;
  std::vector<EffectChannelPair> pairs;
  if (!MapEffectToChannel(channel, *effect, type, pairs)) return false;
  StudioModel& model = Model();
  for (size_t i = 0; i < pairs.size() && i < 2; ++i) {
    if (pairs[i].ret < 0) continue;
    int32_t upper = effect->GetOutputChannel(int32_t(i));
    if (upper == 0) {
      upper = m_bridge.FindFreeUpper();
      if (upper == 0) {
        UserWarning(u"Patching of Effect Output - AudioBridge Limit Reached.");
        return false;
      }
      m_bridge.SetChannelUsed(upper, true);
      effect->SetOutputChannel(int32_t(i), upper);
    }
    if (type == studio::MT_TRACK) m_bridge.RouteInput(pairs[i].ret, upper);
    model.SetIntParameterValue(type, pairs[i].ret, studio::CH_INPUT, effect->GetOutputRouteId(int32_t(i)), 0, true);
  }
  return true;
}

// Connects or releases the bridge channel between a track's send and an effect input. An input
// number beyond what the plug-in has is answered true: there is nothing to bind, and the patch is
// not refused.
bool Effects::PatchProcessorToEffect(int32_t input, Effect* effect, int32_t processorChannel, bool connect) {
  if (effect == nullptr) return false;
  if (input >= effect->GetNumInputs()) return true;
  const int32_t current = effect->GetInputChannel(input);
  if (connect) {
    if (current != 0) return true;
    const int32_t c = m_bridge.FindFreeLower();
    if (c == 0) {
      UserWarning(u"Patching of Effect Input failed - AudioBridge Limit Reached.");
      return false;
    }
    m_bridge.SetChannelUsed(c, true);
    effect->SetInputChannel(input, c);
    m_bridge.RouteSend(processorChannel, c);
    return true;
  }
  if (current != 0) {
    m_bridge.SetChannelUsed(current, false);
    effect->SetInputChannel(input, 0);
    // The send may have been routed to another channel since, so it is cleared only while it still
    // points at the one being given back.
    if (m_bridge.GetSendChannel(processorChannel) == current) m_bridge.RouteSend(processorChannel, 0);
  }
  return true;
}

// Connects or releases an effect output that feeds a track's insert return or its input. The
// output's bridge channel is taken at the first patch and reused by further ones.
bool Effects::PatchEffectToProcessor(Effect* effect, int32_t output, ProcessorInput destination, int32_t, bool connect) {
  if (effect == nullptr) return false;
  if (output >= effect->GetNumOutputs()) return true;
  int32_t c = effect->GetOutputChannel(output);
  if (connect) {
    // A channel the effect shared in place with one it fed before is its own now.
    if (c != 0 && !m_bridge.IsChannelUsed(c)) m_bridge.SetChannelUsed(c, true);
    if (c == 0) {
      c = m_bridge.FindFreeUpper();
      if (c == 0) {
        UserWarning(u"Patching of Effect Output - AudioBridge Limit Reached.");
        return false;
      }
      m_bridge.SetChannelUsed(c, true);
      effect->SetOutputChannel(output, c);
    }
    if (destination.kind == SoftwareAudioBridge::kTrackInsertReturn) {
      m_bridge.RouteReturn(destination.index, c);
      MarkInsert(studio::MT_TRACK, destination.index, m_bridge.GetAddedLatency() + SumChainLatency(*effect), true);
    }
    if (destination.kind == SoftwareAudioBridge::kTrackInput) m_bridge.RouteInput(destination.index, c);
    return true;
  }
  if (destination.kind == SoftwareAudioBridge::kTrackInsertReturn) {
    m_bridge.RouteReturn(destination.index, 0);
    MarkInsert(studio::MT_TRACK, destination.index, 0, false);
  }
  if (destination.kind == SoftwareAudioBridge::kTrackInput) m_bridge.RouteInput(destination.index, 0);
  // The channel goes back once the output counts no more than one patch. With two or more, other
  // destinations still read it.
  if (c != 0 && Model().CountPatches(effect->GetOutputRouteId(output)) <= 1) {
    m_bridge.SetChannelUsed(c, false);
    effect->SetOutputChannel(output, 0);
  }
  return true;
}

// For a return fed by effects of 64, 0 and 128 this gives 192. The bridge's own added latency is
// not included; the caller adds it.
int32_t Effects::SumChainLatency(Effect& last) {
  // From the effect that feeds the return upstream through the sources of input 0; an
  // effect met again (a loop) ends the walk.
  int32_t latency = 0;
  std::vector<Effect*> met;
  for (Effect* e = &last; e != nullptr && met.size() < 256;) {
    if (std::find(met.begin(), met.end(), e) != met.end()) break;
    met.push_back(e);
    latency += e->GetLatency();
    e = e->FindUpstreamEffect(0);
  }
  return latency;
}

// Chains two effects in place, or separates them. The one index stands for the upstream output as
// well as for the downstream input and output, so output 1 can feed input 1 but not input 0.
bool Effects::PatchEffectToEffect(Effect* effect, int32_t input, int32_t sourceCode, bool connect) {
  if (effect == nullptr) return false;
  Effect* source = Effect::FindEffect(sourceCode);
  if (!connect) {
    // The two stop sharing the channel they worked in place on: the upstream effect
    // writes its discard buffer, this input reads silence until patched again.
    const int32_t c = effect->GetOutputChannel(input);
    // The input is cleared only while it still shares the output's channel, so a channel it has
    // been given in the meantime stays.
    if (c != 0 && effect->GetInputChannel(input) == c) effect->SetInputChannel(input, 0);
    // The check against the effect itself keeps the removal of a self-patch from silencing its own
    // output.
    if (source != nullptr && source != effect && c != 0 && source->GetOutputChannel(input) == c) {
      source->SetOutputChannel(input, 0);
    }
    return true;
  }
  if (source == nullptr || input >= effect->GetNumInputs() || input >= source->GetNumOutputs()) return true;
  // Chained in place: the upstream effect writes this one's output channel, which the
  // output takes now when it is not patched yet (its patch then keeps it).
  int32_t c = effect->GetOutputChannel(input);
  if (c == 0) {
    c = m_bridge.FindFreeUpper();
    if (c == 0) {
      UserWarning(u"Patching of Effect Output - AudioBridge Limit Reached.");
      return false;
    }
    m_bridge.SetChannelUsed(c, true);
    effect->SetOutputChannel(input, c);
  }
  // The two go onto one thread before they share the channel: on two threads they
  // would read and write it at once.
  RunAfter(*source, *effect);
  source->SetOutputChannel(input, c);
  effect->SetInputChannel(input, c);
  return true;
}

void Effects::RunAfter(Effect& upstream, Effect& downstream) {
  // Effects that work in place on one channel run on one thread, in chain order: the
  // downstream effect, and whatever it feeds in turn, go behind the upstream one.
  const int32_t target = upstream.GetThreadIndex();
  if (target < 1 || size_t(target) > m_threads.size()) return;
  StudioModel& model = Model();
  // The list grows while it is walked, hence the index loop. When A is patched to B and B already
  // feeds C, it becomes B, C, and both end up on A's thread.
  std::vector<Effect*> moving{&downstream};
  for (size_t k = 0; k < moving.size() && moving.size() < 256; ++k) {
    Effect* e = moving[k];
    if (e == &upstream) return;  // a loop: left as it is
    for (int32_t j = 0; j < e->GetNumOutputs(); ++j) {
      for (const int32_t destination : model.GetPatchedDestinations(e->GetOutputRouteId(j))) {
        const Ptr<AudioDestination> d = AudioRouter::GetInstance().FindDestination(destination);
        auto* input = d && d->GetKind() == AudioDestination::kEffect ? static_cast<EffectInput*>(d.get()) : nullptr;
        if (input != nullptr && std::find(moving.begin(), moving.end(), input->GetEffect()) == moving.end()) {
          moving.push_back(input->GetEffect());
        }
      }
    }
  }
  for (Effect* e : moving) {
    // Holds the effect between its removal from one thread and its arrival on the other.
    const Ptr<Effect> keep(e);
    const int32_t from = e->GetThreadIndex();
    if (from == target) continue;
    if (from >= 1 && size_t(from) <= m_threads.size()) m_threads[size_t(from - 1)]->RemoveEffect(e->GetHandle());
    m_threads[size_t(target - 1)]->AddEffect(keep, 0);
  }
  m_threads[size_t(target - 1)]->Reorder(moving);
}

void Effects::RefreshThreadMask() {
  // A thread without effects is neither woken nor waited for: its wake-up would only
  // add to the block's round trip.
  uint32_t mask = 0;
  // Thread i takes bit i - 1 here, so threads 1 and 3 give 5. PostProcess shifts the mask up by
  // one to make room for the bit of PreProcess.
  for (const Ptr<EffectsThread>& t : m_threads) {
    if (t->HasEffects() && t->GetIndex() >= 1 && t->GetIndex() <= 32) mask |= uint32_t(1) << (t->GetIndex() - 1);
  }
  m_bridge.SetThreadMask(mask);
}

// Opens a block. The caller that changes the done mask from 0 to 1 does the work done once per
// block; others find the mask taken and return.
void Effects::PreProcess() {
  int32_t expected = 0;
  if (!m_doneMask.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
  // PostProcess raises this flag when a block is complete. Finding it down means the previous
  // block was not handed back, which is counted and logged while the new block goes on.
  if (!m_buffersReturned.exchange(false)) {
    m_missedReturns.fetch_add(1, std::memory_order_relaxed);
    LogMessage("Effects::PreProcess:: Missed doing a return DMA");
  }
  m_factory.SetPosition(m_bridge.GetCurrentPosition(), 1);
}

// Records that a thread has finished its part; the last one in closes the block. With threads 1
// and 3 woken the bridge's mask is 5, so 5 x 2 + 1 = 11 must be reached, made of bits 0, 1 and 3.
void Effects::PostProcess(int32_t index) {
  // The threads the bridge woke for this block: those with effects to run.
  const int32_t all = int32_t(m_bridge.GetBlockThreadMask() << 1) | 1;
  int32_t done = m_doneMask.fetch_or(1 << index, std::memory_order_acq_rel) | (1 << index);
  while ((done & all) == all) {
    // Several threads may see the full mask at once, but one exchange to 0 succeeds, so the block
    // is returned once. A failed exchange reloads the mask and the loop tests it again.
    if (!m_doneMask.compare_exchange_weak(done, 0, std::memory_order_acq_rel)) continue;
    m_buffersReturned.store(true);
    m_factory.BlockProcessed();
    m_blocksCompleted.fetch_add(1, std::memory_order_relaxed);
    if (m_blockCounter != nullptr) {
      // The subtraction returns the old value, so one more is taken off to get the new count: 3
      // leaves 2. A result outside 1 to 10 is set to 0, which keeps the counter from drifting
      // below zero.
      const int32_t left = m_blockCounter->fetch_sub(1) - 1;
      if (left <= 0 || left > 10) m_blockCounter->store(0);
    }
    // Comes after the mask is cleared and the flag raised, so that a block started by the return
    // finds both ready.
    m_bridge.ReturnBuffers();
    break;
  }
}

// Suspends nest: the first stops the bridge, and the matching last resume starts it. m_runLock
// keeps the count and the bridge's running state in step.
void Effects::SuspendProcessing() {
  std::lock_guard<std::mutex> lock(m_runLock);
  if (m_suspend.fetch_add(1) == 0) m_bridge.SetRunning(false);
}

// The wait for the outstanding block runs outside m_runLock, so another thread can still suspend
// meanwhile; the count is therefore looked at a second time under the lock.
void Effects::ResumeProcessing() {
  {
    std::lock_guard<std::mutex> lock(m_runLock);
    if (m_suspend.fetch_sub(1) != 1) return;
  }
  // A block the effects still have comes back first: the threads that did their part
  // of it are not woken for it again, so starting the done mask afresh under them
  // would keep that block (and every later one) from being returned.
  m_bridge.WaitForReturn();
  std::lock_guard<std::mutex> lock(m_runLock);
  // Suspended again while the block came back, or started by that suspend's own
  // resume meanwhile: the bridge is as it must be.
  if (m_suspend.load() != 0 || m_bridge.IsRunning()) return;
  // The first PreProcess after the start needs an empty mask to open its block and a raised flag
  // so that it does not report a missed return.
  m_doneMask.store(0);
  m_buffersReturned.store(true);
  m_bridge.SetRunning(true);
}

// An unchanged or non-positive rate is ignored. The block size is left as it is here; its multiple
// is brought up to date by ExecuteConfigChange.
void Effects::SetSampleRate(int32_t rate) {
  if (rate == m_sampleRate || rate <= 0) return;
  SuspendProcessing();
  m_sampleRate = rate;
  m_factory.SetSampleRate(rate);
  if (m_offline) m_offline->SetSampleRate(float(rate));
  // Plug-ins made for the old rate would filter and delay by the wrong times: they are
  // made again, on the manager's own thread as every change of its effects.
  m_ui->Run([this, rate] {
    for (const Ptr<EffectsThread>& t : m_threads) {
      for (const Ptr<Effect>& e : t->GetEffects()) {
        if (!e->RemakeAtRate(m_factory, rate)) {
          LogMessageW(u"Effects: %s stays at the old sample rate", e->GetPlugin()->GetName().c_str());
        }
      }
    }
  });
  ResumeProcessing();
}

void Effects::SetFrameRate(int32_t code) {
  m_factory.SetFrameRate(code);
  if (m_offline) m_offline->SetFrameRateCode(code);
}

// A handle holds the channel in its low 8 bits, the type plus 1 in the next 6 and the position
// above them. Position 2, type 0, channel 5 gives 32768 + 256 + 5 = 33029. Type -1 matches every
// handle.
bool Effects::HandleIsOfChannel(int32_t handle, int32_t type, int32_t channel) {
  if (type == -1) return true;
  return ((handle >> 8) & 0x3F) == type + 1 && (handle & 0xFF) == channel;
}

// Puts stored settings back into a plug-in. The entry stays after a success; a different plug-in
// name or a refused state removes it, so it is not tried again.
bool Effects::RestoreEffectSettings(int32_t handle, AudioPlugin& plugin) {
  bool kept = false;
  bool visible = false;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    auto it = m_settings.find(handle);
    if (it == m_settings.end()) return false;
    if (it->second.pluginName == plugin.GetName() && plugin.RestoreState(&it->second)) {
      kept = true;
      visible = it->second.editorVisible;
    } else {
      m_settings.erase(it);
    }
  }
  // Sent after the settings lock is let go, because dispatching an action runs other code.
  if (visible) PostInts(266, {handle, 1});
  return kept;
}

bool Effects::StoreEffectSettings(int32_t handle, const EffectSettings& settings) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  // An entry already stored under the handle is kept and the answer is false; emplace does not
  // overwrite.
  return m_settings.emplace(handle, settings).second;
}

void Effects::ForgetEffectSettings(int32_t handle) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_settings.erase(handle);
}

void Effects::ClearEffectSettings(int32_t type, int32_t channel) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  for (auto it = m_settings.begin(); it != m_settings.end();) {
    it = HandleIsOfChannel(it->first, type, channel) ? m_settings.erase(it) : std::next(it);
  }
}

bool Effects::GetStoredSettings(int32_t handle, EffectSettings& settings) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  auto it = m_settings.find(handle);
  if (it == m_settings.end()) return false;
  settings = it->second;
  return true;
}

// Saves the state of the effects on a channel (type -1: on all) and makes it the stored settings
// for them. SYSTEM and REWIRE plug-ins are left out, as are those whose state cannot be saved.
void Effects::CollectEffectSettings(std::map<int32_t, EffectSettings>& out, int32_t type, int32_t channel) {
  out.clear();
  for (const Ptr<EffectsThread>& t : m_threads) {
    for (const Ptr<Effect>& e : t->GetEffects()) {
      AudioPlugin* plugin = e->GetPlugin();
      if (plugin == nullptr || !HandleIsOfChannel(e->GetHandle(), type, channel)) continue;
      const std::u16string category = plugin->GetCategory();
      if (category == u"SYSTEM" || category == u"REWIRE") continue;
      EffectSettings settings;
      if (!plugin->SaveState(&settings)) continue;
      settings.pluginName = plugin->GetName();
      out[e->GetHandle()] = std::move(settings);
    }
  }
  // Removes stale entries of effects no longer on the channel. It takes m_settingsLock itself, so
  // it has to come before the guard below: the mutex is not recursive and would lock up.
  ClearEffectSettings(type, channel);
  std::lock_guard<std::mutex> lock(m_settingsLock);
  for (const auto& entry : out) m_settings[entry.first] = entry.second;
}

// First step of a configuration change: suspends processing, releases patches fed by effects and
// unloads the effects and plug-ins. Processing stays suspended until ResyncPostConfigChange.
void Effects::PrepareForConfigChange(const EngineConfig&, const EngineConfig&) {
  if (m_shutDown) return;
  SuspendProcessing();
  m_configuring = true;
  StudioModel& model = Model();
  // Insert returns and inputs fed by effects let go of them before the effects go.
  for (const int32_t module : {studio::MT_TRACK, studio::MT_LIVE, studio::MT_B_BUS, studio::MT_M_BUS,
                               studio::MT_AUX_BUS}) {
    const int32_t channels = model.GetModuleProperty(module, 0);
    for (int32_t c = 0; c < channels; ++c) {
      // Route ids whose module type is above 24 are treated as belonging to effects; patches from
      // lower types stay.
      if (ModuleOfRoute(model, model.GetIntParameter(module, c, studio::RETURN)) > 24) {
        model.SetIntParameter(module, c, studio::RETURN, 0);
      }
      if (module <= studio::MT_LIVE && ModuleOfRoute(model, model.GetIntParameter(module, c, studio::CH_INPUT)) > 24) {
        model.SetIntParameter(module, c, studio::CH_INPUT, 0);
      }
    }
  }
  Previewer::SetHeld(nullptr);
  m_ui->Run([this] {
    DeleteAllDynamicPlugins();
    // The system plug-ins too: they come back at the new configuration.
    for (const Ptr<EffectsThread>& t : m_threads) {
      for (const Ptr<Effect>& e : t->GetEffects()) {
        UnlinkEffect(*e);
        t->RemoveEffect(e->GetHandle());
      }
    }
    m_instruments.clear();
    m_factory.UnloadAll();
  });
}

// Second step, skipped unless the first ran. From 48000 to 96000 the multiple goes from 1 to 2 and
// a base block of 256 becomes 512; from 48000 to 44100 it stays 1 and the buffers are left alone.
void Effects::ExecuteConfigChange(const EngineConfig&, const EngineConfig& next) {
  if (m_shutDown || !m_configuring) return;
  const int32_t multiple = RateMultiple(next.sampleRate > 0 ? next.sampleRate : m_sampleRate.load());
  if (multiple != m_rateMultiple) {
    m_rateMultiple = multiple;
    m_blockSize.store(m_baseBlockSize * m_rateMultiple);
    m_factory.SetBlockSize(m_blockSize.load());
    // A channel count of 0 in the new configuration means no change, so the bridge's present count
    // is passed back in.
    m_bridge.Reconfigure(m_blockSize.load(),
                         next.toHostChannels > 0 ? next.toHostChannels : m_bridge.GetLowerChannels(),
                         next.fromHostChannels > 0 ? next.fromHostChannels : m_bridge.GetUpperChannels());
    for (const Ptr<EffectsThread>& t : m_threads) t->SetBlockSize();
  }
  // Brings back the previewer and the noise generator, which the first step unloaded, while
  // processing is still suspended.
  Dispatcher().DoAction(272);
}

// Last step, which balances the suspend of the first. The flag goes down before the resume, so a
// repeated call does not lower the count twice.
void Effects::ResyncPostConfigChange(const EngineConfig&, const EngineConfig&) {
  if (m_shutDown || !m_configuring) return;
  m_configuring = false;
  ResumeProcessing();
}

// Takes the block size for a multiple of 1: a base of 256 at 96000 runs blocks of 512. Sizes below
// 16 are ignored.
void Effects::SetBlockSize(int32_t base) {
  if (base < 16) return;
  m_baseBlockSize = base;
  m_blockSize.store(base * m_rateMultiple);
  SuspendProcessing();
  m_factory.SetBlockSize(m_blockSize.load());
  m_bridge.SetBlockSize(m_blockSize.load());
  for (const Ptr<EffectsThread>& t : m_threads) t->SetBlockSize();
  // Wires the chains again over the channels they hold, which binds the effects to the resized
  // bridge and adds up the latencies afresh.
  for (auto& entry : m_chains) RewireChain(entry.first.first, entry.first.second);
  ResumeProcessing();
}

// The factory is borrowed and has to outlive its use here; with null no window can be made.
void Effects::SetEditorFactory(EffectEditorFactory* factory) {
  m_editorFactory = factory;
  if (m_offline) m_offline->SetEditorFactory(factory);
}

// m_chains belongs to the manager's thread, so a call from another thread is passed over to it and
// waits for the result.
void Effects::FollowInsertLatencies() {
  if (m_ui && !m_ui->IsCurrent()) {
    m_ui->Run([this] { MarkChangedInsertLatencies(); });
    return;
  }
  MarkChangedInsertLatencies();
}

// Notices when the latency of a plug-in has changed since the chain was wired. The sum must be
// formed as in RewireChain, or a freshly wired insert would look changed.
void Effects::MarkChangedInsertLatencies() {
  StudioModel& model = Model();
  for (auto& [key, chain] : m_chains) {
    if (chain.effects.empty()) continue;
    int32_t latency = m_bridge.GetAddedLatency();
    for (const Ptr<Effect>& e : chain.effects) latency += e->GetLatency();
    for (const EffectChannelPair& p : chain.pairs) {
      if (p.ret >= 0 && model.GetIntParameter(key.first, p.ret, studio::DELAY_COMPENSATION) != latency) {
        MarkInsert(key.first, p.ret, latency, true);
      }
    }
  }
}

// The manager's regular tick. Bridge service and preview tracking pause while processing is
// suspended; plug-in idling, offline editors and the overlay go on.
void Effects::OnShortTimer() {
  if (!IsSuspended()) m_bridge.Service();
  // On the manager's thread already: its handle (being set while the thread starts) is
  // not read here.
  MarkChangedInsertLatencies();
  m_factory.Idle();
  if (m_offline) m_offline->IdleEditors();
  // An armed offline preview follows the play head from clip to clip, every third tick.
  if (m_offline && OfflineEffects::IsPreviewTracking() && !IsSuspended()) {
    if (m_previewTicks == 2) {
      m_previewTicks = 0;
      m_offline->UpdatePreviewSelections();
    } else {
      ++m_previewTicks;
    }
  }
  MirrorOverlay();
}

// --- The windows. ---

EffectEditorWindow* Effects::GetEditor(int32_t handle) const {
  // The window remains owned by m_editors, so the pointer is good until the entry is destroyed.
  const auto it = m_editors.find(handle);
  return it != m_editors.end() ? it->second.get() : nullptr;
}

void Effects::RepaintOverlay() {
  if (m_editorFactory != nullptr && m_overlayHandle != -1 && m_editorFactory->IsWindowShown(m_overlayWindow))
    m_editorFactory->RepaintOverlay(m_overlayWindow);
}

// A show value of 1 opens or raises the editor, anything else hides it. A hidden window stays in
// m_editors and is shown again rather than made anew.
bool Effects::ShowEffectEditor(int32_t handle, int32_t show, HWND parent) {
  EffectEditorWindow* editor = GetEditor(handle);
  if (show != 1) {
    if (editor == nullptr) return false;
    editor->Show(0);
    // MirrorOverlay stops copying once the editor is hidden, so the overlay is blacked out here or
    // its last picture would stay.
    RepaintOverlay();
    return true;
  }
  if (editor != nullptr) {
    editor->Show(5);
    PostInts(25, {int(uint32_t(editor->GetWindowHandle()))});
    return true;
  }
  if (m_editorFactory == nullptr) return false;
  Effect* effect = FindEffect(handle);
  AudioPlugin* plugin = effect != nullptr ? effect->GetPlugin() : nullptr;
  if (plugin == nullptr || !plugin->HasEditor()) return false;
  HWND owner = m_editorFactory->GetParentWindow(0);
  if (parent != HWND(0)) owner = parent;
  std::unique_ptr<EffectEditorWindow> made(m_editorFactory->CreateEditor(Ptr<Effect>(effect), owner));
  // The window enters m_editors after Create has succeeded; until then the unique_ptr deletes a
  // failed one.
  if (!made || !made->Create(owner)) return false;
  made->Show(5);
  // Read before the move below, which leaves made empty.
  const HWND window = made->GetWindowHandle();
  m_editors[handle] = std::move(made);
  PostInts(25, {int(uint32_t(window))});
  return true;
}

bool Effects::DestroyEffectEditor(int32_t handle) {
  const auto it = m_editors.find(handle);
  if (it == m_editors.end()) return false;
  it->second->Destroy();
  m_editors.erase(it);
  return true;
}

// One insert window exists at a time. The old one is closed first, so it is gone even when the new
// one cannot be made.
bool Effects::ShowInsertDialog(int32_t channelType, int32_t channelIndex, HWND parent) {
  if (m_insertWindow) {
    m_insertWindow->Show(0);
    m_insertWindow->Destroy();
    m_insertWindow.reset();
  }
  if (m_editorFactory == nullptr) return false;
  HWND owner = m_editorFactory->GetParentWindow(0);
  if (parent != HWND(0)) owner = parent;
  std::unique_ptr<EffectEditorWindow> made(m_editorFactory->CreateInsertDialog(channelType, channelIndex, owner));
  if (!made || !made->Create(owner)) return false;
  made->Show(5);
  m_insertWindow = std::move(made);
  return true;
}

bool Effects::SetOverlayWindow(int32_t handle, HWND window, int64_t packedArea) {
  m_overlayHandle = handle;
  m_overlayWindow = window;
  const OverlayArea area = OverlayArea::FromPacked(packedArea);
  // A new area repaints the overlay black, which wipes the picture left outside it. The handle and
  // window are stored beforehand because the repaint uses them.
  if (!(area == m_overlayArea)) {
    m_overlayArea = area;
    RepaintOverlay();
  }
  return true;
}

// Copies the editor's picture on each short tick. Nothing happens with handle -1, which stands for
// no overlay, or while either window is hidden.
void Effects::MirrorOverlay() {
  if (m_editorFactory == nullptr || m_overlayHandle == -1) return;
  EffectEditorWindow* editor = GetEditor(m_overlayHandle);
  if (editor == nullptr || !editor->IsShown() || !m_editorFactory->IsWindowShown(m_overlayWindow)) return;
  m_editorFactory->MirrorOverlay(*editor, m_overlayWindow, m_overlayArea);
}

void Effects::CloseWindows() {
  for (auto& [handle, editor] : m_editors) editor->Destroy();
  m_editors.clear();
  if (m_insertWindow) {
    m_insertWindow->Destroy();
    m_insertWindow.reset();
  }
}

void Effects::OnLongTimer(int64_t elapsed) {
  // The loads measured here are what AddEffect compares when it picks a thread for a new effect.
  for (const Ptr<EffectsThread>& t : m_threads) t->MeasureLoad(elapsed);
}
