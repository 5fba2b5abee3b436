/*
 * Checks how photos get a date from their EXIF tags, or from their file time when the tags give
 * none, and how the camera details of one photo are read. Date parsing and the choice between tags
 * are tested on plain values. The scan and the photo info are tested against the installed
 * exiftool, and against shell scripts in its place that record what they were given, print odd
 * answers, hang or die. Results are mostly flattened to text rows, so that name, order, date and
 * source are compared in one step. Tests that need the real program are skipped where it is
 * missing.
 */
#include "core/card/exif.h"
#include "core/process/exiftool.h"

#include "tests/support/case_name.h"
#include "tests/support/endless_answer.h"
#include "tests/support/exif_tags.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_jpeg.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stop_token>
#include <thread>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test::eventually;
using test::FakeExiftool;
using test::read_file;
using test::set_mtime;
using test::TempDir;
using test::write_exif_tags;
using test::write_file;
using test::write_tiny_jpeg;

std::string source_name(DateSource source) { return source == DateSource::exif ? "exif" : "mtime"; }

// "name 2026-05-15 10:00:00.000000 exif": one dated photo, readable in a failure.
std::string row(const PhotoFile& p) {
  const DateParts d = parts_of(p.dt);
  // A date with a four-digit year takes 26 characters, so 40 leaves room for it and the closing
  // zero.
  char when[40];
  // The microseconds are padded to six digits, so 5 reads .000005 and 250000 reads .250000;
  // without the padding both would look like larger or smaller fractions than they are.
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d.%06d", d.year, d.month, d.day, d.hour, d.minute,
                d.second, d.microsecond);
  return p.path.filename().string() + " " + when + " " + source_name(p.dt_source);
}

std::vector<std::string> rows(const std::vector<PhotoFile>& photos) {
  std::vector<std::string> out;
  for (const auto& p : photos) out.push_back(row(p));
  return out;
}

std::vector<std::string> sources(const std::vector<PhotoFile>& photos) {
  std::vector<std::string> out;
  for (const auto& p : photos) out.push_back(source_name(p.dt_source));
  return out;
}

// A line end closes a line and does not open another: "a\nb\n" and "a\nb" both give two lines, and
// an empty text gives none. Blank lines in between are kept as empty strings, so counts stay true
// to the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // Without a further line end, `end` is npos, and npos - start is still at least the length
    // left, so substr takes the rest of the text. The break below must come before `start` is
    // moved, since npos + 1 wraps round to 0 and the loop would begin again.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A line for the top of a fake exiftool: notes the path of the argument
// file it was given (its last argument) in `log`, so a test can tell that the
// file is gone afterwards.
std::string noting_argument_file(const fs::path& log) {
  // A `for a` without a list walks the script's own arguments, so `last` ends as the final one.
  // The note is appended, one line for each run. The log path stands in single quotes and so must
  // not contain one itself.
  return "for a; do last=\"$a\"; done\necho \"$last\" >> '" + log.string() + "'\n";
}

// The argument files named in `log` that still exist.
std::vector<std::string> argument_files_left(const fs::path& log) {
  // An empty answer also comes from an empty log, so a caller has to check as well that the log
  // has the lines it expects.
  std::vector<std::string> left;
  for (const auto& file : lines_of(read_file(log)))
    if (fs::exists(file)) left.push_back(file);
  return left;
}

// Checks that the progress texts are "EXIF {done}/{total}…", one per batch,
// with done rising at every text and ending at the total.
void expect_rising_to_total(const std::vector<std::string>& progress, std::size_t total, std::size_t batches) {
  // This only records a failure and goes on, so the texts are still checked one by one and the
  // message shows which of them is off.
  EXPECT_EQ(progress.size(), batches);
  // Starting at zero makes the first text report at least one file, and makes a run without any
  // texts fail at the end unless the total is zero too.
  std::size_t last = 0;
  for (const auto& text : progress) {
    std::size_t done = 0, of = 0;
    // sscanf is content once it has the second number and does not look at what follows, which is
    // why the ending is checked apart. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(std::sscanf(text.c_str(), "EXIF %zu/%zu", &done, &of), 2) << text;
    EXPECT_THAT(text, EndsWith(std::to_string(of) + "…"));
    EXPECT_EQ(of, total) << text;
    EXPECT_GT(done, last) << text;
    last = done;
  }
  EXPECT_EQ(last, total);
}

// Whether the process `pid` is gone, reaped and all: not even a zombie.
bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A fake exiftool that notes where it was started, its arguments one per
// line, a copy of its argument file and whether that file was private, then
// runs the real program.
std::string recording_wrapper(const fs::path& log_dir, const fs::path& real) {
  const std::string dir = log_dir.string();
  // `runs` grows by a line with each start, while the other three notes are overwritten and so
  // describe the last run; a test that reads them needs one run, or runs that follow one another.
  // find prints the path only if the mode is exactly 600, so any other mode leaves `private`
  // empty. The copy has to be taken before exec, which replaces the shell and leaves no later
  // moment to do it.
  return "echo run >> '" + dir + "/runs'\n"
         "printf '%s\\n' \"$@\" > '" + dir + "/argv'\n"
         "for a; do last=\"$a\"; done\n"
         "cp \"$last\" '" + dir + "/argfile'\n"
         "find \"$last\" -perm 600 > '" + dir + "/private'\n"
         "exec '" + real.string() + "' \"$@\"";
}

// --- detail::parse_exif_date ---------------------------------------------------------

struct DateCase {
  const char* raw;
  // Nothing here means that the text must be refused as a whole, not repaired.
  std::optional<DateParts> want;
  const char* subsec = "";  // a SubSec tag's digits
};

