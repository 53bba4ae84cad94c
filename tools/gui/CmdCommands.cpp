// orvix-guitool cmd: the main window's message map, and what a key does.
//
//   orvix-guitool cmd --all [--quillon-mode]
//       one line a command of the message map, of the menu and of the accelerator table
//       in force (menu and keys of 128, or of 129 with --quillon-mode), in id order:
//         ID NAME -> ACTION ARGS | KEYS | MENU PATH
//       NAME is the label of the command's string (after its line break), ACTION ARGS
//       what the command posts or does ("NONE" for one without a handler), KEYS its
//       accelerators and MENU PATH where the menu holds it ("-" for none).
//   orvix-guitool cmd --key K [--rate HZ] [--video 0|1] [--quillon-mode]
//       what key K ("Ctrl+Shift+H", "Alt+2", "Space", "Escape") does over the main window
//       of a project at HZ (48000) with eight audio tracks, after a video track with
//       --video 1: the special key and its plan, or the accelerator's command and the
//       action it posts now ("action NAME(ID) P1 P2 P3", the parameters' text forms).
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionMacros.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/MenuResource.h"
#include "gui/draw/VirtualKeys.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/MainFrameCommandTable.h"
#include "gui/frame/MainFrameMenus.h"
#include "gui/frame/SpecialFunctionKeys.h"
#include "gui/frame/SpecialKeys.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "platform/WinUser.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VideoTrack.h"

namespace {

namespace fs = std::filesystem;

// Digits and upper-case letters have virtual key codes equal to their ASCII codes, so those codes
// can be printed as characters. A code with no name here comes out as VK and its decimal number,
// so that a listing line still tells the keys apart.
std::string CmdVirtualKeyName(int vk) {
  using namespace win;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, char(vk));
  // Twelve function keys are named, counted from VK_F1: VK_F1 + 4 gives "F5", while VK_F1 + 12
  // falls through to the numeric form.
  if (vk >= VK_F1 && vk < VK_F1 + 12) return "F" + std::to_string(vk - VK_F1 + 1);
  switch (vk) {
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_DELETE: return "Delete";
    case VK_INSERT: return "Insert";
    case VK_BACK: return "Backspace";
    case VK_TAB: return "Tab";
    case VK_ADD: return "Num+";
    case VK_SUBTRACT: return "Num-";
    default: return "VK" + std::to_string(vk);
  }
}

std::string CmdAcceleratorName(const Accelerator& a) {
  std::string name;
  if (a.ctrl) name += "Ctrl+";
  if (a.shift) name += "Shift+";
  if (a.alt) name += "Alt+";
  // An accelerator with a character is named by that character in quotes and its virtual key is
  // left out. The quotes keep it apart from a virtual key of the same letter.
  if (a.character != 0) return name + "\"" + std::string(1, char(a.character)) + "\"";
  return name + CmdVirtualKeyName(a.virtualKey);
}

// Turns a menu item's text into a plain path element: the text ends at the tab, where menus put
// the shortcut, and the '&' mnemonic marks are dropped. "Save &As\tCtrl+A" becomes "Save As".
std::string CmdMenuText(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c == u'\t') break;
    if (c != u'&') out += plat::Utf16ToUtf8(std::u16string(1, c));
  }
  return out;
}

// Walks the menu depth first and passes the path so far down to each submenu, so a nested item
// ends up as "File > Export > Name". An item that opens a submenu gives only its text to the path.
// Ids of zero or less are not commands and are skipped.
void CmdCollectMenu(const MenuResource& menu, const std::string& path, std::map<int, std::string>& paths) {
  for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
    const std::string here = (path.empty() ? "" : path + " > ") + CmdMenuText(menu.GetMenuString(i));
    if (const std::shared_ptr<MenuResource> sub = menu.GetSubMenu(i)) {
      CmdCollectMenu(*sub, here, paths);
    } else if (const int id = menu.GetMenuItemID(i); id > 0 && paths.count(id) == 0) {
      // A command held by the menu in several places keeps the first path met in menu order.
      paths[id] = here;
    }
  }
}

