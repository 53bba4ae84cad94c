// The main frame's commands of the macro, undo-history, media-management and VIR
// Uzuveva windows, and of the permanent log and the MJPEG quality:
//
//   32826 "&Add/Remove"    macro management; then the quick macros are read again
//   33927 "&Edit"          the macro picked from the macros folder in the macro editor
//   33928 "&New"           a new macro by name in the editor, put into the first free slot
//   258   "Macro Toolbox"  the macros bar, shown or closed
//   276   "Undo History"   the action history, shown or closed; it follows the undo list
//   34252 "Project &Name Display", 34265 "Clip Info Display"  the project name and the
//                          clips under the play head, in panels shown or closed
//   33900 "&Media and Project Management"  the media management dialog; then the
//                          "DataSource" settings are saved
//   32810 "View Permanent &Log"  the desktop's viewer on the permanent log, not waited for
//   34256 "M_JPEG Compression"   the MJPEG quality, 0 to 100, saved in "Video"
//   33938 "Fader Levels", 33937 "Effect Paramters"  the VIR Uzuveva panels, enabled only
//                          while a VIR Uzuveva card host reports a card (none here)
//
// The windows shown or closed by a command belong to the frame: one of each at most; a
// hidden one is made again.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CommandRouter;
class MainFrameCommands;
class QWidget;

using FrameCommandBinder = std::function<void(int id, std::string what, std::function<void()> handler)>;

/// Binds the commands above on `router` through `bind`; the windows are children of
/// `frame` and are told `commands` (the frame's drawing pause, title bar, console lights).
void BindToolWindowCommands(QWidget* frame, MainFrameCommands* commands, CommandRouter& router,
                            const FrameCommandBinder& bind);

/// What the frame does once the quick macros' slots changed (the Macros menu lists
/// them); empty: nothing.
void SetQuickMacrosChanged(std::function<void()> changed);

/// Starts the desktop's viewer on a file, by the viewer's full path with the file as its
/// one argument, never through a shell and never waited for. False when it could not
/// be started.
bool OpenWithDesktopViewer(const std::string& nativePath);
/// The program and arguments the viewer is started with, for tests (empty: start it).
/// The on-screen keyboard is started through it too, with an empty path.
void SetDesktopViewerStarter(std::function<bool(const std::string& program, const std::string& path)> starter);

/// The desktop's on-screen keyboards, by full path, in the order they are looked for.
inline const std::vector<std::string> kOnScreenKeyboards = {"/usr/bin/onboard", "/usr/bin/florence",
                                                             "/usr/bin/matchbox-keyboard"};
/// Starts the first of `programs` that is installed (executable), without arguments and
/// not waited for. None installed, or a failed start: a warning saying so, and false.
bool StartOnScreenKeyboard(const std::vector<std::string>& programs = kOnScreenKeyboards);
