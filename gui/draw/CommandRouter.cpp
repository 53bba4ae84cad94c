#include "gui/draw/CommandRouter.h"

#include "base/VException.h"
#include "gui/draw/AppMessages.h"

CommandRouter::CommandRouter(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("commandRouter")); }

CommandRouter::~CommandRouter() = default;

void CommandRouter::OnCommand(int id, std::function<void()> handler) { m_commands[id] = std::move(handler); }

void CommandRouter::OnUpdate(int id, std::function<void(CmdUI&)> update) { m_updates[id] = std::move(update); }

void CommandRouter::PostCommand(int id) { PostAppMessage(this, kWmCommand, static_cast<uintptr_t>(id), 0); }

void CommandRouter::PostMenuSelect(int id, uint32_t state) {
  PostAppMessage(this, kWmMenuSelect, static_cast<uintptr_t>((id & 0xFFFF) | ((state & 0xFFFF) << 16)), 0);
}

void CommandRouter::UpdateCommandUI(CmdUI& ui) const {
  const auto it = m_updates.find(ui.GetID());
  if (it != m_updates.end() && it->second) it->second(ui);
}

bool CommandRouter::RunCommand(int id) {
  const auto it = m_commands.find(id);
  if (it == m_commands.end() || !it->second) return false;
  ++m_run;
  // A command's failure is reported and the command counts as not done; it never
  // reaches the message loop.
  try {
    it->second();
  } catch (const DirectXException& e) {
    ReportDirectXException(e);
    return false;
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
    return false;
  }
  return true;
}

bool CommandRouter::event(QEvent* event) {
  const uint32_t message = AppMessageOf(event);
  if (message != kWmCommand && message != kWmMenuSelect) return QObject::event(event);
  const auto* m = static_cast<const AppMessageEvent*>(event);
  const int id = static_cast<int>(m->WParam() & 0xFFFF);
  if (m_observer) m_observer(message, id);
  if (message == kWmCommand) {
    RunCommand(id);
  } else if (m_menuSelect) {
    m_menuSelect(id, static_cast<uint32_t>((m->WParam() >> 16) & 0xFFFF));
  }
  return true;
}
