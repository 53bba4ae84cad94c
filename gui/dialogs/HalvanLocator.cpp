/*
 * Turns key presses and button clicks into a fixed-width time text and hands the result to the
 * caller as a SAMPLE64. ProcessKey and OnCommand feed the same four edit methods; EnterDigit and
 * DeleteDigit run Validate and then Refresh, so the background colour matches the text shown.
 * OnInitDialog must build m_timeText in the current display format before keys arrive, because the
 * edits write at fixed positions in it. After the dialog closes, GetSelectedTime prefers a chosen
 * history entry over the typed time. Typed times go into a history that all instances share.
 */
#include "gui/dialogs/HalvanLocator.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/Log.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/draw/CCoolButton.h"
#include "gui/draw/VirtualKeys.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/WinUser.h"
#include "runtime/AppFolders.h"
#include "runtime/Timecode.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

std::array<HalvanLocator::HistoryEntry, HalvanLocator::kHistory>& LocatorHistory() {
  static std::array<HalvanLocator::HistoryEntry, HalvanLocator::kHistory> history{};
  return history;
}

std::array<SAMPLE64, HalvanLocator::kHistory>& LocatorFileHistory() {
  static std::array<SAMPLE64, HalvanLocator::kHistory> history{};
  return history;
}

// Each table gives the text positions of the eight digits, leaving out the separators, so shifting
// through it never overwrites a colon or the plus.
constexpr std::array<int, 8> kTimecodePlaces = {0, 1, 3, 4, 6, 7, 9, 10};
constexpr std::array<int, 8> kFeetPlaces = {0, 1, 2, 3, 4, 5, 7, 8};

// Characters other than digits count as 0, so a blank field reads as zero. The caller must make
// sure that from + count stays within the text.
int LocatorNumber(const std::u16string& text, int from, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = text[size_t(from + i)];
    v = v * 10 + (c >= u'0' && c <= u'9' ? c - u'0' : 0);
  }
  return v;
}

}  // namespace

HalvanLocator::HalvanLocator(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"Locate.gix"); }

HalvanLocator::~HalvanLocator() = default;

const std::array<HalvanLocator::HistoryEntry, HalvanLocator::kHistory>& HalvanLocator::LocateHistory() {
  return LocatorHistory();
}

const std::array<SAMPLE64, HalvanLocator::kHistory>& HalvanLocator::FileHistory() { return LocatorFileHistory(); }

void HalvanLocator::ClearHistories() {
  LocatorHistory() = {};
  LocatorFileHistory() = {};
}

void HalvanLocator::SetFrameRate(int roundedRate, bool drop) {
  m_frameRate = roundedRate > 0 ? roundedRate : 25;
  m_drop = drop;
}

bool HalvanLocator::FeetFormat() const {
  const int32_t format = GetTimeDisplayFormat();
  return format == 2 || format == 3;
}

int HalvanLocator::FramesPerFoot() const { return GetTimeDisplayFormat() == 3 ? 40 : 16; }

const std::array<int, 8>& HalvanLocator::DigitPlaces() const { return FeetFormat() ? kFeetPlaces : kTimecodePlaces; }

std::u16string HalvanLocator::ZeroText() const { return FeetFormat() ? u"000000+00" : u"00:00:00:00"; }

bool HalvanLocator::OnInitDialog() {
  m_timeText = ZeroText();
  if (m_initialTime.IsDefined()) {
    if (FeetFormat()) {
      // 100 frames at 16 frames per foot give 6 feet and 4 frames, shown as 000006+04.
      const int64_t frames = m_initialTime.ToFrame().GetValue();
      const int fpf = FramesPerFoot();
      char text[32];
      std::snprintf(text, sizeof text, "%06d+%02d", int(frames / fpf % 1000000), int(frames % fpf));
      m_timeText = plat::Utf8ToUtf16(text);
    } else {
      m_timeText = m_initialTime.ToString(true);
      // The digit positions reach index 10, so a text of any other length is replaced by zeros
      // before an edit can index into it.
      if (m_timeText.size() != 11) m_timeText = ZeroText();
    }
    m_digits = 8;
  }
  const bool loaded = CMachineDialog::OnInitDialog();
  if (!m_caption.empty()) setWindowTitle(QString::fromUtf16(m_caption.data(), qsizetype(m_caption.size())));
  SetText(kIdOk, m_okText);
  SetText(kIdCancel, m_cancelText);
  if (m_mode == 0) {
    for (const int id : {kPlus, kMinus, kSignText}) {
      if (QWidget* w = GetControl(id)) w->hide();
    }
  } else if (m_mode == 1) {
    PressPlus();
  }
  DisplayLocatorHistoryTimes();
  Validate();
  Refresh();
  // The first key comes last: m_keyCount is still 0, so a digit given here replaces the initial
  // time rather than shifting into it.
  if (m_firstKey != 0) ProcessKey(m_firstKey);
  return loaded;
}

