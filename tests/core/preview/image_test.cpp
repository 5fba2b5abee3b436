/*
 * Checks how preview pictures are measured, decoded, turned, shrunk and encoded, from single
 * functions up to the whole road from a JPEG file to a fitted picture. Tables of cases pin down
 * sizes and rounding. Test pictures with one red corner show, by where that corner ends up,
 * whether a turn went the right way. Failures are expected as a null image, an empty string or an
 * empty optional. Sizes are asserted before two pictures are compared, since the loops use the
 * same coordinates in both.
 */
#include "core/preview/image.h"

#include "core/process/exiftool.h"
#include "core/base/file_io.h"
#include "core/process/process.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpegs.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

using namespace std::chrono_literals;
using test::ByteOrder;

// A null QImage has the size 0 × 0, so a failed decode shows up here as a size mismatch.
QSize size_of(const QImage& image) { return image.size(); }

// ---- the scale rule ----------------------------------------------------------

struct ReductionCase {
  int width, height;
  QSize box;
  int reduction;
};

class ReductionForBox : public ::testing::TestWithParam<ReductionCase> {};

// What must be covered is the picture as fitted into the box, not the box itself: 6000 × 4000 fits
// a 2048 square as 2048 × 1365, so half size, 3000 × 2000, is enough although 2000 is below 2048.
// A quarter, 1500 × 1000, would have to be enlarged again.
TEST_P(ReductionForBox, TakesTheStrongestReductionThatStillCoversTheBox) {
  const auto& c = GetParam();
  EXPECT_EQ(reduction_for_box(c.width, c.height, c.box), c.reduction);
}

// Several cases sit right at a step: 4096 × 4096 stops at 1/2 because 1/4 leaves 1024, while 8192
// × 8192 reaches 2048 exactly at 1/4. In the viewer case the picture fits as 915 × 610, so 1/8
// with 750 × 500 falls short. A box with a zero side gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReductionForBox,
    ::testing::Values(ReductionCase{8192, 5464, {2048, 2048}, 4},  // the 45-megapixel preview: 2048 × 1366
                      ReductionCase{6000, 4000, {2048, 2048}, 2},  // 3000 × 2000 covers 2048 × 1365
                      ReductionCase{4096, 4096, {2048, 2048}, 2},  // exactly twice: still covers
                      ReductionCase{4095, 8192, {2048, 2048}, 4},  // 1024 × 2048, rounded up
                      ReductionCase{8192, 8192, {2048, 2048}, 4},
                      ReductionCase{16384, 16384, {2048, 2048}, 8},
                      ReductionCase{40000, 40000, {2048, 2048}, 8},  // never beyond 1/8
                      ReductionCase{1616, 1080, {2048, 2048}, 1},
                      ReductionCase{6000, 4000, {1150, 610}, 4},  // viewer: 1500 × 1000 still covers
                      ReductionCase{6000, 4000, {168, 112}, 8},   // grid
                      ReductionCase{6000, 4000, {108, 72}, 8},    // strips
                      ReductionCase{800, 600, {108, 72}, 8},      // 100 × 75 covers 96 × 72
                      ReductionCase{1616, 1080, {0, 72}, 1}));

// A picture with smooth tones and fine grain, which a reduced decode
// averages differently from a full one, unlike flat test cards.
QImage grainy_picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The unsigned arithmetic wraps at 32 bits, as this kind of generator needs. The grain comes
      // from the top four bits because the low bits of such a sequence repeat after short periods.
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 28) - 8;
      // The grain runs from -8 to 7, so red and green would leave the byte range at their ends
      // without the clamp: at x = 0 a grain of -8 gives a red of -8, which becomes 0. Blue stays
      // between 96 and 156.
      image.setPixel(x, y, qRgb(std::clamp(x * 255 / width + grain, 0, 255), std::clamp(y * 255 / height - grain, 0, 255),
                                std::clamp(128 + grain * 4, 0, 255)));
    }
  return image;
}

// Gives the mean difference per channel in levels of 0 to 255. The loops follow the size of a, so
// b must be at least as large; both uses assert equal sizes first. Two empty pictures would give 0
// / 0, which is NaN and fails any upper limit.
double mean_abs_difference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

