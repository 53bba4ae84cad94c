#include "gui/views/SMPTEEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"

namespace {

bool IsSignChar(QChar c) { return c == QLatin1Char('+') || c == QLatin1Char('-'); }

bool IsSeparatorChar(QChar c) {
  const char16_t u = c.unicode();
  return u == u':' || u == u';' || u == u'/' || u == u'|' || u == u',' || u == u' ';
}

QString FromU16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

/// Frame-rate codes above 30 fps.
bool AboveThirty() { return g_pTimeDomain->GetFRC() > kFrc30ND; }

}  // namespace

SMPTEEdit::SMPTEEdit(QWidget* parent) : CustomEditField(kText, parent) {
  setProperty(kNumericProperty, kNumericMark);
  SetValue(kSignNever, SAMPLE64(int64_t(0)));
}

SMPTEEdit::~SMPTEEdit() = default;

bool SMPTEEdit::IsBarsAndBeats() const { return GetTimeDisplayFormat() == 1; }

QString SMPTEEdit::SignText() const {
  if (m_signMode == kNegative) return QStringLiteral("-");
  if (m_signMode == kPositive) return QStringLiteral("+");
  return QString();
}

QString SMPTEEdit::Unsigned(const QString& text) const {
  return !text.isEmpty() && IsSignChar(text.front()) ? text.mid(1) : text;
}

int64_t SMPTEEdit::SignedPtu() const { return m_signMode == kNegative ? -m_value.GetPtu() : m_value.GetPtu(); }

void SMPTEEdit::SetShapedText(const QString& text) {
  setText(text);
  m_mask.SetFormat(ToU16(text));
  m_digitStart = !text.isEmpty() && IsSignChar(text.front()) ? 1 : 0;
}

void SMPTEEdit::SelectRange(int start, int end) {
  const int length = int(text().size());
  start = std::clamp(start, 0, length);
  end = std::clamp(end, start, length);
  setSelection(start, end - start);
}

int SMPTEEdit::SelectionEnd() const {
  return hasSelectedText() ? selectionStart() + int(selectedText().size()) : cursorPosition();
}

void SMPTEEdit::SetValid(bool valid) {
  if (valid == m_valid) return;
  m_valid = valid;
  ShowValidity();
}

QString SMPTEEdit::FormatValue() const { return QString::fromUtf16(m_value.ToString()); }

void SMPTEEdit::SetValue(int signAllowed, const SAMPLE64& time) {
  m_validate = false;
  m_value = m_committed = time;
  m_signAllowed = IsBarsAndBeats() ? kSignNever : signAllowed;
  if (m_signAllowed == kSignAlways && m_signMode == kNoSign) m_signMode = kPositive;
  if (m_signAllowed == kSignNever && m_signMode != kNoSign) m_signMode = kNoSign;
  SetShapedText(SignText() + FormatValue());
  if (!hasSelectedText()) selectAll();
  m_fresh = true;
  m_fieldMode = false;
  SetValid(true);
}

void SMPTEEdit::SetTime(const SAMPLE64& time) {
  m_value = m_committed = time;
  SetShapedText(SignText() + FormatValue());
  if (!hasSelectedText()) selectAll();
}

void SMPTEEdit::SetMinimum(const SAMPLE64& minimum) {
  m_minimum = minimum;
  // Raw counts: the value is a time of the day, and a time past midday is not "before"
  // an earlier minimum.
  if (m_value.GetPtu() < m_minimum.GetPtu()) m_value = m_committed = m_minimum;
}

void SMPTEEdit::Commit() {
  if (m_value.GetPtu() < m_minimum.GetPtu()) m_value = m_minimum;
  if (!Validate(text())) return;
  m_committed = m_value;
  const int start = selectionStart(), length = int(selectedText().size());
  SetShapedText(SignText() + FormatValue());
  if (length > 0) setSelection(start, length);
  if (m_listener != nullptr) m_listener->OnEditCommit(m_listenerId);
}

