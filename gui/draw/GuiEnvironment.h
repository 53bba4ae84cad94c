// What every GUI process sets up around its QApplication: the display check, the
// project's fonts, 96 dots per inch without high-density scaling, and the look.
#pragma once

#include <string>

class QApplication;

/// Whether a window can be shown: the offscreen or minimal platform was asked for, or
/// the X display named by DISPLAY accepts a connection (with its authorisation). Otherwise `reason` (when given)
/// says why not. Qt ends the process when its display cannot be opened, so this is asked
/// before the application object is made.
bool DisplayAvailable(std::string* reason = nullptr);
/// Before the QApplication: high-density scaling off, the project's fontconfig file,
/// and, when `offscreen`, the offscreen platform (unless another one is named); textures
/// read picture files through Qt's readers.
void PrepareGuiEnvironment(bool offscreen);
/// After the QApplication: the fixed style, the default dialog font (Tahoma 8) and the
/// program's icon.
void ApplyGuiDefaults(QApplication& application);
