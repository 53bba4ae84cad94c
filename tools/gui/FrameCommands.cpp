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
//                 [--toolbar 0|1] [--size WxH] [--quillon-mode] [--record-free BYTES]
//                 [--fps N] [--record-format F] [--cache-threads N]
//       builds the program's main frame (offscreen unless a display is given) with a
//       private settings folder and base folder, the generated skins and an edit engine
//       (with the native project P open in the track view, else a new project at N fps),
//       the record drive taken to have BYTES free (else the media store's), video
//       recorded in format F ("videoRecordFormat"), starts its worker threads (N cache
//       threads, 2 unless given, at most 40), and runs the script: one
//       step a line,
//         key K[,K...]     presses and releases keys (Alt, Down, Return, Escape, Space,
//                          Ctrl+X, Shift+1, a letter or a digit) over the frame
//         command ID       posts a command to the frame's router
//         select ID        a menu's selection of a command (its help line)
//         wait MS          moves the program's clock on, the frame's timers ticking
//         tick ID [N]      moves the clock on by N (1) periods of the frame's timer ID
//                          (1010, 1011, 1014, 1017), every timer due ticking
//         recording on|off whether the frame takes the engine to be recording
//         dialog           opens a dialog ("Orvix Field") with a text field over the frame
//         field            prints "field 'TEXT'", the dialog's text field
//         enddialog        closes the dialog ("dialog closed")
//         waitfield N      waits (real time, 30 s at most) until the field holds N characters
//         waitkey          waits (real time, 30 s at most) until a special key is queued
//         sleep MS         lets MS milliseconds of real time pass, serving events (keys
//                          another program sends meanwhile), the clock standing
//         click X Y        a left click at the frame's point
//         resize WxH       the frame's new size
//         layout           prints the placed windows ("NAME LEFT TOP RIGHT BOTTOM")
//         monitors         prints "monitors N", as the frame counted the screens
//         pane N           prints the status bar's pane N
//         shot PNG         saves the frame's picture
//         drag X1 Y1 X2 Y2 [shift|ctrl|ctrl+shift] [right]
//                          presses the left (or right) button over the track view at
//                          (X1, Y1), moves to (X2, Y2) in ten steps and releases there
//         middle-drag X Y DY N
//                          N moves of the middle button by DY pixels from (X, Y)
//         drop X Y FILE... drops the files (a "text/uri-list") at the track view's point
//         scrollers N [0|1] shows N strips under the track view (with the video strip)
//         dump view        "view start S end E width W play P fixed F" (samples)
//         dump selection   one "selected TRACK START LENGTH NAME" line a selected clip
//         dump clips       one "clip TRACK START LENGTH NAME" line a clip
//         dump strips      one "strip SLOT y Y height H video|audio" line a strip
//         answer TEXT      the answer to the next question (yes, no, a button number
//                          of a box, a time "HH:MM:SS:FF" or cancel)
//         close            closes the frame as the user does
//         new              File New: a new project of the default size with a generated
//                          name; prints "new PATH" or "new failed"
//         open P           opens the native project P (its lock decides read-only; a
//                          name without a folder is looked for on the media devices'
//                          project lists); prints "open PATH" and "read-only 0|1", or
//                          "open failed"
//         save             File Save; prints "save ok" or "save failed"
//         save-as P        Save As to P; prints "save-as PATH" and "read-only 0|1", or
//                          "save-as failed"
//         dump workers     the worker threads, one line each, then "paused N" and
//                          "tracks N"
//       Points of drag, middle-drag and drop are the track view's own. --media DIR makes
//       DIR the media device of drive M: (dropped files are media only on a device). --tracks N
//       starts the new project with N audio tracks (and a video track with --video 1).
//       Prints "posted ID" for every command, "action ID NAME" for every action the
//       commands dispatch, "special KEY" for every special key, and the log lines.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QImage>
#include <QTest>

#include <algorithm>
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
#include "engines/GenericActionHandler.h"
#include "engines/VMachine.h"
#include <QDragEnterEvent>
#include "gui/frame/TrackViewArea.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include <QMimeData>
#include <QUrl>
#include "gui/frame/MainFrameLayout.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/MessagePreFilter.h"
#include "gui/frame/SpecialKeys.h"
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

/// A mouse event of the track view's widget (buttons held as given).
void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers, int x, int y) {
  const QPointF local(x, y);
  QMouseEvent e(type, local, w->mapToGlobal(local), button, held, modifiers);
  QApplication::sendEvent(w, &e);
}

