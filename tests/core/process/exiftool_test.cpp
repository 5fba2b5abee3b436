/*
 * Checks how the program is found, which install command a system gets, how exiftool's JSON is
 * read and how an argument becomes a line of an argument file, then sends odd file names through a
 * real batch. The path tests pass in the folders to search, so they can set up each order of
 * preference in temporary folders. For argument lines, a table fixes the expected text and the
 * installed exiftool then has to read that text back as the original argument. Tests that need the
 * real program are skipped where it is not installed.
 */
#include "core/process/exiftool.h"

#include "core/card/exif.h"
#include "core/process/process.h"
#include "tests/support/exif_tags.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_jpeg.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using test::FakeExiftool;
using test::TempDir;
using test::write_file;

// --- exiftool_path ------------------------------------------------------------

fs::path vendored_in(const fs::path& base) { return base / "vendor/exiftool/exiftool"; }

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions(); }

// Each test names the folders to search instead of changing the PATH.
class ExiftoolPath : public ::testing::Test {
 protected:
  // Sets the whole mode explicitly, so the umask of the test run has no influence on it.
  void make_vendored(fs::perms mode) {
    write_file(vendored_in(base.path()), "#!/bin/sh\n");
    fs::permissions(vendored_in(base.path()), mode);
  }

  // `base` has no vendored program until a test makes one, and `empty` serves as a search folder
  // that yields nothing.
  TempDir base, empty;
  // The program is looked for but not run, so a script that just exits will do.
  FakeExiftool on_path{"exit 0"};
};

TEST_F(ExiftoolPath, PrefersTheVendoredProgramOverThePath) {
  make_vendored(fs::perms(0755));
  // Both places hold a runnable program, so the order of the search alone decides.
  EXPECT_EQ(exiftool_path(base.path(), on_path.dir().string()), vendored_in(base.path()));
}

TEST_F(ExiftoolPath, MakesANonExecutableVendoredProgramExecutable) {
  make_vendored(fs::perms(0644));
  // The search folder is empty, so a failed change of mode could not be hidden by a program found
  // there.
  EXPECT_EQ(exiftool_path(base.path(), empty.path().string()), vendored_in(base.path()));
  EXPECT_EQ(mode_of(vendored_in(base.path())), fs::perms(0755));
}

TEST_F(ExiftoolPath, FallsBackToThePathWithoutAVendoredFile) {
  fs::create_directories(vendored_in(base.path()));  // a folder of that name is no program
  const std::string search = empty.path().string() + ":" + on_path.dir().string();
  EXPECT_EQ(exiftool_path(base.path(), search), on_path.program());
  // A base folder that does not exist counts as one without a vendored program and is no error.
  EXPECT_EQ(exiftool_path(base / "missing", search), on_path.program());
}

TEST_F(ExiftoolPath, GivesNothingWhenThereIsNoProgramAnywhere) {
  EXPECT_EQ(exiftool_path(base.path(), empty.path().string()), std::nullopt);
  EXPECT_EQ(exiftool_path(base.path(), ""), std::nullopt);  // the current folder holds none either
}

// A program started from the macOS Finder has a PATH without Homebrew's folders.
TEST_F(ExiftoolPath, LooksInThePackageManagersFoldersAfterThePath) {
  const std::string fallback = empty.path().string() + ":" + on_path.dir().string();
  // The fallback is a colon-separated list like the PATH. Its first folder is empty, so the search
  // has to go on to the second.
  EXPECT_EQ(exiftool_path(base.path(), "/usr/nonexistent", fallback), on_path.program());
  FakeExiftool earlier{"exit 0"};
  EXPECT_EQ(exiftool_path(base.path(), earlier.dir().string(), fallback), earlier.program()) << "the PATH comes first";
  EXPECT_EQ(exiftool_path(base.path(), "/usr/nonexistent", ""), std::nullopt);
}

