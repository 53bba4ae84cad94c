// iXMLChunk: the body of an "iXML" chunk, the XML document in which field recorders
// and post-production systems describe a take (project, scene, take, tape, notes,
// speed and timecode, the channels of the file).
//
// The body is kept with 4 zero bytes after it. It is 8-bit text (UTF-8; bytes that are
// not valid UTF-8 are read as Windows-1252) or UTF-16; DetectEncoding tells which and
// turns a big-endian UTF-16 body little-endian. Positions count characters: bytes of
// an 8-bit body, 16-bit units of a UTF-16 body.
//
// Two ways to look up elements: GetElement, a plain search for "<NAME>" and "</NAME>"
// that also works on documents an XML parser refuses, and GetElementTexts, which
// parses the document (pugixml) and gives entity-decoded texts of every element of a
// name in document order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/DFile.h"

struct ClipMetadataTiming;

class iXMLChunk {
 public:
  static constexpr int32_t kMaxElementName = 120;
  static constexpr int32_t kMaxElementText = 255;

  iXMLChunk();

  /// Makes room for a body of `length` bytes (rounded up to even), all zeros, and
  /// clears the wide flag.
  void SetLength(uint32_t length);
  uint32_t GetLength() const { return m_length; }
  uint8_t* GetBody() { return m_body.data(); }
  const uint8_t* GetBody() const { return m_body.data(); }
  bool IsWide() const { return m_wide; }
  /// Characters in the body: length / 2 when wide, else length.
  uint32_t GetCharCount() const { return m_wide ? m_length / 2 : m_length; }

  /// Tells 8-bit from UTF-16 text (with or without a byte-order mark) and swaps a
  /// big-endian body in place; false when the body is not XML.
  bool DetectEncoding();

  /// Searches the body from character `start` for `text`; true with the character
  /// position of the first match.
  bool FindText(int32_t start, const char16_t* text, int32_t* position) const;
  /// The text of the first element `name` at or after character `*position`, up to
  /// 255 characters into `text` (of 256); `*position` moves past its closing tag, so
  /// repeated calls visit repeated elements in order. False when there is none or its
  /// text is empty.
  bool GetElement(int32_t* position, const char16_t* name, char16_t* text) const;
  bool GetElement(const char16_t* name, char16_t* text) const;

  /// Parses the document and collects the texts of every element `name` (entities
  /// decoded, at most 255 characters each), in document order. False when the body
  /// is not a well-formed document.
  bool GetElementTexts(const char* name, std::vector<std::u16string>* texts) const;

  // Writing (iXMLChunkWriting.cpp) ------------------------------------------------
  /// Builds the program's document (UTF-8) from the texts that are given and not
  /// empty and, when `timing` is given, its speed block; the texts are escaped as XML
  /// character data. The length becomes the text length + 4, rounded up to even.
  bool Build(const ClipMetadataTiming* timing, const char16_t* project, const char16_t* scene, const char16_t* take,
             const char16_t* note, const char16_t* tape = nullptr);
  /// Writes "iXML", the length and the body into `buffer`, which needs length + 8
  /// bytes; false (logged) when it is smaller.
  bool WriteToMem(uint8_t* buffer, uint32_t bufferSize) const;
  /// Writes the chunk (id, length, body) at the handle's position; true when all of
  /// it was written.
  bool WriteToFile(FileHandle handle) const;
  /// The same through a DFile; false without one.
  bool WriteToDFile(DFile* file) const;

 private:
  /// The body's characters from `begin` to `end` as UTF-16.
  std::u16string Characters(int32_t begin, int32_t end) const;

  uint32_t m_length = 0;
  bool m_wide = false;
  std::vector<uint8_t> m_body;
};
