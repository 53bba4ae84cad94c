/*
 * Keeps offline processes by name and runs renders, previews and editors on them. m_makers maps a
 * base name to a function that builds a process; m_processes holds those already built, under the
 * full name with its argument. GetProcess returns a built one, or builds it through its maker or
 * the plug-in factory and then initialises it with the stored rates. m_lock guards the maps, and
 * calls such as Initialise, Shutdown and the preview and editor calls run after it has been let
 * go.
 */
#include "effects/OfflineEffects.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "effects/AudioPlugin.h"
#include "effects/EffectEditorFactory.h"
#include "effects/OfflineAudioPlugin.h"
#include "effects/OfflineProcessDLL.h"
#include "effects/PluginLibrary.h"
#include "effects/SystemOfflineProcesses.h"
#include "platform/WinText.h"
#include "runtime/RegistryProfile.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {
std::atomic<bool> g_offlinePreviewTracking{false};

// The whole text has to be a finite number: "-6" passes, while "6dB" stops at the d and fails, as
// do "inf" and an empty text. Use out only after true, since a failed parse may have written to
// it.
bool OfflineArgumentNumber(const std::u16string& text, double& out) {
  const std::string s = plat::Utf16ToUtf8(text);
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end != nullptr && *end == 0 && std::isfinite(out);
}
}  // namespace

// Only stores the factory. Names become known through RegisterSystemProcesses, RegisterProcess and
// ScanLibraries.
OfflineEffects::OfflineEffects(AudioPluginFactory* factory) : m_factory(factory) {}

OfflineEffects::~OfflineEffects() {
  std::map<std::u16string, Ptr<OfflineProcess>> processes;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    processes.swap(m_processes);
  }
  // Shut down explicitly, since a caller may still hold a reference that keeps the process alive
  // after the registry.
  for (auto& entry : processes) entry.second->Shutdown();
}

void OfflineEffects::Configure(int32_t frameRateCode, float sampleRate) {
  m_frameRateCode = frameRateCode;
  m_sampleRate = sampleRate;
  // Has to come before the scan, which passes m_protectedList on. A list read later does not
  // remove makers already registered.
  ReadProtectedList();
  ScanLibraries(pluginlib::EffectsSubFolder("Offline"));
}

void OfflineEffects::ReadProtectedList() {
  m_protectedList = GetProgramProfile().GetProfileString(u"Effects", u"Protected Offline Plugins", u"");
}

void OfflineEffects::ScanLibraries(const std::string& folder) {
  for (const OfflineLibraryFound& found : ScanOfflineLibraries(folder, m_protectedList)) {
    if (found.name.empty()) continue;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_makers.count(found.name) != 0) continue;  // the first library of a name keeps it
    m_libraryPaths[found.name] = found.path;
    const std::string path = found.path;
    // The maker keeps only paths and opens the library when a process is asked for. A library
    // process takes no argument, so a non-empty one gives null, as does a library without a
    // plug-in.
    m_makers[found.name] = [path, folder](const std::u16string& argument) {
      if (!argument.empty()) return Ptr<OfflineProcess>();
      Ptr<OfflineProcessDLL> process(new OfflineProcessDLL(path, {folder}));
      return process->HasPlugin() ? Ptr<OfflineProcess>(process) : Ptr<OfflineProcess>();
    };
  }
}

std::string OfflineEffects::GetLibraryPath(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto found = m_libraryPaths.find(name);
  return found == m_libraryPaths.end() ? std::string() : found->second;
}

void OfflineEffects::RegisterProcess(const std::u16string& name, Maker maker) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Replaces a maker of the same name, where ScanLibraries would keep the first. Processes already
  // built by the old maker stay in m_processes.
  m_makers[name] = std::move(maker);
}

std::vector<std::u16string> OfflineEffects::GetProcessNames() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::u16string> names;
  for (const auto& entry : m_makers) names.push_back(entry.first);
  return names;
}

