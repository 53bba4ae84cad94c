#include "gui/frame/CMixerUI.h"

#include <QWidget>

#include <exception>

#include "base/Log.h"
// Qt's "slots" keyword would clash with a member of the mixer.
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")

CMixerUI::CMixerUI() = default;

CMixerUI::~CMixerUI() {
  delete m_window.data();
  m_mixer = Ptr<Mixer>();
}

QWidget* CMixerUI::Create(QWidget* parent, const QRect& rect, Ptr<Mixer> mixer) {
  if (parent == nullptr) {
    LogMessage("CMixerUI::Create - Invalid parent CWnd passed in");
    return nullptr;
  }
  if (!mixer) {
    LogMessage("CMixerUI::Create - Invalid mixer pointer passed in");
    return nullptr;
  }
  m_mixer = std::move(mixer);
  if (m_window) return m_window.data();
  try {
    // A window of its own, owned by the parent's window, that is never shown.
    auto* window = new QWidget(parent->window(), Qt::Tool | Qt::FramelessWindowHint);
    window->setObjectName(QStringLiteral("mixerWindow"));
    window->setGeometry(rect);
    m_window = window;
    return window;
  } catch (const std::exception&) {
    LogMessage("CMixerUI::Create - Caught an exception");
    return nullptr;
  }
}
