#include "gui/draw/VirtualKeys.h"

#include <Qt>

#include "platform/WinUser.h"

namespace {

struct Pair {
  int qt;
  int vk;
};

// The keys whose codes are not a plain range.
constexpr Pair kKeys[] = {
    {Qt::Key_Backspace, win::VK_BACK},   {Qt::Key_Tab, win::VK_TAB},
    {Qt::Key_Backtab, win::VK_TAB},      {Qt::Key_Clear, win::VK_CLEAR},
    {Qt::Key_Return, win::VK_RETURN},    {Qt::Key_Enter, win::VK_RETURN},
    {Qt::Key_Shift, win::VK_SHIFT},      {Qt::Key_Control, win::VK_CONTROL},
    {Qt::Key_Alt, win::VK_MENU},         {Qt::Key_Pause, win::VK_PAUSE},
    {Qt::Key_CapsLock, win::VK_CAPITAL}, {Qt::Key_Escape, win::VK_ESCAPE},
    {Qt::Key_Space, win::VK_SPACE},      {Qt::Key_PageUp, win::VK_PRIOR},
    {Qt::Key_PageDown, win::VK_NEXT},    {Qt::Key_End, win::VK_END},
    {Qt::Key_Home, win::VK_HOME},        {Qt::Key_Left, win::VK_LEFT},
    {Qt::Key_Up, win::VK_UP},            {Qt::Key_Right, win::VK_RIGHT},
    {Qt::Key_Down, win::VK_DOWN},        {Qt::Key_Select, win::VK_SELECT},
    {Qt::Key_Print, win::VK_SNAPSHOT},   {Qt::Key_Insert, win::VK_INSERT},
    {Qt::Key_Delete, win::VK_DELETE},    {Qt::Key_Help, win::VK_HELP},
    {Qt::Key_Meta, win::VK_LWIN},        {Qt::Key_Menu, win::VK_APPS},
    {Qt::Key_Asterisk, win::VK_MULTIPLY},{Qt::Key_Plus, win::VK_OEM_PLUS},
    {Qt::Key_Equal, win::VK_OEM_PLUS},   {Qt::Key_Comma, win::VK_OEM_COMMA},
    {Qt::Key_Less, win::VK_OEM_COMMA},   {Qt::Key_Minus, win::VK_OEM_MINUS},
    {Qt::Key_Underscore, win::VK_OEM_MINUS}, {Qt::Key_Period, win::VK_OEM_PERIOD},
    {Qt::Key_Greater, win::VK_OEM_PERIOD},   {Qt::Key_Slash, win::VK_OEM_2},
    {Qt::Key_Question, win::VK_OEM_2},   {Qt::Key_Semicolon, win::VK_OEM_1},
    {Qt::Key_Colon, win::VK_OEM_1},      {Qt::Key_QuoteLeft, win::VK_OEM_3},
    {Qt::Key_AsciiTilde, win::VK_OEM_3}, {Qt::Key_BracketLeft, win::VK_OEM_4},
    {Qt::Key_BraceLeft, win::VK_OEM_4},  {Qt::Key_Backslash, win::VK_OEM_5},
    {Qt::Key_Bar, win::VK_OEM_5},        {Qt::Key_BracketRight, win::VK_OEM_6},
    {Qt::Key_BraceRight, win::VK_OEM_6}, {Qt::Key_Apostrophe, win::VK_OEM_7},
    {Qt::Key_QuoteDbl, win::VK_OEM_7},   {Qt::Key_NumLock, win::VK_NUMLOCK},
    {Qt::Key_ScrollLock, win::VK_SCROLL},
};

}  // namespace

int VirtualKeyFromQt(int qtKey) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return win::VK_F1 + (qtKey - Qt::Key_F1);
  for (const Pair& p : kKeys)
    if (p.qt == qtKey) return p.vk;
  return 0;
}

int QtKeyFromVirtualKey(int vk) {
  vk &= 0xFF;  // a key code handed over as a signed char is the same key
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= win::VK_F1 && vk <= win::VK_F24) return Qt::Key_F1 + (vk - win::VK_F1);
  if (vk >= win::VK_NUMPAD0 && vk <= win::VK_NUMPAD0 + 9) return Qt::Key_0 + (vk - win::VK_NUMPAD0);
  for (const Pair& p : kKeys)
    if (p.vk == vk) return p.qt;
  return 0;
}