Ptr<OfflineProcess> OfflineEffects::GetProcess(const std::u16string& name) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The key is the full name, so "gain:-6" and "gain:-3" are two processes with their own
  // settings.
  const auto found = m_processes.find(name);
  if (found != m_processes.end()) {
    const Ptr<OfflineProcess> process = found->second;
    lock.unlock();
    RefreshProcess(process);
    return process;
  }
  // A library's name is taken whole, even with a colon in it; else "base:argument".
  const size_t colon = m_makers.count(name) != 0 ? std::u16string::npos : name.find(u':');
  // "gain:-6" splits into "gain" and "-6". Without a colon, substr with npos takes the whole name.
  // Only the first colon splits, so an argument may hold more of them.
  const std::u16string base = name.substr(0, colon);
  const std::u16string argument = colon == std::u16string::npos ? std::u16string() : name.substr(colon + 1);
  const auto maker = m_makers.find(base);
  // The maker runs with m_lock held, and std::mutex is not recursive: a maker must not call
  // registry methods that take the lock.
  Ptr<OfflineProcess> process = maker != m_makers.end() ? maker->second(argument) : Ptr<OfflineProcess>();
  AudioPluginFactory* factory = m_factory != nullptr ? m_factory : AudioPluginFactory::GetCurrent();
  // The factory is tried only for a base name without a maker. "gain:abc" has one that refuses it,
  // so that request fails here instead of being looked up as a plug-in.
  if (!process && maker == m_makers.end() && factory != nullptr) {
    // Any other name: a plug-in of the plug-in factory, run offline.
    lock.unlock();
    UserMessageWithLevel(60000, u"Loading: %s", name.c_str());
    // A third-party plug-in runs offline in a process of its own.
    AudioPlugin* plugin = factory->CreateIsolatedPlugin(name, 2048, 0);
    UserMessageWithLevel(1000, u" ");
    if (plugin != nullptr) {
      Ptr<OfflineAudioPlugin> wrapper(new OfflineAudioPlugin(factory, name));
      wrapper->SetPlugin(plugin);
      process = wrapper;
    }
    // The lock was off while the plug-in loaded, so the map may have changed and has to be
    // searched again. The wrapper that loses the race gives its plug-in back to the factory when
    // its last reference goes.
    lock.lock();
    const auto raced = m_processes.find(name);
    if (process && raced != m_processes.end()) {
      // Another caller made it meanwhile: that one is kept.
      const Ptr<OfflineProcess> existing = raced->second;
      lock.unlock();
      return existing;
    }
  }
  if (!process) {
    lock.unlock();
    UserWarning(u"Load of Plugin: %s Failed!", name.c_str());
    return Ptr<OfflineProcess>();
  }
  m_processes[name] = process;
  lock.unlock();
  process->Initialise(m_sampleRate, m_frameRateCode, this);
  return process;
}

// More than a lookup: through RefreshProcess it stops a running preview unless the process's
// editor is on show.
Ptr<OfflineProcess> OfflineEffects::FindProcess(const std::u16string& name) {
  std::unique_lock<std::mutex> lock(m_lock);
  const auto found = m_processes.find(name);
  if (found == m_processes.end()) return Ptr<OfflineProcess>();
  const Ptr<OfflineProcess> process = found->second;
  lock.unlock();
  RefreshProcess(process);
  return process;
}

void OfflineEffects::RefreshProcess(const Ptr<OfflineProcess>& process) {
  // An editor on show is the user's: its preview and rates are left as they are.
  if (process->IsEditorVisible()) return;
  process->StopPreview();
  process->SetSampleRate(m_sampleRate);
  process->SetFrameRateCode(m_frameRateCode);
}

// The maker stays registered, so the next GetProcess of this name builds a new process without the
// old one's settings.
void OfflineEffects::UnloadProcess(const std::u16string& name) {
  Ptr<OfflineProcess> process;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_processes.find(name);
    if (found == m_processes.end()) return;
    process = found->second;
    m_processes.erase(found);
  }
  process->Shutdown();
}

SAMPLE64 OfflineEffects::CurrentTime() {
  EditEngine* engine = OfflineProcess::GetEditEngine();
  return engine != nullptr ? engine->GetCurrentTime() : SAMPLE64(int64_t(0));
}

bool OfflineEffects::HostProcess(const Ptr<OfflineProcess>& process, bool showProgress) {
  if (!process || OfflineProcess::GetEditEngine() == nullptr) return false;
  return process->ProcessSelectedClips(CurrentTime(), showProgress);
}

bool OfflineEffects::HostPreview(const Ptr<OfflineProcess>& process) {
  if (!process || OfflineProcess::GetEditEngine() == nullptr) return false;
  return process->StartPreview(CurrentTime());
}

void OfflineEffects::HostStopPreview(const Ptr<OfflineProcess>& process) {
  if (process) process->StopPreview();
}

int64_t OfflineEffects::HostGetSourceLength(const Ptr<OfflineProcess>& process) {
  if (!process || OfflineProcess::GetEditEngine() == nullptr) return 0;
  return process->GetSourceLength(CurrentTime());
}

