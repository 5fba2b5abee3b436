// The quenlix-exif helper road of the EXIF dates: its answers, the dates it
// gives for every camera sample and raw template (exiftool's, fractions of
// a second included), names with any byte, and helpers that crash, hang or
// print garbage.

#include "core/card/exif_helper.h"

#include "core/card/exif.h"
#include "tests/support/exif_tags.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_jpeg.h"

#include <QLoggingCategory>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::TempDir;

// The helper built with the tests; the build passes its path in as a macro.
const fs::path HELPER = QUENLIX_EXIF_HELPER;

// "name 2026-05-15 10:00:00.250000 exif" for each photo.
std::vector<std::string> rows(const std::vector<PhotoFile>& photos) {
  // Keeps the order of `photos` and only the file name, so rows from two scans of the same files
  // can be compared as text. The source at the end tells an EXIF date from a file time that
  // happens to be equal.
  std::vector<std::string> out;
  for (const auto& p : photos) {
    const DateParts d = parts_of(p.dt);
    char when[40];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d.%06d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second, d.microsecond);
    out.push_back(p.path.filename().string() + " " + when + (p.dt_source == DateSource::exif ? " exif" : " mtime"));
  }
  return out;
}

// The core library's debug lines while it lives.
class DebugLines {
 public:
  // The rule comes first because the category's debug lines are off by default and would not reach
  // the handler. The handler in force before is kept for the destructor to put back.
  DebugLines() {
    QLoggingCategory::setFilterRules(QStringLiteral("quenlix.core.debug=true"));
    _previous = qInstallMessageHandler(&DebugLines::keep);
  }
  ~DebugLines() {
    qInstallMessageHandler(_previous);
    QLoggingCategory::setFilterRules(QString());
  }
  // A copy would put the old message handler back twice, the first time while the other object
  // still lives.
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  // Returns a copy made under the lock, so the caller's text cannot change while messages still
  // arrive.
  static std::string all() {
    std::lock_guard hold(_mutex);
    return _text;
  }

 private:
  // Static, because Qt takes a plain function pointer with no object behind it; what it writes to
  // must be static too. It keeps messages of any category, and the lock is there because Qt calls
  // the handler on the thread that logs.
  static void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard hold(_mutex);
    _text += message.toStdString() + "\n";
  }
  QtMessageHandler _previous = nullptr;
  static inline std::mutex _mutex;
  // Shared by all instances and not emptied between them, so a later DebugLines in the same
  // process also holds the earlier text.
  static inline std::string _text;
};

// --- the answer lines --------------------------------------------------------------

struct AnswerCase {
  // Names the case in the test output.
  const char* what;
  std::string line;
  std::string arg;
  std::optional<bool> read;  // nothing: not an answer about `arg`
};

// Prints the name alone, as the lines hold tabs and control bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

// An answer is six fields split by five tabs and ended by a line break: the escaped path, the
// state, then the original date with its fraction and the creation date with its fraction. The
// "cut short" case shows why the line break is required: its "8" could be the first half of "81".
// The cases with a broken escape and a raw control byte ask for that very text, so a mismatch of
// names cannot be what refuses them.
const AnswerCase ANSWER_CASES[] = {
    {"read", "/c/a.jpg\tok\t2026:05:15 10:00:00\t81\t\t\n", "/c/a.jpg", true},
    {"unread", "/c/a.jpg\tunread\t\t\t\t\n", "/c/a.jpg", false},
    {"escaped bytes", "/c/a%0Ab%25%09.jpg\tok\t\t\t\t\n", "/c/a\nb%\t.jpg", true},
    {"another file", "/c/b.jpg\tok\t\t\t\t\n", "/c/a.jpg", std::nullopt},
    {"five fields", "/c/a.jpg\tok\t\t\t\n", "/c/a.jpg", std::nullopt},
    {"seven fields", "/c/a.jpg\tok\t\t\t\t\t\n", "/c/a.jpg", std::nullopt},
    {"cut short", "/c/a.jpg\tok\t2026:05:15 10:00:00\t8\t\t", "/c/a.jpg", std::nullopt},
    {"another state", "/c/a.jpg\tmaybe\t\t\t\t\n", "/c/a.jpg", std::nullopt},
    {"a broken escape", "/c/a%G1.jpg\tok\t\t\t\t\n", "/c/a%G1.jpg", std::nullopt},
    {"an escape cut off", "/c/a.jpg\tok\t\t\t\t%4\n", "/c/a.jpg", std::nullopt},
    {"a raw control byte", "/c/a\r.jpg\tok\t\t\t\t\n", "/c/a\r.jpg", std::nullopt},
    {"nothing", "\n", "/c/a.jpg", std::nullopt},
};

class HelperAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HelperAnswer, IsAWholeLineAboutTheFileAskedOrNothing) {
  const auto answer = detail::parse_helper_answer(GetParam().line, GetParam().arg);
  // Whether there is an answer at all is asserted first; only then can both optionals be read
  // below.
  ASSERT_EQ(answer.has_value(), GetParam().read.has_value());
  if (answer) {
    EXPECT_EQ(answer->read, *GetParam().read);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperAnswer, ::testing::ValuesIn(ANSWER_CASES));

TEST(HelperAnswer, AnEmptyFieldIsATagTheFileDoesNotHold) {
  // The first pair of tags is empty and the second filled, so the test also shows that empty
  // fields keep their place and the later ones do not move up.
  const auto answer = detail::parse_helper_answer("/c/a.jpg\tok\t\t\t2026:05:15 10:00:00\t7\n", "/c/a.jpg");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->tags.original, std::nullopt);
  EXPECT_EQ(answer->tags.original_subsec, std::nullopt);
  EXPECT_EQ(answer->tags.create, "2026:05:15 10:00:00");
  EXPECT_EQ(answer->tags.create_subsec, "7");
}

// --- where the helper is -------------------------------------------------------------

TEST(ExifHelperPath, BesideTheProgramElseOnThePath) {
  TempDir program, path_dir, empty;
  const auto executable = [](const fs::path& file) {
    test::write_file(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms::owner_all);
  };
  executable(program / "quenlix-exif");
  executable(path_dir / "quenlix-exif");
  // Both folders hold a helper here, so this shows which one wins, not just that one is found.
  EXPECT_EQ(exif_helper_path(program.path(), path_dir.path().string()), program / "quenlix-exif");
  EXPECT_EQ(exif_helper_path(empty.path(), path_dir.path().string()), path_dir / "quenlix-exif");
  EXPECT_EQ(exif_helper_path(empty.path(), empty.path().string()), std::nullopt);
  // A file of the right name without the execute permission does not count as a helper.
  test::write_file(empty / "quenlix-exif", "not executable");
  EXPECT_EQ(exif_helper_path(empty.path(), ""), std::nullopt);
}

// --- the real helper against the real exiftool -----------------------------------------

class HelperRoad : public ::testing::Test {
 protected:
  // A missing helper is a failure, since the build makes it; a missing exiftool only skips, since
  // it belongs to the machine.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(HELPER)) << HELPER << " was not built";
    exiftool = test::installed_exiftool();
    if (!exiftool) GTEST_SKIP() << "exiftool is not installed";
  }

  // Dated by exiftool alone, then with the helper first: the same rows.
  std::vector<std::string> expect_both_roads_agree(const std::vector<fs::path>& files) {
    const auto by_exiftool = rows(scan_exif(exiftool, files));
    // The arguments before HELPER are passed only to reach it; the first scan leaves the helper
    // out.
    const auto with_helper = rows(scan_exif(exiftool, files, {}, EXIF_BATCH_FILES, EXIF_BATCH_TIMEOUT, {},
                                            exif_workers(), HELPER));
    // Two scans can agree on a wrong date, so the rows are returned for the caller to check
    // against known ones.
    EXPECT_EQ(with_helper, by_exiftool);
    return with_helper;
  }

  std::optional<fs::path> exiftool;
  TempDir work;
};