TEST(ReducedScale, GivesTheFullScaleSizeAndPixelsWithinTwoLevels) {
  // 3000 × 2000 into 1024 × 1024: fitted 1024 × 683, decoded at 1/2.
  const std::string jpeg = encode_jpeg(grainy_picture(3000, 2000), 90);
  const QSize box(1024, 1024);
  // Makes sure that the two roads differ: 1/2 gives 1500 × 1000, which covers 1024 × 683, while
  // 1/4 gives only 750 × 500. At a reduction of 1 the comparison below would prove nothing.
  ASSERT_EQ(reduction_for_box(3000, 2000, box), 2);
  const QImage full_scale = shrink_to_fit(decode_jpeg(bytes_of(jpeg), 1), box);
  ASSERT_EQ(full_scale.size(), QSize(1024, 683));
  const QImage reduced = decode_to_fit(bytes_of(jpeg), box);
  ASSERT_EQ(reduced.size(), full_scale.size());
  EXPECT_LE(mean_abs_difference(reduced, full_scale), 2.0);
  const std::string cached = encode_fitted(bytes_of(jpeg), box, 1);
  const QImage cached_image = decode_jpeg(bytes_of(cached), 1);
  ASSERT_EQ(cached_image.size(), full_scale.size());
  EXPECT_LE(mean_abs_difference(cached_image, full_scale), 2.0);
}

// ---- header and decode -------------------------------------------------------

TEST(ReadJpegHeader, GivesTheStoredSizeOrNothingForOtherData) {
  const std::string jpeg = test::marked_jpeg(1001, 667);
  const auto header = read_jpeg_header(bytes_of(jpeg));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 1001);
  EXPECT_EQ(header->height, 667);

  // The last entry cuts a real JPEG to 20 bytes, which is the start marker and an ordinary JFIF
  // segment (2 + 2 + 16), so the frame header with the size is not reached.
  for (const std::string& junk : {std::string(), std::string("\xFF\xD8\xFF", 3), std::string("not a jpeg at all"),
                                  std::string("\x89PNG\r\n\x1a\n", 8), jpeg.substr(0, 20)})
    EXPECT_FALSE(read_jpeg_header(bytes_of(junk))) << "for " << junk.size() << " bytes";
}

// The sides are chosen so that rounding down or to the nearest would fail: 1001 / 8 = 125.125 must
// give 126 and 667 / 8 = 83.375 must give 84.
TEST(DecodeJpeg, DecodesAtEachReductionWithSidesRoundedUp) {
  const std::string jpeg = test::marked_jpeg(1001, 667);
  EXPECT_EQ(size_of(decode_jpeg(bytes_of(jpeg), 1)), QSize(1001, 667));
  EXPECT_EQ(size_of(decode_jpeg(bytes_of(jpeg), 2)), QSize(501, 334));
  EXPECT_EQ(size_of(decode_jpeg(bytes_of(jpeg), 4)), QSize(251, 167));
  EXPECT_EQ(size_of(decode_jpeg(bytes_of(jpeg), 8)), QSize(126, 84));

  const QImage full = decode_jpeg(bytes_of(jpeg), 1);
  EXPECT_EQ(full.format(), QImage::Format_RGB32);
  EXPECT_EQ(test::red_corner(full), "top-left");
}

TEST(DecodeJpeg, RefusesBadReductionsAndGarbageWithANullImage) {
  const std::string jpeg = test::marked_jpeg(64, 48);
  for (int bad : {0, 3, 16, -2}) EXPECT_TRUE(decode_jpeg(bytes_of(jpeg), bad).isNull()) << bad;
  EXPECT_TRUE(decode_jpeg(bytes_of(std::string("garbage")), 1).isNull());
  EXPECT_TRUE(decode_jpeg({}, 1).isNull());
}

