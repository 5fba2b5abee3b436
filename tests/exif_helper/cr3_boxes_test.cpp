/*
 * Builds small CR3 files in memory, box by box, and checks which Exif blocks cr3_exif_blocks takes
 * from them. The helpers nest: box adds a header, canon_box and track fill the movie, and cr3_file
 * puts the movie between the file type and the XMP, preview and raw data. Their defaults give a
 * layout that is accepted, so a test changes one part through an argument and leaves the rest
 * valid. Files go in through the reader of a MemoryFile, which also counts the bytes read.
 */
#include "exif_helper/cr3_boxes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/exif_helper/photo_bytes.h"
#include "tests/support/case_name.h"

namespace {

using namespace quenlix::test::photo_bytes;

// The size at the front counts its own four bytes and the four of the type: an empty "free" box is
// 8 bytes long and says 8. The type must be exactly four characters.
std::string box(std::string_view type, const std::string& body) {
  return big_endian(8 + body.size(), 4) + std::string(type) + body;
}

// The 16 bytes that tell the kind of a uuid box come before its content, so the content starts 24
// bytes into the box.
std::string uuid_box(std::string_view uuid, const std::string& body) { return box("uuid", std::string(uuid) + body); }

std::string join(const std::vector<std::string>& boxes) {
  std::string out;
  for (const auto& b : boxes) out += b;
  return out;
}

// The body is the main brand, a version number and two compatible brands: 4 + 4 + 8 bytes, 24 with
// the header.
const std::string FTYP = box("ftyp", "crx " + big_endian(1, 4) + "crx isom");
// The length is given because the literal contains NULs and would otherwise end after "II*". Only
// the TIFF header is real; the text after it is no directory, which does no harm as the blocks are
// compared as bytes.
const std::string IFD0 = std::string("II*\0\x08\0\0\0", 8) + "ifd0 block";
const std::string EXIF = std::string("II*\0\x08\0\0\0", 8) + "exif block";
// Names no date, so this XMP does not get a file refused.
const std::string RATING_XMP = "<x:xmpmeta><rdf:Description><xmp:Rating>0</xmp:Rating></rdf:Description></x:xmpmeta>";

// Extra boxes go after the usual five, so passing another CMT2 makes a duplicate instead of
// replacing the first.
std::string canon_box(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> boxes = {box("CNCV", "CanonCR3_001/00.09.00/00.00.00"), box("CMT1", IFD0),
                                    box("CMT2", EXIF), box("CMT3", "maker notes"), box("THMB", "thumbnail")};
  boxes.insert(boxes.end(), extra.begin(), extra.end());
  return uuid_box(exif_file::CANON_UUID, join(boxes));
}

std::string track(const std::vector<std::string>& in_media = {}) {
  std::vector<std::string> media = {box("mdhd", "media header"), box("minf", box("stbl", box("stsd", "CRAW")))};
  media.insert(media.end(), in_media.begin(), in_media.end());
  return box("trak", box("tkhd", "track header") + box("mdia", join(media)));
}

std::string movie(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> boxes = {canon_box(), box("mvhd", "movie header"), track(), track()};
  boxes.insert(boxes.end(), extra.begin(), extra.end());
  return box("moov", join(boxes));
}

// A CR3 laid out as cameras write it, with `tail` after the preview.
std::string cr3_file(const std::string& moov = movie(), const std::string& xmp = RATING_XMP,
                     const std::string& tail = box("mdat", "raw data")) {
  return FTYP + moov + uuid_box(exif_file::XMP_UUID, xmp) + uuid_box(exif_file::PREVIEW_UUID, "preview") + tail;
}

// The size is separate from the bytes held, so a test can claim a file much larger than what is in
// memory.
std::optional<exif_file::Cr3ExifBlocks> blocks(MemoryFile& file, std::uint64_t size) {
  return exif_file::cr3_exif_blocks(size, file.reader());
}
std::optional<exif_file::Cr3ExifBlocks> blocks(MemoryFile& file) { return blocks(file, file.bytes.size()); }

TEST(Cr3Boxes, TheTwoExifBlocksOfACameraLayout) {
  MemoryFile file{cr3_file()};
  const auto found = blocks(file);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ifd0, IFD0);
  EXPECT_EQ(found->exif, EXIF);
}

TEST(Cr3Boxes, TellsACr3ByItsBrand) {
  EXPECT_TRUE(exif_file::is_cr3(FTYP));
  EXPECT_FALSE(exif_file::is_cr3(box("ftyp", "heic" + big_endian(0, 4))));
  EXPECT_FALSE(exif_file::is_cr3("\xff\xd8\xff\xe1"));
  // The movie is complete and would be accepted after the right file type, so the brand alone
  // decides.
  MemoryFile heif{box("ftyp", "heic" + big_endian(0, 4)) + movie()};
  EXPECT_FALSE(blocks(heif));
}

