// Runs every reader of audio files over one file, asking each what it knows and
// reading a few frames: the body of the truncation and garbage tests and of the fuzz
// target. Nothing here checks answers; the sanitizers check what it touches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/audio/AudioFile.h"
#include "media/audio/AudioFormatProbe.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/WaveFileParser.h"

namespace audio_exercise {

/// What the audio file reader made of the file.
struct Outcome {
  bool headerValid = false;
  int64_t frames = 0;
  uint64_t dataOffset = 0;
};

inline Outcome ExerciseAudioReaders(const std::u16string& path, int32_t framesToRead = 16) {
  Outcome outcome;
  {
    AudioFile file;
    if (file.OpenFile(path.c_str()) && file.LoadHeader()) {
      outcome.headerValid = true;
      outcome.frames = file.GetNumSamples();
      outcome.dataOffset = file.GetDataOffset();
      const int64_t frameBytes = int64_t(file.GetNumChannels()) * (file.GetBitsPerSample() / 8);
      const int32_t count = int32_t(std::min<int64_t>(framesToRead, std::max<int64_t>(outcome.frames, 1)));
      std::vector<uint8_t> buffer(size_t(count * frameBytes) + 2 * 4096);
      for (int64_t at : {int64_t(0), outcome.frames / 2, outcome.frames - 1, outcome.frames}) {
        (void)file.ReadSamplesAt(at, buffer.data(), count);
      }
      uint32_t offset = 0;
      (void)file.FillBufferWithSamplesUnbuffered(0, count, buffer.data(), uint32_t(buffer.size()), 512, &offset);
      SoundFileInfo info;
      (void)file.GetSoundFileInfo(&info);
      (void)file.SeekToSample(outcome.frames);
    }
  }
  {
    WaveFileParser parser;
    if (parser.Open(path.c_str())) {
      ImportedAudioMetadata metadata;
      (void)ReadIXmlClipMetadata(&metadata, parser);
      char16_t text[iXMLChunk::kMaxElementText + 1];
      (void)parser.GetIXml().GetElement(u"NOTE", text);
    }
  }
  {
    AudioFormatProbe probe;
    if (probe.Open(path.c_str())) {
      (void)probe.GetNumSampleFrames();
      (void)probe.GetBwfLevel();
    }
  }
  {
    TarvexVFilesParser video;
    (void)video.Open(path.c_str());
  }
  return outcome;
}

}  // namespace audio_exercise
