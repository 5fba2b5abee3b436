/*
 * Paints the pixels held around a centre and moves that centre with a left-button drag. When a
 * drag or resize uncovers picture outside the held region, pixels_needed goes out; region_needed
 * then tells what to decode and set_pixels brings it, the old pixels being painted meanwhile. An
 * empty picture size means text mode, in which no drag starts and no pixels are asked for.
 */
#include "app/viewer/loupe_view.h"

#include "app/ui/theme.h"
#include "app/viewer/af_overlay.h"
#include "app/viewer/loupe_place.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace quenlix {

namespace {

QSize in_device_pixels(QSize size, double ratio) {
  return {static_cast<int>(std::lround(size.width() * ratio)), static_cast<int>(std::lround(size.height() * ratio))};
}

}  // namespace

LoupeView::LoupeView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("loupe"));
  setFocusPolicy(Qt::NoFocus);  // the keys belong to the viewer window
  setCursor(Qt::OpenHandCursor);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void LoupeView::show_picture(QSize picture, QPoint centre, QRect region, QImage pixels) {
  _picture = picture;
  _centre = clamp_centre(centre, picture, viewport());
  _region = region;
  _pixels = std::move(pixels);
  _text.clear();
  _moved = false;
  update();
}

// Leaves the centre and the moved flag alone, so pixels that come during a drag do not make the
// picture jump.
void LoupeView::set_pixels(QRect region, QImage pixels) {
  _region = region;
  _pixels = std::move(pixels);
  update();
}

void LoupeView::show_text(const QString& text) {
  _picture = {};
  _region = {};
  _pixels = {};
  _text = text;
  update();
}

void LoupeView::set_af(std::optional<PhotoInfo> info, bool shown) {
  _info = std::move(info);
  _af_shown = shown;
  update();
}

QSize LoupeView::viewport() const { return in_device_pixels(size(), devicePixelRatioF()); }

QRect LoupeView::region_needed() const { return region_around(_centre, viewport(), _picture); }

void LoupeView::_check_pixels() {
  if (!has_picture()) return;
  // Clipped to the picture: around a picture smaller than the view, the viewport sticks out past
  // it, and a region decoded within the picture could never contain it.
  const QRect shown = viewport_rect(_centre, viewport()) & QRect(QPoint(0, 0), _picture);
  if (!_region.contains(shown)) emit pixels_needed();
}

void LoupeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(VIEWER_BG));
  if (!has_picture()) {
    painter.setPen(QColor(MUTED));
    painter.setFont(body_font(14));
    painter.drawText(rect(), Qt::AlignCenter, _text);
    return;
  }
  // The pixel ratio of what is painted on (the screen's backing store, or
  // an image the widget is rendered into): painted in its device pixels,
  // one preview pixel lands on one device pixel, never resampled.
  const double ratio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
  // Clamped again because this ratio may differ from the widget's: 800 wide is 1600 pixels at
  // ratio 2, but 800 in an image of ratio 1.
  const QRect view =
      viewport_rect(clamp_centre(_centre, _picture, in_device_pixels(size(), ratio)), in_device_pixels(size(), ratio));
  // Scaling comes first so that the translation counts in preview pixels; after both, drawing
  // coordinates are picture coordinates.
  painter.scale(1 / ratio, 1 / ratio);
  painter.translate(-view.topLeft());
  painter.drawImage(_region.topLeft(), _pixels);
  if (_af_shown && _info) draw_af_areas(painter, &*_info, QSizeF(_picture), ratio);
}

void LoupeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !has_picture()) return QWidget::mousePressEvent(event);
  _drag_from = event->position().toPoint();
  setCursor(Qt::ClosedHandCursor);
}

void LoupeView::mouseMoveEvent(QMouseEvent* event) {
  if (!_drag_from) return QWidget::mouseMoveEvent(event);
  const QPoint now = event->position().toPoint();
  const QPoint by = now - *_drag_from;
  // Moved on before the clamp, so a drag pushed past an edge builds up no distance and turning
  // back moves the picture at once.
  _drag_from = now;
  // The picture follows the pointer.
  const QPoint moved = clamp_centre(_centre - QPoint(static_cast<int>(std::lround(by.x() * devicePixelRatioF())),
                                                     static_cast<int>(std::lround(by.y() * devicePixelRatioF()))),
                                    _picture, viewport());
  // A drag held at the edge changes nothing and does not count as moved by hand.
  if (moved == _centre) return;
  _centre = moved;
  _moved = true;
  update();
  _check_pixels();
}

void LoupeView::mouseReleaseEvent(QMouseEvent* event) {
  if (!_drag_from) return QWidget::mouseReleaseEvent(event);
  _drag_from.reset();
  setCursor(Qt::OpenHandCursor);
}

void LoupeView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit double_clicked();
}

void LoupeView::resizeEvent(QResizeEvent*) {
  if (!has_picture()) return;
  _centre = clamp_centre(_centre, _picture, viewport());
  _check_pixels();
}

}  // namespace quenlix
