// Precompiled once for each GUI library: the standard headers every library gets and the
// Qt Widgets headers most GUI sources include (each costs seconds of parsing).
#pragma once

#include "cmake/LibraryPch.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>
