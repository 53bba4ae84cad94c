#include "gui/draw/X11Windows.h"

#include <QGuiApplication>

#include <cstdlib>

#include <xcb/xcb.h>

namespace {

xcb_connection_t* ProgramConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

bool X11WindowsInUse() { return ProgramConnection() != nullptr; }

bool X11Sync() {
  xcb_connection_t* connection = ProgramConnection();
  if (connection == nullptr) return false;
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  std::free(reply);
  return reply != nullptr;
}

int X11ChildWindowCount(WId window) {
  xcb_connection_t* connection = ProgramConnection();
  if (connection == nullptr || window == 0) return -1;
  xcb_generic_error_t* error = nullptr;
  xcb_query_tree_reply_t* reply =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, xcb_window_t(window)), &error);
  std::free(error);
  if (reply == nullptr) return -1;
  const int count = xcb_query_tree_children_length(reply);
  std::free(reply);
  return count;
}
