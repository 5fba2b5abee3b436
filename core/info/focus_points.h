#pragma once
// Where the camera focused: the autofocus areas a photo's info names as in
// focus, read by make from the tags each maker writes (the photo info
// query asks for them: PHOTO_INFO_TAGS).

#include "core/card/exif.h"
#include "core/info/af_points.h"

#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace quenlix {

// The areas the camera reports as in focus (Canon: AFPointsInFocus, else
// AFPointsSelected), in pixels of the photo drawn at `displayed` size, upright
// as af_rects has them. A make that records a point rather than an area
// gives a rectangle of no size at that point. Empty when the info holds no
// usable focus data: no info, an unknown make, "(none)", a value that is not
// a number, a point outside the frame.
//   Canon     AFPointsInFocus / AFPointsSelected over the AF area lists
//   Nikon     AFAreaXPosition, AFAreaYPosition (AFAreaWidth, AFAreaHeight)
//             in AFImageWidth × AFImageHeight; else AFPointsInFocus "Center"
//   Panasonic AFPointPosition
//   Sony      FocusLocation
//   Fujifilm  FocusPixel in ExifImageWidth × ExifImageHeight
//   Olympus   AFPointSelected
std::vector<AfRect> focus_areas(const PhotoInfo* info, QSizeF displayed);

// The centre of the box that holds every area; nothing for no areas.
std::optional<QPointF> focus_centre(const std::vector<AfRect>& areas);

}  // namespace quenlix
