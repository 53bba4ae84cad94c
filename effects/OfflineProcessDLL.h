// OfflineProcessDLL: an offline process whose algorithm is the plug-in object of an
// offline plug-in library (effects/OfflinePluginAbi.h), and the scan of the offline
// plug-in folder.
//
// The library is loaded through the safe loader; its export "GetOfflineProcess" gives
// the plug-in object, which the process forwards its operations to. The process is
// also the plug-in's host (a TarvexHostDataSink): the plug-in reads its input, asks for
// a render or a preview and stops its preview through it. Without a plug-in every
// operation answers the base default. Going away releases the plug-in, then the
// library.
//
// The plug-in's own editor is drawn by the plug-in into a native window that the
// editor factory of the user interface makes (OfflineEditorFrame). While it is on show,
// studio parameter (9, 0, 473) reads 9 (the offline editor is the open floating window);
// hiding it keeps its placement, which the next show restores.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/SafeLibrary.h"
#include "effects/EffectEditorFactory.h"
#include "effects/OfflineProcess.h"

struct TarvexOfflinePlugin;
struct TarvexHostDataSink;
struct TarvexHostDataSinkOps;

class OfflineProcessDLL : public OfflineProcess {
 public:
  /// Loads the library at `path` (checked against `folders`); a refused or unusable
  /// library leaves the process without a plug-in, with the reason in GetLoadError.
  OfflineProcessDLL(const std::string& path, const std::vector<std::string>& folders);
  ~OfflineProcessDLL() override;
  const char* GetClassName() const override { return "Offline ProcessDLL"; }

  bool HasPlugin() const { return m_plugin != nullptr; }
  const std::string& GetLoadError() const { return m_loadError; }

  void Initialise(float sampleRate, int32_t frameRateCode, OfflineEffects* host) override;
  void SetSampleRate(float rate) override;
  void SetFrameRateCode(int32_t code) override;
  void Shutdown() override;
  /// The base stop, then the plug-in hears PreviewStopped unless it asked for the stop.
  void StopPreview() override;
  int32_t ProcessBlock(float* const* channels, int32_t count, int32_t length) override;
  int32_t ProcessPreviewBlock(float* const* channels, int32_t count, int32_t length) override;
  /// The plug-in's name, "Unknown Offline Process" without one.
  std::u16string GetName() override;
  int32_t GetPlacementMode() override;
  int32_t GetBlockSize() override;
  bool SupportsPreview() override;
  bool HasEditor() override;
  /// Shows the plug-in's editor in a window of the editor factory owned by `parent`, or
  /// (show false) hides it, keeping where it stood; whether an editor window is set.
  bool ShowEditor(HWND parent, bool show) override;
  bool IsEditorVisible() override;
  /// The plug-in's periodic turn while its editor is open; a window the user has closed
  /// hides the editor as ShowEditor would.
  void IdleEditor() override;
  /// Follows the play head only while the editor is on show (a plug-in with an editor);
  /// an editor window gone from the screen is let go.
  void UpdatePreviewSelection(const SAMPLE64& time) override;
  /// The placement saved when the editor was last hidden (invalid: none).
  EditorPlacement GetSavedPlacement();
  /// The plug-in's own display name when it reports version 1003, else GetName.
  std::u16string GetDisplayName() override;
  double GetParameter(int32_t index) override;
  bool SetParameter(int32_t index, double value) override;
  /// The plug-in's 22nd and 20th operations, forwarded unchanged.
  int64_t ForwardOperation22(int32_t a);
  bool ForwardOperation20(int32_t a, int32_t b, int32_t c);

 private:
  struct Sink;
  static const TarvexHostDataSinkOps& SinkOps();
  static OfflineProcessDLL* Of(TarvexHostDataSink* self);
  static void SinkRequestProcess(TarvexHostDataSink* self, int32_t showProgress);
  static void SinkRequestPreview(TarvexHostDataSink* self);
  static void SinkRequestStopPreview(TarvexHostDataSink* self);
  static int64_t SinkReserved(TarvexHostDataSink* self);
  static int64_t SinkGetSourceLength(TarvexHostDataSink* self);
  static int32_t SinkReadChannel(TarvexHostDataSink* self, float* buffer, int32_t channel, int32_t length);
  static int32_t SinkReadInput(TarvexHostDataSink* self, float** channels, int32_t ignored, int32_t length);
  void ReleasePlugin();
  int32_t PluginVersion();
  /// Closes the plug-in's editor and destroys its window (editor lock held).
  void CloseEditorWindow();

  std::shared_ptr<pluginlib::Library> m_library;
  std::string m_loadError;
  TarvexOfflinePlugin* m_plugin = nullptr;
  std::unique_ptr<Sink> m_sink;
  OfflineEffects* m_host = nullptr;
  std::atomic<bool> m_inRequest{false};
  // The editor: its window (null: none), what the plug-in answered, where it stood when
  // last hidden. The lock is recursive: a plug-in may ask for a render, which closes
  // the editor, from within its own editor's turn.
  std::recursive_mutex m_editorLock;
  std::unique_ptr<OfflineEditorFrame> m_editorFrame;
  void* m_editorWindow = nullptr;
  EditorPlacement m_placement;
};

/// One library an offline scan found.
struct OfflineLibraryFound {
  std::string path;
  std::u16string name;  // empty when it was not taken
  std::string reason;   // why not
};

/// The offline plug-in folder's libraries ("*.so", not its sub-folders), in path order:
/// a file whose name stands in `protectedList` is skipped without being loaded; every
/// other is loaded once for its name and let go. Refused files come first.
std::vector<OfflineLibraryFound> ScanOfflineLibraries(const std::string& folder, const std::u16string& protectedList);
