// The small panel that shows the open project's name.
#pragma once

#include "gui/draw/CResizableTextDialog.h"

class EditEngine;

class CProjectNameDisplay : public CResizableTextDialog {
  Q_OBJECT

 public:
  explicit CProjectNameDisplay(QWidget* parent = nullptr);
  ~CProjectNameDisplay() override;

  const char* GetName() const override { return "Project Name Display"; }
  int GetLineCount() const override { return 1; }
  QString GetText(int line) const override;
  int GetRefreshPeriod() const override { return 40; }

  // Not owned: the destructor leaves it alone. Whoever makes the panel must set it and keep the
  // engine alive as long as GetText may be called.
  EditEngine* editEngine = nullptr;
};
