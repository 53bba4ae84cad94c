#include "gui/frame/MainWindow.h"

#include <QLabel>
#include <QStatusBar>

MainWindow::MainWindow(const QString& caption, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainFrame"));
  setWindowTitle(caption);
  auto* workArea = new QWidget(this);
  workArea->setObjectName(QStringLiteral("workArea"));
  workArea->setAutoFillBackground(true);
  QPalette palette = workArea->palette();
  palette.setColor(QPalette::Window, QColor(38, 40, 46));
  workArea->setPalette(palette);
  setCentralWidget(workArea);
  m_status = new QLabel(QStringLiteral("Ready"), this);
  m_status->setObjectName(QStringLiteral("statusText"));
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(m_status, 1);
  resize(kDefaultWidth, kDefaultHeight);
}

void MainWindow::SetStatusText(const QString& text) { m_status->setText(text); }
