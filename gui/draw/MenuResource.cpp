#include "gui/draw/MenuResource.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/WinText.h"

int MenuResource::GetMenuItemID(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return -1;
  const MenuItem& item = items[static_cast<std::size_t>(position)];
  return item.submenu ? -1 : item.id;
}

uint32_t MenuResource::GetMenuState(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return 0;
  const MenuItem& item = items[static_cast<std::size_t>(position)];
  uint32_t state = item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (item.submenu) state |= MF_POPUP;
  if (item.text.empty() && !item.submenu) state |= MF_SEPARATOR;
  return state;
}

std::shared_ptr<MenuResource> MenuResource::GetSubMenu(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return nullptr;
  return items[static_cast<std::size_t>(position)].submenu;
}

std::u16string MenuResource::GetMenuString(int position, std::size_t limit) const {
  if (position < 0 || position >= GetMenuItemCount()) return std::u16string();
  return items[static_cast<std::size_t>(position)].text.substr(0, limit);
}

std::shared_ptr<MenuResource> MenuResource::Clone() const {
  auto copy = std::make_shared<MenuResource>(*this);
  for (MenuItem& item : copy->items)
    if (item.submenu) item.submenu = item.submenu->Clone();
  return copy;
}

MenuResource& MenuResource::Add(std::u16string text, int id, uint32_t state) {
  items.push_back(MenuItem{std::move(text), id, state, nullptr});
  return *this;
}

MenuResource& MenuResource::AddSeparator() {
  items.push_back(MenuItem{});
  return *this;
}

MenuResource& MenuResource::AddPopup(std::u16string text, std::shared_ptr<MenuResource> submenu, uint32_t state) {
  items.push_back(MenuItem{std::move(text), -1, state, std::move(submenu)});
  return *this;
}

namespace {
struct MenuRegistry {
  std::mutex lock;
  std::map<int, std::shared_ptr<const MenuResource>> menus;
};
MenuRegistry& Menus() {
  static MenuRegistry registry;
  return registry;
}
}  // namespace

void RegisterMenuResource(int id, std::shared_ptr<const MenuResource> menu) {
  MenuRegistry& r = Menus();
  std::lock_guard<std::mutex> hold(r.lock);
  r.menus[id] = std::move(menu);
}

std::shared_ptr<MenuResource> LoadMenuResource(int id) {
  MenuRegistry& r = Menus();
  std::lock_guard<std::mutex> hold(r.lock);
  const auto it = r.menus.find(id);
  return it == r.menus.end() || !it->second ? nullptr : it->second->Clone();
}

std::shared_ptr<MenuResource> MakeDemoMenu(int fileItems) {
  auto file = std::make_shared<MenuResource>();
  file->Add(u"E&xit", ID_APP_EXIT);
  for (int i = 1; i < fileItems; ++i) file->Add(u"Item " + plat::NarrowToUtf16(std::to_string(i + 1)), 40000 + i);
  auto more = std::make_shared<MenuResource>();
  more->Add(u"&First", 40201).Add(u"&Second", 40202);
  auto edit = std::make_shared<MenuResource>();
  edit->Add(u"&Undo\tCtrl+Z", 40101)
      .Add(u"&Redo\tCtrl+Y", 40102, MF_GRAYED)
      .AddSeparator()
      .Add(u"&Snap", 40103, MF_CHECKED)
      .AddPopup(u"&More", more);
  auto view = std::make_shared<MenuResource>();
  view->Add(u"&Zoom In", 40301).Add(u"Zoom &Out", 40302);
  auto bar = std::make_shared<MenuResource>();
  bar->AddPopup(u"&File", file).AddPopup(u"&Edit", edit).AddPopup(u"&View", view);
  return bar;
}

std::shared_ptr<MenuResource> MakeProgramMenu() {
  auto file = std::make_shared<MenuResource>();
  file->Add(u"E&xit", ID_APP_EXIT);
  auto bar = std::make_shared<MenuResource>();
  bar->AddPopup(u"&File", file);
  return bar;
}
