// "Timecode Display": a floating, resizable panel that shows the play position in the
// largest characters that fit, in the current time display format. A double click
// swaps its text and background colours.
#pragma once

#include "base/Ptr.h"
#include "gui/draw/CResizableTextDialog.h"

class ADRNode;

class CTimecodeDisplay : public CResizableTextDialog {
  Q_OBJECT

 public:
  explicit CTimecodeDisplay(QWidget* parent = nullptr);
  ~CTimecodeDisplay() override;

  QString GetText(int line) const override;
  int GetMaxFontHeight() const override { return 800; }
  void Refresh() override;
  const char* GetName() const override { return "CTimecodeDisplay"; }
  /// The main frame's current ADR cue (empty: none), kept while the panel lives.
  void SetCurrentCue(const Ptr<ADRNode>& cue);
  const Ptr<ADRNode>& CurrentCue() const { return m_cue; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int m_format = -1;
  Ptr<ADRNode> m_cue;
};
