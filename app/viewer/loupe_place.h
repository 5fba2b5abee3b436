#pragma once
// Where the loupe looks: its centre and the region it needs, in pixels of
// the upright full-size preview, for a viewport of a given size in those
// pixels (one preview pixel per device pixel).

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <optional>

namespace quenlix {

// Preview pixels decoded beyond each side of the viewport, so that a short
// pan finds its pixels ready.
inline constexpr int LOUPE_MARGIN = 256;

// `centre` moved as little as needed for the viewport to stay inside the
// picture; on a side where the picture is smaller than the viewport, the
// picture's middle.
QPoint clamp_centre(QPoint centre, QSize picture, QSize viewport);

// Where the loupe opens: on the camera's focus point (`focus`), else on the
// point double-clicked (`clicked`), else on the picture's middle; both as
// fractions of the upright picture. Clamped.
QPoint opening_centre(QSize picture, QSize viewport, std::optional<QPointF> focus, std::optional<QPointF> clicked);

// The viewport around `centre`: its top-left corner at centre − viewport / 2.
QRect viewport_rect(QPoint centre, QSize viewport);

// What to decode for the viewport at `centre`: the viewport and
// LOUPE_MARGIN around it, within the picture.
QRect region_around(QPoint centre, QSize viewport, QSize picture);

}  // namespace quenlix
