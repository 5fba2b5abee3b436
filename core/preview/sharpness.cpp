#include "core/preview/sharpness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quenlix {

namespace {

constexpr int MIN_MEASURED = 16;
// Added to the contrast so that a flat region divides by something.
constexpr double FLAT = 1.0;

// A plane of brightness values.
struct Plane {
  int width = 0, height = 0;
  std::vector<float> v;

  float at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
  float& at(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
};

Plane brightness(const QImage& region) {
  const QImage grey =
      region.format() == QImage::Format_Grayscale8 ? region : region.convertToFormat(QImage::Format_Grayscale8);
  Plane p{grey.width(), grey.height(), std::vector<float>(static_cast<std::size_t>(grey.width()) * grey.height())};
  for (int y = 0; y < p.height; ++y) {
    const uchar* line = grey.constScanLine(y);
    for (int x = 0; x < p.width; ++x) p.at(x, y) = line[x];
  }
  return p;
}

// The plane smoothed by the binomial [1 2 1] / 4 across and down (a
// Gaussian of about 0.7 pixels), the edges repeated.
Plane smoothed(const Plane& in) {
  Plane across = in, out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      across.at(x, y) = (in.at(std::max(x - 1, 0), y) + 2 * in.at(x, y) + in.at(std::min(x + 1, in.width - 1), y)) / 4;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      out.at(x, y) =
          (across.at(x, std::max(y - 1, 0)) + 2 * across.at(x, y) + across.at(x, std::min(y + 1, in.height - 1))) / 4;
  return out;
}

}  // namespace

QRect sharpness_area(QSize picture, std::optional<QRectF> focus) {
  const QRect whole(QPoint(0, 0), picture);
  if (!focus)
    return QRect(picture.width() / 3, picture.height() / 3, picture.width() / 3, picture.height() / 3) & whole;
  const QSize side(
      std::min(picture.width(), std::max(SHARPNESS_MIN_SIDE, static_cast<int>(std::ceil(focus->width())))),
      std::min(picture.height(), std::max(SHARPNESS_MIN_SIDE, static_cast<int>(std::ceil(focus->height())))));
  const QPointF centre = focus->center();
  const int left =
      std::clamp(static_cast<int>(std::lround(centre.x() - side.width() / 2.0)), 0, picture.width() - side.width());
  const int top =
      std::clamp(static_cast<int>(std::lround(centre.y() - side.height() / 2.0)), 0, picture.height() - side.height());
  return QRect(QPoint(left, top), side);
}

std::optional<double> sharpness_of(const QImage& region) {
  if (region.width() < MIN_MEASURED || region.height() < MIN_MEASURED) return std::nullopt;
  // The light smoothing leaves the detail of a sharp frame and takes most of
  // the pixel-to-pixel noise out.
  const Plane s = smoothed(brightness(region));
  // Second differences along four directions: a frame blurred in one
  // direction (a moving camera or subject) loses its detail along that one
  // alone, so the weakest direction is what counts. The diagonals' steps
  // are √2 long, which doubles a smooth second difference.
  std::array<double, 4> energy{};
  double sum = 0, sum_of_squares = 0;
  std::size_t count = 0;
  for (int y = 1; y + 1 < s.height; ++y)
    for (int x = 1; x + 1 < s.width; ++x) {
      const double c = 2.0 * s.at(x, y);
      const double across = c - s.at(x - 1, y) - s.at(x + 1, y);
      const double down = c - s.at(x, y - 1) - s.at(x, y + 1);
      const double falling = (c - s.at(x - 1, y - 1) - s.at(x + 1, y + 1)) / 2;
      const double rising = (c - s.at(x + 1, y - 1) - s.at(x - 1, y + 1)) / 2;
      energy[0] += across * across;
      energy[1] += down * down;
      energy[2] += falling * falling;
      energy[3] += rising * rising;
      sum += s.at(x, y);
      sum_of_squares += double(s.at(x, y)) * s.at(x, y);
      ++count;
    }
  const double mean = sum / static_cast<double>(count);
  const double contrast = sum_of_squares / static_cast<double>(count) - mean * mean;
  const double weakest = *std::min_element(energy.begin(), energy.end()) / static_cast<double>(count);
  return weakest / (contrast + FLAT);
}

}  // namespace quenlix
