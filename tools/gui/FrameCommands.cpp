// orvix-guitool layout and frame: the main window's layout rules, and the real main
// window driven by a script.
//
//   orvix-guitool layout --user-mode M --video 0|1 --toolbar 0|1 --scrollers 0|1
//                 --client WxH [--desktop WxH] [--started] [--dual-monitor-setting 0|1]
//                 [--right-monitor] [--drag WxH]
//       one line a window the main window places in that view mode, in the order
//       placed: "NAME LEFT TOP RIGHT BOTTOM" (the track view in the frame's client
//       coordinates, the others in the display window's). --started lays out as after
//       the start-up project opened (with large scrollers); the desktop is the client's
//       size unless given, and with --desktop the line "monitors N" follows; --drag
//       prints "frame LEFT TOP RIGHT BOTTOM", where a drag of the frame to W x H is held.
//   orvix-guitool frame [--project P] [--script FILE] [--shot PNG] [--user-mode M] [--video 0|1]
//                 [--toolbar 0|1] [--size WxH] [--quillon-mode] [--cache-threads N]
//       builds the program's main frame (offscreen unless a display is given) with a
//       private settings folder and base folder, the generated skins and an edit engine
//       (with the native project P open in the track view), starts its worker threads
//       (N cache threads, 2 unless given, at most 40), and runs the script: one
//       step a line,
//         key K[,K...]     presses and releases keys (Alt, Down, Return, Escape, Space,
//                          Ctrl+X, Shift+1, a letter or a digit) over the frame
//         command ID       posts a command to the frame's router
//         select ID        a menu's selection of a command (its help line)
//         wait MS          moves the program's clock on, the frame's timers ticking
//         click X Y        a left click at the frame's point
//         resize WxH       the frame's new size
//         layout           prints the placed windows ("NAME LEFT TOP RIGHT BOTTOM")
//         monitors         prints "monitors N", as the frame counted the screens
//         pane N           prints the status bar's pane N
//         shot PNG         saves the frame's picture
//         close            closes the frame as the user does
//         new              File New: a new project of the default size with a generated
//                          name; prints "new PATH" or "new failed"
//         open P           opens the native project P (its lock decides read-only);
//                          prints "open PATH" and "read-only 0|1", or "open failed"
//         save             File Save; prints "save ok" or "save failed"
//         save-as P        Save As to P; prints "save-as PATH" and "read-only 0|1", or
//                          "save-as failed"
//         dump workers     the worker threads, one line each, then "paused N" and
//                          "tracks N"
//       Prints "posted ID" for every command, "action ID NAME" for every action the
//       commands dispatch, "special KEY" for every special key, and the log lines.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionMacros.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "formats/project/QuillonContext.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/VirtualKeys.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/GuiSession.h"
#include "gui/frame/MainFrameLayout.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/MessagePreFilter.h"
#include "gui/views/TimelineViews.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"


namespace {

bool ParseSize(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  char* end = nullptr;
  width = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  if (end != text.c_str() + x) return false;
  height = static_cast<int>(std::strtol(text.c_str() + x + 1, &end, 10));
  return *end == '\0' && width > 0 && height > 0 && width <= 100000 && height <= 100000;
}

bool ParseFlag(const std::string& text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

}  // namespace

int LayoutToolCommand(QApplication&, const std::vector<std::string>& args) {
  FrameLayoutInputs in;
  in.dialogBarHeight = 28;
  bool haveClient = false, haveDesktop = false, haveDrag = false;
  int dragWidth = 0, dragHeight = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == "--started") {
      in.scrollers = ScrollerForm::Large;
    } else if (a == "--right-monitor") {
      in.startOnLeft = false;
    } else if (!hasValue) {
      ok = false;
    } else if (a == "--user-mode") {
      char* end = nullptr;
      in.userMode = static_cast<int>(std::strtol(args[++i].c_str(), &end, 10));
      ok = *end == '\0' && in.userMode >= 0 && in.userMode <= 5;
    } else if (a == "--video") {
      ok = ParseFlag(args[++i], in.inVideoMode);
    } else if (a == "--toolbar") {
      ok = ParseFlag(args[++i], in.viewEditingToolBar);
    } else if (a == "--scrollers") {
      ok = ParseFlag(args[++i], in.usingScrollers);
    } else if (a == "--dual-monitor-setting") {
      ok = ParseFlag(args[++i], in.useDualMonitorIfThere);
    } else if (a == "--client") {
      ok = haveClient = ParseSize(args[++i], in.clientWidth, in.clientHeight);
    } else if (a == "--desktop") {
      ok = haveDesktop = ParseSize(args[++i], in.desktop.right, in.desktop.bottom);
    } else if (a == "--drag") {
      ok = haveDrag = ParseSize(args[++i], dragWidth, dragHeight);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "orvix-guitool layout: cannot use \"%s\"\n", a.c_str());
      return 2;
    }
  }
  if (!haveClient) {
    std::fprintf(stderr, "orvix-guitool layout: --client WxH is needed\n");
    return 2;
  }
  if (!haveDesktop) in.desktop = LayoutRect{0, 0, in.clientWidth, in.clientHeight};
  in.dualMonitor = IsDualMonitor(in.desktop.Width(), in.desktop.Height());
  const FrameLayout layout = LayoutWindows(in);
  for (const FramePlacement& p : layout.placed) {
    std::printf("%s %d %d %d %d\n", FrameWindowName(p.window), p.rect.left, p.rect.top, p.rect.right, p.rect.bottom);
  }
  if (haveDesktop) std::printf("monitors %d\n", in.dualMonitor ? 2 : 1);
  if (haveDrag) {
    const LayoutRect held =
        SizingRect(LayoutRect{0, 0, dragWidth, dragHeight}, SizingArea(in.desktop, in.dualMonitor, in.startOnLeft));
    std::printf("frame %d %d %d %d\n", held.left, held.top, held.right, held.bottom);
  }
  return 0;
}

