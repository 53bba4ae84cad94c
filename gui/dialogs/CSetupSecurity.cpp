/*
 * Edits g_securitySettings through handlers that write each change as the user makes it, and OnOK
 * then stores the whole page once more from the controls. ApplyEnabling derives which controls are
 * usable from the check boxes, so the handlers of the boxes end with it. Bitmap loading goes
 * through LoadBitmap, which is reached from the browse button, the invert box, OK and a one-second
 * timer. The timer compares the slider with m_loadedTransparency, the opacity of the last load, so
 * dragging the slider does not load the file at every step.
 */
#include "gui/dialogs/CSetupSecurity.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTimerEvent>
#include <algorithm>

#include "base/Log.h"
#include "runtime/SecurityConfig.h"
#include "runtime/VUI.h"

namespace {

using CSetupSecurityIds = CSetupSecurity;
constexpr ControlTemplate kSecurityControls[] = {
    {ControlKind::GroupBox, -1, "Watermark", 4, 4, 242, 186},
    {ControlKind::CheckBox, CSetupSecurityIds::kCapture, "Enabled During Capture", 10, 16, 110, 10},
    {ControlKind::CheckBox, CSetupSecurityIds::kPlay, "Enabled During Play", 126, 16, 110, 10},
    {ControlKind::Label, -1, "Bitmap", 10, 32, 30, 10},
    {ControlKind::Edit, CSetupSecurityIds::kBitmap, "", 42, 30, 170, 12},
    {ControlKind::PushButton, CSetupSecurityIds::kBrowse, "...", 216, 29, 24, 14},
    {ControlKind::CheckBox, CSetupSecurityIds::kUseAlpha, "Use Alpha Channel", 10, 48, 100, 10},
    {ControlKind::CheckBox, CSetupSecurityIds::kInvertAlpha, "Invert Alpha Channel", 126, 48, 100, 10},
    {ControlKind::Label, CSetupSecurityIds::kTransparencyLabel, "Transparency", 10, 64, 90, 10},
    {ControlKind::Frame, CSetupSecurityIds::kTransparency, "", 100, 62, 140, 14},
    {ControlKind::Label, -1, "X Coordinate:", 10, 84, 50, 10},
    {ControlKind::Edit, CSetupSecurityIds::kX, "", 62, 82, 40, 12},
    {ControlKind::Label, -1, "Y Coordinate:", 126, 84, 50, 10},
    {ControlKind::Edit, CSetupSecurityIds::kY, "", 178, 82, 40, 12},
    {ControlKind::CheckBox, CSetupSecurityIds::kMovement, "Movement", 10, 102, 60, 10},
    {ControlKind::Frame, CSetupSecurityIds::kDirection, "", 72, 100, 80, 13},
    {ControlKind::CheckBox, CSetupSecurityIds::kDynamic, "Dynamic", 10, 120, 60, 10},
    {ControlKind::Label, -1, "On Time (seconds)", 72, 120, 64, 10},
    {ControlKind::Edit, CSetupSecurityIds::kOnTime, "", 138, 118, 30, 12},
    {ControlKind::Label, -1, "Off Time (seconds)", 72, 136, 64, 10},
    {ControlKind::Edit, CSetupSecurityIds::kOffTime, "", 138, 134, 30, 12},
    {ControlKind::GroupBox, -1, "Info", 8, 150, 234, 36},
    {ControlKind::Label, CSetupSecurityIds::kInfo, "", 12, 160, 226, 24},
};
// The position of a direction in the list is the value stored as watermarkMoveStyle, 0 to 3, so
// the order of the entries must stay.
constexpr PageControlSpec kSecuritySpecs[] = {
    {CSetupSecurityIds::kTransparency, PageControlKind::Slider, "", 0, 100},
    {CSetupSecurityIds::kDirection, PageControlKind::DropList, "L -> R|R -> L| Top -> Bottom| Bottom ->Top"},
};

// Reads a whole number and ignores blanks around it. Empty text, "12a" or a number too large for
// an int gives the fallback, so a half-typed field keeps the last good value. Negative numbers are
// accepted.
int NumberOr(const QString& text, int fallback) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  return ok ? n : fallback;
}

}  // namespace

extern const DialogTemplate kSetupSecurityTemplate{"IDD_SETUP_SECURITY", "Watermark", 250, 194, "Tahoma", 8,
                                            kSecurityControls};

