// "Import": a column of buttons, one per import of the program. A button posts its
// main-frame command to the frame's command router and closes the dialog; Cancel posts
// nothing.
#pragma once

#include "gui/draw/CCoolDialog.h"

class CommandRouter;

class CImportDialog : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kAes31Id = 1363, kQnId = 1030, kOmfId = 1031, kOpenTlId = 1032, kCdAudioId = 1125,
                       kVideoFileId = 1;

  explicit CImportDialog(CommandRouter* router = nullptr, QWidget* parent = nullptr);
  ~CImportDialog() override;

  const char* GetName() const override { return "CImportDialog"; }
  /// The command a button posts, or 0.
  static int CommandOf(int buttonId);
  /// A button: posts its command, then closes with OK.
  void OnButton(int buttonId);
  void OnOK() override { OnButton(kVideoFileId); }

 private:
  CommandRouter* m_router;
};

/// Shows the import chooser modally over `parent`; its choice goes to `router`.
void RunImportDialog(CommandRouter* router, QWidget* parent);
