/*
 * Turns the command line into one plain struct of switches, and writes the view settings that two
 * of them ask for into the profile. Plain flags go through the settings' own parser, while those
 * carrying a number or a folder are cut out of the raw text by the helpers here. Reading changes
 * no setting: the profile is touched only when WriteViewModeSwitches gets the result.
 */
#include "gui/frame/StartupSwitches.h"

#include <atomic>

#include "base/Log.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"

namespace {

std::atomic<int> g_highDefinitionMode{-1};

bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

/// Whether a word of the line starts with `prefix`; `rest` gets what follows the prefix
/// in that word (the first such word).
bool SwitchWord(const std::u16string& line, std::u16string_view prefix, std::u16string* rest) {
  // A hit inside a word moves the search on by one character, so "x-WIDTH5 -WIDTH720" yields
  // "720". The match is case-sensitive, and `rest` stays as it was when no word fits.
  for (std::size_t at = line.find(prefix); at != std::u16string::npos; at = line.find(prefix, at + 1)) {
    if (at != 0 && !Blank(line[at - 1])) continue;
    std::size_t end = at + prefix.size();
    while (end < line.size() && !Blank(line[end])) ++end;
    if (rest != nullptr) *rest = line.substr(at + prefix.size(), end - at - prefix.size());
    return true;
  }
  return false;
}

/// The leading decimal digits of `text` (at most 9 of them), or 0.
int LeadingNumber(const std::u16string& text) {
  int value = 0;
  // Nine digits make at most 999999999, which an int holds. "1080p" gives 1080 and "p1080" gives
  // 0.
  for (std::size_t i = 0; i < text.size() && i < 9 && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = value * 10 + (text[i] - u'0');
  return value;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

}  // namespace

StartupSwitches StartupSwitches::FromCommandLine() {
  StartupSwitches s;
  s.orvix = ConfigCommandLineHasSwitch(u"-ORVIX");
  s.ravel = ConfigCommandLineHasSwitch(u"-RAVEL");
  s.quillonMode = ConfigCommandLineHasSwitch(u"-QUILLONMODE");
  s.standardDefinition = ConfigCommandLineHasSwitch(u"-SD");
  s.barcode = ConfigCommandLineHasSwitch(u"-BARCODE");
  s.networkTest = ConfigCommandLineHasSwitch(u"-NetworkTest");
  s.startOnRightMonitor = ConfigCommandLineHasSwitch(u"-StartOnRightMonitor");
  const std::u16string line = ConfigCommandLineText();
  std::u16string rest;
  if (SwitchWord(line, u"-HEIGHT", &rest)) {
    s.frameHeight = LeadingNumber(rest);
    // `rest` is used again here, so the height has to be taken from it first. A -WIDTH without a
    // -HEIGHT is not looked at, and one without a usable number falls back to the height.
    s.frameWidth = SwitchWord(line, u"-WIDTH", &rest) ? LeadingNumber(rest) : s.frameHeight;
    if (s.frameWidth <= 0) s.frameWidth = s.frameHeight;
  }
  if (SwitchWord(line, u"-dcache", &rest)) {
    s.dvCacheGiven = true;
    s.dvCacheMiB = LeadingNumber(rest) > 0 ? LeadingNumber(rest) : 1024;
  }
  if (SwitchWord(line, u"-ccache", &rest)) {
    s.compressedCacheGiven = true;
    s.compressedCacheMiB = LeadingNumber(rest) > 0 ? LeadingNumber(rest) : 1024;
  }
  s.guixFolder = GuixFolderFromCommandLine(line);
  return s;
}

std::u16string GuixFolderFromCommandLine(const std::u16string& commandLine) {
  static constexpr std::u16string_view kKey = u"guixdir = \"";
  // Lower replaces single characters, so an offset found in this copy is also good in
  // `commandLine`, from which the folder is cut.
  std::u16string lower = commandLine;
  for (char16_t& c : lower) c = Lower(c);
  const std::size_t at = lower.find(kKey);
  if (at == std::u16string::npos || at == 0) return std::u16string();
  const std::size_t start = at + kKey.size();
  // The closing quote is looked for from the value's second character on.
  if (start + 1 > commandLine.size()) return std::u16string();
  const std::size_t close = commandLine.find(u'"', start + 1);
  if (close == std::u16string::npos) return std::u16string();
  return commandLine.substr(start, close - start);
}

void WriteViewModeSwitches(const StartupSwitches& switches) {
  const auto write = [](int userMode, bool video, bool caption, bool toolbar) {
    ConfigSection global(u"Global Setup");
    global.WriteInt(u"User Mode", userMode);
    global.WriteFlag(u"In Video Mode", video);
    global.WriteFlag(u"viewCaptionBar", caption);
    ConfigSection editor(u"Editor");
    editor.WriteInt(u"viewEditingToolBar", toolbar ? 1 : 0);
  };
  if (switches.orvix) {
    write(1, true, false, false);
    LogMessage("-ORVIX: the Orvix view mode");
  }
  // With both switches given, this second write replaces all four values of the first.
  if (switches.ravel) {
    write(3, false, true, true);
    LogMessage("-RAVEL: the Ravel view mode");
  }
}

int HighDefinitionVideoMode() { return g_highDefinitionMode.load(); }

void SetHighDefinitionVideoMode(int mode) { g_highDefinitionMode.store(mode); }
