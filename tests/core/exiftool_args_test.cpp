/*
 * Checks that arguments reach exiftool unchanged through its argument file, where each line is one
 * argument. The table is used twice: exiftool_arg_line must give the expected line, and an
 * installed exiftool must read that line back as the original argument. The batch tests then read
 * dates from real JPEG files whose names hold line breaks, quotes or option-like text. Whatever
 * needs the real program is skipped when it is not installed.
 */
#include "core/exif.h"
#include "core/exiftool.h"
#include "core/process.h"

#include "tests/support/exif_tags.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_jpeg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using ::testing::Key;
using ::testing::UnorderedElementsAre;
using testing::TempDir;
using testing::write_exif_tags;
using testing::write_file;
using testing::write_tiny_jpeg;

struct ArgCase {
  const char* what;
  std::string arg;
  std::string line;
};

// An argument stays as it is unless a line could not carry it: control characters, a leading hash
// or space, or no text at all call for the "#[CSTR]" form. There a line feed becomes backslash and
// n, so "a\nb.jpg" fits on one line, and backslashes and double quotes are escaped as well.
// Without the prefix quotes stay bare, as in the second case. The escape byte 0x1b calls for the
// prefix but is itself written raw.
const ArgCase ARG_CASES[] = {
    {"plain path", "/Volumes/EOS/DCIM/100CANON/IMG_0001.CR3", "/Volumes/EOS/DCIM/100CANON/IMG_0001.CR3"},
    {"spaces, accents, quotes", "/card/Día 1/foto \"b\" 'c'.jpg", "/card/Día 1/foto \"b\" 'c'.jpg"},
    {"dollar and at sign need nothing", "/card/$HOME@x.jpg", "/card/$HOME@x.jpg"},
    {"bytes that are not UTF-8", "/card/\xff\xfe.jpg", "/card/\xff\xfe.jpg"},
    {"trailing space", "/card/a.jpg ", "/card/a.jpg "},
    {"line feed", "/card/a\nb.jpg", "#[CSTR]/card/a\\nb.jpg"},
    {"option after a line feed", "/card/x\n-o\n/tmp/evil", "#[CSTR]/card/x\\n-o\\n/tmp/evil"},
    {"carriage return at the end", "/card/a.jpg\r", "#[CSTR]/card/a.jpg\\r"},
    {"tab, bell, backspace, form feed", "/c/\t\a\b\f", "#[CSTR]/c/\\t\\a\\b\\f"},
    {"other control byte kept raw", "/card/esc\x1b.jpg", "#[CSTR]/card/esc\x1b.jpg"},
    {"backslash and quote with a line break", "/c/a\\\"b\n\\", "#[CSTR]/c/a\\\\\\\"b\\n\\\\"},
    {"leading hash would be a comment", "#frame.jpg", "#[CSTR]#frame.jpg"},
    {"leading space would be trimmed", " frame.jpg", "#[CSTR] frame.jpg"},
    {"empty argument would be skipped", "", "#[CSTR]"},
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.what; }

class ArgLine : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgLine, IsWrittenAsExpected) {
  const ArgCase& c = GetParam();
  EXPECT_EQ(exiftool_arg_line(c.arg), c.line);
}

// What exiftool prints for "-echo" followed by `line` in an argument file.
std::string echoed(const std::string& line) {
  const auto et = testing::installed_exiftool();
  if (!et) return "(exiftool is not installed)";
  TempDir dir;
  // The line is written without a line feed after it, so a trailing space or carriage return is
  // tested exactly as the table gives it.
  write_file(dir / "echo.args", "-echo\n" + line);
  return run_process({et->string(), "-@", (dir / "echo.args").string()}, {}, std::chrono::seconds(60)).out;
}

