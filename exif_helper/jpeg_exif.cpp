/*
 * Steps through a JPEG from marker to marker, reading two length bytes to find the next one, and
 * looks inside APP1 segments only. An EXIF one has its TIFF block passed to add_tiff_dates, which
 * writes into the same `finds`; an XMP one only sets a flag there. The result is true only once
 * the scan or the end marker is reached, so finds from a walk that returns false may be partial.
 */
#include "exif_helper/jpeg_exif.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace exif_file {
namespace {

// The lengths are given because a string_view made from the bare literal would stop at its first
// NUL.
constexpr std::string_view EXIF_ID{"Exif\0\0", 6};
constexpr std::string_view XMP_ID{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view XMP_EXTENSION_ID{"http://ns.adobe.com/xmp/extension/\0", 35};

constexpr unsigned char START_OF_SCAN = 0xDA, END_OF_IMAGE = 0xD9, APP1 = 0xE1;
constexpr std::size_t MARKERS_MAX = 1000;  // markers before the image data

bool standalone(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

bool add_jpeg_dates(const ReadAt& read_at, std::uint64_t begin, std::uint64_t end, TiffFinds& finds) {
  if (end < begin || end - begin < 2 || read_at(begin, 2) != "\xFF\xD8") return false;
  bool seen_exif = false;
  std::uint64_t at = begin + 2;
  for (std::size_t markers = 0; markers < MARKERS_MAX; ++markers) {
    // `at` never passes `end`, as each step below is checked first, so this subtraction cannot
    // wrap.
    if (end - at < 2) return false;
    const std::string marker = read_at(at, 4);
    if (marker.size() < 2 || static_cast<unsigned char>(marker[0]) != 0xFF) return false;
    const auto type = static_cast<unsigned char>(marker[1]);
    // Metadata comes before the image data; exiftool reads no further either.
    if (type == START_OF_SCAN || type == END_OF_IMAGE) return true;
    if (type == 0xFF) {  // a fill byte before the marker
      at += 1;
      continue;
    }
    if (standalone(type)) {
      at += 2;
      continue;
    }
    if (marker.size() < 4) return false;
    const std::uint64_t length =
        static_cast<std::uint64_t>(static_cast<unsigned char>(marker[2])) << 8 | static_cast<unsigned char>(marker[3]);
    // The length counts its own two bytes but not the marker's: with `at` 2 and length 16, the
    // TIFF block spans 12 to 20, where the next marker starts.
    if (length < 2 || length > end - at - 2) return false;
    if (type == APP1) {
      const auto id_length = std::min<std::uint64_t>(length - 2, XMP_EXTENSION_ID.size());
      const std::string id = read_at(at + 4, static_cast<std::size_t>(id_length));
      if (id.starts_with(EXIF_ID)) {
        if (seen_exif) return false;
        seen_exif = true;
        if (!add_tiff_dates(read_at, at + 4 + EXIF_ID.size(), at + 2 + length, 42, finds)) return false;
      } else if (id.starts_with(XMP_ID) || id.starts_with(XMP_EXTENSION_ID)) {
        finds.xmp = true;
      }
    }
    at += 2 + length;
  }
  // Fill bytes and standalone markers use up turns too.
  return false;
}

}  // namespace exif_file
