#pragma once

// The capture date tags of a JPEG, alone or inside a raw: its segments are
// walked up to the image data, and the first EXIF segment's TIFF block read.

#include "exif_helper/read_at.h"
#include "exif_helper/tiff_dates.h"

#include <cstdint>

namespace exif_file {

// Adds to `finds` the dates of the JPEG from `begin` to `end` of the file,
// and whether it holds XMP. False when it is damaged, or holds a second EXIF
// segment (which of the two exiftool shows is not sure).
bool add_jpeg_dates(const ReadAt& read_at, std::uint64_t begin, std::uint64_t end, TiffFinds& finds);

}  // namespace exif_file
