/*
 * Holds one line of text in a fixed buffer and parses it from left to right. SetLine or ReadLine
 * fills the buffer and sets the position to 0; the matching and reading methods then move that
 * position forward. The larger readers are built from the small ones: a timecode is four
 * ReadInteger calls with MatchChar between them. Apart from NextWord, a reader that fails after
 * moving puts the position back, so a caller can try several forms on the same text.
 */
#include "runtime/TextTokenizer.h"

#include <cstring>

#include "base/BufferedFileReader.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "runtime/Sample64.h"
#include "runtime/Timecode.h"

namespace {

// A carriage return does not count as whitespace, so one kept by SetLine, which stops only at a
// line feed, belongs to the last word.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A hyphen or a point ends a word: "take-2" reads as "take".
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '/' || c == '\\' || c == '_';
}

}  // namespace

void TextTokenizer::Reset() {
  m_line[0] = 0;
  m_length = 0;
  m_position = 0;
  // SetLine leaves this counter alone, so it counts the ReadLine calls that found data since the
  // last Reset.
  m_lineCount = 0;
}

bool TextTokenizer::SetLine(const char* text) {
  int32_t n = 0;
  if (text != nullptr) {
    // A null text gives an empty line. The buffer has one byte more than kLineLength, so the zero
    // below fits even after 255 characters.
    while (n < kLineLength && text[n] != 0 && text[n] != '\n') {
      m_line[n] = text[n];
      ++n;
    }
  }
  m_line[n] = 0;
  m_length = n;
  m_position = 0;
  return n > 0;
}

// Shared body of both ReadLine overloads; `io` supplies the end test, a one-byte read and a
// one-byte step back.
template <typename Io>
bool TextTokenizer::ReadLineWith(Io&& io) {
  m_position = 0;
  m_length = 0;
  m_line[0] = 0;
  if (io.AtEnd()) return false;
  ++m_lineCount;
  char c = 0;
  // A longer line comes in pieces, each counted as a line: 300 characters give 254, then 46 on the
  // next call.
  while (m_length < kLineLength - 1 && io.Next(c)) {
    if (c == '\r' || c == '\n') {
      // After a CR one more byte: a CR LF pair ends the line whole, anything else is the
      // next line's. (A LF after a LF is an empty line of its own.)
      char after = 0;
      if (c == '\r' && io.Next(after) && after != '\n') io.Back();
      break;
    }
    m_line[m_length++] = c;
  }
  m_line[m_length] = 0;
  // A blank line in the middle of a file still gives true, so a caller's read loop does not stop
  // there.
  return m_length > 0 || !io.AtEnd();
}

namespace {

// Adapters that give both file classes the same three calls. They hold only a reference, for the
// length of one ReadLine.
struct PlainIo {
  DFile& file;
  bool AtEnd() { return file.Eof(); }
  bool Next(char& c) { return file.Read(&c, 1) == 1; }
  void Back() { file.SeekBack(1); }
};

struct BufferedIo {
  BufferedFileReader& file;
  bool AtEnd() { return file.Eof(); }
  bool Next(char& c) { return file.Read(&c, 1) == 1; }
  void Back() { file.Seek(file.GetPosition() - 1); }
};

}  // namespace

bool TextTokenizer::ReadLine(DFile& file) {
  // A file that is not open leaves the previous line and position as they were.
  if (!file.IsOpen()) return false;
  return ReadLineWith(PlainIo{file});
}

bool TextTokenizer::ReadLine(BufferedFileReader& file) { return ReadLineWith(BufferedIo{file}); }

bool TextTokenizer::HasMore() const {
  return m_position < m_length && m_position < kLineLength && m_line[m_position] != 0;
}

void TextTokenizer::SkipWhitespace() {
  while (HasMore() && IsWhite(m_line[m_position])) ++m_position;
}

void TextTokenizer::SkipWord() {
  SkipWhitespace();
  while (HasMore() && !IsWhite(m_line[m_position])) ++m_position;
}

bool TextTokenizer::MatchLiteral(const char* text) {
  const int32_t start = m_position;
  const size_t n = std::strlen(text);
  if (n > 256) {
    LogMessage("ErrorTE1");
    return false;
  }
  SkipWhitespace();
  if (m_position + int32_t(n) > kLineLength) {
    LogMessage("ErrorTE2");
    m_position = start;
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (m_position + int32_t(i) >= m_length || m_line[m_position + i] != text[i]) {
      m_position = start;
      return false;
    }
  }
  m_position += int32_t(n);
  return true;
}

bool TextTokenizer::MatchChar(char c) {
  if (c != ':' && c != ';' && c != ',' && c != '.') return false;
  if (!HasMore() || m_line[m_position] != c) return false;
  ++m_position;
  return true;
}

