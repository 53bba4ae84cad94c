// Fuzz target of the audio file readers: each input is written to a file of its own
// and read by AudioFile (WAV/BWF, AIFF, AIFF-C), the WAV/RF64 metadata parser with its
// iXML lookups, the format probe and the video files' iXML reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInputFile.h"
#include "media/audio/tests/AudioReaderExercise.h"
#include "platform/WinText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-audio-fuzz", data, size);
  static const std::u16string widePath = plat::Utf8ToUtf16(path);
  (void)audio_exercise::ExerciseAudioReaders(widePath, 4);
  return 0;
}
