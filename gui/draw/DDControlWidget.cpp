/*
 * Hands the left mouse button to a drawn control through optional callbacks and leaves the other
 * buttons to Qt's default handling.
 */
#include "gui/draw/DDControlWidget.h"

#include <QMouseEvent>

DDControlWidget::DDControlWidget(QWidget* parent) : QWidget(parent) {
  // Because paintEvent draws nothing, Qt must neither fill the widget nor assume it covers its
  // area, or the picture behind would not show through.
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(false);
}

void DDControlWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (onPress) onPress();
  event->accept();
}

void DDControlWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (onRelease) onRelease();
  event->accept();
}

void DDControlWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // A double click is a second press.
  if (onDoubleClick) onDoubleClick();
  event->accept();
}