void HalvanLocator::EnterDigit(int digit) {
  if (digit < 0 || digit > 9) return;
  // A digit as the first key press discards the initial time. After a delete m_keyCount is no
  // longer 0, so later digits edit the initial time instead.
  if (m_keyCount == 0) {
    m_timeText = ZeroText();
    m_digits = 0;
  }
  ++m_keyCount;
  const std::array<int, 8>& places = DigitPlaces();
  // Each digit moves one place left and the new one enters at the right: 1, 2, 3 give 00:00:00:01,
  // 00:00:00:12, 00:00:01:23. With eight digits in place the leftmost one drops out.
  if (m_digits > 0) {
    for (size_t i = 0; i + 1 < places.size(); ++i) m_timeText[size_t(places[i])] = m_timeText[size_t(places[i + 1])];
  }
  m_timeText[size_t(places.back())] = char16_t(u'0' + digit);
  if (m_digits < 8) ++m_digits;
  Validate();
  Refresh();
}

void HalvanLocator::DeleteDigit() {
  ++m_keyCount;
  const std::array<int, 8>& places = DigitPlaces();
  // Shifts right starting from the end, so that each place is read before it is overwritten;
  // 00:00:01:23 becomes 00:00:00:12.
  for (size_t i = places.size() - 1; i > 0; --i) m_timeText[size_t(places[i])] = m_timeText[size_t(places[i - 1])];
  m_timeText[size_t(places.front())] = u'0';
  if (m_digits > 0) --m_digits;
  Validate();
  Refresh();
}

void HalvanLocator::PressPlus() {
  // In mode 2 a second plus takes the sign away and makes the time absolute again; in mode 1 it
  // stays relative.
  if (m_mode == 2 && m_plus && m_relative) {
    m_relative = false;
    m_signText.clear();
  } else {
    ++m_signPresses;
    m_relative = true;
    m_signText = u"+";
    m_plus = true;
  }
  Refresh();
}

void HalvanLocator::PressMinus() {
  if (m_mode == 2 && !m_plus && m_relative) {
    m_relative = false;
    m_plus = true;
    m_signText.clear();
  } else {
    ++m_signPresses;
    m_relative = true;
    m_signText = u"-";
    m_plus = false;
  }
  Refresh();
}

bool HalvanLocator::ProcessKey(int vk) {
  if (vk >= '0' && vk <= '9') {
    EnterDigit(vk - '0');
  } else if (vk >= win::VK_NUMPAD0 && vk <= win::VK_NUMPAD0 + 9) {
    EnterDigit(vk - win::VK_NUMPAD0);
  } else if (vk == win::VK_BACK || vk == win::VK_DELETE || vk == win::VK_DECIMAL) {
    DeleteDigit();
  } else if (vk == win::VK_ADD) {
    PressPlus();
  } else if (vk == win::VK_SUBTRACT) {
    PressMinus();
  } else {
    return false;
  }
  return true;
}

void HalvanLocator::Validate() {
  const std::u16string& t = m_timeText;
  if (FeetFormat()) {
    if (t.size() != 9) {
      m_valid = false;
      return;
    }
    const int fpf = FramesPerFoot();
    // The limit is the last foot that starts within a day: at 25 frames a second, 2160000 frames
    // over 16 give 135000 feet, so 134999 is the highest accepted.
    const int64_t framesPerDay = int64_t(m_frameRate) * 86400;
    const int64_t maxFeet = (framesPerDay + fpf - 1) / fpf - 1;
    m_valid = LocatorNumber(t, 0, 6) <= maxFeet && LocatorNumber(t, 7, 2) < fpf;
    return;
  }
  if (t.size() != 11) {
    m_valid = false;
    return;
  }
  m_valid = LocatorNumber(t, 0, 2) <= 23 && LocatorNumber(t, 3, 2) <= 59 && LocatorNumber(t, 6, 2) <= 59 &&
            LocatorNumber(t, 9, 2) < m_frameRate;
}

SAMPLE64 HalvanLocator::TypedTime() const {
  if (!m_valid) return SAMPLE64::Undefined();
  SAMPLE64 time;
  const std::u16string& t = m_timeText;
  if (FeetFormat()) {
    time = SAMPLE64(FRAME(LocatorNumber(t, 0, 6) * FramesPerFoot() + LocatorNumber(t, 7, 2)));
  } else {
    time.SetHMSF(LocatorNumber(t, 0, 2), LocatorNumber(t, 3, 2), LocatorNumber(t, 6, 2), LocatorNumber(t, 9, 2), 0, 0);
  }
  // Mode 0 ignores the sign, so its result is not negated.
  if (m_mode != 0 && m_relative && !m_plus) time = SAMPLE64(int64_t(0)) - time;
  return time;
}

SAMPLE64 HalvanLocator::GetSelectedTime() const {
  if (m_historyIndex >= 0 && m_historyIndex < kHistory) {
    return m_historyFile.empty() ? LocatorHistory()[size_t(m_historyIndex)].time
                                 : LocatorFileHistory()[size_t(m_historyIndex)];
  }
  return TypedTime();
}