TEST_F(HelperRoad, EveryCameraSampleAndRawTemplateGetsExiftoolsDates) {
  std::vector<fs::path> files;
  for (const char* folder : {"camera-samples", "raw-templates"}) {
    REQUIRE_FIXTURE(test::fixtures_dir() / folder);
    for (const auto& entry : fs::directory_iterator(test::fixtures_dir() / folder)) {
      if (entry.path().extension() == ".md") continue;
      // The folder's name goes in front so that files of the same name in both folders do not
      // collide. Work is done on copies, as the tags written later would change the fixtures.
      files.push_back(work / (std::string(folder) + "_" + entry.path().filename().string()));
      fs::copy_file(entry.path(), files.back());
      // The same file with a fraction of a second, where exiftool can write one.
      const fs::path with_fraction = work / ("subsec_" + files.back().filename().string());
      fs::copy_file(entry.path(), with_fraction);
      // write_exif_tags throws where exiftool cannot write the format. The plain copy is already
      // in the list; only the one with a fraction is left out.
      try {
        // "07" are digits after the decimal point, so it means 70000 µs, not 7. The creation date
        // is a day and an hour earlier, so taking the wrong tag shows in the row.
        test::write_exif_tags(with_fraction, {"-m", "-DateTimeOriginal=2026:05:15 10:00:00", "-SubSecTimeOriginal=07",
                                              "-CreateDate=2026:05:14 09:00:00", "-SubSecTimeDigitized=3"});
        files.push_back(with_fraction);
      } catch (const std::runtime_error&) {
        fs::remove(with_fraction);  // a format exiftool does not write
      }
    }
  }
  // Dates beyond the EXIF directories: exiftool's to find.
  const fs::path xmp_only = work / "xmp_only.jpg", both = work / "exif_and_xmp.jpg";
  test::write_tiny_jpeg(xmp_only);
  test::write_exif_tags(xmp_only, {"-XMP-exif:DateTimeOriginal=2026:05:15 11:00:00.25"});
  test::write_tiny_jpeg(both);
  // The two dates differ, so the row tells which of them was taken.
  test::write_exif_tags(both, {"-EXIF:DateTimeOriginal=2026:05:15 10:00:00", "-XMP-exif:DateTimeOriginal=2026:06:01 12:00:00"});
  files.insert(files.end(), {xmp_only, both});
  // CR3s: its EXIF blocks alone, read by the helper; with a date in the XMP
  // too, or none but QuickTime's, dated by exiftool.
  const fs::path cr3_source = test::fixtures_dir() / "camera-samples" / "CanonRaw.cr3";
  const fs::path cr3_exif = work / "cr3_exif.cr3", cr3_xmp = work / "cr3_xmp.cr3", cr3_quicktime = work / "cr3_qt.cr3";
  for (const auto& copy : {cr3_exif, cr3_xmp, cr3_quicktime}) fs::copy_file(cr3_source, copy);
  test::write_exif_tags(cr3_exif, {"-ExifIFD:DateTimeOriginal=2026:05:15 10:00:00", "-ExifIFD:SubSecTimeOriginal=5"});
  test::write_exif_tags(cr3_xmp, {"-XMP-exif:DateTimeOriginal=2026:06:01 12:00:00"});
  // An empty value makes exiftool delete the tag.
  test::write_exif_tags(cr3_quicktime, {"-ExifIFD:DateTimeOriginal="});
  files.insert(files.end(), {cr3_exif, cr3_xmp, cr3_quicktime});
  // Guards against fixture folders that are there but nearly empty, with which the checks below
  // would prove little.
  ASSERT_GE(files.size(), 20u);

  const auto dated = expect_both_roads_agree(files);
  // Agreement alone would also hold if both scans had fallen back to the file time.
  EXPECT_THAT(dated, Each(HasSubstr(" exif")));
  EXPECT_THAT(dated, ::testing::Contains("subsec_raw-templates_Nikon.nef 2026-05-15 10:00:00.070000 exif"));

  // What the helper left to exiftool, named for whoever reads the test's output.
  const HelperDates helper_alone = detail::read_helper_dates(HELPER, files);
  std::string left;
  for (const auto& file : helper_alone.unread) left.append(" ").append(file.filename().string());
  std::cout << "[ helper   ] left to exiftool:" << left << "\n";
  RecordProperty("left_to_exiftool", left);
  // A superset, since other formats may be left to exiftool too; these three have to be.
  EXPECT_THAT(helper_alone.unread, ::testing::IsSupersetOf({xmp_only, cr3_xmp, cr3_quicktime}));
  EXPECT_THAT(helper_alone.unread, ::testing::Not(::testing::Contains(cr3_exif)));
  EXPECT_THAT(helper_alone.unread, ::testing::Not(::testing::Contains(work / "camera-samples_CanonRaw.cr3")));
  EXPECT_THAT(dated, ::testing::Contains("cr3_exif.cr3 2026-05-15 10:00:00.500000 exif"));
  // A helper that left nearly everything to exiftool would still give the right rows above, so it
  // has to date at least half of the files itself.
  EXPECT_GE(helper_alone.dates.size(), files.size() / 2) << "the helper read too little:" << left;
}

