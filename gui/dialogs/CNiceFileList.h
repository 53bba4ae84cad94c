// A dialog listing the files of one folder with one extension (macros, dissolve presets,
// the main window's file pickers): the user picks, deletes or renames one.
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class QListWidget;

class CNiceFileList : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1273;
  static constexpr int kRenameId = 1059;
  static constexpr int kDeleteId = 1030;

  /// `extension` with its dot (".mcr").
  CNiceFileList(const QString& folder, const QString& extension, const QString& caption = QStringLiteral("Select File"),
                QWidget* parent = nullptr);

  /// The full path of the choice.
  QString GetFilePath() const { return m_path; }
  /// The choice's name without folder and extension.
  QString GetFileTitle() const { return m_title; }

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CNiceFileList"; }

  void FillList();
  void OnDelete();
  void OnRename();
  QListWidget* List() const;

 private:
  /// The selected title, or empty (after the warning) when nothing is selected.
  QString SelectedTitle() const;
  QString PathOf(const QString& title) const;

  QString m_folder;
  QString m_extension;
  QString m_caption;
  QString m_title;
  QString m_path;
};
