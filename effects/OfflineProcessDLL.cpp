/*
 * Lets an offline process that lives in a plug-in library work as an ordinary OfflineProcess.
 * Calls run both ways over tables of function pointers: the overrides forward to the plug-in's
 * operations, with a default where an operation is null, and the static Sink functions bring the
 * plug-in's requests and sample reads back to the owning object. The constructor loads the library
 * and gets the plug-in, Initialise hands it the sink, and Shutdown or the destructor closes the
 * editor before the plug-in is released. m_editorLock guards the editor's frame, window and saved
 * placement. The library scan builds short-lived objects of the same class to learn names.
 */
#include "effects/OfflineProcessDLL.h"

#include <cstddef>

#include "base/Log.h"
#include "platform/WinText.h"
#include "effects/OfflineEffects.h"
#include "effects/OfflinePluginAbi.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

namespace {

constexpr std::size_t kOfflineNameUnits = 260;  // a name is read up to 259 units

// Stops at the terminator or after units - 1 units, whichever comes first, so a text without a
// terminator is not read past the bound: with 260, a text of 300 units gives its first 259. Null
// gives an empty string.
std::u16string OfflineBoundedText(const uint16_t* text, std::size_t units) {
  std::u16string out;
  if (text == nullptr) return out;
  for (std::size_t i = 0; i + 1 < units && text[i] != 0; ++i) out.push_back(char16_t(text[i]));
  return out;
}

// Studio parameter (9, 0, 473): which floating window is open; 9 is the offline editor.
constexpr int32_t kOfflineEditorOpen = 9;

// Reads as 0 while the model is not started, which the callers take as "the offline editor is not
// the open window".
int32_t OfflineOpenWindowField() {
  StudioModel& model = StudioModel::Instance();
  return model.IsStarted() ? model.GetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER) : 0;
}

void SetOfflineOpenWindowField(int32_t value) {
  StudioModel& model = StudioModel::Instance();
  if (model.IsStarted()) model.SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, value);
}

}  // namespace

// Ties the table the plug-in sees to the object behind it, so that Of can get from the pointer a
// plug-in passes back to its owner without any lookup.
struct OfflineProcessDLL::Sink {
  TarvexHostDataSink sink;  // first: the plug-in is handed its address
  OfflineProcessDLL* owner;
};

// A failed load leaves an object without a plug-in: m_plugin stays null, m_loadError says why, and
// the forwarding methods answer with their defaults. Callers tell the cases apart with HasPlugin.
OfflineProcessDLL::OfflineProcessDLL(const std::string& path, const std::vector<std::string>& folders)
    : m_sink(std::make_unique<Sink>()) {
  m_sink->sink.ops = &SinkOps();
  m_sink->owner = this;
  m_library = pluginlib::Open(path, folders, &m_loadError);
  if (!m_library) return;
  auto entry = reinterpret_cast<TarvexGetOfflineProcessFn>(m_library->Symbol(TARVEX_OFFLINE_ENTRY));
  if (entry == nullptr) {
    m_loadError = "no " TARVEX_OFFLINE_ENTRY " export: " + path;
    return;
  }
  TarvexOfflinePlugin* plugin = nullptr;
  entry(&plugin);
  if (plugin == nullptr) {
    m_loadError = "the library made no offline process: " + path;
    return;
  }
  if (plugin->ops == nullptr) {
    // Nothing can be called on it, not even its release.
    m_loadError = "the library's offline process has no operations: " + path;
    return;
  }
  // Set last, once the operations table is known to exist. The other methods rely on this: they
  // test m_plugin and the one operation they call, but not `ops`.
  m_plugin = plugin;
}

// The editor goes first because closing it calls into the plug-in, which ReleasePlugin takes away.
// After a Shutdown both steps find nothing left to do.
OfflineProcessDLL::~OfflineProcessDLL() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_editorLock);
    if (m_editorFrame) CloseEditorWindow();
  }
  ReleasePlugin();
}

// The member is cleared before Release runs, so a call that comes back into this object meanwhile
// finds no plug-in, and a second ReleasePlugin does not release twice.
void OfflineProcessDLL::ReleasePlugin() {
  TarvexOfflinePlugin* plugin = m_plugin;
  m_plugin = nullptr;
  if (plugin != nullptr && plugin->ops->Release != nullptr) plugin->ops->Release(plugin);
}