TEST_F(HelperRoad, NamesWithAnyByteComeBackExactly) {
  // Names that could break a line, an option, a quoted argument, an escape or a text decoder on
  // the way to the helper and back. The long one is 251 + 4 = 255 bytes, the usual limit for one
  // name on Linux.
  const std::vector<std::string> names = {
      "línea\nnueva.JPG", "-guion.JPG", "comillas \"dobles\" y 'simples'.JPG", "no utf-8 \xff\xfe.JPG",
      std::string(251, 'n') + ".JPG", "tab\tand %41 percent.JPG", "$HOME and @file.JPG", " leading space.JPG"};
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Tagged under a plain name and renamed afterwards, so the odd name is put to the helper alone
    // and not to the tool that writes the tags.
    const fs::path plain = work / ("plain" + std::to_string(i) + ".JPG");
    test::write_tiny_jpeg(plain);
    // Each photo gets a date of its own: i = 0 is the 10th with .1 s, i = 7 the 17th with .8 s.
    // Answers given to the wrong file would show, and as the dates rise with i, a list in date
    // order matches `files` position by position.
    test::write_exif_tags(plain, {"-DateTimeOriginal=2026:05:1" + std::to_string(i) + " 10:00:00",
                                  "-SubSecTimeOriginal=" + std::to_string(i + 1)});
    files.push_back(work / names[i]);
    fs::rename(plain, files.back());
  }
  // No exiftool is given, so a name the helper fails on ends as mtime instead of being rescued.
  const auto dated = scan_exif(std::nullopt, files, {}, EXIF_BATCH_FILES, EXIF_BATCH_TIMEOUT, {}, 1, HELPER);
  ASSERT_EQ(dated.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(dated[i].path, files[i]);
    EXPECT_EQ(dated[i].dt_source, DateSource::exif) << files[i];
    EXPECT_EQ(dated[i].dt, make_datetime(DateParts{2026, 5, 10 + static_cast<int>(i), 10, 0, 0,
                                                    static_cast<int>(i + 1) * 100000}))
        << files[i];
  }
}

// --- helpers that fail -------------------------------------------------------------------

// Five photos IMG_1.JPG … IMG_5.JPG taken on the 11th to the 15th, and a
// fake helper that answers each with that date, read from its name, until
// `fault` (shell commands run before each answer, with $i the file's
// position from 1) does otherwise.
class FailingHelper : public HelperRoad {
 protected:
  void SetUp() override {
    HelperRoad::SetUp();
    // A skip or a failed assertion in the base SetUp returns only from that function, so it has to
    // be looked for here before exiftool is used.
    if (IsSkipped() || HasFatalFailure()) return;
    for (int i = 1; i <= 5; ++i) {
      files.push_back(work / ("IMG_" + std::to_string(i) + ".JPG"));
      test::write_tiny_jpeg(files.back());
      test::write_exif_tags(files.back(), {"-DateTimeOriginal=2026:05:1" + std::to_string(i) + " 10:00:00"});
      // Set last, because writing the tags changes the file time. It lies years before the EXIF
      // dates, so a photo that falls back to it cannot be mistaken for a dated one.
      test::set_mtime(files.back(), "2020-01-01 00:00:00");
    }
  }
  // The script saves the whole request first, turning the NUL after each path into a line break.
  // For IMG_3.JPG, $n becomes 3 and the answer is 2026:05:13. The loop reads that saved file
  // rather than a pipe, so an `exit` in `fault` ends the script itself and not a subshell.
  void install(std::string_view fault) {
    fake = std::make_unique<test::FakeExiftool>(
        "in=$(mktemp)\ntr '\\0' '\\n' > \"$in\"\ni=0\n"
        "while IFS= read -r p; do\n  i=$((i + 1)); n=${p##*IMG_}; n=${n%.JPG}\n" +
        std::string(fault) +
        "\n  printf '%s\\tok\\t2026:05:1%s 10:00:00\\t\\t\\t\\n' \"$p\" \"$n\"\ndone < \"$in\"\nrm -f \"$in\"");
  }
  std::vector<std::string> dated() {
    // Cleared so that a test can call dated() twice and see the second run alone.
    progress.clear();
    const auto note = [&](const std::string& text) { progress.push_back(text); };
    // The last argument is called before exiftool starts. It writes to the same list as the
    // progress texts, which is how a test sees the order of the two. One worker keeps that order
    // fixed.
    return rows(scan_exif(exiftool, files, note, EXIF_BATCH_FILES, EXIF_BATCH_TIMEOUT, {}, 1, fake->program(),
                          [&] { progress.push_back("exiftool's turn"); }));
  }
  static std::vector<std::string> right_dates() {
    std::vector<std::string> want;
    for (int i = 1; i <= 5; ++i)
      want.push_back("IMG_" + std::to_string(i) + ".JPG 2026-05-1" + std::to_string(i) + " 10:00:00.000000 exif");
    return want;
  }