// `os_release` is the text of the system's os-release file, not its path. An empty `command` means
// that none is known for that system.
struct InstallCase {
  const char* name;
  bool macos;
  const char* os_release;
  const char* command;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class ExiftoolInstallCommand : public ::testing::TestWithParam<InstallCase> {};

TEST_P(ExiftoolInstallCommand, NamesThisSystemsOwnCommand) {
  EXPECT_EQ(exiftool_install_command(GetParam().macos, GetParam().os_release), GetParam().command);
}

// Whole words of ID and ID_LIKE decide, with or without quotes. Mint has the unknown ID
// "linuxmint" and is found through "ubuntu debian" in ID_LIKE. In the last case "debianish" merely
// contains a known word and VERSION_CODENAME is another key, so the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Systems, ExiftoolInstallCommand,
    ::testing::Values(
        InstallCase{"MacOs", true, "", "brew install exiftool"},
        InstallCase{"Debian", false, "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
                    "sudo apt install libimage-exiftool-perl"},
        InstallCase{"UbuntuQuoted", false, "ID=\"ubuntu\"\nID_LIKE=debian\n", "sudo apt install libimage-exiftool-perl"},
        InstallCase{"MintThroughIdLike", false, "ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n",
                    "sudo apt install libimage-exiftool-perl"},
        InstallCase{"Fedora", false, "ID=fedora\nVERSION_ID=40\n", "sudo dnf install perl-Image-ExifTool"},
        InstallCase{"Arch", false, "ID=arch\n", "sudo pacman -S perl-image-exiftool"},
        InstallCase{"OpenSuse", false, "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n",
                    "sudo zypper install exiftool"},
        InstallCase{"UnknownSystem", false, "ID=plan9\n", ""},
        InstallCase{"NoFile", false, "", ""},
        InstallCase{"OnlyAWordInsideAnother", false, "ID=debianish\nVERSION_CODENAME=debian\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExiftoolPath, SkipsANonExecutableProgramOnThePath) {
  // Unlike a vendored file, which is made executable, a file on the PATH without that permission
  // is passed over.
  write_file(empty / "exiftool", "#!/bin/sh\n");
  fs::permissions(empty / "exiftool", fs::perms(0644));
  EXPECT_EQ(exiftool_path(base.path(), empty.path().string() + ":" + on_path.dir().string()), on_path.program());
}

TEST_F(ExiftoolPath, SearchesTheEnvironmentsPathByDefault) {
  const char* path = std::getenv("PATH");
  // The machine decides what is found, so two calls are compared and both may find nothing. An
  // unset PATH gives a null pointer, which must not be turned into a std::string, hence the empty
  // text.
  EXPECT_EQ(exiftool_path(base.path()), exiftool_path(base.path(), path ? path : ""));
}

TEST_F(ExiftoolPath, UsesThePathWhenTheVendoredProgramCannotBeMadeExecutable) {
  // Only the owner (or root) may change a file's mode, so a user who does not
  // own the non-executable vendored file falls back to the PATH.
  make_vendored(fs::perms(0644));
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the check to a user who does not own the file";
  // The other user must be able to enter each folder on the way to the files; otherwise the
  // lookups would fail for a reason this test is not about.
  for (const fs::path& dir : {base.path(), on_path.dir()}) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms(0755));
    // The recursive walk lists what is inside `dir` but not `dir` itself, so it is opened
    // separately.
    fs::permissions(dir, fs::perms(0755));
  }
  fs::permissions(on_path.program(), fs::perms(0755));
  // Giving up root cannot be undone, so a child does it while the parent keeps its rights for the
  // checks that follow.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first, because after setuid the process may no longer do it. Status
    // 2 marks a failed switch of user, 1 a wrong result. The child leaves by _exit, which skips
    // the exit handlers and buffered output inherited from the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(exiftool_path(base.path(), on_path.dir().string()) == on_path.program() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << WEXITSTATUS(status);
  // The unchanged mode confirms that the child could not alter the file and really took the
  // fallback.
  EXPECT_EQ(mode_of(vendored_in(base.path())), fs::perms(0644));
}

// --- reading exiftool's JSON ---------------------------------------------------

struct JsonCase {
  const char* what;
  std::string out;
  std::string array;   // parse_exiftool_json, dumped
  std::string object;  // first_exiftool_object, dumped
};

// Bad input gives empty results, not exceptions. An object at the top level is not wrapped into an
// array. For [7, {"ISO": 100}] the array is kept whole, but the object is empty, because the first
// element counts and not the first object found.
const JsonCase JSON_CASES[] = {
    {"two objects, members in printed order", R"([{"SourceFile":"a","Model":"Z","ISO":100},{"SourceFile":"b"}])",
     R"([{"SourceFile":"a","Model":"Z","ISO":100},{"SourceFile":"b"}])", R"({"SourceFile":"a","Model":"Z","ISO":100})"},
    {"blank", " \n\t", "[]", "{}"},
    {"nothing", "", "[]", "{}"},
    {"an empty array", "[]", "[]", "{}"},
    {"not JSON", "Error: File not found", "[]", "{}"},
    {"cut off", R"([{"SourceFile": "x")", "[]", "{}"},
    {"an object, not an array", R"({"ISO": 100})", "[]", "{}"},
    {"a first element that is no object", R"([7, {"ISO": 100}])", R"([7,{"ISO":100}])", "{}"},
    {"bytes that are not UTF-8", "[{\"Model\": \"\xff\"}]", "[]", "{}"},
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.what; }

class ExiftoolJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ExiftoolJson, GivesTheArrayAndItsFirstObjectOrEmptyOnes) {
  // Comparing printed text checks the order of the members too: a map sorted by key would print
  // ISO before Model and SourceFile.
  EXPECT_EQ(parse_exiftool_json(GetParam().out).dump(), GetParam().array);
  EXPECT_EQ(first_exiftool_object(GetParam().out).dump(), GetParam().object);
}

