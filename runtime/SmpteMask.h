// SmpteMask: the shape of a time text in the current display format, as the timecode
// entry field edits it. The characters '0'-'9' and '#' are digit places; every other
// character is a separator, and each run of separators ends a field (hours, minutes,
// ...). The mask keeps the digits of the text in order, so that digits typed
// calculator-style enter at the right and push the others left, the field of every
// character, and the fields as (start, end) character ranges, end exclusive.
//
// A leading sign ('+' or '-') is a separator like any other: it closes an empty first
// field, so the digit fields keep their numbers relative to each other.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SmpteMask {
 public:
  using Range = std::pair<int, int>;

  /// Every digit place is a digit or '#'.
  static bool IsDigitPlace(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'#'; }

  /// Takes the shape of `text`: its length, digits, fields.
  void SetFormat(const std::u16string& text);
  /// The field of the character at `position`, moved by `offset` fields and held to the
  /// first and last field; (0, 0) for a position outside the text.
  Range GetField(int position, int offset = 0) const;
  /// Drops the first digit and appends `digit`.
  void ShiftIn(char16_t digit);
  /// Drops the last digit and puts '0' in front.
  void ShiftOut();
  /// Writes the digits, in order, over the digit places of `text`.
  void Fill(std::u16string& text) const;
  /// Every digit '0'.
  void Clear();
  int GetLength() const { return m_length; }
  const std::vector<Range>& Fields() const { return m_fields; }
  const std::deque<char16_t>& Digits() const { return m_digits; }
  int FieldOf(int position) const;

  /// The text of time 0 in the current display format ("  000001.01.01" in bars and
  /// beats, which has no time 0).
  static std::u16string MakeZeroTimeText();
  /// The first field of `text` (after one leading sign) that does not make a valid time
  /// laid over the zero text, as a range of `text`; none when every field is valid. At
  /// drop-frame rates a timecode whose frame label is one the count skips is refused at
  /// its frames field.
  static std::optional<Range> FindInvalidField(const std::u16string& text);
  /// A partly typed text completed into the full shape of the current format: from the
  /// right, each typed group is padded on the left with '0' to the width of the shape's
  /// group, typed separators are kept in place, and a leading sign stays in front.
  static std::u16string NormaliseText(const std::u16string& typed);
  /// The same over an explicit zero text (the tests' and the tool's form).
  static std::u16string NormaliseText(const std::u16string& typed, const std::u16string& zero);

 private:
  int m_length = 0;
  std::deque<char16_t> m_digits;
  std::vector<int> m_fieldOf;
  std::vector<Range> m_fields;
};
