/*
 * Carries commands through the Qt event queue to handlers kept by id: a posted message arrives in
 * event(), which unpacks it, logs it and calls RunCommand. RunCommand can also be called directly,
 * which skips the observer and the log lines. Update handlers and menu lists do not use the queue;
 * they are looked up and run at once in the caller's thread. The maps have no lock, so
 * registration belongs on the thread that runs the handlers.
 */
#include "gui/draw/CommandRouter.h"

#include <algorithm>

#include "base/Log.h"
#include "base/VException.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/MenuResource.h"

CommandRouter::CommandRouter(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("commandRouter")); }

CommandRouter::~CommandRouter() = default;

// Registering an id again replaces its earlier handler.
void CommandRouter::OnCommand(int id, std::function<void()> handler) { m_commands[id] = std::move(handler); }

void CommandRouter::OnUpdate(int id, std::function<void(CmdUI&)> update) { m_updates[id] = std::move(update); }

void CommandRouter::OnMenuList(int firstId, int capacity, std::function<std::vector<std::u16string>()> texts,
                               std::u16string emptyText) {
  m_lists[firstId] = MenuList{capacity, std::move(texts), std::move(emptyText)};
}

bool CommandRouter::FillMenuLists(MenuResource& menu) const {
  bool changed = false;
  for (const auto& entry : m_lists) {
    const int first = entry.first;
    const MenuList& list = entry.second;
    const auto inRun = [first, &list](const MenuItem& item) {
      return !item.submenu && !item.text.empty() && item.id >= first && item.id < first + list.capacity;
    };
    // The menu must already hold an item of the run to mark its place; otherwise the list is
    // skipped.
    auto at = std::find_if(menu.items.begin(), menu.items.end(), inRun);
    if (at == menu.items.end()) continue;
    std::vector<MenuItem> fill;
    std::vector<std::u16string> texts = list.texts ? list.texts() : std::vector<std::u16string>();
    if (texts.size() > static_cast<std::size_t>(list.capacity)) texts.resize(static_cast<std::size_t>(list.capacity));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      fill.push_back(MenuItem{texts[i], first + static_cast<int>(i), 0, nullptr});
    }
    // The placeholder also keeps an id of the run in the menu, so the next fill can find the place
    // again.
    if (fill.empty()) fill.push_back(MenuItem{list.emptyText, first, MF_GRAYED, nullptr});
    const std::size_t position = static_cast<std::size_t>(at - menu.items.begin());
    std::size_t end = position;
    while (end < menu.items.size() && inRun(menu.items[end])) ++end;
    // Only text, id and the grayed bit are compared, so a difference in another state bit does not
    // count as a change. An equal run is left untouched.
    const bool same = end - position == fill.size() &&
                      std::equal(fill.begin(), fill.end(), menu.items.begin() + static_cast<std::ptrdiff_t>(position),
                                 [](const MenuItem& a, const MenuItem& b) {
                                   return a.text == b.text && a.id == b.id && (a.state & MF_GRAYED) == (b.state & MF_GRAYED);
                                 });
    if (same) continue;
    menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(position),
                     menu.items.begin() + static_cast<std::ptrdiff_t>(end));
    menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(position), fill.begin(), fill.end());
    changed = true;
  }
  return changed;
}

void CommandRouter::PostCommand(int id) { PostAppMessage(this, kWmCommand, static_cast<uintptr_t>(id), 0); }

void CommandRouter::PostMenuSelect(int id, uint32_t state) {
  // The id takes the low 16 bits and the state the high 16, as event() unpacks them: id 0x0123
  // with state 1 travels as 0x00010123. Ids above 0xFFFF would lose their upper bits.
  PostAppMessage(this, kWmMenuSelect, static_cast<uintptr_t>((id & 0xFFFF) | ((state & 0xFFFF) << 16)), 0);
}

void CommandRouter::UpdateCommandUI(CmdUI& ui) const {
  const auto it = m_updates.find(ui.GetID());
  if (it != m_updates.end() && it->second) it->second(ui);
}

bool CommandRouter::RunCommand(int id) {
  const auto it = m_commands.find(id);
  if (it == m_commands.end() || !it->second) return false;
  // Counted before the handler runs, so commands that fail are included.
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
  // The observer is called before the handler and also for ids that have none.
  if (m_observer) m_observer(message, id);
  if (message == kWmCommand) {
    // Every posted command in the debug log: what a menu item, a button or a key gave,
    // before its handler runs (a modal dialog's handler returns only when it closes) and
    // how it ended.
    LogMessage("CommandRouter: command %d", id);
    // RunCommand returns false both for a missing handler and for a failed one; this lookup lets
    // the log tell them apart. It is made first, since a handler may change the map.
    const bool handled = m_commands.count(id) != 0;
    const bool done = RunCommand(id);
    LogMessage("CommandRouter: command %d %s", id, done ? "done" : handled ? "failed" : "has no handler");
  } else if (m_menuSelect) {
    m_menuSelect(id, static_cast<uint32_t>((m->WParam() >> 16) & 0xFFFF));
  }
  return true;
}
