#pragma once

// quenlix-exif's own reading of a photo file's capture date tags, for the
// formats cards mostly hold: JPEG, the TIFF-based raws (CR2, NEF, DNG,
// ARW…), Olympus's ORF, Panasonic's RW2, Fujifilm's RAF and Canon's CR3. A
// file of another format, or one laid out in a way these readers do not
// follow, goes to Exiv2.

#include "exif_helper/read_at.h"
#include "exif_helper/tiff_dates.h"

#include <cstdint>

namespace exif_file {

struct FileDates {
  enum class Road {
    read,      // the tags below are the file's
    exiv2,     // not read here: Exiv2 reads it
    exiftool,  // its date may come from metadata only exiftool reads
  };
  Road road = Road::exiv2;
  DateTags tags;
  // Read, with metadata beside the EXIF tags (XMP, QuickTime's dates) where
  // exiftool finds a date when there is no DateTimeOriginal.
  bool dated_elsewhere = false;
};

FileDates file_dates(std::uint64_t size, const ReadAt& read_at);

}  // namespace exif_file
