/*
 * Checks that decoding part of a JPEG gives exactly the pixels a whole decode has in that place.
 * The tests encode a synthetic picture, decode it both ways and compare the region with a copy cut
 * from the whole. For turned pictures the region is given in upright coordinates, so the whole is
 * turned before the cut. Other tests cover the mapping from upright to stored rectangles, the null
 * image given for input that cannot be served, and the grey decode.
 */
#include "core/preview/region_decode.h"

#include "tests/support/test_jpegs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quenlix {
namespace {

// A picture with detail in every block, so a region taken from the wrong
// place, or smoothed across a block edge, cannot pass for the right one.
QImage busy_picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // The fixed start value gives the same picture on each run, so a failing case can be repeated.
  std::uint32_t state = 987654321;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Unsigned overflow wraps modulo 2^32, which the language defines and this generator relies
      // on.
      state = state * 1664525u + 1013904223u;
      // The top three bits of the state add 0 to 7 to the red slope; the low bits of such a
      // generator repeat after short periods.
      image.setPixel(x, y, qRgb((x * 3 + static_cast<int>(state >> 29)) & 255, (y * 5) & 255, (x ^ y) & 255));
    }
  return image;
}

struct RegionCase {
  const char* name;
  Chroma chroma;
  int orientation;
  QRect region;  // upright, at the reduced scale
  // Divides the width and height of the decoded picture, so 2 means half scale.
  int reduction;
};

class DecodeUprightRegion : public ::testing::TestWithParam<RegionCase> {};

