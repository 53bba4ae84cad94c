// Reading and writing one settings section through the configuration's profile,
// with the conventions every section shares: flags as 0 or 1 (any non-zero reads
// true), fractions as integer thousandths, texts cut to their fixed arrays.
//
// A section object holds the registry store's saves back until it ends, so a Save
// of many values writes the store file once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class VApplicationProfile;

class ConfigSection {
 public:
  explicit ConfigSection(const char16_t* name);
  ~ConfigSection();
  ConfigSection(const ConfigSection&) = delete;
  ConfigSection& operator=(const ConfigSection&) = delete;

  const char16_t* Name() const { return m_name; }

  int Int(const char16_t* value, int fallback);
  bool Flag(const char16_t* value, bool fallback);
  /// Stored thousandths ÷ 1000.0; `fallback` is the stored form.
  double Thousandths(const char16_t* value, int fallback);
  std::u16string String(const char16_t* value, const char16_t* fallback);
  /// Reads a text into a fixed array of `size` units, keeping what fits before the terminator.
  void Text(const char16_t* value, const char16_t* fallback, char16_t* array, std::size_t size);
  template <std::size_t N>
  void Text(const char16_t* value, const char16_t* fallback, char16_t (&array)[N]) {
    Text(value, fallback, array, N);
  }

  void WriteInt(const char16_t* value, int v);
  void WriteFlag(const char16_t* value, bool v);
  /// ThousandthsToStored(v).
  void WriteThousandths(const char16_t* value, double v);
  void WriteString(const char16_t* value, const std::u16string& text);
  void WriteString(const char16_t* value, const char16_t* text);

 private:
  VApplicationProfile& Profile();
  const char16_t* m_name;
  struct Batch;
  std::unique_ptr<Batch> m_batch;
};

/// v × 1000 truncated toward zero, where a value within single precision of a whole
/// number of thousandths counts as that number (so k / 1000 saves as k again).
int ThousandthsToStored(double v);
/// The same with another scale (10,000 for the burnt-in timecode position).
int FractionToStored(double v, double scale);

/// The profile that sections use (SetConfigApp), else the program's profile.
VApplicationProfile& ConfigProfile();
