/*
 * Checks how af_rects turns the autofocus lists in a photo's info into rectangles on the preview,
 * and how af_pixel_rect rounds one to whole pixels. Small made-up maps come first: positions count
 * from the frame's centre with y upward, then scale to the displayed size and turn with the
 * orientation. One good map is then spoiled a member at a time. The last tests read sample photos
 * through an installed exiftool and are skipped without one.
 */
#include "core/info/af_points.h"

#include "tests/support/fake_exiftool.h"
#include "tests/support/fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenlix {

// GoogleTest finds this by argument-dependent lookup when a check fails, so it has to stand
// outside the unnamed namespace below.
void PrintTo(const AfRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Optional;
using ::testing::SizeIs;

// The worked example: a 600 × 400 frame, one 20 × 10 area at x = 100, y = 50.
PhotoInfo one_area(std::optional<PhotoInfo> orientation) {
  PhotoInfo info = {{"SourceFile", "IMG_0001.CR2"},
                    {"ValidAFPoints", 1},
                    {"AFAreaXPositions", 100},
                    {"AFAreaYPositions", 50},
                    {"AFAreaWidths", 20},
                    {"AFAreaHeights", 10},
                    {"AFImageWidth", 600},
                    {"AFImageHeight", 400}};
  if (orientation) info["Orientation"] = *orientation;
  return info;
}

struct TurnCase {
  const char* what;
  std::optional<PhotoInfo> orientation;
  QSizeF displayed;
  AfRect want;
};

// The area's centre lies at 300 + 100 = 400 and, with y counted upward, 200 − 50 = 150 in the
// frame. Shown at half size that is 200, 75 with half sides of 5 and 2.5, hence 195 to 205 and
// 72.5 to 77.5.
const AfRect UPRIGHT{195, 72.5, 205, 77.5};

// The upright centre is 200, 75 in 300 × 200. Turned clockwise it lies at 200 − 75 = 125, 200;
// counter-clockwise at 75, 300 − 200 = 100; half round at 100, 125. The other values, mirrored
// ones included, leave the area unturned.
const TurnCase TURN_CASES[] = {
    {"1", 1, {300, 200}, UPRIGHT},
    {"6, turned clockwise", 6, {200, 300}, {122.5, 195, 127.5, 205}},
    {"8, turned counter-clockwise", 8, {200, 300}, {72.5, 95, 77.5, 105}},
    {"3, turned half round", 3, {300, 200}, {95, 122.5, 105, 127.5}},
    {"5, mirrored", 5, {300, 200}, UPRIGHT},
    {"7, mirrored", 7, {300, 200}, UPRIGHT},
    {"0", 0, {300, 200}, UPRIGHT},
    {"an empty text", "", {300, 200}, UPRIGHT},
    {"absent", std::nullopt, {300, 200}, UPRIGHT},
};

TEST(AfRects, TheAreaTurnsWithThePreviewAndScalesToTheDisplayedSize) {
  for (const auto& c : TURN_CASES) {
    const PhotoInfo info = one_area(c.orientation);
    EXPECT_THAT(af_rects(&info, c.displayed), Optional(ElementsAre(c.want))) << "orientation " << c.what;
  }
}

// ValidAFPoints 3 over lists as exiftool prints them: texts of numbers
// separated by white space.
PhotoInfo three_valid(const char* xs, const char* ys) {
  return {{"ValidAFPoints", 3},
          {"AFAreaXPositions", xs},
          {"AFAreaYPositions", ys},
          {"AFAreaWidths", "20 20 20 20 20"},
          {"AFAreaHeights", "10 10 10 10 10"},
          {"AFImageWidth", 600},
          {"AFImageHeight", 400}};
}

TEST(AfRects, AsManyAreasAsValidPointsAndXPositionsBothAllow) {
  const PhotoInfo five_x = three_valid("-200 -100 0 100 200", "0 0 0 0 0");
  const auto rects = af_rects(&five_x, {600, 400});
  // The first three of the five positions are used: −200 becomes 300 − 200 = 100, so 90 to 110 for
  // a width of 20. Shown at the frame's own size, nothing is scaled.
  EXPECT_THAT(rects, Optional(ElementsAre(AfRect{90, 195, 110, 205}, AfRect{190, 195, 210, 205},
                                          AfRect{290, 195, 310, 205})));
  const PhotoInfo two_x = three_valid("-200\t 100", "0 0 0");
  EXPECT_THAT(af_rects(&two_x, {600, 400}), Optional(SizeIs(2)));
  // An empty text is a list of no positions and gives a present but empty result, whereas a
  // missing list gives std::nullopt.
  const PhotoInfo no_x = three_valid("", "0 0");
  EXPECT_THAT(af_rects(&no_x, {600, 400}), Optional(SizeIs(0)));
}

TEST(AfRects, NumbersGivenAsTextsCount) {
  const PhotoInfo info = {{"ValidAFPoints", "1"},   {"AFAreaXPositions", "100"}, {"AFAreaYPositions", " 50 "},
                          {"AFAreaWidths", "2e1"},   {"AFAreaHeights", 10.0},     {"AFImageWidth", "600"},
                          {"AFImageHeight", 400.0}, {"Orientation", "1"}};
  EXPECT_THAT(af_rects(&info, {300, 200}), Optional(ElementsAre(UPRIGHT)));
}

struct BrokenCase {
  const char* what;
  const char* key;
  PhotoInfo value;  // null: the member is left out
};

// A row replaces, removes or adds one member of a map that is otherwise good for three areas, so
// two heights or two Y positions are too few and the whole result is refused, not just the third
// area.
const BrokenCase BROKEN_CASES[] = {
    {"three X positions but two Y", "AFAreaYPositions", "0 0"},
    {"no Y list", "AFAreaYPositions", nullptr},
    {"no widths", "AFAreaWidths", nullptr},
    {"heights too short", "AFAreaHeights", "10 10"},
    {"no X list", "AFAreaXPositions", nullptr},
    {"a position that is not a number", "AFAreaXPositions", "-200 left 0"},
    {"a width that is not finite", "AFAreaWidths", "20 inf 20"},
    {"no frame width", "AFImageWidth", nullptr},
    {"a zero frame width", "AFImageWidth", 0},
    {"a zero frame height", "AFImageHeight", "0"},
    {"a frame height that is a list", "AFImageHeight", PhotoInfo::array({400})},
    {"no valid points", "ValidAFPoints", nullptr},
    {"zero valid points", "ValidAFPoints", 0},
    {"an empty count", "ValidAFPoints", ""},
    {"a count that is not whole", "ValidAFPoints", "2.5"},
    {"an orientation that is not a number", "Orientation", "Rotate 90 CW"},
};

TEST(AfRects, AnyInconsistencyGivesNoRectanglesAtAll) {
  for (const auto& c : BROKEN_CASES) {
    PhotoInfo info = three_valid("-200 0 200", "0 0 0");
    if (c.value.is_null())
      info.erase(c.key);
    else
      info[c.key] = c.value;
    EXPECT_EQ(af_rects(&info, {600, 400}), std::nullopt) << c.what;
  }
  const PhotoInfo empty = PhotoInfo::object();
  EXPECT_EQ(af_rects(&empty, {600, 400}), std::nullopt) << "an empty map";
  EXPECT_EQ(af_rects(nullptr, {600, 400}), std::nullopt) << "no info";
}

TEST(AfPixelRect, RoundsEachEdgeToTheNearestPixel) {
  // The edges are rounded one by one and the size follows from them: 72.5 and 77.5 become 73 and
  // 78, so 5 wide; 95.2 and 104.7 become 95 and 105, so 10 high.
  EXPECT_EQ(af_pixel_rect({72.5, 95.2, 77.5, 104.7}), QRect(QPoint(73, 95), QSize(5, 10)));
  EXPECT_EQ(af_pixel_rect({-0.4, 0.5, 0.49, 1.5}), QRect(QPoint(0, 1), QSize(0, 1)));
}

// ---- real photos through the real exiftool ----------------------------------

// Camera samples of the shared test data, read with the real exiftool.
class AfRectsOfSample : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FIXTURE(samples);
    if (!exiftool) GTEST_SKIP() << "exiftool is not installed";
  }
  PhotoInfo info_of(const std::string& name) const { return read_photo_info(exiftool, samples / name); }
  const fs::path samples = test::fixtures_dir() / "camera-samples";
  const std::optional<fs::path> exiftool = test::installed_exiftool();
};

