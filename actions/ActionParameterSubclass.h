// The base of structured action parameters: a record whose fields can be listed,
// named and set by keyword, so that one record is filled alike from an action's text
// arguments and from a dialog. Fields are counted per group; the records we have know
// group 1 only.
#pragma once

#include <string>

class ActionParameterSubclass {
 public:
  /// Field types.
  static constexpr int kChoice = 0;  // one of named values
  static constexpr int kNumber = 1;
  static constexpr int kSwitch = 3;
  static constexpr int kNone = -1;

  virtual ~ActionParameterSubclass() = default;

  virtual int FieldCount(int group) const = 0;
  virtual int FieldType(int group, int index) const = 0;
  /// The field's keyword, or null.
  virtual const char* FieldName(int group, int index) const = 0;
  /// The name of a choice value, or null.
  virtual const char* ValueName(int group, int index, int value) const = 0;
  virtual void SetField(int index, double value) = 0;
  virtual void Reserved() {}

  /// Sets the group-1 field named `keyword` from `text`: a choice by its value's name
  /// or number, a switch by "0"/"1" (or any number), a number as a decimal. False for
  /// an unknown keyword or a text that is none of these.
  bool SetByKeyword(const std::string& keyword, const std::string& text);
};
