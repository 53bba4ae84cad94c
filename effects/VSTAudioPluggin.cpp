/*
 * Hosts a VST 2 plug-in as a track filter. Libraries are found in the configured folders and
 * scanned first; Load then opens one, checks the effect it returns and switches it on, and only
 * after that do audio, parameter and editor calls reach it. Process cuts the track's single
 * channel into blocks for RunBlock, feeds the same samples to every input and keeps the first
 * output. Folders, enumeration and automation engine are shared by the process under g_vstLock,
 * while m_editorLock orders an instance's editor calls.
 */
#include "effects/VSTAudioPluggin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "effects/PluginScan.h"
#include "mixer/TestAutomation.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

std::mutex g_vstLock;  // the folders, the enumeration and the automation engine
std::vector<std::string> g_vstFolders;
// Tells a list deliberately set to empty from one never set, which falls back to the default
// folders.
bool g_vstFoldersSet = false;
std::vector<std::string> g_vstEnumeration;
// Index of the next name to give out; -1 means that the next call scans afresh.
int64_t g_vstNext = -1;
TestAutomation* g_vstAutomation = nullptr;
// The last value any plug-in automated, shared by all instances; atomic because callbacks swap it
// without g_vstLock.
std::atomic<float> g_vstLastAutomation{0.0f};

bool VstEndsWithSo(const std::string& name) { return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0; }

}  // namespace

VSTAudioPluggin::VSTAudioPluggin() = default;

// The editor goes first, then processing is switched off, then the effect is closed. All of it
// runs in the body because m_library, which holds the plug-in's code, is destroyed only after the
// body ends.
VSTAudioPluggin::~VSTAudioPluggin() {
  CloseNativeEditor();
  if (m_effect != nullptr) {
    m_effect->dispatcher(m_effect, vst2::kMainsChanged, 0, 0, nullptr, 0.0f);
    m_effect->dispatcher(m_effect, vst2::kClose, 0, 0, nullptr, 0.0f);
    m_effect = nullptr;
  }
}

void VSTAudioPluggin::SetFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> lock(g_vstLock);
  g_vstFolders = std::move(folders);
  g_vstFoldersSet = true;
  // Ends an enumeration in progress, so the next name comes from the new folders.
  g_vstNext = -1;
}

std::vector<std::string> VSTAudioPluggin::GetFolders() {
  {
    std::lock_guard<std::mutex> lock(g_vstLock);
    if (g_vstFoldersSet) return g_vstFolders;
  }
  return pluginlib::VstFolders();
}

// Collects candidates by title, then has them scanned in one go. With onlyName set, other
// libraries are skipped before the scan, so looking up one plug-in doesn't run the rest.
std::vector<VSTAudioPluggin::Scanned> VSTAudioPluggin::ScanFolders(const std::string* onlyName) {
  std::vector<Scanned> found;
  std::vector<std::string> paths;
  for (const std::string& folder : GetFolders()) {
    for (const std::string& path : pluginlib::FindLibraries(folder, true, nullptr)) {
      const std::string file = path.substr(path.find_last_of('/') + 1);
      // Cuts the three characters of ".so" and keeps at most 64 bytes: "/usr/lib/vst/Echo.so"
      // becomes "Echo".
      const std::string title = file.substr(0, file.size() - 3).substr(0, 64);
      if (onlyName != nullptr && title != *onlyName) continue;
      // The first library with a title wins, so folders earlier in the list take precedence.
      if (std::any_of(found.begin(), found.end(), [&](const Scanned& s) { return s.name == title; })) continue;
      Scanned s;
      s.name = title;
      s.path = path;
      found.push_back(std::move(s));
      // Both lists grow together, because outcomes are matched to found by index below.
      paths.push_back(path);
    }
  }
  const std::vector<pluginscan::Outcome> outcomes = pluginscan::ScanAll(pluginscan::Kind::kVst, paths);
  for (size_t k = 0; k < found.size(); ++k) {
    Scanned& s = found[k];
    const pluginscan::Outcome& outcome = outcomes[k];
    s.ok = outcome.ok;
    s.reason = outcome.reason;
    s.records = outcome.records;
    // A library without a VST entry (a plug-in's own support library) is no plug-in.
    s.offered = outcome.ok || outcome.reason.rfind("no \"VSTPluginMain\"", 0) != 0;
  }
  return found;
}

