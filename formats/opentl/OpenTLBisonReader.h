// OpenTLBisonReader: imports an OpenTL project through the push seam. The project file
// gives the name, the rates, the track list with each track's track file, and the
// markers; each track file then gives its track's events, which become clips with their
// ramps as fades, on media found beside the project (or picked by the user).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/adl/StringAllocator.h"
#include "formats/opentl/OpenTlParse.h"
#include "formats/project/VDataPushPull.h"
#include "media/store/MediaGuid.h"
#include "runtime/Sample64.h"
#include "timeline/model/VClip.h"  // the seam answers clips by value

class OpenTLBisonReader {
 public:
  static constexpr size_t kPathLength = 260;
  /// Times of an event are sample counts below this.
  static constexpr int64_t kTimeLimit = int64_t(1) << 32;

  OpenTLBisonReader() = default;
  OpenTLBisonReader(const OpenTLBisonReader&) = delete;
  OpenTLBisonReader& operator=(const OpenTLBisonReader&) = delete;

  /// Reads the project at the program path `path` and its track files into `importer`:
  /// true after the whole import; false without an importer, when the project file does
  /// not open, or when a track file is not found. Throws TL_ErrorStruct when a file does
  /// not read (message and line).
  bool Open(const char16_t* path, VDataPush* importer, void* ownerWindow = nullptr);

  // Called by the grammar.
  void SetProjectName(const char* name);
  void SetSampleRateCode(int64_t code);
  void SetFrameRateCode(int64_t code);
  void SetSoundType(const char* type) { m_soundType = type; }
  void SetSampleSize(int64_t bytes) { m_sampleSize = bytes; }
  void SetPunchSequence(int64_t value) { m_punchSequence = value; }
  void SetTrackSequence(int64_t value) { m_trackSequence = value; }
  void BeginTrack();
  void SetTrackName(const char* name);
  void SetTrackIndex(int64_t index);
  void SetTrackOriginIndex(int64_t index);
  void SetTrackFile(const OpenTlFileRecord& file);
  void SetStartTime(int64_t samples) { m_startTime = samples; }
  void AddMarker(const OpenTlMarkerRecord& marker);
  void AddEvent(const OpenTlEventRecord& event);

  const std::string& GetProjectName() const { return m_projectName; }
  SeamRate GetSampleRate() const { return m_rate; }
  int32_t GetTrackCount() const { return int32_t(m_tracks.size()); }

 private:
  struct Track {
    std::string name;
    int64_t index = -1;        // TKIN
    int64_t originIndex = -1;  // TKOI
    OpenTlFileRecord file;
  };
  struct Media {
    MediaGuid guid;
    bool found = false;
  };

  /// Parses one opened file; the parse's errors pass to the caller.
  void ParseFile(std::FILE* file);
  /// The program path of the track file of track `i`, found beside the project or picked
  /// by the user; empty when it was not found (the import ends).
  std::u16string FindTrackFile(const Track& track);
  /// The program path of an event's media file; empty when it was not found.
  std::u16string FindEventMedia(const std::string& path);
  bool AskForFile(const std::u16string& name, std::u16string& picked);
  MediaGuid MediaFor(const std::string& path);
  SAMPLE64 At(int64_t samples) const;
  bool IsHfs() const;

  VDataPush* m_importer = nullptr;
  void* m_owner = nullptr;
  OpenTlParse* m_parse = nullptr;
  StringAllocator m_pool{StringAllocator::kOpenTlCapacity};
  std::u16string m_drive;   // "M:" or empty
  std::u16string m_folder;  // the project's folder without its drive, ending in a backslash
  std::string m_projectName;
  std::string m_soundType;
  int64_t m_sampleRateCode = 4, m_frameRateCode = 2;
  SeamRate m_rate{48000, 1};
  bool m_dropFrame = false;
  int64_t m_sampleSize = 0, m_punchSequence = 0, m_trackSequence = 0;
  int64_t m_startTime = 0;
  int32_t m_current = -1;
  std::vector<Track> m_tracks;
  std::map<std::string, Media> m_media;
  std::u16string m_pickedFolder;  // where the user found an earlier track file
  bool m_askedOffline = false;
  bool m_allOffline = false;
};
