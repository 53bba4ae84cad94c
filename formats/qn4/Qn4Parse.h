// The state of one parse of a QN4 edit list, shared by the generated scanner
// (Qn4Scanner.l) and grammar (Qn4Grammar.y): the scanner's handle, the line counter,
// the string values and the records the grammar fills field by field before it hands
// them to the reader. One object per parse; nothing is process-wide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QN4BisonReader;

/// A token's value: numbers carry their value, strings their text (valid until two
/// more strings have been read).
struct Qn4Token {
  double number = 0;
  const char* text = "";
};

/// The error that ends a parse: the message and the line it was met on.
struct QN4_ErrorStruct : public std::runtime_error {
  QN4_ErrorStruct(const std::string& text, int32_t at) : std::runtime_error(text), line(at) {}
  int32_t line;
};

/// Every list holds at most this many file segments a wave or object.
constexpr int32_t kQn4MaxSegments = 256;
/// Name and text fields hold at most this many characters.
constexpr size_t kQn4FieldLength = 255;
/// String values hold at most this many characters; longer ones are cut.
constexpr size_t kQn4StringLength = 1023;

struct Qn4Segment {
  double start = 0;
  double length = 0;
};

struct Qn4FileRecord {
  double index = 0;
  std::string fileName;
  double cookie = 0;
  std::string lastModified;
  double size = 0;
};

struct Qn4ObjectRecord {
  double index = 0;
  std::string name;
  double file = 0;
  std::vector<Qn4Segment> segments;
};

struct Qn4WaveRecord {
  double index = 0;
  double file = 0;
  double sampleRate = 0;  // 0 when absent
  double birthday = 0;
  double size = 0;
  double offset = 0;
  int32_t format = 0;  // 0 to 6: WF16LS, WF16LM, WF16BM, WF20BM, WF24BM, WF24LM, WF24LS
  std::vector<Qn4Segment> segments;
};

struct Qn4TrackRecord {
  double index = 0;
  std::string name;
};

struct Qn4Fade {
  double start = 0, stop = 0, level = 0, ratio = 0;
};

struct Qn4EditRecord {
  double index = 0;
  std::string name;
  double start = 0, stop = 0, hook = 0, sync = 0, level = 0, pan = 0;
  double wave = 0;
  double rightWave = -1;
  double layer = 0;
  Qn4Fade fadeIn, fadeOut;
};

struct Qn4MarkRecord {
  double index = 0;
  std::string name;
  double location = 0;
};

/// What a parse of a QN3 or QN4 list keeps besides its records: the line counter, the
/// last string values and the grammar's stacks.
class QnParseState {
 public:
  /// Keeps a string value, cut to kQn4StringLength (logged); valid until four more
  /// strings have been kept.
  const char* KeepString(const char* text, size_t length);
  /// Room for the grammar's stacks, freed with this object.
  void* StackAlloc(size_t bytes);

  int32_t line = 1;

 protected:
  /// `kind` ("QN4") names the list in the log.
  explicit QnParseState(const char* kind) : m_kind(kind) {}

 private:
  const char* m_kind;
  std::string m_strings[4];
  int m_next = 0;
  std::vector<std::unique_ptr<char[]>> m_stacks;
};

/// A decimal number of the scanners: an optional minus, digits, optionally a point and
/// digits.
double QnDecimal(const char* text, int length);
/// Eight hexadecimal characters as a 32-bit two's-complement number.
double QnHex(const char* digits);
/// The text of a scanner error: "line N: WHAT: TEXT" and a line end, TEXT cut to 64
/// characters.
std::string QnLexMessage(int32_t line, const char* what, const char* text, int length);

class Qn4Parse : public QnParseState {
 public:
  /// The scanner reads `file` (kept open by the caller); `reader` is null when only
  /// tokens are listed.
  Qn4Parse(std::FILE* file, QN4BisonReader* reader);
  ~Qn4Parse();
  Qn4Parse(const Qn4Parse&) = delete;
  Qn4Parse& operator=(const Qn4Parse&) = delete;

  /// Runs the grammar; throws QN4_ErrorStruct on the first lexical or syntax error.
  void Parse();
  /// The next token (0 at the end) with its value: for listing a file's tokens.
  int Next(Qn4Token& value);
  /// The name of a token as the grammar has it ("K_SAMPLERATE", "number", ...).
  static const char* TokenName(int token);

  [[noreturn]] void Fail(const std::string& message) { throw QN4_ErrorStruct(message, line); }

  void* scanner = nullptr;
  QN4BisonReader* reader;
  Qn4FileRecord file;
  Qn4ObjectRecord object;
  Qn4WaveRecord wave;
  Qn4TrackRecord track;
  Qn4EditRecord edit;
  Qn4MarkRecord mark;
  Qn4Fade fade;
};
