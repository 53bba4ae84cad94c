// The state of one parse of an OpenTL project or track file, shared by the generated
// scanner (OpenTlScanner.l) and grammar (OpenTlGrammar.y): the scanner's handle, the
// line counter, the string pool and the records the grammar fills property by property
// before it hands them to the reader. One object per parse; nothing is process-wide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class StringAllocator;
class OpenTLBisonReader;

/// A value token: integers carry their number, floats and strings their text (in the
/// string pool, valid until the pool is released past it); identifiers carry nothing.
struct OpenTlToken {
  int64_t integer = 0;
  const char* text = "";
};

/// The error that ends a parse: the message and the line it was met on.
struct TL_ErrorStruct : public std::runtime_error {
  TL_ErrorStruct(const std::string& text, int32_t at) : std::runtime_error(text), line(at) {}
  int32_t line;
};

/// Integers beyond this magnitude are held at it (the reader refuses them as times).
constexpr int64_t kOpenTlIntegerLimit = int64_t(1) << 53;
/// Strings keep at most this many characters; the rest is dropped.
constexpr size_t kOpenTlStringLength = 1023;

struct OpenTlFileRecord {
  std::string volumeType, volumeName, dataSetName;
};

struct OpenTlEventRecord {
  std::string name;
  int64_t editPoint = 0, editLength = 0;
  int64_t rampUpLength = 0, rampUpOffset = 0, rampUpShape = 0;
  int64_t rampDownLength = 0, rampDownOffset = 0, rampDownShape = 0;
  // Linear factors; an event that gives none plays at unity.
  double initialGain = 1.0, finalGain = 1.0;
  int64_t muted = 0;
  int64_t dataSetOffset = 0;
  std::string soundType;
  OpenTlFileRecord file;
};

struct OpenTlMarkerRecord {
  int64_t number = 0, point = 0;
  std::string name;
};

class OpenTlParse {
 public:
  /// The scanner reads `file` (kept open by the caller); `reader` is null when only
  /// tokens are listed.
  OpenTlParse(std::FILE* file, StringAllocator& pool, OpenTLBisonReader* reader);
  ~OpenTlParse();
  OpenTlParse(const OpenTlParse&) = delete;
  OpenTlParse& operator=(const OpenTlParse&) = delete;

  /// Runs the grammar over one whole file; throws TL_ErrorStruct on the first error.
  void Parse();
  /// The next token (0 at the end) with its value: for listing a file's tokens.
  int Next(OpenTlToken& value);
  /// The name of a token as the grammar has it ("PJNM", "INT", ...).
  static const char* TokenName(int token);

  [[noreturn]] void Fail(const std::string& message) { throw TL_ErrorStruct(message, line); }
  /// Room for the grammar's stacks, freed with this object.
  void* StackAlloc(size_t bytes);

  void* scanner = nullptr;
  StringAllocator& pool;
  OpenTLBisonReader* reader;
  int32_t line = 1;
  bool projectFile = false;  // a project name was read and its track list has not ended
  std::string text;          // the string being scanned
  OpenTlEventRecord event;
  OpenTlFileRecord file;
  OpenTlMarkerRecord marker;

 private:
  std::vector<std::unique_ptr<char[]>> m_stacks;
};