namespace {

namespace fs = std::filesystem;

bool EchoFrameLogLine(int, int, const char* line, std::size_t length) {
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == '\n') ++start;
  if (start < text.size()) std::printf("log: %s\n", text.c_str() + start);
  std::fflush(stdout);
  return false;
}

/// Prints every action the commands dispatch.
class FramePrintedActions : public ActionsMediator {
 public:
  void OnAction(Ptr<Action> action) override {
    const ActionTableEntry* row = GetMacroFromAction(action->GetActionId());
    std::printf("action %d %s\n", int(action->GetActionId()),
                row != nullptr && row->name != nullptr ? plat::Utf16ToUtf8(plat::WideView(row->name)).c_str() : "?");
    std::fflush(stdout);
  }
};

/// One key of a script ("Ctrl+X", "Shift+1", "Alt", "Down", "a").
bool FrameKey(const std::string& name, int& qtKey, Qt::KeyboardModifiers& modifiers) {
  std::string rest = name;
  modifiers = Qt::NoModifier;
  for (const auto& [prefix, modifier] : {std::pair<std::string, Qt::KeyboardModifier>{"Ctrl+", Qt::ControlModifier},
                                         {"Shift+", Qt::ShiftModifier}, {"Alt+", Qt::AltModifier}}) {
    while (rest.rfind(prefix, 0) == 0 && rest.size() > prefix.size()) {
      modifiers |= modifier;
      rest = rest.substr(prefix.size());
    }
  }
  static const std::vector<std::pair<std::string, int>> kNamed = {
      {"Alt", Qt::Key_Alt},       {"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},         {"Left", Qt::Key_Left},
      {"Right", Qt::Key_Right},   {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Return},  {"Escape", Qt::Key_Escape},
      {"Space", Qt::Key_Space},   {"Tab", Qt::Key_Tab},       {"Delete", Qt::Key_Delete}, {"F1", Qt::Key_F1},
  };
  for (const auto& [n, k] : kNamed) {
    if (rest == n) {
      qtKey = k;
      return true;
    }
  }
  if (rest.size() != 1) return false;
  const char c = rest[0];
  if (c >= 'a' && c <= 'z') qtKey = Qt::Key_A + (c - 'a');
  else if (c >= 'A' && c <= 'Z') qtKey = Qt::Key_A + (c - 'A');
  else if (c >= '0' && c <= '9' && (modifiers & Qt::ShiftModifier)) qtKey = "!@#$%^&*()"[c == '0' ? 9 : c - '1'];
  else qtKey = static_cast<unsigned char>(c);
  return true;
}

}  // namespace

