/*
 * Shows the audio engine's current time as text in a resizable window. The text is built anew from
 * the engine whenever GetText is called, and Refresh refits the font first if the time display
 * format has changed.
 */
#include "gui/views/CTimecodeDisplay.h"

#include <QMouseEvent>

#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "runtime/Timecode.h"
#include "timeline/model/ADRNode.h"

CTimecodeDisplay::CTimecodeDisplay(QWidget* parent) : CResizableTextDialog(parent) {
  setWindowTitle(QStringLiteral("Timecode Display"));
  m_sizeKey = QStringLiteral("Timecode Display");
}

CTimecodeDisplay::~CTimecodeDisplay() = default;

QString CTimecodeDisplay::GetText(int) const {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // Without an engine the display reads as time zero.
  const SAMPLE64 now = engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
  return QString::fromUtf16(now.ToString());
}

void CTimecodeDisplay::Refresh() {
  const int format = GetTimeDisplayFormat();
  // Another format can give text of another length, so the font is fitted before the base class
  // refreshes.
  if (format != m_format) {
    m_format = format;
    FitFont();
  }
  CResizableTextDialog::Refresh();
}

void CTimecodeDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double clicks of other buttons keep the base class behaviour.
  if (event->button() != Qt::LeftButton) {
    CResizableTextDialog::mouseDoubleClickEvent(event);
    return;
  }
  LogMessage("CTimecodeDisplay::PreTranslateMessage: left double");
  SetColours(BackgroundColour(), TextColour());
  FitFont();
  Refresh();
  event->accept();
}

void CTimecodeDisplay::SetCurrentCue(const Ptr<ADRNode>& cue) { m_cue = cue; }