TEST(DecodeJpeg, ATruncatedStreamStillGivesThePicture) {
  const std::string jpeg = test::marked_jpeg(640, 480);
  // The size comes from the header at the front, so half the bytes still give 640 × 480. A picture
  // that is not null is therefore no proof that the file was complete.
  const QImage image = decode_jpeg(bytes_of(jpeg.substr(0, jpeg.size() / 2)), 1);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(640, 480));
  EXPECT_EQ(test::red_corner(image), "top-left");
}

// ---- EXIF orientation --------------------------------------------------------

struct OrientationCase {
  int value;
  ByteOrder order;
};

class ReadExifOrientation : public ::testing::TestWithParam<OrientationCase> {};

// Codes 2 and 7 are among the cases because the reader reports mirrored orientations as they
// stand; it is apply_orientation that leaves such pictures unturned.
TEST_P(ReadExifOrientation, ReadsTag274InEitherByteOrder) {
  const auto& c = GetParam();
  const std::string jpeg = test::with_orientation(test::marked_jpeg(32, 16), c.value, c.order);
  EXPECT_EQ(read_exif_orientation(bytes_of(jpeg)), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadExifOrientation,
                         ::testing::Values(OrientationCase{1, ByteOrder::little}, OrientationCase{3, ByteOrder::little},
                                           OrientationCase{6, ByteOrder::little}, OrientationCase{8, ByteOrder::little},
                                           OrientationCase{1, ByteOrder::big}, OrientationCase{3, ByteOrder::big},
                                           OrientationCase{6, ByteOrder::big}, OrientationCase{8, ByteOrder::big},
                                           OrientationCase{2, ByteOrder::big}, OrientationCase{7, ByteOrder::little}));

TEST(ReadExifOrientationAfterOtherSegments, FindsTheExifBlockBehindJfifAndXmp) {
  const std::string jpeg = test::marked_jpeg(32, 16);  // starts with a JFIF APP0
  ASSERT_EQ(static_cast<unsigned char>(jpeg[3]), 0xE0);
  // A segment's length is big-endian and counts its own two bytes but not the marker, so the next
  // segment starts at 4 + length: offset 20 for the usual length of 16. The casts keep bytes above
  // 0x7F from being sign-extended.
  const std::size_t after_app0 = 4 + (std::size_t(static_cast<unsigned char>(jpeg[4])) << 8 | static_cast<unsigned char>(jpeg[5]));
  const std::string xmp_payload = "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x/>";
  // The whole length fits in the low byte: 28 + 1 + 4 payload bytes and the 2 length bytes make
  // 35. A payload above 253 bytes would need the high byte, which is fixed at 0.
  const std::string xmp = std::string{'\xFF', '\xE1', 0, static_cast<char>(xmp_payload.size() + 2)} + xmp_payload;
  const std::string exif = test::exif_segment(test::tiff_with_orientation(6, ByteOrder::big));
  // XMP and Exif both travel in APP1 segments, so the reader has to look at the payload and go on
  // past the first one.
  const std::string spliced = jpeg.substr(0, after_app0) + xmp + "\xFF" + exif + jpeg.substr(after_app0);
  EXPECT_EQ(read_exif_orientation(bytes_of(spliced)), 6);
}

TEST(ReadExifOrientationDamaged, NoOrientationAndNoCrashForBrokenBlocks) {
  const std::string plain = test::marked_jpeg(32, 16);
  // The edits below rely on this layout: byte order at offset 0, the number 42 at 2, the
  // directory's offset at 4, the entry count at 8, then entries of 12 bytes at 10 and 22. The
  // second entry holds the orientation.
  const std::string good = test::tiff_with_orientation(6, ByteOrder::little);
  std::string bad_magic = good;
  bad_magic[2] = 43;
  std::string ifd_far_away = good;
  // The directory now claims to start at 0x70 = 112, while the two entries end at offset 34.
  ifd_far_away[4] = '\x70';
  std::string endless_directory = good;
  endless_directory[8] = '\x7F';   // 127 entries in a block that holds two,
  // Tag 274 is 0x0112; with 0x13 as its low byte it becomes 275, so the search runs on towards
  // entries that do not exist.
  endless_directory[22] = '\x13';  // and none of them is the orientation
  std::string long_type = good;
  long_type[8 + 2 + 12 + 2] = 4;  // Orientation stored as LONG
  std::string unknown_order = good;
  unknown_order[0] = unknown_order[1] = 'X';

  EXPECT_FALSE(read_exif_orientation(bytes_of(plain)));
  EXPECT_FALSE(read_exif_orientation(bytes_of(std::string("junk"))));
  EXPECT_FALSE(read_exif_orientation({}));
  // The cuts fall inside the header (7 bytes) and inside the second entry (30 of 34 bytes). The
  // values 0 and 9 are well formed but lie just outside the range 1 to 8.
  for (const std::string& tiff : {bad_magic, ifd_far_away, endless_directory, long_type, unknown_order,
                                  good.substr(0, 7), good.substr(0, 30), test::tiff_with_orientation(0, ByteOrder::big),
                                  test::tiff_with_orientation(9, ByteOrder::little)})
    EXPECT_FALSE(read_exif_orientation(bytes_of(test::with_exif(plain, tiff)))) << tiff.size();

  // A segment whose length runs past the data.
  std::string cut = test::with_orientation(plain, 6);
  EXPECT_FALSE(read_exif_orientation(bytes_of(cut.substr(0, 20))));
}

TEST(ReadExifOrientationWithExiftool, ReadsWhatExiftoolWrote) {
  const auto et = test::installed_exiftool();
  if (!et) GTEST_SKIP() << "exiftool is not installed; this cross-check needs it";
  test::TempDir dir;
  const auto file = dir / "photo.jpg";
  test::write_file(file, test::marked_jpeg(64, 48));
  // The # makes exiftool take 8 as the stored number, not as a description. Only the start of the
  // run is checked, since a failed write would leave no 8 to be read below.
  const auto run = run_process({et->string(), "-q", "-overwrite_original", "-Orientation#=8", file.string()}, {}, 30s);
  ASSERT_NE(run.outcome, RunOutcome::not_started);
  EXPECT_EQ(read_exif_orientation(bytes_of(test::read_file(file))), 8);
}

// ---- turning and shrinking ---------------------------------------------------

struct TurnCase {
  int orientation;
  QSize size;
  std::string red_corner;
};

class ApplyOrientation : public ::testing::TestWithParam<TurnCase> {};

TEST_P(ApplyOrientation, TurnsAsTheOrientationSays) {
  const auto& c = GetParam();
  // The picture is twice as wide as it is high, so a quarter turn shows in the size. Orientation 3
  // keeps the size, and only the corner gives it away.
  const QImage turned = apply_orientation(test::marked_picture(400, 200), c.orientation);
  EXPECT_EQ(turned.size(), c.size);
  EXPECT_EQ(test::red_corner(turned), c.red_corner);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyOrientation,
                         ::testing::Values(TurnCase{1, {400, 200}, "top-left"}, TurnCase{3, {400, 200}, "bottom-right"},
                                           TurnCase{6, {200, 400}, "top-right"},  // 90° clockwise
                                           TurnCase{8, {200, 400}, "bottom-left"},
                                           // mirrored codes and nonsense are left alone
                                           TurnCase{2, {400, 200}, "top-left"}, TurnCase{4, {400, 200}, "top-left"},
                                           TurnCase{5, {400, 200}, "top-left"}, TurnCase{7, {400, 200}, "top-left"},
                                           TurnCase{0, {400, 200}, "top-left"}, TurnCase{42, {400, 200}, "top-left"}));

struct ShrinkCase {
  QSize image, box, result;
};

class ShrinkToFit : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkToFit, KeepsProportionsAndNeverEnlarges) {
  const auto& c = GetParam();
  const QColor colour(200, 100, 50);
  QImage image(c.image, QImage::Format_RGB32);
  image.fill(colour);
  const QImage shrunk = shrink_to_fit(image, c.box);
  ASSERT_EQ(shrunk.size(), c.result);
  // A flat colour stays exactly that colour, edges included: no cell gains
  // or loses weight.
  for (const QPoint p : {QPoint(0, 0), QPoint(shrunk.width() - 1, shrunk.height() - 1),
                         QPoint(shrunk.width() / 2, shrunk.height() / 2)})
    EXPECT_EQ(shrunk.pixelColor(p), colour) << p.x() << "," << p.y();
}

