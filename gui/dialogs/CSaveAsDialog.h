// The save-as dialog: a new folder, name and comment for the open project. It only
// checks and returns them; the save-as command saves the project as
// "%s%s.quillon" of the new folder and name.
#pragma once

#include "gui/dialogs/ProjectFolderDialog.h"

class CSaveAsDialog : public ProjectFolderDialog {
  Q_OBJECT

 public:
  explicit CSaveAsDialog(QWidget* parent = nullptr);
  ~CSaveAsDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CSaveAsDialog"; }
};