// Gives the part of the command's string after its first line break: "Opens a project\nOpen"
// yields "Open". A command with no string and a string without a line break both yield "-".
std::string CmdLabel(int id) {
  const char16_t* text = CommandString(id);
  if (text == nullptr) return "-";
  const std::u16string s(text);
  const std::size_t cut = s.find(u'\n');
  return cut == std::u16string::npos ? "-" : plat::Utf16ToUtf8(s.substr(cut + 1));
}

/// A key of the command line: modifiers, then a named key or one character.
bool CmdParseKey(const std::string& text, int& vk, bool& ctrl, bool& shift, bool& alt, char16_t& character) {
  std::string rest = text;
  ctrl = shift = alt = false;
  // Goes round until a whole pass strips nothing, which lets the modifiers come in any order. With
  // "Shift+Ctrl+H" the first pass takes Shift+, the second Ctrl+, and the third finds only "H" and
  // ends the loop.
  for (bool again = true; again;) {
    again = false;
    for (const auto& [prefix, flag] : {std::pair<const char*, bool*>{"Ctrl+", &ctrl}, {"Shift+", &shift}, {"Alt+", &alt}}) {
      const std::string p(prefix);
      // The strict size test leaves at least one character as the key. A bare "Ctrl+" is therefore
      // not stripped, and is refused further down as a key of more than one character.
      if (rest.size() > p.size() && rest.compare(0, p.size(), p) == 0) {
        *flag = true;
        rest = rest.substr(p.size());
        again = true;
      }
    }
  }
  using namespace win;
  // The names are matched exactly, case included, so "space" is not found here and ends as an
  // unknown key.
  static const std::map<std::string, int> kNamed = {
      {"Space", VK_SPACE},   {"Tab", VK_TAB},         {"Return", VK_RETURN},  {"Enter", VK_RETURN},
      {"Escape", VK_ESCAPE}, {"Esc", VK_ESCAPE},      {"Left", VK_LEFT},      {"Right", VK_RIGHT},
      {"Delete", VK_DELETE}, {"Insert", VK_INSERT},   {"Backspace", VK_BACK}, {"Num+", VK_ADD},
      {"Num-", VK_SUBTRACT}, {"Num.", VK_DECIMAL},
  };
  // Named keys, function keys and number pad digits return with the character still 0; only
  // single-character keys set it.
  character = 0;
  if (const auto it = kNamed.find(rest); it != kNamed.end()) {
    vk = it->second;
    return true;
  }
  // The digit test lets a plain "F" pass on to the letters below. "F12" gives VK_F1 + 11, and
  // "F13" is refused.
  if (rest.size() >= 2 && rest[0] == 'F' && std::isdigit(static_cast<unsigned char>(rest[1]))) {
    const int n = std::atoi(rest.c_str() + 1);
    if (n < 1 || n > 12) return false;
    vk = VK_F1 + n - 1;
    return true;
  }
  if (rest.size() == 4 && rest.compare(0, 3, "Num") == 0 && std::isdigit(static_cast<unsigned char>(rest[3]))) {
    vk = VK_NUMPAD0 + (rest[3] - '0');
    return true;
  }
  if (rest.size() != 1) return false;
  char c = rest[0];
  // Letter case says nothing about Shift: "h" and "H" are the same key, and only a "Shift+" prefix
  // sets the flag.
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  // Indexed by the digit, this is the top row of a US keyboard with Shift held: "Shift+3" gives
  // the virtual key '3' with the character '#'.
  static const char kShifted[] = ")!@#$%^&*(";
  if (c >= '0' && c <= '9') {
    vk = c;
    character = shift ? char16_t(kShifted[c - '0']) : char16_t(c);
  } else if (c >= 'A' && c <= 'Z') {
    vk = c;
    character = char16_t(c);
  } else {
    // Qt's key codes for printable ASCII punctuation equal the characters, so the character can be
    // passed as a Qt key. The character itself stays as typed, with or without Shift.
    vk = VirtualKeyFromQt(int(static_cast<unsigned char>(c)));
    character = char16_t(c);
  }
  return true;
}