// The smaller of the two side ratios decides: 1000 × 1000 in 108 × 72 becomes 72 × 72. The height
// for 6000 × 4000 is 1365.33 and rounds to 1365. For 10000 × 3 it is 0.61 and must come out as 1,
// since an image with a zero side would be null.
INSTANTIATE_TEST_SUITE_P(Cases, ShrinkToFit,
                         ::testing::Values(ShrinkCase{{6000, 4000}, {2048, 2048}, {2048, 1365}},
                                           ShrinkCase{{4096, 2732}, {2048, 2048}, {2048, 1366}},
                                           ShrinkCase{{4000, 6000}, {2048, 2048}, {1365, 2048}},
                                           ShrinkCase{{1616, 1080}, {2048, 2048}, {1616, 1080}},
                                           ShrinkCase{{2048, 2048}, {2048, 2048}, {2048, 2048}},
                                           ShrinkCase{{10000, 3}, {2048, 2048}, {2048, 1}},  // never a zero side
                                           ShrinkCase{{6000, 4000}, {108, 72}, {108, 72}},
                                           ShrinkCase{{1000, 1000}, {108, 72}, {72, 72}},
                                           ShrinkCase{{40, 30}, {108, 72}, {40, 30}}));

TEST(ShrinkToFitAveraging, EachPixelIsTheAverageOfTheAreaItCovers) {
  // One-pixel black and white columns average to mid grey.
  QImage stripes(400, 30, QImage::Format_RGB32);
  for (int x = 0; x < 400; ++x)
    for (int y = 0; y < 30; ++y) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const QImage grey = shrink_to_fit(stripes, {200, 200});
  ASSERT_EQ(grey.size(), QSize(200, 15));
  // Each output pixel covers one black and one white column, so the mean is 127.5 and the
  // tolerance admits both 127 and 128.
  for (int x = 0; x < 200; ++x) EXPECT_NEAR(qRed(grey.pixel(x, 7)), 127.5, 1) << x;

  // Left half black, right half white, shrunk by 1.5: the boundary falls
  // between output cells, so the two sides stay pure.
  QImage halves(300, 3, QImage::Format_RGB32);
  halves.fill(Qt::black);
  for (int x = 150; x < 300; ++x)
    for (int y = 0; y < 3; ++y) halves.setPixel(x, y, qRgb(255, 255, 255));
  const QImage split = shrink_to_fit(halves, {200, 200});
  ASSERT_EQ(split.size(), QSize(200, 2));
  // Output cell 99 covers the source columns [148.5, 150) and cell 100 covers [150, 151.5), so
  // neither may pick up anything from the other side.
  EXPECT_EQ(qRed(split.pixel(99, 0)), 0);
  EXPECT_EQ(qRed(split.pixel(100, 0)), 255);
  // A white pixel split 1:2 across a boundary: cell 1 of 300 → 200 covers
  // source [1.5, 3) = half of pixel 1 and pixel 2.
  QImage dot(300, 3, QImage::Format_RGB32);
  dot.fill(Qt::black);
  // The column is white in all three rows, so averaging downwards changes nothing and only the
  // horizontal weights count.
  dot.setPixel(2, 0, qRgb(255, 255, 255));
  dot.setPixel(2, 1, qRgb(255, 255, 255));
  dot.setPixel(2, 2, qRgb(255, 255, 255));
  // Half a black pixel and one whole white pixel give 255 × 1 / 1.5 = 170.
  EXPECT_NEAR(qRed(shrink_to_fit(dot, {200, 200}).pixel(1, 0)), 170, 1);
}