// The cast holds only while `sink` is the first member of Sink and Sink has no virtual functions,
// as both then share one address.
OfflineProcessDLL* OfflineProcessDLL::Of(TarvexHostDataSink* self) { return reinterpret_cast<Sink*>(self)->owner; }

// The host is stored before the plug-in's own Initialise runs, so that a request made from inside
// that call already finds it. A placement saved earlier is forgotten.
void OfflineProcessDLL::Initialise(float sampleRate, int32_t frameRateCode, OfflineEffects* host) {
  m_host = host;
  {
    std::lock_guard<std::recursive_mutex> lock(m_editorLock);
    m_placement = EditorPlacement();
  }
  if (m_plugin != nullptr && m_plugin->ops->Initialise != nullptr) {
    m_plugin->ops->Initialise(m_plugin, sampleRate, frameRateCode, &m_sink->sink);
  }
}

void OfflineProcessDLL::SetSampleRate(float rate) {
  if (m_plugin != nullptr && m_plugin->ops->SetSampleRate != nullptr) m_plugin->ops->SetSampleRate(m_plugin, rate);
}

void OfflineProcessDLL::SetFrameRateCode(int32_t code) {
  if (m_plugin != nullptr && m_plugin->ops->SetFrameRateCode != nullptr) {
    m_plugin->ops->SetFrameRateCode(m_plugin, code);
  }
}

void OfflineProcessDLL::Shutdown() {
  OfflineProcess::Shutdown();
  if (m_plugin == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_editorLock);
    // With a frame, ShowEditor does the whole closing: it clears the open-window field and takes
    // the lock again, which a recursive mutex allows. Without one, the plug-in is just told to
    // hide.
    if (m_editorFrame) {
      ShowEditor(HWND(0), false);
    } else if (m_plugin->ops->ShowEditor != nullptr) {
      m_plugin->ops->ShowEditor(m_plugin, nullptr, 0);
    }
  }
  ReleasePlugin();
}

int32_t OfflineProcessDLL::PluginVersion() {
  return m_plugin != nullptr && m_plugin->ops->GetVersion != nullptr ? m_plugin->ops->GetVersion(m_plugin) : 0;
}

