#include "core/preview/sharpness.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <vector>

namespace quenlix {

namespace {

constexpr int MIN_MEASURED = 16;
// Added to the contrast so that a flat region divides by something.
constexpr double FLAT = 1.0;
// The smoothing below leaves values 16 times the brightness.
constexpr double SMOOTH_SCALE = 16;

// Row y of the region smoothed across by [1 2 1] (values 4 × brightness),
// the edge pixels repeated.
void smooth_across(const uchar* line, int width, std::int32_t* out) {
  for (int x = 0; x < width; ++x)
    out[x] = line[std::max(x - 1, 0)] + 2 * line[x] + line[std::min(x + 1, width - 1)];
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
  const QImage grey =
      region.format() == QImage::Format_Grayscale8 ? region : region.convertToFormat(QImage::Format_Grayscale8);
  const int w = grey.width(), h = grey.height();
  // The light smoothing, [1 2 1] across and down (a Gaussian of about 0.7
  // pixels), leaves the detail of a sharp frame and takes most of the
  // pixel-to-pixel noise out. Rows stream through two small rings: the
  // rows smoothed across, and the rows smoothed both ways that the second
  // differences need.
  std::vector<std::int32_t> across(static_cast<std::size_t>(3) * w), both(static_cast<std::size_t>(3) * w);
  const auto across_row = [&](int y) { return across.data() + static_cast<std::size_t>(y % 3) * w; };
  const auto both_row = [&](int y) { return both.data() + static_cast<std::size_t>(y % 3) * w; };
  const auto smooth_row = [&](int y) {  // row y smoothed both ways, from rows y − 1 … y + 1 smoothed across
    const std::int32_t* up = across_row(std::max(y - 1, 0));
    const std::int32_t* mid = across_row(y);
    const std::int32_t* down = across_row(std::min(y + 1, h - 1));
    std::int32_t* out = both_row(y);
    for (int x = 0; x < w; ++x) out[x] = up[x] + 2 * mid[x] + down[x];
  };
  // Second differences along four directions: a frame blurred in one
  // direction (a moving camera or subject) loses its detail along that one
  // alone, so the weakest direction is what counts. The diagonals' steps
  // are √2 long, which doubles a smooth second difference.
  std::array<double, 4> energy{};
  double sum = 0, sum_of_squares = 0;
  std::size_t count = 0;
  smooth_across(grey.constScanLine(0), w, across_row(0));
  smooth_across(grey.constScanLine(1), w, across_row(1));
  smooth_row(0);
  for (int y = 1; y < h; ++y) {
    if (y + 1 < h) smooth_across(grey.constScanLine(y + 1), w, across_row(y + 1));
    smooth_row(y);
    if (y < 2) continue;
    // Row c = y − 1 has both neighbours now.
    const std::int32_t* up = both_row(y - 2);
    const std::int32_t* mid = both_row(y - 1);
    const std::int32_t* down = both_row(y);
    for (int x = 1; x + 1 < w; ++x) {
      const std::int64_t c = 2 * std::int64_t{mid[x]};
      const std::int64_t across_d = c - mid[x - 1] - mid[x + 1];
      const std::int64_t down_d = c - up[x] - down[x];
      const std::int64_t falling = c - up[x - 1] - down[x + 1];
      const std::int64_t rising = c - up[x + 1] - down[x - 1];
      energy[0] += static_cast<double>(across_d * across_d);
      energy[1] += static_cast<double>(down_d * down_d);
      energy[2] += static_cast<double>(falling * falling) / 4;
      energy[3] += static_cast<double>(rising * rising) / 4;
      sum += mid[x];
      sum_of_squares += static_cast<double>(std::int64_t{mid[x]} * mid[x]);
      ++count;
    }
  }
  const double n = static_cast<double>(count);
  const double mean = sum / n;
  const double contrast = (sum_of_squares / n - mean * mean) / (SMOOTH_SCALE * SMOOTH_SCALE);
  const double weakest = *std::min_element(energy.begin(), energy.end()) / n / (SMOOTH_SCALE * SMOOTH_SCALE);
  return weakest / (contrast + FLAT);
}

}  // namespace quenlix
