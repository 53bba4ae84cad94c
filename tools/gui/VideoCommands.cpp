// orvix-guitool video, tcfield and calc: the video window's geometry, the locator
// strip's layout, the timecode entry field and the time calculator, driven through the
// program's own classes.
//
//   orvix-guitool video fit --frame WxH --area WxH --aspect N [--scan K]
//       the picture of a W x H frame fitted into the area by the display-aspect setting
//       N: "picture W H bars B" (B: the width of a side bar or the height of a top bar).
//   orvix-guitool video field --setting N --offset F [--playing]
//       the field shown with the field setting N (1, 2, 3 by position) at F (0 to 1) of
//       a frame: "field K".
//   orvix-guitool video locators --size PERMILLE --width W [--height H] [--count N]
//       the locator strip's slots for a usable width W (and a strip H high, 600 when
//       not given): "w h across rows", then "slots N" and, with --count N locators in the
//       first N slots, whether the end button is enabled and the first slot it scrolls to.
//   orvix-guitool tcfield --format F --keys K1,K2,... [--value TEXT] [--sign 0|1|2]
//                 [--rate RATE] [--validate] | --complete TEXT
//       types the keys into the timecode entry field (a digit, + - : . , Backspace,
//       Delete, Left, Right, Up, Down, Home, End, Return, Escape) and prints the text
//       after each key, then "committed TEXT" and "signed PTU"; --complete prints the
//       digit mask's completion of a typed text. F: hmsf, bars, feet35, feet16, hmsfs,
//       hmsfss, hfeet35, hfeet16 (or the format number); RATE: a frame-rate code name
//       ("25", "29.97DF", "30", "59.94DF", ...).
//   orvix-guitool calc --frames N --fps F --rate R [--unit secs|ms|frames|samples|bytes|beats]
//       the time calculator given N in the unit (frames by default) at F frames and R
//       samples a second: "SAMPLES MILLISECONDS HUNDREDTHS", then every field by name.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gui/views/CTimeCalculator.h"
#include "gui/views/SMPTEEdit.h"
#include "gui/views/VideoGeometry.h"
#include "platform/WinText.h"
#include "runtime/SmpteMask.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

std::string Option(const std::vector<std::string>& args, const std::string& name, const std::string& fallback = "") {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return fallback;
}

bool Flag(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& a : args)
    if (a == name) return true;
  return false;
}

bool ParseSize(const std::string& text, int* w, int* h) {
  return std::sscanf(text.c_str(), "%dx%d", w, h) == 2;
}

bool ParseVideoInt(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return end != nullptr && *end == 0;
}

int Fail(const char* message) {
  std::fprintf(stderr, "orvix-guitool: %s\n", message);
  return 1;
}

int VideoFit(const std::vector<std::string>& args) {
  int fw = 0, fh = 0, aw = 0, ah = 0;
  long long aspect = 0, scan = 0;
  if (!ParseSize(Option(args, "--frame"), &fw, &fh) || !ParseSize(Option(args, "--area"), &aw, &ah) ||
      !ParseVideoInt(Option(args, "--aspect", "0"), &aspect) || !ParseVideoInt(Option(args, "--scan", "0"), &scan))
    return 2;
  if (fw < 0 || fh < 0 || aw < 0 || ah < 0) return Fail("sizes are not negative");
  const FrameFit fit = FitFrameToRect(DRect{0, 0, aw, ah}, fw, fh, int(scan), int(aspect));
  std::printf("picture %d %d bars %d\n", fit.picture.Width(), fit.picture.Height(), fit.BarSize());
  return 0;
}

int VideoField(const std::vector<std::string>& args) {
  long long setting = 0;
  const double offset = std::atof(Option(args, "--offset", "0").c_str());
  if (!ParseVideoInt(Option(args, "--setting", "1"), &setting) || offset < 0 || offset >= 1.0) return 2;
  std::printf("field %d\n", ResolveField(int(setting), Flag(args, "--playing"), FieldByPosition(offset, 1.0)));
  return 0;
}

