#pragma once
// How sharp the frames of one burst are where the camera focused, to rank
// them against each other: never an absolute score, since no threshold fits
// every scene, and built so that noise does not pass for detail.

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <optional>

namespace quenlix {

// The measured area is at least this many preview pixels on each side.
inline constexpr int SHARPNESS_MIN_SIDE = 256;

// The area to measure, in pixels of the upright picture: `focus` (the box of
// the areas the camera focused on) grown around its centre to at least
// SHARPNESS_MIN_SIDE a side and moved inside the picture; without one, the
// central ninth of the picture. Never larger than the picture.
QRect sharpness_area(QSize picture, std::optional<QRectF> focus);

// The sharpness of a region's brightness (any format; Format_Grayscale8 is
// taken as it is): the energy of a band of fine detail (a Laplacian after a
// light smoothing that takes pixel noise out), in the direction where it is
// weakest, over the region's contrast (the spread of its smoothed
// brightness), so a blurred copy of a scene
// scores below the scene, whatever its exposure, and noise added to a
// blurred copy does not lift it above the sharp one. Nothing for a region
// under 16 × 16 pixels.
std::optional<double> sharpness_of(const QImage& region);

}  // namespace quenlix
