// The state of one parse of an AES31 audio decision list, shared by the generated
// scanner (AdlScanner.l) and grammar (AdlGrammar.y): the scanner's handle, the line
// counter, the string pool and the records the grammar fills field by field before it
// hands them to the reader. One object per parse; nothing is process-wide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class StringAllocator;
class AES31BisonReader;

/// A value token: integers carry their number and their text, every other token its
/// text (in the string pool, valid until the pool is released past it).
struct AdlToken {
  int32_t integer = 0;
  const char* text = "";
};

/// The error that ends a parse: the message (at most 259 characters) and the line.
struct AES31_ErrorStruct : public std::runtime_error {
  AES31_ErrorStruct(const std::string& text, int32_t at)
      : std::runtime_error(text.substr(0, 259)), line(at) {}
  int32_t line;
};

struct AdlSourceRecord {
  int32_t index = 0;
  bool file = false;
  bool tape = false;
  bool embedded = false;
  bool hasFormat = false;  // the (Rem) FS_RATE ... FILE_OFFSET remarks were given
  std::string url, uid, in, length, description, code;
  std::string tapeName, tapeOrigin, fileOrigin;
  int32_t tapeChannel = 0, fileChannel = 0;
  std::string sampleRate, byteOrder;
  int32_t bitDepth = 0, channels = 0, fileOffset = 0;
};

struct AdlCutRecord {
  bool video = false;
  int32_t sourceIndex = 0;
  int32_t sourceFirst = 0, sourceLast = 0, trackFirst = 0, trackLast = 0;
  std::string sourceIn, destinationIn, destinationOut, status;
  /// Back to a new record, keeping the texts' room for the next event.
  void Clear() {
    video = false;
    sourceIndex = sourceFirst = sourceLast = trackFirst = trackLast = 0;
    sourceIn.clear();
    destinationIn.clear();
    destinationOut.clear();
    status.clear();
  }
};

struct AdlEventRecord {  // silence and auxiliary events
  int32_t track = 0;
  std::string in, out, status;
};

struct AdlFadeRecord {
  bool in = true;
  std::string duration, shape;
  double parameter[3] = {0, 0, 0};
  bool hasSource = false;
  std::string sourceType, sourceOffset;
  int32_t sourceIndex = 0;
  /// Back to a new record, keeping the texts' room for the next fade.
  void Clear() {
    in = true;
    duration.clear();
    shape.clear();
    parameter[0] = parameter[1] = parameter[2] = 0;
    hasSource = false;
    sourceType.clear();
    sourceOffset.clear();
    sourceIndex = 0;
  }
};

struct AdlCrossfadeRecord {
  int32_t previous = 0;
  std::string start, end, sourceType, sourceOffset;
  int32_t sourceIndex = 0;
};

class AdlParse {
 public:
  /// The scanner reads `file` (kept open by the caller).
  AdlParse(std::FILE* file, StringAllocator& pool, AES31BisonReader* reader);
  ~AdlParse();
  AdlParse(const AdlParse&) = delete;
  AdlParse& operator=(const AdlParse&) = delete;

  /// Runs the grammar; throws AES31_ErrorStruct on the first error.
  void Parse();
  /// The next token (0 at the end) with its value: for listing a file's tokens.
  int Next(AdlToken& value);
  /// The name of a token as the grammar has it ("BEGIN_ADL", "STRING2", ...).
  static const char* TokenName(int token);

  [[noreturn]] void Fail(const std::string& message) { throw AES31_ErrorStruct(message, line); }
  /// Room for the grammar's stacks, freed with this object (so an error thrown from an
  /// action loses nothing).
  void* StackAlloc(size_t bytes);

  void* scanner = nullptr;
  StringAllocator& pool;
  AES31BisonReader* reader;  // null when only tokens are listed
  int32_t line = 1;
  bool isAes31 = false;
  AdlSourceRecord source;
  AdlCutRecord cut;
  AdlEventRecord event;
  AdlFadeRecord fade;
  AdlCrossfadeRecord crossfade;

 private:
  std::vector<std::unique_ptr<char[]>> m_stacks;
};
