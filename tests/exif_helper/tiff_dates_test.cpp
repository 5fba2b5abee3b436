/*
 * Lays out TIFF blocks in memory, runs the date reader over them through walk(), and checks which
 * texts it returns. Most blocks start from camera_layout(), which the tests then extend, cut or
 * refill. The table at the end holds blocks that must be refused whole, even where a readable date
 * comes first.
 */
#include "exif_helper/tiff_dates.h"

#include <gtest/gtest.h>

#include "tests/exif_helper/photo_bytes.h"
#include "tests/support/case_name.h"

namespace {

using namespace quenlix::test::photo_bytes;
using exif_file::TiffFinds;

// In this order the four tags fill finds->tags, from index 0 to 3.
constexpr std::uint16_t ORIGINAL = 0x9003, ORIGINAL_SUBSEC = 0x9291, CREATE = 0x9004, CREATE_SUBSEC = 0x9292;
constexpr std::uint16_t EXIF_IFD = 0x8769, SUB_IFDS = 0x014A;

// The 42 is the magic number the block must carry, so the row built with 0x55 gives an empty
// result.
std::optional<TiffFinds> walk(const std::string& block) {
  MemoryFile file{block};
  TiffFinds finds;
  if (!exif_file::add_tiff_dates(file.reader(), 0, block.size(), 42, finds)) return std::nullopt;
  return finds;
}

// A camera's layout: IFD0 points to the Exif directory, which holds the four
// tags; the sub-second texts are short enough to sit in their entries.
Tiff camera_layout(bool little) {
  // The chain {0} leaves IFD0's next pointer at zero, so the Exif directory is reached only
  // through its pointer tag.
  return {{{{0x010F, 2, 6, std::string("Canon\0", 6)}, pointer(EXIF_IFD, 1)},
           {ascii(ORIGINAL, "2026:05:15 10:00:00"), ascii(ORIGINAL_SUBSEC, "07"), ascii(CREATE, "2026:05:14 09:00:00"),
            ascii(CREATE_SUBSEC, "3")}},
          {0},
          little};
}

TEST(TiffDates, ReadsTheExifDirectoryInEitherByteOrder) {
  for (const bool little : {true, false}) {
    const auto finds = walk(tiff(camera_layout(little)));
    ASSERT_TRUE(finds) << (little ? "II" : "MM");
    EXPECT_EQ(finds->tags[0], "2026:05:15 10:00:00");
    EXPECT_EQ(finds->tags[1], "07");
    EXPECT_EQ(finds->tags[2], "2026:05:14 09:00:00");
    EXPECT_EQ(finds->tags[3], "3");
    EXPECT_FALSE(finds->xmp);
  }
}

// The same tag in IFD0, IFD1 and a SubIFD: taken when all agree.
TEST(TiffDates, ADateRepeatedAlikeInOtherDirectoriesIsRead) {
  // Each copy is reached by another route: directory 1 by IFD0's next pointer, 2 as the SubIFD, 3
  // as the Exif directory.
  const Tiff t{{{ascii(ORIGINAL, "2026:05:15 10:00:00"), pointer(SUB_IFDS, 2), pointer(EXIF_IFD, 3)},
                {ascii(ORIGINAL, "2026:05:15 10:00:00")},
                {ascii(ORIGINAL, "2026:05:15 10:00:00")},
                {ascii(ORIGINAL, "2026:05:15 10:00:00")}},
               {0, 1}};
  const auto finds = walk(tiff(t));
  ASSERT_TRUE(finds);
  EXPECT_EQ(finds->tags[0], "2026:05:15 10:00:00");
}

TEST(TiffDates, NotesXmpAndThePanasonicJpeg) {
  Tiff t = camera_layout(true);
  t.directories[0].push_back(bytes(0x02BC, "<x:xmpmeta/>"));
  // With no value and no directory, tiff() writes four zero bytes as the offset. The count of 1234
  // exceeds the whole block, yet the walk must still note the length.
  t.directories[0].push_back({0x002E, 7, 1234, {}, -1});
  const auto finds = walk(tiff(t));
  ASSERT_TRUE(finds);
  EXPECT_TRUE(finds->xmp);
  ASSERT_TRUE(finds->jpg_from_raw);
  EXPECT_EQ(finds->jpg_from_raw->second, 1234u);
}

struct Refused {
  std::string what;
  std::string block;
};

class TiffDatesRefuse : public ::testing::TestWithParam<Refused> {};

TEST_P(TiffDatesRefuse, ReadsNothing) { EXPECT_FALSE(walk(GetParam().block)); }

// IFD0 keeps pointing at index 1, and tiff() works out the offsets afterwards, so the new list may
// have another length.
Tiff with_exif_entries(std::vector<Entry> entries) {
  Tiff t = camera_layout(true);
  t.directories[1] = std::move(entries);
  return t;
}

// `bytes` must not exceed the block's size: the subtraction would wrap and nothing would be cut.
std::string cut(const std::string& block, std::size_t bytes) { return block.substr(0, block.size() - bytes); }

// All nine dates agree, so the refusal comes from the chain's length and not from a conflict.
Tiff long_chain() {
  Tiff t;
  t.directories.assign(9, {ascii(ORIGINAL, "2026:05:15 10:00:00")});
  t.chain = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  return t;
}

// Cutting 10 bytes from the 138-byte camera block leaves the last date, at 118 to 138, half
// missing. Keeping only 20 bytes ends inside IFD0's first entry, which spans 10 to 22. The long
// text is 99 digits and a null.
INSTANTIATE_TEST_SUITE_P(
    Cases, TiffDatesRefuse,
    ::testing::Values(
        Refused{"IFD0 and the Exif directory disagree",
                tiff({{{ascii(ORIGINAL, "2026:05:15 10:00:00"), pointer(EXIF_IFD, 1)},
                       {ascii(ORIGINAL, "2026:05:15 10:00:01")}}})},
        Refused{"a date that is not text", tiff(with_exif_entries({bytes(ORIGINAL, "2026:05:15 10:00:00")}))},
        Refused{"a date text of 100 bytes", tiff(with_exif_entries({ascii(ORIGINAL, std::string(99, '2'))}))},
        Refused{"the Exif directory pointing back at IFD0",
                tiff({{{pointer(EXIF_IFD, 1)}, {ascii(ORIGINAL, "2026:05:15 10:00:00"), pointer(EXIF_IFD, 0)}}})},
        Refused{"a value past the block's end", cut(tiff(camera_layout(true)), 10)},
        Refused{"a directory past the block's end", tiff(camera_layout(true)).substr(0, 20)},
        Refused{"a chain of nine directories", tiff(long_chain())},
        Refused{"another magic number", tiff({camera_layout(true).directories, {0}, true, 0x55})},
        Refused{"no byte order", "XX" + tiff(camera_layout(true)).substr(2)},
        Refused{"a header cut short", "II*"}),
    quenlix::test::NamedByWhat{});

}  // namespace
