// The widths and the order of a list control's columns as the settings keep them
// (section "List control", one value per list): the column count, then for each column
// its width and its entry of the column order array ("%d " and "%d %d " a column, all on
// one line). The text is read back with commas or spaces between the numbers; widths
// are kept within 20 to 400 pixels, and an order that is not a permutation of the
// columns is refused.
#pragma once

#include <string>
#include <string_view>

struct ListCtrlPersistentData {
  static constexpr int kMaxColumns = 60;
  static constexpr int kMinWidth = 20;
  static constexpr int kMaxWidth = 400;
  static constexpr int kDefaultWidth = 60;
  static constexpr const char16_t* kSection = u"List control";

  int widths[kMaxColumns];
  int order[kMaxColumns];
  int count = 0;

  ListCtrlPersistentData() { Reset(); }
  /// Widths 60, order 0, 1, 2 ...; the count is kept.
  void Reset();
  /// Whether the count is 1 to 59 and the first `count` order entries are a permutation
  /// of 0 to count - 1.
  bool IsConsistent() const;
  /// Reads the text (its first 1023 characters); on any fault the record is reset and
  /// false is answered.
  bool Parse(std::string_view text);
  /// The text form; an inconsistent record is reset to its defaults first (an order that
  /// is no permutation is logged).
  std::string Write();
};