bool OfflineEffects::RunOperation(const std::u16string& name, int32_t operation) {
  if (operation == 0) {
    // The process's own editor, owned by the window that owns plug-in windows.
    EffectEditorFactory* factory = GetEditorFactory();
    // Checked before GetProcess, so that no plug-in is loaded when its editor could not be shown.
    if (factory == nullptr) return false;
    const Ptr<OfflineProcess> process = GetProcess(name);
    if (!process || !process->HasEditor()) return false;
    return process->ShowEditor(factory->GetParentWindow(1), true);
  }
  if (operation == 2) {
    const Ptr<OfflineProcess> process = GetProcess(name);
    if (!process) return false;
    const bool done = HostProcess(process, true);
    // The editor is hidden whether or not the render succeeded; done still reports the render
    // itself.
    process->ShowEditor(HWND(0), false);
    if (name.find(u"UAD ") != std::u16string::npos) UnloadProcess(name);
    return done;
  }
  if (operation == 1) {
    Ptr<OfflineProcess> process;
    {
      // Looks in the map directly instead of calling GetProcess, whose refresh would stop a
      // running preview of a process with no editor on show. IsPreviewing would then find nothing
      // to stop, and the toggle would start the preview again.
      std::lock_guard<std::mutex> lock(m_lock);
      const auto found = m_processes.find(name);
      if (found != m_processes.end()) process = found->second;
    }
    if (!process) process = GetProcess(name);
    if (!process) return false;
    // A process with an editor of its own is auditioned from that editor: only while it
    // is on show. One without (the system's own) is served whenever asked.
    if (process->HasEditor() && !process->IsEditorVisible()) return false;
    if (process->IsPreviewing()) {
      process->StopPreview();
    } else {
      HostPreview(process);
    }
    return true;
  }
  if (operation == 4) {
    // Going (Shutdown) hides the editor first.
    UnloadProcess(name);
    return true;
  }
  return false;
}

void OfflineEffects::IdleEditors() {
  std::vector<Ptr<OfflineProcess>> processes;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The copied references keep each process alive during the loop, even if another thread
    // unloads it meanwhile.
    for (const auto& entry : m_processes) processes.push_back(entry.second);
  }
  for (const Ptr<OfflineProcess>& process : processes) process->IdleEditor();
}

void OfflineEffects::RegisterSystemProcesses() {
  RegisterProcess(u"gain", [](const std::u16string& argument) {
    double db = 0;
    if (!argument.empty() && !OfflineArgumentNumber(argument, db)) return Ptr<OfflineProcess>();
    return Ptr<OfflineProcess>(new OfflineGain(db));
  });
  RegisterProcess(u"onechannel", [](const std::u16string& argument) {
    double db = 0;
    if (!argument.empty() && !OfflineArgumentNumber(argument, db)) return Ptr<OfflineProcess>();
    return Ptr<OfflineProcess>(new OfflineGain(db, true));
  });
  RegisterProcess(u"reverse", [](const std::u16string& argument) {
    return argument.empty() ? Ptr<OfflineProcess>(new OfflineReverse()) : Ptr<OfflineProcess>();
  });
  RegisterProcess(u"latency", [](const std::u16string& argument) {
    double samples = 0;
    // The argument is required and must be a whole number from 0 to 1048576 (1 << 20): "512"
    // passes, while "12.5" fails the floor test and an empty text fails the parse.
    if (!OfflineArgumentNumber(argument, samples) || samples < 0 || samples > 1 << 20 ||
        samples != std::floor(samples)) {
      return Ptr<OfflineProcess>();
    }
    return Ptr<OfflineProcess>(new OfflineLatency(int32_t(samples)));
  });
}

// The flag belongs to the program, not to one registry: all OfflineEffects objects share it.
void OfflineEffects::SetPreviewTracking(bool on) { g_offlinePreviewTracking.store(on); }
bool OfflineEffects::IsPreviewTracking() { return g_offlinePreviewTracking.load(); }

void OfflineEffects::UpdatePreviewSelections() {
  std::vector<Ptr<OfflineProcess>> processes;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& entry : m_processes) processes.push_back(entry.second);
  }
  if (OfflineProcess::GetEditEngine() == nullptr) return;
  // Read once, so that all armed previews move to the same moment.
  const SAMPLE64 time = CurrentTime();
  // Only a process whose preview is armed: another's would stop the previewer under it.
  for (const Ptr<OfflineProcess>& process : processes) {
    if (process->IsPreviewing()) process->UpdatePreviewSelection(time);
  }
}
