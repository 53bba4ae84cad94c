// The locate keypad: the skinned dialog ("Locate.gix") in which the user types a time
// for a locate, an offset or any time the program asks for. Digits (from its buttons
// and the keyboard, whatever control has the focus) shift into a fixed pattern from the
// right, hh:mm:ss:ff (or six feet digits and two frame digits in the feet display
// formats); the time is checked while it is typed and shown on a warning background
// when impossible; OK refuses an impossible time ("Time is invalid"). Modes 1 and 2
// give signed (relative) times. The last 20 times entered, or 20 frame counts read
// from a history file, are offered on one-click buttons.
//
// GUI thread; the two histories live for the process.
#pragma once

#include <array>
#include <string>

#include "gui/dialogs/CMachineDialog.h"
#include "runtime/Sample64.h"

class HalvanLocator : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kHistory = 20;
  // Control ids of the skin.
  static constexpr int kTimeText = 1014;
  static constexpr int kSignText = 1078;
  static constexpr int kBackspace = 1011;
  static constexpr int kPlus = 1076;
  static constexpr int kMinus = 1077;
  static constexpr int kDoubleZero = 1010;
  static constexpr int kFirstHistoryButton = 2000;
  /// The digit buttons, by digit.
  static constexpr int kDigitIds[10] = {1009, 1006, 1004, 1007, 1053, 1008, 1005, 1054, 1055, 1056};
  /// The colours of the time text: valid, and the warning background.
  static constexpr uint32_t kValidBack = 0x101820;
  static constexpr uint32_t kWarningBack = 0xB01818;

  struct HistoryEntry {
    SAMPLE64 time;
    bool relative = false;
  };

  explicit HalvanLocator(QWidget* parent = nullptr);
  ~HalvanLocator() override;

  void SetCaption(const std::u16string& caption) { m_caption = caption; }
  void SetOkText(const std::u16string& text) { m_okText = text; }
  void SetCancelText(const std::u16string& text) { m_cancelText = text; }
  /// 0 absolute; 1 relative, starting with "+"; 2 relative with toggling signs.
  void SetMode(int mode) { m_mode = mode; }
  void SetFrameRate(int roundedRate, bool drop);
  void SetInitialTime(const SAMPLE64& time) { m_initialTime = time; }
  /// A key (a virtual key) handled as the first key press once the dialog opens.
  void SetFirstKey(int virtualKey) { m_firstKey = virtualKey; }
  void SetHistoryFile(const std::u16string& path) { m_historyFile = path; }

  /// After OK: the chosen history entry, or the typed time (undefined when invalid).
  SAMPLE64 GetSelectedTime() const;
  bool IsSelectedRelative() const;
  /// The typed time: undefined when invalid; zero minus the time with the minus sign.
  SAMPLE64 TypedTime() const;
  const std::u16string& TimeText() const { return m_timeText; }
  const std::u16string& SignText() const { return m_signText; }
  bool IsValid() const { return m_valid; }
  bool IsRelative() const { return m_relative; }
  int DigitsEntered() const { return m_digits; }

  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnOK() override;
  void OnCancel() override;

  void EnterDigit(int digit);
  void DeleteDigit();
  void PressPlus();
  void PressMinus();
  /// A key press as a virtual key: digits, keypad digits, Backspace, Delete, the keypad
  /// point, plus and minus. False for any other key.
  bool ProcessKey(int virtualKey);
  /// Fills the history buttons (from the history file when one is set).
  void DisplayLocatorHistoryTimes();

  /// The process-wide locate history, newest first, and the file history.
  static const std::array<HistoryEntry, kHistory>& LocateHistory();
  static const std::array<SAMPLE64, kHistory>& FileHistory();
  static void ClearHistories();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool FeetFormat() const;
  int FramesPerFoot() const;
  /// The places of the digits in the time text.
  const std::array<int, 8>& DigitPlaces() const;
  void Validate();
  void Refresh();
  std::u16string ZeroText() const;

  std::u16string m_timeText = u"  :  :  :  ";
  std::u16string m_signText;
  std::u16string m_caption;
  std::u16string m_okText = u"OK";
  std::u16string m_cancelText = u"Cancel";
  int m_mode = 0;
  int m_frameRate = 25;
  bool m_drop = false;
  SAMPLE64 m_initialTime = SAMPLE64::Undefined();
  int m_digits = 0;
  int m_keyCount = 0;
  bool m_valid = true;
  bool m_plus = true;
  bool m_relative = false;
  int m_historyIndex = -1;
  int m_firstKey = 0;
  std::u16string m_historyFile;
  int m_signPresses = 0;
};
