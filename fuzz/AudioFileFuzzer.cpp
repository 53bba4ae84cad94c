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

// The name outlives every static object, so the exit handler can remove the file.
char g_inputPath[512];

/// A file of this process in the temporary folder, removed at exit.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_inputPath, sizeof(g_inputPath), "%s/orvix-audio-fuzz-XXXXXX",
                  tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    const int fd = mkstemp(g_inputPath);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(g_inputPath); });
    return std::string(g_inputPath);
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
