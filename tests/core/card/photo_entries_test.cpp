/*
 * Checks how the photos of a card are joined into entries, where a raw file and the JPEG of the
 * same name in the same folder count as one. A made-up card goes through photo_entries, and the
 * result is turned into short texts so that pairing and order can be compared together. Further
 * tests take the entries on to their display name, their preview file and the flat list of files.
 */
#include "core/card/photo_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Photos under /card/DCIM, a second apart in the given order ("100/A.CR3").
std::vector<PhotoFile> card_of(const std::vector<std::string>& names) {
  // The position in the list gives each photo its own time and its own size, from 1 upwards, so a
  // test can tell which record ended up where. It is also the seconds field of the time, so lists
  // should stay below 60 names.
  std::vector<PhotoFile> photos;
  for (std::size_t i = 0; i < names.size(); ++i)
    photos.push_back({"/card/DCIM/" + names[i], make_datetime({2026, 5, 15, 10, 0, static_cast<int>(i)}),
                      static_cast<std::int64_t>(i + 1), DateSource::mtime});
  return photos;
}

// Each entry as "raw + jpeg" (names relative to /card/DCIM) or its one name.
std::vector<std::string> described(const std::vector<PhotoEntry>& entries) {
  // Keeps the folder in the text, since files in 100 and 101 may share a name and would otherwise
  // look alike.
  const auto relative = [](const PhotoFile& photo) { return photo.path.lexically_relative("/card/DCIM").string(); };
  std::vector<std::string> out;
  for (const PhotoEntry& entry : entries)
    out.push_back(entry.jpeg ? relative(entry.file) + " + " + relative(*entry.jpeg) : relative(entry.file));
  return out;
}

struct EntriesCase {
  const char* what;
  std::vector<std::string> card;  // in date order
  // Expected texts in the form that described() gives, in the order of the entries.
  std::vector<std::string> entries;
};

void PrintTo(const EntriesCase& c, std::ostream* os) { *os << c.what; }

class Entries : public ::testing::TestWithParam<EntriesCase> {};

// The comparison is ordered, so a right pair in the wrong place fails too.
TEST_P(Entries, PairARawWithTheJpegOfItsNameAndLeaveEveryOtherFileOnItsOwn) {
  EXPECT_THAT(described(photo_entries(card_of(GetParam().card))), ElementsAreArray(GetParam().entries))
      << GetParam().what;
}

// A pair needs exactly one raw and one JPEG of a name within a folder. A second raw or a second
// JPEG makes the choice unclear, and then all three files stay alone. HEIC and HEIF take no part,
// so they neither pair nor spoil a pair. Names compare without case, also for letters such as Ñ,
// and only the last extension is cut off: a.b.RW2 matches A.B.jpg, but "IMG_0001 copia" does not
// match IMG_0001. A pair takes the place of whichever of its files came first.
INSTANTIATE_TEST_SUITE_P(
    Cards, Entries,
    ::testing::Values(
        EntriesCase{"a card of pairs, lone raws and lone JPEGs in both cases",
                    {"100/IMG_0001.CR3", "100/IMG_0001.JPG", "100/IMG_0002.CR3", "100/img_0003.nef",
                     "100/IMG_0003.jpeg", "100/IMG_0004.JPG", "100/dsc_0005.jpg", "100/DSC_0005.Nef"},
                    {"100/IMG_0001.CR3 + 100/IMG_0001.JPG", "100/IMG_0002.CR3", "100/img_0003.nef + 100/IMG_0003.jpeg",
                     "100/IMG_0004.JPG", "100/DSC_0005.Nef + 100/dsc_0005.jpg"}},
        EntriesCase{"the entry stands where its first file is, also when that is the JPEG",
                    {"100/A.JPG", "100/B.CR3", "100/A.CR3", "100/B.JPG"},
                    {"100/A.CR3 + 100/A.JPG", "100/B.CR3 + 100/B.JPG"}},
        EntriesCase{"the same name in two folders pairs within each folder only",
                    {"100/IMG_0001.CR3", "101/IMG_0001.JPG", "101/IMG_0001.CR3", "100/IMG_0001.JPG"},
                    {"100/IMG_0001.CR3 + 100/IMG_0001.JPG", "101/IMG_0001.CR3 + 101/IMG_0001.JPG"}},
        EntriesCase{"HEIC beside a raw is no pair, and leaves the JPEG pair alone",
                    {"100/IMG_0001.CR3", "100/IMG_0001.HEIC", "100/IMG_0001.JPG", "100/IMG_0002.ARW",
                     "100/IMG_0002.heif"},
                    {"100/IMG_0001.CR3 + 100/IMG_0001.JPG", "100/IMG_0001.HEIC", "100/IMG_0002.ARW",
                     "100/IMG_0002.heif"}},
        EntriesCase{"two raws of one name pair with nothing",
                    {"100/IMG_0001.CR3", "100/IMG_0001.DNG", "100/IMG_0001.JPG"},
                    {"100/IMG_0001.CR3", "100/IMG_0001.DNG", "100/IMG_0001.JPG"}},
        EntriesCase{"two JPEGs of one name pair with nothing",
                    {"100/IMG_0001.jpg", "100/IMG_0001.RAF", "100/IMG_0001.JPEG"},
                    {"100/IMG_0001.jpg", "100/IMG_0001.RAF", "100/IMG_0001.JPEG"}},
        EntriesCase{"two raws or two JPEGs never pair with each other",
                    {"100/A.CR3", "100/A.cr2", "100/B.jpg", "100/B.jpeg"},
                    {"100/A.CR3", "100/A.cr2", "100/B.jpg", "100/B.jpeg"}},
        EntriesCase{"names that match only in part, or only without their case in letters beyond ASCII",
                    {"100/IMG_0001.CR3", "100/IMG_00010.JPG", "100/IMG_0001 copia.JPG", "100/Ñandú.ORF",
                     "100/ñANDÚ.jpg", "100/a.b.RW2", "100/A.B.jpg"},
                    {"100/IMG_0001.CR3", "100/IMG_00010.JPG", "100/IMG_0001 copia.JPG", "100/Ñandú.ORF + 100/ñANDÚ.jpg",
                     "100/a.b.RW2 + 100/A.B.jpg"}}));