int VideoLocators(const std::vector<std::string>& args) {
  long long size = 0, width = 0, height = 600, count = 0;
  if (!ParseVideoInt(Option(args, "--size"), &size) || !ParseVideoInt(Option(args, "--width"), &width) ||
      !ParseVideoInt(Option(args, "--height", "600"), &height) || !ParseVideoInt(Option(args, "--count", "0"), &count))
    return 2;
  if (width < 0 || height < 0 || count < 0 || width > 100000 || height > 100000) return Fail("sizes out of range");
  const LocatorLayout layout = LayOutLocators(int(width), int(height), int(size), 0, GetTimeDisplayFormat());
  std::printf("%d %d %d %d\n", layout.width, layout.height, layout.across, layout.rows);
  std::printf("slots %d\n", layout.count);
  if (count > 0) {
    const int last = int(count) - 1;
    std::printf("end %s first %d\n", last >= layout.count ? "enabled" : "disabled", EndScrollFirst(last, 0, layout));
  }
  return 0;
}

int FormatCode(const std::string& name) {
  static const std::map<std::string, int> kFormats = {{"hmsf", 0},   {"bars", 1},    {"feet35", 2},  {"feet16", 3},
                                                      {"hmsfs", 4},  {"hmsfss", 5},  {"hfeet35", 6}, {"hfeet16", 7}};
  if (const auto it = kFormats.find(name); it != kFormats.end()) return it->second;
  long long n = -1;
  return ParseVideoInt(name, &n) && n >= 0 && n <= 7 ? int(n) : -1;
}

FRC RateCode(const std::string& name) {
  static const std::map<std::string, FRC> kRates = {
      {"23.98", kFrc2398}, {"24", kFrc24},         {"25", kFrc25},        {"29.97DF", kFrc2997DF},
      {"29.97", kFrc2997ND}, {"30DF", kFrc30DF},   {"30", kFrc30ND},      {"50", kFrc50},
      {"59.94DF", kFrc5994DF}, {"59.94", kFrc5994ND}, {"60DF", kFrc60DF}, {"60", kFrc60ND}};
  const auto it = kRates.find(name);
  return it != kRates.end() ? it->second : kFrcUndefined;
}