// The loupe shows these pixels as the photo's own: they must be exactly the
// ones a whole decode, turned upright, has there.
TEST_P(DecodeUprightRegion, GivesTheWholeDecodesPixelsThere) {
  const RegionCase& c = GetParam();
  // Neither 203 nor 131 is a multiple of 8, so the blocks along the right and bottom edges are
  // only partly picture.
  const std::string jpeg = test::with_orientation(encode_jpeg(busy_picture(203, 131), 90, c.chroma), c.orientation);
  // Reduced first and turned second, which puts the whole picture in the coordinates the region
  // uses.
  const QImage whole = apply_orientation(decode_jpeg(bytes_of(jpeg), c.reduction), c.orientation);
  const QImage region = decode_upright_region(bytes_of(jpeg), c.orientation, c.region, c.reduction);
  ASSERT_FALSE(region.isNull());
  // QImage::copy pads what lies outside the picture instead of shrinking the result, so the region
  // is clipped first: {190, 120, 40, 40} in a picture of 203 by 131 becomes 13 by 11.
  EXPECT_EQ(region, whole.copy(c.region & whole.rect()));
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeUprightRegion,
                         ::testing::Values(RegionCase{"Middle420", Chroma::s420, 1, {37, 21, 50, 40}, 1},
                                           RegionCase{"Middle444", Chroma::s444, 1, {37, 21, 50, 40}, 1},
                                           RegionCase{"Middle422", Chroma::s422, 1, {3, 61, 77, 33}, 1},
                                           RegionCase{"TopLeftCorner", Chroma::s420, 1, {0, 0, 16, 16}, 1},
                                           RegionCase{"BottomRightCorner", Chroma::s420, 1, {180, 100, 23, 31}, 1},
                                           RegionCase{"RunsOffTheEdgeClipped", Chroma::s420, 1, {190, 120, 40, 40}, 1},
                                           RegionCase{"Whole", Chroma::s420, 1, {0, 0, 203, 131}, 1},
                                           RegionCase{"Turned180", Chroma::s420, 3, {10, 70, 60, 50}, 1},
                                           RegionCase{"TurnedClockwise", Chroma::s420, 6, {10, 70, 60, 50}, 1},
                                           RegionCase{"TurnedCounterClockwise", Chroma::s420, 8, {10, 70, 60, 50}, 1},
                                           RegionCase{"HalfScale", Chroma::s420, 1, {11, 7, 40, 30}, 2},
                                           RegionCase{"HalfScaleTurned", Chroma::s420, 6, {11, 7, 40, 30}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeJpegRegion, EveryOffsetWithinABlockGivesTheWholeDecodesPixels) {
  for (const Chroma chroma : {Chroma::s420, Chroma::s422, Chroma::s440}) {
    const std::string jpeg = encode_jpeg(busy_picture(75, 67), 90, chroma);
    const QImage whole = decode_jpeg(bytes_of(jpeg), 1);
    // Offsets 0 to 17 pass through every position in a 16-pixel unit of subsampled colour and on
    // into the next. The furthest region ends at column 26 and row 24, so none is clipped.
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 18; ++x) {
        const QRect region(x, y, 9, 7);
        ASSERT_EQ(decode_jpeg_region(bytes_of(jpeg), region), whole.copy(region))
            << "at " << x << ", " << y << ", chroma " << static_cast<int>(chroma);
      }
  }
}

TEST(StoredRect, MapsEachCornerOfTheUprightPictureToTheStoredCornerThatShowsThere) {
  const QSize stored(40, 30);
  // The top-left upright pixel comes from the stored pixel that the turn
  // brings there.
  EXPECT_EQ(stored_rect({0, 0, 1, 1}, stored, 1), QRect(0, 0, 1, 1));
  // A half turn brings the last stored pixel to the top left: column 40 - 1 = 39, row 30 - 1 = 29.
  EXPECT_EQ(stored_rect({0, 0, 1, 1}, stored, 3), QRect(39, 29, 1, 1));
  // Orientation 6 is shown turned clockwise, which lifts the stored bottom-left corner to the top
  // left; 8 turns the other way and brings the top-right one.
  EXPECT_EQ(stored_rect({0, 0, 1, 1}, stored, 6), QRect(0, 29, 1, 1));
  EXPECT_EQ(stored_rect({0, 0, 1, 1}, stored, 8), QRect(39, 0, 1, 1));
  EXPECT_EQ(upright_size(stored, 6), QSize(30, 40));
  EXPECT_EQ(upright_size(stored, 3), stored);
}

TEST(DecodeJpegRegion, RefusesARegionThatRunsIntoATruncatedFilesMissingRows) {
  const std::string jpeg = encode_jpeg(busy_picture(320, 240), 90);
  const std::string truncated = jpeg.substr(0, jpeg.size() / 3);
  EXPECT_TRUE(decode_jpeg_region(bytes_of(truncated), {0, 200, 100, 30}).isNull());
  // The same region of the uncut file decodes, so the refusal above comes from the cut alone.
  EXPECT_FALSE(decode_jpeg_region(bytes_of(jpeg), {0, 200, 100, 30}).isNull());
}

TEST(DecodeJpegRegion, RefusesGarbageAndARegionOutsideThePicture) {
  const std::string jpeg = encode_jpeg(busy_picture(64, 48), 90);
  // The first three bytes are those of a real JPEG, so a look at the signature alone would let
  // this through.
  EXPECT_TRUE(decode_jpeg_region(bytes_of(std::string("\xFF\xD8\xFF garbage, not a picture")), {0, 0, 8, 8}).isNull());
  EXPECT_TRUE(decode_jpeg_region({}, {0, 0, 8, 8}).isNull());
  // The last column is 63, so this region touches the picture's edge without sharing a pixel with
  // it.
  EXPECT_TRUE(decode_jpeg_region(bytes_of(jpeg), {64, 0, 8, 8}).isNull());
  EXPECT_TRUE(decode_jpeg_region(bytes_of(jpeg), {0, 0, 8, 8}, 3).isNull());
}

TEST(DecodeJpegRegion, TheBrightnessAloneIsTheColourPixelsBrightness) {
  const std::string jpeg = encode_jpeg(busy_picture(120, 90), 90);
  const QRect region(17, 9, 60, 50);
  const QImage colour = decode_jpeg_region(bytes_of(jpeg), region);
  const QImage grey = decode_jpeg_region(bytes_of(jpeg), region, 1, Pixels::grey);
  ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(grey, decode_jpeg_region(bytes_of(jpeg), {0, 0, 120, 90}, 1, Pixels::grey).copy(region));
  // Within rounding of the colour pixels' brightness (their colour planes
  // are upsampled, the brightness is not).
  int worst = 0;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) {
      const QRgb p = colour.pixel(x, y);
      const double luma = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
      // The cast drops the fraction, so a difference of 6.9 counts as 6 and still passes the bound
      // below.
      worst = std::max(worst, static_cast<int>(std::abs(luma - qGray(grey.pixel(x, y)))));
    }
  EXPECT_LE(worst, 6);
}

TEST(DecodeJpegRegion, ReadsAGreyPictureAsGreyPixels) {
  QImage grey(48, 32, QImage::Format_Grayscale8);
  grey.fill(128);
  const std::string jpeg = encode_jpeg(grey.convertToFormat(QImage::Format_RGB32), 95, Chroma::gray);
  const QImage region = decode_jpeg_region(bytes_of(jpeg), {8, 8, 16, 8});
  ASSERT_EQ(region.size(), QSize(16, 8));
  EXPECT_NEAR(qRed(region.pixel(3, 3)), 128, 2);
  EXPECT_EQ(qRed(region.pixel(3, 3)), qBlue(region.pixel(3, 3)));
}

}  // namespace
}  // namespace quenlix