// The parameterised suite is registered as Cards/Entries, so a plain TEST can use the name Entries
// without mixing fixtures.
TEST(Entries, OfNoPhotosThereAreNone) { EXPECT_THAT(photo_entries({}), IsEmpty()); }

// The JPEG comes first and has size 1, the raw has size 2. The raw must still become the entry's
// main file, with its own size and date and not those of the photo whose place it takes.
TEST(Entries, KeepEachFilesRecordWhole) {
  const auto photos = card_of({"100/IMG_0001.JPG", "100/IMG_0001.CR3"});
  const auto entries = photo_entries(photos);
  // Stops here on a wrong count, because the lines below index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].file.size, photos[1].size);
  EXPECT_EQ(entries[0].file.dt, photos[1].dt);
  EXPECT_EQ(entries[0].jpeg->size, photos[0].size);
  EXPECT_EQ(entries[0].preview_file().path, photos[0].path) << "a pair's preview is its JPEG";
}

// The raw's name is kept as written, "nef" included, and only the JPEG's extension is added. It
// keeps its own spelling apart from case: .jpeg gives JPEG, not JPG. A lone file shows its name
// unchanged.
TEST(EntryName, IsTheFilesNameAndForAPairTheJpegsExtensionInCapitals) {
  const auto entries = photo_entries(
      card_of({"100/IMG_0001.CR3", "100/IMG_0001.JPG", "100/img_0002.nef", "100/IMG_0002.jpeg", "100/IMG_0003.jpg"}));
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry_name(entry));
  EXPECT_THAT(names, ElementsAre("IMG_0001.CR3 + JPG", "img_0002.nef + JPEG", "IMG_0003.jpg"));
  EXPECT_EQ(entries[2].preview_file().path, entries[2].file.path) << "a lone file is its own preview";
}

// The card lists A.JPG before A.CR3, so the flat list is not simply the input again: each pair is
// opened up with its raw in front, and the entries keep their order.
TEST(EntryFiles, AreEveryFileWithEachPairsRawFirst) {
  const auto entries = photo_entries(card_of({"100/A.JPG", "100/A.CR3", "100/B.CR3", "100/C.jpg"}));
  std::vector<std::string> files;
  for (const auto& file : entry_files(entries)) files.push_back(file.path.filename().string());
  EXPECT_THAT(files, ElementsAre("A.CR3", "A.JPG", "B.CR3", "C.jpg"));
}

}  // namespace
}  // namespace quenlix