// Showing goes in a fixed order: a frame is made or reused, sized, given to the plug-in to fill,
// then placed and shown. The result is true only when the plug-in returned a window.
bool OfflineProcessDLL::ShowEditor(HWND parent, bool show) {
  if (m_plugin == nullptr || m_plugin->ops->ShowEditor == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(m_editorLock);
  if (!show) {
    // Read while the frame still exists, as CloseEditorWindow destroys it; the next show puts the
    // window back there.
    if (m_editorFrame) m_placement = m_editorFrame->GetPlacement();
    // Cleared only while it still names this editor: if another window has since written its own
    // value, that value stays.
    if (OfflineOpenWindowField() == kOfflineEditorOpen) SetOfflineOpenWindowField(0);
    CloseEditorWindow();
    return false;
  }
  SetOfflineOpenWindowField(kOfflineEditorOpen);
  if (!m_editorFrame) {
    // With no host or no factory there is no frame, so the native handle stays 0 and the plug-in
    // is not asked for a window.
    EffectEditorFactory* factory = m_host != nullptr ? m_host->GetEditorFactory() : nullptr;
    if (factory != nullptr) m_editorFrame.reset(factory->CreateOfflineEditorFrame(GetName(), parent));
  }
  const uintptr_t native = m_editorFrame ? m_editorFrame->GetNativeWindow() : 0;
  if (native != 0) {
    const bool sized = PluginVersion() == TARVEX_OFFLINE_EDITOR_VERSION && m_plugin->ops->GetEditorSize != nullptr;
    int32_t width = 0, height = 0;
    // A size counts only when the plug-in reports success and both sides lie in 1 to 8192: 800 by
    // 600 is applied, while 0 by 600 or 9000 by 600 leaves the frame as it was made.
    if (sized && m_plugin->ops->GetEditorSize(m_plugin, &width, &height) != 0 && width > 0 && height > 0 &&
        width <= 8192 && height <= 8192) {
      m_editorFrame->SetClientSize(width, height);
    }
    m_editorWindow = m_plugin->ops->ShowEditor(m_plugin, reinterpret_cast<void*>(native), 1);
  }
  if (m_editorWindow == nullptr) {
    // Nothing to show: no window is left open and no editor is said to be.
    LogMessage("Offline plug-in %s: no editor window could be shown", plat::Utf16ToUtf8(GetName()).c_str());
    CloseEditorWindow();
    if (OfflineOpenWindowField() == kOfflineEditorOpen) SetOfflineOpenWindowField(0);
    return false;
  }
  if (m_placement.valid) m_editorFrame->SetPlacement(m_placement);
  m_editorFrame->Show(true);
  return true;
}

// Every caller holds m_editorLock, as this takes no lock itself. It leaves the saved placement and
// the open-window field to them. With neither window nor frame the plug-in is not called, so
// closing twice does nothing more.
void OfflineProcessDLL::CloseEditorWindow() {
  // The plug-in lets go of the window before it goes.
  if (m_plugin != nullptr && m_plugin->ops->ShowEditor != nullptr && (m_editorWindow != nullptr || m_editorFrame)) {
    m_plugin->ops->ShowEditor(m_plugin, nullptr, 0);
  }
  m_editorWindow = nullptr;
  if (m_editorFrame) m_editorFrame->Show(false);
  m_editorFrame.reset();
}

// All three conditions are needed: after the user closes the frame, m_editorWindow stays set until
// IdleEditor notices that the frame is no longer shown and hides the editor.
bool OfflineProcessDLL::IsEditorVisible() {
  std::lock_guard<std::recursive_mutex> lock(m_editorLock);
  return m_editorWindow != nullptr && m_editorFrame && m_editorFrame->IsShown();
}

EditorPlacement OfflineProcessDLL::GetSavedPlacement() {
  std::lock_guard<std::recursive_mutex> lock(m_editorLock);
  return m_placement;
}

void OfflineProcessDLL::IdleEditor() {
  TarvexOfflinePlugin* plugin = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_editorLock);
    if (m_plugin == nullptr || m_editorWindow == nullptr || !m_editorFrame) return;
    if (!m_editorFrame->IsShown()) {
      // The user closed the window: the editor is hidden as the host would hide it.
      ShowEditor(HWND(0), false);
      return;
    }
    // The version is tested first, so the EditorIdle entry is looked at only for a plug-in that
    // reports the editor version.
    if (PluginVersion() != TARVEX_OFFLINE_EDITOR_VERSION || m_plugin->ops->EditorIdle == nullptr) return;
    plugin = m_plugin;
  }
  // Not under the lock: the plug-in may ask for a render from its turn.
  plugin->ops->EditorIdle(plugin);
}

// A preview follows the play head if the process has no editor or its editor is on show. Otherwise
// the selection is left alone and an editor window still marked as open is closed.
void OfflineProcessDLL::UpdatePreviewSelection(const SAMPLE64& time) {
  if (!HasEditor() || IsEditorVisible()) {
    OfflineProcess::UpdatePreviewSelection(time);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_editorLock);
  if (m_editorWindow != nullptr && OfflineOpenWindowField() == kOfflineEditorOpen) {
    SetOfflineOpenWindowField(0);
    // Forgotten, and let go by the plug-in too, so that it draws into no window that goes.
    CloseEditorWindow();
  }
}

// The plug-in is told of the stop unless it asked for it: SinkRequestStopPreview raises
// m_inRequest, which keeps PreviewStopped from being called inside the plug-in's own request.
void OfflineProcessDLL::StopPreview() {
  OfflineProcess::StopPreview();
  if (m_plugin != nullptr && !m_inRequest.load() && m_plugin->ops->PreviewStopped != nullptr) {
    m_plugin->ops->PreviewStopped(m_plugin);
  }
}

// While this runs, the plug-in pulls its source through SinkReadInput or SinkReadChannel. Without
// a plug-in or a Process operation the 0 ends the render at once.
int32_t OfflineProcessDLL::ProcessBlock(float* const* channels, int32_t count, int32_t length) {
  if (m_plugin == nullptr || m_plugin->ops->Process == nullptr) return 0;
  return m_plugin->ops->Process(m_plugin, const_cast<float**>(channels), count, length);
}

