#include "app/viewer/af_overlay.h"

#include "app/ui/theme.h"
#include "core/info/af_points.h"
#include "core/info/focus_points.h"

#include <QColor>
#include <QPainter>
#include <QPen>

namespace quenlix {

namespace {

QRectF rect_of(const AfRect& area) { return QRectF(QPointF(area.left, area.top), QPointF(area.right, area.bottom)); }

}  // namespace

void draw_af_areas(QPainter& painter, const PhotoInfo* info, QSizeF displayed, double line_scale) {
  const auto all = af_rects(info, displayed);
  const std::vector<AfRect> in_focus = focus_areas(info, displayed);
  if ((!all || all->empty()) && in_focus.empty()) return;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  if (all) {
    painter.setPen(QPen(QColor(FOCUS_RED), AF_LINE_WIDTH * line_scale));
    for (const AfRect& area : *all) painter.drawRect(af_pixel_rect(area));
  }
  QPen gold(QColor(GOLD), FOCUS_LINE_WIDTH * line_scale);
  gold.setJoinStyle(Qt::MiterJoin);
  painter.setPen(gold);
  for (const AfRect& area : in_focus) {
    const QRectF shape = rect_of(area);
    if (!shape.isEmpty()) {
      painter.drawRect(shape);
      continue;
    }
    // A point: a ring with a cross through it, the same size at any scale.
    const double r = FOCUS_MARK_RADIUS * line_scale;
    const QPointF c = shape.center();
    painter.drawEllipse(c, r, r);
    painter.drawLine(c - QPointF(r * 1.5, 0), c - QPointF(r * 0.5, 0));
    painter.drawLine(c + QPointF(r * 0.5, 0), c + QPointF(r * 1.5, 0));
    painter.drawLine(c - QPointF(0, r * 1.5), c - QPointF(0, r * 0.5));
    painter.drawLine(c + QPointF(0, r * 0.5), c + QPointF(0, r * 1.5));
  }
  painter.restore();
}

QImage with_af_areas(const QImage& shown, const PhotoInfo* info) {
  const auto all = af_rects(info, QSizeF(shown.size()));
  if ((!all || all->empty()) && focus_areas(info, QSizeF(shown.size())).empty()) return shown;
  // A colour copy: the red and gold must show on a grey photo too, and the
  // caller's image (the viewer's cached photo) stays clean.
  QImage marked = shown.convertToFormat(QImage::Format_RGB32);
  QPainter painter(&marked);
  draw_af_areas(painter, info, QSizeF(shown.size()));
  return marked;
}

}  // namespace quenlix
