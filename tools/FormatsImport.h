// The seam subcommands of `orvix-tool formats` (tools/FormatsImportCommands.cpp).
#pragma once

#include <string>
#include <vector>

#include "formats/project/VDataPushPull.h"
#include "media/store/VMedia.h"
#include "timeline/model/VClip.h"

/// formats import FILE ...: `args` without the word "import".
int RunFormatsImport(const std::vector<std::string>& args);
/// formats pull P: `args` without the word "pull".
int RunFormatsPull(const std::vector<std::string>& args);
/// formats adl timecode TEXT [--rate N/D]: `args` without the word "adl".
int RunFormatsAdl(const std::vector<std::string>& args);
/// formats adl write CALLS OUT.adl
int RunFormatsAdlWrite(const std::vector<std::string>& args);
/// formats adl export PROJECT OUT.adl [--copy-media] [--convert-rate] [--snap]
int RunFormatsAdlExport(const std::vector<std::string>& args);
/// formats mt save-as PROJECT OUT.MT [--kwl3] | formats mt save FILE: `args` from the
/// verb on. A PROJECT ending ".MT" is opened through its context and saved as by it.
int RunFormatsMt(const std::vector<std::string>& args);
/// formats plugins scan DIR | import NAME FILE ... | export NAME PROJECT: `args` without
/// the word "plugins".
int RunFormatsPlugins(const std::vector<std::string>& args);
/// formats plugins export NAME PROJECT [--base FOLDER] [--media L=/FOLDER]
int RunFormatsPluginExport(const std::vector<std::string>& args);
/// formats tokens --format adl FILE: `args` without the word "tokens".
int RunFormatsTokens(const std::vector<std::string>& args);

/// A seam that passes every call to another and prints the calls that make the project
/// ("call NAME ARGS -> ANSWER", times in samples): formats import --calls of a reader.
class PrintingSeam : public VDataPush {
 public:
  explicit PrintingSeam(VDataPush& to) : m_to(to) {}
  void NewProject(const char16_t* path, int32_t video, int32_t audio, const char16_t* notes) override;
  bool SetProjectName(const char16_t* path) override { return m_to.SetProjectName(path); }
  bool SetSampleRate(SeamRate rate) override;
  bool SetFrameRate(const FrameRate& rate) override;
  bool SetProjectNotes(const char16_t* notes) override;
  bool AddTrack(int32_t type, const char16_t* name, int32_t number, bool safe, int32_t gain) override;
  MediaGuid AddMediaPtr(const Ptr<VMedia>& media, const MediaGuid& guid) override { return m_to.AddMediaPtr(media, guid); }
  MediaGuid GetMediaGuidForFile(const char16_t* path, const char16_t* resolved = nullptr) override;
  MediaGuid GetGuidForCookie(const char16_t* name, uint32_t cookie) override { return m_to.GetGuidForCookie(name, cookie); }
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo* description) override;
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* d) override { return m_to.GetMediaFromGuid(guid, d); }
  MediaGuid NewPluginMediaGuid(const int32_t* source) override { return m_to.NewPluginMediaGuid(source); }
  bool AddPluginGeneratedMedia(const MediaGuid& guid, const Ptr<PluginHolder>& plugin) override {
    return m_to.AddPluginGeneratedMedia(guid, plugin);
  }
  Ptr<VClip> AddClip(const PushClip& clip) override;
  Ptr<VClip> AddStereoClip(const PushClip& clip, const MediaGuid& second, int16_t secondChannel) override;
  bool AddDissolve(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu, const MediaGuid* source,
                   int64_t sourceOffset, int32_t kind) override;
  void AddSilence(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu) override;
  void AddLocator(const SAMPLE64& time, int32_t kind, int32_t number, const char16_t* name) override;
  void SetSourceFormat(const char* format) override;
  void BeginProgress(int32_t total, const char16_t* caption, bool flag) override { m_to.BeginProgress(total, caption, flag); }
  void SetProgress(int32_t position) override { m_to.SetProgress(position); }
  void SetProgressText(const char16_t* text) override { m_to.SetProgressText(text); }
  bool IsProgressCancelled() override { return m_to.IsProgressCancelled(); }
  void EndOfImport() override;
  void RefreshProject() override { m_to.RefreshProject(); }
  void PushReservedB(int32_t value) override { m_to.PushReservedB(value); }
  void PushReservedC(int32_t value) override { m_to.PushReservedC(value); }
  void SetProjectRange(const SAMPLE64& start, const SAMPLE64& end) override { m_to.SetProjectRange(start, end); }
  void SetImportOptions(const ImportCompositionOptions& options) override { m_to.SetImportOptions(options); }

 private:
  VDataPush& m_to;
};