CSetupSecurity::CSetupSecurity() : CSetupPage(kSetupSecurityTemplate, kSecuritySpecs) {
  // The handlers below use s without capturing it. That compiles only because s is a reference
  // bound to an object that lives as long as the program; a local copy would have to be captured.
  SecuritySettings& s = g_securitySettings;
  auto box = [this](int id) { return static_cast<QAbstractButton*>(Control(id)); };
  auto edit = [this](int id) { return static_cast<QLineEdit*>(Control(id)); };
  // The signals clicked, textEdited and activated come from the user's actions and not from values
  // set by code, so filling the page does not run these handlers.
  connect(box(kCapture), &QAbstractButton::clicked, this, [this](bool on) {
    s.watermarkEnabledCapture = on;
    ApplyEnabling();
  });
  connect(box(kPlay), &QAbstractButton::clicked, this, [this](bool on) {
    s.watermarkEnabledPlay = on;
    ApplyEnabling();
  });
  connect(box(kUseAlpha), &QAbstractButton::clicked, this, [this](bool on) {
    s.useAlphaIfItExists = on;
    ApplyEnabling();
  });
  connect(box(kMovement), &QAbstractButton::clicked, this, [this](bool on) {
    s.moveWatermark = on;
    // The direction on show is stored along with the flag, so movement starts with what the list
    // displays even if the user never touched the list.
    s.watermarkMoveStyle = std::max(0, Choice(kDirection));
    ApplyEnabling();
  });
  connect(box(kDynamic), &QAbstractButton::clicked, this, [this](bool on) {
    s.dynamicWatermark = on;
    // Both times are taken from the edits as they stand when the box is clicked; text that is not
    // a number leaves the stored time alone.
    s.watermarkDynamicOnSeconds = NumberOr(Text(kOnTime), s.watermarkDynamicOnSeconds);
    s.watermarkDynamicOffSeconds = NumberOr(Text(kOffTime), s.watermarkDynamicOffSeconds);
    ApplyEnabling();
  });
  connect(box(kInvertAlpha), &QAbstractButton::clicked, this, [this](bool on) {
    s.invertAlpha = on;
    // The invert flag is an argument of the load, so a change needs the file loaded again. The
    // "Use Alpha Channel" box above only stores its flag.
    LoadBitmap();
    ApplyEnabling();
  });
  connect(edit(kX), &QLineEdit::textEdited, this, [](const QString& t) { s.watermarkX = NumberOr(t, s.watermarkX); });
  connect(edit(kY), &QLineEdit::textEdited, this, [](const QString& t) { s.watermarkY = NumberOr(t, s.watermarkY); });
  connect(edit(kOnTime), &QLineEdit::textEdited, this,
          [](const QString& t) { s.watermarkDynamicOnSeconds = NumberOr(t, s.watermarkDynamicOnSeconds); });
  connect(edit(kOffTime), &QLineEdit::textEdited, this,
          [](const QString& t) { s.watermarkDynamicOffSeconds = NumberOr(t, s.watermarkDynamicOffSeconds); });
  connect(List(kDirection), &QComboBox::activated, this, [](int index) { s.watermarkMoveStyle = index; });
  connect(Slider(kTransparency), &QSlider::valueChanged, this, [this](int value) {
    // Unlike the other signals, valueChanged also fires when code moves the slider. Until the page
    // is created such a move must not overwrite the stored transparency.
    if (!IsCreated()) return;
    s.watermarkTransparency = std::clamp(value, 0, 100);
    SetText(kTransparencyLabel, QString::asprintf("Transparency: %d%%", s.watermarkTransparency));
  });
  connect(box(kBrowse), &QAbstractButton::clicked, this, [this] { Browse(); });
}

// Codes 1 to 3 are failures, while 4 is a bitmap that loaded but is larger than advised. An
// unknown code gives an empty string, which clears the info text.
QString CSetupSecurity::ResultText(int result) {
  switch (result) {
    case 0: return QStringLiteral("Watermark file loaded okay");
    case 1: return QStringLiteral("Watermark file doesnt exist");
    case 2: return QStringLiteral("Watermark file didnt load");
    case 3: return QStringLiteral("Watermark file is not 24 or 32 bits");
    case 4:
      return QStringLiteral(
          "The watermark bitmap should be no larger than 300 x 300 pixels. It will play, but place undue stress on the "
          "system");
    default: return {};
  }
}

void CSetupSecurity::OnInitDialog() {
  const SecuritySettings& s = g_securitySettings;
  SetChecked(kCapture, s.watermarkEnabledCapture);
  SetChecked(kPlay, s.watermarkEnabledPlay);
  SetText(kBitmap, QString::fromStdU16String(s.watermarkFilename));
  SetChecked(kUseAlpha, s.useAlphaIfItExists);
  SetChecked(kInvertAlpha, s.invertAlpha);
  const int transparency = std::clamp(s.watermarkTransparency, 0, 100);
  {
    // The blocker keeps the slider's handler from running while the page is being filled; the
    // label is set by hand further down.
    const QSignalBlocker quiet(Slider(kTransparency));
    Slider(kTransparency)->setValue(transparency);
  }
  // Counting the stored value as already loaded keeps the first timer tick from loading the bitmap
  // when nobody has moved the slider.
  m_loadedTransparency = transparency;
  SetText(kTransparencyLabel, QString::asprintf("Transparency: %d%%", transparency));
  SetText(kX, QString::number(s.watermarkX));
  SetText(kY, QString::number(s.watermarkY));
  SetChecked(kMovement, s.moveWatermark);
  SetChoice(kDirection, std::clamp(s.watermarkMoveStyle, 0, 3));
  SetChecked(kDynamic, s.dynamicWatermark);
  SetText(kOnTime, QString::number(s.watermarkDynamicOnSeconds));
  SetText(kOffTime, QString::number(s.watermarkDynamicOffSeconds));
  SetText(kInfo, QStringLiteral("Specify a 24 bit or 32 bit (with alpha) bitmap (.bmp) file to act as a watermark. "
                                "The bitmap should be no bigger than 300 x 300 pixels."));
  // This has to follow the SetChecked calls, since it reads the boxes and not the settings.
  ApplyEnabling();
  m_timer.start(1000, this);
}

