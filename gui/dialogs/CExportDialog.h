// "Export": a column of buttons, one per export of the program. A button posts its
// main-frame command to the frame's command router and closes the dialog; Cancel posts
// nothing.
#pragma once

#include "gui/draw/CCoolDialog.h"

class CommandRouter;

class CExportDialog : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kAes31Id = 1365, kMixdownId = 1366, kQn4Id = 1367, kOmfId = 1368, kOpenTlId = 1369,
                       kVideoFileId = 1;

  explicit CExportDialog(CommandRouter* router = nullptr, QWidget* parent = nullptr);
  ~CExportDialog() override;

  const char* GetName() const override { return "CExportDialog"; }
  /// The command a button posts, or 0.
  static int CommandOf(int buttonId);
  /// A button: posts its command, then closes with OK.
  void OnButton(int buttonId);
  void OnOK() override { OnButton(kVideoFileId); }

 private:
  CommandRouter* m_router;
};

/// Shows the export chooser modally over `parent`; its choice goes to `router`.
void RunExportDialog(CommandRouter* router, QWidget* parent);