bool HalvanLocator::IsSelectedRelative() const {
  // File entries carry no relative flag, so for them the answer comes from m_relative.
  if (m_historyIndex >= 0 && m_historyIndex < kHistory && m_historyFile.empty()) {
    return LocatorHistory()[size_t(m_historyIndex)].relative;
  }
  return m_relative;
}

void HalvanLocator::Refresh() {
  SetText(kTimeText, m_timeText);
  SetText(kSignText, m_signText);
  if (GuixTextControl* text = Text(kTimeText)) text->SetBackColour(m_valid ? kValidBack : kWarningBack);
}

void HalvanLocator::DisplayLocatorHistoryTimes() {
  if (!m_historyFile.empty()) {
    LocatorFileHistory() = {};
    std::ifstream in(plat::ToNativePath(m_historyFile), std::ios::binary);
    if (!in) {
      LogMessageW(u"HalvanLocator::DisplayLocatorHistoryTimes(%s) : Error - could not open specified file",
                  m_historyFile.c_str());
      // Clearing the name switches the buttons, GetSelectedTime and IsSelectedRelative to the
      // process history when the file cannot be opened.
      m_historyFile.clear();
    } else {
      char line[257] = {};
      // Only the first line counts, up to 256 characters, and at most 20 numbers from it; slots
      // left over keep the cleared value.
      in.getline(line, sizeof line);
      int n = 0;
      for (char* token = std::strtok(line, " \t\r\n"); token != nullptr && n < kHistory;
           token = std::strtok(nullptr, " \t\r\n")) {
        const long long v = std::strtoll(token, nullptr, 10);
        // The clamp comes before the narrowing to 32 bits, so a huge number in the file becomes
        // 1073741824 instead of wrapping.
        const int32_t frames = int32_t(std::max<long long>(-(1LL << 30), std::min<long long>(v, 1LL << 30)));
        LocatorFileHistory()[size_t(n++)] = SAMPLE64(FRAME(frames));
      }
    }
  }
  for (int n = 0; n < kHistory; ++n) {
    if (GetControl(kFirstHistoryButton + n) == nullptr) continue;
    std::u16string text;
    if (!m_historyFile.empty()) {
      text = LocatorFileHistory()[size_t(n)].ToString(true);
    } else {
      const HistoryEntry& e = LocatorHistory()[size_t(n)];
      text = e.relative ? e.time.ToSignedString() : e.time.ToString(true);
    }
    SetText(kFirstHistoryButton + n, text);
  }
}

void HalvanLocator::OnCommand(int id) {
  for (int d = 0; d < 10; ++d) {
    if (id == kDigitIds[d]) {
      EnterDigit(d);
      return;
    }
  }
  if (id == kDoubleZero) {
    EnterDigit(0);
    EnterDigit(0);
  } else if (id == kBackspace) {
    DeleteDigit();
  } else if (id == kPlus) {
    PressPlus();
  } else if (id == kMinus) {
    PressMinus();
  } else if (id >= kFirstHistoryButton && id < kFirstHistoryButton + kHistory) {
    m_historyIndex = id - kFirstHistoryButton;
    // Calls the base OnOK directly: a history choice skips the validity check and adds no new
    // history entry.
    CMFCGuixDialog::OnOK();
  } else {
    CMFCGuixDialog::OnCommand(id);
  }
}

void HalvanLocator::OnOK() {
  if (!m_valid) {
    UserWarning(u"Time is invalid");
    return;
  }
  auto& history = LocatorHistory();
  // Moves entries from the back to make room at index 0; the oldest of the 20 is lost.
  for (size_t i = history.size() - 1; i > 0; --i) history[i] = history[i - 1];
  history[0] = HistoryEntry{TypedTime(), m_relative || m_mode == 1};
  CMFCGuixDialog::OnOK();
}

void HalvanLocator::OnCancel() {
  // Makes TypedTime return an undefined time after a cancel.
  m_valid = false;
  CMFCGuixDialog::OnCancel();
}

void HalvanLocator::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  int vk = 0;
  if (event->modifiers() & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = win::VK_NUMPAD0 + (key - Qt::Key_0);
    else if (key == Qt::Key_Period || key == Qt::Key_Comma) vk = win::VK_DECIMAL;
    else if (key == Qt::Key_Plus) vk = win::VK_ADD;
    else if (key == Qt::Key_Minus) vk = win::VK_SUBTRACT;
  }
  // Plus and minus from the main keyboard are left out here and go on to the base class; only the
  // keypad ones set the sign.
  if (vk == 0 && key != Qt::Key_Plus && key != Qt::Key_Minus) vk = VirtualKeyFromQt(key);
  if (vk != 0 && ProcessKey(vk)) {
    event->accept();
    return;
  }
  CMachineDialog::keyPressEvent(event);
}

void HalvanLocator::wheelEvent(QWheelEvent* event) {
  // The wheel belongs to the window behind.
  if (QWidget* parent = parentWidget()) {
    QCoreApplication::sendEvent(parent, event);
    return;
  }
  event->ignore();
}