// Sub-second digits are a decimal fraction, not a count: "5" is 500000 microseconds and "05" is
// 50000. Digits past the sixth are cut, not rounded, so .123456789 gives 123456 and not 123457. A
// zone is accepted but never applied: 23:45:12.50+02:00 stays 23:45:12.5. Digits that are not a
// number, such as "none", cost only the fraction, whereas a field out of range, such as hour 24 or
// 29 February 2026, costs the whole date.
const DateCase DATE_CASES[] = {
    {"2026:05:15 23:45:12", DateParts{2026, 5, 15, 23, 45, 12}},
    {" \t2026:05:15 23:45:12\n", DateParts{2026, 5, 15, 23, 45, 12}},
    {"2026:05:15 23:45:12.50+02:00", DateParts{2026, 5, 15, 23, 45, 12, 500000}},
    {"2026:05:15 23:45:12.123456789", DateParts{2026, 5, 15, 23, 45, 12, 123456}},
    {"2026:05:15 23:45:12Z", DateParts{2026, 5, 15, 23, 45, 12}},
    {"2026:05:15 23:45:12", DateParts{2026, 5, 15, 23, 45, 12, 810000}, "81"},
    {"2026:05:15 23:45:12", DateParts{2026, 5, 15, 23, 45, 12, 50000}, "05"},
    {"2026:05:15 23:45:12", DateParts{2026, 5, 15, 23, 45, 12, 500000}, "5"},
    {"2026:05:15 23:45:12", DateParts{2026, 5, 15, 23, 45, 12, 123000}, " 123 "},
    {"2026:05:15 23:45:12", DateParts{2026, 5, 15, 23, 45, 12}, "none"},
    {"2026:05:15 23:45:12.25", DateParts{2026, 5, 15, 23, 45, 12, 250000}, "81"},  // its own fraction first
    {"2026:05:15 23:45", DateParts{2026, 5, 15, 23, 45, 0}, "81"},                 // no seconds, no fraction
    {"2026:05:15 23:45", DateParts{2026, 5, 15, 23, 45, 0}},
    {"2024:02:29 00:00:00", DateParts{2024, 2, 29, 0, 0, 0}},
    {"0001:01:01 00:00:00", DateParts{1, 1, 1, 0, 0, 0}},
    {"0000:00:00 00:00:00", std::nullopt},
    {"0000:01:01 00:00:00", std::nullopt},
    {"2026:02:29 10:00:00", std::nullopt},
    {"2026:13:01 10:00:00", std::nullopt},
    {"2026:05:15 24:00:00", std::nullopt},
    {"2026:05:15 23:60:00", std::nullopt},
    {"2026:05:15 23:45:60", std::nullopt},
    {"2026:05:15 23:45+02:00", std::nullopt},  // minutes only, then a zone within 19 characters
    {"2026:05:15 23:4", std::nullopt},
    {"2026-05-15 23:45:12", std::nullopt},
    {"2026:05:15T23:45:12", std::nullopt},
    {"2026:5:15 23:45:12", std::nullopt},
    {"2026:05:15 23:45:1x", std::nullopt},
    {"2026:05:15  23:45:12", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"garbage", std::nullopt},
};

// googletest finds this by its name and argument type when it prints a parameter, so it has to
// stay in the namespace of DateCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.raw << "\" sub-second \"" << c.subsec << '"'; }

class ParseExifDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseExifDate, GivesTheCameraWallClockOrNothing) {
  const DateCase& c = GetParam();
  const auto got = detail::parse_exif_date(c.raw, c.subsec);
  // The wanted parts go through make_datetime, so the comparison is between two points in time and
  // not between two texts.
  if (c.want)
    EXPECT_EQ(got, make_datetime(*c.want)) << c.raw;
  else
    EXPECT_EQ(got, std::nullopt) << c.raw;
}

// No name generator is given, so the cases are named by their place in the table, and a row put in
// the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, ParseExifDate, ::testing::ValuesIn(DATE_CASES));

// --- detail::capture_date ------------------------------------------------------------

TEST(CaptureDate, TakesDateTimeOriginalWithItsFractionElseCreateDateWithItsOwn) {
  using Tags = detail::DateTags;
  // The second tells which date tag was taken, 1 for DateTimeOriginal and 2 for CreateDate, and
  // the fraction tells whose digits went with it. The optional lets the result be compared
  // directly with what capture_date returns.
  const auto at = [](int second, int microsecond) {
    return std::optional(make_datetime(DateParts{2026, 5, 15, 10, 0, second, microsecond}));
  };
  // The four members are the original date, its digits, the create date and its digits. Here 25
  // belongs to second 1 and 75 to second 2, so a mixed-up pair would show as 1.75 or 2.25.
  EXPECT_EQ(detail::capture_date(Tags{"2026:05:15 10:00:01", "25", "2026:05:15 10:00:02", "75"}), at(1, 250000));
  EXPECT_EQ(detail::capture_date(Tags{std::nullopt, "25", "2026:05:15 10:00:02", "75"}), at(2, 750000));
  // An empty original counts as absent, so CreateDate is used. The "25" that belonged to the
  // original must not be carried over to it, hence the fraction of zero.
  EXPECT_EQ(detail::capture_date(Tags{"", "25", "2026:05:15 10:00:02", std::nullopt}), at(2, 0)) << "empty";
  EXPECT_EQ(detail::capture_date(Tags{"0000:00:00 00:00:00", {}, "2026:05:15 10:00:02", {}}), std::nullopt)
      << "a DateTimeOriginal that does not parse does not fall to CreateDate";
  // Blanks are not the same as an empty string: the tag is there but holds no date, so CreateDate
  // is not asked.
  EXPECT_EQ(detail::capture_date(Tags{"   ", {}, "2026:05:15 10:00:02", {}}), std::nullopt);
  EXPECT_EQ(detail::capture_date(Tags{}), std::nullopt);
}

// --- scan_exif with the real exiftool -----------------------------------------

class ScanExif : public ::testing::Test {
 protected:
  void SetUp() override {
    real = test::installed_exiftool();
    // A skip in SetUp also keeps the test body from running, so the bodies may dereference `real`
    // without looking.
    if (!real) GTEST_SKIP() << "exiftool is not installed";
  }

  // A tiny JPEG with the given tags, whose file time is then set far away
  // from its capture time.
  fs::path photo(const std::string& name, const std::vector<std::string>& tags = {}) {
    const fs::path file = card / name;
    write_tiny_jpeg(file);
    if (!tags.empty()) write_exif_tags(file, tags);
    // This has to come last, since writing the file or its tags would change the file time again.
    // The year 2020 is far from the capture dates used in these tests, so a row shows at once
    // which of the two was taken.
    set_mtime(file, "2020-01-01 00:00:00");
    return file;
  }

  std::optional<fs::path> real;
  TempDir card;
};

TEST_F(ScanExif, DatesByCaptureTimeAndFallsBackToFileTimeFileByFile) {
  const auto both = photo("both.jpg", {"-DateTimeOriginal=2026:05:15 10:00:00", "-CreateDate=2026:05:15 09:00:00"});
  const auto create_only = photo("create_only.jpg", {"-CreateDate=2026:05:15 11:00:00"});
  // The # after the tag name makes exiftool write the value as it stands, without checking it as a
  // date; that is how a zero date or "garbage" gets into the file. Both files also carry a good
  // CreateDate of 09:30, which must not be used.
  const auto zero = photo("zero.jpg", {"-DateTimeOriginal#=0000:00:00 00:00:00", "-CreateDate=2026:05:15 09:30:00"});
  const auto garbage = photo("garbage.jpg", {"-DateTimeOriginal#=garbage", "-CreateDate=2026:05:15 09:30:00"});
  const auto plain = photo("plain.jpg");
  const auto not_jpeg = card / "not_jpeg.jpg";
  write_file(not_jpeg, "no image here");
  // The two broken files get 12:00 with 1 and 2 microseconds, which tells them apart, fixes their
  // order and shows that file times keep their fraction.
  set_mtime(zero, "2026-05-15 12:00:00", 1);
  set_mtime(garbage, "2026-05-15 12:00:00", 2);
  set_mtime(plain, "2026-05-15 08:00:00", 250000);
  set_mtime(not_jpeg, "2026-05-15 07:00:00");

  std::vector<std::string> progress;
  // Seven paths go in and six photos come out: gone.jpg does not exist and is dropped without an
  // error, but still counts in the progress total.
  const auto photos = scan_exif(real, {both, create_only, zero, garbage, plain, not_jpeg, card / "gone.jpg"},
                                [&](const std::string& text) { progress.push_back(text); });

  // The rows are ordered by the date finally chosen, with both sources mixed, and not by the order
  // of the list, in which both.jpg came first.
  EXPECT_THAT(rows(photos), ElementsAre("not_jpeg.jpg 2026-05-15 07:00:00.000000 mtime",
                                        "plain.jpg 2026-05-15 08:00:00.250000 mtime",
                                        "both.jpg 2026-05-15 10:00:00.000000 exif",
                                        "create_only.jpg 2026-05-15 11:00:00.000000 exif",
                                        "zero.jpg 2026-05-15 12:00:00.000001 mtime",
                                        "garbage.jpg 2026-05-15 12:00:00.000002 mtime"));
  for (const auto& p : photos) EXPECT_EQ(p.size, static_cast<std::int64_t>(fs::file_size(p.path))) << row(p);
  EXPECT_THAT(progress, ElementsAre("EXIF 7/7…"));
}

