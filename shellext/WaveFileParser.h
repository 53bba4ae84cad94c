// The shell extension's own WAV reader: it looks for the "iXML" chunk of a RIFF WAV file
// and reads nothing else, so that a file manager can show a take's production fields
// without touching the sound.
//
// Only "RIFF" files are read ("RF64" is refused). The walk starts after the 12-byte
// file header and steps from chunk to chunk honouring the pad byte after a body of odd
// size; nothing at or beyond the file's length is read. An "iXML" chunk of 65,536 bytes
// or more is skipped (logged); a later iXML chunk replaces an earlier one. The reader
// lives in its own namespace beside the program's WAV reader of media/audio.
#pragma once

#include <cstdint>

#include "media/audio/iXMLChunk.h"

namespace shellext {

class WaveFileParser {
 public:
  /// The largest iXML body read is one byte below this.
  static constexpr uint32_t kMaxIXmlChunk = 65536;

  /// Reads the file at `path` (the program's or the native form); false when it is
  /// missing, empty, unreadable or not a RIFF file.
  bool Open(const char16_t* path);

  /// Whether the last iXML chunk read holds XML text.
  bool HasIXml() const { return m_iXmlValid; }
  const iXMLChunk& GetIXml() const { return m_iXml; }

 private:
  iXMLChunk m_iXml;
  bool m_iXmlValid = false;
};

}  // namespace shellext
