// VSTAudioPluggin: the track filter over one VST 2 effect plug-in for Linux, loaded by
// name ("NAME" is NAME.so) from the VST folder: the "VST Folder" setting of section
// "Effects", else Debian's lib "vst" folders, for enumeration and loading alike.
//
// Before its first block the plug-in is opened and given the sample rate, the largest
// block and the resume request; at the end it is suspended and closed. 16-bit blocks go
// in as sample / 32767 to every plug-in input and come back from output 0 times 32767,
// clipped; float blocks are served with every input the plug-in has pointing at the
// track and every output in a buffer of its own. Nothing is allocated per block: long
// blocks run in pieces of the block size. A C++ exception out of the plug-in disables
// the filter (a plug-in that crashes takes the process with it).
//
// Parameters are the plug-in's, on its own 0..1 scale. The plug-in's automation
// requests become events of the test automation engine.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects/PluginLibrary.h"
#include "effects/VFilter.h"
#include "effects/Vst2Interface.h"

class TestAutomation;

class VSTAudioPluggin : public VFilter {
 public:
  static constexpr int32_t kBlock = 2048;
  /// Plug-ins with more inputs or outputs are not loaded.
  static constexpr int32_t kMaxChannels = 256;

  VSTAudioPluggin();
  ~VSTAudioPluggin() override;
  const char* GetClassName() const override { return "VSTPluggin"; }

  /// The VST folders (a setting; tests give their own).
  static void SetFolders(std::vector<std::string> folders);
  static std::vector<std::string> GetFolders();
  /// A library of the VST folders as the scan found it.
  struct Scanned {
    std::string name;  // the file's title, which names the plug-in
    std::string path;
    bool ok = false;
    std::string reason;  // why it is unavailable
    /// A library with a VST 2 entry (whether or not it answered): shown in the lists.
    bool offered = false;
    std::vector<std::vector<std::string>> records;  // "vst" and "param" records of the scan
  };
  /// Every ".so" of the VST folders and their sub-folders, each asked for its effect in a
  /// child process (through the scan cache), by path; a title found twice keeps the first.
  /// With `onlyName`, only the libraries of that title are asked.
  static std::vector<Scanned> ScanFolders(const std::string* onlyName = nullptr);
  /// The next plug-in name of the VST folders (those that scanned well); false after the
  /// last, and the call after that starts again.
  static bool NextPluginName(std::string& name);
  /// The engine the plug-ins' automation requests go to (none: the process-wide one).
  static void SetAutomationEngine(TestAutomation* engine);
  static TestAutomation& GetAutomationEngine();

  bool Load(const std::string& name, double sampleRate = 48000.0);
  bool IsLoaded() const { return m_effect != nullptr; }

  bool Process(void* input, void* output, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) override;
  int32_t GetNumParameters() override;
  std::u16string GetParameterName(int32_t index) override;
  float GetParameterValue(int32_t index) override;
  bool SetParameter(int32_t index, float value) override;
  std::u16string GetDisplayName() override;
  /// The effect's initial delay, read after it was switched on.
  int32_t GetLatency() override;
  /// The editor window the user interface installs: the plug-in's own editor embedded
  /// in it where the plug-in has one and an X11 display exists, else the slider window.
  void ShowEditor() override { OpenGenericEditor(*this); }

  // The plug-in's own editor (GUI thread). Its size is asked before it opens; it gets
  // its periodic turn from the window's timer and is closed when the window closes, and
  // at the latest before the plug-in is.
  bool HasNativeEditor() override;
  /// The plug-in's editor rectangle; false without one, or with one of no size or
  /// larger than kMaxEditorSide either way.
  bool GetNativeEditorSize(int32_t& width, int32_t& height) override;
  bool OpenNativeEditor(uintptr_t window) override;
  void IdleNativeEditor() override;
  void CloseNativeEditor() override;
  bool IsNativeEditorOpen() const { return m_editorOpen; }
  static constexpr int32_t kMaxEditorSide = 8192;

  /// The host callback handed to plug-ins.
  static intptr_t AudioMaster(vst2::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt);

 private:
  bool RunBlock(int32_t count);

  std::shared_ptr<pluginlib::Library> m_library;
  vst2::Effect* m_effect = nullptr;
  std::string m_name;
  bool m_disabled = false;
  // The editor's requests come from the GUI thread and, for parameter changes, from the
  // automation's: one at a time.
  std::mutex m_editorLock;
  bool m_editorOpen = false;
  int32_t m_inputs = 0;
  int32_t m_outputs = 0;
  std::vector<float> m_inputBuffers;   // one block per input
  std::vector<float> m_outputBuffers;  // one block per output
  float* m_inputPointers[kMaxChannels] = {};
  float* m_outputPointers[kMaxChannels] = {};
};
