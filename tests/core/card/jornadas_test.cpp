/*
 * Checks how a date-ordered list of photos is cut into groups at long pauses, and how one group is
 * dated, sized, labelled and filed. The photos come from a small builder with made-up paths, so
 * nothing here touches the disk. Tables of cases feed the parameterised tests, while single tests
 * get a Jornada from group_jornadas or fill one by hand when grouping does not matter. The last
 * part covers the cleaned event name, which ends up in the day part of the folder.
 */
#include "core/card/jornadas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The defaults let a grouping test give only the time. Tests that add up bytes or look at order
// pass a size or a name as well.
PhotoFile photo(const DateParts& when, std::int64_t size = 1, const std::string& name = "IMG.CR3") {
  return PhotoFile{"/card/DCIM/" + name, make_datetime(when), size, DateSource::mtime};
}

// Reduces the groups to their sizes, in order, so that one list shows both where the cuts fell and
// that no photo was lost.
std::vector<std::size_t> counts_of(const std::vector<Jornada>& jornadas) {
  std::vector<std::size_t> counts;
  for (const auto& j : jornadas) counts.push_back(j.count());
  return counts;
}

// --- group_jornadas -----------------------------------------------------------

struct GapCase {
  const char* what;
  std::vector<DateParts> times;
  double gap_hours;
  std::vector<std::size_t> counts;
};

// GoogleTest finds this overload through the namespace of the argument and uses it to print a
// parameter. Without it a failing case would show up as raw bytes.
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.what; }

class Grouping : public ::testing::TestWithParam<GapCase> {};

// The times must be listed in ascending order, because the photos go to group_jornadas just as
// they stand in the case.
TEST_P(Grouping, SplitsOnlyWhereAPauseExceedsTheGap) {
  std::vector<PhotoFile> photos;
  for (const auto& t : GetParam().times) photos.push_back(photo(t));
  EXPECT_EQ(counts_of(group_jornadas(photos, GetParam().gap_hours)), GetParam().counts) << GetParam().what;
}

// The gap itself still belongs to the group: 10:00 to 16:00 is exactly the default six hours and
// stays together, while one second or one microsecond more splits. With a gap of 1.5 hours, 10:00
// to 11:30 holds and 11:30 to 13:00:01 splits, giving 2 and 1. The pause is measured between
// neighbours, not from the first photo, so four photos six hours apart form one group that spans
// 18 hours. Photos with equal times have no pause between them.
INSTANTIATE_TEST_SUITE_P(
    Gaps, Grouping,
    ::testing::Values(
        GapCase{"exactly the default gap", {{2026, 5, 15, 10, 0, 0}, {2026, 5, 15, 16, 0, 0}}, DEFAULT_GAP_HOURS, {2}},
        GapCase{"one second past it", {{2026, 5, 15, 10, 0, 0}, {2026, 5, 15, 16, 0, 1}}, DEFAULT_GAP_HOURS, {1, 1}},
        GapCase{"one microsecond past it",
                {{2026, 5, 15, 10, 0, 0}, {2026, 5, 15, 16, 0, 0, 1}},
                DEFAULT_GAP_HOURS,
                {1, 1}},
        GapCase{"half-hour gap, exactly",
                {{2026, 5, 15, 10, 0, 0}, {2026, 5, 15, 11, 30, 0}, {2026, 5, 15, 13, 0, 1}},
                1.5,
                {2, 1}},
        GapCase{"several days without a long pause",
                {{2026, 5, 15, 20, 0, 0}, {2026, 5, 16, 2, 0, 0}, {2026, 5, 16, 8, 0, 0}, {2026, 5, 16, 14, 0, 0}},
                DEFAULT_GAP_HOURS,
                {4}},
        GapCase{"three outings",
                {{2026, 5, 1, 9, 0, 0}, {2026, 5, 1, 9, 0, 0}, {2026, 5, 3, 9, 0, 0}, {2026, 5, 3, 9, 5, 0},
                 {2026, 5, 3, 22, 0, 0}},
                DEFAULT_GAP_HOURS,
                {2, 2, 1}}));

TEST(GroupJornadas, EmptyListGivesNoJornadas) { EXPECT_THAT(group_jornadas({}), IsEmpty()); }

// B comes before A at the same second, so any sorting by name inside a group would show up here.
TEST(GroupJornadas, KeepsTheCallersOrderOfPhotos) {
  const std::vector<PhotoFile> photos = {photo({2026, 5, 15, 10, 0, 0}, 1, "B.CR3"),
                                         photo({2026, 5, 15, 10, 0, 0}, 1, "A.CR3"),
                                         photo({2026, 5, 15, 10, 0, 1}, 1, "C.CR3")};
  const auto jornadas = group_jornadas(photos);
  ASSERT_EQ(jornadas.size(), 1u);
  std::vector<std::string> names;
  for (const auto& p : jornadas[0].photos) names.push_back(p.path.filename().string());
  EXPECT_THAT(names, ElementsAre("B.CR3", "A.CR3", "C.CR3"));
}