// The terminating zero needs room too: a run of 8 characters needs a size of 9. On failure the
// buffer is emptied, if it has any size.
bool TextTokenizer::ReadWord(char* buffer, size_t size) {
  const int32_t start = m_position;
  SkipWhitespace();
  int32_t end = m_position;
  while (end < m_length && IsWordChar(m_line[end])) ++end;
  const size_t n = size_t(end - m_position);
  if (n == 0 || size == 0 || n + 1 > size) {
    if (size > 0) buffer[0] = 0;
    m_position = start;
    return false;
  }
  std::memcpy(buffer, m_line + m_position, n);
  buffer[n] = 0;
  m_position = end;
  return true;
}

// The delimiter is tried before each character is copied. With "," the text "foo bar  , x" gives
// "foo bar", because MatchLiteral skips the blanks before the comma. True is also returned when
// the text ends without a delimiter, even with nothing copied.
bool TextTokenizer::NextWord(char* buffer, const char* delimiter) {
  SkipWhitespace();
  int32_t n = 0;
  buffer[0] = 0;
  while (HasMore()) {
    if (MatchLiteral(delimiter)) {
      buffer[n] = 0;
      return true;
    }
    if (n >= 255) {
      LogMessage("ErrorTE3,line %d wordLength %d, delim %s", int(m_lineCount), 256, delimiter);
      buffer[255] = 0;
      return false;
    }
    if (m_position > 254) {
      LogMessage("ErrorTE4");
      buffer[n] = 0;
      return false;
    }
    buffer[n++] = m_line[m_position++];
  }
  buffer[n] = 0;
  return true;
}

bool TextTokenizer::ReadInteger(int32_t& out) {
  const int32_t start = m_position;
  SkipWhitespace();
  if (!HasMore() || !IsDigit(m_line[m_position])) {
    m_position = start;
    return false;
  }
  int64_t value = 0;
  while (HasMore() && IsDigit(m_line[m_position])) {
    value = value * 10 + (m_line[m_position++] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the run is.
    if (value > INT32_MAX) {
      m_position = start;
      return false;
    }
  }
  out = int32_t(value);
  return true;
}

// The sign is kept apart from the whole part, so "-0.5" stays negative. A digit must come before
// the point: ".5" fails, while "7." reads as 7.
bool TextTokenizer::ReadReal(double& out) {
  const int32_t start = m_position;
  SkipWhitespace();
  bool negative = false;
  if (HasMore() && m_line[m_position] == '-') {
    negative = true;
    ++m_position;
  }
  int32_t whole = 0;
  if (!ReadInteger(whole)) {
    m_position = start;
    return false;
  }
  double value = whole;
  if (HasMore() && m_line[m_position] == '.') {
    ++m_position;
    double scale = 0.1;
    while (HasMore() && IsDigit(m_line[m_position])) {
      value += (m_line[m_position++] - '0') * scale;
      scale /= 10;
    }
  }
  out = negative ? -value : value;
  return true;
}

bool TextTokenizer::ReadHMSF(bool colonsOnly, int32_t* v) {
  const int32_t start = m_position;
  auto separator = [this, colonsOnly]() { return MatchChar(':') || (!colonsOnly && MatchChar(';')); };
  auto last = [this]() { return MatchChar(':') || MatchChar(';') || MatchChar('.') || MatchChar(','); };
  // The chain stops at the first part that fails, so `v` may be partly filled when the result is
  // false. Fields are not checked against 59 or the frame rate.
  const bool ok = ReadInteger(v[0]) && separator() && ReadInteger(v[1]) && separator() && ReadInteger(v[2]) &&
                  last() && ReadInteger(v[3]);
  if (!ok) m_position = start;
  return ok;
}

bool TextTokenizer::ReadTimecode(int32_t& out) {
  int32_t v[4] = {};
  if (!ReadHMSF(true, v)) return false;
  out = FRAME::TimecodeFramesFromHMSF(v[0], v[1], v[2], v[3]);
  return true;
}

bool TextTokenizer::ReadTimecodeAtRate(int32_t fps, bool dropFrame, int32_t& out) {
  int32_t v[4] = {};
  const int32_t start = m_position;
  if (!ReadHMSF(false, v)) return false;
  // A count beyond 32 bits is no timecode.
  const int64_t frames = v[3] + int64_t(fps) * (v[2] + 60 * int64_t(v[1]) + 3600 * int64_t(v[0]));
  // ReadHMSF has already consumed the text here, so the position must be put back by hand. At 25
  // fps, 10:00:00:05 counts 900005 frames.
  if (fps <= 0 || frames > INT32_MAX) {
    m_position = start;
    return false;
  }
  out = HMSFToFrames(v[0], v[1], v[2], v[3], fps, dropFrame);
  return true;
}