// ---- encoding ----------------------------------------------------------------

// The first quantisation table's first two entries (zig-zag order).
std::pair<int, int> luma_quant_start(const std::string& jpeg) {
  // Behind the marker come two length bytes and one byte with precision and table number, so the
  // values start at offset 5. This holds for tables with 8-bit entries. No two bytes can equal the
  // pair -1, -1, so a missing or cut table fails the comparison.
  const auto dqt = jpeg.find("\xFF\xDB");
  if (dqt == std::string::npos || dqt + 7 > jpeg.size()) return {-1, -1};
  return {static_cast<unsigned char>(jpeg[dqt + 5]), static_cast<unsigned char>(jpeg[dqt + 6])};
}

TEST(EncodeJpeg, WritesQuality85WithoutExifAndDecodesBack) {
  const QImage source = test::marked_picture(300, 200);
  // The default quality is under test. The standard table starts 16, 11 and quality 85 scales it
  // by 30 percent: (16 × 30 + 50) / 100 = 5 and (11 × 30 + 50) / 100 = 3 in whole numbers. At 84
  // the second value would be 4, at 86 the first.
  const std::string jpeg = encode_jpeg(source);
  ASSERT_FALSE(jpeg.empty());
  // libjpeg's quality scaling gives (5, 3) at 85 and at no other quality.
  EXPECT_EQ(luma_quant_start(jpeg), std::make_pair(5, 3));
  EXPECT_EQ(jpeg.find(std::string("Exif\0\0", 6)), std::string::npos);
  EXPECT_FALSE(read_exif_orientation(bytes_of(jpeg)));
  const QImage back = decode_jpeg(bytes_of(jpeg), 1);
  EXPECT_EQ(back.size(), QSize(300, 200));
  EXPECT_EQ(test::red_corner(back), "top-left");
}

