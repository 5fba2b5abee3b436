/*
 * Builds small JPEGs in memory, passes them through walk() to the JPEG date reader, and checks the
 * dates and XMP flag it finds. The table at the end holds malformed files, for which walk() must
 * give nothing.
 */
#include "exif_helper/jpeg_exif.h"

#include <gtest/gtest.h>

#include "tests/exif_helper/photo_bytes.h"
#include "tests/support/case_name.h"

namespace {

using namespace quenlix::test::photo_bytes;
using exif_file::TiffFinds;

std::string dated_block(const std::string& date) { return tiff({{{ascii(0x9003, date)}}}); }

// Empty when the reader refuses the bytes, so finds gathered before the refusal are dropped. The
// reader points back into `file`, which must outlive the call.
std::optional<TiffFinds> walk(const std::string& jpeg_bytes) {
  MemoryFile file{jpeg_bytes};
  TiffFinds finds;
  if (!exif_file::add_jpeg_dates(file.reader(), 0, jpeg_bytes.size(), finds)) return std::nullopt;
  return finds;
}

TEST(JpegExif, ReadsTheExifSegmentAmongOthers) {
  // The lone 0xFF is a fill byte, which JPEG allows before a marker; the walk must step over it.
  const auto finds = walk(jpeg({segment(0xE0, "JFIF"), "\xFF", exif_segment(dated_block("2026:05:15 10:00:00")),
                                segment(0xE2, "ICC_PROFILE"), segment(0xDB, "tables")}));
  ASSERT_TRUE(finds);
  EXPECT_EQ(finds->tags[0], "2026:05:15 10:00:00");
  EXPECT_FALSE(finds->xmp);
}

TEST(JpegExif, NotesXmpAndReadsNothingPastTheImageData) {
  std::string bytes = jpeg({xmp_segment("<x:xmpmeta/>")});
  bytes += exif_segment(dated_block("2026:05:15 10:00:00"));  // after the image: not metadata
  const auto finds = walk(bytes);
  ASSERT_TRUE(finds);
  EXPECT_TRUE(finds->xmp);
  EXPECT_FALSE(finds->tags[0]);
}

struct Refused {
  std::string what;
  std::string bytes;
};

class JpegExifRefuse : public ::testing::TestWithParam<Refused> {};

TEST_P(JpegExifRefuse, ReadsNothing) { EXPECT_FALSE(walk(GetParam().bytes)); }

const std::string DATED = exif_segment(dated_block("2026:05:15 10:00:00"));

// The shortened file keeps DATED.size() - 4 bytes, two of them the start-of-image marker, so its
// segment claims six bytes more than are there.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegExifRefuse,
    ::testing::Values(Refused{"a second EXIF segment", jpeg({DATED, exif_segment(dated_block("2026:05:15 10:00:00"))})},
                      Refused{"a segment longer than the file", jpeg({DATED}).substr(0, DATED.size() - 4)},
                      Refused{"no image data", std::string("\xFF\xD8") + DATED},
                      Refused{"bytes where a marker should be", std::string("\xFF\xD8") + DATED + "garbage"},
                      Refused{"a damaged EXIF block", jpeg({exif_segment("II*\0")})},
                      Refused{"no start of image", DATED}),
    quenlix::test::NamedByWhat{});

}  // namespace
