#pragma once
// JPEGs made in the test: a picture whose top-left corner is marked red, so
// a test can tell which way it was turned, and an EXIF Orientation block
// spliced in by hand in either byte order.

#include "core/preview/image.h"

#include <QColor>
#include <QPainter>
#include <string>

namespace quenlix::test {

enum class ByteOrder { little, big };

// A width × height picture, grey with a red block over its top-left
// quarter-by-quarter corner.
inline QImage marked_picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(90, 90, 90));
  QPainter painter(&image);
  painter.fillRect(0, 0, std::max(1, width / 4), std::max(1, height / 4), QColor(220, 0, 0));
  return image;
}

inline std::string marked_jpeg(int width, int height) { return encode_jpeg(marked_picture(width, height)); }

// Whether the pixel in the middle of the corner block at (x, y) looks red.
inline bool is_red(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return c.red() > 160 && c.green() < 70 && c.blue() < 70;
}

// Which corner of an image holds the red mark: "top-left", "top-right",
// "bottom-left", "bottom-right", or "none".
inline std::string red_corner(const QImage& image) {
  const int x0 = image.width() / 8, x1 = image.width() - 1 - image.width() / 8;
  const int y0 = image.height() / 8, y1 = image.height() - 1 - image.height() / 8;
  if (is_red(image, x0, y0)) return "top-left";
  if (is_red(image, x1, y0)) return "top-right";
  if (is_red(image, x0, y1)) return "bottom-left";
  if (is_red(image, x1, y1)) return "bottom-right";
  return "none";
}

// A TIFF block whose IFD0 holds a Make entry and then Orientation = value.
inline std::string tiff_with_orientation(int value, ByteOrder order) {
  const bool big = order == ByteOrder::big;
  std::string t;
  auto u16 = [&](unsigned v) {
    const char hi = static_cast<char>(v >> 8 & 0xFF), lo = static_cast<char>(v & 0xFF);
    t += big ? std::string{hi, lo} : std::string{lo, hi};
  };
  auto u32 = [&](unsigned v) {
    u16(big ? v >> 16 : v & 0xFFFF);
    u16(big ? v & 0xFFFF : v >> 16);
  };
  t += big ? "MM" : "II";
  u16(42);
  u32(8);  // IFD0 right after the header
  u16(2);  // two entries
  u16(271);  // Make: ASCII, four bytes held in the entry itself
  u16(2);
  u32(4);
  t += std::string("Cam\0", 4);
  u16(274);  // Orientation: one SHORT, left-justified in the value field
  u16(3);
  u32(1);
  u16(static_cast<unsigned>(value));
  u16(0);
  u32(0);  // no next IFD
  return t;
}

// An APP1 segment carrying the given TIFF block as Exif.
inline std::string exif_segment(const std::string& tiff) {
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = payload.size() + 2;
  return std::string{'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + payload;
}

// The JPEG with an Exif segment inserted right after its SOI marker.
inline std::string with_exif(const std::string& jpeg, const std::string& tiff) {
  return jpeg.substr(0, 2) + exif_segment(tiff) + jpeg.substr(2);
}

inline std::string with_orientation(const std::string& jpeg, int value, ByteOrder order = ByteOrder::little) {
  return with_exif(jpeg, tiff_with_orientation(value, order));
}

}  // namespace quenlix::test
