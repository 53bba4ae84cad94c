// The clip information panel: for every displayed track, the clip under the play head
// and when it was recorded ("recorded @ TIME NAME"), "-" where no clip lies; with the
// debug switch "ClipInfoDisplay diagnostic" the clip's media identity follows.
#pragma once

#include <functional>

#include "gui/draw/CResizableTextDialog.h"
#include "runtime/Sample64.h"

class EditEngine;

class CClipInfoDisplay : public CResizableTextDialog {
  Q_OBJECT

 public:
  explicit CClipInfoDisplay(QWidget* parent = nullptr);
  ~CClipInfoDisplay() override;

  const char* GetName() const override { return "Clip Info Display"; }
  int GetLineCount() const override;
  QString GetText(int line) const override;

  EditEngine* editEngine = nullptr;
  /// The play head (the audio/video engine's time); none: "Error" on every line.
  std::function<SAMPLE64()> currentTime;
};
