// The splash screen shown while the program starts: the skin folder's "Splash screen.bmp"
// with white as its transparent colour, modeless, and its status line (control 1205),
// which each start-up step sets. After every new text the window comes back on top.
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class CSplashScreen : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kStatusTextId = 1205;

  explicit CSplashScreen(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  const char* GetName() const override { return "CSplashScreen"; }

  /// Shows a step's text and brings the window back on top.
  void SetStatusText(const QString& text);
  QString StatusText() const;
};
