// What GUI tests share: they run on the offscreen platform with the project's fonts, on
// a manual clock (GuiTestClock), and check pictures into the build folder.
#pragma once

#include <QImage>
#include <QString>

#include "base/Clock.h"
#include "gui/draw/PictureCheck.h"

/// The clock every GUI test runs on; it moves only when a test moves it.
ManualClock& GuiTestClock();
/// Where a suite's pictures go: gui-pictures/SUITE in the build folder.
QString GuiPictureFolder(const QString& suite);
