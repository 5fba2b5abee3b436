// The copier's skip rule: what a photo finds at a name in a destination
// folder, and where it goes.

#include "core/copy/skip_rule.h"

#include "core/copy/copier.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using test::set_mtime;
using test::TempDir;
using test::write_file;

constexpr const char* CARD_TIME = "2026-05-15 10:00:00";

struct Existing {
  const char* name;
  const char* content;  // "/" makes a folder
  // Entries that give no time match the card file's time exactly.
  const char* time = CARD_TIME;
};

struct PlaceCase {
  const char* what;
  const char* name;
  std::vector<Existing> existing;
  // With size 3 the card file is "ccc", so an existing "abc" has the same size but other bytes,
  // and "x" differs in size already.
  std::size_t card_size;  // the card file holds this many 'c'
  const char* result;
  bool already_there;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class PlaceFor : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceFor, TakesTheFirstNameThatIsFreeOrHoldsTheCopy) {
  const PlaceCase& c = GetParam();
  TempDir dir;
  for (const Existing& e : c.existing) {
    // A folder gets no content or time; it only occupies the name.
    if (std::string_view(e.content) == "/") {
      fs::create_directories(dir / "dest" / e.name);
      continue;
    }
    write_file(dir / "dest" / e.name, e.content);
    // The time is set after writing, since writing the file would move it to the present.
    set_mtime(dir / "dest" / e.name, e.time);
  }
  write_file(dir / "card" / c.name, std::string(c.card_size, 'c'));
  set_mtime(dir / "card" / c.name, CARD_TIME);
  const PhotoFile photo{dir / "card" / c.name, {}, static_cast<std::int64_t>(c.card_size), DateSource::mtime};
  // One rule serves the whole search, so place_for asks it about each candidate name in turn.
  SkipRule rule(photo);
  const Place place = place_for(dir / "dest" / c.name, rule);
  EXPECT_EQ(place.path, dir / "dest" / c.result);
  EXPECT_EQ(place.already_there, c.already_there);
}

// Equal size with times at most 2 s apart counts as the copy without equal bytes: "abc" at
// 10:00:02 passes for "ccc" at 10:00:00. At 3 s or more the bytes decide, so "abc" is passed over
// and "ccc" is accepted. Numbers go before the last dot, giving a.b_1.jpg, and .hidden has nothing
// before its dot, giving _1.hidden. The folder case uses 4096 bytes because many file systems
// report that size for a folder, so size alone must not make it a copy.
INSTANTIATE_TEST_SUITE_P(
    Names, PlaceFor,
    ::testing::Values(
        PlaceCase{"free name", "IMG.CR3", {}, 3, "IMG.CR3", false},
        PlaceCase{"the copy under the name", "IMG.CR3", {{"IMG.CR3", "abc"}}, 3, "IMG.CR3", true},
        PlaceCase{"taken name", "IMG.CR3", {{"IMG.CR3", "x"}}, 3, "IMG_1.CR3", false},
        PlaceCase{"no extension", "IMG", {{"IMG", "x"}}, 3, "IMG_1", false},
        PlaceCase{"two dots", "a.b.jpg", {{"a.b.jpg", "x"}}, 3, "a.b_1.jpg", false},
        PlaceCase{"extension case kept", "Img.Cr3", {{"Img.Cr3", "x"}}, 3, "Img_1.Cr3", false},
        PlaceCase{"numbered name of another size", "IMG.CR3", {{"IMG.CR3", "x"}, {"IMG_1.CR3", "xx"}}, 3, "IMG_2.CR3",
                  false},
        PlaceCase{"numbered name holding the copy", "IMG.CR3", {{"IMG.CR3", "x"}, {"IMG_1.CR3", "abc"}}, 3,
                  "IMG_1.CR3", true},
        PlaceCase{"folder under a numbered name", "IMG.CR3", {{"IMG.CR3", "x"}, {"IMG_1.CR3", "/"}}, 4096, "IMG_2.CR3",
                  false},
        PlaceCase{"split at the last dot", ".hidden", {{".hidden", "x"}}, 3, "_1.hidden", false},
        PlaceCase{"same size, another time, other bytes", "IMG.CR3", {{"IMG.CR3", "abc", "2026-05-15 09:00:00"}}, 3,
                  "IMG_1.CR3", false},
        PlaceCase{"same size, another time, the same bytes", "IMG.CR3", {{"IMG.CR3", "ccc", "2026-05-15 09:00:00"}}, 3,
                  "IMG.CR3", true},
        PlaceCase{"same size, 2 s apart (a FAT step), other bytes", "IMG.CR3",
                  {{"IMG.CR3", "abc", "2026-05-15 10:00:02"}}, 3, "IMG.CR3", true},
        PlaceCase{"same size, 3 s apart, other bytes", "IMG.CR3", {{"IMG.CR3", "abc", "2026-05-15 09:59:57"}}, 3,
                  "IMG_1.CR3", false},
        PlaceCase{"another camera's photo under two names", "IMG.CR3",
                  {{"IMG.CR3", "abc", "2026-05-15 09:00:00"}, {"IMG_1.CR3", "xyz", "2026-05-15 08:00:00"}}, 3,
                  "IMG_2.CR3", false}),
    test::NamedByWhat());