// Gives one name per call and false once at the end, after which the next call starts over with a
// new scan. The position is shared by the process, so two callers that enumerate at once split the
// names between them.
bool VSTAudioPluggin::NextPluginName(std::string& name) {
  bool start;
  {
    std::lock_guard<std::mutex> lock(g_vstLock);
    start = g_vstNext < 0;
  }
  std::vector<std::string> names;
  if (start) {
    // The scan runs without g_vstLock: GetFolders takes that lock itself, and std::mutex can't be
    // locked twice by one thread.
    for (const Scanned& s : ScanFolders()) {
      if (s.ok) names.push_back(s.name);
    }
  }
  std::lock_guard<std::mutex> lock(g_vstLock);
  if (start) {
    g_vstEnumeration = std::move(names);
    g_vstNext = 0;
  }
  if (size_t(g_vstNext) >= g_vstEnumeration.size()) {
    g_vstNext = -1;
    return false;
  }
  name = g_vstEnumeration[size_t(g_vstNext++)];
  return true;
}

// Only the pointer is kept, so the engine must outlive its time here; null goes back to the
// process-wide one.
void VSTAudioPluggin::SetAutomationEngine(TestAutomation* engine) {
  std::lock_guard<std::mutex> lock(g_vstLock);
  g_vstAutomation = engine;
}

TestAutomation& VSTAudioPluggin::GetAutomationEngine() {
  static TestAutomation processWide;
  std::lock_guard<std::mutex> lock(g_vstLock);
  return g_vstAutomation != nullptr ? *g_vstAutomation : processWide;
}

// Loads at most once per object. Names with a slash, "." and ".." are refused, so a name can only
// pick a title from the folders and never spell a path. Each failure returns with m_effect still
// null, which the other methods take as not loaded.
bool VSTAudioPluggin::Load(const std::string& name, double sampleRate) {
  if (m_effect != nullptr || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return false;
  }
  m_name = name.substr(0, 64);
  const std::vector<std::string> folders = GetFolders();
  // Stays as the logged reason when the scan finds no library of that title.
  std::string reason = "no VST plug-in named " + name;
  // Only a library that answered the scan in its child process is loaded here.
  for (const Scanned& s : ScanFolders(&name)) {
    if (!s.ok) {
      reason = "VST plug-in " + s.path + " is unavailable: " + s.reason;
      break;
    }
    if (VstEndsWithSo(s.path)) m_library = pluginlib::Open(s.path, folders, &reason);
    break;
  }
  if (!m_library) {
    LogMessage("%s", reason.c_str());
    return false;
  }
  auto entry = reinterpret_cast<vst2::EntryFunction>(m_library->Symbol("VSTPluginMain"));
  // Older VST 2 libraries export their entry point as "main".
  if (entry == nullptr) entry = reinterpret_cast<vst2::EntryFunction>(m_library->Symbol("main"));
  if (entry == nullptr) {
    UserWarning(u"Could not initialise plugin");
    m_library.reset();
    return false;
  }
  // The plug-in may call AudioMaster from inside its entry function, before m_effect is set, so
  // that callback relies on no instance.
  vst2::Effect* effect = entry(&VSTAudioPluggin::AudioMaster);
  // Everything later calls depend on is checked before the effect is kept: the magic number, a
  // dispatcher, counts that aren't negative and at least one audio function. Process fills one
  // pointer per channel, hence the upper limit on inputs and outputs.
  if (effect == nullptr || effect->magic != vst2::kMagic || effect->dispatcher == nullptr ||
      effect->numInputs < 0 || effect->numOutputs < 0 || effect->numParams < 0 || effect->numInputs > kMaxChannels ||
      effect->numOutputs > kMaxChannels ||
      (effect->processReplacing == nullptr && effect->process == nullptr)) {
    UserWarning(u"Could not initialise plugin");
    m_library.reset();
    return false;
  }
  m_inputs = effect->numInputs;
  m_outputs = effect->numOutputs;
  // Every input and output gets a buffer, so no plug-in sees a null channel.
  const int32_t inputBuffers = std::max(effect->numInputs, 1);
  const int32_t outputBuffers = std::max(effect->numOutputs, 1);
  // Channels lie end to end with kBlock samples each, so channel 2 starts at 2 * kBlock.
  m_inputBuffers.assign(size_t(inputBuffers) * kBlock, 0.0f);
  m_outputBuffers.assign(size_t(outputBuffers) * kBlock, 0.0f);
  m_effect = effect;
  // The order matters: the effect is opened, told its rate and block size while still switched
  // off, and only then switched on. kBlock is the largest count that Process will pass, so the
  // size announced here has to match it.
  effect->dispatcher(effect, vst2::kOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, vst2::kSetSampleRate, 0, 0, nullptr, float(sampleRate));
  effect->dispatcher(effect, vst2::kSetBlockSize, 0, kBlock, nullptr, 0.0f);
  effect->dispatcher(effect, vst2::kMainsChanged, 0, 1, nullptr, 0.0f);
  return true;
}

