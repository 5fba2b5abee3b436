// Where a viewer starts, and the mark it leaves in ultima_vista.

#include "app/services/event_names.h"
#include "app/viewer/resume.h"

#include <gmock/gmock.h>

#include <cstdio>

namespace quenlix::test {
namespace {

using nlohmann::ordered_json;

// The entries of photos with these names, in this order.
std::vector<PhotoEntry> photos_named(const std::vector<std::string>& names) {
  // Only paths are made up here, and nothing is created on disk. The other fields of a photo stay
  // empty or zero, so the names alone decide how photo_entries groups the files.
  std::vector<PhotoFile> photos;
  for (const auto& name : names) photos.push_back({std::filesystem::path("/card/DCIM/100TEST") / name, {}, 0, {}});
  return photo_entries(photos);
}

// The numbers run from 1 while positions run from 0, so IMG_0010.CR3 sits at index 9. Each name is
// different and there are no JPEGs, so n files give n entries.
std::vector<PhotoEntry> photos_of(int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.CR3", i);
    names.push_back(name);
  }
  return photos_named(names);
}

// An empty start_at and a start_at of 0 are different cases: the first lets the mark decide, the
// second asks for the first photo whatever the mark says.
struct StartCase {
  const char* what;
  std::optional<std::size_t> start_at;
  QString remembered;
  std::size_t index;
  std::size_t new_photos;
};

class StartPositionTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPositionTest, OfAJornadaOfTwentyFive) {
  const StartCase& c = GetParam();
  const StartPosition start = start_position(photos_of(25), c.start_at, c.remembered);
  EXPECT_EQ(start.index, c.index) << c.what;
  EXPECT_EQ(start.new_photos, c.new_photos) << c.what;
}

// A mark starts the viewer on the photo after it: the 10th of 25 is at index 9, so the start is 10
// and 25 - 10 = 15 photos are new. After the last photo the start would be 25, so it is held at 24
// with nothing new. An explicit start_at is held to the same limit, 99 becoming 24, and reports no
// new photos even when a mark is present.
INSTANTIATE_TEST_SUITE_P(
    Table, StartPositionTest,
    ::testing::Values(StartCase{"nothing remembered", std::nullopt, {}, 0, 0},
                      StartCase{"the 10th remembered", std::nullopt, QStringLiteral("IMG_0010.CR3"), 10, 15},
                      StartCase{"the last remembered", std::nullopt, QStringLiteral("IMG_0025.CR3"), 24, 0},
                      StartCase{"a name not among the photos", std::nullopt, QStringLiteral("IMG_9999.CR3"), 0, 0},
                      StartCase{"start_at wins over the mark", std::size_t{3}, QStringLiteral("IMG_0010.CR3"), 3, 0},
                      StartCase{"start_at 0 wins over the mark", std::size_t{0}, QStringLiteral("IMG_0010.CR3"), 0, 0},
                      StartCase{"start_at past the end", std::size_t{99}, {}, 24, 0}));

// The later "A.CR3" is at index 2, so the start is 3 and 5 - 3 = 2 photos are new. Matching the
// earlier one would give 1 and 4.
TEST(StartPositionTest, OfTwoPhotosWithTheRememberedNameTheLaterCounts) {
  const auto photos = photos_named({"A.CR3", "B.CR3", "A.CR3", "C.CR3", "D.CR3"});
  const StartPosition start = start_position(photos, std::nullopt, QStringLiteral("A.CR3"));
  EXPECT_EQ(start.index, 3u);
  EXPECT_EQ(start.new_photos, 2u);
}

// Four entries: two pairs, a lone JPEG, a pair. The mark names the raw, as
// a viewer leaves it; one naming a pair's JPEG finds the pair too.
TEST(StartPositionTest, OfPairsAMarkNamingEitherFileFindsThePair) {
  // Seven names make four entries. The second pair lists its JPEG first and the last one differs
  // in case and uses .jpeg, so pairing must depend on neither file order, letter case nor the
  // spelling of the JPEG extension.
  const auto entries = photos_named({"IMG_0001.CR3", "IMG_0001.JPG", "IMG_0002.JPG", "IMG_0002.CR3", "IMG_0003.JPG",
                                     "IMG_0004.NEF", "img_0004.jpeg"});
  ASSERT_EQ(entries.size(), 4u);
  for (const char* mark : {"IMG_0002.CR3", "IMG_0002.JPG"}) {
    const StartPosition start = start_position(entries, std::nullopt, QString::fromLatin1(mark));
    // The pair is the entry at index 1, so the start is 2 and 4 - 2 = 2 entries are new, although
    // three files follow the pair.
    EXPECT_EQ(start.index, 2u) << mark;
    EXPECT_EQ(start.new_photos, 2u) << mark << ": entries, not files";
  }
  // Both marks end at index 3 by different ways: the first names the last entry and is held there,
  // the second names the entry at index 2 and moves on by one.
  EXPECT_EQ(start_position(entries, std::nullopt, QStringLiteral("img_0004.jpeg")).index, 3u);
  EXPECT_EQ(start_position(entries, std::nullopt, QStringLiteral("IMG_0003.JPG")).index, 3u);
}

