// ExportWavFileJob: the background export of one multichannel clip group to one audio
// file, queued by the export of selected clips.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "jobs/VBackgroundTask.h"
#include "media/audio/ClipMetadata.h"
#include "timeline/edit/MultiChannelClipGroup.h"

class ExportWavFileJob : public VBackgroundTask {
 public:
  struct Settings {
    int32_t sampleRate = -1;     // -1: the media's
    int32_t bitDepthIndex = 0;   // 0: the clips' own depth, 1..3 bytes per sample
    bool clipEq = false;
    bool clipLevel = false;
    int32_t fadeMode = 0;        // 2: with clip fades
    int32_t gain = 0;            // tenths of a dB
    bool announce = false;       // tell the user when done
    int32_t writerKind = 1;      // 1 WAV, 2 AIFF, 3 broadcast wave, 4 with iXML
  };

  /// `metadata` may be null (no iXML record).
  ExportWavFileJob(const Ptr<MultiChannelClipGroup>& group, std::u16string name, std::u16string path,
                   const Settings& settings, const ClipMetadata* metadata);
  ~ExportWavFileJob() override;

  const char* GetClassName() const override { return "ExportWavFileJob"; }
  const char16_t* GetName() override { return m_name.c_str(); }
  const char16_t* GetSource() override { return u"Not Exported"; }
  const char16_t* GetDestination() override { return u"Exported"; }
  /// Writes the file; with the announce flag says "%s has been exported", or "%s could
  /// not be exported" when the export failed.
  bool Run(const Ptr<VProgressDisplay>& progress) override;
  bool IsPaused() override { return m_paused; }
  bool IsThrottled() override { return false; }
  State GetState() override;
  uint64_t GetSize() override { return m_group ? uint64_t(m_group->size()) : 0; }

  const std::u16string& GetPath() const { return m_path; }
  /// The export's answer (ExportAudioResult), -1 before the run.
  int32_t GetResult() const { return m_result.load(); }

 private:
  Ptr<MultiChannelClipGroup> m_group;
  std::u16string m_name;
  std::u16string m_path;
  Settings m_settings;
  ClipMetadata m_metadata;
  bool m_hasMetadata = false;
  bool m_paused = false;
  std::atomic<State> m_state{pending};
  std::atomic<int32_t> m_result{-1};
};