// Runs one block over the pointers that Process has set up; count must not exceed kBlock.
bool VSTAudioPluggin::RunBlock(int32_t count) {
  float** inputs = m_inputPointers;
  float** outputs = m_outputPointers;
  try {
    if ((m_effect->flags & vst2::kFlagCanReplacing) != 0 && m_effect->processReplacing != nullptr) {
      m_effect->processReplacing(m_effect, inputs, outputs, count);
    } else {
      // The older process call adds to its outputs instead of replacing them, so anything left
      // from the previous block would be heard again.
      for (int32_t o = 0; o < std::max(m_outputs, 1); ++o) std::fill_n(outputs[o], count, 0.0f);
      m_effect->process(m_effect, inputs, outputs, count);
    }
  } catch (...) {
    // An exception stops here instead of unwinding through the audio code, and from then on
    // Process answers false without calling the plug-in.
    m_disabled = true;
    UserWarning(u"An error has occured within the VST Plug-in.  Disabling");
    return false;
  }
  return true;
}

// Handles 16-bit and float samples in blocks of at most kBlock; a count of 2 * kBlock + 10 makes
// three blocks, the last of 10 samples. If a block fails, the call ends there with true, and the
// next one answers false.
bool VSTAudioPluggin::Process(void* input, void* output, const SAMPLE64&, int32_t count, int32_t bytesPerSample) {
  if (m_effect == nullptr || m_disabled) return false;
  if (count <= 0) return true;
  // A plug-in that declares no inputs or no outputs is still given one of each.
  const int32_t inputCount = std::max(m_effect->numInputs, 1);
  const int32_t outputCount = std::max(m_effect->numOutputs, 1);
  for (int32_t o = 0; o < outputCount; ++o) m_outputPointers[o] = &m_outputBuffers[size_t(o) * kBlock];
  if (bytesPerSample == 2) {
    const auto* in = static_cast<const int16_t*>(input);
    auto* out = static_cast<int16_t*>(output);
    auto* back = static_cast<int16_t*>(input);
    float* shared = m_inputBuffers.data();
    // All inputs point at one buffer, so a stereo plug-in hears the same signal on both sides.
    for (int32_t i = 0; i < inputCount; ++i) m_inputPointers[i] = shared;
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min(count - done, kBlock);
      for (int32_t i = 0; i < n; ++i) shared[i] = float(in[done + i]) / 32767.0f;
      if (!RunBlock(n)) return true;
      const float* result = m_outputPointers[0];
      for (int32_t i = 0; i < n; ++i) {
        // The clamp comes before the cast, since converting a float outside the range of int16_t
        // is undefined. NaN passes through clamp and is turned into 0 below. A result of 0.5 gives
        // 16383.5, cut towards zero to 16383.
        const float v = std::clamp(result[i] * 32767.0f, -32768.0f, 32767.0f);
        const int16_t s = std::isnan(v) ? int16_t(0) : int16_t(std::trunc(v));
        out[done + i] = s;
        // The result also replaces the caller's input, which the float path doesn't do. This
        // block's input was converted beforehand, so nothing is read after being overwritten.
        back[done + i] = s;
      }
      done += n;
    }
    return true;
  }
  if (bytesPerSample == 4) {
    auto* in = static_cast<float*>(input);
    auto* out = static_cast<float*>(output);
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min(count - done, kBlock);
      // Float samples need no conversion, so the plug-in reads straight from the caller's buffer.
      for (int32_t i = 0; i < inputCount; ++i) m_inputPointers[i] = in + done;
      if (!RunBlock(n)) return true;
      // The output comes from the object's own buffer, so input and output may be the same memory.
      std::memcpy(out + done, m_outputPointers[0], size_t(n) * sizeof(float));
      done += n;
    }
    return true;
  }
  return true;
}

int32_t VSTAudioPluggin::GetNumParameters() { return m_effect != nullptr ? m_effect->numParams : 0; }

std::u16string VSTAudioPluggin::GetParameterName(int32_t index) {
  if (m_effect == nullptr || index < 0 || index >= m_effect->numParams) return u"Error";
  // Plug-ins are asked for up to 8 characters, and many write more: the buffer is large.
  char text[256] = {};
  m_effect->dispatcher(m_effect, vst2::kGetParamName, index, 0, text, 0.0f);
  // Ends the text even if the plug-in filled the whole buffer.
  text[sizeof text - 1] = 0;
  return plat::Utf8ToUtf16(text);
}

float VSTAudioPluggin::GetParameterValue(int32_t index) {
  // Some effects have no getParameter function; their values read as 0.
  if (m_effect == nullptr || index < 0 || index >= m_effect->numParams || m_effect->getParameter == nullptr) return 0.0f;
  return m_effect->getParameter(m_effect, index);
}