std::vector<std::string> SplitKeys(const std::string& text) {
  std::vector<std::string> keys;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A comma after a comma (or first) is the key ",".
    if (text[i] == ',' && !current.empty()) {
      keys.push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  if (!current.empty()) keys.push_back(current);
  return keys;
}

bool PressKey(SMPTEEdit& edit, const std::string& key) {
  static const std::map<std::string, Qt::Key> kNamed = {
      {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete}, {"Left", Qt::Key_Left},
      {"Right", Qt::Key_Right},         {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
      {"Home", Qt::Key_Home},           {"End", Qt::Key_End},       {"Return", Qt::Key_Return},
      {"Escape", Qt::Key_Escape}};
  if (const auto it = kNamed.find(key); it != kNamed.end()) {
    QTest::keyClick(&edit, it->second);
    return true;
  }
  if (key.size() == 1) {
    QTest::keyClick(&edit, key[0]);
    return true;
  }
  return false;
}

int TcField(const std::vector<std::string>& args) {
  const int format = FormatCode(Option(args, "--format", "hmsf"));
  if (format < 0) return Fail("unknown --format");
  const std::string rate = Option(args, "--rate", "25");
  const FRC code = RateCode(rate);
  if (code == kFrcUndefined) return Fail("unknown --rate");
  g_pTimeDomain->SetFRC(code);
  SetTimeDisplayFormat(format);
  if (const std::string typed = Option(args, "--complete"); !typed.empty() || Flag(args, "--complete")) {
    std::printf("%s\n", plat::Utf16ToUtf8(SmpteMask::NormaliseText(plat::NarrowToUtf16(typed))).c_str());
    return 0;
  }
  long long sign = 0;
  if (!ParseVideoInt(Option(args, "--sign", "0"), &sign) || sign < 0 || sign > 2) return 2;
  SMPTEEdit edit;
  edit.resize(240, 30);
  edit.show();
  SAMPLE64 start(int64_t(0));
  if (const std::string value = Option(args, "--value"); !value.empty()) {
    std::u16string text = plat::NarrowToUtf16(value);
    std::u16string plain = text;
    if (!plain.empty() && (plain[0] == u'+' || plain[0] == u'-')) plain.erase(0, 1);
    if (!ValidateTimeString(plain.c_str())) return Fail("--value is not a time in the format");
    start.FromString(plain.c_str());
    edit.SetValue(int(sign), start);
    if (!text.empty() && text[0] == u'-') edit.SetSignMode(SMPTEEdit::kNegative);
    if (!text.empty() && text[0] == u'+') edit.SetSignMode(SMPTEEdit::kPositive);
    edit.selectAll();
  } else {
    edit.SetValue(int(sign), start);
  }
  if (Flag(args, "--validate")) edit.SetValidate(true);
  edit.setFocus();
  for (const std::string& key : SplitKeys(Option(args, "--keys"))) {
    if (!PressKey(edit, key)) return Fail("unknown key");
    std::printf("%s %s%s\n", key.c_str(), edit.text().toUtf8().constData(), edit.IsValid() ? "" : " invalid");
  }
  edit.ParseText();
  edit.Commit();
  std::printf("committed %s\n", plat::Utf16ToUtf8(std::u16string(u"") + (edit.GetSignMode() == SMPTEEdit::kNegative ? u"-" : edit.GetSignMode() == SMPTEEdit::kPositive ? u"+" : u"") + edit.GetCommittedValue().ToString()).c_str());
  std::printf("signed %lld\n", static_cast<long long>(edit.SignedPtu()));
  return 0;
}

int Calc(const std::vector<std::string>& args) {
  long long input = 0, fps = 25, rate = 48000;
  if (!ParseVideoInt(Option(args, "--frames", Option(args, "--value", "0")), &input) ||
      !ParseVideoInt(Option(args, "--fps", "25"), &fps) || !ParseVideoInt(Option(args, "--rate", "48000"), &rate))
    return 2;
  const FRC code = RateCode(std::to_string(fps));
  if (code == kFrcUndefined) return Fail("unknown --fps");
  if (!IsValidSampleRate(int32_t(rate))) return Fail("unsupported --rate");
  g_pTimeDomain->SetFRC(code);
  g_pTimeDomain->SetSampleRate(int32_t(rate));
  static const std::map<std::string, int> kUnits = {
      {"secs", CTimeCalculator::kSecsRadio},       {"ms", CTimeCalculator::kMillisecsRadio},
      {"frames", CTimeCalculator::kFramesRadio},   {"samples", CTimeCalculator::kSamplesRadio},
      {"bytes", CTimeCalculator::kBytesRadio},     {"beats", CTimeCalculator::kBeatsRadio}};
  const auto unit = kUnits.find(Option(args, "--unit", "frames"));
  if (unit == kUnits.end()) return Fail("unknown --unit");
  CTimeCalculator calculator;
  calculator.OnInitDialog();
  static_cast<QRadioButton*>(calculator.Control(unit->second))->setChecked(true);
  static_cast<QLineEdit*>(calculator.Control(CTimeCalculator::kInputId))->setText(QString::number(input));
  calculator.OnCalculate();
  const auto field = [&](int id) { return static_cast<QLineEdit*>(calculator.Control(id))->text().toStdString(); };
  std::printf("%s %s %s\n", field(CTimeCalculator::kSamplesId).c_str(), field(CTimeCalculator::kMillisecondsId).c_str(),
              field(CTimeCalculator::kHundredthsId).c_str());
  std::printf("seconds %s frames %s bytes %s\n", field(CTimeCalculator::kSecondsId).c_str(),
              field(CTimeCalculator::kFramesId).c_str(), field(CTimeCalculator::kBytesId).c_str());
  return 0;
}

}  // namespace

int VideoToolCommand(QApplication&, const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "fit") return VideoFit(rest);
  if (args[0] == "field") return VideoField(rest);
  if (args[0] == "locators") return VideoLocators(rest);
  return 2;
}

int TcFieldToolCommand(QApplication&, const std::vector<std::string>& args) { return TcField(args); }

int CalcToolCommand(QApplication&, const std::vector<std::string>& args) { return Calc(args); }