TEST(Jornada, AWeddingPastMidnightStaysWholeUnderItsFirstDay) {
  std::vector<PhotoFile> photos;
  // Hours 20 to 28 stand for 20:00 until 04:00 the next day: h = 28 gives day 16 and hour 28 % 24
  // = 4. That makes nine photos an hour apart, well within the default gap, of 1000 bytes each.
  for (int h = 20; h <= 28; ++h) photos.push_back(photo({2026, 5, h < 24 ? 15 : 16, h % 24, 0, 0}, 1000));
  const auto jornadas = group_jornadas(photos);
  ASSERT_EQ(jornadas.size(), 1u);
  const Jornada& boda = jornadas[0];
  EXPECT_EQ(boda.start(), make_datetime({2026, 5, 15, 20, 0, 0}));
  EXPECT_EQ(boda.end(), make_datetime({2026, 5, 16, 4, 0, 0}));
  EXPECT_EQ(boda.count(), 9u);
  EXPECT_EQ(boda.total_bytes(), 9000);
  EXPECT_TRUE(boda.cruza_medianoche());
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the template brackets.
  EXPECT_EQ(boda.folder_parts(), (std::array<std::string, 3>{"2026", "05", "15"}));
  // A group that crosses midnight shows a date on both sides of the arrow. One that stays within a
  // day shows its date once, followed by two spaces.
  EXPECT_EQ(boda.label(), "15/05 20:00 → 16/05 04:00  ·  9 fotos  ·  0.0 GB");
}

// With a single photo the first and the last are the same record, so both times agree. The label
// drops the seconds, 03:04:05 becoming 03:04, and uses the singular "foto".
TEST(Jornada, OnePhotoStartsAndEndsAtOnce) {
  const Jornada j{{photo({2026, 1, 2, 3, 4, 5}, 7)}};
  EXPECT_EQ(j.start(), j.end());
  EXPECT_FALSE(j.cruza_medianoche());
  EXPECT_EQ(j.label(), "02/01  03:04 → 03:04  ·  1 foto  ·  0.0 GB");
}

// --- label ----------------------------------------------------------------------

struct LabelCase {
  DateParts start, end;
  // Number of photos in the group. With 1 the end time goes unused, since only the first photo is
  // made.
  int count;
  std::int64_t total_bytes;
  const char* label;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.label; }

class Label : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Label, ShowsDatesCountAndGigabytes) {
  const auto& c = GetParam();
  Jornada j;
  // The first photo carries the whole size; the others weigh nothing.
  j.photos.push_back(photo(c.start, c.total_bytes));
  // Fills up the middle at the start time. For a count of 450 this adds 448 photos between the
  // first and the last.
  for (int i = 1; i < c.count - 1; ++i) j.photos.push_back(photo(c.start, 0));
  if (c.count > 1) j.photos.push_back(photo(c.end, 0));
  EXPECT_EQ(j.label(), c.label);
}

// A gigabyte is 10^9 bytes here, shown with one decimal: 12345678901 gives 12.3, and 49999999 is
// just under 0.05 and gives 0.0. The values 0.25 and 0.35 come out as 0.2 and 0.3, so a switch to
// rounding halves up would break these texts. Large sizes stay in gigabytes, as 1050.0 shows. The
// New Year case crosses midnight, month and year at once.
INSTANTIATE_TEST_SUITE_P(
    Texts, Label,
    ::testing::Values(
        LabelCase{{2026, 5, 15, 20, 31, 0}, {2026, 5, 16, 3, 58, 59}, 450, 12345678901,
                  "15/05 20:31 → 16/05 03:58  ·  450 fotos  ·  12.3 GB"},
        LabelCase{{2026, 5, 15, 9, 2, 0}, {2026, 5, 15, 17, 45, 0}, 120, 3412000000,
                  "15/05  09:02 → 17:45  ·  120 fotos  ·  3.4 GB"},
        LabelCase{{2026, 12, 31, 23, 0, 0}, {2027, 1, 1, 1, 0, 0}, 2, 49999999,
                  "31/12 23:00 → 01/01 01:00  ·  2 fotos  ·  0.0 GB"},
        LabelCase{{2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 23, 59, 59}, 3, 250000000,
                  "01/01  00:00 → 23:59  ·  3 fotos  ·  0.2 GB"},
        LabelCase{{2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 1, 0}, 2, 350000000,
                  "01/01  00:00 → 00:01  ·  2 fotos  ·  0.3 GB"},
        LabelCase{{2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 1, 0}, 2, 1050000000000,
                  "01/01  00:00 → 00:01  ·  2 fotos  ·  1050.0 GB"}));