int32_t OfflineProcessDLL::ProcessPreviewBlock(float* const* channels, int32_t count, int32_t length) {
  // SupportsPreview is true only with a plug-in set, so m_plugin can be used after it without a
  // test of its own.
  if (!SupportsPreview() || m_plugin->ops->ProcessPreview == nullptr) return 0;
  const int32_t produced = m_plugin->ops->ProcessPreview(m_plugin, const_cast<float**>(channels), count, length);
  // Kept within the buffers the caller gave: for a length of 512, an answer of 600 becomes 512 and
  // -1 becomes 0.
  return produced < 0 ? 0 : (produced > length ? length : produced);
}

// A plug-in that returns a null name gives an empty string, not the fallback; ScanOfflineLibraries
// reports an empty name as a reason.
std::u16string OfflineProcessDLL::GetName() {
  if (m_plugin == nullptr || m_plugin->ops->GetName == nullptr) return u"Unknown Offline Process";
  return OfflineBoundedText(m_plugin->ops->GetName(m_plugin), kOfflineNameUnits);
}

int32_t OfflineProcessDLL::GetPlacementMode() {
  if (m_plugin == nullptr || m_plugin->ops->GetPlacementMode == nullptr) return OfflineProcess::GetPlacementMode();
  return m_plugin->ops->GetPlacementMode(m_plugin);
}

int32_t OfflineProcessDLL::GetBlockSize() {
  if (m_plugin == nullptr || m_plugin->ops->GetBlockSize == nullptr) return 0;
  return m_plugin->ops->GetBlockSize(m_plugin);
}

bool OfflineProcessDLL::SupportsPreview() {
  return m_plugin != nullptr && m_plugin->ops->SupportsPreview != nullptr && m_plugin->ops->SupportsPreview(m_plugin) != 0;
}

bool OfflineProcessDLL::HasEditor() {
  return m_plugin != nullptr && m_plugin->ops->HasEditor != nullptr && m_plugin->ops->HasEditor(m_plugin) != 0;
}

// Asked only of plug-ins that report one of two versions; the others get the base class's name.
// The last unit is set to 0 after the call, so a plug-in that fills the whole buffer still leaves
// a terminated text.
std::u16string OfflineProcessDLL::GetDisplayName() {
  const int32_t version = PluginVersion();
  if (m_plugin != nullptr && m_plugin->ops->GetDisplayName != nullptr &&
      (version == TARVEX_OFFLINE_DISPLAY_NAME_VERSION || version == TARVEX_OFFLINE_EDITOR_VERSION)) {
    uint16_t destination[TARVEX_OFFLINE_DISPLAY_NAME_UNITS] = {};
    m_plugin->ops->GetDisplayName(m_plugin, destination);
    destination[TARVEX_OFFLINE_DISPLAY_NAME_UNITS - 1] = 0;
    return OfflineBoundedText(destination, TARVEX_OFFLINE_DISPLAY_NAME_UNITS);
  }
  return OfflineProcess::GetDisplayName();
}

double OfflineProcessDLL::GetParameter(int32_t index) {
  if (m_plugin == nullptr || m_plugin->ops->GetParameter == nullptr) return 0.0;
  return m_plugin->ops->GetParameter(m_plugin, index);
}

bool OfflineProcessDLL::SetParameter(int32_t index, double value) {
  if (m_plugin == nullptr || m_plugin->ops->SetParameter == nullptr) return false;
  return m_plugin->ops->SetParameter(m_plugin, index, value) != 0;
}

int64_t OfflineProcessDLL::ForwardOperation22(int32_t a) {
  if (m_plugin == nullptr || m_plugin->ops->Operation22 == nullptr) return 0;
  return m_plugin->ops->Operation22(m_plugin, a);
}

// Passes the three numbers on unchanged; any nonzero answer counts as true.
bool OfflineProcessDLL::ForwardOperation20(int32_t a, int32_t b, int32_t c) {
  if (m_plugin == nullptr || m_plugin->ops->Operation20 == nullptr) return false;
  return m_plugin->ops->Operation20(m_plugin, a, b, c) != 0;
}

// The host side the plug-in calls. Each service holds the process for the call.

void OfflineProcessDLL::SinkRequestProcess(TarvexHostDataSink* self, int32_t showProgress) {
  OfflineProcessDLL* me = Of(self);
  if (me->m_host == nullptr) return;
  // The render may run long and `me` is used after it, so the reference must last to the end of
  // the function.
  const Ptr<OfflineProcess> held(me);
  me->m_host->HostProcess(held, showProgress != 0);
  // The editor that asked goes once the render is done.
  if (me->IsEditorVisible()) me->ShowEditor(HWND(0), false);
}

