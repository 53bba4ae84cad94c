// A drawn dialog whose background and controls come from a skin file: the file is read
// with the dialog editor's frozen reader into a hidden editor window placed over the
// dialog, and each editor control becomes a drawn control (texts, edit fields, combos
// and check boxes become CDDTexts, buttons CDDActionButtons with their action and
// state; child-window places are skipped). The panels of the main window derive from it
// and load their skin each time their surfaces are made. Every loaded dialog is listed,
// so the main frame's GUI timer can refresh each control's state four times a second.
// GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/draw/DDDialog.h"

class CDDActionButton;
class CDDButton;
class CDDText;
class DXSmartControl;

class DDGuixDialog : public DDDialog {
 public:
  DDGuixDialog();
  ~DDGuixDialog() override;

  /// Replaces the controls by those of the skin file (a program path). False, with no
  /// controls, when the file cannot be read; the reason is logged.
  bool LoadGuixFile(const std::u16string& path);
  /// Destroys and deletes every control.
  void ClearControls();
  bool IsLoaded() const { return m_loaded; }
  /// The controls, in the order of the file.
  const std::vector<std::unique_ptr<DXSmartControl>>& Controls() const { return m_controls; }
  /// The text or button of `id` (the first with it), or null.
  CDDText* FindText(int id) const;
  CDDButton* FindButton(int id) const;
  /// The window goes: the dialog leaves the list and its controls go.
  void DestroyWindow() override;

  /// Refreshes the program's states (through the installed refresh), then every control
  /// of every listed dialog. The GUI timer calls it.
  static void RefreshGuixControls();
  /// What refreshes the states before the controls read them (the program installs the
  /// conditions of the engine, the main frame and the machines); none: the states keep
  /// what was last written to them.
  static void SetStateRefresh(std::function<void()> refresh);
  /// The loaded dialogs, in the order they were first loaded.
  static const std::vector<DDGuixDialog*>& LoadedDialogs();

 private:
  void AddText(const class EditorControl& control, const DRect& rect, const std::u16string& folder,
               const std::optional<struct EditorFont>& rootFont);
  void AddButton(const class ButtonControl& control, const DRect& rect, const std::u16string& folder,
                 const std::optional<struct EditorFont>& rootFont);
  void Unlist();

  bool m_loaded = false;
  std::vector<std::unique_ptr<DXSmartControl>> m_controls;
};
