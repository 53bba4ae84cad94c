/*
 * Keeps two numbers behind a line edit's text: the current value being edited and the committed
 * one that Escape returns to. Typed characters pass AcceptTyped before the base class inserts
 * them, and the text becomes a number only in ParseText. Arrow keys and the wheel go through Step;
 * Return and loss of focus parse and then commit. Commit makes the current value the committed
 * one, rewrites the text from it and tells the listener.
 */
#include "gui/draw/CustomEditField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/VUI.h"

namespace {

// One sink serves all fields; it is created on first use and stays empty until SetFocusCodeSink is
// called.
std::function<void(int)>& FocusSink() {
  static std::function<void(int)> sink;
  return sink;
}

/// The text read as a real the way the C library reads it: the longest number at the
/// start, 0 when there is none.
double ReadReal(const QString& text) {
  const std::string bytes = text.toStdString();
  return std::strtod(bytes.c_str(), nullptr);
}

constexpr int kMaxForbidden = 128;

}  // namespace

CustomEditField::CustomEditField(int mode, QWidget* parent) : QLineEdit(parent), m_mode(mode) {
  if (m_mode != kText) setProperty(kNumericProperty, kNumericMark);
}

CustomEditField::~CustomEditField() = default;

void CustomEditField::SetFocusCodeSink(std::function<void(int)> sink) { FocusSink() = std::move(sink); }

void CustomEditField::SelectAll() {
  selectAll();
  setFocus(Qt::OtherFocusReason);
}

void CustomEditField::PostReturn() {
  // The event queue owns the posted event and deletes it after delivery. The key reaches
  // keyPressEvent later, not during this call.
  QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
}

void CustomEditField::Commit() {
  // While the field is marked invalid, the committed value, the text and the listener are all left
  // alone.
  if (!m_valid) return;
  m_committed = m_current;
  // Writing the number back also tidies what was typed: "007" in an integer field becomes "7".
  WriteText();
  if (m_listener != nullptr) m_listener->OnEditCommit(m_listenerId);
}

void CustomEditField::ParseText() {
  // Text outside the range leaves the current value alone, so a Commit that follows puts the last
  // accepted number back. With a maximum of 100 and a value of 40, typing 250 and pressing Return
  // shows 40 again.
  if (IsInRange(text())) m_current = ReadReal(text());
}

// Changes only the number; the text follows when Commit or WriteText runs.
void CustomEditField::Revert() { m_current = m_committed; }

bool CustomEditField::IsInRange(const QString& t) const {
  const double v = ReadReal(t);
  return m_minimum <= v && v <= m_maximum;
}

void CustomEditField::Step(int n) {
  // Parsing first makes the step start from what has been typed, not from the last commit.
  ParseText();
  // A real field set up with divisor 10 moves by tenths: 2.5 with n = 3 becomes 2.8, or 2.6 if
  // that is the maximum.
  m_current += static_cast<double>(n) / m_stepDivisor;
  m_current = std::clamp(m_current, m_minimum, m_maximum);
  WriteText();
  if (m_valid) {
    Commit();
  } else {
    const bool valid = IsInRange(text());
    // The palette is set anew only when validity changes.
    if (valid != m_valid) {
      m_valid = valid;
      ShowValidity();
    }
  }
  SelectAll();
}

QString CustomEditField::FormatValue() const {
  if (m_mode == kReal) {
    // Counts other than 2 and 3 fall back to one decimal.
    const int decimals = m_decimals == 2 || m_decimals == 3 ? m_decimals : 1;
    return QString::asprintf("%.*f", decimals, m_current);
  }
  // The cast drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
  return QString::asprintf("%d", static_cast<int>(m_current));
}

void CustomEditField::WriteText() { setText(FormatValue()); }

void CustomEditField::ShowValidity() {
  QPalette p = palette();
  if (m_valid) {
    // The normal look is fetched from the application's palette, so no copy of the field's earlier
    // colours is kept.
    p = QApplication::palette(this);
  } else {
    p.setColor(QPalette::Base, Qt::red);
    p.setColor(QPalette::Text, Qt::white);
  }
  setPalette(p);
  update();
}

void CustomEditField::SetupReal(double minimum, double maximum, double value) {
  m_minimum = minimum;
  m_maximum = maximum;
  m_decimals = 1;
  m_stepDivisor = 10;
  // Both values start equal, so Escape before the first commit returns to this one. It is not
  // clamped to the limits here.
  m_committed = m_current = value;
  WriteText();
  setFocus(Qt::OtherFocusReason);
}

void CustomEditField::SetupInteger(int exponent, int value, int minimum, int maximum) {
  // 10 to the exponent, and for a negative exponent its reciprocal.
  m_shiftMultiplier = static_cast<int>(std::pow(10.0, std::abs(exponent)));
  m_stepDivisor = 1;
  m_minimum = minimum;
  m_maximum = maximum;
  m_committed = m_current = value;
  WriteText();
  setFocus(Qt::OtherFocusReason);
}

