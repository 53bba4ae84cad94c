// OfflineEffects: the registry of offline processes by name.
//
// A process is created the first time its name is asked for and kept until it is
// unloaded. Processes come from makers registered by name; a name may carry an
// argument after a colon ("gain:-6"), which the maker of the part before the colon
// receives. The system's own processes (gain, reverse, one-channel gain, latency) are
// registered at creation; processes of plug-in libraries register the same way.
//
// The registry also serves what a process asks of its host: a render of the selection
// or a preview at the engine's current time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "effects/OfflineProcess.h"

class AudioPluginFactory;
class EffectEditorFactory;

class OfflineEffects {
 public:
  using Maker = std::function<Ptr<OfflineProcess>(const std::u16string& argument)>;

  explicit OfflineEffects(AudioPluginFactory* factory);
  virtual ~OfflineEffects();

  /// Stores the project's frame-rate code and sample rate for the processes made later,
  /// reads the protected list and scans the offline plug-in folder ("Effects\Offline").
  void Configure(int32_t frameRateCode, float sampleRate);
  /// The registry text "Protected Offline Plugins" (section "Effects"): file names of
  /// offline libraries that are not to be loaded.
  void ReadProtectedList();
  /// Registers the process of every offline library of `folder` under its name (a name
  /// already known keeps its first maker); the libraries are let go again at once.
  void ScanLibraries(const std::string& folder);
  /// The library of a name the scan listed (empty for none).
  std::string GetLibraryPath(const std::u16string& name);
  void SetSampleRate(float rate) { m_sampleRate = rate; }
  void SetFrameRateCode(int32_t code) { m_frameRateCode = code; }
  void RegisterProcess(const std::u16string& name, Maker maker);
  /// The process of `name`, made on first use; null for an unknown name (the user is
  /// told "Load of Plugin: %s Failed!").
  Ptr<OfflineProcess> GetProcess(const std::u16string& name);
  /// A process already made, or null.
  Ptr<OfflineProcess> FindProcess(const std::u16string& name);
  void UnloadProcess(const std::u16string& name);
  std::vector<std::u16string> GetProcessNames();

  // Host services: what a process asks of the program.
  virtual bool HostProcess(const Ptr<OfflineProcess>& process, bool showProgress);
  virtual bool HostPreview(const Ptr<OfflineProcess>& process);
  virtual void HostStopPreview(const Ptr<OfflineProcess>& process);
  virtual int64_t HostGetSourceLength(const Ptr<OfflineProcess>& process);

  /// Operations of the action "OfflineProcess" (285): 0 shows the process's own editor
  /// (owned by the editor factory's parent window); 1 starts or stops the preview (for
  /// a process with an editor of its own only while that editor is on show); 2 renders
  /// the selection at the engine's current time, then hides the editor (a process whose
  /// name holds "UAD " is forgotten after); 4 hides the editor and forgets the process;
  /// false when nothing was done.
  bool RunOperation(const std::u16string& name, int32_t operation);

  /// The factory of the user interface's windows (null: no editor can be shown).
  void SetEditorFactory(EffectEditorFactory* factory) { m_editorFactory.store(factory); }
  EffectEditorFactory* GetEditorFactory() const { return m_editorFactory.load(); }
  /// Gives every created process's open editor its periodic turn (the effects manager's
  /// thread, each short tick).
  void IdleEditors();

  /// The system's own processes: "gain:DB", "reverse", "onechannel:DB", "latency:L".
  void RegisterSystemProcesses();

  /// The preview tracking flag: set while a process's preview is armed (playing, or
  /// waiting for the play head to reach a clip), cleared when it stops.
  static void SetPreviewTracking(bool on);
  static bool IsPreviewTracking();
  /// Moves every created process's armed preview to the clip under the play head (the
  /// effects manager's UI thread, every third tick while the flag is set).
  void UpdatePreviewSelections();

 private:
  static SAMPLE64 CurrentTime();
  /// A created process asked for again: unless its editor is on show, its preview stops
  /// and it takes the registry's rates.
  void RefreshProcess(const Ptr<OfflineProcess>& process);

  AudioPluginFactory* m_factory;
  std::atomic<EffectEditorFactory*> m_editorFactory{nullptr};
  float m_sampleRate = 48000.0f;
  int32_t m_frameRateCode = 1;
  std::mutex m_lock;
  std::map<std::u16string, Maker> m_makers;
  std::map<std::u16string, Ptr<OfflineProcess>> m_processes;
  std::map<std::u16string, std::string> m_libraryPaths;
  std::u16string m_protectedList;
};
