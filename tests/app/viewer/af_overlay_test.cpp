/*
 * Checks the marks drawn over a photo for its autofocus data by reading single pixels of the
 * result. Each test parses a small set of camera data, passes it with a plain image to
 * with_af_areas and looks at points on the expected edges and beside them. Area positions count
 * from the centre of the frame, with y growing upwards, while pixels count from the top left with
 * y growing downwards. The same image must come back when there is nothing to draw.
 */
#include "app/viewer/af_overlay.h"

#include "app/ui/theme.h"

#include <QColor>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

// One area of a 600 × 400 frame, 100 right of and 50 above its centre, 60 ×
// 40: on a 600 × 400 photo it spans x 370 to 430 and y 130 to 170.
const std::string ONE_AREA =
    R"("ValidAFPoints": 1, "AFAreaXPositions": "100", "AFAreaYPositions": "50", )"
    R"("AFAreaWidths": "60", "AFAreaHeights": "40", "AFImageWidth": 600, "AFImageHeight": 400)";

bool is_colour(const QImage& image, int x, int y, const QString& colour) {
  return image.pixelColor(x, y) == QColor(colour);
}

// The default size equals the frame size in the camera data used here, so positions and sizes need
// no scaling.
QImage white(int w = 600, int h = 400) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

TEST(WithAfAreas, OutlinesEachAreaOnAColourCopyAndLeavesThePhotoClean) {
  const PhotoInfo info = PhotoInfo::parse("{" + ONE_AREA + "}");
  // An 8-bit grey image can't hold red, so the marks show only if the copy is converted to colour.
  QImage grey(600, 400, QImage::Format_Grayscale8);
  grey.fill(200);
  for (const QImage& shown : {white(), grey}) {
    const QImage marked = with_af_areas(shown, &info);
    // The middles of the four sides, then (371, 131), a pixel inside the top left corner, which
    // shows a line wider than one pixel.
    for (auto [x, y] : {std::pair{400, 130}, {400, 170}, {370, 150}, {430, 150}, {371, 131}})
      EXPECT_TRUE(is_colour(marked, x, y, FOCUS_RED)) << "edge at " << x << ", " << y;
    // The area's centre and two points 4 pixels outside the top and right edges stay unmarked.
    for (auto [x, y] : {std::pair{400, 150}, {400, 126}, {434, 150}})
      EXPECT_FALSE(is_colour(marked, x, y, FOCUS_RED)) << "no edge at " << x << ", " << y;
    EXPECT_EQ(shown.pixelColor(400, 130), shown.pixelColor(400, 150)) << "the photo itself stays clean";
  }
}

TEST(WithAfAreas, WithoutAreasThePhotoIsShownAsItIs) {
  const QImage shown = white();
  const PhotoInfo no_af = PhotoInfo::parse(R"({"Model": "Canon EOS R5"})");
  // Equal cache keys mean the returned image shares the data of the one given, with no copy made.
  EXPECT_EQ(with_af_areas(shown, nullptr).cacheKey(), shown.cacheKey());
  EXPECT_EQ(with_af_areas(shown, &no_af).cacheKey(), shown.cacheKey());
}

TEST(WithAfAreas, TheAreaInFocusIsDrawnInGoldAndThickerOverItsRedOutline) {
  // Two areas: the one in focus (point 1) at 370–430 × 130–170 as above,
  // the other on the left.
  const PhotoInfo info = PhotoInfo::parse(
      R"({"Make": "Canon", "ValidAFPoints": 2, "AFAreaXPositions": "-200 100", "AFAreaYPositions": "0 50",)"
      R"( "AFAreaWidths": "60 60", "AFAreaHeights": "40 40", "AFImageWidth": 600, "AFImageHeight": 400,)"
      R"( "AFPointsInFocus": 1})");
  // Points count from 0, so point 1 is the second area. The first is centred at 300 - 200 = 100
  // and 200, which puts its top edge at y 180.
  const QImage marked = with_af_areas(white(), &info);
  EXPECT_TRUE(is_colour(marked, 400, 130, GOLD)) << "gold over the red edge";
  // Rows 128 to 132 are the 5 pixels centred on the edge at 130.
  EXPECT_TRUE(is_colour(marked, 400, 128, GOLD) && is_colour(marked, 400, 132, GOLD)) << "5 pixels wide";
  EXPECT_TRUE(is_colour(marked, 100, 180, FOCUS_RED)) << "the other area keeps its red";
  EXPECT_FALSE(is_colour(marked, 400, 150, GOLD));
}

TEST(WithAfAreas, AMakeThatRecordsAPointGetsAGoldMarkThere) {
  // The position is a fraction of the photo: 0.25 × 600 = 150 and 0.5 × 400 = 200.
  const PhotoInfo info = PhotoInfo::parse(R"({"Make": "Panasonic", "AFPointPosition": "0.25 0.5"})");
  const QImage marked = with_af_areas(white(), &info);
  // A ring of FOCUS_MARK_RADIUS around (150, 200), open in the middle.
  EXPECT_TRUE(is_colour(marked, 150 + static_cast<int>(FOCUS_MARK_RADIUS), 200, GOLD));
  EXPECT_TRUE(is_colour(marked, 150, 200 - static_cast<int>(FOCUS_MARK_RADIUS), GOLD));
  EXPECT_FALSE(is_colour(marked, 150, 200, GOLD));
  EXPECT_FALSE(is_colour(marked, 300, 200, GOLD));
}

}  // namespace
}  // namespace quenlix
