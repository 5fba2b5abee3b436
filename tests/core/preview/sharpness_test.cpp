// The sharpness measure must rank a scene against its own blurred copies,
// not reward noise, and look where the camera focused.

#include "core/preview/sharpness.h"

#include "core/preview/image.h"
#include "core/preview/region_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quenlix {
namespace {

// A textured scene: "dead leaves", overlapping discs of every size and
// brightness, with edges at every angle and scale, as in a real photo.
QImage dead_leaves(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(128, 128, 128));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int disc = 0; disc < 4000; ++disc) {
    const double r = 3 / std::pow(unit(random) * 0.97 + 0.03, 0.8);  // many small, a few large
    const double cx = unit(random) * width, cy = unit(random) * height;
    const int grey = static_cast<int>(unit(random) * 200) + 28;
    const QRgb colour = qRgb(grey, std::clamp(grey + 20, 0, 255), std::clamp(grey - 20, 0, 255));
    for (int y = std::max(0, int(cy - r)); y < std::min(height, int(cy + r) + 1); ++y)
      for (int x = std::max(0, int(cx - r)); x < std::min(width, int(cx + r) + 1); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) image.setPixel(x, y, colour);
  }
  return image;
}

// The image filtered along rows, then columns, by `kernel` (edges repeated).
QImage filtered(const QImage& in, const std::vector<double>& across, const std::vector<double>& down) {
  const int w = in.width(), h = in.height();
  const auto pass = [&](const QImage& src, const std::vector<double>& k, bool rows) {
    QImage out(w, h, QImage::Format_RGB32);
    const int half = static_cast<int>(k.size() / 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double r = 0, g = 0, b = 0;
        for (int i = 0; i < static_cast<int>(k.size()); ++i) {
          const int sx = rows ? std::clamp(x + i - half, 0, w - 1) : x;
          const int sy = rows ? y : std::clamp(y + i - half, 0, h - 1);
          const QRgb p = src.pixel(sx, sy);
          r += k[i] * qRed(p);
          g += k[i] * qGreen(p);
          b += k[i] * qBlue(p);
        }
        out.setPixel(x, y, qRgb(int(std::lround(r)), int(std::lround(g)), int(std::lround(b))));
      }
    return out;
  };
  return pass(pass(in, across, true), down, false);
}

std::vector<double> gaussian(double sigma) {
  const int half = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k;
  for (int i = -half; i <= half; ++i) k.push_back(std::exp(-i * i / (2 * sigma * sigma)));
  double sum = 0;
  for (double v : k) sum += v;
  for (double& v : k) v /= sum;
  return k;
}

QImage blurred(const QImage& in, double sigma) { return filtered(in, gaussian(sigma), gaussian(sigma)); }
QImage moved(const QImage& in, int length) { return filtered(in, std::vector<double>(length, 1.0 / length), {1}); }

QImage noisy(const QImage& in, double sigma, unsigned seed) {
  QImage out = in.copy();
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, sigma);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = out.pixel(x, y);
      const auto add = [&](int v) { return std::clamp(int(std::lround(v + noise(random))), 0, 255); };
      out.setPixel(x, y, qRgb(add(qRed(p)), add(qGreen(p)), add(qBlue(p))));
    }
  return out;
}

// A frame as the measure sees it: a camera preview (JPEG at quality 90),
// its area decoded in brightness alone.
double measure(const QImage& frame, QRect area) {
  const std::string jpeg = encode_jpeg(frame, 90);
  const auto value = sharpness_of(decode_upright_region(bytes_of(jpeg), 1, area, 1, Pixels::grey));
  EXPECT_TRUE(value);
  return value.value_or(0);
}

class Ladder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scene = new QImage(dead_leaves(384, 320, 7)); }
  static void TearDownTestSuite() { delete scene; }
  static QImage* scene;
  const QRect all{0, 0, 384, 320};
};
QImage* Ladder::scene = nullptr;

