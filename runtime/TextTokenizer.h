// TextTokenizer: one line of text read left to right as words, numbers, literals and
// timecodes. Every reader either consumes what it recognised or leaves the position
// where it was (readers never throw: they give false). The CMX edit-list tool, the ADR
// cue-file import and the OMF export's clip-name splitting read their lines through it.
#pragma once

#include <cstddef>
#include <cstdint>

class DFile;
class BufferedFileReader;

class TextTokenizer {
 public:
  /// A line holds at most this many characters (and a terminating zero).
  static constexpr int32_t kLineLength = 255;

  TextTokenizer() { Reset(); }

  /// Empties the line and sets the line counter to 0.
  void Reset();
  /// Copies `text` up to its end or its first line feed, at most kLineLength
  /// characters; the position becomes 0. True when the line is not empty.
  bool SetLine(const char* text);
  /// Reads the next line of `file` one byte at a time: stops at a carriage return or a
  /// line feed (not stored; a CR LF pair is consumed whole) or after 254 characters.
  /// False at once at the end of the file; otherwise true when the line is not empty
  /// or the file is not at its end. The position becomes 0.
  bool ReadLine(DFile& file);
  bool ReadLine(BufferedFileReader& file);

  bool HasMore() const;
  void SkipWhitespace();
  /// Whitespace, then everything up to the next whitespace.
  void SkipWord();
  /// Skips whitespace and matches `text` exactly; on a mismatch nothing moves.
  bool MatchLiteral(const char* text);
  /// One of ":", ";", "," or "." at the position (no whitespace skipped).
  bool MatchChar(char c);
  /// Skips whitespace and copies the run of letters, digits, "/", "\" and "_" into
  /// `buffer` of `size` bytes (terminated). True when the run is not empty and fits;
  /// a run that does not fit gives false and moves nothing.
  bool ReadWord(char* buffer, size_t size);
  /// Skips whitespace and copies characters until `delimiter` matches (consumed, with
  /// the whitespace before it) or the text ends. `buffer` holds 256 bytes.
  bool NextWord(char* buffer, const char* delimiter);
  /// A run of ASCII digits as a decimal number; false (nothing moved) when there are no
  /// digits or the number does not fit in 32 bits.
  bool ReadInteger(int32_t& out);
  /// An optional "-", digits, and optionally "." and more digits.
  bool ReadReal(double& out);
  /// hh:mm:ss then ":", ";", "." or "," then ff: the frame count at the current
  /// project frame rate.
  bool ReadTimecode(int32_t& out);
  /// As ReadTimecode (":" or ";" between hours, minutes and seconds) counted at
  /// `fps` frames a second, as a drop-frame timecode when `dropFrame`.
  bool ReadTimecodeAtRate(int32_t fps, bool dropFrame, int32_t& out);

  const char* GetLine() const { return m_line; }
  int32_t GetLength() const { return m_length; }
  int32_t GetPosition() const { return m_position; }
  void SetPosition(int32_t position) { m_position = position < 0 ? 0 : position > m_length ? m_length : position; }
  int32_t GetLineCount() const { return m_lineCount; }
  /// The text from the position on.
  const char* Rest() const { return m_line + m_position; }

 private:
  template <typename Io>
  bool ReadLineWith(Io&& io);
  bool ReadHMSF(bool colonsOnly, int32_t* fields);

  char m_line[kLineLength + 1];
  int32_t m_length = 0;
  int32_t m_position = 0;
  int32_t m_lineCount = 0;
};
