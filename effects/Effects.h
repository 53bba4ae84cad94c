// Effects: the one object that runs the real-time effects of the software mixer.
//
// It receives the plug-in actions (load, unload, patch into an insert or an input,
// rescan, list, bridge resources), turns a named plug-in into an Effect, places every
// effect on one of its processing threads, patches effects into the inserts and inputs
// of mixer channels through the engine's bridge, and synchronises the processing
// threads once per block with the bridge.
//
// Every action runs on the manager's UI thread (EffectsAsyncThread): asynchronous
// actions are posted to it, a synchronous dispatch from another thread is handed over
// and awaited, and one from the UI thread itself runs at once. The processing threads
// only call PreProcess, the effects and PostProcess, which use atomics alone.
//
// Inserts. Effects on one insert form a chain ordered by insert position (handle >> 14).
// The first effect of a chain reads the lower bridge channel the channel's insert send
// fills; every effect of the chain writes the upper channel that comes back as the
// insert return, the later ones in place, so the chain runs in order on one thread.
// The chain latency (parameter 508) is the sum of the plug-ins' latencies plus what the
// bridge adds (one block); the bridge is told the same figure for the track, and the
// mixer reads the track that far ahead, so the insert plays in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "actions/Actions.h"
#include "base/Ptr.h"
#include "base/VObject.h"
#include "effects/Effect.h"
#include "effects/EffectEditorFactory.h"
#include "effects/EffectSettings.h"
#include "effects/EffectsThread.h"
#include "mixer/EffectEndpoints.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioModelSubscriber.h"

class EffectsAsyncThread;
class OfflineEffects;
class SoftwareAudioBridge;

/// A mapping of one plug-in channel onto mixer channels: -1 none.
struct EffectChannelPair {
  int32_t send = -1;
  int32_t ret = -1;
};

class Effects : public VObject, public ActionHandler, public ResourceManagerComponent, public VEffectRouting {
 public:
  static constexpr int32_t kPreviewerHandle = 0x20000;
  static constexpr int32_t kNoiseGeneratorHandle = 0x20001;
  /// The action ids the manager handles, in the order it registers them.
  static const int32_t kActionIds[18];

  struct Options {
    int32_t baseBlockSize = 1024;
    bool multipleThreads = true;
    bool startSystemPlugins = false;
    /// Processing threads; 0: one fewer than the processors (at least one).
    int32_t threads = 0;
    /// The dispatcher to register with and post to (none: the program's).
    Actions* dispatcher = nullptr;
    /// The processing threads ask for real-time scheduling (else they run at normal
    /// priority, as they do where it is refused).
    bool realTimePriority = true;
    /// How the processing threads wait for the blocks that are due; a spinning wait
    /// only on all but one processor's worth of threads, so that the audio thread
    /// always finds one free.
    EffectsThread::BlockWake blockWake = EffectsThread::BlockWake::kOnSignal;
  };

  /// `factory` and `bridge` outlive the manager.
  Effects(AudioPluginFactory& factory, const std::u16string& name, SoftwareAudioBridge& bridge, const Options& options);
  ~Effects() override;
  const char* GetClassName() const override { return "Effects"; }

  /// The program's manager, none until the creator sets it.
  static Effects* GetInstance();
  static void SetInstance(Effects* effects);
  /// The dispatcher the manager listens to and posts to.
  Actions& GetDispatcher() const { return Dispatcher(); }

  // ActionHandler.
  bool HandleAction(Ptr<Action> action) override;
  bool HandlesAsyncActionsItself() override { return true; }
  void StartUserAsyncAction(Ptr<UserAsyncAction> runner) override;

  // VEffectRouting.
  Effect* FindEffectByCode(int32_t code) override { return Effect::FindEffect(code); }
  bool PatchProcessorToEffect(int32_t input, Effect* effect, int32_t processorChannel, bool connect) override;
  bool PatchEffectToProcessor(Effect* effect, int32_t output, ProcessorInput destination, int32_t destinationCode,
                              bool connect) override;
  bool PatchEffectToEffect(Effect* effect, int32_t input, int32_t sourceCode, bool connect) override;

