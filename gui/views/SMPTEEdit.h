// The edit field in which the user types a time. Its text always has the shape of the
// current time display format (timecode with or without subframes and samples, bars
// and beats, feet and frames, hours-feet-frames). Digits are typed calculator-style:
// each enters at the right and pushes the others left. The user may instead select a
// field (Home, Left, Right, a click) and overwrite it, step the value with Up and Down
// in the selected digit's unit, and, where allowed, give the value a sign ("+" or "-")
// to make it relative. A text that is not a time marks the first wrong field and the
// field shows its error colour until it is mended.
//
// The value is kept as a magnitude with a sign mode beside it; SignedPtu gives it as
// one signed count, the form every caller of a relative time takes.
#pragma once

#include <QString>

#include <cstdint>

#include "gui/draw/CustomEditField.h"
#include "runtime/Sample64.h"
#include "runtime/SmpteMask.h"

class SMPTEEdit : public CustomEditField {
  Q_OBJECT

 public:
  enum SignMode { kNoSign = 0, kNegative = 1, kPositive = 2 };
  enum SignAllowed { kSignNever = 0, kSignMayBeTyped = 1, kSignAlways = 2 };

  explicit SMPTEEdit(QWidget* parent = nullptr);
  ~SMPTEEdit() override;

  void Commit() override;
  void ParseText() override { Parse(); }
  void Revert() override;
  bool IsInRange(const QString& text) const override { return Validate(text); }
  void Step(int direction) override;
  QString FormatValue() const override;

  /// Parses the text; true when it is a valid time (the value is then taken).
  bool Parse();
  bool Validate(const QString& text) const;

  void SetValue(int signAllowed, const SAMPLE64& time);
  void SetTime(const SAMPLE64& time);
  void SetMinimum(const SAMPLE64& minimum);
  void SetValidate(bool on) { m_validate = on; }
  /// The magnitude of the value.
  SAMPLE64 GetValue() const { return m_value; }
  SAMPLE64 GetCommittedValue() const { return m_committed; }
  /// The value with its sign as one signed PTU count (negative for "-").
  int64_t SignedPtu() const;
  void SetSignAllowed(int mode);
  void SetSignMode(int mode);
  int GetSignMode() const { return m_signMode; }
  int GetSignAllowed() const { return m_signAllowed; }
  void ToggleSign(bool negative);
  void SelectField(int direction);
  void ClearSelection(int direction);
  /// Completes a text whose length differs from the shape's.
  void NormaliseText();
  bool IsEdited() const { return m_edited; }
  void SetEdited(bool edited) { m_edited = edited; }
  bool IsFieldMode() const { return m_fieldMode; }
  bool IsFreshEntry() const { return m_fresh; }
  int DigitStart() const { return m_digitStart; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QString SignText() const;
  QString Unsigned(const QString& text) const;
  void SetShapedText(const QString& text);
  void SelectRange(int start, int end);
  void SelectRange(SmpteMask::Range range) { SelectRange(range.first, range.second); }
  void SetValid(bool valid);
  void TypeDigit(QChar digit);
  bool IsBarsAndBeats() const;
  int SelectionEnd() const;
  SAMPLE64 StepAmount(int position) const;
  void FreshZero();

  SAMPLE64 m_value;
  SAMPLE64 m_committed;
  SAMPLE64 m_minimum;
  SmpteMask m_mask;
  bool m_fieldMode = false;
  bool m_validate = false;
  int m_signMode = kNoSign;
  int m_signAllowed = kSignNever;
  int m_digitStart = 0;
  bool m_fresh = true;
  bool m_edited = false;
};
