// ThomsonXmlReader: imports a Thomson XML project through the push seam. The file lists
// picture and sound tracks of clips laid end to end; each clip names a media location,
// a folder holding the clip's picture as "video.vid" (DV) and up to four raw sound files
// "audio_0.pcm" to "audio_3.pcm" (16-bit little-endian mono at 48 kHz). Neighbours
// overlap by the length of the transitions between them, with fades over the overlap.
// The file is parsed by pugixml (no DTD, no entities) and walked by XmlImporterWalker,
// which hands each element of interest to the reader one node late.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "formats/project/VDataPushPull.h"
#include "media/store/MediaGuid.h"
#include "timeline/model/VClip.h"  // the seam answers clips by value

namespace pugi {
class xml_node;
}

class EditEngine;

class ThomsonXmlReader {
 public:
  static constexpr size_t kPathLength = 260;
  /// Files above this size are refused unread.
  static constexpr int64_t kMaxFileBytes = int64_t(64) << 20;

  /// Reads the project at the program path `path` into `importer`: false when the file
  /// does not parse ("Could not parse %s") or the user cancelled the import.
  bool Open(const char16_t* path, VDataPush* importer);
  /// Whether the media store's folders are searched for a location's folder (the import
  /// command sets it; off by default).
  void SetSearchMediaStore(bool search) { m_searchMediaStore = search; }

  /// The walker's handlers: `previous` and `next` are the neighbours of `node` in
  /// document order (empty at the ends).
  void HandleEdl(const pugi::xml_node& node);
  void HandleTrack(const pugi::xml_node& node);
  void HandlePadClip(const pugi::xml_node& node, const pugi::xml_node& next);
  void HandleClip(const pugi::xml_node& node, const pugi::xml_node& previous, const pugi::xml_node& next);
  bool IsCancelled() const { return m_cancelled; }
  void EndOfImport() { m_importer->EndOfImport(); }

 private:
  struct Location {
    std::u16string folder;
    MediaGuid video;
    MediaGuid audio[4];
  };
  /// The location's media folder, found or asked for; false when the user cancelled.
  bool FindLocation(const std::u16string& key, Location& location);
  bool Scan(const std::u16string& folder, const std::u16string& name, Location& location);
  bool AskForFolder(const std::u16string& name, std::u16string& folder);
  /// Frames of a timecode text at the project's rate; false when it does not read.
  bool TimecodeFrames(const std::string& text, int64_t& frames, bool* drop = nullptr) const;
  SAMPLE64 At(int64_t frames) const;

  VDataPush* m_importer = nullptr;
  std::u16string m_path, m_xmlFolder;
  int32_t m_fpsNumerator = 25, m_fpsDenominator = 1;
  bool m_dropFrame = false;
  int64_t m_start = 0, m_position = 0;  // frames
  int32_t m_soundTrack = 0;
  bool m_picture = false;
  bool m_cancelled = false;
  bool m_searchMediaStore = false;
  std::map<std::u16string, Location> m_locations;
};

/// The main frame's Thomson import: the project at the program path `path` (empty: the
/// user picks one) into the engine's open project. False when nothing was imported.
bool ImportThomsonIntoProject(EditEngine& engine, std::u16string path);