TEST_F(AfRectsOfSample, FullCanonDataGivesFortyFiveAreasPlacedWithYUpward) {
  REQUIRE_FIXTURE(samples / "Canon1DmkIII.jpg");
  const PhotoInfo info = info_of("Canon1DmkIII.jpg");
  // 3888 × 2592 shown 1150 wide; area 0 lies left of centre and, since the
  // camera counts y upward, below it.
  const auto rects = af_rects(&info, {1150, 1150.0 * 2592 / 3888});
  ASSERT_THAT(rects, Optional(SizeIs(45)));
  const AfRect first = rects->front();
  // The edges fit an area of 112 × 168 centred 625 left of and 554 below the frame's centre: (1944
  // − 625 − 56) × 1150 / 3888 = 373.573 and (1296 + 554 − 84) × 1150 / 3888 = 522.351.
  EXPECT_NEAR(first.left, 373.573, 0.001);
  EXPECT_NEAR(first.top, 522.351, 0.001);
  EXPECT_NEAR(first.right, 406.700, 0.001);
  EXPECT_NEAR(first.bottom, 572.042, 0.001);
}

TEST_F(AfRectsOfSample, PositionsWithoutSizesOrNoAutofocusDataGiveNone) {
  for (const char* name : {"Canon.jpg", "Nikon.jpg"}) {
    REQUIRE_FIXTURE(samples / name);
    const PhotoInfo info = info_of(name);
    // An empty map would give std::nullopt as well, so this makes sure that the photo was read and
    // merely lacks the data.
    ASSERT_FALSE(info.empty()) << name;
    EXPECT_EQ(af_rects(&info, {1150, 766}), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace quenlix
