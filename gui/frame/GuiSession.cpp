#include "gui/frame/GuiSession.h"

#include <QApplication>
#include <QSocketNotifier>

#include "base/Log.h"
#include "gui/dialogs/QuillonUI.h"
#include "gui/draw/GuiEnvironment.h"
#include "gui/frame/MainWindow.h"

int RunGuiSession(int& argc, char** argv, const std::u16string& caption, int wakeDescriptor) {
  PrepareGuiEnvironment(false);
  QApplication application(argc, argv);
  ApplyGuiDefaults(application);
  MainWindow window(QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size())));
  QSocketNotifier* wake = nullptr;
  if (wakeDescriptor >= 0) {
    wake = new QSocketNotifier(wakeDescriptor, QSocketNotifier::Read, &application);
    QObject::connect(wake, &QSocketNotifier::activated, &application, [&window] {
      LogMessage("Exit requested by a signal");
      window.close();
      QCoreApplication::quit();
    });
  }
  // Questions from anywhere in the program now open the program's dialogs over the window.
  QuillonUI ui;
  ui.SetMainWindow(&window);
  ui.Install();
  window.show();
  LogMessage("Main window shown on %s", QGuiApplication::platformName().toUtf8().constData());
  const int result = application.exec();
  ui.Uninstall();
  delete wake;
  return result;
}
