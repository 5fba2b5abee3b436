/*
 * Builds a minimal photo of each format in memory and checks which road file_dates picks for it:
 * reading the dates itself, or leaving them to exiv2 or exiftool. The builders share dated_tiff as
 * their core and wrap it in a JPEG or a raw file's header. For files that are read, the date and
 * the dated_elsewhere flag are checked too.
 */
#include "exif_helper/file_dates.h"

#include <gtest/gtest.h>

#include "tests/exif_helper/photo_bytes.h"
#include "tests/support/case_name.h"

namespace {

using namespace quenlix::test::photo_bytes;
using exif_file::FileDates;
using Road = FileDates::Road;

const std::string DATE = "2026:05:15 10:00:00";

// The date sits in a second directory, which IFD0 points to by index 1. Further entries go into
// IFD0, beside that pointer.
std::string dated_tiff(const std::string& date = DATE, bool little = true, std::vector<Entry> more = {}) {
  std::vector<Entry> ifd0 = {pointer(0x8769, 1)};
  ifd0.insert(ifd0.end(), more.begin(), more.end());
  return tiff({{ifd0, {ascii(0x9003, date)}}, {0}, little});
}

// A Panasonic raw: IFD0 with its Exif directory, and a JPEG (JpgFromRaw)
// with its own, appended after the block.
std::string panasonic_raw(const std::string& jpeg_date) {
  const std::string jpeg_bytes = jpeg({exif_segment(dated_tiff(jpeg_date))});
  std::string raw = tiff({{{pointer(0x8769, 1), {0x002E, 7, static_cast<std::uint32_t>(jpeg_bytes.size()), {}, -1}},
                           {ascii(0x9003, DATE)}},
                          {0},
                          true,
                          0x55});
  // The JPEG goes right after the block: its offset is the block's size.
  const std::size_t entry = raw.find(std::string("\x2E\x00\x07\x00", 4));
  // A directory entry is 2 bytes of tag, 2 of type and 4 of count, so its value starts at byte 8.
  // The size must be taken before the JPEG is appended, while it still equals the JPEG's offset.
  raw.replace(entry + 8, 4, in_order(raw.size(), 4, true));
  return raw + jpeg_bytes;
}

// A Fujifilm raw: its header, the JPEG's offset and length at byte 84.
std::string fujifilm_raw(const std::string& date) {
  const std::string jpeg_bytes = jpeg({exif_segment(dated_tiff(date))});
  std::string header = "FUJIFILMCCD-RAW 0201FF383501";
  header.resize(84, '\0');
  // The offset takes bytes 84 to 87 and the length 88 to 91, both big endian; zeros then fill up
  // to byte 100, where the JPEG starts.
  header += big_endian(100, 4) + big_endian(jpeg_bytes.size(), 4);
  header.resize(100, '\0');
  return header + jpeg_bytes;
}

struct Case {
  std::string what;
  std::string bytes;
  Road road;
  // Compared only when the road is read; for the other roads the test returns before it.
  bool dated_elsewhere = false;
};

class FileDatesRoad : public ::testing::TestWithParam<Case> {};

TEST_P(FileDatesRoad, TakesTheRoadOfItsFormat) {
  MemoryFile file{GetParam().bytes};
  const FileDates dates = exif_file::file_dates(file.bytes.size(), file.reader());
  EXPECT_EQ(dates.road, GetParam().road);
  if (dates.road != Road::read) return;
  EXPECT_EQ(dates.tags[0], DATE);
  EXPECT_EQ(dates.dated_elsewhere, GetParam().dated_elsewhere);
}

// XMP without any date is enough to set dated_elsewhere. The Panasonic dates that disagree are one
// second apart. The Olympus and Minolta cases swap just the first four bytes of a TIFF, so those
// bytes alone change the road. The CR3 literal is split after \x18 and \x01 because the f and c
// that follow would be read as further hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileDatesRoad,
    ::testing::Values(
        Case{"a JPEG", jpeg({exif_segment(dated_tiff())}), Road::read},
        Case{"a JPEG with XMP", jpeg({exif_segment(dated_tiff()), xmp_segment("<x/>")}), Road::read, true},
        Case{"a big endian TIFF raw", dated_tiff(DATE, false), Road::read},
        Case{"a TIFF raw with XMP", dated_tiff(DATE, true, {bytes(0x02BC, "<x:xmpmeta/>")}), Road::read, true},
        Case{"a Panasonic raw whose JPEG agrees", panasonic_raw(DATE), Road::read},
        Case{"a Panasonic raw whose JPEG disagrees", panasonic_raw("2026:05:15 10:00:01"), Road::exiv2},
        Case{"a Fujifilm raw", fujifilm_raw(DATE), Road::read},
        Case{"a Fujifilm raw whose JPEG lies past its end", fujifilm_raw(DATE).substr(0, 200), Road::exiv2},
        Case{"a CR3 with no movie", std::string("\0\0\0\x18" "ftypcrx \0\0\0\x01" "crx isom", 24), Road::exiftool},
        Case{"a damaged TIFF", dated_tiff().substr(0, 12), Road::exiv2},
        Case{"an Olympus raw", "IIRO" + dated_tiff().substr(4), Road::read},
        Case{"a big endian Olympus raw", "MMOR" + dated_tiff(DATE, false).substr(4), Road::read},
        Case{"a Minolta raw", std::string("\0MRM", 4) + dated_tiff().substr(4), Road::exiv2},
        Case{"a PNG", "\x89PNG\r\n\x1a\n", Road::exiv2}),
    quenlix::test::NamedByWhat{});

}  // namespace