// A typed source folder may be relative and begin with "-": its photos are
// files to exiftool, never options, and come back under their own names.
TEST_F(ScanExif, ARelativeNameThatBeginsWithADashIsAFileNotAnOption) {
  photo("-fotos/IMG_0001.JPG", {"-DateTimeOriginal=2026:05:15 10:00:00", "-Model=Canon EOS R5"});
  // The relative path below resolves only while the card folder is the current one, so this has to
  // come before the scans and last until the end of the test.
  const test::InFolder in_card(card.path());
  const fs::path relative = "-fotos/IMG_0001.JPG";
  EXPECT_THAT(rows(scan_exif(real, {relative})), ElementsAre("IMG_0001.JPG 2026-05-15 10:00:00.000000 exif"));
  // The path must come back exactly as it was given, not made absolute and without any prefix used
  // to shield the dash from exiftool.
  EXPECT_EQ(scan_exif(real, {relative}).front().path, relative);
  EXPECT_EQ(read_photo_info(real, relative).value("Model", ""), "Canon EOS R5");
}

TEST_F(ScanExif, SubSecondTimesComeWithTheDateAndOrderABurst) {
  // Read as fractions, the digits 05, 1 and 30 give .05, .1 and .3, the order wanted below. Read
  // as whole numbers they would be 5, 1 and 30 and would put created.jpg first.
  const auto late = photo("late.jpg", {"-DateTimeOriginal=2026:05:15 10:00:00", "-SubSecTimeOriginal=30"});
  const auto first = photo("first.jpg", {"-DateTimeOriginal=2026:05:15 10:00:00", "-SubSecTimeOriginal=05"});
  const auto created = photo("created.jpg", {"-CreateDate=2026:05:15 10:00:00", "-SubSecTimeDigitized=1"});
  EXPECT_THAT(rows(scan_exif(real, {late, first, created})),
              ElementsAre("first.jpg 2026-05-15 10:00:00.050000 exif", "created.jpg 2026-05-15 10:00:00.100000 exif",
                          "late.jpg 2026-05-15 10:00:00.300000 exif"));
}

TEST_F(ScanExif, FractionsOfASecondComeFromTheSubSecondTagOfTheDateTaken) {
  const auto original = photo("original.jpg", {"-DateTimeOriginal=2026:05:15 10:00:00", "-SubSecTimeOriginal=81",
                                               "-SubSecTimeDigitized=5"});
  // Leading zeros count: 007 is seven thousandths, or 7000 microseconds.
  const auto zeros = photo("zeros.jpg", {"-DateTimeOriginal=2026:05:15 10:00:01", "-SubSecTimeOriginal=007"});
  // The original's 9 is a decoy: the date comes from CreateDate, so the fraction must be .25 and
  // not .9.
  const auto created = photo("created.jpg", {"-CreateDate=2026:05:15 10:00:02", "-SubSecTimeOriginal=9",
                                             "-SubSecTimeDigitized=25"});
  // Here the fraction belongs to a date that was not taken, so the photo stays on the full second.
  const auto other_tag = photo("other_tag.jpg", {"-DateTimeOriginal=2026:05:15 10:00:03", "-SubSecTimeDigitized=5"});
  // Digits followed by a letter are dropped together; 4x must not become .4.
  const auto garbage = photo("garbage.jpg", {"-DateTimeOriginal=2026:05:15 10:00:04", "-SubSecTimeOriginal=4x"});

  EXPECT_THAT(rows(scan_exif(real, {garbage, other_tag, created, zeros, original})),
              ElementsAre("original.jpg 2026-05-15 10:00:00.810000 exif", "zeros.jpg 2026-05-15 10:00:01.007000 exif",
                          "created.jpg 2026-05-15 10:00:02.250000 exif",
                          "other_tag.jpg 2026-05-15 10:00:03.000000 exif",
                          "garbage.jpg 2026-05-15 10:00:04.000000 exif"));
}

TEST_F(ScanExif, BurstShotsSharingOneSecondGoByTheirNamesNotTheListing) {
  // Listed out of order, as a card's folder may list them.
  const std::vector<std::string> listed = {"IMG_10000.JPG", "IMG_9998.JPG", "IMG_9999.JPG"};
  std::vector<fs::path> files;
  for (const auto& name : listed) files.push_back(photo(name, {"-DateTimeOriginal=2026:05:15 10:00:00"}));
  // Listed last but taken a second sooner, so it must come first: the name decides only between
  // equal dates.
  files.push_back(photo("earlier.jpg", {"-DateTimeOriginal=2026:05:15 09:59:59"}));

  const auto photos = scan_exif(real, files);
  std::vector<std::string> order;
  for (const auto& p : photos) order.push_back(p.path.filename().string());
  EXPECT_THAT(order, ElementsAre("earlier.jpg", "IMG_9998.JPG", "IMG_9999.JPG", "IMG_10000.JPG"));
}

