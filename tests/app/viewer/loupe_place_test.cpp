// Where the loupe opens: on the camera's focus point as each make records
// it, turned with the photo, else on the double-clicked point, else on the
// middle; always with the view inside the picture.

#include "app/viewer/loupe_place.h"

#include "core/info/focus_points.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

const QSize VIEW(1000, 600);

struct OpenCase {
  const char* what;
  PhotoInfo info;
  QSize picture;  // upright
  std::optional<QPointF> clicked;
  QPoint centre;
};

PhotoInfo with_orientation(PhotoInfo info, int orientation) {
  info["Orientation"] = orientation;
  return info;
}

// Sony's point a quarter across and a third down the stored 6000 × 4000 frame.
const PhotoInfo SONY = {{"Make", "SONY"}, {"FocusLocation", "6000 4000 1500 1333"}};

const OpenCase OPEN_CASES[] = {
    {"Sony, upright", SONY, {6000, 4000}, std::nullopt, {1500, 1333}},
    {"Sony, turned half round", with_orientation(SONY, 3), {6000, 4000}, std::nullopt, {4500, 2667}},
    {"Sony, turned clockwise", with_orientation(SONY, 6), {4000, 6000}, std::nullopt, {2667, 1500}},
    {"Sony, turned counter-clockwise", with_orientation(SONY, 8), {4000, 6000}, std::nullopt, {1333, 4500}},
    {"Canon's point in focus",
     {{"Make", "Canon"},
      {"ValidAFPoints", 2},
      {"AFAreaXPositions", "-1000 1000"},
      {"AFAreaYPositions", "0 500"},
      {"AFAreaWidths", "100 100"},
      {"AFAreaHeights", "100 100"},
      {"AFImageWidth", 6000},
      {"AFImageHeight", 4000},
      {"AFPointsInFocus", "1"}},
     {6000, 4000},
     std::nullopt,
     {4000, 1500}},
    {"Nikon's area",
     {{"Make", "NIKON CORPORATION"},
      {"AFAreaXPosition", 2000},
      {"AFAreaYPosition", 1000},
      {"AFImageWidth", 6000},
      {"AFImageHeight", 4000}},
     {6000, 4000},
     std::nullopt,
     {2000, 1000}},
    {"Panasonic", {{"Make", "Panasonic"}, {"AFPointPosition", "0.5 0.5"}}, {6000, 4000}, std::nullopt, {3000, 2000}},
    {"Fujifilm",
     {{"Make", "FUJIFILM"}, {"FocusPixel", "3000 1000"}, {"ExifImageWidth", 6000}, {"ExifImageHeight", 4000}},
     {6000, 4000},
     std::nullopt,
     {3000, 1000}},
    {"Olympus",
     {{"Make", "OLYMPUS CORPORATION"}, {"AFPointSelected", "0.5 0.25 0.5 0.25"}},
     {6000, 4000},
     std::nullopt,
     {3000, 1000}},
    {"near the left edge: clamped",
     {{"Make", "SONY"}, {"FocusLocation", "6000 4000 10 2000"}},
     {6000, 4000},
     std::nullopt,
     {500, 2000}},
    {"near the right edge",
     {{"Make", "SONY"}, {"FocusLocation", "6000 4000 5990 2000"}},
     {6000, 4000},
     std::nullopt,
     {5500, 2000}},
    {"near the top edge",
     {{"Make", "SONY"}, {"FocusLocation", "6000 4000 3000 5"}},
     {6000, 4000},
     std::nullopt,
     {3000, 300}},
    {"near the bottom edge",
     {{"Make", "SONY"}, {"FocusLocation", "6000 4000 3000 3999"}},
     {6000, 4000},
     std::nullopt,
     {3000, 3700}},
    {"the focus point wins over a double-click", SONY, {6000, 4000}, QPointF(0.9, 0.9), {1500, 1333}},
    {"no autofocus data: the double-clicked point",
     {{"Make", "Leica"}},
     {6000, 4000},
     QPointF(0.25, 0.75),
     {1500, 3000}},
    {"no autofocus data: the middle", PhotoInfo::object(), {6000, 4000}, std::nullopt, {3000, 2000}},
    {"a picture narrower than the view: its middle", SONY, {800, 4000}, std::nullopt, {400, 1333}},
};

TEST(OpeningCentre, FocusPointElseDoubleClickElseMiddleAlwaysInside) {
  for (const OpenCase& c : OPEN_CASES) {
    const auto focus = focus_centre(focus_areas(&c.info, {1, 1}));
    EXPECT_EQ(opening_centre(c.picture, VIEW, focus, c.clicked), c.centre) << c.what;
  }
}

TEST(RegionAround, TheViewAndAMarginWithinThePicture) {
  EXPECT_EQ(viewport_rect({3000, 2000}, VIEW), QRect(2500, 1700, 1000, 600));
  EXPECT_EQ(region_around({3000, 2000}, VIEW, {6000, 4000}),
            QRect(2500 - LOUPE_MARGIN, 1700 - LOUPE_MARGIN, 1000 + 2 * LOUPE_MARGIN, 600 + 2 * LOUPE_MARGIN));
  EXPECT_EQ(region_around({500, 300}, VIEW, {6000, 4000}), QRect(0, 0, 1000 + LOUPE_MARGIN, 600 + LOUPE_MARGIN));
}

}  // namespace
}  // namespace quenlix
