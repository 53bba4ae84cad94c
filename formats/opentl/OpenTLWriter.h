// OpenTLWriter: writes an OpenTL project in its text form: one project file naming the
// project, its rates and its tracks, and one track file a track (in "Track Files" beside
// the project) holding that track's events. Calls come in the order Open, WriteHeader,
// then BeginTrack and the track's AddEvent calls for each track, and Close. Each file is
// written beside its place and put there when it is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class OpenTLWriter {
 public:
  OpenTLWriter() = default;
  ~OpenTLWriter();
  OpenTLWriter(const OpenTLWriter&) = delete;
  OpenTLWriter& operator=(const OpenTLWriter&) = delete;

  /// Starts the project file at the program path `path` and makes the folders "Track
  /// Files" and "Audio Files" beside it. False when either cannot be made.
  bool Open(const char16_t* path);
  /// The project header. `rateCode`: 0 = 24 fps, 1 = 25, 2 = 29.97, 4 = 30.
  bool WriteHeader(int32_t sampleRate, const std::u16string& name, int32_t rateCode, bool dropFrame);
  /// Adds track `number` (from 0) to the project and starts its track file.
  bool BeginTrack(int32_t number, const std::u16string& name);
  /// One event of the current track; times in samples, the gain in dB. A muted event
  /// is marked so (EVMU), so that it comes back muted.
  bool AddEvent(const std::u16string& clipName, int64_t position, int64_t offset, int64_t fadeIn, int64_t length,
                int64_t fadeOut, float gainDb, const std::u16string& mediaPath, bool muted = false);
  /// A marker of the project (written in its marker list when the project closes).
  void AddMarker(int32_t number, int64_t point, const std::u16string& name);
  /// Closes the open blocks, ends each file with "#" and puts it in its place.
  bool Close();

  /// The SMRT code of a rate in Hz; 4 (48 kHz) with `known` false for a rate not in the table.
  static int32_t SampleRateCode(int32_t sampleRate, bool& known);
  /// The FRRT code of a rate code; 2 (25 fps) with `known` false for an unknown rate code.
  static int32_t FrameRateCode(int32_t rateCode, bool dropFrame, bool& known);
  /// The track file of the current track (a program path; empty before the first).
  const std::u16string& GetTrackFilePath() const { return m_trackPath; }

 private:
  struct Out {
    std::FILE* file = nullptr;
    std::string temp, target;  // native paths
    int32_t depth = 0;
    bool ok = true;
  };
  static bool Create(Out& out, const std::u16string& path);
  static void Line(Out& out, const std::string& text);
  static void Raw(Out& out, const std::string& text);
  static bool Finish(Out& out);
  static void Discard(Out& out);

  Out m_project;
  Out m_track;
  std::u16string m_drive, m_folder, m_base;
  std::u16string m_trackPath;
  std::string m_volume;
  bool m_tracks = false;
  struct Marker {
    int32_t number;
    int64_t point;
    std::u16string name;
  };
  std::vector<Marker> m_markers;
};