// --- folder_parts and detail::sanitize ---------------------------------------------------

struct FolderCase {
  const char* what;
  const char* event_name;
  const char* day;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

class FolderParts : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderParts, NamesTheDayFolderAfterTheStartAndTheEvent) {
  // The second photo lies in June, so taking any part of the date from the end of the group would
  // give a wrong month or day.
  const Jornada j{{photo({2026, 5, 15, 9, 0, 0}), photo({2026, 6, 2, 9, 0, 0})}};
  EXPECT_EQ(j.folder_parts(GetParam().event_name), (std::array<std::string, 3>{"2026", "05", GetParam().day}));
}

// A name that is blank after cleaning adds nothing, not even the underscore, so the folder is
// plain "15". Otherwise the cleaned name follows the day: "  Boda   Ana\t" gives "15_Boda Ana". A
// slash has to be replaced, or it would open another folder level.
INSTANTIATE_TEST_SUITE_P(EventNames, FolderParts,
                         ::testing::Values(FolderCase{"no name", "", "15"}, FolderCase{"spaces only", "   ", "15"},
                                           FolderCase{"Unicode blanks only", "\t\u3000\u00a0\n", "15"},
                                           FolderCase{"spaces and a tab", "  Boda   Ana\t", "15_Boda Ana"},
                                           FolderCase{"a slash", "Boda/Ana", "15_Boda-Ana"},
                                           FolderCase{"a slash between spaces", "Boda / Ana", "15_Boda - Ana"},
                                           FolderCase{"non-ASCII letters", "Año Nuevo", "15_Año Nuevo"}));

TEST(FolderPartsDigits, YearHasNoPaddingAndMonthAndDayHaveTwoDigits) {
  const Jornada j{{photo({987, 1, 2, 9, 0, 0})}};
  EXPECT_EQ(j.folder_parts(), (std::array<std::string, 3>{"987", "01", "02"}));
}

struct SanitizeCase {
  const char* what;
  std::string in, out;
};

void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.what; }

class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

// Calls the cleaning step directly, so its length limit and white-space rules are checked without
// the day prefix.
TEST_P(Sanitize, MakesAnEventNameSafeForAFolder) { EXPECT_EQ(detail::sanitize(GetParam().in), GetParam().out); }

// Unsafe characters turn into a dash one for one, runs of white space shrink to one space, and the
// ends are trimmed before the cut to 60 characters. With 59 letters and "   yz" the spaces shrink
// first, and the 60th character is then the one that is left.
INSTANTIATE_TEST_SUITE_P(
    Names, Sanitize,
    ::testing::Values(
        SanitizeCase{"the nine unsafe characters", "a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
        SanitizeCase{"runs of spaces", "  Boda   Ana\t", "Boda Ana"},
        // Every kind of Unicode white space splits words.
        SanitizeCase{"every Unicode white space", "a\u00a0b\u2003c\u3000d\u1680e\u2028f\u2029g\u0085h\x1ci\x1fj\u202fk\u205fl\vm\fn\ro",
                     "a b c d e f g h i j k l m n o"},
        // A zero-width space and a word joiner are not white space.
        SanitizeCase{"zero-width characters kept", "a\u200bb\u2060c", "a\u200bb\u2060c"},
        SanitizeCase{"empty", "", ""},
        SanitizeCase{"blank", " \t ", ""},
        // 75 characters keep their first 60.
        SanitizeCase{"75 characters", std::string(75, 'x'), std::string(60, 'x')},
        // Counted in characters, not bytes: 70 two-byte letters keep 60.
        SanitizeCase{"70 two-byte letters", [] {
                       std::string s;
                       for (int i = 0; i < 70; ++i) s += "ñ";
                       return s;
                     }(),
                     [] {
                       std::string s;
                       for (int i = 0; i < 60; ++i) s += "ñ";
                       return s;
                     }()},
        // The cut comes last, so the result may end in a space.
        SanitizeCase{"cut after a space", std::string(59, 'x') + "   yz", std::string(59, 'x') + " "},
        SanitizeCase{"cut before a space", std::string(60, 'x') + " yz", std::string(60, 'x')},
        // Four-byte characters stay whole.
        SanitizeCase{"four-byte characters", "📷 Boda 📷", "📷 Boda 📷"}));

}  // namespace
}  // namespace quenlix