// The bitmap controls need at least one of capture and play. Invert also needs "Use Alpha
// Channel", so with play on and alpha off it stays grey. The times and the direction depend only
// on their own boxes, even when both watermark modes are off.
void CSetupSecurity::ApplyEnabling() {
  const bool on = Checked(kCapture) || Checked(kPlay);
  for (const int id : {kBitmap, kX, kY, kUseAlpha, kBrowse, kTransparencyLabel, kTransparency}) Enable(id, on);
  Enable(kInvertAlpha, on && Checked(kUseAlpha));
  Enable(kOnTime, Checked(kDynamic));
  Enable(kOffTime, Checked(kDynamic));
  Enable(kDirection, Checked(kMovement));
}

// Works from the controls and not from the settings, so a path just chosen can be tried before OK
// stores it. The loader takes a fraction: 40 on the slider is passed as 0.4.
void CSetupSecurity::LoadBitmap() {
  const std::u16string path = Text(kBitmap).left(255).toStdU16String();
  const int transparency = std::clamp(Slider(kTransparency)->value(), 0, 100);
  const int result = LoadWatermarkFile(path.c_str(), Checked(kInvertAlpha), transparency / 100.0);
  // This is recorded whatever the result, and before the warning. Otherwise a file that cannot be
  // read would be tried again, with another warning, at every tick.
  m_loadedTransparency = transparency;
  SetText(kInfo, ResultText(result));
  // Code 4 is left out because that bitmap does load; the info text alone mentions its size.
  if (result >= 1 && result <= 3) UserWarning(u"Watermark file: %s : could not be read", path.c_str());
}

void CSetupSecurity::Browse() {
  char16_t path[260] = {};
  const std::u16string current = Text(kBitmap).left(255).toStdU16String();
  // At most 255 units go into a zeroed array of 260, so the path always ends in a null.
  std::copy(current.begin(), current.end(), path);
  if (!UserFileDialog(u"Select a 24 bit or 32 bit bitmap to be used as a watermark", path, u"bmp", u"Bmp (*.bmp)|*.bmp||",
                      true))
    return;
  // The edit must be set first, because LoadBitmap takes its path from there. The settings get the
  // new path only in OnOK.
  SetText(kBitmap, QString::fromStdU16String(path));
  LoadBitmap();
}

void CSetupSecurity::OnTimerTick() {
  // Several moves within one second cost a single load, with the value at the tick. A slider
  // dragged away and back between two ticks costs none.
  if (Slider(kTransparency)->value() == m_loadedTransparency) return;
  LogMessage("Load watermark");
  LoadBitmap();
}

void CSetupSecurity::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer.timerId()) OnTimerTick();
  CSetupPage::timerEvent(event);
}

void CSetupSecurity::OnOK() {
  SecuritySettings& s = g_securitySettings;
  s.watermarkEnabledCapture = Checked(kCapture);
  s.watermarkEnabledPlay = Checked(kPlay);
  const std::u16string path = Text(kBitmap).left(255).toStdU16String();
  // Clearing the whole array first removes the tail of a longer old path and leaves the null after
  // the new one. The path is cut to 255 units, so the array needs room for at least 256.
  std::fill(std::begin(s.watermarkFilename), std::end(s.watermarkFilename), u'\0');
  std::copy(path.begin(), path.end(), s.watermarkFilename);
  s.useAlphaIfItExists = Checked(kUseAlpha);
  s.invertAlpha = Checked(kInvertAlpha);
  s.watermarkTransparency = std::clamp(Slider(kTransparency)->value(), 0, 100);
  s.watermarkX = NumberOr(Text(kX), s.watermarkX);
  s.watermarkY = NumberOr(Text(kY), s.watermarkY);
  s.moveWatermark = Checked(kMovement);
  s.watermarkMoveStyle = std::max(0, Choice(kDirection));
  s.dynamicWatermark = Checked(kDynamic);
  s.watermarkDynamicOnSeconds = NumberOr(Text(kOnTime), s.watermarkDynamicOnSeconds);
  s.watermarkDynamicOffSeconds = NumberOr(Text(kOffTime), s.watermarkDynamicOffSeconds);
  // An empty path means no bitmap was named, so nothing is loaded and no warning appears.
  if (!path.empty()) LoadBitmap();
}
