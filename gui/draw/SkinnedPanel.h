// A panel of the main window drawn from a skin file of the skin folder: each time its
// surfaces are made it loads the file of the current display skin (skin N's file has N
// before the extension). A file that cannot be read leaves the panel on its background
// with no controls; the reason is logged (and an unsupported version told to the user).
// The panels' own behaviour (the status bar's panes, the filler's project facts) is
// their subclasses'. GUI thread.
#pragma once

#include <string>

#include "gui/draw/DDGuixDialog.h"

class SkinnedPanel : public DDGuixDialog {
 public:
  /// `skinFile`: the file's name for skin 1 ("statusBar.gix"); `name`: the panel's name.
  SkinnedPanel(std::u16string skinFile, std::string name);

  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  std::string GetName() const override { return m_name; }
  /// The skin file of the current display skin (a program path).
  std::u16string SkinPath() const;

  /// The rectangle a skin file's window asks for on the desktop the skin reader uses
  /// (its "POS" in percent of it); empty when the file gives none or cannot be read.
  static DRect SkinWindowRect(const std::u16string& path);

 private:
  std::u16string m_skinFile;
  std::string m_name;
};