void OfflineProcessDLL::SinkRequestPreview(TarvexHostDataSink* self) {
  OfflineProcessDLL* me = Of(self);
  if (me->m_host == nullptr) return;
  const Ptr<OfflineProcess> held(me);
  me->m_host->HostPreview(held);
}

void OfflineProcessDLL::SinkRequestStopPreview(TarvexHostDataSink* self) {
  OfflineProcessDLL* me = Of(self);
  const Ptr<OfflineProcess> held(me);
  // Raised around both ways of stopping, so that a StopPreview reached through the host is also
  // known to come from the plug-in.
  me->m_inRequest.store(true);
  if (me->m_host != nullptr) {
    me->m_host->HostStopPreview(held);
  } else {
    me->StopPreview();
  }
  me->m_inRequest.store(false);
}

int64_t OfflineProcessDLL::SinkReserved(TarvexHostDataSink*) { return 0; }

int64_t OfflineProcessDLL::SinkGetSourceLength(TarvexHostDataSink* self) {
  OfflineProcessDLL* me = Of(self);
  if (me->m_host == nullptr) return 0;
  const Ptr<OfflineProcess> held(me);
  return me->m_host->HostGetSourceLength(held);
}

int32_t OfflineProcessDLL::SinkReadChannel(TarvexHostDataSink* self, float* buffer, int32_t channel, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  return Of(self)->ReadChannel(buffer, channel, length);
}

// ReadInput fills every channel of the running render, so `channels` must hold a buffer of
// `length` samples for each of them.
int32_t OfflineProcessDLL::SinkReadInput(TarvexHostDataSink* self, float** channels, int32_t, int32_t length) {
  if (channels == nullptr || length <= 0) return 0;
  return Of(self)->ReadInput(channels, length);
}

// The entries are matched by position, so their order must be that of the members of
// TarvexHostDataSinkOps. One static table serves all objects, since each function finds its owner
// from `self`, and its address stays valid for the sinks that keep it.
const TarvexHostDataSinkOps& OfflineProcessDLL::SinkOps() {
  static const TarvexHostDataSinkOps ops = {SinkRequestProcess, SinkRequestPreview,  SinkRequestStopPreview,
                                            SinkReserved,       SinkGetSourceLength, SinkReadChannel,
                                            SinkReadInput};
  return ops;
}

// Gives one entry for each library, the refused ones first, then the others in the order found. An
// entry with an empty reason is one whose plug-in loaded and gave a name.
std::vector<OfflineLibraryFound> ScanOfflineLibraries(const std::string& folder, const std::u16string& protectedList) {
  std::vector<pluginlib::Refusal> refused;
  const std::vector<std::string> paths = pluginlib::FindLibraries(folder, false, &refused);
  std::vector<OfflineLibraryFound> found;
  for (const pluginlib::Refusal& r : refused) found.push_back({r.path, {}, r.reason});
  for (const std::string& path : paths) {
    OfflineLibraryFound entry{path, {}, {}};
    // With no slash in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // path is taken as the name.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    std::u16string wide;
    for (unsigned char c : file) wide.push_back(char16_t(c));  // names of plug-in files are plain
    // Must come before the probe, which loads the library. The name is looked for anywhere in the
    // list's text, with case counting; the test for empty is needed because an empty string is
    // found in every text.
    if (!wide.empty() && protectedList.find(wide) != std::u16string::npos) {
      entry.reason = "listed in \"Protected Offline Plugins\": " + path;
      LogMessage("Offline plug-in not loaded: %s", entry.reason.c_str());
      found.push_back(std::move(entry));
      continue;
    }
    // The probe gets no Initialise and no host: it is made to read the name or the load error, and
    // its destructor releases the plug-in.
    const Ptr<OfflineProcessDLL> probe(new OfflineProcessDLL(path, {folder}));
    if (probe->HasPlugin()) {
      entry.name = probe->GetName();
      if (entry.name.empty()) entry.reason = "the offline process has no name: " + path;
    } else {
      entry.reason = probe->GetLoadError();
    }
    found.push_back(std::move(entry));
  }
  return found;
}
