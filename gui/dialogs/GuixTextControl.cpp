/*
 * Paints a single-line label in the skin's colours and turns a left click into a signal. The
 * setters store state and call update(); paintEvent later reads that state in one pass. It paints
 * the back colour, the picture, the border and then the text, so each layer covers the one before.
 * A left press is accepted so that the matching release reaches this widget, which emits clicked()
 * if the pointer is still inside.
 */
#include "gui/dialogs/GuixTextControl.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
QColor GuixTextRgb(uint32_t colour) {
  return QColor(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF));
}
}  // namespace

GuixTextControl::GuixTextControl(QWidget* parent) : QLabel(parent) {}

void GuixTextControl::SetTextColour(uint32_t colour) {
  // The mask drops the top byte before the comparison, so 0xFF102030 and 0x102030 count as the
  // same colour and cause no repaint.
  colour &= 0xFFFFFF;
  if (colour == m_textColour) return;
  m_textColour = colour;
  update();
}

void GuixTextControl::SetBackColour(uint32_t colour) {
  colour &= 0xFFFFFF;
  if (colour == m_backColour) return;
  m_backColour = colour;
  update();
}

void GuixTextControl::SetTransparent(bool on) {
  m_transparent = on;
  update();
}

void GuixTextControl::SetBackgroundPicture(const QImage& picture) {
  m_picture = picture;
  update();
}

void GuixTextControl::SetBorder(int border) {
  m_border = border;
  update();
}

void GuixTextControl::SetHorzAlign(int alignment) {
  m_align = alignment;
  update();
}

void GuixTextControl::SetTextIfChanged(const QString& text) {
  if (text != this->text()) setText(text);
}

void GuixTextControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  if (!m_transparent) painter.fillRect(r, GuixTextRgb(m_backColour));
  if (!m_picture.isNull()) painter.drawImage(r, m_picture);
  // Only the value 1 draws a border; other values leave the edges plain.
  if (m_border == 1) {
    painter.setPen(QColor(64, 64, 64));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(QColor(224, 224, 224));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  if (text().isEmpty()) return;
  const Qt::Alignment horizontal = m_align == 0 ? Qt::AlignLeft : m_align == 1 ? Qt::AlignHCenter : Qt::AlignRight;
  painter.setPen(GuixTextRgb(m_textColour));
  painter.setFont(font());
  const QRect inner = r.adjusted(1, 0, -1, 0);
  painter.drawText(inner, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                   painter.fontMetrics().elidedText(text(), Qt::ElideNone, inner.width()));
}

void GuixTextControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void GuixTextControl::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the text goes to QLabel, so dragging off before letting go cancels the
  // click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}
