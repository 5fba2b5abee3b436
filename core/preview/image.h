#pragma once
// JPEG images: header reads, orientation, exact DCT-scaled decode (TurboJPEG),
// rotation, shrinking and quality-85 encoding. Images are QImage.

#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenlix {

using Bytes = std::span<const unsigned char>;

// The bytes of a string that holds binary data (file contents, pipe output).
inline Bytes bytes_of(std::string_view s) { return {reinterpret_cast<const unsigned char*>(s.data()), s.size()}; }

// How a JPEG samples its colour planes against its brightness plane.
enum class Chroma { s444, s422, s420, gray, s440, s411, other };

struct JpegHeader {
  int width = 0;
  int height = 0;
  Chroma chroma = Chroma::s420;
};

// The stored size and sampling of a JPEG, read from its header alone;
// nullopt when the data is not a JPEG.
std::optional<JpegHeader> read_jpeg_header(Bytes data);

// The EXIF Orientation (tag 274) written in the JPEG, or nullopt when it has
// none (no Exif block, no such tag, a value outside 1..8, a damaged block).
std::optional<int> read_exif_orientation(Bytes data);

// The largest reduction s among 8, 4 and 2 whose decoded size (each side
// divided by s, rounded up) still covers the size the picture takes to fit
// within box, on both sides; 1 when there is none. The one rule for every
// "decode at the largest reduced scale that still covers this box".
int reduction_for_box(int width, int height, QSize box);

// Decodes at 1/s (s = 1, 2, 4 or 8), each side rounded up; a null image on
// failure. The result is Format_RGB32.
QImage decode_jpeg(Bytes data, int reduction);

// The turn that makes a picture upright, by EXIF orientation code. Every
// other code (1, the mirrored 2, 4, 5 and 7, anything else) turns nothing.
struct OrientationTurn {
  int orientation;
  int degrees_clockwise;
};
inline constexpr std::array<OrientationTurn, 3> ORIENTATION_TURNS = {{{3, 180}, {6, 90}, {8, 270}}};

// Turns the image as ORIENTATION_TURNS says for the code.
QImage apply_orientation(const QImage& image, int orientation);

// Shrinks to fit within box keeping proportions (each side at least one
// pixel); never enlarges.
QImage shrink_to_fit(const QImage& image, QSize box);

// Memory one thread reuses from one decode to the next, so large decodes do
// not pay for fresh pages every time. Never shared between threads.
class ImageScratch {
 public:
  static constexpr int SLOTS = 3;
  // At least `bytes` of the slot's memory, contents undefined; it stays
  // valid until the next take of that slot or release().
  unsigned char* take(int slot, std::size_t bytes);
  void release();

 private:
  struct Slot {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
  };
  std::array<Slot, SLOTS> _slots;
};

// Decodes at reduction_for_box and shrinks to fit box: the thumbnail road of
// the cache, the viewer, the grid and the strips. Null image on failure.
QImage decode_to_fit(Bytes data, QSize box);
QImage load_to_fit(const std::filesystem::path& file, QSize box);

// JPEG bytes at the given quality and sampling, with no EXIF block; empty
// on failure (and for Chroma::other).
std::string encode_jpeg(const QImage& image, int quality = 85, Chroma chroma = Chroma::s420);

// The JPEG turned upright by `orientation` (as apply_orientation), decoded
// at the reduction that still covers box once turned, fitted into box and
// encoded at `quality` with no EXIF block. Works on the YCbCr planes, so no
// full-size RGB image is ever made. Empty when the data cannot be decoded.
std::string encode_fitted(Bytes data, QSize box, int orientation, int quality = 85, ImageScratch* scratch = nullptr);

}  // namespace quenlix
