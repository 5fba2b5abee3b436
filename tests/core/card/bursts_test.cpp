/*
 * Checks how photos are put in order and gathered into bursts. shot() makes photos that differ
 * only in name and second, find_bursts groups the entries made from them, and shot_before sorts
 * them by time and then by name, with natural_less tested on its own for the names. Bursts count
 * entries, not files, so a RAW+JPEG pair fills one place.
 */
#include "core/card/bursts.h"

#include "core/base/datetime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quenlix {

// Kept outside the unnamed namespace, so that GoogleTest finds it by argument-dependent lookup
// when it prints a Burst.
void PrintTo(const Burst& b, std::ostream* os) { *os << "{" << b.first << ", " << b.count << "}"; }

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A photo of 15 May 2026 at 10:00 and `seconds` (fractions kept).
PhotoFile shot(const std::string& name, double seconds) {
  // Rounded rather than cut: 1.999 has no exact binary form, and a product a hair too low would
  // otherwise lose a microsecond.
  const DateTime at = make_datetime({2026, 5, 15, 10, 0, 0, 0}) +
                      std::chrono::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
  return {fs::path("/card/DCIM/100TEST") / name, at, 1000, DateSource::exif};
}

// `bursts` holds the index of each burst's first entry and its number of entries.
struct BurstCase {
  const char* what;
  std::vector<PhotoFile> photos;
  std::vector<Burst> bursts;
};

// The gap counts from the previous frame, not from the first: the "whole seconds" case spans 3 s
// and is still one burst. In "two bursts" the gaps are 0.5, 8.5, 11 and 0.1 s, so entries 0 and 1
// join, 2 stays alone, and 3 and 4 join.
const BurstCase BURST_CASES[] = {
    {"sub-second frames", {shot("A.CR3", 0), shot("B.CR3", 0.25), shot("C.CR3", 0.5), shot("D.CR3", 5)}, {{0, 3}}},
    {"whole seconds", {shot("A.CR3", 0), shot("B.CR3", 1), shot("C.CR3", 2), shot("D.CR3", 3)}, {{0, 4}}},
    {"a gap of exactly 2 s splits", {shot("A.CR3", 0), shot("B.CR3", 2), shot("C.CR3", 4)}, {}},
    {"just under 2 s joins", {shot("A.CR3", 0), shot("B.CR3", 1.999), shot("C.CR3", 10)}, {{0, 2}}},
    {"one frame alone is no burst", {shot("A.CR3", 0), shot("B.CR3", 9)}, {}},
    {"two bursts",
     {shot("A.CR3", 0), shot("B.CR3", 0.5), shot("C.CR3", 9), shot("D.CR3", 20), shot("E.CR3", 20.1)},
     {{0, 2}, {3, 2}}},
    {"a RAW+JPEG pair counts once", {shot("IMG_1.CR3", 0), shot("IMG_1.JPG", 0), shot("IMG_2.CR3", 5)}, {}},
    {"pairs in a burst",
     {shot("IMG_1.CR3", 0), shot("IMG_1.JPG", 0), shot("IMG_2.CR3", 0.3), shot("IMG_2.JPG", 0.3)},
     {{0, 2}}},
};

// photo_entries merges the pairs first; compared as files, IMG_1.CR3 and IMG_1.JPG would be 0 s
// apart and make a burst of their own.
TEST(FindBursts, FramesLessThanTwoSecondsApartAtLeastTwoOfThem) {
  for (const BurstCase& c : BURST_CASES) EXPECT_EQ(find_bursts(photo_entries(c.photos)), c.bursts) << c.what;
}

TEST(NaturalLess, DigitRunsCompareByValue) {
  EXPECT_TRUE(natural_less("IMG_9999.CR3", "IMG_10000.CR3"));
  EXPECT_FALSE(natural_less("IMG_10000.CR3", "IMG_9999.CR3"));
  EXPECT_TRUE(natural_less("DSC_4126.NEF", "DSC_4127.NEF"));
  EXPECT_TRUE(natural_less("IMG_1.CR3", "IMG_1.JPG"));
  EXPECT_TRUE(natural_less("A", "AB"));
  EXPECT_TRUE(natural_less("IMG_01", "IMG_001")) << "equal values: fewer zeros first, so the order is strict";
  // A strict weak order over every triple of a table of names.
  const std::vector<std::string> names{"IMG_2", "IMG_10", "IMG_010", "img_2", "DSC_0001", "DSC_1",
                                       "A1B2",  "A1B10",  "",        "9",     "10",       "x"};
  // Sorting needs this order: no name before itself, no two names each before the other, and a
  // chain that holds from end to end. The 12 names give 1728 triples, among them equal values with
  // different zeros and an empty name.
  for (const auto& a : names) {
    EXPECT_FALSE(natural_less(a, a)) << a;
    for (const auto& b : names) {
      if (natural_less(a, b)) {
        EXPECT_FALSE(natural_less(b, a)) << a << " " << b;
      }
      for (const auto& c : names) {
        if (natural_less(a, b) && natural_less(b, c)) {
          EXPECT_TRUE(natural_less(a, c)) << a << " " << b << " " << c;
        }
      }
    }
  }
}

TEST(ShotBefore, EqualTimesGoByNameWhateverTheListingSaid) {
  // The card listed DSC_4127 first; both carry the same second.
  std::vector<PhotoFile> photos{shot("DSC_4127.NEF", 3), shot("IMG_10000.CR3", 1), shot("DSC_4126.NEF", 3),
                                shot("IMG_9999.CR3", 1), shot("DSC_4125.NEF", 2.5)};
  // A stable sort leaves ties as they were listed, so DSC_4127 would stay ahead of DSC_4126 if
  // shot_before looked at the time alone.
  std::stable_sort(photos.begin(), photos.end(), shot_before);
  std::vector<std::string> order;
  for (const auto& p : photos) order.push_back(p.path.filename().string());
  EXPECT_THAT(order, ElementsAre("IMG_9999.CR3", "IMG_10000.CR3", "DSC_4125.NEF", "DSC_4126.NEF", "DSC_4127.NEF"));
}

}  // namespace
}  // namespace quenlix