bool SMPTEEdit::Validate(const QString& t) const {
  if (!m_validate) return true;
  const std::u16string plain = ToU16(Unsigned(t));
  return ValidateTimeString(plain.c_str()) && !SmpteMask::FindInvalidField(ToU16(t)).has_value();
}

bool SMPTEEdit::Parse() {
  NormaliseText();
  const QString t = text();
  if (Validate(t)) {
    m_mask.SetFormat(ToU16(t));
    const std::u16string plain = ToU16(Unsigned(t));
    m_value.FromString(plain.c_str());
    SetValid(true);
    return true;
  }
  if (const auto field = SmpteMask::FindInvalidField(ToU16(t))) SelectRange(*field);
  SetValid(false);
  return false;
}

void SMPTEEdit::Revert() { m_value = m_committed; }

void SMPTEEdit::NormaliseText() {
  if (int(text().size()) == m_mask.GetLength()) return;
  const int caret = cursorPosition();
  SetShapedText(FromU16(SmpteMask::NormaliseText(ToU16(text()))));
  SelectRange(m_mask.GetField(std::min(caret, m_mask.GetLength() - 1)));
}

void SMPTEEdit::FreshZero() {
  if (IsBarsAndBeats()) {
    m_signMode = kNoSign;
    SetShapedText(QStringLiteral("  000000.00.00"));
  } else {
    SetShapedText(SignText() + FromU16(SmpteMask::MakeZeroTimeText()));
  }
}

void SMPTEEdit::TypeDigit(QChar digit) {
  if (!hasSelectedText() && !m_fieldMode) {
    SelectRange(m_mask.GetField(cursorPosition()));
    m_fieldMode = true;
  }
  if (m_fieldMode) {
    if (!hasSelectedText() && cursorPosition() >= int(text().size())) return;
    insert(QString(digit));
    if (int(text().size()) == m_mask.GetLength()) {
      const auto invalid = m_validate ? SmpteMask::FindInvalidField(ToU16(text())) : std::nullopt;
      if (!invalid) {
        const int caret = cursorPosition();
        m_mask.SetFormat(ToU16(text()));
        SelectRange(m_mask.GetField(std::max(caret - 1, 0), +1));
        SetValid(true);
      } else {
        SelectRange(*invalid);
        SetValid(false);
      }
    }
    update();
    return;
  }
  if (m_fresh) FreshZero();
  m_fresh = false;
  m_mask.SetFormat(ToU16(text()));
  m_mask.ShiftIn(digit.unicode());
  std::u16string t = ToU16(text());
  m_mask.Fill(t);
  setText(FromU16(t));
  SelectRange(m_digitStart, int(t.size()));
  m_edited = true;
  SetValid(Validate(text()));
}

SAMPLE64 SMPTEEdit::StepAmount(int position) const {
  const int format = GetTimeDisplayFormat();
  if ((format == 0 || format == 4 || format == 5) && AboveThirty() && position + 1 == 11) return SAMPLE64::OneFrame();
  std::u16string zero = IsBarsAndBeats() ? u"  000000.00.00" : SmpteMask::MakeZeroTimeText();
  if (position < 0 || position >= int(zero.size()) || !SmpteMask::IsDigitPlace(zero[std::size_t(position)]))
    return SAMPLE64(int64_t(0));
  SAMPLE64 base, raised;
  base.FromString(zero.c_str());
  zero[std::size_t(position)] = u'1';
  raised.FromString(zero.c_str());
  return SAMPLE64(PTU(raised.GetPtu() - base.GetPtu()));
}

