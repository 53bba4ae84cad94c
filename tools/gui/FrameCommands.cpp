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
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/frame/MainFrameLayout.h"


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
