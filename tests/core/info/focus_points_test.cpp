/*
 * Checks that focus_areas picks the tags to read by the camera's make and returns where the camera
 * focused, and that focus_centre reduces those areas to one point. A table of made-up maps goes
 * through centre_of, which asks for a display of 1 × 1 so that the results are fractions of the
 * frame. A further test looks at the areas themselves at a real display size, and a parameterised
 * one repeats the check on sample photos read with an installed exiftool.
 */
#include "core/info/focus_points.h"

#include "tests/support/case_name.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace quenlix {
namespace {

namespace fs = std::filesystem;

// Where the camera focused, as fractions of the upright frame, or nothing.
std::optional<QPointF> centre_of(const PhotoInfo& info) { return focus_centre(focus_areas(&info, {1, 1})); }

void expect_near(const std::optional<QPointF>& got, std::optional<QPointF> want, const std::string& what) {
  // Both sides must agree on whether there is a point before either is dereferenced. The assertion
  // leaves only this helper, so a caller's loop goes on to its next case.
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!want) return;
  EXPECT_NEAR(got->x(), want->x(), 1e-3) << what;
  EXPECT_NEAR(got->y(), want->y(), 1e-3) << what;
}

struct TagCase {
  const char* what;
  PhotoInfo info;
  std::optional<QPointF> centre;
};

// Canon's lists: three areas of 20 × 10 in a 600 × 400 frame, centred at
// x −200, 0, 200 (y 0), so point 2 lies at 500, 200.
PhotoInfo canon(PhotoInfo more) {
  PhotoInfo info = {{"Make", "Canon"},
                    {"ValidAFPoints", 3},
                    {"AFAreaXPositions", "-200 0 200"},
                    {"AFAreaYPositions", "0 0 100"},
                    {"AFAreaWidths", "20 20 20"},
                    {"AFAreaHeights", "10 10 10"},
                    {"AFImageWidth", 600},
                    {"AFImageHeight", 400}};
  // Members of the same name are replaced and new ones added, so a case can override the lists
  // too.
  info.update(more);
  return info;
}

// With AFPointsInFocus 2 the centre is 300 + 200 = 500 of 600 across and, y counting upward, 200 −
// 100 = 100 of 400 down. Points 0 and 1 lie at 100 and 300, so their common centre is at 200. The
// single AFAreaXPosition and AFAreaYPosition count from the top left corner instead: 1000 of 4000
// is 0.25 down. FocusLocation holds width, height, x and y, so 1500 / 6000 and 3000 / 4000.
// AFPointSelected holds two corners, whose middle is taken. Orientation 6 maps x, y to 1 − y, x;
// orientation 8 to y, 1 − x.
const TagCase TAG_CASES[] = {
    {"Canon in focus", canon({{"AFPointsInFocus", 2}}), QPointF(500.0 / 600, 100.0 / 400)},
    {"Canon, two in focus: the centre of both", canon({{"AFPointsInFocus", "0,1"}}), QPointF(200.0 / 600, 0.5)},
    {"Canon, none in focus: the selected one", canon({{"AFPointsInFocus", "(none)"}, {"AFPointsSelected", 1}}),
     QPointF(0.5, 0.5)},
    {"Canon, a point beyond the lists", canon({{"AFPointsInFocus", 7}}), std::nullopt},
    {"Canon, nothing said", canon(PhotoInfo::object()), std::nullopt},
    {"Canon turned clockwise", canon({{"AFPointsInFocus", 2}, {"Orientation", 6}}),
     QPointF(1 - 100.0 / 400, 500.0 / 600)},
    {"Nikon area",
     {{"Make", "NIKON CORPORATION"},
      {"AFAreaXPosition", 3000},
      {"AFAreaYPosition", 1000},
      {"AFAreaWidth", 400},
      {"AFAreaHeight", 300},
      {"AFImageWidth", 6000},
      {"AFImageHeight", 4000}},
     QPointF(0.5, 0.25)},
    {"Nikon named centre", {{"Make", "NIKON"}, {"AFPointsInFocus", "Center"}}, QPointF(0.5, 0.5)},
    {"Nikon other named point", {{"Make", "NIKON"}, {"AFPointsInFocus", "Top"}}, std::nullopt},
    {"Panasonic", {{"Make", "Panasonic"}, {"AFPointPosition", "0.25 0.75"}}, QPointF(0.25, 0.75)},
    {"Panasonic none", {{"Make", "Panasonic"}, {"AFPointPosition", "16777216 16777216"}}, std::nullopt},
    {"Sony", {{"Make", "SONY"}, {"FocusLocation", "6000 4000 1500 3000"}}, QPointF(0.25, 0.75)},
    {"Sony turned counter-clockwise",
     {{"Make", "SONY"}, {"FocusLocation", "6000 4000 1500 3000"}, {"Orientation", 8}},
     QPointF(0.75, 0.75)},
    {"Sony panorama (no location)", {{"Make", "SONY"}, {"FocusLocation", "0 0 0 0"}}, std::nullopt},
    {"Fujifilm",
     {{"Make", "FUJIFILM"}, {"FocusPixel", "4500 1000"}, {"ExifImageWidth", 6000}, {"ExifImageHeight", 4000}},
     QPointF(0.75, 0.25)},
    {"Fujifilm turned half round",
     {{"Make", "FUJIFILM"},
      {"FocusPixel", "4500 1000"},
      {"ExifImageWidth", 6000},
      {"ExifImageHeight", 4000},
      {"Orientation", 3}},
     QPointF(0.25, 0.75)},
    {"Fujifilm without the image size", {{"Make", "FUJIFILM"}, {"FocusPixel", "4500 1000"}}, std::nullopt},
    {"Olympus", {{"Make", "OLYMPUS IMAGING CORP."}, {"AFPointSelected", "0.4 0.3 0.6 0.5"}}, QPointF(0.5, 0.4)},
    {"OM System", {{"Make", "OM Digital Solutions"}, {"AFPointSelected", "0.2 0.2 0.2 0.2"}}, QPointF(0.2, 0.2)},
    {"Olympus n/a", {{"Make", "OLYMPUS CORPORATION"}, {"AFPointSelected", "undef undef undef undef"}}, std::nullopt},
    {"a make that says nothing of focus", {{"Make", "Leica"}, {"AFPointPosition", "0.5 0.5"}}, std::nullopt},
    {"no info", PhotoInfo::object(), std::nullopt},
};

