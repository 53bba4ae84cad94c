// "Macro Editor": one macro file edited as text, an action a line ("Locate 0 1 -- go
// home"). Each line is checked as the caret passes it and coloured: the action and its
// parameter words dark blue, words the action does not take red, a "--" comment green.
// The action list below inserts an action's name at the caret and shows its
// description and the help of its first two parameters.
//
// A line names an action (ignoring case; the table's spelling replaces the typed one),
// then one word for each of the action's parameters. A documented parameter (one with
// a help text) needs its word; a later parameter without one may be left out and keeps
// its default. OK refuses the first bad line ("Illegal Action", "Too many parameters",
// "Not enough parameters", with the line counted from 0) and selects it. The file
// written holds the text as typed (blank lines left out, since a macro file ends at its
// first empty line), as UTF-16 with its byte-order mark; it replaces the old file only
// once complete. When it cannot be written the editor says so and stays open with the
// text.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actions/ActionMacro.h"
#include "gui/draw/CCoolDialog.h"

class QComboBox;
class QPlainTextEdit;

/// The check of one editor line.
struct MacroLineCheck {
  static constexpr int kNotEnoughWords = -3;
  /// The action id, or ActionMacro::kUnknownAction, kTooManyWords, kNotEnoughWords, kNoWord.
  int result = ActionMacro::kNoWord;
  int actionId = -1;
  /// The action word as the table spells it, and where the typed one stands.
  std::u16string tableName;
  int nameStart = 0, nameLength = 0;
  /// The end of the last accepted word; where the comment starts (the line's length
  /// without one).
  int acceptedEnd = 0;
  int commentStart = 0;
  /// The accepted parameter words.
  std::vector<std::u16string> words;
};

class CMacroEditor : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTextId = 1213, kActionsId = 1214, kInsertId = 1215, kDescriptionId = 1208,
                       kNameId = 1209, kHelp1Id = 1210, kHelp2Id = 1211, kFileId = 1212;

  explicit CMacroEditor(QWidget* parent = nullptr);
  ~CMacroEditor() override;

  /// The macro file, set before the dialog runs (it need not exist yet).
  void SetFilePath(const std::u16string& path);
  /// The macro name: the file name without folder and extension.
  const std::u16string& GetMacroName() const { return m_macroName; }
  const ActionMacro& GetMacro() const { return m_macro; }

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CMacroEditor"; }

  static MacroLineCheck CheckLine(std::u16string_view line);
  /// Checks and colours line `index` of the text; the table's spelling replaces the
  /// typed action word. Answers the check's result.
  int CheckAndColourLine(int index);
  /// Writes the text to "<macros folder>\<name>.mcr"; false when it could not be written.
  bool SaveFileAsText();
  /// Shows the texts of the action `id` (-1: none).
  void ShowActionTexts(int id);

  QPlainTextEdit* Text() const;
  QComboBox* Actions() const;
  QString LabelText(int id) const;

 private:
  void OnCaretMoved();

  std::u16string m_path;
  std::u16string m_macroName;
  ActionMacro m_macro;
  bool m_inCaretHandler = false;
};
