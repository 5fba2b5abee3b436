#include "core/info/af_points.h"

#include "core/base/format.h"
#include "core/info/tag_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace quenlix {

namespace {

// A value that cannot be read makes the whole photo's geometry unusable.
struct Unreadable {};

double finite_or_throw(double d) {
  if (!std::isfinite(d)) throw Unreadable{};
  return d;
}

// A JSON number, or a text holding exactly one.
double number_of(const PhotoInfo& value) {
  const auto numbers = numbers_of(value);
  if (!numbers || numbers->size() != 1) throw Unreadable{};
  return numbers->front();
}

// A whole number as the camera counts: a JSON number (a fraction cut off),
// or a text holding a whole number; `fallback` when the member is missing,
// null or an empty text.
long long whole_number(const PhotoInfo& info, const char* key, long long fallback) {
  const auto it = info.find(key);
  if (it == info.end() || it->is_null()) return fallback;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_float()) {
    const double d = finite_or_throw(it->get<double>());
    if (std::abs(d) >= 1e15) throw Unreadable{};
    return static_cast<long long>(std::trunc(d));
  }
  if (!it->is_string()) throw Unreadable{};
  const std::string_view text = trimmed(it->get_ref<const std::string&>());
  if (text.empty()) return fallback;
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) throw Unreadable{};
  return n;
}

// A list tag: its text split at white space, or a single number.
std::vector<double> number_list(const PhotoInfo& info, const char* key) {
  auto numbers = tag_numbers(info, key);
  if (!numbers) throw Unreadable{};
  return std::move(*numbers);
}

double frame_side(const PhotoInfo& info, const char* key) {
  const auto it = info.find(key);
  if (it == info.end()) throw Unreadable{};
  const double side = number_of(*it);
  if (side <= 0) throw Unreadable{};
  return side;
}

std::vector<AfRect> rects_of(const PhotoInfo& info, QSizeF displayed) {
  const long long valid = whole_number(info, "ValidAFPoints", 0);
  if (valid < 1) throw Unreadable{};
  const auto xs = number_list(info, "AFAreaXPositions");
  const auto ys = number_list(info, "AFAreaYPositions");
  const auto widths = number_list(info, "AFAreaWidths");
  const auto heights = number_list(info, "AFAreaHeights");
  const double w0 = frame_side(info, "AFImageWidth");
  const double h0 = frame_side(info, "AFImageHeight");
  long long orientation = whole_number(info, "Orientation", 1);
  if (orientation == 0) orientation = 1;

  const std::size_t areas = std::min(static_cast<std::size_t>(valid), xs.size());
  if (ys.size() < areas || widths.size() < areas || heights.size() < areas) throw Unreadable{};

  const bool quarter_turn = orientation == 6 || orientation == 8;
  const double sx = displayed.width() / (quarter_turn ? h0 : w0);
  const double sy = displayed.height() / (quarter_turn ? w0 : h0);
  std::vector<AfRect> rects;
  rects.reserve(areas);
  for (std::size_t i = 0; i < areas; ++i) {
    // The camera puts the origin at the centre of the frame with y upward;
    // the image's is the top-left corner with y downward.
    double cx = w0 / 2 + xs[i];
    double cy = h0 / 2 - ys[i];
    double w = widths[i];
    double h = heights[i];
    // The preview on screen is already upright: turn the area with it.
    if (orientation == 6) {
      std::tie(cx, cy) = std::pair(h0 - cy, cx);
      std::swap(w, h);
    } else if (orientation == 8) {
      std::tie(cx, cy) = std::pair(cy, w0 - cx);
      std::swap(w, h);
    } else if (orientation == 3) {
      std::tie(cx, cy) = std::pair(w0 - cx, h0 - cy);
    }
    rects.push_back({cx * sx - w * sx / 2, cy * sy - h * sy / 2, cx * sx + w * sx / 2, cy * sy + h * sy / 2});
  }
  return rects;
}

}  // namespace

std::optional<std::vector<AfRect>> af_rects(const PhotoInfo* info, QSizeF displayed) {
  if (!info || !info->is_object() || info->empty()) return std::nullopt;
  try {
    return rects_of(*info, displayed);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

QRect af_pixel_rect(const AfRect& rect) {
  const auto pixel = [](double d) { return static_cast<int>(std::lround(d)); };
  const int left = pixel(rect.left);
  const int top = pixel(rect.top);
  return QRect(left, top, pixel(rect.right) - left, pixel(rect.bottom) - top);
}

}  // namespace quenlix
