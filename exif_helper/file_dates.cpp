#include "exif_helper/file_dates.h"

#include "exif_helper/cr3_boxes.h"
#include "exif_helper/jpeg_exif.h"

#include <string>
#include <string_view>

namespace exif_file {
namespace {

constexpr std::string_view JPEG_START{"\xFF\xD8", 2};
constexpr std::string_view TIFF_LITTLE{"II*\0", 4}, TIFF_BIG{"MM\0*", 4};
constexpr std::string_view PANASONIC_RAW{"IIU\0", 4};
constexpr std::uint16_t TIFF_MAGIC = 42, PANASONIC_MAGIC = 0x55;
// Olympus raws are TIFF but for their magic number: "RO", or "RS" for some.
constexpr std::string_view OLYMPUS_RO = "IIRO", OLYMPUS_RS = "IIRS", OLYMPUS_BIG = "MMOR";
constexpr std::uint16_t OLYMPUS_RO_MAGIC = 0x4F52, OLYMPUS_RS_MAGIC = 0x5352;
constexpr std::string_view FUJIFILM_RAW = "FUJIFILMCCD-RAW ";
constexpr std::uint64_t FUJIFILM_JPEG_FIELDS = 84;  // where the embedded JPEG's offset and length are

FileDates read(const TiffFinds& finds, bool dated_elsewhere = false) {
  return {FileDates::Road::read, finds.tags, dated_elsewhere || finds.xmp};
}

FileDates to_exiv2() { return {}; }

// A Panasonic raw: a TIFF-like block whose Exif directory is repeated in the
// JPEG it carries, which exiftool reads as well.
FileDates panasonic(std::uint64_t size, const ReadAt& read_at) {
  TiffFinds finds;
  if (!add_tiff_dates(read_at, 0, size, PANASONIC_MAGIC, finds)) return to_exiv2();
  if (const auto jpeg = finds.jpg_from_raw) {
    const auto [offset, length] = *jpeg;
    if (offset > size || length > size - offset || !add_jpeg_dates(read_at, offset, offset + length, finds))
      return to_exiv2();
  }
  return read(finds);
}

// A Fujifilm raw: a header, then the JPEG that holds the EXIF.
FileDates fujifilm(std::uint64_t size, const ReadAt& read_at) {
  const std::string fields = read_at(FUJIFILM_JPEG_FIELDS, 8);
  if (fields.size() < 8) return to_exiv2();
  const std::uint64_t offset = big_endian(std::string_view(fields).substr(0, 4));
  const std::uint64_t length = big_endian(std::string_view(fields).substr(4, 4));
  TiffFinds finds;
  if (offset > size || length > size - offset || !add_jpeg_dates(read_at, offset, offset + length, finds))
    return to_exiv2();
  return read(finds);
}

// A Canon CR3: its two EXIF blocks. Its movie header always carries a
// QuickTime CreateDate, so without a DateTimeOriginal it is exiftool's.
FileDates canon_cr3(std::uint64_t size, const ReadAt& read_at) {
  const auto blocks = cr3_exif_blocks(size, read_at);
  if (!blocks) return {FileDates::Road::exiftool, {}, false};
  TiffFinds finds;
  for (const std::string* block : {&blocks->ifd0, &blocks->exif}) {
    if (block->empty()) continue;
    const ReadAt in_block = [block](std::uint64_t offset, std::size_t length) {
      return offset >= block->size() ? std::string() : block->substr(offset, length);
    };
    if (!add_tiff_dates(in_block, 0, block->size(), TIFF_MAGIC, finds)) return {FileDates::Road::exiftool, {}, false};
  }
  return read(finds, true);
}

}  // namespace

FileDates file_dates(std::uint64_t size, const ReadAt& read_at) {
  const std::string head = read_at(0, 16);
  TiffFinds finds;
  if (head.starts_with(JPEG_START)) return add_jpeg_dates(read_at, 0, size, finds) ? read(finds) : to_exiv2();
  if (head.starts_with(TIFF_LITTLE) || head.starts_with(TIFF_BIG))
    return add_tiff_dates(read_at, 0, size, TIFF_MAGIC, finds) ? read(finds) : to_exiv2();
  if (head.starts_with(OLYMPUS_RO) || head.starts_with(OLYMPUS_RS) || head.starts_with(OLYMPUS_BIG)) {
    const std::uint16_t magic = head.starts_with(OLYMPUS_RS) ? OLYMPUS_RS_MAGIC : OLYMPUS_RO_MAGIC;
    return add_tiff_dates(read_at, 0, size, magic, finds) ? read(finds) : to_exiv2();
  }
  if (head.starts_with(PANASONIC_RAW)) return panasonic(size, read_at);
  if (head.starts_with(FUJIFILM_RAW)) return fujifilm(size, read_at);
  if (is_cr3(head)) return canon_cr3(size, read_at);
  return to_exiv2();
}

}  // namespace exif_file
