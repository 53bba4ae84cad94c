// SegmentedFileSound: a sound stored as one or more byte ranges of a larger file (an
// entry of a native container, a wave of an older project file, audio inside another
// container), read through a SegmentedAudioFile with the format its description
// gives.
//
// Archived (not by class name) as its path and its description: format, length,
// start time and every segment; loading opens the segments again.
#pragma once

#include <cstdint>

#include "media/audio/SegmentedAudioFile.h"
#include "media/store/BaseWaveSound.h"

struct SoundFileInfo;

class SegmentedFileSound : public BaseWaveSound {
 public:
  SegmentedFileSound();
  ~SegmentedFileSound() override;

  /// Opens `path` with the description's format and adds its segments (a segment that
  /// does not lie within the file is logged and added all the same). False without a
  /// description or when the file cannot be opened.
  bool OpenSegments(const char16_t* path, const SoundFileInfo* info);

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;
  bool GetSoundFileInfo(SoundFileInfo& info) override;
  bool IsOpen() override;
  AudioFile* GetAudioFile() override;

 private:
  void CloseFile();

  uint8_t m_isOpen = 0;
  SegmentedAudioFile m_file;
  int32_t m_openOption = 0;
  bool m_wideContainer = false;
  SAMPLE64 m_startTime;
};