  Effect* FindEffect(int32_t handle);
  bool AddEffect(const Ptr<Effect>& effect);
  bool LoadPlugin(const std::u16string& name, int32_t handle);
  bool UnloadPlugin(int32_t handle);
  bool DeleteAllDynamicPlugins();
  /// `pairs` receives, per plug-in channel, the channel whose send feeds it and the one
  /// whose return it feeds. False when a link-group walk failed (a cycle, or an offset
  /// that stayed 0 for 100 ms).
  bool MapEffectToChannel(int32_t channel, Effect& effect, int32_t type, std::vector<EffectChannelPair>& pairs);
  bool PatchEffectIntoInsert(int32_t channel, int32_t handle, int32_t type);
  bool PatchEffectIntoInput(int32_t handle, int32_t type, int32_t channel);
  /// The effects on an insert in processing order.
  std::vector<Effect*> GetInsertChain(int32_t type, int32_t channel);

  // Block path (processing threads).
  void PreProcess();
  void PostProcess(int32_t index);
  /// Tells the bridge which processing threads have effects (after a list changed).
  void RefreshThreadMask();
  bool HasProcessed(int32_t index) const { return (m_doneMask.load(std::memory_order_acquire) & (1 << index)) != 0; }
  uint64_t GetMissedReturns() const { return m_missedReturns.load(); }
  uint64_t GetBlocksCompleted() const { return m_blocksCompleted.load(); }

  void SuspendProcessing();
  void ResumeProcessing();
  bool IsSuspended() const { return m_suspend.load() > 0; }
  /// The project's rate (module 17's sample-rate code): the factory and the offline
  /// processes follow it.
  void SetSampleRate(int32_t rate);
  void SetFrameRate(int32_t code);
  void SetBlockSize(int32_t base);
  int32_t GetBlockSize() const { return m_blockSize.load(); }
  int32_t GetRateMultiple() const { return m_rateMultiple; }
  int32_t GetSampleRate() const { return m_sampleRate; }
  int32_t GetAllThreadsMask() const { return m_allThreads.load(); }
  std::vector<Ptr<EffectsThread>> GetThreads() const { return m_threads; }
  /// 1..4: sample rate / 48000, at least 1.
  static int32_t RateMultiple(int32_t sampleRate);

  /// The previewer and the noise generator, loaded afresh as effects 0x20000 and
  /// 0x20001 (action 272); true.
  bool StartSystemPlugins();
  /// The registry of offline processes (action 285).
  OfflineEffects& GetOfflineEffects() { return *m_offline; }

  // Stored settings, by effect handle.
  /// Keeps the handle's entry when it names the plug-in and the plug-in takes its state
  /// back (and asks for the editor when it was shown): true. Else the entry goes: false.
  bool RestoreEffectSettings(int32_t handle, AudioPlugin& plugin);
  /// Adds only when the handle has no entry; whether it added.
  bool StoreEffectSettings(int32_t handle, const EffectSettings& settings);
  void ForgetEffectSettings(int32_t handle);
  /// The entries of a channel (type -1: every entry).
  void ClearEffectSettings(int32_t type, int32_t channel);
  /// The state of every loaded effect of a channel (type -1: all), but the system's and
  /// ReWire's, into `out`; the stored settings of that channel become `out`.
  void CollectEffectSettings(std::map<int32_t, EffectSettings>& out, int32_t type, int32_t channel);
  bool GetStoredSettings(int32_t handle, EffectSettings& settings);
  /// Whether an effect handle carries this channel (type -1: any).
  static bool HandleIsOfChannel(int32_t handle, int32_t type, int32_t channel);

  // Engine configuration changes: processing stops, every effect goes, and the system
  // plug-ins come back at the new block size.
  void PrepareForConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  void ExecuteConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  void ResyncPostConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  const char16_t* GetComponentName() const override { return u"Effects"; }

  /// The windows of the effects and of the offline processes' own editors.
  void SetEditorFactory(EffectEditorFactory* factory);
  EffectEditorFactory* GetEditorFactory() const { return m_editorFactory; }
  // The windows (UI thread).
  /// ShowPluginEditor: show 1 shows the effect's editor (made once, through the
  /// factory, when the plug-in has one), any other value hides it.
  bool ShowEffectEditor(int32_t handle, int32_t show, HWND parent);
  bool DestroyEffectEditor(int32_t handle);
  /// ShowPluginInsertDialog: an open insert window goes first.
  bool ShowInsertDialog(int32_t channelType, int32_t channelIndex, HWND parent);
  /// SetPluginOverlayWindow: the overlay the effect's editor is mirrored into.
  bool SetOverlayWindow(int32_t handle, HWND window, int64_t packedArea);
  /// The editor of a handle, or null.
  EffectEditorWindow* GetEditor(int32_t handle) const;
  std::size_t GetEditorCount() const { return m_editors.size(); }
  EffectEditorWindow* GetInsertWindow() const { return m_insertWindow.get(); }
  int32_t GetOverlayHandle() const { return m_overlayHandle; }
  const OverlayArea& GetOverlayArea() const { return m_overlayArea; }
  /// Copies the overlay's editor into the overlay (the 100 ms tick).
  void MirrorOverlay();