TEST(EncodeJpeg, TakesOtherPixelFormatsAndRefusesANullImage) {
  QImage argb(50, 40, QImage::Format_ARGB32_Premultiplied);
  argb.fill(QColor(10, 200, 30, 255));
  EXPECT_EQ(decode_jpeg(bytes_of(encode_jpeg(argb)), 1).size(), QSize(50, 40));
  QImage gray(50, 40, QImage::Format_Grayscale8);
  gray.fill(128);
  EXPECT_EQ(decode_jpeg(bytes_of(encode_jpeg(gray)), 1).size(), QSize(50, 40));
  EXPECT_TRUE(encode_jpeg(QImage()).empty());
}

// ---- fitting, turning and encoding on the planes -----------------------------

QSize fitted(QSize picture) { return picture.scaled(2048, 2048, Qt::KeepAspectRatio).boundedTo(picture); }

struct FitCase {
  Chroma chroma;
  QSize picture;
  int orientation;
  QSize box;
  QSize result;
  std::string red_corner;
  Chroma result_chroma;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << "chroma " << int(c.chroma) << ", " << c.picture.width() << "x" << c.picture.height() << ", orientation "
      << c.orientation;
}

class EncodeFitted : public ::testing::TestWithParam<FitCase> {};

TEST_P(EncodeFitted, TurnsFitsAndEncodesWithoutExif) {
  const auto& c = GetParam();
  // The source carries orientation 1 whatever the case asks for. The turn must therefore come from
  // the argument, and the block gives the later check something to find if Exif data were copied
  // across.
  const std::string source = test::with_orientation(
      encode_jpeg(test::marked_picture(c.picture.width(), c.picture.height()), 90, c.chroma), 1);
  const std::string out = encode_fitted(bytes_of(source), c.box, c.orientation);
  const auto header = read_jpeg_header(bytes_of(out));
  ASSERT_TRUE(header);
  EXPECT_EQ(QSize(header->width, header->height), c.result);
  EXPECT_EQ(header->chroma, c.result_chroma);
  EXPECT_EQ(test::red_corner(decode_jpeg(bytes_of(out), 1)), c.red_corner);
  EXPECT_FALSE(read_exif_orientation(bytes_of(out)));
  EXPECT_EQ(luma_quant_start(out), std::make_pair(5, 3)) << "quality 85";
}

constexpr QSize CACHE_BOX{2048, 2048};