void CmdPrintActions(const std::vector<Ptr<Action>>& actions) {
  for (const Ptr<Action>& a : actions)
    if (a) std::printf("action %s\n", ActionText(*a).c_str());
}

}  // namespace

// Returns 0 on success, 1 when --all finds a command without a handler, and 2 for unusable
// arguments or an unknown key. It builds a whole project in memory because the action a command
// posts can depend on the current state.
int CmdToolCommand(QApplication&, const std::vector<std::string>& args) {
  bool all = false, quillon = false, video = false;
  std::string key;
  double rate = 48000.0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but comes last matches none of the branches with this test, and
    // is reported as unusable by the final one.
    const bool more = i + 1 < args.size();
    if (a == "--all") {
      all = true;
    } else if (a == "--quillon-mode") {
      quillon = true;
    } else if (a == "--key" && more) {
      key = args[++i];
    } else if (a == "--video" && more) {
      video = args[++i] == "1";
    } else if (a == "--rate" && more) {
      rate = std::atof(args[++i].c_str());
      // Written as a negated range so that NaN is refused too, as every comparison with it is
      // false. Text that is no number reads as 0 and is refused as well.
      if (!(rate >= 1000.0 && rate <= 384000.0)) {
        std::fprintf(stderr, "orvix-guitool cmd: a rate from 1000 to 384000 Hz\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "orvix-guitool cmd: cannot use \"%s\"\n", a.c_str());
      return 2;
    }
  }
  // True when both modes are asked for or neither is, as the two sides are then equal. An empty
  // --key value counts as no key.
  if (all == !key.empty()) {
    std::fprintf(stderr, "usage: orvix-guitool cmd --all | --key K [--rate HZ] [--video 0|1] [--quillon-mode]\n");
    return 2;
  }
  // A private settings folder, the program's clock, an edit engine with a project.
  std::error_code ec;
  // The process id in the name gives runs going on at the same time separate folders.
  const fs::path work = fs::temp_directory_path() / ("orvix-cmd-" + std::to_string(::getpid()));
  fs::create_directories(work / "config", ec);
  ::setenv("QUILLON_CONFIG_DIR", (work / "config").c_str(), 1);
  SetConfigApp(nullptr);
  SetCompanyName();
  SetBaseDirectory(NativeToProgramPath((work / "base").string()).c_str());
  CreateStartUpFolders();
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  // Set after the loads above, so that these two values hold whatever the loading left in them.
  g_globalSetupSettings.userMode = 1;
  g_globalSetupSettings.inVideoMode = false;
  ManualClock clock;
  InstallClock(&clock);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  int status = 0;
  {
    // Lives in an inner block so that the engine is destroyed while the studio adapter, the user
    // interface and the clock are still installed.
    EditEngine edit;
    EditEngine::Install(&edit);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Commands";
    info->sampleRateNumerator = int32_t(std::llround(rate));
    info->sampleRateDenominator = 1;
    edit.NewProject(info);
    // The video track is added before the audio tracks, which therefore move one place down with
    // --video 1.
    if (video) {
      Ptr<VTrack> track(new VideoTrack());
      track->SetName(u"Video");
      edit.AddTrack(track);
    }
    for (int i = 0; i < 8; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(plat::Utf8ToUtf16("Track " + std::to_string(i + 1)).c_str());
      edit.AddTrack(track);
    }
    MainFrameOptions options;
    options.quillonMode = quillon;
    auto frame = std::make_unique<CMainFrame>(QStringLiteral("Orvix ZET v2.0.2"), options);
    const int table = frame->AcceleratorResource();
    if (all) {
      std::map<int, std::string> paths;
      if (const std::shared_ptr<MenuResource> menu = MakeMainFrameMenu(quillon ? kAlternativeMenu : kStandardMenu))
        CmdCollectMenu(*menu, "", paths);
      std::map<int, std::vector<std::string>> keys;
      for (const Accelerator& a : AcceleratorTable(table)) keys[a.command].push_back(CmdAcceleratorName(a));
      std::set<int> ids;
      for (const int id : frame->MappedCommands()) ids.insert(id);
      // The menu's and accelerators' ids join the mapped ones, so a command that can be reached
      // but has no handler is listed and counted as missing. The set also gives the id order and
      // drops duplicates.
      for (const auto& [id, path] : paths) ids.insert(id);
      for (const auto& [id, k] : keys) ids.insert(id);
      int missing = 0;
      for (const int id : ids) {
        const std::string* what = frame->CommandDescription(id);
        if (what == nullptr) ++missing;
        std::string keyText;
        // Looking up an id without keys adds an empty list to the map; the loop runs over ids, so
        // this does not disturb it.
        for (const std::string& k : keys[id]) keyText += (keyText.empty() ? "" : ", ") + k;
        std::printf("%d %s -> %s | %s | %s\n", id, CmdLabel(id).c_str(), what != nullptr ? what->c_str() : "NONE",
                    keyText.empty() ? "-" : keyText.c_str(), paths.count(id) != 0 ? paths[id].c_str() : "-");
      }
      std::printf("commands %zu, without a handler %d\n", ids.size(), missing);
      if (missing != 0) status = 1;
    } else {
      int vk = 0;
      bool ctrl = false, shift = false, alt = false;
      char16_t character = 0;
      if (!CmdParseKey(key, vk, ctrl, shift, alt, character)) {
        std::fprintf(stderr, "orvix-guitool cmd: unknown key %s\n", key.c_str());
        status = 2;
      } else {
        KeyFilterInput in;
        in.virtualKey = vk;
        in.ctrl = ctrl;
        in.shift = shift;
        // Special keys are looked up before accelerators and win over them. The filter input is
        // given no Alt state, so a key with Alt skips this lookup and goes straight to the
        // accelerators.
        const int entry = alt ? -1 : SpecialKeyEntry(in);
        if (entry >= 0) {
          std::printf("key %s: special key %d%s%s\n", key.c_str(), vk, ctrl ? " ctrl" : "", shift ? " shift" : "");
          SpecialKeyContext context;
          context.sampleRate = rate;
          const SpecialKeyPlan plan = PlanSpecialFunctionKey(vk, ctrl, shift, context);
          if (!plan.known) std::printf("unknown key: logged, nothing done\n");
          if (plan.closeMenusFirst) std::printf("closes the drawn menu first when it has the focus\n");
          if (plan.command != 0) {
            const std::string* what = frame->CommandDescription(plan.command);
            std::printf("command %d %s -> %s\n", plan.command, CmdLabel(plan.command).c_str(),
                        what != nullptr ? what->c_str() : "NONE");
            // The action is made only to be printed; nothing here posts it. A plan can hold a
            // command and actions of its own, and both are then shown.
            if (const Ptr<Action> a = CommandAction(plan.command)) CmdPrintActions({a});
          }
          CmdPrintActions(plan.actions);
          if (!plan.note.empty()) std::printf("%s\n", plan.note.c_str());
        } else if (const int command = frame->AcceleratorCommand(vk, ctrl, shift, alt, character); command != 0) {
          const std::string* what = frame->CommandDescription(command);
          std::printf("key %s: command %d %s -> %s\n", key.c_str(), command, CmdLabel(command).c_str(),
                      what != nullptr ? what->c_str() : "NONE");
          // A null action has two readings: a posting command has nothing to post in the present
          // state, which is said, while for other commands the description above is the whole
          // answer.
          if (const Ptr<Action> a = CommandAction(command)) {
            CmdPrintActions({a});
          } else if (IsPostingCommand(command)) {
            std::printf("posts nothing now\n");
          }
        } else {
          std::printf("key %s: nothing (the window with the focus keeps it)\n", key.c_str());
        }
      }
    }
    // The window goes first, while the engine is still installed, and the engine is uninstalled
    // before the block's end destroys it.
    frame.reset();
    EditEngine::Install(nullptr);
  }
  // The installed pointers refer to locals of this function, so they are cleared before those
  // locals go away.
  EditEngineStudio::Install(nullptr);
  SetGlobalUI(nullptr);
  InstallClock(nullptr);
  fs::remove_all(work, ec);
  return status;
}