bool FrameGatherClip(const Ptr<VClip>& clip, int32_t, int32_t);
thread_local std::vector<Ptr<VClip>>* t_frameClips = nullptr;
bool FrameGatherClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_frameClips != nullptr) t_frameClips->push_back(clip);
  return true;
}

long long RoundedSamples(const SAMPLE64& t) { return t.IsDefined() ? std::llround(t.GetSamples()) : -1; }

void DumpTrackClips(EditEngine& edit, bool selectedOnly) {
  for (int32_t i = 0; i < edit.GetTrackCount(); ++i) {
    const Ptr<VTrack> track = edit.GetTrack(i);
    if (!track) continue;
    std::vector<Ptr<VClip>> clips;
    t_frameClips = &clips;
    track->ForEachClip(&FrameGatherClip, 0, 0);
    t_frameClips = nullptr;
    for (const Ptr<VClip>& c : clips) {
      if (selectedOnly && !c->IsSelected()) continue;
      std::printf("%s %d %lld %lld %s\n", selectedOnly ? "selected" : "clip", int(i), RoundedSamples(c->GetStart()),
                  RoundedSamples(c->GetDuration()), plat::Utf16ToUtf8(c->GetName()).c_str());
    }
  }
}

template <typename Settle>
void RunTrackViewStep(TrackViewArea& area, EditEngine& edit, const std::string& verb, std::istringstream& words,
                      const Settle& settle) {
  CTrackView& view = area.View();
  QWidget* w = view.Widget();
  // Points are read against the drawn timeline: wait for its first drawing.
  if (!QTest::qWaitFor([&view] { return view.Drawer() && view.Drawer()->IsReady(); }, 10000))
    std::printf("the track view was not drawn\n");
  if (verb == "drag") {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    words >> x1 >> y1 >> x2 >> y2;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::MouseButton button = Qt::LeftButton;
    for (std::string extra; words >> extra;) {
      if (extra == "shift") modifiers |= Qt::ShiftModifier;
      else if (extra == "ctrl") modifiers |= Qt::ControlModifier;
      else if (extra == "ctrl+shift") modifiers |= Qt::ControlModifier | Qt::ShiftModifier;
      else if (extra == "right") button = Qt::RightButton;
    }
    SendMouse(w, QEvent::MouseButtonPress, button, button, modifiers, x1, y1);
    for (int k = 1; k <= 10; ++k)
      SendMouse(w, QEvent::MouseMove, Qt::NoButton, button, modifiers, x1 + (x2 - x1) * k / 10, y1 + (y2 - y1) * k / 10);
    SendMouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, modifiers, x2, y2);
    settle();
  } else if (verb == "middle-drag") {
    int x = 0, y = 0, dy = 0, n = 0;
    words >> x >> y >> dy >> n;
    SendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, x, y);
    SendMouse(w, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier, x, y);
    for (int k = 0; k <= std::clamp(n, 0, 1000); ++k)
      SendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, Qt::NoModifier, x, y + dy * k);
    SendMouse(w, QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, Qt::NoModifier, x, y + dy * n);
    SendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, x, y + dy * n);
    settle();
  } else if (verb == "drop") {
    int x = 0, y = 0;
    words >> x >> y;
    QList<QUrl> urls;
    for (std::string file; words >> file;) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
    QMimeData data;
    data.setUrls(urls);
    // The enter makes the view the drop's target, as a real drag over it does.
    QDragEnterEvent enter(QPoint(x, y), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent e(QPointF(x, y), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    std::printf("drop %s\n", enter.isAccepted() ? "accepted" : "refused");
    settle();
  } else if (verb == "scrollers") {
    int n = 0, video = 0;
    words >> n >> video;
    std::printf("scrollers %s\n", area.ShowScrollers(n, video != 0) ? "made" : "refused");
    settle();
  } else {
    std::string what;
    words >> what;
    if (what == "view") {
      const CTrackView::ViewState v = view.GetViewState();
      std::printf("view start %lld end %lld width %lld play %lld fixed %d\n", RoundedSamples(v.start),
                  RoundedSamples(v.end), RoundedSamples(v.width), RoundedSamples(v.play), v.fixedPlayHead ? 1 : 0);
      std::printf("view start-tc %s\n", plat::Utf16ToUtf8(v.start.ToString(true)).c_str());
    } else if (what == "selection" || what == "clips") {
      DumpTrackClips(edit, what == "selection");
    } else if (what == "strips") {
      for (const CScrollerWindow::Strip& strip : area.Scrollers().Strips())
        std::printf("strip %d y %d height %d %s\n", strip.slot, strip.y, strip.height, strip.video ? "video" : "audio");
    } else {
      std::printf("dump: unknown %s\n", what.c_str());
    }
  }
}

}  // namespace

