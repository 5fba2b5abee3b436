#pragma once
// The camera's autofocus areas drawn over the photo: every area in
// FOCUS_RED, and on top, in GOLD and thicker, the ones the camera reports as
// in focus, or a gold mark at the point for makes that record a point.

#include "core/card/exif.h"

#include <QImage>
#include <QSizeF>

class QPainter;

namespace quenlix {

// Line widths and the point mark's radius, in screen pixels.
inline constexpr double AF_LINE_WIDTH = 3;
inline constexpr double FOCUS_LINE_WIDTH = 5;
inline constexpr double FOCUS_MARK_RADIUS = 14;

// Draws the areas of `info` for the photo drawn at `displayed` size, with
// `painter` in that photo's pixels; `line_scale` of those pixels make one
// screen pixel, so the lines keep their width on screen. Draws nothing for
// no info or no areas.
void draw_af_areas(QPainter& painter, const PhotoInfo* info, QSizeF displayed, double line_scale = 1);

// A colour copy of `shown` (the photo as displayed, upright and fitted) with
// the areas drawn; `shown` itself, untouched, when `info` gives none.
QImage with_af_areas(const QImage& shown, const PhotoInfo* info);

}  // namespace quenlix