// Fitting follows the turned sides: 1200 × 800 at orientation 6 counts as 800 × 1200, and in 1150
// × 610 its width is 406.67, so 407. In the same way 3001 × 2001 gives 1365.56, so 1366. A gray
// picture has no red corner to find.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeFitted,
    ::testing::Values(FitCase{Chroma::s420, {3000, 2000}, 1, CACHE_BOX, {2048, 1365}, "top-left", Chroma::s420},
                      FitCase{Chroma::s420, {3000, 2000}, 6, CACHE_BOX, {1365, 2048}, "top-right", Chroma::s420},
                      FitCase{Chroma::s420, {8192, 5464}, 3, CACHE_BOX, {2048, 1366}, "bottom-right", Chroma::s420},
                      // a quarter turn makes horizontal chroma sampling vertical and back
                      FitCase{Chroma::s422, {3001, 2001}, 6, CACHE_BOX, {1366, 2048}, "top-right", Chroma::s440},
                      FitCase{Chroma::s422, {3000, 2000}, 8, CACHE_BOX, {1365, 2048}, "bottom-left", Chroma::s440},
                      FitCase{Chroma::s440, {2000, 3000}, 6, CACHE_BOX, {2048, 1365}, "top-right", Chroma::s422},
                      FitCase{Chroma::s444, {1001, 701}, 3, CACHE_BOX, {1001, 701}, "bottom-right", Chroma::s444},
                      FitCase{Chroma::gray, {5000, 3000}, 8, CACHE_BOX, {1229, 2048}, "none", Chroma::gray},
                      // 4:1:1 has no turned form: it takes the RGB road
                      FitCase{Chroma::s411, {3000, 2000}, 6, CACHE_BOX, {1365, 2048}, "top-right", Chroma::s420},
                      FitCase{Chroma::s411, {3000, 2000}, 3, CACHE_BOX, {2048, 1365}, "bottom-right", Chroma::s411},
                      // a box that is not square: the turned picture fits it
                      FitCase{Chroma::s420, {1200, 800}, 6, QSize(1150, 610), {407, 610}, "top-right", Chroma::s420},
                      FitCase{Chroma::s420, {1200, 800}, 1, QSize(1150, 610), {915, 610}, "top-left", Chroma::s420}));

TEST(EncodeFittedPixels, MatchTheRgbRoadClosely) {
  // Gradients in every channel catch a plane mixed up, misplaced or turned
  // the wrong way.
  QImage picture(1500, 1000, QImage::Format_RGB32);
  // The divisors are the largest coordinates, 1499, 999 and their sum 2498, so each channel runs
  // from 0 to 255.
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1500; ++x) picture.setPixel(x, y, qRgb(x * 255 / 1499, y * 255 / 999, (x + y) * 255 / 2498));
  const std::string jpeg = encode_jpeg(picture, 95, Chroma::s422);
  for (int orientation : {1, 3, 6, 8}) {
    const QImage planes_road = decode_jpeg(bytes_of(encode_fitted(bytes_of(jpeg), {600, 600}, orientation, 95)), 1);
    // This road fits first and turns afterwards. The sizes agree because the box is square: 1500 ×
    // 1000 becomes 600 × 400 and then 400 × 600 for a quarter turn.
    const QImage rgb_road = apply_orientation(decode_to_fit(bytes_of(jpeg), {600, 600}), orientation);
    ASSERT_EQ(planes_road.size(), rgb_road.size()) << orientation;
    double diff = 0;
    for (int y = 0; y < rgb_road.height(); ++y)
      for (int x = 0; x < rgb_road.width(); ++x) {
        const QRgb a = planes_road.pixel(x, y), b = rgb_road.pixel(x, y);
        diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      }
    EXPECT_LT(diff / (3.0 * rgb_road.width() * rgb_road.height()), 2.0) << "orientation " << orientation;
  }
}