// One worker, so the runs go one after the other and the last run is the
// last batch. Two batches of at most 400 files share the 401 evenly.
TEST_F(ScanExif, FourHundredAndOneFilesGiveTwoRunsThroughPrivateArgumentFiles) {
  const fs::path first = photo("IMG_0000.JPG", {"-DateTimeOriginal=2026:05:15 10:00:00"});
  std::vector<fs::path> files{first};
  for (int i = 1; i < 401; ++i) {
    // The copies take their tags from the first photo, which spares 400 runs of exiftool. They are
    // named IMG_1001 to IMG_1400, so the list is already in name order.
    files.push_back(card / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
    fs::copy_file(first, files.back());
  }
  TempDir logs;
  FakeExiftool wrapper(recording_wrapper(logs.path(), *real));

  std::vector<std::string> progress;
  const auto photos = scan_exif(wrapper.program(), files, [&](const std::string& text) { progress.push_back(text); },
                                EXIF_BATCH_FILES, EXIF_BATCH_TIMEOUT, {}, 1);

  // A batch limit of 400 calls for two batches, and 401 files cut evenly give 200 and 201, so the
  // running count goes 200, then 401.
  EXPECT_THAT(progress, ElementsAre("EXIF 200/401…", "EXIF 401/401…"));
  EXPECT_THAT(lines_of(read_file(logs / "runs")), ElementsAre("run", "run"));
  ASSERT_EQ(photos.size(), 401u);
  EXPECT_THAT(sources(photos), Each("exif"));
  std::vector<fs::path> order;
  for (const auto& p : photos) order.push_back(p.path);
  EXPECT_EQ(order, files);  // one shared second: the input order stands

  // The last run's arguments, and its argument file: the batch's 201 paths,
  // with no line end after the last, private to us, in the temporary
  // folder, gone.
  const auto argv = lines_of(read_file(logs / "argv"));
  // Eleven options and the argument file's path. This is an ASSERT because the lines below take
  // the last element off and read it, which an empty list does not allow.
  ASSERT_EQ(argv.size(), 12u);
  EXPECT_THAT(std::vector(argv.begin(), argv.end() - 1),
              ElementsAre("-json", "-fast2", "-n", "-DateTimeOriginal", "-SubSecTimeOriginal", "-CreateDate",
                          "-SubSecTimeDigitized", "-SourceFile", "-charset", "filename=utf8", "-@"));
  EXPECT_THAT(argv.back(), StartsWith(fs::temp_directory_path().string()));
  EXPECT_THAT(argv.back(), EndsWith(".args"));
  // The first batch took indexes 0 to 199, so the last begins at 200. Its first path is set before
  // the loop, so that line ends stand between paths and none follows the last.
  std::string last_batch = files[200].string();
  for (std::size_t i = 201; i < files.size(); ++i) last_batch += "\n" + files[i].string();
  EXPECT_EQ(read_file(logs / "argfile"), last_batch);
  // The note holds what find printed, the path and a line end, and it printed that only because
  // the mode was 600.
  EXPECT_EQ(read_file(logs / "private"), argv.back() + "\n");
  EXPECT_FALSE(fs::exists(argv.back()));
}

// Every way a file gets its date, over a few hundred files in small
// batches: several runs at once give what one run after the other gives.
// Most dates are shared, so each batch's files must keep their input order.
TEST_F(ScanExif, ParallelBatchesGiveTheResultOfBatchesOneAfterTheOther) {
  const std::vector<std::vector<std::string>> kinds = {{"-DateTimeOriginal=2026:05:15 10:00:00"},
                                                       {"-DateTimeOriginal=2026:05:15 09:00:00"},
                                                       {"-CreateDate=2026:05:15 11:00:00"},
                                                       {"-DateTimeOriginal#=0000:00:00 00:00:00"},
                                                       {}};
  std::vector<fs::path> seeds;
  // One seed for each kind of date, so exiftool writes tags four times and not once for each of
  // the 300 files.
  for (std::size_t k = 0; k < kinds.size(); ++k) seeds.push_back(photo("seed" + std::to_string(k) + ".jpg", kinds[k]));
  std::vector<fs::path> files;
  for (int i = 0; i < 300; ++i) {
    files.push_back(card / ("IMG_" + std::to_string(5000 - i) + ".JPG"));  // names fall as the list goes on
    // As 3 and 5 share no factor, i * 3 % 5 runs through 0, 3, 1, 4, 2 and gives 60 files of each
    // kind. Three kinds carry a usable date, which makes the 180 photos counted below.
    fs::copy_file(seeds[static_cast<std::size_t>(i * 3) % seeds.size()], files.back());
    // The time is set after the copy, which would otherwise leave its own. Files with the zero
    // date get 2 microseconds and files without tags get 1, so there are 60 ties in each of these
    // two groups.
    set_mtime(files.back(), "2026-05-15 08:00:00", (i * 7) % 5);  // ties among the fall-backs too
  }
  files.push_back(card / "gone.jpg");

  // With one worker the batches cannot overlap, so this result serves as the standard for the
  // parallel one.
  const auto one_after_another = scan_exif(real, files, {}, 32, EXIF_BATCH_TIMEOUT, {}, 1);
  const auto caller = std::this_thread::get_id();
  std::vector<std::string> progress;
  bool called_elsewhere = false;
  const auto parallel = scan_exif(
      real, files,
      [&](const std::string& text) {
        // The flag and the list are changed without a lock, which holds only as long as the
        // callback runs on the calling thread. The flag is there to check just that.
        called_elsewhere = called_elsewhere || std::this_thread::get_id() != caller;
        progress.push_back(text);
      },
      32, EXIF_BATCH_TIMEOUT, {}, 4);

  ASSERT_EQ(one_after_another.size(), 300u);
  EXPECT_EQ(std::count_if(one_after_another.begin(), one_after_another.end(),
                          [](const PhotoFile& p) { return p.dt_source == DateSource::exif; }),
            180);
  EXPECT_EQ(rows(parallel), rows(one_after_another));
  // The shorter length bounds the loop, so a missing photo shows up as the difference in rows
  // above and not as a read past the end.
  for (std::size_t i = 0; i < std::min(parallel.size(), one_after_another.size()); ++i)
    EXPECT_EQ(parallel[i].size, one_after_another[i].size) << row(parallel[i]);
  EXPECT_FALSE(called_elsewhere);
  expect_rising_to_total(progress, 301, 12);  // ten batches of 32 at most, rounded up to whole rounds of four
}

TEST_F(ScanExif, ArgumentFileHoldsOnePathPerLine) {
  // Three files fit into one batch, so the recorded argument file is that of the only run.
  const std::vector<fs::path> files{photo("a.jpg"), photo("b c.jpg"), photo("d\ne.jpg")};
  TempDir logs;
  FakeExiftool wrapper(recording_wrapper(logs.path(), *real));
  scan_exif(wrapper.program(), files);
  // A name with a line end would break the rule of one path per line. The #[CSTR] prefix makes
  // exiftool read the line as a C string, so the file holds a backslash and an n where the name
  // has its line end.
  EXPECT_EQ(read_file(logs / "argfile"),
            files[0].string() + "\n" + files[1].string() + "\n#[CSTR]" + card.path().string() + "/d\\ne.jpg");
}

TEST_F(ScanExif, NoFilesRunNothing) {
  TempDir logs;
  FakeExiftool wrapper(recording_wrapper(logs.path(), *real));
  bool called = false;
  EXPECT_THAT(scan_exif(wrapper.program(), {}, [&](const std::string&) { called = true; }), IsEmpty());
  EXPECT_FALSE(called);
  // The wrapper adds to this file as its first act, so its absence shows that no process was
  // started at all, not merely that none gave a result.
  EXPECT_FALSE(fs::exists(logs / "runs"));
}

// --- scan_exif with a fake exiftool -------------------------------------------

class FakeRun : public ::testing::Test {
 protected:
  FakeRun() {
    // The members declared further down are already set up when this body runs, so `card` and
    // `file` can be used here.
    write_tiny_jpeg(file);
    // File time 08:00 and EXIF time 10:00 differ, so a row tells which one was used. The 5
    // microseconds have to match BY_FILE_TIME.
    set_mtime(file, "2026-05-15 08:00:00", 5);
  }
  // The object that dates `file` by EXIF, as a run that works would print it.
  std::string good_object() const {
    // The path is put into the JSON without escaping, so it must hold no quote or backslash. It is
    // also what ties the object to its file, and so has to equal the path handed to the scan.
    return "{\"SourceFile\": \"" + file.string() + "\", \"DateTimeOriginal\": \"2026:05:15 10:00:00\"}";
  }
  std::string good_json() const { return std::string("[") + good_object() + "]"; }

  TempDir card;
  // Built from `card`, so it must stay declared after it: members are set up in the order they are
  // declared.
  const fs::path file = card / "IMG_0001.JPG";
};

struct FaultCase {
  const char* what;
  std::string script;  // "OBJECT" stands for good_object()
  const char* dated;   // the file's date and its source
};

constexpr const char* BY_FILE_TIME = "2026-05-15 08:00:00.000005 mtime";

// Several faulty answers still contain a perfect object: after a hang, inside an outer object, or
// next to the byte \377, which never occurs in UTF-8. A reader that picked out what it could would
// date the file by EXIF there, but an answer is to be taken whole or not at all. The quoted 'EOF'
// keeps the shell from expanding anything in the text.
const FaultCase FAULT_CASES[] = {
    {"works", "cat <<'EOF'\n[OBJECT]\nEOF", "2026-05-15 10:00:00.000000 exif"},
    {"hangs past the time-out", "sleep 30\ncat <<'EOF'\n[OBJECT]\nEOF", BY_FILE_TIME},
    {"prints only white space", "printf ' \\n\\t\\n'", BY_FILE_TIME},
    {"prints an error, not JSON", "echo 'Error: File format error'", BY_FILE_TIME},
    {"prints a cut-off array", "printf '[{\"SourceFile\": \"x\"'", BY_FILE_TIME},
    {"prints an object, not an array", "cat <<'EOF'\n{\"a\": [OBJECT]}\nEOF", BY_FILE_TIME},
    {"prints bytes that are not UTF-8", "printf '[{\"Model\": \"\\377\"},\\n'\ncat <<'EOF'\nOBJECT]\nEOF", BY_FILE_TIME},
    {"is killed", "kill -9 $$", BY_FILE_TIME},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

// FakeRun is already a googletest Test, so only the parameter interface is added; TestWithParam
// would bring in the Test base a second time.
class ScanExifFault : public FakeRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ScanExifFault, FallsBackToFileTimeAndLeavesNoArgumentFile) {
  std::string script = GetParam().script;
  // The 6 is the length of OBJECT. Scripts without the word, such as the one that kills itself,
  // are run as they stand.
  if (const auto at = script.find("OBJECT"); at != std::string::npos) script.replace(at, 6, good_object());
  FakeExiftool fake(noting_argument_file(card / "argfiles") + script);
  std::vector<std::string> progress;

  // The time-out of one second is far below the script's sleep of 30, so the hanging case ends by
  // being cut off and not by its late answer.
  const auto photos =
      scan_exif(fake.program(), {file}, [&](const std::string& text) { progress.push_back(text); }, 400, 1s);

  EXPECT_THAT(rows(photos), ElementsAre(std::string("IMG_0001.JPG ") + GetParam().dated));
  EXPECT_THAT(progress, ElementsAre("EXIF 1/1…"));
  // This shows that there was one run with an argument file. Without it, the next check would also
  // pass if nothing had ever been written.
  EXPECT_THAT(lines_of(read_file(card / "argfiles")), ElementsAre(EndsWith(".args")));
  EXPECT_THAT(argument_files_left(card / "argfiles"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanExifFault, ::testing::ValuesIn(FAULT_CASES), 
                         test::NamedByWhat());

TEST_F(FakeRun, OneFailedBatchLeavesTheOthersDated) {
  const fs::path second = card / "IMG_0002.JPG";
  write_tiny_jpeg(second);
  set_mtime(second, "2026-05-15 11:00:00");
  // A marker file tells the runs apart: the script that does not find it creates it and answers,
  // and one that finds it sleeps past the one-second limit. The answer names only IMG_0001, so the
  // other photo can get no date from it.
  const std::string answered = (card / "answered").string();
  FakeExiftool fake("if [ -e '" + answered + "' ]; then sleep 30; fi\ntouch '" + answered + "'\ncat <<'EOF'\n" +
                    good_json() + "\nEOF");
  std::vector<std::string> progress;

  const auto photos =
      scan_exif(fake.program(), {file, second}, [&](const std::string& text) { progress.push_back(text); }, 1, 1s);

  EXPECT_THAT(rows(photos), ElementsAre("IMG_0001.JPG 2026-05-15 10:00:00.000000 exif",
                                        "IMG_0002.JPG 2026-05-15 11:00:00.000000 mtime"));
  // A batch that failed is finished all the same, so the count still reaches the total.
  EXPECT_THAT(progress, ElementsAre("EXIF 1/2…", "EXIF 2/2…"));
}

// A fake exiftool that dates every file of its argument file at 10:00, but
// for the batch that holds IMG_0107 runs `fault` instead.
std::string failing_for_one_batch(std::string_view fault) {
  // The fault is run in the middle of the script, so it has to end the script or outlast the
  // time-out. In the sed command & stands for the whole line, the path, and makes an object of it;
  // paste joins the objects with commas and leaves none after the last, as JSON demands.
  return "for a; do last=\"$a\"; done\n"
         "if grep -q IMG_0107 \"$last\"; then\n" + std::string(fault) + "\nfi\n"
         "printf '['\n"
         "sed 's/.*/{\"SourceFile\": \"&\", \"DateTimeOriginal\": \"2026:05:15 10:00:00\"}/' \"$last\" | paste -sd, -\n"
         "printf ']'";
}

// What a fake exiftool does wrong, and the shell commands that do it.
struct ScriptFault {
  const char* what;
  const char* script;
};

void PrintTo(const ScriptFault& c, std::ostream* os) { *os << c.what; }

// The first fault needs its exit 1: without it the script would go on after the message and print
// the normal answer as well.
const ScriptFault BATCH_FAULTS[] = {
    {"prints an error, not JSON", "echo 'Error: File format error'; exit 1"},
    {"hangs past the time-out", "sleep 30"},
    {"is killed", "kill -9 $$"},
};

class ParallelBatchFault : public ::testing::TestWithParam<ScriptFault> {};

// Twelve files in four batches of three on two workers; the third batch
// fails, and only its files fall back to their file time.
TEST_P(ParallelBatchFault, OnlyThatBatchsFilesFallBackAndTheOrderHolds) {
  TempDir card;
  std::vector<fs::path> files;
  for (int i = 100; i < 112; ++i) {
    files.push_back(card / ("IMG_0" + std::to_string(i) + ".JPG"));
    write_tiny_jpeg(files.back());
    set_mtime(files.back(), "2026-05-15 08:00:00");  // one shared time: the input order decides
  }
  FakeExiftool fake(failing_for_one_batch(GetParam().script));
  std::vector<std::string> progress;

  // Twelve files at three each are four batches, 100 to 102, 103 to 105, 106 to 108 and 109 to
  // 111, so IMG_0107 sits in the third. Four is already a whole number of rounds for two workers,
  // so no batch is added.
  const auto photos = scan_exif(fake.program(), files, [&](const std::string& text) { progress.push_back(text); }, 3,
                                1s, {}, 2);

  std::vector<std::string> want;
  // The three files that fall back carry 08:00 and so come before the nine at 10:00, although they
  // stand in the middle of the list.
  for (int i : {106, 107, 108}) want.push_back("IMG_0" + std::to_string(i) + ".JPG 2026-05-15 08:00:00.000000 mtime");
  for (int i : {100, 101, 102, 103, 104, 105, 109, 110, 111})
    want.push_back("IMG_0" + std::to_string(i) + ".JPG 2026-05-15 10:00:00.000000 exif");
  EXPECT_THAT(rows(photos), ElementsAreArray(want));
  expect_rising_to_total(progress, 12, 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelBatchFault, ::testing::ValuesIn(BATCH_FAULTS),
                         test::NamedByWhat());

struct CutCase {
  // The limit is an upper bound: batches may turn out smaller so that the workers stay busy.
  std::size_t files, chunk_size, workers;
  std::vector<std::size_t> batch_sizes;  // in file order
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.files << " files, batches of " << c.chunk_size << " at most, " << c.workers << " workers";
}

// The number of batches is files / limit rounded up, then raised to a multiple of the workers, but
// never above the number of files; a single batch is left alone. For 20 files, a limit of 4 and 2
// workers that is 5, then 6. The sizes follow from cutting at k * files / batches rounded down: 10
// files in 4 batches are cut at 0, 2, 5, 7 and 10, which gives 2, 3, 2 and 3.
const CutCase CUT_CASES[] = {
    {3, 4, 2, {3}},                    // one batch holds them: one run
    {8, 4, 2, {4, 4}},                 // two full batches, one round
    {7, 4, 1, {3, 4}},                 // two batches share the files evenly
    {10, 4, 2, {2, 3, 2, 3}},          // three batches would leave a worker idle: four
    {20, 4, 2, {3, 3, 4, 3, 3, 4}},    // five would: six
    {3, 1, 4, {1, 1, 1}},              // never more runs than files
};

class BatchCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(BatchCut, BatchesHoldAtMostTheBatchSizeAndFillWholeRounds) {
  const CutCase& c = GetParam();
  TempDir card;
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < c.files; ++i) {
    files.push_back(card / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
    // No image is needed, since the script looks only at the list of paths and answers with an
    // empty array.
    write_file(files.back(), "x");
  }
  // Each run notes its first file and how many it was given.
  FakeExiftool fake("for a; do last=\"$a\"; done\n"
                    "echo \"$(head -n 1 \"$last\") $(grep -c '' \"$last\")\" >> '" + (card / "runs").string() + "'\n"
                    "echo '[]'");
  std::vector<std::string> progress;

  scan_exif(fake.program(), files, [&](const std::string& text) { progress.push_back(text); }, c.chunk_size, 10s, {},
            static_cast<unsigned>(c.workers));

  std::vector<std::string> want;
  std::size_t first = 0;
  for (std::size_t size : c.batch_sizes) {
    // The script's note has the same form: the batch's first path, then its size. Adding up the
    // sizes gives where the next batch must begin, so a gap or an overlap between batches would
    // show.
    want.push_back(files[first].string() + " " + std::to_string(size));
    first += size;
  }
  // Parallel runs write their notes in no fixed order. The counts come from grep -c '', which
  // includes a last line without a line end, as the argument file has; wc -l would be one short.
  auto runs = lines_of(read_file(card / "runs"));
  std::sort(runs.begin(), runs.end());  // the names sort in file order
  EXPECT_THAT(runs, ElementsAreArray(want));
  expect_rising_to_total(progress, c.files, c.batch_sizes.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchCut, ::testing::ValuesIn(CUT_CASES));

// Eight files in four batches of two on two workers: the first batch
// answers at once, every other one hangs, each noting its pid first.
class EndedRun : public ::testing::Test {
 protected:
  EndedRun() {
    for (int i = 0; i < 8; ++i) {
      files.push_back(card / ("IMG_000" + std::to_string(i) + ".JPG"));
      write_tiny_jpeg(files.back());
    }
  }

  std::vector<fs::path> files;
  // The order of these members matters: `pids` is built from `card`, and the script of `fake` from
  // `pids`.
  TempDir card;
  const fs::path pids = card / "pids";
  // exec puts sleep in the place of the shell, so the pid noted by $$ is that of the sleeping
  // process itself, and killing it leaves no child behind. The first batch's empty array is a good
  // answer without dates, so its photos go by file time too.
  FakeExiftool fake{"echo $$ >> '" + pids.string() + "'\n"
                    "for a; do last=\"$a\"; done\n"
                    "if grep -q IMG_0000 \"$last\"; then echo '[]'; exit 0; fi\n"
                    "exec sleep 60"};

  // The file is read afresh at each call, as the scripts add to it while a test is waiting.
  std::vector<pid_t> started() const {
    std::vector<pid_t> out;
    for (const auto& line : lines_of(read_file(pids))) out.push_back(static_cast<pid_t>(std::stol(line)));
    return out;
  }
};

TEST_F(EndedRun, AStopRequestKillsAndReapsEveryRunInHandAndStartsNoOther) {
  std::stop_source stop;
  std::vector<std::string> progress;
  std::vector<PhotoFile> photos;
  {
    // Leaving the inner block joins this thread, so `photos` and `progress` can be read afterwards
    // without a lock. The scan listens to `stop` and not to the thread's own token, so the request
    // has to be made by hand before the join, or the join would wait for the hanging runs to time
    // out.
    std::jthread run([&] {
      photos = scan_exif(fake.program(), files, [&](const std::string& text) { progress.push_back(text); }, 2, 60s,
                         stop.get_token(), 2);
    });
    // The first batch's worker goes on with the third: three runs, two hanging.
    ASSERT_TRUE(eventually([&] { return started().size() == 3; }));
    stop.request_stop();
  }

  // Still three after the scan has returned: the fourth batch was never begun.
  EXPECT_EQ(started().size(), 3u);
  // A killed child that nobody has waited for keeps its pid as a zombie, and signal 0 would still
  // reach it. Only the error ESRCH shows that it was collected as well.
  for (pid_t pid : started()) EXPECT_TRUE(reaped(pid)) << pid;
  // Batches ended by the stop report no progress; only the two files of the finished one were
  // counted.
  EXPECT_THAT(progress, ElementsAre("EXIF 2/8…"));
  // A stopped scan neither throws nor drops photos: those without a date from exiftool go by their
  // file time.
  EXPECT_EQ(photos.size(), 8u);
  EXPECT_THAT(sources(photos), Each("mtime"));
}

TEST_F(EndedRun, ACallbackThatThrowsLeavesNoRunBehind) {
  // A type of its own, so that no other exception thrown on the way can satisfy the check.
  struct Enough {};
  // The throw comes with the first progress text, while another run may be hanging with a limit of
  // 60 seconds. The exception has to reach the caller, and the runs have to be ended on its way
  // out.
  EXPECT_THROW(scan_exif(fake.program(), files, [](const std::string&) { throw Enough{}; }, 2, 60s, {}, 2), Enough);
  // The second run may be killed before its script has written its pid.
  EXPECT_THAT(started().size(), ::testing::AllOf(::testing::Ge(1u), ::testing::Le(3u)));
  for (pid_t pid : started()) EXPECT_TRUE(reaped(pid)) << pid;
}

TEST_F(FakeRun, TakesEachObjectsDateByTheRules) {
  const fs::path empty_original = card / "empty_original.jpg";  // dated by CreateDate
  const fs::path numeric = card / "numeric.jpg";                // a bare number is no date
  const fs::path unmentioned = card / "unmentioned.jpg";
  for (const auto& f : {empty_original, numeric, unmentioned}) {
    write_tiny_jpeg(f);
    set_mtime(f, "2026-05-15 08:00:00");
  }
  const fs::path gone = card / "gone.jpg";  // reported, but it could not be read at the start
  // The entries that can date nothing, a plain string and an object without SourceFile, come
  // first, so a reader that gave up at them would lose the good one that follows.
  FakeExiftool fake("cat <<'EOF'\n[\"not an object\",\n"
                    " {\"DateTimeOriginal\": \"2026:05:15 07:00:00\"},\n"
                    " {\"SourceFile\": \"" + empty_original.string() +
                    "\", \"DateTimeOriginal\": \"\", \"CreateDate\": \"2026:05:15 10:00:00\"},\n"
                    " {\"SourceFile\": \"" + numeric.string() +
                    "\", \"DateTimeOriginal\": 2026, \"CreateDate\": \"2026:05:15 10:00:00\"},\n"
                    " {\"SourceFile\": \"" + gone.string() + "\", \"DateTimeOriginal\": \"2026:05:15 06:00:00\"}]\nEOF");

  // The number 2026 is a value that is present but is no date, so that photo does not move on to
  // CreateDate, whereas the empty string does. The file that is gone is left out even though the
  // answer has a date for it.
  const auto photos = scan_exif(fake.program(), {empty_original, numeric, gone, unmentioned});

  EXPECT_THAT(rows(photos), ElementsAre("numeric.jpg 2026-05-15 08:00:00.000000 mtime",
                                        "unmentioned.jpg 2026-05-15 08:00:00.000000 mtime",
                                        "empty_original.jpg 2026-05-15 10:00:00.000000 exif"));
}

TEST_F(FakeRun, TheArgumentFileGoesInTheGivenFolderAndIsGoneAfterARunOrAFailedStart) {
  TempDir temp_root;
  FakeExiftool fake(noting_argument_file(card / "argfiles") + "cat <<'EOF'\n" + good_json() + "\nEOF");
  EXPECT_EQ(detail::read_exif_dates(fake.program(), {file}, EXIF_BATCH_TIMEOUT, temp_root.path()).size(), 1u);
  // The slash at the end rules out a neighbouring folder whose name merely begins the same way.
  EXPECT_THAT(lines_of(read_file(card / "argfiles")), ElementsAre(StartsWith(temp_root.path().string() + "/")));
  EXPECT_TRUE(fs::is_empty(temp_root.path()));

  // Without the right to execute, the start itself fails, a different way out from a run that ends
  // badly. It has to give an empty result and clear away the argument file just the same.
  fs::permissions(fake.program(), fs::perms::owner_read | fs::perms::owner_write);  // cannot start now
  EXPECT_THAT(detail::read_exif_dates(fake.program(), {file}, EXIF_BATCH_TIMEOUT, temp_root.path()), IsEmpty());
  EXPECT_TRUE(fs::is_empty(temp_root.path()));
}

TEST_F(FakeRun, WithoutExiftoolEveryFileIsDatedByFileTimeSilently) {
  const fs::path second = card / "IMG_0002.JPG";
  write_tiny_jpeg(second);
  set_mtime(second, "2026-05-15 07:00:00");
  bool called = false;
  // With no program there are no batches, hence no progress texts, but the other rules hold: the
  // missing file is dropped and the earlier file time goes first, although it was listed second.
  const auto photos =
      scan_exif(std::nullopt, {file, second, card / "gone.jpg"}, [&](const std::string&) { called = true; });
  EXPECT_THAT(rows(photos), ElementsAre("IMG_0002.JPG 2026-05-15 07:00:00.000000 mtime",
                                        "IMG_0001.JPG 2026-05-15 08:00:00.000005 mtime"));
  EXPECT_FALSE(called);
}

// --- read_photo_info ----------------------------------------------------------

std::vector<std::string> keys_of(const PhotoInfo& info) {
  // The keys are taken in the order the object holds them, so a test can check the order of the
  // members as well as which are there.
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  return keys;
}

// The photo info of a camera sample of the shared test data, read with the
// real exiftool.
class PhotoInfoOfSample : public ::testing::Test {
 protected:
  void SetUp() override {
    exiftool = test::installed_exiftool();
    if (!exiftool) GTEST_SKIP() << "exiftool is not installed";
  }
  static fs::path sample(const std::string& name) { return test::fixtures_dir() / "camera-samples" / name; }
  PhotoInfo info_of(const fs::path& sample) {
    PhotoInfo info = read_photo_info(exiftool, sample);
    // With a default, a missing SourceFile shows as a failed comparison and not as an exception.
    EXPECT_EQ(info.value("SourceFile", ""), sample.string());
    return info;
  }
  std::optional<fs::path> exiftool;
};

TEST_F(PhotoInfoOfSample, CanonBodyGivesLensExposureAndAutofocusAreasInRequestOrder) {
  REQUIRE_FIXTURE(sample("Canon1DmkIII.jpg"));
  const PhotoInfo info = info_of(sample("Canon1DmkIII.jpg"));
  // The members come in the order in which read_photo_info asks for the tags, with SourceFile in
  // front. A requested tag that the photo lacks is simply passed over, as AFAreaWidth is here
  // between AFPointsSelected and ExifImageWidth.
  EXPECT_THAT(keys_of(info), ElementsAre("SourceFile", "Model", "LensID", "LensModel", "ExposureTime", "FNumber",
                                         "ISO", "FocalLength", "Orientation", "ValidAFPoints", "AFAreaXPositions",
                                         "AFAreaYPositions", "AFAreaWidths", "AFAreaHeights", "AFImageWidth",
                                         "AFImageHeight", "Make", "AFPointsInFocus", "AFPointsSelected",
                                         "ExifImageWidth", "ExifImageHeight"));
  EXPECT_EQ(info.at("Model"), "Canon EOS-1D Mark III");
  EXPECT_EQ(info.at("LensModel"), "EF16-35mm f/2.8L II USM");
  EXPECT_EQ(info.at("ExposureTime"), "1/125");  // converted for display
  // dump() tells a number from a string: the text "45" would come out with its quotes.
  EXPECT_EQ(info.at("ValidAFPoints").dump(), "45");
  EXPECT_THAT(info.at("AFAreaXPositions").get<std::string>(), StartsWith("-625 -416 -209 0 209"));
  EXPECT_EQ(info.at("AFImageWidth").dump(), "3888");
}

TEST_F(PhotoInfoOfSample, NumbersKeepTheSpellingExiftoolPrinted) {
  REQUIRE_FIXTURE(sample("Canon.jpg"));
  const PhotoInfo info = info_of(sample("Canon.jpg"));
  // The 14.0 must not shrink to 14, nor the 100 below grow to 100.0, so whole numbers and decimals
  // have to stay apart.
  EXPECT_EQ(info.at("FNumber").dump(), "14.0");
  EXPECT_EQ(info.at("ISO").dump(), "100");
  EXPECT_EQ(info.at("ExposureTime").dump(), "4");
  EXPECT_EQ(info.at("LensID"), "Unknown 18-55mm");
  // A tag that the photo lacks gives no member at all, not one that is null or empty.
  EXPECT_FALSE(info.contains("LensModel"));
}

TEST_F(PhotoInfoOfSample, NoAutofocusAreasAndNoLensGiveNoSuchMembers) {
  REQUIRE_FIXTURE(sample("Nikon.jpg"));
  const PhotoInfo info = info_of(sample("Nikon.jpg"));
  EXPECT_THAT(keys_of(info), ElementsAre("SourceFile", "Model", "ExposureTime", "FNumber", "ISO", "FocalLength",
                                         "Orientation", "Make", "AFPointsInFocus", "ExifImageWidth",
                                         "ExifImageHeight"));
  EXPECT_EQ(info.at("FocalLength").dump(), "8.6");
}

TEST(ReadPhotoInfo, AsksForTheCameraLineAndFocusTagsThenThePath) {
  TempDir logs;
  // printf writes one argument per line, so the path with its space, given next, must turn up as a
  // single line.
  FakeExiftool fake("printf '%s\\n' \"$@\" > '" + (logs / "argv").string() + "'\necho '[{\"ISO\": 100}]'");
  const fs::path photo = "/card/DCIM/IMG 0001.JPG";
  EXPECT_EQ(read_photo_info(fake.program(), photo).dump(), R"({"ISO":100})");
  // A # after a tag asks exiftool for the raw value of that tag alone; the tags without it come
  // converted for display, such as an exposure of 1/125. The order of this list decides the order
  // of the members in the answer.
  EXPECT_THAT(lines_of(read_file(logs / "argv")),
              ElementsAre("-json", "-Model", "-LensID", "-LensModel", "-ExposureTime", "-FNumber", "-ISO",
                          "-FocalLength#", "-Orientation#", "-ValidAFPoints#", "-AFAreaXPositions#",
                          "-AFAreaYPositions#", "-AFAreaWidths#", "-AFAreaHeights#", "-AFImageWidth#",
                          "-AFImageHeight#", "-Make", "-AFPointsInFocus", "-AFPointsSelected", "-AFAreaWidth#",
                          "-AFAreaHeight#", "-AFAreaXPosition#", "-AFAreaYPosition#", "-AFPointPosition#",
                          "-FocusLocation#", "-FocusPixel#", "-ExifImageWidth#", "-ExifImageHeight#",
                          "-AFPointSelected#", photo.string()));
}

TEST(ReadPhotoInfo, TakesTheFirstObjectAsPrinted) {
  // The values are chosen to tempt a reader into changing them: 8.0 and 50.0 could lose their
  // decimals, and "True" could turn into a boolean. The second object must leave no trace.
  FakeExiftool fake(R"(echo '[{"SourceFile": "a.jpg", "FNumber": 8.0, "ISO": 100, "ExposureTime": "1/250", )"
                    R"("FocalLength": 50.0, "Model": "True"}, {"SourceFile": "b.jpg"}]')");
  EXPECT_EQ(read_photo_info(fake.program(), "a.jpg").dump(),
            R"({"SourceFile":"a.jpg","FNumber":8.0,"ISO":100,"ExposureTime":"1/250","FocalLength":50.0,"Model":"True"})");
}

// The slow script prints a good answer, but only after 30 seconds against a limit of one, so it is
// the limit that makes the result empty.
const ScriptFault INFO_FAULTS[] = {
    {"blank output", "echo '  '"},
    {"an empty array", "echo '[]'"},
    {"not JSON", "echo 'Error: File not found - x.jpg'"},
    {"an array of no objects", "echo '[1, 2]'"},
    {"an object, not an array", "echo '{\"ISO\": 100}'"},
    {"past the time-out", "sleep 30\necho '[{\"ISO\": 100}]'"},
    {"killed", "kill -9 $$"},
};

class ReadPhotoInfoFault : public ::testing::TestWithParam<ScriptFault> {};

TEST_P(ReadPhotoInfoFault, GivesAnEmptyMap) {
  FakeExiftool fake(GetParam().script);
  const PhotoInfo info = read_photo_info(fake.program(), "/card/IMG_0001.JPG", 1s);
  // A JSON null also counts as empty, so this check is needed too: callers can look up members in
  // the result without first asking whether the read worked.
  EXPECT_TRUE(info.is_object());
  EXPECT_TRUE(info.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadPhotoInfoFault, ::testing::ValuesIn(INFO_FAULTS), 
                         test::NamedByWhat());

// One-shot runs of an exiftool whose answer does not end are cut off as it
// comes, not read until the time-out.
TEST(EndlessAnswer, GivesNoInfoAndNoDatesAndCostsLittleMemory) {
  FakeExiftool fake(test::ENDLESS_LINE);
  TempDir card;
  write_file(card / "IMG_0001.JPG", "x");
  // The peak only ever rises, so the reading has to be taken before the two calls; the difference
  // is then what they added to it together.
  const std::size_t before = test::peak_resident_bytes();
  // The limit of 20 seconds is generous, so that the amount of output and not the clock is what
  // ends the run.
  EXPECT_TRUE(read_photo_info(fake.program(), card / "IMG_0001.JPG", 20s).empty());
  EXPECT_TRUE(detail::read_exif_dates(fake.program(), {card / "IMG_0001.JPG"}, 20s).empty());
  EXPECT_LT(test::peak_resident_bytes() - before, test::ENDLESS_LINE_COST_MAX);
}

TEST(ReadPhotoInfo, WithoutExiftoolGivesAnEmptyMap) {
  // Same promise as after a failed run: no program gives an empty object, not a null and not an
  // exception.
  const PhotoInfo info = read_photo_info(std::nullopt, "/card/IMG_0001.JPG");
  EXPECT_TRUE(info.is_object());
  EXPECT_TRUE(info.empty());
}

}  // namespace
}  // namespace quenlix
