/*
 * Draws a filled rounded rectangle, and asks for a repaint when set_border brings a different
 * colour.
 */
#include "app/viewer/photo_frame.h"

#include "app/ui/theme.h"

#include <QPainter>

namespace quenlix {

PhotoFrame::PhotoFrame(QWidget* parent) : QFrame(parent), _border(VIEWER_BG) {}

void PhotoFrame::set_border(const QColor& colour) {
  if (colour == _border) return;
  _border = colour;
  update();
}

void PhotoFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(_border, BORDER_WIDTH));
  painter.setBrush(QColor(VIEWER_BG));
  // A pen straddles its outline: 3 wide, it reaches 1.5 outwards, which the widget's edge would
  // cut off without this inset.
  const qreal inset = BORDER_WIDTH / 2.0;
  painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), RADIUS, RADIUS);
}

}  // namespace quenlix