TEST(ResumeLineTest, NamesTheNewPhotos) {
  EXPECT_EQ(resume_line(15), QStringLiteral("Visor: 15 fotos nuevas desde tu última pasada — arrancando ahí "
                                            "(Inicio para volver a la primera)."));
}

// ultima_vista with keys k0 … k{n-1}, in that order.
ordered_json with_marks(int n) {
  // "destino" goes in first so that a test can check that it is still the first key after marks
  // are recorded. With n = 0 there is no ultima_vista at all.
  ordered_json cfg = {{"destino", "/archivo"}};
  for (int i = 0; i < n; ++i) {
    std::string key = "k";
    key += std::to_string(i);
    cfg["ultima_vista"][key] = "IMG.CR3";
  }
  return cfg;
}

// ordered_json iterates in insertion order, so the front key is the oldest mark and the back key
// the newest.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(ResumeMarkTest, AnExistingEntryIsOverwrittenInItsPlace) {
  ordered_json cfg = with_marks(3);
  record_resume_mark(cfg, QStringLiteral("k1"), QStringLiteral("IMG_0042.CR3"));
  EXPECT_THAT(keys_of(cfg["ultima_vista"]), ::testing::ElementsAre("k0", "k1", "k2"));
  EXPECT_EQ(cfg["ultima_vista"]["k1"], "IMG_0042.CR3");
  EXPECT_EQ(remembered_photo(cfg, QStringLiteral("k1")), QStringLiteral("IMG_0042.CR3"));
}

TEST(ResumeMarkTest, WithFiftyEntriesANewOneDropsTheOldestAndAnUpdateDropsNothing) {
  ordered_json cfg = with_marks(static_cast<int>(MAX_REMEMBERED));
  // The map is already full, but k7 is in it, so the size does not grow and k0 must survive.
  record_resume_mark(cfg, QStringLiteral("k7"), QStringLiteral("X.CR3"));
  EXPECT_EQ(cfg["ultima_vista"].size(), MAX_REMEMBERED);
  EXPECT_EQ(keys_of(cfg["ultima_vista"]).front(), "k0");

  // This key is new, so one mark has to go: k0 leaves the front and the new key joins the back.
  record_resume_mark(cfg, QStringLiteral("2026-05-15|IMG_0001.CR3"), QStringLiteral("IMG_0003.CR3"));
  const auto keys = keys_of(cfg["ultima_vista"]);
  EXPECT_EQ(keys.size(), MAX_REMEMBERED);
  EXPECT_EQ(keys.front(), "k1");
  EXPECT_EQ(keys.back(), "2026-05-15|IMG_0001.CR3");
  EXPECT_EQ(cfg.begin().key(), "destino");  // other settings keep their place
}

TEST(ResumeMarkTest, SettingsThatHoldNoObjectThereGetOne) {
  // A text stands where the object should be. Reading must cope with it, and recording replaces it
  // with an object holding just the new mark. QString() compares equal to any empty text, so these
  // checks do not tell null from empty.
  ordered_json cfg = {{"ultima_vista", "?"}};
  EXPECT_EQ(remembered_photo(cfg, QStringLiteral("k")), QString());
  record_resume_mark(cfg, QStringLiteral("k"), QStringLiteral("IMG.CR3"));
  EXPECT_EQ(cfg["ultima_vista"], (ordered_json{{"k", "IMG.CR3"}}));

  cfg["ultima_vista"]["k"] = 7;  // not a text: nothing remembered
  EXPECT_EQ(remembered_photo(cfg, QStringLiteral("k")), QString());
  EXPECT_EQ(remembered_photo(ordered_json::object(), QStringLiteral("k")), QString());
}

}  // namespace
}  // namespace quenlix::test
