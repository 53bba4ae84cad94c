#include "gui/draw/GuiEnvironment.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "gui/draw/Assets.h"
#include "gui/draw/GuiFonts.h"

namespace {

bool ConnectUnix(const std::string& path, bool abstract) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a 0 byte
  if (path.size() + offset >= sizeof(address.sun_path)) {
    close(fd);
    return false;
  }
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  close(fd);
  return ok;
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  bool ok = false;
  for (addrinfo* a = list; a != nullptr && !ok; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    close(fd);
  }
  freeaddrinfo(list);
  return ok;
}

}  // namespace

bool DisplayAvailable(std::string* reason) {
  auto say = [reason](const std::string& text) {
    if (reason != nullptr) *reason = text;
    return false;
  };
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr && *platform != 0) {
    const std::string_view name(platform);
    if (name.starts_with("offscreen") || name.starts_with("minimal")) return true;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) return say("DISPLAY is not set");
  // [host]:number[.screen]
  const std::string text(display);
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return say("DISPLAY \"" + text + "\" is not a display name");
  const std::string host = text.substr(0, colon);
  int number = 0;
  std::size_t i = colon + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
    if (number > 65535 - 6000) return say("DISPLAY \"" + text + "\" is not a display name");
  }
  if (i == colon + 1 || (i < text.size() && text[i] != '.')) return say("DISPLAY \"" + text + "\" is not a display name");
  bool ok = false;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    ok = ConnectUnix(path, false) || ConnectUnix(path, true);
  } else if (host.front() == '/') {
    ok = ConnectUnix(text.substr(0, colon), false);  // a launchd-style socket path
  } else {
    ok = ConnectTcp(host, 6000 + number);
  }
  if (!ok) return say("the X display \"" + text + "\" does not answer");
  return true;
}

void PrepareGuiEnvironment(bool offscreen) {
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_SCALE_FACTOR", "1", 1);
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_FONT_DPI");
  setenv("FONTCONFIG_FILE", ProjectFontConfigFile().c_str(), 1);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (offscreen && (platform == nullptr || *platform == 0)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
}

void ApplyGuiDefaults(QApplication& application) {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) application.setStyle(style);
  application.setPalette(application.style()->standardPalette());
  application.setFont(MakePointFont("Tahoma", 8));
  const QImage icon = LoadNumberedIcon(kMainIconId);
  if (!icon.isNull()) application.setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}
