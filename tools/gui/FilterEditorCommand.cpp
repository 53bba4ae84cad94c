// orvix-guitool filter-editor: the editor window of a VST 2 filter, opened as the Edit
// Filter command opens it (VFilter::ShowEditor through the opener the frame installs).
//
//   orvix-guitool filter-editor NAME [--folder DIR] [--twice] [--close] [--wait MS]
//                 [--shot PNG] [--offscreen]
//       loads the plug-in NAME (NAME.so of the VST folders, or of DIR) as a filter, asks
//       for its editor and serves events until the plug-in shows its own editor or the
//       slider window has taken its place (at most MS, 10000 by default). Prints
//         "editor native WxH shown 0|1 turns N" (the window's client size, whether the
//             plug-in put a window of its own into ours, its periodic turns so far), or
//         "editor sliders WxH sliders N",
//       then, with --twice, "windows N" (the editor windows on show after asking
//       again); with --close, closes the window and prints "closed open 0|1" (whether
//       the plug-in's editor is still open). --shot writes what the display shows of
//       the window (the plug-in's own drawing included) as PNG.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "effects/VSTAudioPluggin.h"
#include "gui/dialogs/GenericFilterEditor.h"
#include "gui/dialogs/NativeFilterEditor.h"

namespace {

int CountEditorWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && (qobject_cast<NativeFilterEditor*>(w) != nullptr || qobject_cast<GenericFilterEditor*>(w) != nullptr))
      ++n;
  }
  return n;
}

}  // namespace

int FilterEditorToolCommand(QApplication&, const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  const std::string name = args[0];
  std::string folder, shot;
  bool twice = false, close = false;
  int waitMs = 10000;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--folder" && more) folder = args[++i];
    else if (a == "--shot" && more) shot = args[++i];
    else if (a == "--wait" && more) waitMs = std::stoi(args[++i]);
    else if (a == "--twice") twice = true;
    else if (a == "--close") close = true;
    else if (a == "--offscreen") continue;
    else return 2;
  }
  if (!folder.empty()) VSTAudioPluggin::SetFolders({folder});
  Ptr<VSTAudioPluggin> filter(new VSTAudioPluggin());
  if (!filter->Load(name)) {
    std::fprintf(stderr, "orvix-guitool filter-editor: the VST plug-in %s does not load\n", name.c_str());
    return 1;
  }
  GenericFilterEditor::InstallAsFilterEditor(nullptr);
  filter->ShowEditor();

  // Served until the plug-in has shown its editor or the slider window stands instead.
  QElapsedTimer clock;
  clock.start();
  NativeFilterEditor* native = nullptr;
  GenericFilterEditor* sliders = nullptr;
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    native = NativeFilterEditor::Find(filter.get());
    sliders = GenericFilterEditor::Find(filter.get());
    if (sliders != nullptr && sliders->isVisible()) break;
    if (native != nullptr && native->IsEditorShown() && native->IdleTurns() >= 5) break;
    if (native == nullptr && sliders == nullptr) break;
    if (clock.elapsed() > waitMs) break;
    QTest::qWait(10);
  }
  QDialog* window = nullptr;
  if (sliders != nullptr && sliders->isVisible()) {
    window = sliders;
    std::printf("editor sliders %dx%d sliders %d\n", sliders->width(), sliders->height(), sliders->SliderCount());
  } else if (native != nullptr && native->isVisible()) {
    window = native;
    std::printf("editor native %dx%d shown %d turns %d\n", native->width(), native->height(),
                native->IsEditorShown() ? 1 : 0, native->IdleTurns());
  } else {
    std::printf("editor none\n");
  }
  if (twice) {
    filter->ShowEditor();
    QApplication::processEvents();
    std::printf("windows %d\n", CountEditorWindows());
  }
  if (!shot.empty() && window != nullptr) {
    QApplication::processEvents();
    const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
    if (picture.isNull() || !picture.save(QString::fromStdString(shot), "PNG")) {
      std::fprintf(stderr, "orvix-guitool filter-editor: cannot write %s\n", shot.c_str());
      return 1;
    }
  }
  if (close && window != nullptr) {
    window->close();
    QApplication::processEvents();
    std::printf("closed open %d\n", filter->IsNativeEditorOpen() ? 1 : 0);
  }
  std::fflush(stdout);
  // The windows go before the filter they hold.
  delete NativeFilterEditor::Find(filter.get());
  delete GenericFilterEditor::Find(filter.get());
  QApplication::processEvents();
  return 0;
}
