// The program's main window. For now it holds an empty work area and a status line.
#pragma once

#include <QMainWindow>

class QLabel;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 1024;
  static constexpr int kDefaultHeight = 768;

  /// `caption`: the program's version caption, the window's title.
  explicit MainWindow(const QString& caption, QWidget* parent = nullptr);

  /// Shows `text` in the status line.
  void SetStatusText(const QString& text);
  /// The work area the views fill.
  QWidget* WorkArea() const { return centralWidget(); }

 private:
  QLabel* m_status = nullptr;
};