// An index out of range or an effect without setParameter answers false and changes nothing.
bool VSTAudioPluggin::SetParameter(int32_t index, float value) {
  if (m_effect == nullptr || index < 0 || index >= m_effect->numParams || m_effect->setParameter == nullptr) {
    return false;
  }
  LogMessage("VST PLUGIN:: is setting parameter %d to %f", index, double(value));
  m_effect->setParameter(m_effect, index, value);
  {
    // Keeps this idle turn from overlapping with an editor being opened, measured or closed on
    // another thread.
    std::lock_guard<std::mutex> lock(m_editorLock);
    m_effect->dispatcher(m_effect, vst2::kEditIdle, 0, 0, nullptr, 0.0f);
  }
  return true;
}

bool VSTAudioPluggin::HasNativeEditor() { return m_effect != nullptr && (m_effect->flags & vst2::kFlagHasEditor) != 0; }

// The width and height are written only on success; on false the caller's values stay as they
// were.
bool VSTAudioPluggin::GetNativeEditorSize(int32_t& width, int32_t& height) {
  if (!HasNativeEditor()) return false;
  // The plug-in points this at a rectangle of its own, and it stays null when the plug-in doesn't
  // answer. Left 10 and right 410 make a width of 400.
  vst2::EditorRect* rect = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_editorLock);
    m_effect->dispatcher(m_effect, vst2::kEditGetRect, 0, 0, &rect, 0.0f);
  }
  if (rect == nullptr) return false;
  const int32_t w = int32_t(rect->right) - int32_t(rect->left);
  const int32_t h = int32_t(rect->bottom) - int32_t(rect->top);
  if (w <= 0 || h <= 0 || w > kMaxEditorSide || h > kMaxEditorSide) {
    LogMessage("VST plug-in %s gives an editor of %d x %d", m_name.c_str(), int(w), int(h));
    return false;
  }
  width = w;
  height = h;
  return true;
}

// A second call while the editor is open answers true but keeps the first window; to move the
// editor it must be closed first.
bool VSTAudioPluggin::OpenNativeEditor(uintptr_t window) {
  if (!HasNativeEditor() || window == 0) return false;
  std::lock_guard<std::mutex> lock(m_editorLock);
  if (m_editorOpen) return true;
  // What a plug-in answers here says little (many answer 0 on success): whether its
  // editor showed is for the window to see.
  m_effect->dispatcher(m_effect, vst2::kEditOpen, 0, 0, reinterpret_cast<void*>(window), 0.0f);
  m_editorOpen = true;
  return true;
}

void VSTAudioPluggin::IdleNativeEditor() {
  std::lock_guard<std::mutex> lock(m_editorLock);
  // An open editor implies a loaded effect, so m_effect needs no check of its own.
  if (m_editorOpen) m_effect->dispatcher(m_effect, vst2::kEditIdle, 0, 0, nullptr, 0.0f);
}

void VSTAudioPluggin::CloseNativeEditor() {
  std::lock_guard<std::mutex> lock(m_editorLock);
  // Lets the destructor call this on any object, even one that never loaded, and makes a repeated
  // close do nothing.
  if (!m_editorOpen) return;
  m_editorOpen = false;
  m_effect->dispatcher(m_effect, vst2::kEditClose, 0, 0, nullptr, 0.0f);
}

std::u16string VSTAudioPluggin::GetDisplayName() { return plat::Utf8ToUtf16(m_name); }

int32_t VSTAudioPluggin::GetLatency() {
  if (m_effect == nullptr) return 0;
  const int32_t delay = m_effect->initialDelay;
  // Takes delays from 1 to 1048575 samples; anything else the plug-in reports counts as no delay.
  return delay > 0 && delay < (1 << 20) ? delay : 0;
}

// The plug-in's calls into the host arrive here. Being static, it can't tell which object a call
// belongs to and uses only state shared by the process.
intptr_t VSTAudioPluggin::AudioMaster(vst2::Effect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
  switch (opcode) {
    case vst2::kHostAutomate: {
      LogMessage("Some VST automation coming in parm %d ... %f", index, double(opt));
      // The exchange stores the new value and fetches the old one in a single step, so two
      // callbacks at once can't both get the same previous value. The first event of the process
      // gets 0.
      const float previous = g_vstLastAutomation.exchange(opt);
      // The key holds just the parameter index, the same low 16 bits that
      // VFilter::SetAutomatedValue uses on playback.
      GetAutomationEngine().RecordEvent(int64_t(index & 0xFFFF), opt, previous);
      return 0;
    }
    case vst2::kHostVersion:
      LogMessage("Plugin is asking for version");
      return 2;
    case vst2::kHostCurrentId:
      LogMessage("Don't know what this VST thing means");
      return 0;
    case vst2::kHostIdle:
      LogMessage("VST PLaugin wants some idle stuff");
      return 0;
    case vst2::kHostPinConnected:
      LogMessage("Is this pin connected ??");
      return 0;
    default:
      LogMessage("Unknown VST audio master opcode %d", opcode);
      return 0;
  }
}
