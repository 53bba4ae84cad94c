/*
 * Paints the whole timeline into a small frameless window. Each paint asks Picture for a fresh
 * image, which takes its time span from ProjectTimes and its size from the client area; nothing is
 * cached between paints. The edit engine is a plain pointer that this class does not delete, and
 * it may be null.
 */
#include "gui/dialogs/CSmallView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "base/Log.h"
#include "gui/draw/QtPixels.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "runtime/PixelImage.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"

namespace {

// The content is painted, not built from controls; the one entry is an invisible label.
constexpr ControlTemplate kSmallViewControls[] = {
    {ControlKind::Label, -1, "", 0, 0, 1, 1, kControlHidden},
};

const DialogTemplate kSmallViewTemplate{"IDD_SMALL_VIEW", "", 167, 76, "Tahoma", 8, kSmallViewControls};

const DialogRegistration kSmallViewRegistration(kSmallViewTemplate,
                                                [] { return std::unique_ptr<QDialog>(new CSmallView()); });

}  // namespace

CSmallView::CSmallView(QWidget* parent) : CCoolDialog(kSmallViewTemplate, parent) {
  m_removeCaption = true;
  m_skinOnBackground = false;
  m_dragByClientArea = false;  // the press below moves the window itself
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  // A frameless window has no border to pull, so the size grip provides the resizing.
  setSizeGripEnabled(true);
  move(BaseUnits().XToPixels(650), BaseUnits().YToPixels(438));
}

CSmallView::~CSmallView() = default;

void CSmallView::ProjectTimes(SAMPLE64& start, SAMPLE64& end) const {
  TimelineSnapshot timeline;
  if (m_edit != nullptr) timeline = ReadTimeline(*m_edit);
  start = timeline.extentStart;
  end = timeline.extentEnd;
  // An extent with equal start and end passes; only a missing engine, an undefined time or a
  // reversed pair leads to the fallback span.
  if (m_edit == nullptr || start.IsUndefined() || end.IsUndefined() || end < start) {
    LogMessage("Warning: GetProjectTimes: endTime < startTime");
    start = SAMPLE64(int64_t(0));
    end = SAMPLE64(int64_t(GetHalfSamplesPerDay()) - 1);
  }
}

QImage CSmallView::Picture() const {
  SAMPLE64 start, end;
  ProjectTimes(start, end);
  const QSize area = rect().size();
  PixelImage picture;
  TimelineSnapshot timeline;
  if (m_edit != nullptr) timeline = ReadTimeline(*m_edit);
  if (area.isEmpty() || !RenderTimeline(m_edit, timeline, area.width(), area.height(), start, end,
                                        SAMPLE64::Undefined(), picture))
    return QImage();
  // The deep copy owns its pixels, so the result outlives the local picture.
  return QImageView(picture).copy();
}

void CSmallView::paintEvent(QPaintEvent* event) {
  // The base class paints first, so the picture lies on top; with a null picture its painting is
  // all that shows.
  CCoolDialog::paintEvent(event);
  const QImage picture = Picture();
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture);
}

void CSmallView::mousePressEvent(QMouseEvent* event) {
  CCoolDialog::mousePressEvent(event);
  // As a press on the caption: the window moves with the pointer from any point.
  if (event->button() == Qt::LeftButton && windowHandle() != nullptr) windowHandle()->startSystemMove();
}