// Only box headers and the blocks are read, whatever the size of the raw
// data: an mdat of 40 GB, given with a 64-bit size, is never read.
TEST(Cr3Boxes, ReadsHeadersAndBlocksNotTheRawData) {
  const std::uint64_t huge = 40ull << 30;
  // A size field of 1 says that the real size follows the type as eight bytes, which makes this
  // header 16 bytes long.
  MemoryFile file{cr3_file(movie(), RATING_XMP, big_endian(1, 4) + "mdat" + big_endian(huge, 8))};
  // The box's size includes its header, and those 16 bytes are already in file.bytes, so they are
  // taken off once.
  ASSERT_TRUE(blocks(file, file.bytes.size() + huge - 16));
  // Twice the stored size leaves room for reading some bytes more than once.
  EXPECT_LT(file.bytes_read, 2 * file.bytes.size());
}

// A missing CMT2 gives an empty string and not a missing result, which would mean that the file
// was refused.
TEST(Cr3Boxes, AnAbsentExifBlockIsEmpty) {
  MemoryFile file{cr3_file(box("moov", uuid_box(exif_file::CANON_UUID, box("CMT1", IFD0))))};
  const auto found = blocks(file);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ifd0, IFD0);
  EXPECT_EQ(found->exif, "");
}

TEST(Cr3Boxes, AnMdatRunningToTheEndOfTheFileIsWhole) {
  // A size field of 0 says that the box runs to the end of the file, so it must not be taken for
  // one smaller than its header.
  MemoryFile file{cr3_file(movie(), RATING_XMP, big_endian(0, 4) + "mdat" + "raw data to the end")};
  EXPECT_TRUE(blocks(file));
}

// Files whose date exiftool may take from elsewhere, or that are damaged:
// no blocks, so exiftool dates them.
struct Refused {
  std::string what;
  std::string bytes;
};

class Cr3BoxesRefuse : public ::testing::TestWithParam<Refused> {};

TEST_P(Cr3BoxesRefuse, GivesNoBlocks) {
  MemoryFile file{GetParam().bytes};
  EXPECT_FALSE(blocks(file));
}

// 10,001 headers without content come to 80,008 bytes. Each box is well formed, so it is their
// number that is put to the test.
std::string many_free_boxes() {
  std::string out;
  for (int i = 0; i < 10'001; ++i) out += box("free", "");
  return out;
}

// The UTF-16 case has a zero after each letter, so a plain search for a tag name would miss a date
// there. Among the damaged files, one box claims 4096 bytes that its parent does not have, one
// claims 4 although its header takes 8, and a uuid box has 5 bytes where its type needs 16. The
// oversized Exif block is 2 MiB and otherwise whole, so its size is the reason for refusal and not
// a cut file.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cr3BoxesRefuse,
    ::testing::Values(
        Refused{"XMP naming DateTimeOriginal",
                cr3_file(movie(), "<exif:DateTimeOriginal>2026-05-15T10:00:00</exif:DateTimeOriginal>")},
        Refused{"XMP naming CreateDate", cr3_file(movie(), "<rdf:Description xmp:CreateDate='2026-05-15'/>")},
        Refused{"XMP in UTF-16", cr3_file(movie(), std::string("<\0x\0:\0", 6))},
        Refused{"user data in the movie", cr3_file(movie({box("udta", box("date", "2026"))}))},
        Refused{"metadata in a track", cr3_file(movie({track({box("meta", "keys")})}))},
        Refused{"an unknown uuid in the movie", cr3_file(movie({uuid_box(std::string(16, 'u'), "")}))},
        Refused{"an unknown box at the top", cr3_file(movie(), RATING_XMP, box("meta", "items"))},
        Refused{"an unknown uuid at the top", cr3_file(movie(), RATING_XMP, uuid_box(std::string(16, 'u'), ""))},
        Refused{"an unknown box among Canon's", cr3_file(box("moov", canon_box({box("CMT9", IFD0)})))},
        Refused{"a second Exif block", cr3_file(box("moov", canon_box({box("CMT2", EXIF)})))},
        Refused{"a second movie", cr3_file(movie(), RATING_XMP, movie())},
        Refused{"no movie", FTYP + box("mdat", "raw data")},
        Refused{"a box past its parent's end", FTYP + big_endian(4096, 4) + "moov" + canon_box()},
        Refused{"a box smaller than its header", FTYP + big_endian(4, 4) + "free"},
        Refused{"a file ending inside a header", cr3_file() + std::string(3, '\0')},
        Refused{"a uuid box too small for its type", FTYP + box("uuid", "short") + movie()},
        Refused{"an Exif block over a megabyte",
                cr3_file(box("moov", uuid_box(exif_file::CANON_UUID, box("CMT2", std::string(1 << 21, 'x')))))},
        Refused{"more boxes than a camera writes", cr3_file(movie(), RATING_XMP, many_free_boxes())}),
    quenlix::test::NamedByWhat{});

}  // namespace
