#pragma once
// Where the camera's autofocus areas fall on the displayed photo, worked out
// from the Canon AF information tags of a photo's info.

#include "core/card/exif.h"

#include <QRect>
#include <QSizeF>
#include <optional>
#include <vector>

namespace quenlix {

// One autofocus area in pixels of the displayed image; fractional values
// are kept, so the caller decides how to round (see af_pixel_rect).
struct AfRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  bool operator==(const AfRect&) const = default;
};

// The autofocus areas of the photo drawn at `displayed` size (the preview
// already turned upright by its Orientation), in the camera's order.
// nullopt for no info, an empty map, fewer than one valid point, and any
// inconsistency: a missing list or frame tag, a value that is not a finite
// number, a Y, width or height list shorter than the areas in use, or a
// frame width or height that is not above zero. Never a partial list. An
// empty list when the X list is empty. Mirrored orientations (2, 4, 5, 7)
// count as upright.
std::optional<std::vector<AfRect>> af_rects(const PhotoInfo* info, QSizeF displayed);

// The rectangle to stroke for an area: each edge rounded to the nearest
// pixel (halves away from zero), sized right − left by bottom − top, so
// that QPainter::drawRect strokes along both rounded edges.
QRect af_pixel_rect(const AfRect& rect);

}  // namespace quenlix
