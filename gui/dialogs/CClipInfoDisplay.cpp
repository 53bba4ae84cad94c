/*
 * Answers a text panel's two questions, how many lines there are and what each says, by reading
 * the edit engine afresh on every call; it keeps no clip data of its own. Line n stands for the
 * n-th displayed track. The owner has to set editEngine and currentTime before the texts mean
 * anything.
 */
#include "gui/dialogs/CClipInfoDisplay.h"

#include <memory>

#include "base/SDebug.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

const DialogTemplate kClipInfoDisplayTemplate{"CClipInfoDisplay", "Clip Info", 200, 50, "MS Shell Dlg", 8, {}};

namespace {

SDebug& ClipInfoDiagnostic() {
  static SDebug flag("ClipInfoDisplay diagnostic", "Clipinfo display has more info", 0);
  return flag;
}

const DialogRegistration kClipInfoRegistration(kClipInfoDisplayTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CClipInfoDisplay>());
});

}  // namespace

CClipInfoDisplay::CClipInfoDisplay(QWidget* parent) : CResizableTextDialog(kClipInfoDisplayTemplate, parent) {
  m_sizeKey = QStringLiteral("Clip Info Display");
  // Called for its side effect: the switch is a function-local static, so this call makes sure it
  // exists before a text is asked for.
  ClipInfoDiagnostic();
}

CClipInfoDisplay::~CClipInfoDisplay() = default;

int CClipInfoDisplay::GetLineCount() const {
  return editEngine != nullptr ? editEngine->GetDisplayedTrackCount() : 2;
}

QString CClipInfoDisplay::GetText(int line) const {
  if (editEngine == nullptr || !currentTime || line < 0) return QStringLiteral("Error");
  if (line >= editEngine->GetDisplayedTrackCount()) return QStringLiteral("-");
  const Ptr<VTrack> track = editEngine->GetDisplayedTrack(line);
  // An empty track pointer gives an empty clip, so both cases end in the same "-" below.
  const Ptr<VClip> clip = track ? track->GetTopLayeredClip(currentTime()) : Ptr<VClip>();
  if (!clip) return QStringLiteral("-");
  char16_t recorded[64] = {};
  clip->GetOriginTime().Format(recorded);
  const QString name = QString::fromUtf16(clip->GetName() ? clip->GetName() : u"");
  QString text = QStringLiteral("recorded @ %1 %2").arg(QString::fromUtf16(recorded), name);
  if (ClipInfoDiagnostic().IsOn()) text += QStringLiteral(": %1").arg(QString::fromUtf16(clip->GetMediaGuid().ToString()));
  return text;
}
