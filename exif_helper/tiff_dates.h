#pragma once

// The capture date tags of a TIFF block (a TIFF-based raw, a JPEG's EXIF
// segment, a CR3's EXIF block), read straight from its directories. Exiv2
// builds every tag of a file, maker notes included, to give four: this reads
// the directories' entries and the four values only, some twenty times
// faster, which is most of what dating a card costs.
//
// The directories read are the chain from IFD0, their SubIFDs and the Exif
// directory: where exiftool finds these tags outside maker notes. Two of
// them holding a tag with different values leave exiftool's choice unsure,
// so the block is not read.

#include "exif_helper/read_at.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace exif_file {

// DateTimeOriginal, SubSecTimeOriginal, CreateDate, SubSecTimeDigitized: the
// tags answered, in this order, by their EXIF numbers.
inline constexpr std::array<std::uint16_t, 4> DATE_TAGS = {0x9003, 0x9291, 0x9004, 0x9292};

// Each of DATE_TAGS as its text up to the first NUL, when present.
using DateTags = std::array<std::optional<std::string>, DATE_TAGS.size()>;

// What the walk of one or more blocks found.
struct TiffFinds {
  DateTags tags;
  bool xmp = false;  // an XMP packet (tag 0x02BC), where exiftool may find a date
  // The JPEG a Panasonic raw keeps in IFD0 (tag 0x002E, JpgFromRaw): its
  // offset in the block and its length.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> jpg_from_raw;
};

// Sets `tags[i]` to `text`: false when it holds another text already.
bool add_date(DateTags& tags, std::size_t i, std::string text);

// Adds to `finds` the dates of the TIFF block that spans `base` to `end` of
// the file, whose header carries `magic` (42 for TIFF; Panasonic's raws 0x55).
// False when the block is damaged, its walk runs past its bounds, or a tag
// disagrees with one found before.
bool add_tiff_dates(const ReadAt& read_at, std::uint64_t base, std::uint64_t end, std::uint16_t magic,
                    TiffFinds& finds);

}  // namespace exif_file
