// The main window's holder of the mixer window: a hidden window it makes once (in the
// Ravel mode) for the engine's mixer, whose reference it keeps while it lives.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "base/Ptr.h"

class Mixer;

class CMixerUI {
 public:
  CMixerUI();
  ~CMixerUI();
  CMixerUI(const CMixerUI&) = delete;
  CMixerUI& operator=(const CMixerUI&) = delete;

  /// The mixer window, owned by `parent`'s window and hidden, for `mixer`; null (logged)
  /// without a parent or a mixer. A second call while the window exists returns the
  /// same window and only takes the new mixer.
  QWidget* Create(QWidget* parent, const QRect& rect, Ptr<Mixer> mixer);

  QWidget* Window() const { return m_window.data(); }
  const Ptr<Mixer>& GetMixer() const { return m_mixer; }

 private:
  QPointer<QWidget> m_window;  // also gone when its owner goes first
  Ptr<Mixer> m_mixer;
};