// exiftool itself reads every written line back as the very same argument.
TEST_P(ArgLine, ExiftoolReadsTheArgumentBackUnchanged) {
  const ArgCase& c = GetParam();
  if (!testing::installed_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  // -echo ends its output with a line feed of its own, which is added to the expected text.
  EXPECT_EQ(echoed(c.line), c.arg + "\n");
}

// Cases are named by index because the descriptions hold spaces and commas, which GoogleTest does
// not accept in test names.
INSTANTIATE_TEST_SUITE_P(Cases, ArgLine, ::testing::ValuesIn(ARG_CASES),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Inside a "#[CSTR]" line exiftool keeps a backslash before "$" and "@",
// escaped or not, so such an argument has no faithful line.
TEST(ArgLineUnwritable, DollarOrAtSignWhereCEscapesAreNeeded) {
  // The first two need escapes for their line feed, the last two for their first character. Each
  // also holds "$" or "@", so the result is no line at all and not one that exiftool would read as
  // another name.
  for (const std::string arg : {"/card/a\n$b.jpg", "/card/a\n@b.jpg", "#@x", " $x"})
    EXPECT_EQ(exiftool_arg_line(arg), std::nullopt) << arg;
  // The expectations above need no program and have already run when this skips the rest.
  if (!testing::installed_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  // These two pin down the exiftool behaviour that the refusal rests on: a bare "$" comes back
  // with a backslash added, and an escaped "@" keeps its backslash. If either fails with another
  // exiftool, the rule can be reconsidered.
  EXPECT_EQ(echoed("#[CSTR]/card/a\\n$b.jpg"), "/card/a\n\\$b.jpg\n");
  EXPECT_EQ(echoed("#[CSTR]/card/a\\n\\@b.jpg"), "/card/a\n\\@b.jpg\n");
}

// --- file names in a real batch ----------------------------------------------

class OddNamesInABatch : public ::testing::Test {
 protected:
  void SetUp() override {
    et = testing::installed_exiftool();
    // A skip in SetUp keeps the test body from running, so the tests may dereference `et` without
    // checking it.
    if (!et) GTEST_SKIP() << "exiftool is not installed";
  }

  fs::path dated_jpeg(const std::string& name) {
    const fs::path file = dir / name;
    write_tiny_jpeg(file);
    write_exif_tags(file, {"-DateTimeOriginal=2026:05:15 23:45:12"});
    return file;
  }

  std::optional<fs::path> et;
  TempDir dir;
};

TEST_F(OddNamesInABatch, EachWritableNameGetsItsDate) {
  std::vector<fs::path> files;
  // The last name combines a line feed with "$" and so cannot be written. It must stay last,
  // because the checks below leave out the final entry.
  for (const char* name : {"IMG\n0001.JPG", "Día 1 ñ \"foto\".jpg", "tab\there\r.jpg", "back\\slash.jpg",
                           "$dollar@at.jpg", "line\n$dollar.jpg"})
    files.push_back(dated_jpeg(name));
  const auto dates = _read_exif_dates(*et, files);

  // A name that cannot be written is left out of the result, and the rest of the batch still gets
  // its dates.
  ASSERT_EQ(dates.size(), files.size() - 1);  // the last name has no faithful argument line
  for (std::size_t i = 0; i + 1 < files.size(); ++i) {
    ASSERT_TRUE(dates.contains(files[i].string())) << files[i];
    EXPECT_EQ(dates.at(files[i].string()), make_datetime({2026, 5, 15, 23, 45, 12}));
  }
}

// Were these names split at their line breaks, exiftool would copy a file to
// "evil" (-o) or write an "evil" output file beside each photo (-w).
TEST_F(OddNamesInABatch, NamesHoldingOptionsDoNotChangeWhatExiftoolDoes) {
  const fs::path plain = dated_jpeg("a.jpg");
  const fs::path writer = dated_jpeg("x\n-w\nevil");
  // Split at its line feeds, this path would give the option -o followed by the full path of
  // "evil" in the test folder, so a copy would show up in the listing below.
  const fs::path copier = dir / ("x\n-o\n" + (dir / "evil").string());  // names no file
  // The path without a file comes first, so the two real files must get their dates in spite of
  // it.
  const auto dates = _read_exif_dates(*et, {copier, plain, writer});

  EXPECT_THAT(dates, UnorderedElementsAre(Key(plain.string()), Key(writer.string())));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  // The exact listing is the real check: any "evil" file or extra output would be one entry too
  // many.
  EXPECT_THAT(left, UnorderedElementsAre(plain, writer));
}

}  // namespace
}  // namespace quenlix