void CustomEditField::SetValue(double value, bool select) {
  // Neither checks the range nor tells the listener.
  m_committed = m_current = value;
  WriteText();
  if (select) SelectAll();
}

void CustomEditField::SetForbiddenCharacters(const QString& t) { m_forbidden = t.left(kMaxForbidden); }

// Only the returned number is clamped; the field keeps its value.
double CustomEditField::GetClampedValue() const { return std::clamp(m_current, m_minimum, m_maximum); }

void CustomEditField::PostSteps(int n) {
  const int key = n > 0 ? Qt::Key_Up : Qt::Key_Down;
  const int count = n > 0 ? n : -n;
  // Each step is its own key press and takes the same path as a typed arrow: -3 posts three Down
  // keys, 0 posts nothing.
  for (int i = 0; i < count; ++i) {
    QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  }
}

bool CustomEditField::AcceptTyped(QChar c) {
  const char16_t ch = c.unicode();
  if (m_mode == kText) {
    if (!m_forbidden.contains(c)) return true;
    UserWarning(u"Invalid Character %c Typed", static_cast<int>(ch));
    return false;
  }
  if (ch == u'\b' || (ch >= u'0' && ch <= u'9')) return true;
  if (m_mode == kReal && ch == u'.') {
    if (text().contains(QLatin1Char('.'))) {
      UserWarning(u"Decimal place already entered");
      return false;
    }
    return true;
  }
  if (ch == u'+' || ch == u'-') {
    // A sign is accepted only where the range has room for it: from 0 to 100 "+" passes and "-"
    // does not.
    const bool allowed = ch == u'+' ? m_maximum >= 0 : m_minimum < 0;
    // With a selection, its start is where the typed character will land, and the selected text
    // gives way to it.
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    if (allowed && start == 0 && (hasSelectedText() || !text().startsWith(c))) return true;
  }
  UserWarning(u"Invalid Character %c Typed", static_cast<int>(ch));
  return false;
}

void CustomEditField::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    ParseText();
    Commit();
    if (m_listener != nullptr) m_listener->OnEditReturn(m_listenerId);
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (key == Qt::Key_Escape) {
    // Reverting and then committing writes the old number back into the text and reports it to the
    // listener before OnEditEscape.
    Revert();
    Commit();
    if (m_listener != nullptr) m_listener->OnEditEscape(m_listenerId);
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (m_mode != kText) {
      int n = std::max(event->count(), 1);
      // In a real field the step divisor doubles as the Shift factor: ten steps of a tenth make
      // one whole unit.
      if (event->modifiers() & Qt::ShiftModifier) n *= m_mode == kReal ? m_stepDivisor : m_shiftMultiplier;
      Step(key == Qt::Key_Up ? n : -n);
    }
    event->accept();
    return;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
    // Repeats of a held function key are swallowed here, so the surrounding window gets only the
    // first press.
    if (event->isAutoRepeat()) {
      event->accept();
    } else {
      event->ignore();  // function keys belong to the window around the field
    }
    return;
  }
  const QString typed = event->text();
  const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!typed.isEmpty() && !shortcut) {
    // Backspace is matched by key and turned into '\b', so AcceptTyped recognises it whatever text
    // the event carries.
    const QChar c = key == Qt::Key_Backspace ? QChar(u'\b') : typed.front();
    if (c == QChar(u'\b') || c.isPrint()) {
      if (!AcceptTyped(c)) {
        event->accept();
        return;
      }
      QLineEdit::keyPressEvent(event);
      if (m_mode != kText) update();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void CustomEditField::wheelEvent(QWheelEvent* event) {
  if (m_mode == kText) {
    QLineEdit::wheelEvent(event);
    return;
  }
  int delta = event->angleDelta().y();
  if (event->modifiers() & Qt::ShiftModifier) delta *= m_mode == kReal ? m_stepDivisor : m_shiftMultiplier;
  // Qt reports 120 for one notch of a usual wheel. The Shift factor is applied before the
  // division, so one notch in a real field with divisor 10 gives 1200 / 120 = 10 steps.
  const int n = delta / 120;
  if (n != 0) Step(n);
  event->accept();
}

void CustomEditField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (m_focusCode != 0 && FocusSink()) FocusSink()(m_focusCode);
  if (m_listener != nullptr) m_listener->OnEditFocus(m_listenerId);
}

void CustomEditField::focusOutEvent(QFocusEvent* event) {
  ParseText();
  Commit();
  // A field with a focus code reports being left even if its unfocused code is 0, so the sink does
  // not keep a stale code.
  if ((m_focusCode != 0 || m_unfocusedCode != 0) && FocusSink()) FocusSink()(m_unfocusedCode);
  QLineEdit::focusOutEvent(event);
}