void SMPTEEdit::Step(int direction) {
  if (!m_valid || !Parse()) return;
  const int start = selectionStart(), length = int(selectedText().size());
  const int position = SelectionEnd() - 1 - m_digitStart;
  const SAMPLE64 step = StepAmount(position);
  if (step.GetPtu() == 0) return;
  const int64_t s = step.GetPtu(), v = m_value.GetPtu();
  if (direction < 0 && m_signMode == kNoSign) {
    m_value = m_value - step;
  } else if (direction < 0 && m_signMode == kPositive) {
    if (s <= v) {
      m_value = m_value - step;
    } else {
      // Through zero: the value on the other side is what is left of the step.
      m_signMode = kNegative;
      m_value = SAMPLE64(PTU(s - v));
    }
  } else if (direction > 0 && m_signMode == kNegative) {
    if (s <= v) {
      m_value = m_value - step;
    } else {
      m_signMode = kPositive;
      m_value = SAMPLE64(PTU(s - v));
    }
  } else {
    m_value = m_value + step;
  }
  m_edited = true;
  Commit();
  if (length > 0) setSelection(start, length);
}

void SMPTEEdit::SetSignMode(int mode) {
  m_signMode = mode;
  SetShapedText(SignText() + Unsigned(text()));
}

void SMPTEEdit::SetSignAllowed(int mode) {
  const int start = selectionStart(), length = int(selectedText().size());
  const int before = m_digitStart;
  m_signAllowed = IsBarsAndBeats() ? kSignNever : mode;
  if (m_signAllowed == kSignAlways && m_signMode == kNoSign) SetSignMode(kPositive);
  if (m_signAllowed == kSignNever && m_signMode != kNoSign) SetSignMode(kNoSign);
  if (length > 0) setSelection(std::max(start + m_digitStart - before, 0), length);
}

void SMPTEEdit::ToggleSign(bool negative) {
  if (m_signAllowed == kSignNever) return;
  int mode = negative ? kNegative : kPositive;
  if (mode == m_signMode) {
    if (m_signAllowed == kSignAlways) return;
    mode = kNoSign;
  }
  if (m_fresh && !m_fieldMode) FreshZero();
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int length = int(selectedText().size());
  const int before = m_digitStart;
  SetSignMode(mode);
  const int shifted = std::max(start + m_digitStart - before, m_digitStart);
  if (!m_fieldMode) {
    // Digits typed next still enter from the right.
    SelectRange(m_digitStart, int(text().size()));
  } else if (length > 0) {
    setSelection(shifted, std::min(length, int(text().size()) - shifted));
  } else {
    setCursorPosition(shifted);
  }
  m_edited = true;
}

void SMPTEEdit::SelectField(int direction) {
  const int length = int(text().size());
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int end = SelectionEnd();
  if (end >= length && direction >= 0 && (m_fieldMode || start <= m_digitStart)) {
    SelectRange(m_digitStart, length);
    m_fieldMode = false;
    m_fresh = true;
    Parse();
    return;
  }
  m_fieldMode = true;
  const auto& fields = m_mask.Fields();
  if (start <= m_digitStart && end >= length && !fields.empty()) {
    SelectRange(fields.back());
    return;
  }
  SmpteMask::Range range = m_mask.GetField(std::min(start, std::max(length - 1, 0)), direction);
  for (std::size_t i = 0; i < fields.size() && (range.first < m_digitStart || range.first >= range.second); ++i)
    range = m_mask.GetField(std::min(range.second, std::max(length - 1, 0)), +1);
  SelectRange(range);
}

void SMPTEEdit::ClearSelection(int direction) {
  const int start = selectionStart(), length = int(selectedText().size());
  QString t = text();
  if (length > 0 && length < int(t.size())) {
    for (int i = start; i < start + length; ++i)
      if (SmpteMask::IsDigitPlace(t[i].unicode())) t[i] = QLatin1Char('0');
  } else if (IsBarsAndBeats()) {
    m_signMode = kNoSign;
    t = QStringLiteral("  000001.01.01");
  } else {
    t = SignText() + FromU16(SmpteMask::MakeZeroTimeText());
  }
  SetShapedText(t);
  const bool valid = Validate(t);
  SetValid(valid);
  if (valid) Parse();
  m_edited = true;
  if (length > 0) setSelection(start, std::min(length, int(text().size()) - start));
  SelectField(direction);
}

void SMPTEEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const QString typed = event->text();
  // A field being typed over is short until its digits are in: it is completed by any
  // other key.
  const bool fieldDigit = m_fieldMode && typed.size() == 1 && typed.front().isDigit();
  if (!fieldDigit) NormaliseText();
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (key == Qt::Key_Period && keypad) {
    if (AboveThirty() && m_valid && Parse()) {
      const QString plain = Unsigned(text());
      const bool odd = plain.size() > 8 && (plain[8] == QLatin1Char('.') || plain[8] == QLatin1Char(','));
      m_value = odd ? m_value - SAMPLE64::OneFrame() : m_value + SAMPLE64::OneFrame();
      m_edited = true;
      Commit();
      selectAll();
    }
    event->accept();
    return;
  }
  if (!shortcut && typed.size() == 1) {
    const QChar c = typed.front();
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      TypeDigit(c);
      event->accept();
      return;
    }
    if (IsSignChar(c)) {
      if (IsBarsAndBeats()) {
        QString t = text();
        if (t.size() > 1) {
          t[1] = t[1] == QLatin1Char('-') ? QLatin1Char(' ') : QLatin1Char('-');
          SetShapedText(t);
        }
      } else {
        ToggleSign(c == QLatin1Char('-'));
      }
      event->accept();
      return;
    }
    if (c == QLatin1Char('.')) {
      if (!AboveThirty()) {
        TypeDigit(QLatin1Char('0'));
        TypeDigit(QLatin1Char('0'));
      }
      event->accept();
      return;
    }
  }
  switch (key) {
    case Qt::Key_Backspace:
      if (m_fieldMode) {
        ClearSelection(-1);
      } else {
        m_mask.SetFormat(ToU16(text()));
        m_mask.ShiftOut();
        std::u16string t = ToU16(text());
        m_mask.Fill(t);
        setText(FromU16(t));
        SelectRange(m_digitStart, int(t.size()));
        m_edited = true;
        SetValid(Validate(text()));
      }
      event->accept();
      return;
    case Qt::Key_End:
      SelectRange(m_digitStart, int(text().size()));
      m_fieldMode = false;
      m_fresh = true;
      event->accept();
      return;
    case Qt::Key_Home:
      SelectRange(m_mask.GetField(m_digitStart));
      m_fieldMode = true;
      event->accept();
      return;
    case Qt::Key_Left:
    case Qt::Key_Right:
      SelectField(key == Qt::Key_Left ? -1 : +1);
      event->accept();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
      Step(key == Qt::Key_Up ? +1 : -1);
      event->accept();
      return;
    case Qt::Key_Delete:
      ClearSelection(+1);
      event->accept();
      return;
    default: break;
  }
  if (!shortcut && typed.size() == 1 && typed.front().isPrint()) {
    // Separators may be typed over a selected field; nothing else is part of a time.
    if (m_fieldMode && IsSeparatorChar(typed.front())) {
      QLineEdit::keyPressEvent(event);
    } else {
      UserWarning(u"Invalid Character %c Typed", int(typed.front().unicode()));
      event->accept();
    }
    return;
  }
  CustomEditField::keyPressEvent(event);
}

void SMPTEEdit::mousePressEvent(QMouseEvent* event) {
  CustomEditField::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  NormaliseText();
  const int position = cursorPosition();
  if (position < m_mask.GetLength()) {
    SelectRange(m_mask.GetField(position));
    m_fieldMode = true;
  } else {
    SelectRange(m_digitStart, int(text().size()));
    m_fieldMode = false;
    m_fresh = true;
    Parse();
  }
}

void SMPTEEdit::mouseReleaseEvent(QMouseEvent* event) {
  CustomEditField::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  if (start == m_digitStart && SelectionEnd() == int(text().size())) {
    m_fieldMode = false;
    m_fresh = true;
  } else {
    SelectRange(m_mask.GetField(start));
  }
}

void SMPTEEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  SelectRange(m_digitStart, int(text().size()));
  m_fieldMode = false;
  m_fresh = true;
}

void SMPTEEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
