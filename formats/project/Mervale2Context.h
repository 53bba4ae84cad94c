// Mervale2Context: the context of the older generation of the program's own project
// files (".MV2"), and the base of QuillonContext, the current native one. Both leave
// the file itself to the edit engine's load and save; the context keeps the project
// path, makes the folder Media beside the project, relinks media that went missing
// when a project opens, asks for the project's comment on save-as and writes the video
// locators' pictures beside the project.
#pragma once

#include <cstdint>
#include <string>

#include "media/store/VContext.h"

class EditEngine;

class Mervale2Context : public VContext {
 public:
  /// `engine` may be null: every file operation then logs and answers false.
  explicit Mervale2Context(EditEngine* engine) : m_engine(engine) {}

  const char* GetClassName() const override { return "Mervale2Context"; }
  std::u16string GetName() const override { return u"Mervale 2"; }
  std::u16string GetExtension() const override { return u".MV2"; }
  bool SupportsVideo() const override { return true; }
  bool SupportsAudio() const override { return true; }
  bool IsProjectFormat() const override { return true; }
  bool UsesLoadHeaderOption() const override { return true; }
  bool IsNativeFormat() const override { return true; }
  bool HoldsNativeProjectRecords() const override { return true; }
  bool HoldsAudioEdits() const override { return true; }
  bool HoldsProjectMarks() const override { return true; }
  bool HoldsAudioClips() const override { return true; }
  bool HoldsTrackLayout() const override { return true; }
  bool AllowsMixedSampleRates() const override { return true; }
  bool IsSampleRateSupported(int32_t) const override { return true; }
  bool IsFrameRateSupported(int32_t) const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  bool IsBitDepthSupported(int32_t) const override { return true; }
  bool AllowsStudioParameter535() const override { return true; }
  int32_t GetMaxAudioTracks() const override { return 192; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  int32_t GetMaxTrackNameLength() const override { return 64; }
  /// The folder Media beside the project file ("" without a project path).
  std::u16string GetMediaFolder() const override;

  /// Opens the project file through the edit engine, at most GetMaxAudioTracks audio
  /// tracks (a file with more is refused whole), and looks for media gone missing.
  bool OpenExisting(const char16_t* path) override;
  bool CreateNew(const char16_t* path, bool video, int32_t audioTracks, int32_t hertz,
                 int32_t frameRateCode) override;
  /// The project is loaded by OpenExisting.
  bool Load() override { return true; }
  /// Saves to the project's path; a project never saved runs "SaveAsProject".
  bool Save() override;
  bool SaveAs(const char16_t* path) override;
  bool Close() override { return true; }
  std::u16string GetProjectPath() const override { return m_projectPath; }
  /// Takes `path` as the project's path without opening it.
  void SetProjectPath(const std::u16string& path) { m_projectPath = path; }

  /// Writes the foreign-file database as "projdatabase.txt" in the program's own
  /// temporary folder (made private to the user). False when it could not be written.
  static bool WriteDatabaseText(const EditEngine& engine);

 protected:
  /// Logs "<class>::<operation> - m_editEngine not setup" when there is no engine.
  bool HasEngine(const char* operation) const;
  /// Makes the media folder (one level) when it is missing.
  void MakeMediaFolder() const;
  /// Relinks the offline media through the foreign-file database; the number relinked.
  int32_t Relink(const char* message);

  EditEngine* m_engine;
  std::u16string m_projectPath;
};
