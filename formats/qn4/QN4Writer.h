// QN4Writer: writes a QN4 edit list record by record, as the interchange audio export
// describes the files it rendered, their waves, the tracks with their edits and the
// locators. The writer only formats: it reads nothing of the project.
//
// The list is written beside its final name and put in place by Finish, so a list that
// is not finished never replaces a good one; a path that names something other than a
// regular file is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

/// A fade of an edit as the list holds it: timeline positions in samples.
struct Qn4WriterFade {
  int64_t start = 0;
  int64_t stop = 0;
  double level = 0;
  int64_t ratio = 0;
};

class QN4Writer {
 public:
  QN4Writer();
  ~QN4Writer();
  QN4Writer(const QN4Writer&) = delete;
  QN4Writer& operator=(const QN4Writer&) = delete;

  /// Creates the list at the program path `path` and the folder "QN4_Audio" beside it,
  /// and writes the list's first lines. False (told to the user) when either cannot be
  /// made.
  bool Open(const char16_t* path);
  /// Revision, sample rate, frame rate, time base, creator, source and date. `rate`
  /// is the project's rate in Hz.
  bool WriteHeader(int32_t rate, int32_t frameRateCode, bool dropFrame, const std::u16string& creator);
  /// The "samplerate" line. A rate that QN4 cannot hold is refused (told to the user):
  /// positions at that rate would be read at another.
  bool WriteSampleRate(int32_t rate);
  /// The "framerate" line for a project frame-rate code (0 24, 1 25, 2 and 3 29.97, 4
  /// 30, 5 23.976, 6 50, 7 59.94, 8 60); a rate QN4 lacks is written as the nearest it
  /// has when the user agrees.
  bool WriteFrameRate(int32_t code, bool dropFrame);
  /// A file record for the audio file at the program path `path`: its index, -1 on failure.
  int32_t AddFile(const char16_t* path);
  /// A wave record: `format` is a wave-format keyword ("WF16BM", ...); the audio lies
  /// at `dataStart` for `dataLength` bytes of file `file`.
  bool AddWave(int32_t rate, int64_t size, const char* format, int64_t dataStart, int64_t dataLength, int32_t file);
  bool BeginTrack(const std::u16string& name);
  bool EndTrack();
  /// An edit: timeline range `start` to `stop`, `sync` the position in the audio that
  /// plays at `start`, `level` the gain in dB; fades may be null.
  bool AddEdit(const std::u16string& name, int64_t start, int64_t stop, int64_t sync, float level, int32_t wave,
               int32_t layer, const Qn4WriterFade* fadeIn, const Qn4WriterFade* fadeOut);
  bool AddWaveSeg(const std::u16string& name, int64_t start, int64_t stop, int64_t sync, float level, int32_t wave,
                  const Qn4WriterFade* fadeIn, const Qn4WriterFade* fadeOut);
  bool AddFade(const char* key, const Qn4WriterFade* fade);
  bool AddMark(const std::u16string& name, int64_t location);
  /// Closes the top block and puts the list in place.
  bool Finish();
  /// Drops an unfinished list.
  void Close();

  /// "Fri, 18 Dec 2026 03:07:44 +0200": the UTC time `t` and the local zone's offset.
  static std::string DateText(std::time_t t);

 private:
  bool Line(const std::string& text);
  bool Number(const char* key, int64_t value);
  bool Real(const char* key, double value);
  bool Keyword(const char* key, const char* value);
  bool Text(const char* key, const std::u16string& text, size_t length);
  bool OpenRecord(const char* key, int32_t number);
  bool CloseRecord();
  bool EditBody(const char* record, int32_t number, const std::u16string& name, int64_t start, int64_t stop,
                int64_t sync, float level, int32_t wave, const int32_t* layer, const Qn4WriterFade* fadeIn,
                const Qn4WriterFade* fadeOut);

  std::FILE* m_file = nullptr;
  std::string m_path;  // native, final
  std::string m_temporary;
  int32_t m_depth = 0;
  int32_t m_files = 0, m_waves = 0, m_tracks = 1, m_edits = 0, m_waveSegs = 0, m_marks = 0;
};
