// The state of one parse of a QN3 edit list, shared by the generated scanner
// (Qn3Scanner.l) and grammar (Qn3Grammar.y): the scanner's handle, the line counter,
// the string values and the records the grammar fills field by field before it hands
// them to the reader. The records that QN3 shares with QN4 are QN4's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/qn4/Qn4Parse.h"

class QN3BisonReader;

/// The error that ends a QN3 parse: the message and the line it was met on.
struct QN3_ErrorStruct : public std::runtime_error {
  QN3_ErrorStruct(const std::string& text, int32_t at) : std::runtime_error(text), line(at) {}
  int32_t line;
};

struct Qn3WaveRecord {
  double index = 0;
  double file = 0;
  double sampleRate = 0;  // 0 when absent
  double birthday = 0;
  double size = 0;
  double offset = 0;
  std::string format;  // the layout text ("B.216....44": endianness, channels, bits, data offset)
  std::vector<Qn4Segment> segments;
};

struct Qn3TrackRecord {
  double index = 0;
  std::string name;
  double pan = 0, level = 0;
};

/// One band of an edit's EQ; type codes: bell 0, low shelf 1, high shelf 2.
struct Qn3Band {
  double frequency = 0, gain = 0, q = 0, type = 0;
  bool active = false;
};

struct Qn3Eq {
  bool enabled = false;
  double level = 0;
  Qn3Band band[4] = {{10000, 0, 0, 0, false}, {3500, 0, 0, 0, false}, {500, 0, 0, 0, false}, {50, 0, 0, 0, false}};
};

struct Qn3EditRecord : Qn4EditRecord {
  Qn3Eq eq;
};

struct Qn3MarkRecord : Qn4MarkRecord {
  double flags = 0;
};

class Qn3Parse : public QnParseState {
 public:
  /// The scanner reads `file` (kept open by the caller); `reader` is null when only
  /// tokens are listed.
  Qn3Parse(std::FILE* file, QN3BisonReader* reader);
  ~Qn3Parse();
  Qn3Parse(const Qn3Parse&) = delete;
  Qn3Parse& operator=(const Qn3Parse&) = delete;

  /// Runs the grammar; throws QN3_ErrorStruct on the first lexical or syntax error.
  void Parse();
  /// The next token (0 at the end) with its value: for listing a file's tokens.
  int Next(Qn4Token& value);
  /// The name of a token as the grammar has it ("K_SAMPLERATE", "number", ...).
  static const char* TokenName(int token);

  [[noreturn]] void Fail(const std::string& message) { throw QN3_ErrorStruct(message, line); }

  void* scanner = nullptr;
  QN3BisonReader* reader;
  Qn4FileRecord file;
  int32_t fileType = 0;  // KWL 0, OMF 1, WAV 2, WVF 3, SD2 4, AIFF 5
  Qn3WaveRecord wave;
  Qn3TrackRecord track;
  Qn3EditRecord edit;
  Qn3Eq eq;
  Qn3Band band;
  Qn3MarkRecord mark;
  Qn4Fade fade;
  /// The string being scanned and the character that opened it.
  std::string pending;
  char quote = 0;
};
