// Precompiled once for each GUI test program: GoogleTest and the standard headers every
// test program gets, and the Qt headers GUI tests include.
#pragma once

#include "cmake/TestPch.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTest>
#include <QWidget>
