#include "gui/draw/SkinnedPanel.h"

#include "base/Log.h"
#include "gui/draw/CDialogEditor.h"
#include "gui/draw/EditorGuixParser.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"

SkinnedPanel::SkinnedPanel(std::u16string skinFile, std::string name)
    : m_skinFile(std::move(skinFile)), m_name(std::move(name)) {}

std::u16string SkinnedPanel::SkinPath() const {
  return GetGuixFileForScreen(m_skinFile.c_str(), g_skinsSettings.displaySkin);
}

bool SkinnedPanel::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  if (!DDDialog::CreateSurfaces(device, backSurface)) return false;
  const std::u16string path = SkinPath();
  if (!LoadGuixFile(path)) LogMessageW(u"%hs - the skin %s was not loaded", m_name.c_str(), path.c_str());
  SetSurfacesCreated(true);
  return true;
}

namespace {
/// Reads a skin only for its size: the load that follows tells the user what is wrong.
class SkinSizeReader : public EditorGuixParser {
 protected:
  void ReportUnsupportedVersion(const std::u16string&) override {}
};
}  // namespace

DRect SkinnedPanel::SkinWindowRect(const std::u16string& path) {
  CDialogEditor root;
  SkinSizeReader reader;
  reader.SetFrozen(true);
  reader.SetRoot(&root);
  if (!reader.ParseFile(path.c_str())) return DRect{};
  return root.WindowRect();
}