// The labels hold spaces, which test names may not, so the cases are numbered.
INSTANTIATE_TEST_SUITE_P(Cases, ExiftoolJson, ::testing::ValuesIn(JSON_CASES),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// --- exiftool_arg_line --------------------------------------------------------

struct ArgCase {
  // `line` is the text for the argument file, without the line feed that ends it there.
  const char* what;
  std::string arg;
  std::string line;
};

// Control bytes, a leading hash or space, and an empty argument call for the "#[CSTR]" form.
// Quotes alone do not, but within that form quotes and backslashes are escaped as well: a
// backslash before a quote becomes three backslashes and the quote. The escape byte 1b is kept raw
// even there.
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
  // This text equals none of the expected outputs, so a caller that forgot to check for the
  // program would fail, not pass.
  const auto et = test::installed_exiftool();
  if (!et) return "(exiftool is not installed)";
  TempDir dir;
  // The argument stands on a line of the file, not on the command line, so exiftool's own reading
  // of such lines is what gets tested.
  write_file(dir / "echo.args", "-echo\n" + line);
  return run_process({et->string(), "-@", (dir / "echo.args").string()}, {}, std::chrono::seconds(60)).out;
}

// exiftool itself reads every written line back as the very same argument.
TEST_P(ArgLine, ExiftoolReadsTheArgumentBackUnchanged) {
  const ArgCase& c = GetParam();
  if (!test::installed_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  // The added line feed is the one -echo prints after its text. Any trimmed space or carriage
  // return would show up as a difference.
  EXPECT_EQ(echoed(c.line), c.arg + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgLine, ::testing::ValuesIn(ARG_CASES),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Inside a "#[CSTR]" line exiftool keeps a backslash before "$" and "@",
// escaped or not, so such an argument has no faithful line.
TEST(ArgLineUnwritable, DollarOrAtSignWhereCEscapesAreNeeded) {
  for (const std::string arg : {"/card/a\n$b.jpg", "/card/a\n@b.jpg", "#@x", " $x"})
    EXPECT_EQ(exiftool_arg_line(arg), std::nullopt) << arg;
  if (!test::installed_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  // The bare dollar sign comes back with a backslash that was not sent, and the escaped at sign
  // below keeps the one it was given. Neither spelling yields the sign alone.
  EXPECT_EQ(echoed("#[CSTR]/card/a\\n$b.jpg"), "/card/a\n\\$b.jpg\n");
  EXPECT_EQ(echoed("#[CSTR]/card/a\\n\\@b.jpg"), "/card/a\n\\@b.jpg\n");
}

// --- file names in a real batch ----------------------------------------------

class OddNamesInABatch : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests may use *et without a
  // check.
  void SetUp() override {
    et = test::installed_exiftool();
    if (!et) GTEST_SKIP() << "exiftool is not installed";
  }

  // The image is written first, since the tag is then added to the existing file. Each photo gets
  // the same date, so one expected value serves for them all.
  fs::path dated_jpeg(const std::string& name) {
    const fs::path file = dir / name;
    test::write_tiny_jpeg(file);
    test::write_exif_tags(file, {"-DateTimeOriginal=2026:05:15 23:45:12"});
    return file;
  }

  std::optional<fs::path> et;
  TempDir dir;
};

TEST_F(OddNamesInABatch, EachWritableNameGetsItsDate) {
  std::vector<fs::path> files;
  // The name without a faithful line must stay last: the checks below leave out the final entry.
  for (const char* name : {"IMG\n0001.JPG", "Día 1 ñ \"foto\".jpg", "tab\there\r.jpg", "back\\slash.jpg",
                           "$dollar@at.jpg", "line\n$dollar.jpg"})
    files.push_back(dated_jpeg(name));
  const auto dates = detail::read_exif_dates(*et, files);

  // Six files give five dates: the unwritable name is left out and does not stop the batch for the
  // others.
  ASSERT_EQ(dates.size(), files.size() - 1);  // the last name has no faithful argument line
  for (std::size_t i = 0; i + 1 < files.size(); ++i) {
    // The key is the path as it was passed in, with its raw line breaks, not the escaped form.
    // Asserting first also keeps at() from throwing on a missing entry.
    ASSERT_TRUE(dates.contains(files[i].string())) << files[i];
    EXPECT_EQ(dates.at(files[i].string()), make_datetime({2026, 5, 15, 23, 45, 12}));
  }
}

// Were these names split at their line breaks, exiftool would copy a file to
// "evil" (-o) or write an "evil" output file beside each photo (-w).
TEST_F(OddNamesInABatch, NamesHoldingOptionsDoNotChangeWhatExiftoolDoes) {
  const fs::path plain = dated_jpeg("a.jpg");
  const fs::path writer = dated_jpeg("x\n-w\nevil");
  // Split at its line breaks, this would read as a path ending in "x", then -o, then the path of
  // "evil". It stands first in the batch, before the two real photos.
  const fs::path copier = dir / ("x\n-o\n" + (dir / "evil").string());  // names no file
  const auto dates = detail::read_exif_dates(*et, {copier, plain, writer});

  using ::testing::Key, ::testing::UnorderedElementsAre;
  // The writer's name is read as one path and gets its date; the copier has none because there is
  // no such file.
  EXPECT_THAT(dates, UnorderedElementsAre(Key(plain.string()), Key(writer.string())));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  // The folder holds exactly the two photos made above, so no copy or output file was written
  // beside them.
  EXPECT_THAT(left, UnorderedElementsAre(plain, writer));
}

}  // namespace
}  // namespace quenlix
