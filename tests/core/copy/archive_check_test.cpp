// What the archive already holds of a card: the copier's first skip test,
// in one folder or in two.

#include "core/copy/archive_check.h"
#include "core/copy/copier.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>

#include <map>
#include <tuple>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
using ::testing::ElementsAre;

// Three photos of 3, 4 and 5 bytes, on the card.
std::vector<PhotoFile> card_photos() {
  std::vector<PhotoFile> photos;
  for (int i = 1; i <= 3; ++i)
    photos.push_back(PhotoFile{"/card/DCIM/100/IMG_000" + std::to_string(i) + ".CR3",
                               make_datetime({2026, 5, 15, 9, i, 0}), 2 + i, DateSource::mtime});
  return photos;
}

// What a folder holds under a photo's name: a file of the given size, a
// folder, or a link to a file of the given size.
struct Entry {
  enum Kind { file, folder, link } kind;
  int size = 0;
};
using Contents = std::map<std::string, Entry>;

void fill(const fs::path& folder, const Contents& contents) {
  fs::create_directories(folder);
  for (const auto& [name, entry] : contents) {
    switch (entry.kind) {
      case Entry::file:
        write_file(folder / name, std::string(entry.size, 'x'));
        break;
      case Entry::folder:
        fs::create_directories(folder / name);
        break;
      case Entry::link:
        write_file(folder / ("target_" + name), std::string(entry.size, 'x'));
        fs::create_symlink(folder / ("target_" + name), folder / name);
        break;
    }
  }
}

struct ArchiveCase {
  const char* name;
  std::optional<Contents> first;   // none: the day folder does not exist
  std::optional<Contents> second;  // none: no second destination
  std::vector<bool> expected;
};

class InArchive : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(InArchive, FindsThePhotosTheCopierWouldSkip) {
  TempDir dir;
  std::vector<fs::path> folders{dir / "archivo" / "2026" / "05" / "15"};
  if (GetParam().first) fill(folders[0], *GetParam().first);
  if (GetParam().second) {
    folders.push_back(dir / "respaldo" / "2026" / "05" / "15");
    fill(folders[1], *GetParam().second);
  }
  EXPECT_EQ(in_archive(card_photos(), folders), GetParam().expected);
}

const Contents ALL = {{"IMG_0001.CR3", {Entry::file, 3}}, {"IMG_0002.CR3", {Entry::file, 4}},
                      {"IMG_0003.CR3", {Entry::file, 5}}};
const Contents FIRST_TWO = {{"IMG_0001.CR3", {Entry::file, 3}}, {"IMG_0002.CR3", {Entry::file, 4}}};
const Contents LAST_TWO = {{"IMG_0002.CR3", {Entry::file, 4}}, {"IMG_0003.CR3", {Entry::file, 5}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, InArchive,
    ::testing::Values(
        ArchiveCase{"all_there", ALL, std::nullopt, {true, true, true}},
        ArchiveCase{"some_there", FIRST_TWO, std::nullopt, {true, true, false}},
        ArchiveCase{"none_there_folder_missing", std::nullopt, std::nullopt, {false, false, false}},
        ArchiveCase{"none_there_folder_empty", Contents{}, std::nullopt, {false, false, false}},
        // A different file under the photo's name is a clash, not a copy.
        ArchiveCase{"other_size_is_no_copy",
                    Contents{{"IMG_0001.CR3", {Entry::file, 4}}, {"IMG_0002.CR3", {Entry::file, 4}}},
                    std::nullopt,
                    {false, true, false}},
        ArchiveCase{"a_folder_of_the_name_is_no_copy", Contents{{"IMG_0001.CR3", {Entry::folder}}}, std::nullopt,
                    {false, false, false}},
        ArchiveCase{"a_link_to_a_copy_is_followed", Contents{{"IMG_0003.CR3", {Entry::link, 5}}}, std::nullopt,
                    {false, false, true}},
        ArchiveCase{"both_destinations_hold_all", ALL, ALL, {true, true, true}},
        // Safe means in both: each destination's gaps count.
        ArchiveCase{"each_destination_misses_one", FIRST_TWO, LAST_TWO, {false, true, false}},
        ArchiveCase{"second_destination_never_copied", ALL, std::nullopt, {true, true, true}},
        ArchiveCase{"second_destination_empty", ALL, Contents{}, {false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InArchive, AgreesWithTheCopiersOwnSkipsAfterACopy) {
  TempDir dir;
  std::vector<PhotoFile> photos;
  for (int i = 1; i <= 3; ++i) {
    const fs::path file = dir / "card" / ("IMG_000" + std::to_string(i) + ".JPG");
    write_file(file, std::string(10 * i, 'p'));
    photos.push_back(PhotoFile{file, make_datetime({2026, 5, 15, 9, i, 0}), 10 * i, DateSource::mtime});
  }
  const fs::path day = dir / "archivo" / "15";
  copy_photos({photos[0], photos[2]}, day);
  EXPECT_THAT(in_archive(photos, {day}), ElementsAre(true, false, true));
  const CopyStats again = copy_photos(photos, day);
  EXPECT_EQ(again.saltados, 2);
  EXPECT_THAT(in_archive(photos, {day}), ElementsAre(true, true, true));
}

// Another card's photos of the same names in the day folder: the copier
// writes ours under numbered names, and skips them on the next run; the
// marks must find them there too, and take none of the other card's for ours.
TEST(InArchive, FindsThePhotosTheCopierKeptUnderNumberedNames) {
  TempDir dir;
  const fs::path day = dir / "archivo" / "15";
  std::vector<PhotoFile> ours, theirs;
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
    for (auto [card, photos, byte, size, day_of_month] :
         {std::tuple{"ours", &ours, 'o', 10 * i, "15"}, std::tuple{"theirs", &theirs, 't', 10, "14"}}) {
      const fs::path file = dir / card / name;
      write_file(file, std::string(static_cast<std::size_t>(size), byte));
      test::set_mtime(file, std::string("2026-05-") + day_of_month + " 09:0" + std::to_string(i) + ":00");
      photos->push_back(PhotoFile{file, make_datetime({2026, 5, 15, 9, i, 0}), size, DateSource::mtime});
    }
  }
  copy_photos(theirs, day);
  EXPECT_THAT(in_archive(ours, {day}), ElementsAre(false, false, false)) << "IMG_0001: their size, not their bytes";
  const CopyStats first = copy_photos(ours, day);
  EXPECT_EQ(first.copiados, 3);
  EXPECT_THAT(in_archive(ours, {day}), ElementsAre(true, true, true));
  EXPECT_EQ(copy_photos(ours, day).saltados, 3);
}

TEST(InArchive, AnEmptyListOfFoldersHoldsNothingAndAStopLeavesTheRestUnlooked) {
  TempDir dir;
  const fs::path day = dir / "15";
  fill(day, ALL);
  EXPECT_THAT(in_archive(card_photos(), {}), ElementsAre(false, false, false));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THAT(in_archive(card_photos(), {day}, stop.get_token()), ElementsAre(false, false, false));
}

TEST(ArchiveFolder, IsTheDayFolderTheCopyOfThatNameWritesTo) {
  const Jornada jornada{card_photos()};
  EXPECT_EQ(archive_folder(jornada, "/archivo", ""), fs::path("/archivo/2026/05/15"));
  EXPECT_EQ(archive_folder(jornada, "/archivo", "  Boda / Ana "), fs::path("/archivo/2026/05/15_Boda - Ana"));
}

}  // namespace
}  // namespace quenlix
