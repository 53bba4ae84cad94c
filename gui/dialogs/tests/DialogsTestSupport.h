// What the dialog tests share: a private settings folder, a headless service that
// records warnings, and answering the next modal window from a timer.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "runtime/HeadlessUI.h"

/// Records the warnings given while it lives.
class WarningsSeen {
 public:
  WarningsSeen() { SetGlobalUI(&m_ui); }
  ~WarningsSeen() { SetGlobalUI(nullptr); }
  HeadlessUI& UI() { return m_ui; }
  std::vector<std::u16string> Warnings() const {
    std::vector<std::u16string> w;
    for (const auto& line : m_ui.Transcript())
      if (line.starts_with(u"warning: ")) w.push_back(line.substr(9));
    return w;
  }

 private:
  HeadlessUI m_ui;
};

/// Calls `act` with the active modal window as soon as one shows (polled every 5 ms).
inline void WhenModalShows(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start(5);
}

/// The button of `window` whose text (without the mnemonic) is `text`.
inline QAbstractButton* ButtonNamed(QWidget* window, const QString& text) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (b->text().remove(QLatin1Char('&')) == text) return b;
  }
  return nullptr;
}