  /// The UI thread's periodic work (100 ms and 2 s).
  void OnShortTimer();
  /// Every insert chain's latency as its plug-ins report it now (a plug-in's latency may
  /// change with its parameters, an EQ switched to linear phase): a chain whose latency
  /// changed is marked again, so the mixer reads its track ahead by the new amount and the
  /// insert window shows it. The 100 ms tick calls it; from another thread it runs on the
  /// manager's thread and is waited for.
  void FollowInsertLatencies();
  void OnLongTimer(int64_t elapsed);

  /// Ends the UI and processing threads (each wait at most 5 s) and unregisters the
  /// actions; before destruction.
  void Shutdown();

 private:
  /// The work of FollowInsertLatencies, on the manager's thread.
  void MarkChangedInsertLatencies();
  bool DoAction(const Ptr<Action>& action);
  void Post(const Ptr<Action>& action);
  void PostInts(int32_t id, std::initializer_list<int> values);
  void UnlinkEffect(Effect& effect);
  void RewireChain(int32_t type, int32_t channel);
  void MarkInsert(int32_t type, int32_t channel, int32_t latency, bool used);
  /// The plug-in latencies of `last` and of the effects that feed it through input 0.
  int32_t SumChainLatency(Effect& last);
  /// Before an effect the console patched through the router leaves: what it fed is
  /// fed by the effect upstream of it, or let go.
  void ReleaseRouterPatches(Effect& effect);
  void RunAfter(Effect& upstream, Effect& downstream);
  /// The effects the console chained through the router into the return of the first
  /// pair, last first, with the lower and upper bridge channels they hold.
  std::vector<Ptr<Effect>> RouterChainAt(int32_t type, const std::vector<EffectChannelPair>& pairs, Effect* newcomer,
                                         int32_t& lower, int32_t& upper);
  Actions& Dispatcher() const;

  AudioPluginFactory& m_factory;
  SoftwareAudioBridge& m_bridge;
  Options m_options;
  int32_t m_rateMultiple = 1;
  int32_t m_baseBlockSize;
  std::atomic<int32_t> m_blockSize;
  std::atomic<int32_t> m_sampleRate{48000};
  std::vector<Ptr<EffectsThread>> m_threads;
  std::unique_ptr<EffectsAsyncThread> m_ui;
  std::atomic<int32_t> m_suspend{0};
  // Held while the suspend count and the bridge's running state change together, so a
  // resume that saw the count reach 0 never starts the bridge after a suspend that
  // came in meanwhile has stopped it. Never held across a wait for the effects.
  std::mutex m_runLock;
  std::atomic<int32_t> m_doneMask{0};
  std::atomic<int32_t> m_allThreads{1};
  std::atomic<bool> m_buffersReturned{true};
  std::atomic<uint64_t> m_missedReturns{0};
  std::atomic<uint64_t> m_blocksCompleted{0};
  std::atomic<int32_t>* m_blockCounter = nullptr;
  std::map<int32_t, std::u16string> m_instruments;
  bool m_queryPending = false;
  bool m_scanFinished = false;
  EffectEditorFactory* m_editorFactory = nullptr;
  void RepaintOverlay();
  void CloseWindows();
  std::map<int32_t, std::unique_ptr<EffectEditorWindow>> m_editors;
  std::unique_ptr<EffectEditorWindow> m_insertWindow;
  int32_t m_overlayHandle = -1;
  HWND m_overlayWindow = HWND(0);
  OverlayArea m_overlayArea;
  // Insert chains by (channel type, channel index): effects in position order, and the
  // bridge channels (lower, upper) of each plug-in channel of the chain.
  struct Chain {
    std::vector<Ptr<Effect>> effects;
    std::vector<std::pair<int32_t, int32_t>> channels;
    std::vector<EffectChannelPair> pairs;
  };
  std::map<std::pair<int32_t, int32_t>, Chain> m_chains;
  std::unique_ptr<OfflineEffects> m_offline;
  std::mutex m_settingsLock;
  std::map<int32_t, EffectSettings> m_settings;
  Ptr<StudioModelSubscriber> m_subscriber;
  bool m_configuring = false;
  bool m_shutDown = false;
  int32_t m_previewTicks = 0;  // the UI thread's count towards following the play head
};