TEST(EncodeFittedScratch, ReusesItsMemoryAcrossPictures) {
  ImageScratch scratch;
  // The sizes go down and then up, so memory left from the picture before is first too large and
  // then too small.
  for (const QSize size : {QSize(3000, 2000), QSize(800, 600), QSize(4000, 3000)}) {
    const std::string jpeg = test::marked_jpeg(size.width(), size.height());
    const std::string out = encode_fitted(bytes_of(jpeg), CACHE_BOX, 6, 85, &scratch);
    const auto header = read_jpeg_header(bytes_of(out));
    ASSERT_TRUE(header);
    // The expected size belongs to the turned picture: 2000 × 3000 fits as 1365 × 2048. For 600 ×
    // 800 scaled() would enlarge, and boundedTo() brings it back. scaled() drops fractions, which
    // suits these three sizes but not one that rounds up, such as 2001 × 3001.
    EXPECT_EQ(QSize(header->width, header->height), fitted(size.transposed()));
  }
  scratch.release();
  EXPECT_TRUE(encode_fitted(bytes_of(std::string("junk")), CACHE_BOX, 1, 85, &scratch).empty());
}

// ---- the thumbnail road ------------------------------------------------------

TEST(DecodeToFit, DecodesAHugePreviewAtAQuarterThenFitsTheBox) {
  const std::string jpeg = test::marked_jpeg(8192, 5464);
  const auto header = read_jpeg_header(bytes_of(jpeg));
  ASSERT_TRUE(header);
  const int s = reduction_for_box(header->width, header->height, {2048, 2048});
  EXPECT_EQ(decode_jpeg(bytes_of(jpeg), s).size(), QSize(2048, 1366));
  const QImage fitted = decode_to_fit(bytes_of(jpeg), {2048, 2048});
  EXPECT_EQ(fitted.size(), QSize(2048, 1366));
  EXPECT_EQ(test::red_corner(fitted), "top-left");
  EXPECT_EQ(decode_to_fit(bytes_of(jpeg), {108, 72}).size(), QSize(108, 72));
}

class DecodeToFitChroma : public ::testing::TestWithParam<Chroma> {};

TEST_P(DecodeToFitChroma, EverySamplingGivesTheFittedPicture) {
  const std::string jpeg = encode_jpeg(test::marked_picture(1203, 801), 90, GetParam());
  const QImage strip = decode_to_fit(bytes_of(jpeg), {108, 72});
  EXPECT_EQ(strip.size(), QSize(108, 72));
  EXPECT_EQ(test::red_corner(strip), GetParam() == Chroma::gray ? "none" : "top-left");
}

INSTANTIATE_TEST_SUITE_P(Samplings, DecodeToFitChroma,
                         ::testing::Values(Chroma::s444, Chroma::s422, Chroma::s420, Chroma::gray, Chroma::s440,
                                           Chroma::s411));

TEST(LoadToFit, ReadsAFileAndGivesANullImageForWhatIsNotOne) {
  test::TempDir dir;
  test::write_file(dir / "ok.jpg", test::marked_jpeg(1600, 1200));
  test::write_file(dir / "junk.jpg", "definitely not a jpeg");
  // The height is the limit: 1600 × 112 / 1200 = 149.33. Junk, a missing file and a folder all end
  // in the same null image, so a caller cannot tell them apart.
  EXPECT_EQ(load_to_fit(dir / "ok.jpg", {168, 112}).size(), QSize(149, 112));
  EXPECT_TRUE(load_to_fit(dir / "junk.jpg", {168, 112}).isNull());
  EXPECT_TRUE(load_to_fit(dir / "missing.jpg", {168, 112}).isNull());
  EXPECT_TRUE(load_to_fit(dir.path(), {168, 112}).isNull());
}

TEST(ReadBinaryFile, GivesEveryByteOrNothing) {
  test::TempDir dir;
  std::string bytes(300000, '\0');
  // 7 and 256 share no factor, so the bytes run through all 256 values, zero and newline included.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  test::write_file(dir / "a b\nc.bin", bytes);
  EXPECT_EQ(read_binary_file(dir / "a b\nc.bin"), bytes);
  test::write_file(dir / "empty", "");
  // An empty file is a success with an empty string; the empty optional means that nothing could
  // be read.
  EXPECT_EQ(read_binary_file(dir / "empty"), std::string());
  EXPECT_FALSE(read_binary_file(dir / "missing"));
  EXPECT_FALSE(read_binary_file(dir.path()));
}

}  // namespace
}  // namespace quenlix