TEST(FocusAreas, ReadsEachMakersTagsAsWhereTheCameraFocused) {
  for (const TagCase& c : TAG_CASES) expect_near(centre_of(c.info), c.centre, c.what);
}

TEST(FocusAreas, APointHasNoSizeAndAnAreaKeepsItsOwnScaledToTheDisplay) {
  const PhotoInfo nikon = {{"Make", "NIKON"},      {"AFAreaXPosition", 3000}, {"AFAreaYPosition", 1000},
                           {"AFAreaWidth", 600},   {"AFAreaHeight", 400},     {"AFImageWidth", 6000},
                           {"AFImageHeight", 4000}};
  const auto areas = focus_areas(&nikon, {600, 400});
  ASSERT_EQ(areas.size(), 1u);
  // The display is a tenth of the frame, so the centre falls at 300, 100 and the 600 × 400 area
  // becomes 60 × 40: 270 to 330 across and 80 to 120 down.
  EXPECT_NEAR(areas[0].left, 270, 1e-9);
  EXPECT_NEAR(areas[0].top, 80, 1e-9);
  EXPECT_NEAR(areas[0].right, 330, 1e-9);
  EXPECT_NEAR(areas[0].bottom, 120, 1e-9);
  const PhotoInfo sony = {{"Make", "SONY"}, {"FocusLocation", "6000 4000 1500 3000"}};
  // FocusLocation gives a point without a size, so opposite edges coincide: 1500 × 600 / 6000 =
  // 150 and 3000 × 400 / 4000 = 300.
  EXPECT_THAT(focus_areas(&sony, {600, 400}), ::testing::ElementsAre(AfRect{150, 300, 150, 300}));
  EXPECT_TRUE(focus_areas(nullptr, {600, 400}).empty());
}

// The samples' own tags, read by the query the viewer makes.
struct SampleCase {
  // Name within camera-samples; it also labels failures and, through case_name, names the test.
  const char* file;
  std::optional<QPointF> centre;
};

class FocusOfSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(FocusOfSample, LandsWhereTheCameraSaysItFocused) {
  const fs::path file = test::fixtures_dir() / "camera-samples" / GetParam().file;
  REQUIRE_FIXTURE(file);
  const auto exiftool = test::installed_exiftool();
  if (!exiftool) GTEST_SKIP() << "exiftool is not installed";
  const PhotoInfo info = read_photo_info(exiftool, file);
  expect_near(centre_of(info), GetParam().centre, GetParam().file);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// case_name must turn the dot into something allowed and still keep CanonRaw.cr2 apart from
// CanonRaw.cr3. The negative y in the notes below is added to half the height because it points
// downward: (1296 + 277) / 2592 is about 0.607.
INSTANTIATE_TEST_SUITE_P(Samples, FocusOfSample,
                         ::testing::Values(
                             // Point 13 of 45: x 311, y −277 from the centre of 3888 × 2592.
                             SampleCase{"Canon1DmkIII.jpg", QPointF((1944 + 311) / 3888.0, (1296 + 277) / 2592.0)},
                             // Point 3 of 7 (the centre), areas sized by the one AFAreaWidth.
                             SampleCase{"CanonRaw.cr2", QPointF(0.5, 0.5)},
                             // Point 0: x 392, y −327 from the centre of 6000 × 4000.
                             SampleCase{"CanonRaw.cr3", QPointF(3392 / 6000.0, 2327 / 4000.0)},
                             SampleCase{"Canon.jpg", std::nullopt},       // "(none)" in focus, none selected
                             SampleCase{"Nikon.nef", QPointF(0.5, 0.5)},  // "Center"
                             SampleCase{"Nikon.jpg", std::nullopt}, SampleCase{"Panasonic.rw2", QPointF(0.5, 0.5)},
                             SampleCase{"Sony.jpg", std::nullopt}),
                         [](const auto& info) { return test::case_name(info.param.file); });

}  // namespace
}  // namespace quenlix
