/*
 * Prepares the process for Qt in three steps whose order matters: test the display, set the
 * environment, then style the finished application. The first two have to run before the
 * QApplication is constructed, because Qt reads these variables and the rounding policy at that
 * point.
 */
#include "gui/draw/GuiEnvironment.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>
#include <string_view>

#include <xcb/xcb.h>

#include "gui/draw/Assets.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/QtPixels.h"


bool DisplayAvailable(std::string* reason) {
  auto say = [reason](const std::string& text) {
    if (reason != nullptr) *reason = text;
    return false;
  };
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr && *platform != 0) {
    const std::string_view name(platform);
    // A prefix test, because Qt accepts options after the platform name, as in
    // "offscreen:key=value".
    if (name.starts_with("offscreen") || name.starts_with("minimal")) return true;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) return say("DISPLAY is not set");
  // Connect as Qt will (the same library, the same authorisation), and let go at once.
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  // xcb_connect does not return null on failure; the error is read from the connection, which must
  // be released in either case and not used afterwards.
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error != 0) return say("the X display \"" + std::string(display) + "\" cannot be opened");
  return true;
}

void PrepareGuiEnvironment(bool offscreen) {
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_SCALE_FACTOR", "1", 1);
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_FONT_DPI");
  setenv("FONTCONFIG_FILE", ProjectFontConfigFile().c_str(), 1);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A platform already named in the environment wins over the argument.
  if (offscreen && (platform == nullptr || *platform == 0)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
  DTexture::SetPictureReader(&ReadPictureFile);
}

void ApplyGuiDefaults(QApplication& application) {
  // create returns null for an unknown style, and the current one then stays; otherwise the
  // application takes ownership.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) application.setStyle(style);
  application.setPalette(application.style()->standardPalette());
  application.setFont(MakePointFont("Tahoma", 8));
  const QImage icon = LoadNumberedIcon(kMainIconId);
  if (!icon.isNull()) application.setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}
