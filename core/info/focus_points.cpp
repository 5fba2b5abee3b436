/*
 * Turns a photo's autofocus tags into rectangles in pixels of the displayed image. focus_areas
 * picks a maker from the Make text and hands over to that maker's reader. The Canon reader takes
 * its rectangles from af_rects and keeps the active points; the others reduce their tags to a
 * rectangle in fractions of the stored frame, which from_fractions checks, turns by Orientation
 * and scales. Missing or unusable tags give an empty list rather than an error. focus_centre needs
 * only the finished list.
 */
#include "core/info/focus_points.h"

#include "core/base/format.h"
#include "core/info/tag_values.h"

#include <QRectF>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

namespace quenlix {

namespace {

enum class Maker { canon, nikon, panasonic, sony, fujifilm, olympus, other };

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A missing member and one that is not text both read as empty, so callers cannot tell them apart.
std::string text_of(const PhotoInfo& info, const char* key) {
  const auto it = info.find(key);
  return it != info.end() && it->is_string() ? std::string(trimmed(it->get_ref<const std::string&>())) : std::string();
}

// The Make as cameras write it: "Canon", "NIKON CORPORATION", "SONY",
// "FUJIFILM", "OLYMPUS IMAGING CORP.", "OM Digital Solutions"…
Maker maker_of(const PhotoInfo& info) {
  const std::string make = lower(text_of(info, "Make"));
  const auto has = [&](std::string_view word) { return make.find(word) != std::string::npos; };
  if (has("canon")) return Maker::canon;
  if (has("nikon")) return Maker::nikon;
  if (has("panasonic")) return Maker::panasonic;
  if (has("sony")) return Maker::sony;
  if (has("fujifilm")) return Maker::fujifilm;
  if (has("olympus") || make.starts_with("om digital")) return Maker::olympus;
  // Canon's area lists are Canon's alone, whatever the Make says.
  if (make.empty() && info.contains("AFAreaXPositions")) return Maker::canon;
  return Maker::other;
}

// The values of `key` when there are exactly `count` of them.
std::optional<std::vector<double>> exactly(const PhotoInfo& info, const char* key, std::size_t count) {
  // The count guards the fixed indexing in the callers, which read elements without checking the
  // size again.
  auto numbers = tag_numbers(info, key);
  if (!numbers || numbers->size() != count) return std::nullopt;
  return numbers;
}

bool is_fraction(double d) { return d >= 0 && d <= 1; }

// An area given as fractions of the stored frame, turned as the preview is
// and scaled to the displayed size; nothing when it lies outside the frame.
std::vector<AfRect> from_fractions(const PhotoInfo& info, QRectF area, QSizeF displayed) {
  // Both ends of the range count as inside. One edge outside drops the whole area; it is not
  // clipped to the frame.
  if (!is_fraction(area.left()) || !is_fraction(area.right()) || !is_fraction(area.top()) ||
      !is_fraction(area.bottom()))
    return {};
  const auto orientation = tag_numbers(info, "Orientation");
  // Without a single Orientation number the area stays as stored.
  const int turn = orientation && orientation->size() == 1 ? static_cast<int>(orientation->front()) : 1;
  const auto upright = [turn](QPointF p) {
    switch (turn) {
      case 3:
        return QPointF(1 - p.x(), 1 - p.y());
      case 6:
        return QPointF(1 - p.y(), p.x());  // turned a quarter clockwise
      case 8:
        return QPointF(p.y(), 1 - p.x());
      default:
        return p;
    }
  };
  // Turning can swap which corner is top left, so the rectangle is normalized. With turn 6,
  // corners (0.1, 0.2) and (0.3, 0.4) become (0.8, 0.1) and (0.6, 0.3), which gives left 0.6,
  // right 0.8, top 0.1 and bottom 0.3.
  const QRectF turned = QRectF(upright(area.topLeft()), upright(area.bottomRight())).normalized();
  return {AfRect{turned.left() * displayed.width(), turned.top() * displayed.height(),
                 turned.right() * displayed.width(), turned.bottom() * displayed.height()}};
}

// x and y are the centre of the area in frame pixels; without w and h the result is a rectangle of
// zero size. For x 3000, w 600 and frame_w 6000 the area runs from 0.45 to 0.55.
std::vector<AfRect> point_in_frame(const PhotoInfo& info, double x, double y, double frame_w, double frame_h,
                                   QSizeF displayed, double w = 0, double h = 0) {
  // Keeps the divisions below from dividing by zero.
  if (frame_w <= 0 || frame_h <= 0) return {};
  return from_fractions(info, QRectF((x - w / 2) / frame_w, (y - h / 2) / frame_h, w / frame_w, h / frame_h),
                        displayed);
}

// ---- Canon -----------------------------------------------------------------------

// The point numbers of AFPointsInFocus, else of AFPointsSelected: "13",
// "0,3"; "(none)" or nothing gives none.
std::vector<std::size_t> canon_points(const PhotoInfo& info) {
  // The second tag is tried whenever the first yields no usable point number, not just when it is
  // missing.
  for (const char* key : {"AFPointsInFocus", "AFPointsSelected"}) {
    const auto numbers = tag_numbers(info, key);
    if (!numbers || numbers->empty()) continue;
    std::vector<std::size_t> points;
    for (double n : *numbers)
      if (n >= 0 && n == std::floor(n)) points.push_back(static_cast<std::size_t>(n));
    if (!points.empty()) return points;
  }
  return {};
}

// Point numbers index the list from af_rects starting at zero, so "0,3" picks the first and fourth
// areas.
std::vector<AfRect> canon_areas(const PhotoInfo& info, QSizeF displayed) {
  const std::vector<std::size_t> points = canon_points(info);
  if (points.empty()) return {};
  auto all = af_rects(&info, displayed);
  if (!all) {
    // Older bodies write one size for every area (AFAreaWidth, AFAreaHeight):
    // the same lists, each area that size.
    const auto xs = tag_numbers(info, "AFAreaXPositions");
    const auto width = exactly(info, "AFAreaWidth", 1), height = exactly(info, "AFAreaHeight", 1);
    if (!xs || !width || !height) return {};
    // The lists go into a copy because af_rects reads its tags from a PhotoInfo and the caller's
    // is const.
    PhotoInfo sized = info;
    // af_rects rejects size lists shorter than the areas in use, so the one size is written once
    // per X position: three positions and 100 give "100.000000 100.000000 100.000000".
    const auto repeated = [&](double d) {
      std::string list;
      for (std::size_t i = 0; i < xs->size(); ++i) list.append(i ? " " : "").append(std::to_string(d));
      return list;
    };
    sized["AFAreaWidths"] = repeated(width->front());
    sized["AFAreaHeights"] = repeated(height->front());
    all = af_rects(&sized, displayed);
    if (!all) return {};
  }
  std::vector<AfRect> areas;
  // af_rects cuts its list to ValidAFPoints, so a point number can lie past the end; such points
  // are skipped.
  for (std::size_t point : points)
    if (point < all->size()) areas.push_back((*all)[point]);
  return areas;
}

// ---- the others ----------------------------------------------------------------

std::vector<AfRect> nikon_areas(const PhotoInfo& info, QSizeF displayed) {
  const auto x = exactly(info, "AFAreaXPosition", 1), y = exactly(info, "AFAreaYPosition", 1);
  const auto frame_w = exactly(info, "AFImageWidth", 1), frame_h = exactly(info, "AFImageHeight", 1);
  if (x && y && frame_w && frame_h) {
    // The size is optional: a missing width or height counts as 0 and leaves the position alone.
    const auto w = exactly(info, "AFAreaWidth", 1), h = exactly(info, "AFAreaHeight", 1);
    return point_in_frame(info, x->front(), y->front(), frame_w->front(), frame_h->front(), displayed,
                          w ? w->front() : 0, h ? h->front() : 0);
  }
  // Reached only when a position or frame tag is missing; a position outside the frame has already
  // returned an empty list.
  if (text_of(info, "AFPointsInFocus") == "Center") return from_fractions(info, QRectF(0.5, 0.5, 0, 0), displayed);
  return {};
}

std::vector<AfRect> panasonic_areas(const PhotoInfo& info, QSizeF displayed) {
  // The two values are used directly as fractions, so no frame size is needed.
  const auto at = exactly(info, "AFPointPosition", 2);
  return at ? from_fractions(info, QRectF((*at)[0], (*at)[1], 0, 0), displayed) : std::vector<AfRect>{};
}

std::vector<AfRect> sony_areas(const PhotoInfo& info, QSizeF displayed) {
  // For example, "6000 4000 3000 1000" gives the point (0.5, 0.25).
  const auto at = exactly(info, "FocusLocation", 4);  // frame width, height, then x, y
  return at ? point_in_frame(info, (*at)[2], (*at)[3], (*at)[0], (*at)[1], displayed) : std::vector<AfRect>{};
}

std::vector<AfRect> fujifilm_areas(const PhotoInfo& info, QSizeF displayed) {
  const auto at = exactly(info, "FocusPixel", 2);
  const auto frame_w = exactly(info, "ExifImageWidth", 1), frame_h = exactly(info, "ExifImageHeight", 1);
  if (!at || !frame_w || !frame_h) return {};
  return point_in_frame(info, (*at)[0], (*at)[1], frame_w->front(), frame_h->front(), displayed);
}

std::vector<AfRect> olympus_areas(const PhotoInfo& info, QSizeF displayed) {
  const auto corners = exactly(info, "AFPointSelected", 4);
  if (!corners) return {};
  // The four values are two opposite corners, already fractions of the frame.
  return from_fractions(info, QRectF(QPointF((*corners)[0], (*corners)[1]), QPointF((*corners)[2], (*corners)[3])),
                        displayed);
}

}  // namespace

std::vector<AfRect> focus_areas(const PhotoInfo* info, QSizeF displayed) {
  if (!info || !info->is_object() || displayed.isEmpty()) return {};
  switch (maker_of(*info)) {
    case Maker::canon:
      return canon_areas(*info, displayed);
    case Maker::nikon:
      return nikon_areas(*info, displayed);
    case Maker::panasonic:
      return panasonic_areas(*info, displayed);
    case Maker::sony:
      return sony_areas(*info, displayed);
    case Maker::fujifilm:
      return fujifilm_areas(*info, displayed);
    case Maker::olympus:
      return olympus_areas(*info, displayed);
    case Maker::other:
      break;
  }
  return {};
}

// The middle of the box around all areas, not the mean of their centres: spans 0 to 10, 15 to 25
// and 90 to 100 give 50, where the mean would be 40.
std::optional<QPointF> focus_centre(const std::vector<AfRect>& areas) {
  if (areas.empty()) return std::nullopt;
  // Starting from the first area, not from zeros, keeps the origin out of the box.
  double left = areas.front().left, top = areas.front().top, right = areas.front().right, bottom = areas.front().bottom;
  for (const AfRect& a : areas) {
    left = std::min(left, a.left);
    top = std::min(top, a.top);
    right = std::max(right, a.right);
    bottom = std::max(bottom, a.bottom);
  }
  return QPointF((left + right) / 2, (top + bottom) / 2);
}

}  // namespace quenlix