TEST_F(Ladder, RanksTheSceneAboveEachOfItsBlurredCopiesInOrder) {
  const double sharp = measure(*scene, all);
  const double s07 = measure(blurred(*scene, 0.7), all), s15 = measure(blurred(*scene, 1.5), all),
               s3 = measure(blurred(*scene, 3), all), s6 = measure(blurred(*scene, 6), all);
  EXPECT_GT(sharp, s07);
  EXPECT_GT(s07, s15);
  EXPECT_GT(s15, s3);
  EXPECT_GT(s3, s6);
  EXPECT_LT(measure(moved(*scene, 9), all), s07) << "a 9-pixel motion blur";
}

TEST_F(Ladder, NoiseOnABlurredCopyDoesNotPassForDetail) {
  const double sharp = measure(*scene, all), nearly = measure(blurred(*scene, 0.7), all);
  for (unsigned seed : {1u, 2u, 3u}) {
    const double noisy_copy = measure(noisy(blurred(*scene, 1.5), 8, seed), all);
    EXPECT_LT(noisy_copy, sharp) << "seed " << seed;
    // Nor above a copy less blurred: in a burst, the grainier frame must
    // not win over the sharper one.
    EXPECT_LT(noisy_copy, nearly) << "seed " << seed;
  }
}

TEST_F(Ladder, TheSameSceneBrighterOrFlatterScoresAlike) {
  // Exposure shifts between frames of a burst must not decide the ranking.
  QImage flatter = scene->copy();
  for (int y = 0; y < flatter.height(); ++y)
    for (int x = 0; x < flatter.width(); ++x) {
      const QRgb p = flatter.pixel(x, y);
      flatter.setPixel(x, y, qRgb(40 + qRed(p) / 2, 40 + qGreen(p) / 2, 40 + qBlue(p) / 2));
    }
  EXPECT_NEAR(measure(flatter, all) / measure(*scene, all), 1.0, 0.15);
  EXPECT_GT(measure(flatter, all), measure(blurred(*scene, 0.7), all));
}

TEST_F(Ladder, TheFrameSharpWhereTheCameraFocusedWins) {
  // The camera focused on the middle 224 × 224 (measured padded to 256 ×
  // 256); one frame is sharp only there, the other only around it.
  const QRect focus(80, 48, 224, 224);
  const QImage soft = blurred(*scene, 3);
  QImage sharp_inside = soft.copy(), sharp_outside = scene->copy();
  for (int y = focus.top(); y <= focus.bottom(); ++y)
    for (int x = focus.left(); x <= focus.right(); ++x) {
      sharp_inside.setPixel(x, y, scene->pixel(x, y));
      sharp_outside.setPixel(x, y, soft.pixel(x, y));
    }
  const QRect area = sharpness_area(scene->size(), QRectF(focus));
  EXPECT_GT(measure(sharp_inside, area), measure(sharp_outside, area));
}

TEST(SharpnessArea, TheFocusBoxGrownToTheMinimumInsideThePictureElseTheCentralNinth) {
  const QSize picture(6000, 4000);
  EXPECT_EQ(sharpness_area(picture, QRectF(1000, 1000, 100, 150)), QRect(922, 947, 256, 256));
  EXPECT_EQ(sharpness_area(picture, QRectF(1000, 1000, 400, 300)), QRect(1000, 1000, 400, 300));
  EXPECT_EQ(sharpness_area(picture, QRectF(5990, 10, 10, 10)), QRect(5744, 0, 256, 256)) << "moved inside";
  EXPECT_EQ(sharpness_area(picture, QRectF(3000, 2000, 0, 0)), QRect(2872, 1872, 256, 256)) << "a point";
  EXPECT_EQ(sharpness_area(picture, std::nullopt), QRect(2000, 1333, 2000, 1333));
  EXPECT_EQ(sharpness_area({200, 100}, QRectF(50, 50, 10, 10)), QRect(0, 0, 200, 100)) << "a small preview";
}

TEST(SharpnessOf, ARegionTooSmallHasNoMeasureAndAFlatOneMeasuresNothing) {
  QImage flat(64, 64, QImage::Format_Grayscale8);
  flat.fill(100);
  EXPECT_FALSE(sharpness_of(flat.copy(0, 0, 15, 64)));
  EXPECT_EQ(sharpness_of(flat), 0.0);
}

}  // namespace
}  // namespace quenlix
