#pragma once

// Canon's CR3 raws are ISO media files: a tree of boxes, with the EXIF
// directories as two small TIFF blocks ("CMT1", "CMT2") inside a Canon box in
// "moov". This walks the boxes to fetch those two blocks, and refuses any file
// where exiftool could take a capture date from somewhere else (XMP naming a
// date, QuickTime user data or metadata boxes, a box it does not know), so a
// date read from the blocks is the one exiftool gives.
//
// Only box headers and the blocks themselves are read: a 40 MB raw costs a few
// dozen small reads. Every size is checked against its parent's end, and
// the walk is bounded in boxes and bytes, because the file may be damaged
// or hostile.

#include "exif_helper/read_at.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exif_file {

// The user types of the "uuid" boxes a CR3 holds: Canon's in "moov" (the
// EXIF blocks, the thumbnail), and at the top the XMP packet and the preview.
constexpr std::string_view CANON_UUID{"\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48", 16};
constexpr std::string_view XMP_UUID{"\xbe\x7a\xcf\xcb\x97\xa9\x42\xe8\x9c\x71\x99\x94\x91\xe3\xaf\xac", 16};
constexpr std::string_view PREVIEW_UUID{"\xea\xf4\x2b\x5e\x1c\x98\x4b\x88\xb9\xfb\xb7\xdc\x40\x6e\x4d\x16", 16};

struct Cr3ExifBlocks {
  std::string ifd0;  // CMT1: a TIFF block whose first directory is IFD0; empty when absent
  std::string exif;  // CMT2: a TIFF block whose first directory is the Exif one; empty when absent
};

// Whether a file starting with `head` (its first 16 bytes or more) is a CR3:
// an "ftyp" box of brand "crx ".
bool is_cr3(std::string_view head);

// The EXIF blocks of a CR3 of `file_size` bytes, or nullopt when it is
// damaged, too large to walk, or may be dated by exiftool from other metadata.
std::optional<Cr3ExifBlocks> cr3_exif_blocks(std::uint64_t file_size, const ReadAt& read_at);

}  // namespace exif_file
