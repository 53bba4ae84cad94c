/*
 * Builds a dialog's background and drawn controls from a skin file and keeps them in step with the
 * program's state. LoadGuixFile parses the skin into a temporary editor tree, sets the background,
 * then turns each text or button of the tree into a control that this dialog owns. A loaded dialog
 * enters one shared list, which RefreshGuixControls walks, and it must leave that list before its
 * controls or itself are destroyed. Within this class m_controls is the list of controls and hides
 * the base class's controls texture of the same name.
 */
#include "gui/draw/DDGuixDialog.h"

#include <algorithm>
#include <cstdlib>

#include "actions/ActionMacros.h"
#include "actions/Macros.h"
#include "base/Log.h"
#include "gui/draw/CDDActionButton.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDDText.h"
#include "gui/draw/CDialogEditor.h"
#include "gui/draw/EditorControl.h"
#include "gui/draw/EditorGuixParser.h"
#include "gui/draw/TextRecord.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/WinUser.h"
#include "runtime/AppFolders.h"

namespace {

std::vector<DDGuixDialog*>& SkinnedDialogs() {
  // Being a function static, the list exists from its first use, whatever the order in which other
  // globals are set up. It holds plain pointers and owns no dialog.
  static std::vector<DDGuixDialog*> dialogs = [] {
    std::vector<DDGuixDialog*> v;
    v.reserve(100);
    return v;
  }();
  return dialogs;
}

std::function<void()>& StateRefresh() {
  static std::function<void()> refresh;
  return refresh;
}

/// A skin colour (red, green and blue in the low three bytes) as an opaque colour.
uint32_t OpaqueSkinColour(uint32_t colour) { return 0xFF000000u | (colour & 0xFFFFFFu); }

/// Whether a picture name from a skin file stays inside the skin folder.
bool StaysInSkinFolder(const std::u16string& name) {
  // A leading separator or a colon would make the name absolute or name a drive, so both are
  // refused before the parts are looked at.
  if (name.empty() || name[0] == u'\\' || name[0] == u'/' || name.find(u':') != std::u16string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find_first_of(u"\\/", start);
    const std::u16string part = name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    // Only a whole part equal to two dots is refused: "a\..\b.bmp" fails at its second part, while
    // "a..b.bmp" passes. A trailing separator just yields an empty last part, which ends the loop.
    if (part == u"..") return false;
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return true;
}

/// The file of a picture the skin names: the skin folder, a backslash and the name, as
/// a path of this machine; empty for no name or one that would leave the folder.
std::string SkinPicturePath(const std::u16string& folder, const std::u16string& name) {
  // A missing name is normal and gives an empty path silently, whereas a refused one is logged;
  // callers see the same empty path for both.
  if (name.empty()) return std::string();
  if (!StaysInSkinFolder(name)) {
    LogMessageW(u"DDGuixDialog::LoadGuixFile - the picture %s lies outside the skin folder", name.c_str());
    return std::string();
  }
  return plat::ToNativePath(folder + u"\\" + name);
}

FontHandle SkinFont(const std::optional<EditorFont>& font, const std::optional<EditorFont>& fallback) {
  // The control's own font wins, then the dialog's, then a fixed default. A height may be
  // negative, as in Windows font records, so its absolute value is used: -13 and 13 give the same
  // size.
  const std::optional<EditorFont>& f = font ? font : fallback;
  if (!f) return MakeLogicalFont("Tahoma", 13, 400);
  return MakeLogicalFont(plat::Utf16ToUtf8(f->face), std::abs(f->height), f->weight);
}

}  // namespace

DDGuixDialog::DDGuixDialog() = default;

DDGuixDialog::~DDGuixDialog() {
  // The dialog leaves the list first, so a refresh cannot reach it while its controls go. Clearing
  // them here, and not in the base destructor, matters because EmptyTextureArray needs the base's
  // queue and lock alive.
  Unlist();
  ClearControls();
}

const std::vector<DDGuixDialog*>& DDGuixDialog::LoadedDialogs() { return SkinnedDialogs(); }

void DDGuixDialog::SetStateRefresh(std::function<void()> refresh) { StateRefresh() = std::move(refresh); }

void DDGuixDialog::RefreshGuixControls() {
  // The states are brought up to date before the loop, since the controls read them in Refresh.
  // With no refresh installed the function object is empty and must not be called.
  if (StateRefresh()) StateRefresh()();
  // A control's refresh may load another skin: the list is walked by index.
  std::vector<DDGuixDialog*>& dialogs = SkinnedDialogs();
  // Both sizes are read again on every pass, so a dialog appended during the walk is refreshed
  // too, and a reallocated list does no harm as no iterator is held.
  for (size_t d = 0; d < dialogs.size(); ++d) {
    DDGuixDialog* dialog = dialogs[d];
    for (size_t c = 0; c < dialog->m_controls.size(); ++c) dialog->m_controls[c]->Refresh();
  }
}

void DDGuixDialog::Unlist() {
  std::vector<DDGuixDialog*>& dialogs = SkinnedDialogs();
  // Nothing happens when the dialog is not listed, so DestroyWindow and the destructor can both
  // call this.
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
}

void DDGuixDialog::DestroyWindow() {
  Unlist();
  // The controls' windows are children of the dialog's window, so they are destroyed before it.
  ClearControls();
  DDDialog::DestroyWindow();
}

void DDGuixDialog::ClearControls() {
  // Each control destroys its window as it goes; what they queued is not drawn.
  m_controls.clear();
  EmptyTextureArray();
}

CDDText* DDGuixDialog::FindText(int id) const {
  for (const auto& c : m_controls)
    if (auto* text = dynamic_cast<CDDText*>(c.get()); text != nullptr && text->GetDlgCtrlID() == id) return text;
  return nullptr;
}

CDDButton* DDGuixDialog::FindButton(int id) const {
  for (const auto& c : m_controls)
    if (auto* button = dynamic_cast<CDDButton*>(c.get()); button != nullptr && button->GetDlgCtrlID() == id)
      return button;
  return nullptr;
}

bool DDGuixDialog::LoadGuixFile(const std::u16string& path) {
  // The old controls go before the file is read, so a failed parse leaves the dialog without
  // controls and its background unchanged.
  ClearControls();
  // The skin is read over the dialog as it stands: its sizes resolve against the
  // dialog's present size.
  const DRect rect = GetRect();
  // The editor tree lives only for this call; what the drawn controls need from it is handed over
  // in AddText and AddButton before it is destroyed.
  CDialogEditor root;
  root.MoveWindow(rect);
  root.embedded = false;
  root.keepPosition = true;
  root.fixedRect = rect;
  root.useFixedRect = true;
  EditorGuixParser reader;
  reader.SetFrozen(true);
  reader.SetRoot(&root);
  if (!reader.ParseFile(path.c_str())) return false;

  const std::u16string folder = GetGuixFolder();
  if (!root.backgroundImageName.empty()) {
    const std::string picture = SkinPicturePath(folder, root.backgroundImageName);
    // The skin's back colour stands in when the picture's name is refused or its file cannot be
    // loaded, so a bad picture does not fail the load.
    if (picture.empty() || !SetBackGroundPicture(picture)) SetBackgroundColour(OpaqueSkinColour(root.backColour));
  } else {
    SetBackgroundColour(OpaqueSkinColour(root.backColour));
  }
  const DRect rootOnScreen = root.ScreenRect();
  const DRect client{0, 0, rect.Width(), rect.Height()};
  for (const auto& control : root.Controls()) {
    const int type = control->GetType();
    if (type != kGuixText && type != kGuixButton) continue;  // child-window places
    // Screen positions are turned into positions inside the dialog by subtracting the root's
    // corner: with the root at x 100, a control from 130 to 230 lands at 30 to 130.
    DRect r = control->ScreenRect();
    r = DRect{r.left - rootOnScreen.left, r.top - rootOnScreen.top, r.right - rootOnScreen.left,
              r.bottom - rootOnScreen.top};
    // A control is drawn inside the dialog's texture: the part outside it is cut.
    const DRect inside{std::max(r.left, client.left), std::max(r.top, client.top), std::min(r.right, client.right),
                       std::min(r.bottom, client.bottom)};
    // A control from 180 to 260 in a dialog 200 wide is cut to 180 to 200; one starting at 200 or
    // beyond has nothing left and is skipped.
    if (inside.IsEmpty()) {
      LogMessage("DDGuixDialog::LoadGuixFile - control %d lies outside the dialog", control->GetDlgCtrlID());
      continue;
    }
    // The type test is what permits the cast to ButtonControl below. A control that cannot be
    // created is logged and left out, and the load still succeeds.
    if (type == kGuixText)
      AddText(*control, inside, folder, root.font);
    else
      AddButton(static_cast<const ButtonControl&>(*control), inside, folder, root.font);
  }
  root.DestroyWindow();
  SetRedrawNeeded();
  m_loaded = true;
  std::vector<DDGuixDialog*>& dialogs = SkinnedDialogs();
  // A skin may be loaded again into the same dialog, so it is added only once and keeps its first
  // place in the list.
  if (std::find(dialogs.begin(), dialogs.end(), this) == dialogs.end()) dialogs.push_back(this);
  return true;
}

void DDGuixDialog::AddText(const EditorControl& control, const DRect& rect, const std::u16string& folder,
                           const std::optional<EditorFont>& rootFont) {
  auto text = std::make_unique<CDDText>();
  const uint32_t style = win::WS_CHILD | (control.IsVisible() ? win::WS_VISIBLE : 0);
  const std::string picture = SkinPicturePath(folder, control.BackgroundImageName());
  const uint32_t textColour = OpaqueSkinColour(control.GetTextColour());
  // The last argument of Create has three cases: the back colour for an opaque text, the
  // transparent colour for a transparent text with a picture and such a colour, and null for any
  // other transparent text.
  uint32_t key = OpaqueSkinColour(control.GetBackColour());
  const uint32_t* keyOrBackground = &key;
  if (control.IsTransparent()) {
    keyOrBackground = nullptr;
    if (!picture.empty() && control.HasTransparentColour()) {
      key = OpaqueSkinColour(control.GetTransparentColour());
      keyOrBackground = &key;
    }
  }
  const FontHandle font = SkinFont(control.GetFont(), rootFont);
  if (!text->Create(control.GetWindowText(), style, picture, control.IsTransparent(), font, &textColour, this,
                    control.GetDlgCtrlID(), rect, keyOrBackground) ||
      !text->HasWindow()) {
    LogMessage("Error - failed to create text control");
    return;
  }
  const int alignment = control.GetHorzAlign();
  // Alignment 0 is left and 2 is right; every other value is centred.
  text->SetTextFormat(alignment == 0 ? CDDText::kLeft : (alignment == 2 ? CDDText::kRight : CDDText::kCentre));
  text->SetText(control.GetWindowText());
  m_controls.push_back(std::move(text));
}

void DDGuixDialog::AddButton(const ButtonControl& control, const DRect& rect, const std::u16string& folder,
                             const std::optional<EditorFont>& rootFont) {
  auto button = std::make_unique<CDDActionButton>();
  const uint32_t style = win::WS_CHILD | (control.IsVisible() ? win::WS_VISIBLE : 0);
  // The key is passed here without an alpha byte, unlike in AddText: a skin colour 0xFF00FF stays
  // 0x00FF00FF here but becomes 0xFFFF00FF there.
  const uint32_t key = control.GetTransparentColour() & 0xFFFFFFu;
  const uint32_t* colourKey = control.HasTransparentColour() ? &key : nullptr;
  const bool transparent = control.IsTransparent();
  if (!button->Create(control.GetWindowText(), style, SkinPicturePath(folder, control.BackgroundImageName()),
                      transparent, colourKey, this, control.GetDlgCtrlID(), rect,
                      transparent && control.HasTransparentColour())) {
    LogMessage("DDGuixDialog::LoadGuixFile - failed to create buttonCtrl");
    return;
  }
  // An unknown action name is only logged; the button is still added, without an action.
  if (!control.actionName.empty()) {
    if (const ActionTableEntry* action = FindActionByName(control.actionName.c_str())) {
      button->SetAction(action->id, control.actionFirst, control.actionSecond);
    } else {
      LogMessageW(u"DDGuixDialog::LoadGuixFile - Unknown action (%s)", control.actionName.c_str());
    }
  }
  const uint32_t textColour = OpaqueSkinColour(control.GetTextColour());
  button->SetFont(SkinFont(control.GetFont(), rootFont), &textColour);
  button->SetSurfaces(colourKey, std::string(), SkinPicturePath(folder, control.onDownImage),
                      SkinPicturePath(folder, control.disabledImage), transparent, true);
  // The off-state pictures depend on the raised one alone. If only the pressed one is named it is
  // ignored, and if only the raised one is named the pressed path is empty.
  if (!control.offUpImage.empty())
    button->SetOffStateBitmaps(SkinPicturePath(folder, control.offUpImage),
                               SkinPicturePath(folder, control.offDownImage), true);
  // The word "None" marks a button without a state variable. The history is fetched only for its
  // side effect, which has to come before the lookup by name.
  if (control.stateVariable != u"None") {
    (void)GetActionHistory();  // the program's states are registered with it
    button->SetStateVariable(FindCondition(control.stateVariable.c_str()));
  }
  m_controls.push_back(std::move(button));
}