  std::vector<fs::path> files;
  // Null until install(), which has to come before dated().
  std::unique_ptr<test::FakeExiftool> fake;
  std::vector<std::string> progress;  // of the last dated()
};

TEST_F(FailingHelper, OneThatCrashesOnTheThirdFileLeavesItAndTheRestToExiftool) {
  // The temporary file is removed here because the script's own last line is not reached after the
  // signal.
  install("  [ \"$i\" -eq 3 ] && { rm -f \"$in\"; kill -SEGV $$; }");
  const DebugLines debug;
  EXPECT_EQ(dated(), right_dates());
  EXPECT_THAT(DebugLines::all(), HasSubstr((work / "IMG_3.JPG").string()));
  // The helper's two files, then exiftool's three, in a batch of its own,
  // whose start the caller could hold back.
  EXPECT_THAT(progress, ElementsAre("EXIF 2/5…", "exiftool's turn", "EXIF 5/5…"));
}

TEST_F(FailingHelper, OneThatReadsEveryFileNeverGivesExiftoolItsTurn) {
  // ":" does nothing in the shell, so this helper has no fault.
  install(":");
  EXPECT_EQ(dated(), right_dates());
  EXPECT_THAT(progress, ElementsAre("EXIF 5/5…"));
  // The same files with the helper gone: the turn now comes before the first progress text, not
  // after it.
  fs::remove(fake->program());
  EXPECT_EQ(dated(), right_dates());
  EXPECT_THAT(progress, ElementsAre("exiftool's turn", "EXIF 5/5…")) << "without a helper, before anything";
}

TEST_F(FailingHelper, OneThatPrintsGarbageLeavesThatFileAndTheRestToExiftool) {
  // `continue` skips the proper answer, so the garbage takes the place of the line for the second
  // file. Files 3 to 5 are still answered properly by the script.
  install("  [ \"$i\" -eq 2 ] && { echo 'Segmentation fault (core dumped)'; continue; }");
  EXPECT_EQ(dated(), right_dates());
}

TEST_F(FailingHelper, OneThatAnswersForAnotherFileIsNotBelieved) {
  // $n was cut from the name before the fault runs, so the date is right and only the path is
  // wrong; the path has to be what refuses the line.
  install("  [ \"$i\" -eq 2 ] && p=\"$p.other\"");
  EXPECT_EQ(dated(), right_dates());
}

TEST_F(FailingHelper, OneThatHangsIsEndedAndItsFilesGoToExiftool) {
  install("  [ \"$i\" -eq 4 ] && sleep 600");
  // Asked directly with a limit of 3 s, to see what the helper had given by then: the answers for
  // files 1 to 3 are kept, and the one it hung on goes to exiftool with the one after it.
  const HelperDates read = detail::read_helper_dates(fake->program(), files, 3s);
  EXPECT_EQ(read.dates.size(), 3u);
  EXPECT_THAT(read.unread, ElementsAre(files[3], files[4]));
  EXPECT_EQ(dated(), right_dates()) << "and so through scan_exif, after its time-out for one file";
}

TEST_F(FailingHelper, OneThatIsMissingOrCannotStartLeavesEverythingToExiftool) {
  install(":");
  // The file is still there, but its interpreter does not exist, so starting it fails. Removing it
  // below tests the other case, no file at all.
  test::write_file(fake->program(), "#!/nonexistent/interpreter\n");
  EXPECT_EQ(dated(), right_dates());
  fs::remove(fake->program());
  EXPECT_EQ(dated(), right_dates());
}

TEST_F(FailingHelper, WithoutExiftoolWhatTheHelperLeavesFallsBackToTheFileTime) {
  install("  [ \"$i\" -eq 3 ] && exit 1");
  const auto got = rows(scan_exif(std::nullopt, files, {}, EXIF_BATCH_FILES, EXIF_BATCH_TIMEOUT, {}, 1,
                                  fake->program()));
  // Files 3 to 5 have only their time of 2020, which comes before the EXIF dates of 2026; so the
  // three mtime rows lead and the helper's two follow.
  EXPECT_THAT(got, ElementsAre(HasSubstr("mtime"), HasSubstr("mtime"), HasSubstr("mtime"), right_dates()[0],
                               right_dates()[1]));
}

}  // namespace
}  // namespace quenlix
