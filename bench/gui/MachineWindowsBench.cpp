// The machine-control windows, each beside its peer in the same run:
// - the rack window with 32 face plates on its own 40 ms timer, offscreen, while the
//   rack's field tick moves every machine (all playing): the process's CPU use over the
//   run (target: under 5 % of one core above the peer), beside the same rack and field
//   ticks without the window. ORVIX_RACK_TICK_SECONDS sets each run's length (60 by
//   default).
// - loading a skin with a 1920 x 1080 background and its window shape cut from the
//   background's key colour (target: under 50 ms), beside Qt reading the same picture
//   and making its mask from the same colour (QImage::createMaskFromColor, as a region).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBitmap>
#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QTimer>

#include <QDateTime>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "control/machines/MachineControlApi.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/RackController.h"
#include "control/machines/VirtualController.h"
#include "gui/dialogs/CMFCGuixDialog.h"
#include "gui/dialogs/CMachineRackDlg.h"
#include "gui/draw/Assets.h"
#include "gui/draw/GuiEnvironment.h"
#include "runtime/AppFolders.h"

namespace {

namespace fs = std::filesystem;

/// The widgets' application, unless another benchmark made a plain one first.
QApplication* WidgetApp() {
  static int argc = 1;
  static char name[] = "orvix_gui_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    PrepareGuiEnvironment(true);
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int RackSeconds() {
  const char* env = std::getenv("ORVIX_RACK_TICK_SECONDS");
  const int s = env != nullptr ? std::atoi(env) : 60;
  return s > 0 ? s : 60;
}

/// A rack of 32 playing virtual controllers and its field tick every 20 ms.
struct BenchRack {
  BenchRack() {
    HalvanApiInitialise();
    HalvanApiSetPicturesFolder(NativeToProgramPath((fs::path(BuiltAssetFolder()) / "HalvanPics").string()));
    CMFCGuixDialog::SetDesktopRect(QRect(0, 0, 1920, 1080));
  }
  void Fill() {
    for (int i = 0; i < MachineControlGroup::kSlots; ++i) {
      Ptr<VMachine> m(new VirtualController());
      m->Reset();
      controller.AddMachineToRack(m);
      m->Play();
    }
  }
  /// Runs the event loop for `seconds` with the field tick; the CPU share of one core.
  double Run(int seconds) {
    int32_t tick = 0;
    QTimer field;
    QObject::connect(&field, &QTimer::timeout, [this, &tick] {
      controller.Rack()->ProcessTick(true, (tick & 1) != 0, 25, 1, false, 0, GetMillisecondTimeNow(), tick);
      ++tick;
    });
    field.start(20);
    // The window settles first (its first layout after showing).
    QTimer::singleShot(1000, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QElapsedTimer wall;
    const double cpu = ProcessCpuSeconds();
    wall.start();
    QTimer::singleShot(seconds * 1000, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return 100.0 * (ProcessCpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
  }
  static int64_t GetMillisecondTimeNow() { return QDateTime::currentMSecsSinceEpoch(); }

  RackController controller{nullptr};
};

void BM_RackWindowTick32_Offscreen(benchmark::State& state) {
  if (WidgetApp() == nullptr) {
    state.SkipWithError("another benchmark made an application without widgets");
    return;
  }
  for (auto _ : state) {
    BenchRack rack;
    auto window = std::make_unique<CMachineRackDlg>(&rack.controller);
    if (!window->Create(nullptr)) {
      state.SkipWithError("the rack window's skin is missing");
      return;
    }
    rack.Fill();
    window->show();
    state.counters["cpu_percent"] = rack.Run(RackSeconds());
    state.counters["plates"] = rack.controller.Rack()->GetMachineCount();
  }
}
BENCHMARK(BM_RackWindowTick32_Offscreen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RackFieldTicks32_NoWindow(benchmark::State& state) {
  if (WidgetApp() == nullptr) {
    state.SkipWithError("another benchmark made an application without widgets");
    return;
  }
  for (auto _ : state) {
    BenchRack rack;
    rack.Fill();
    state.counters["cpu_percent"] = rack.Run(RackSeconds());
  }
}
BENCHMARK(BM_RackFieldTicks32_NoWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A 1920 x 1080 background with rounded corners and a cut-out in the key colour, and a
/// full-screen skin naming it, in a folder of its own.
struct FullScreenSkin {
  FullScreenSkin() {
    folder = fs::temp_directory_path() / ("orvix-skinbench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    QImage back(1920, 1080, QImage::Format_RGB32);
    back.fill(QColor(46, 50, 58));
    for (int y = 0; y < 1080; ++y) {
      for (int x = 0; x < 1920; ++x) {
        const int cx = x < 40 ? 40 - x : x > 1879 ? x - 1879 : 0, cy = y < 40 ? 40 - y : y > 1039 ? y - 1039 : 0;
        const bool corner = cx * cx + cy * cy > 1600;
        const bool hole = (x - 1300) * (x - 1300) + (y - 400) * (y - 400) < 150 * 150;
        if (corner || hole) back.setPixel(x, y, 0xFFFF00FFu);
      }
    }
    picture = (folder / "full back.bmp").string();
    back.save(QString::fromStdString(picture));
    const std::u16string text =
        u"<PROJECT>\r\n{\r\n\t(VERSION)\t[1.1]\r\n}\r\n<WINDOW>\r\n{\r\n\t(POS) [0, 0, 100, 100]\r\n"
        u"\t(BACKGROUND IMG) \"full back.bmp\"\r\n\t(TRANSPARENT COL) [255, 0, 255]\r\n}\r\n";
    std::ofstream out(folder / "full.gix", std::ios::binary);
    out.put(char(0xFF)).put(char(0xFE));
    for (const char16_t c : text) out.put(char(c & 0xFF)).put(char(c >> 8));
  }
  ~FullScreenSkin() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  std::string picture;
};

void BM_SkinLoad1920x1080_WithShape(benchmark::State& state) {
  if (WidgetApp() == nullptr) {
    state.SkipWithError("another benchmark made an application without widgets");
    return;
  }
  CMFCGuixDialog::SetDesktopRect(QRect(0, 0, 1920, 1080));
  FullScreenSkin skin;
  CMFCGuixDialog dialog;
  dialog.SetPictureRoot(NativeToProgramPath(skin.folder.string()) + u"\\");
  dialog.SetSkinFile(u"full.gix");
  int rects = 0;
  for (auto _ : state) {
    if (!dialog.LoadSkin()) {
      state.SkipWithError("the skin did not load");
      return;
    }
    rects = dialog.mask().rectCount();
  }
  state.counters["region_rects"] = rects;
}
BENCHMARK(BM_SkinLoad1920x1080_WithShape)->Unit(benchmark::kMillisecond);

void BM_QtPictureAndMask1920x1080(benchmark::State& state) {
  if (WidgetApp() == nullptr) {
    state.SkipWithError("another benchmark made an application without widgets");
    return;
  }
  FullScreenSkin skin;
  int rects = 0;
  for (auto _ : state) {
    const QImage image(QString::fromStdString(skin.picture));
    const QImage mask = image.createMaskFromColor(0xFFFF00FFu, Qt::MaskOutColor);
    const QRegion region(QBitmap::fromImage(mask));
    rects = region.rectCount();
    benchmark::DoNotOptimize(rects);
  }
  state.counters["region_rects"] = rects;
}
BENCHMARK(BM_QtPictureAndMask1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
