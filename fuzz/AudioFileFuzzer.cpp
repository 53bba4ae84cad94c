// Fuzz target of the audio file readers: each input is written to a file of its own
// and read by AudioFile (WAV/BWF, AIFF, AIFF-C), the WAV/RF64 metadata parser with its
// iXML lookups, the format probe and the video files' iXML reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/audio/tests/AudioReaderExercise.h"
#include "platform/WinText.h"

namespace {

/// A file of this process in the temporary folder, removed at exit.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/orvix-audio-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(InputPath().c_str()); });
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  static const std::u16string widePath = plat::Utf8ToUtf16(path);
  (void)audio_exercise::ExerciseAudioReaders(widePath, 4);
  return 0;
}