int FrameToolCommand(QApplication& application, const std::vector<std::string>& args) {
  std::string project, script, shot;
  int userMode = 1, width = 800, height = 600, newTracks = 0;
  std::string mediaFolder;
  bool video = true, toolbar = false, quillonMode = false;
  int64_t recordFree = -1;
  int fps = 25, recordFormat = 0;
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
    } else if (a == "--media" && more) {
      mediaFolder = args[++i];
    } else if (a == "--tracks" && more) {
      newTracks = std::clamp(std::atoi(args[++i].c_str()), 0, 128);
    } else if (a == "--cache-threads" && more) {
      cacheThreads = std::atoi(args[++i].c_str());
    } else if (a == "--quillon-mode") {
      quillonMode = true;
    } else if (a == "--record-free" && more) {
      recordFree = std::atoll(args[++i].c_str());
    } else if (a == "--fps" && more) {
      fps = std::atoi(args[++i].c_str());
    } else if (a == "--record-format" && more) {
      recordFormat = std::atoi(args[++i].c_str());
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
  // The media store over the private base folder: dropped files become media.
  SetConfigCommandLine(u"-NOMEDIATHREAD");
  if (!mediaFolder.empty()) {
    // The folder becomes the media device of drive M: (files dropped from it are media).
    if (!plat::DriveTable::Get().SetMapping('M', fs::absolute(mediaFolder).string())) {
      std::fprintf(stderr, "orvix-guitool frame: cannot use %s as the media drive\n", mediaFolder.c_str());
      return 2;
    }
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Media");
    if (!device->Format()) std::printf("the media drive was not formatted\n");
  }
  Ptr<DataSourceManager> store(new DataSourceManager());
  SetDataSourceManager(store);
  store->Startup(Ptr<VProgressDisplay>());
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  int status = 0;
  {
    EditEngine edit;
    EditEngine::Install(&edit);
    InstallTimelineViews(edit);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Frame";
    info->frameRateNumerator = fps;
    info->frameRateDenominator = 1;
    g_videoSettings.videoRecordFormat = recordFormat;
    if (!project.empty()) {
      if (!OpenNativeProject(edit, NativeToProgramPath(project))) {
        std::fprintf(stderr, "orvix-guitool frame: cannot open %s\n", project.c_str());
        status = 1;
      }
    } else if (newTracks > 0) {
      edit.NewProject(video, uint32_t(newTracks));
    } else {
      edit.NewProject(info);
    }
    Ptr<QuillonContext> context;
    if (project.empty()) {
      // Dropped files are used where they lie, as the native project's context allows.
      context = new QuillonContext(&edit);
      const std::u16string path = NativeToProgramPath((work / "Frame.quillon").string());
      context->SetProjectPath(path);
      edit.SetProjectPath(path.c_str());
      edit.SetProjectContext(Ptr<VContext>(context));
      store->SetContext(Ptr<VContext>(context));
    }
    FramePrintedActions printed;
    bool recording = false;
    std::unique_ptr<QDialog> fieldDialog;
    QLineEdit* field = nullptr;
    Actions::GetInstance().AddMediator(&printed);
    // The program's handler of the view actions (zoom, pick-up, locate), as in the program.
    CGenericActionHandler handler;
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
      if (recordFree >= 0) frame->SetRecordSpaceSource([recordFree] { return std::optional<int64_t>(recordFree); });
      frame->SetRecordingSource([&recording] { return recording; });
      frame->show();
      if (!QTest::qWaitForWindowExposed(frame.get())) std::printf("the frame was not shown\n");
      TrackViewArea* area = ShowTrackView(edit);
      // The zoom and pick-up actions reach the window's track view.
      if (area != nullptr) SetGlobalUIPointers(nullptr, &edit, nullptr, &area->View(), Ptr<VMachine>());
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
        } else if (verb == "tick") {
          int id = 0, n = 1;
          words >> id;
          if (!(words >> n)) n = 1;
          const int period = id == int(CMainFrame::kPlayHeadTimer)  ? CMainFrame::kPlayHeadMs
                             : id == int(CMainFrame::kEngineTimer)  ? CMainFrame::kEngineMs
                             : id == int(CMainFrame::kStatusTimer)  ? CMainFrame::kStatusMs
                             : id == int(CMainFrame::kRampTimer)    ? RampDownStepper::kStepMs
                                                                    : 0;
          if (period == 0 || n < 1 || n > 100000) {
            std::fprintf(stderr, "orvix-guitool frame: tick 1010|1011|1014|1017 [N]\n");
            status = 2;
          } else {
            for (int k = 0; k < n; ++k) {
              clock.AdvanceMilliseconds(period);
              frame->DeliverDue();
              QApplication::processEvents();
            }
          }
        } else if (verb == "recording") {
          std::string on;
          words >> on;
          recording = on == "on";
          std::printf("recording %s\n", recording ? "on" : "off");
        } else if (verb == "dialog") {
          fieldDialog = std::make_unique<QDialog>(frame.get());
          fieldDialog->setWindowTitle(QStringLiteral("Orvix Field"));
          fieldDialog->resize(300, 80);
          field = new QLineEdit(fieldDialog.get());
          field->setObjectName(QStringLiteral("field"));
          field->setGeometry(10, 10, 280, 30);
          fieldDialog->show();
          fieldDialog->activateWindow();
          field->setFocus();
          if (!QTest::qWaitForWindowExposed(fieldDialog.get())) std::printf("the dialog was not shown\n");
          settle();
          std::printf("dialog open\n");
        } else if (verb == "field") {
          std::printf("field '%s'\n", field != nullptr ? field->text().toUtf8().constData() : "");
        } else if (verb == "enddialog") {
          field = nullptr;
          fieldDialog.reset();
          frame->activateWindow();
          frame->WorkArea()->setFocus();
          settle();
          std::printf("dialog closed\n");
        } else if (verb == "waitfield" || verb == "waitkey") {
          int n = 0;
          words >> n;
          const bool met = QTest::qWaitFor([&] {
            if (verb == "waitkey") return TheSpecialKeyQueue().Count() > 0;
            return field != nullptr && field->text().size() >= n;
          }, 30000);
          std::printf("%s %s\n", verb.c_str(), met ? "met" : "timed out");
        } else if (verb == "sleep") {
          int ms = 0;
          words >> ms;
          QElapsedTimer elapsed;
          elapsed.start();
          while (elapsed.elapsed() < std::clamp(ms, 0, 60000)) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(10);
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
          // A name without a folder is a bare project file name, looked for on the devices.
          a.text = path.find('/') == std::string::npos ? plat::Utf8ToUtf16(path) : NativeToProgramPath(path);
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
        } else if (verb == "dump" && words.str().find(" workers") != std::string::npos) {
          std::string what;
          words >> what;
          if (frame->Workers() != nullptr) {
            std::printf("%stracks %d\n", frame->Workers()->Dump().c_str(), int(edit.GetTrackCount()));
          } else {
            std::fprintf(stderr, "orvix-guitool frame: cannot dump %s\n", what.c_str());
            status = 2;
          }
        } else if (verb == "drag" || verb == "middle-drag" || verb == "drop" || verb == "dump" ||
                   verb == "scrollers") {
          if (area == nullptr || area->View().Widget() == nullptr) {
            std::printf("no track view: %s not done\n", verb.c_str());
            continue;
          }
          RunTrackViewStep(*area, edit, verb, words, settle);
        } else if (verb == "answer") {
          // The next question's answer (yes, no, a button number, a time text).
          std::string answer;
          words >> answer;
          ui.PushAnswer(plat::Utf8ToUtf16(answer));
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
    SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
    if (frame) frame->CloseWithoutQuestion();
    frame.reset();
    store->SetContext(Ptr<VContext>());
    application.removeEventFilter(&filter);
    Actions::GetInstance().RemoveMediator(&printed);
    EditEngine::Install(nullptr);
  }
  EditEngineStudio::Install(nullptr);
  store->StopScanThread();
  SetDataSourceManager(Ptr<DataSourceManager>());
  store.Release();
  SetConfigCommandLine(u"");
  if (!mediaFolder.empty()) plat::DriveTable::Get().ClearMapping('M');
  SetGlobalUI(nullptr);
  logdetail::SetRingWriter(nullptr);
  InstallClock(nullptr);
  fs::remove_all(work, ec);
  return status;
}
