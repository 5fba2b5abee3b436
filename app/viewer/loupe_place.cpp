/*
 * Works out centres and rectangles in picture pixels and keeps no state. opening_centre clamps
 * what it returns, while viewport_rect and region_around take the centre as given, so a caller
 * clamps it first.
 */
#include "app/viewer/loupe_place.h"

#include <algorithm>
#include <cmath>

namespace quenlix {

namespace {

int clamp_axis(int centre, int picture, int viewport) {
  if (picture <= viewport) return picture / 2;
  // The halves differ for an odd viewport: picture 6000 and viewport 1001 allow centres 500 to
  // 5499, so the left edge runs from 0 to 4999. Without the return above, the low bound could pass
  // the high one.
  return std::clamp(centre, viewport / 2, picture - viewport + viewport / 2);
}

QPoint at_fraction(QPointF fraction, QSize picture) {
  return {static_cast<int>(std::lround(fraction.x() * picture.width())),
          static_cast<int>(std::lround(fraction.y() * picture.height()))};
}

}  // namespace

QPoint clamp_centre(QPoint centre, QSize picture, QSize viewport) {
  return {clamp_axis(centre.x(), picture.width(), viewport.width()),
          clamp_axis(centre.y(), picture.height(), viewport.height())};
}

QPoint opening_centre(QSize picture, QSize viewport, std::optional<QPointF> focus, std::optional<QPointF> clicked) {
  const QPointF fraction = focus ? *focus : clicked ? *clicked : QPointF(0.5, 0.5);
  return clamp_centre(at_fraction(fraction, picture), picture, viewport);
}

QRect viewport_rect(QPoint centre, QSize viewport) {
  return {centre - QPoint(viewport.width() / 2, viewport.height() / 2), viewport};
}

QRect region_around(QPoint centre, QSize viewport, QSize picture) {
  return viewport_rect(centre, viewport).adjusted(-LOUPE_MARGIN, -LOUPE_MARGIN, LOUPE_MARGIN, LOUPE_MARGIN) &
         QRect(QPoint(0, 0), picture);
}

}  // namespace quenlix
