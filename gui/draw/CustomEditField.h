// The edit field where the user types a number (gains, times, rates, sizes) or a name
// with forbidden characters. It filters keystrokes as they are typed, steps the value
// with the arrow keys and the mouse wheel (ten times faster with Shift), keeps it inside
// its range, commits on Return or when the focus leaves, reverts on Escape, and tells a
// listener about focus, commit, Return and Escape.
#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>

/// Told about the field's events, each with the id the field was given.
class CustomEditListener {
 public:
  virtual ~CustomEditListener() = default;
  virtual void OnEditFocus(int id) { (void)id; }
  virtual void OnEditCommit(int id) { (void)id; }
  virtual void OnEditReturn(int id) { (void)id; }
  virtual void OnEditEscape(int id) { (void)id; }
};

class CustomEditField : public QLineEdit {
  Q_OBJECT

 public:
  enum Mode { kText = 0, kInteger = 1, kReal = 2 };
  /// The mark numeric fields carry as the window property "TX_EditNumeric".
  static constexpr int kNumericMark = 1193046;
  static constexpr const char* kNumericProperty = "TX_EditNumeric";

  explicit CustomEditField(int mode, QWidget* parent = nullptr);
  ~CustomEditField() override;

  virtual void SelectAll();
  /// Posts a Return key press to the field.
  virtual void PostReturn();
  virtual void Commit();
  virtual void ParseText();
  virtual void Revert();
  virtual bool IsInRange(const QString& text) const;
  virtual void Step(int n);
  virtual QString FormatValue() const;

  void SetupReal(double minimum, double maximum, double value);
  void SetupInteger(int exponent, int value, int minimum, int maximum);
  void SetValue(double value, bool select);
  /// Text mode: the characters refused as they are typed (at most 128).
  void SetForbiddenCharacters(const QString& text);
  double GetClampedValue() const;
  /// Real mode: the decimals shown (1 to 3).
  void SetDecimals(int decimals) { m_decimals = decimals; }
  void SetRange(double minimum, double maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
  }

  void SetListener(CustomEditListener* listener, int id) {
    m_listener = listener;
    m_listenerId = id;
  }
  /// The codes the edit-field parameter takes while the field has the focus and after.
  void SetFocusCodes(int focusCode, int unfocusedCode) {
    m_focusCode = focusCode;
    m_unfocusedCode = unfocusedCode;
  }
  /// Where the focus codes go (the studio model's edit-field parameter); installed by the
  /// program at start-up, none in tests.
  static void SetFocusCodeSink(std::function<void(int)> sink);

  /// Steps the field as a hardware control does: posts n Up-arrow presses (n > 0) or -n
  /// Down-arrow presses.
  void PostSteps(int n);

  int Mode() const { return m_mode; }
  bool IsValid() const { return m_valid; }
  double CommittedValue() const { return m_committed; }
  double CurrentValue() const { return m_current; }
  double Minimum() const { return m_minimum; }
  double Maximum() const { return m_maximum; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  /// Whether a typed character is taken; refused ones are warned about.
  bool AcceptTyped(QChar c);
  void WriteText();
  void ShowValidity();

  bool m_valid = true;
  CustomEditListener* m_listener = nullptr;
  int m_listenerId = 0;
  int m_focusCode = 0;
  int m_unfocusedCode = 0;
  int m_mode = kText;
  QString m_forbidden;
  double m_minimum = -65535.0;
  double m_maximum = 65535.0;
  double m_committed = 0.0;
  double m_current = 0.0;
  int m_stepDivisor = 1;
  int m_decimals = 1;         // real mode
  int m_shiftMultiplier = 1;  // integer mode
};