int FrameToolCommand(QApplication& application, const std::vector<std::string>& args) {
  std::string project, script, shot;
  int userMode = 1, width = 800, height = 600;
  bool video = true, toolbar = false, quillonMode = false;
  int cacheThreads = MainFrameWorkers::kDefaultCacheThreads;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--project" && more) {
      project = args[++i];
    } else if (a == "--script" && more) {
      script = args[++i];
    } else if (a == "--shot" && more) {
      shot = args[++i];
    } else if (a == "--user-mode" && more) {
      userMode = std::atoi(args[++i].c_str());
    } else if (a == "--video" && more) {
      video = args[++i] == "1";
    } else if (a == "--toolbar" && more) {
      toolbar = args[++i] == "1";
    } else if (a == "--size" && more) {
      if (!ParseSize(args[++i], width, height)) return 2;
    } else if (a == "--cache-threads" && more) {
      cacheThreads = std::atoi(args[++i].c_str());
    } else if (a == "--quillon-mode") {
      quillonMode = true;
    } else if (a != "--offscreen") {
      std::fprintf(stderr, "orvix-guitool frame: cannot use \"%s\"\n", a.c_str());
      return 2;
    }
  }
  // A private settings folder and base folder, the generated skins, the program's clock.
  std::error_code ec;
  const fs::path work = fs::temp_directory_path() / ("orvix-frame-" + std::to_string(::getpid()));
  fs::create_directories(work / "config", ec);
  ::setenv("QUILLON_CONFIG_DIR", (work / "config").c_str(), 1);
  SetConfigApp(nullptr);
  SetCompanyName();
  SetBaseDirectory(NativeToProgramPath((work / "base").string()).c_str());
  CreateStartUpFolders();
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  LoadSkinsConfig();
  g_globalSetupSettings.userMode = userMode;
  g_globalSetupSettings.inVideoMode = video;
  g_editorSettings.viewEditingToolBar = toolbar ? 1 : 0;
  ManualClock clock;
  InstallClock(&clock);
  logdetail::SetRingWriter(&EchoFrameLogLine);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  int status = 0;
  {
    EditEngine edit;
    EditEngine::Install(&edit);
    InstallTimelineViews(edit);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Frame";
    if (!project.empty()) {
      if (!OpenNativeProject(edit, NativeToProgramPath(project))) {
        std::fprintf(stderr, "orvix-guitool frame: cannot open %s\n", project.c_str());
        status = 1;
      }
    } else {
      edit.NewProject(info);
    }
    FramePrintedActions printed;
    Actions::GetInstance().AddMediator(&printed);
    MessagePreFilter filter;
    application.installEventFilter(&filter);
    MainFrameOptions options;
    options.frameWidth = width;
    options.frameHeight = height;
    options.quillonMode = quillonMode;
    auto frame = std::make_unique<CMainFrame>(QStringLiteral("Orvix ZET v2.0.2"), options);
    frame->SetClockDriven(true);
    std::string refusal;
    if (status == 0 && !frame->Create(nullptr, &refusal)) {
      std::fprintf(stderr, "orvix-guitool frame: %s\n", refusal.c_str());
      status = 1;
    }
    if (status == 0) {
      frame->SetClockDriven(true);
      frame->Router()->SetPostObserver([](uint32_t message, int id) {
        if (message == CommandRouter::kWmCommand) std::printf("posted %d\n", id);
        std::fflush(stdout);
      });
      frame->SetSpecialKeyHandler([](int key, bool ctrl, bool shift) {
        std::printf("special %d%s%s\n", key, ctrl ? " ctrl" : "", shift ? " shift" : "");
      });
      frame->show();
      if (!QTest::qWaitForWindowExposed(frame.get())) std::printf("the frame was not shown\n");
      ShowTrackView(edit);
      frame->SetStartUpProjectOpen(true);
      frame->SetCacheThreadCount(cacheThreads);
      frame->StartUpProject(false);
      frame->LayoutWindows();
      frame->activateWindow();
      QApplication::processEvents();
      std::vector<std::string> lines;
      if (!script.empty()) {
        std::ifstream in(script);
        if (!in) {
          std::fprintf(stderr, "orvix-guitool frame: cannot read %s\n", script.c_str());
          status = 1;
        }
        for (std::string line; std::getline(in, line);) lines.push_back(line);
      }
      const auto settle = [] {
        for (int i = 0; i < 5; ++i) {
          QApplication::processEvents();
          QTest::qWait(10);
        }
      };
      const auto save = [&frame, &status, &settle](const std::string& path) {
        // The frame loop draws in real time: wait until the status bar is drawn.
        const bool drawn = QTest::qWaitFor([&] {
          const QImage p = frame->grab().toImage();
          const QRgb c = p.pixel(5, p.height() - 10);
          return c != qRgb(38, 40, 46) && c != qRgb(0, 0, 0);
        }, 10000);
        if (!drawn) std::printf("the status bar was not drawn\n");
        settle();
        QTest::qWait(300);
        if (!frame->grab().toImage().save(QString::fromStdString(path))) status = 1;
      };
      for (const std::string& raw : lines) {
        std::istringstream words(raw);
        std::string verb;
        words >> verb;
        if (verb.empty() || verb[0] == '#') continue;
        if (frame == nullptr || !frame->isVisible()) {
          if (verb != "close") std::printf("the frame is closed: %s not done\n", verb.c_str());
          continue;
        }
        if (verb == "key") {
          std::string list;
          words >> list;
          std::stringstream keys(list);
          for (std::string k; std::getline(keys, k, ',');) {
            int qt = 0;
            Qt::KeyboardModifiers modifiers;
            if (!FrameKey(k, qt, modifiers)) {
              std::fprintf(stderr, "orvix-guitool frame: unknown key %s\n", k.c_str());
              status = 2;
              continue;
            }
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame->WorkArea();
            QTest::keyClick(target, Qt::Key(qt), modifiers);
            settle();
          }
        } else if (verb == "command" || verb == "select") {
          int id = 0;
          words >> id;
          if (verb == "command") frame->Router()->PostCommand(id); else frame->Router()->PostMenuSelect(id, 0);
          settle();
        } else if (verb == "wait") {
          int ms = 0;
          words >> ms;
          for (int t = 0; t < ms; t += 10) {
            clock.AdvanceMilliseconds(10);
            frame->DeliverDue();
            QApplication::processEvents();
          }
        } else if (verb == "click") {
          int x = 0, y = 0;
          words >> x >> y;
          QWidget* under = frame->childAt(x, y) ? frame->childAt(x, y) : frame.get();
          QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(frame.get(), QPoint(x, y)));
          settle();
        } else if (verb == "resize") {
          std::string size;
          words >> size;
          int w = 0, h = 0;
          if (ParseSize(size, w, h)) frame->resize(w, h);
          settle();
        } else if (verb == "layout") {
          for (const FramePlacement& p : frame->CurrentLayout().placed)
            std::printf("%s %d %d %d %d\n", FrameWindowName(p.window), p.rect.left, p.rect.top, p.rect.right,
                        p.rect.bottom);
        } else if (verb == "monitors") {
          std::printf("monitors %d\n", frame->IsDualMonitor() ? 2 : 1);
        } else if (verb == "pane") {
          int n = 0;
          words >> n;
          CStatusBarDialog* bar = frame->StatusBar();
          std::printf("pane %d %s\n", n, bar != nullptr ? plat::Utf16ToUtf8(bar->GetPaneText(n)).c_str() : "");
        } else if (verb == "shot") {
          std::string path;
          words >> path;
          save(path);
        } else if (verb == "new") {
          if (frame->RunFrameCommand(FrameCommand::NewProject, {})) {
            std::printf("new %s\n", plat::ToNativePath(std::u16string_view(edit.GetProjectPath())).c_str());
          } else {
            std::printf("new failed\n");
          }
        } else if (verb == "open" || verb == "save-as") {
          std::string path;
          std::getline(words >> std::ws, path);
          FrameCommandArgs a;
          a.text = NativeToProgramPath(path);
          a.flag1 = verb == "open";
          const bool done =
              frame->RunFrameCommand(verb == "open" ? FrameCommand::OpenProjectByName : FrameCommand::SaveProjectAs, a);
          if (done) {
            std::printf("%s %s\nread-only %d\n", verb.c_str(), plat::ToNativePath(std::u16string_view(edit.GetProjectPath())).c_str(),
                        edit.IsProjectReadOnly() ? 1 : 0);
          } else {
            std::printf("%s failed\n", verb.c_str());
          }
        } else if (verb == "save") {
          std::printf("save %s\n", frame->RunFrameCommand(FrameCommand::SaveProject, {}) ? "ok" : "failed");
        } else if (verb == "dump") {
          std::string what;
          words >> what;
          if (what == "workers" && frame->Workers() != nullptr) {
            std::printf("%stracks %d\n", frame->Workers()->Dump().c_str(), int(edit.GetTrackCount()));
          } else {
            std::fprintf(stderr, "orvix-guitool frame: cannot dump %s\n", what.c_str());
            status = 2;
          }
        } else if (verb == "close") {
          frame->close();
          settle();
          std::printf("frame %s\n", frame->isVisible() ? "open" : "closed");
        } else {
          std::fprintf(stderr, "orvix-guitool frame: unknown step %s\n", verb.c_str());
          status = 2;
        }
        std::fflush(stdout);
      }
      if (!shot.empty() && frame->isVisible()) save(shot);
    }
    if (frame) frame->CloseWithoutQuestion();
    frame.reset();
    application.removeEventFilter(&filter);
    Actions::GetInstance().RemoveMediator(&printed);
    EditEngine::Install(nullptr);
  }
  EditEngineStudio::Install(nullptr);
  SetGlobalUI(nullptr);
  logdetail::SetRingWriter(nullptr);
  InstallClock(nullptr);
  fs::remove_all(work, ec);
  return status;
}