// A link whose target is gone takes its name, like anything there; a link
// to the copy is the copy.
TEST(SkipRule, ADanglingLinkTakesItsName) {
  TempDir dir;
  write_file(dir / "card/IMG.CR3", "abc");
  set_mtime(dir / "card/IMG.CR3", CARD_TIME);
  fs::create_directories(dir / "dest");
  // A check that follows links would report nothing here, and the name would wrongly look free.
  fs::create_symlink(dir / "gone", dir / "dest/IMG.CR3");
  // Followed to its target, this link has the card file's own size and time, which is why the
  // search below ends at it as already there.
  fs::create_symlink(dir / "card/IMG.CR3", dir / "dest/IMG_1.CR3");
  const PhotoFile photo{dir / "card/IMG.CR3", {}, 3, DateSource::mtime};
  SkipRule rule(photo);
  EXPECT_EQ(rule.at(dir / "dest/IMG.CR3"), SkipRule::At::taken);
  // Nothing at all exists under this name, in contrast to the dangling link above.
  EXPECT_EQ(rule.at(dir / "dest/IMG_2.CR3"), SkipRule::At::free);
  const Place place = place_for(dir / "dest/IMG.CR3", rule);
  EXPECT_EQ(place.path, dir / "dest/IMG_1.CR3");
  EXPECT_TRUE(place.already_there);
}

// Every name taken: the search ends, with an error, rather than going on.
TEST(PlaceForBound, EndsWhenEveryNumberedNameIsTaken) {
  TempDir dir;
  write_file(dir / "card/IMG", "abc");
  fs::create_directories(dir / "dest");
  fs::create_symlink(dir / "gone", dir / "dest/IMG");
  // The bound is inclusive: the plain name and IMG_1 up to IMG_ followed by MAX_NUMBERED_NAMES
  // must all be taken before the search gives up. Dangling links fill the names without any file
  // content.
  for (int n = 1; n <= MAX_NUMBERED_NAMES; ++n) fs::create_symlink(dir / "gone", dir / "dest" / ("IMG_" + std::to_string(n)));
  const PhotoFile photo{dir / "card/IMG", {}, 3, DateSource::mtime};
  SkipRule rule(photo);
  EXPECT_THROW(place_for(dir / "dest/IMG", rule), fs::filesystem_error);
  std::stop_source stop;
  // The stop is requested before the search starts. CopyStopped instead of the filesystem_error
  // above shows that the token is heeded before the names run out.
  stop.request_stop();
  EXPECT_THROW(place_for(dir / "dest/IMG", rule, stop.get_token()), CopyStopped);
}

// Comparing bytes reads the card's file once for every name and folder.
TEST(SkipRule, ACardFileThatCannotBeReadFailsThePhotoNamingIt) {
  TempDir dir;
  write_file(dir / "dest/IMG.CR3", "abc");
  // Equal size with a time an hour off leaves only the bytes to decide, which forces a read of the
  // card file.
  set_mtime(dir / "dest/IMG.CR3", "2026-05-15 09:00:00");
  const fs::path card_file = dir / "card/IMG.CR3";
  write_file(card_file, "ccc");
  set_mtime(card_file, CARD_TIME);
  const PhotoFile photo{card_file, {}, 3, DateSource::mtime};
  // The rule is built while the card file is still readable, so the failure has to come from the
  // later comparison inside place_for.
  SkipRule rule(photo);
  fs::permissions(card_file, fs::perms::none);
  if (::access(card_file.c_str(), R_OK) == 0) {
    // root reads it anyway: a folder in its place cannot be read by anyone
    fs::remove(card_file);
    fs::create_directories(card_file);
  }
  try {
    place_for(dir / "dest/IMG.CR3", rule);
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    // The error must carry the card's path and not the destination's, because two files take part
    // in the comparison and the photo is the one that failed.
    EXPECT_EQ(e.path1(), card_file);
  }
}

}  // namespace
}  // namespace quenlix
