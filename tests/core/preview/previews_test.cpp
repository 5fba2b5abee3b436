/*
 * Checks that a photo's preview JPEG and orientation come out right by two roads:
 * extract_via_daemon, which sends requests to a running exiftool, and extract_preview_bytes with
 * get_orientation, which start a program for the question. The fake-based tests install a shell
 * script in exiftool's place, run a road, then read the script's logs to see what was asked and
 * how often. On the daemon road a JSON listing comes first, then values are requested in tag order
 * until one is a JPEG, each passing through a file in the scratch folder. The RealExiftool tests
 * plant known JPEGs in raw templates and hold both roads to the same answer.
 */
#include "core/preview/previews.h"

#include "core/process/process.h"
#include "tests/support/fixtures.h"
#include "tests/support/stay_open_fixture.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::count_lines;
using test::lines_of;

// Tests call install before building a daemon or asking for fake->program(), because the script
// given to install decides what that program answers.
class FakeDaemonTest : public test::StayOpenTest {
 protected:
  test::TempDir scratch_dir;
  // Initialised from scratch_dir, so it has to stay declared after it: members are built in
  // declaration order.
  const fs::path scratch = scratch_dir.path();
};

// ---- the persistent road -----------------------------------------------------

TEST_F(FakeDaemonTest, ListsTheTagsWithTheOrientationThenAsksOnlyForValuesThatExist) {
  install("printf '{ready}\\n'");  // a blank listing: no value is asked for
  ExifToolDaemon daemon(fake->program());
  const auto result = extract_via_daemon(daemon, raw, scratch);
  EXPECT_FALSE(result.jpeg);
  // Orientation 1 is the fallback whenever the listing supplies no usable number, even when there
  // is no preview either.
  EXPECT_EQ(result.orientation, 1);
  EXPECT_EQ(lines_of(log("requests.log")),
            (std::vector<std::string>{"-json", "-fast2", "-n", "-JpgFromRaw", "-PreviewImage", "-ThumbnailImage",
                                      "-Orientation", raw.string(), "-execute"}));
}

TEST_F(FakeDaemonTest, AJpegUnderTheFirstTagComesAsItsBytesInTwoExchanges) {
  install(jpeg_under("JpgFromRaw", R"(,\"Orientation\":6)"));
  ExifToolDaemon daemon(fake->program());
  const auto result = extract_via_daemon(daemon, raw, scratch);
  EXPECT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, 6);
  EXPECT_EQ(exchanges(), 2u);  // the listing, then JpgFromRaw's bytes
  const auto lines = lines_of(log("requests.log"));
  // The listing request fills the first nine lines of the log: three options, three preview tags,
  // -Orientation, the path and -execute. What follows from index 9 is therefore the value request
  // alone.
  const std::vector<std::string> value_request(lines.begin() + 9, lines.end());
  EXPECT_EQ(value_request, (std::vector<std::string>{"-b", "-fast2", "-JpgFromRaw", "-w!", scratch.string() + "/%f.bin",
                                                     raw.string(), "-execute"}));
  EXPECT_TRUE(fs::is_empty(scratch)) << "the value's file is removed once read";
}

TEST_F(FakeDaemonTest, ValuesThatAreNotJpegsAreSkippedInTagOrder) {
  // The first value is exactly the 10 bytes its listing promises, so it is turned down for its
  // content and not for a wrong size. The other two tags would both deliver a good JPEG, which
  // lets the exchange count show that the search stops at the first one.
  install(test::answering_values(test::binary_member("JpgFromRaw", "10") + "," +
                               test::binary_member("PreviewImage", "$JPEG_SIZE") + "," +
                               test::binary_member("ThumbnailImage", "$JPEG_SIZE"),
                           R"(case "$tag" in
  JpgFromRaw) printf 'not a jpeg' > "$wdir/value.bin" ;;
  *) cat "$here/jpeg.bin" > "$wdir/value.bin" ;;
esac)"));
  ExifToolDaemon daemon(fake->program());
  const auto result = extract_via_daemon(daemon, raw, scratch);
  EXPECT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, 1);  // no Orientation in the listing
  EXPECT_EQ(exchanges(), 3u);        // the listing, JpgFromRaw, PreviewImage; never ThumbnailImage
}

TEST_F(FakeDaemonTest, AListingThatCannotBeUsedGivesNothingAndOrientationOne) {
  // Broken JSON, a size that is no number, a value printed as text: nothing
  // to ask for, and a daemon that keeps working.
  for (const char* listing : {R"j([{"SourceFile": oops)j", R"j([{"JpgFromRaw":"(Binary data many bytes)","Orientation":6}])j",
                              R"j([{"JpgFromRaw":"/9j/4AAQ","Orientation":6}])j"}) {
    // The listing sits inside single quotes in the shell script, which works because the JSON
    // samples hold only double quotes. It goes through %s, so printf does not interpret anything
    // in it.
    install("printf '%s\\n{ready}\\n' '" + std::string(listing) + "'");
    ExifToolDaemon daemon(fake->program());
    const auto result = extract_via_daemon(daemon, raw, scratch);
    EXPECT_FALSE(result.jpeg) << listing;
    // Two of the listings do carry Orientation 6, yet 1 is expected: without a preview to request,
    // the listed orientation is not reported.
    EXPECT_EQ(result.orientation, 1) << listing;
    // A count of one in every round relies on each install starting with an empty request log.
    EXPECT_EQ(exchanges(), 1u) << listing;
    EXPECT_TRUE(test::process_alive(daemon.proc->pid())) << listing;
  }
}

struct OrientationCase {
  // Starts with its own comma, since it is appended straight after the preview member. The
  // backslashes before the quotes are literally part of the text, as raw strings leave them in
  // place.
  std::string member;  // JSON text after the preview member, or empty
  int expected;
};

class OrientationValue : public FakeDaemonTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationValue, IsTheNumberOrOneWhenItCannotBeUsed) {
  install(jpeg_under("JpgFromRaw", GetParam().member));
  ExifToolDaemon daemon(fake->program());
  const auto result = extract_via_daemon(daemon, raw, scratch);
  // Stops here if the preview is missing, because orientation also falls back to 1 then and the
  // cases expecting 1 would pass for the wrong reason.
  ASSERT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, GetParam().expected);
}

// A number may arrive as an integer, as 3.0 or as a quoted "8". Zero, a negative, null, an empty
// string, a textual description and an absent member all become 1.
INSTANTIATE_TEST_SUITE_P(Cases, OrientationValue,
                         ::testing::Values(OrientationCase{R"(,\"Orientation\":6)", 6},
                                           OrientationCase{R"(,\"Orientation\":3.0)", 3},
                                           OrientationCase{R"(,\"Orientation\":\"8\")", 8},
                                           OrientationCase{"", 1}, OrientationCase{R"(,\"Orientation\":0)", 1},
                                           OrientationCase{R"(,\"Orientation\":\"\")", 1},
                                           OrientationCase{R"(,\"Orientation\":\"Rotate 90 CW\")", 1},
                                           OrientationCase{R"(,\"Orientation\":-2)", 1},
                                           OrientationCase{R"(,\"Orientation\":null)", 1}));

TEST_F(FakeDaemonTest, AJpegPhotoFileIsReadDirectlyWithoutARequest) {
  install("printf '{ready}\\n'");
  test::write_file(photos / "IMG_0002.JPG", jpeg);
  test::write_file(photos / "IMG_0003.jpeg", jpeg);
  ExifToolDaemon daemon(fake->program());
  for (const char* name : {"IMG_0002.JPG", "IMG_0003.jpeg"}) {
    const auto result = extract_via_daemon(daemon, photos / name, scratch);
    EXPECT_EQ(result.jpeg, jpeg) << name;
    // Zero tells the caller that no orientation was looked up, as opposed to 1, which is the
    // fallback. No listing is requested for a JPEG photo file, so none could be known here.
    EXPECT_EQ(result.orientation, 0) << name;
  }
  const auto missing = extract_via_daemon(daemon, photos / "gone.jpg", scratch);
  EXPECT_FALSE(missing.jpeg);
  // A file that cannot be read is reported with the fallback 1, so 0 appears only together with
  // returned JPEG bytes.
  EXPECT_EQ(missing.orientation, 1);
  // A .JPG that holds no JPEG gives none either, so a pair falls back to its raw.
  test::write_file(photos / "IMG_0004.JPG", "not a jpeg");
  EXPECT_FALSE(extract_via_daemon(daemon, photos / "IMG_0004.JPG", scratch).jpeg);
  EXPECT_FALSE(extract_preview_bytes(fake->program(), photos / "IMG_0004.JPG"));
  // Covers all four daemon calls above, including the missing file and the false JPEG: the
  // extension alone keeps them from reaching exiftool.
  EXPECT_EQ(exchanges(), 0u);
}

// ---- without a usable exiftool ----------------------------------------------

TEST(WithoutExiftool, AJpegIsItsOwnPreviewARawHasNoneAndOrientationIsOne) {
  test::TempDir dir;
  const std::string jpeg = test::marked_jpeg(32, 32);
  test::write_file(dir / "photo.jpg", jpeg);
  test::write_file(dir / "photo.cr2", "raw");
  // With no program given, a JPEG file can still be answered by reading it, while a raw file has
  // nothing to extract its preview.
  EXPECT_EQ(extract_preview_bytes(std::nullopt, dir / "photo.jpg"), jpeg);
  EXPECT_FALSE(extract_preview_bytes(std::nullopt, dir / "photo.cr2"));
  EXPECT_EQ(get_orientation(std::nullopt, dir / "photo.cr2"), 1);
}

TEST(ExiftoolThatCannotStart, BehavesAsIfItWereMissing) {
  test::TempDir dir;
  test::write_file(dir / "photo.cr2", "raw");
  test::FakeExiftool fake(":");
  // The program file exists but names an interpreter that does not, so the failure comes when it
  // is started, not when its path is looked up.
  test::write_file(fake.program(), "#!/nonexistent/interpreter\n");
  EXPECT_FALSE(extract_preview_bytes(fake.program(), dir / "photo.cr2"));
  EXPECT_EQ(get_orientation(fake.program(), dir / "photo.cr2"), 1);
}

// ---- the one-shot road -------------------------------------------------------

TEST_F(FakeDaemonTest, OneShotExtractionTriesTagsInOrderWithItsOwnArgumentOrder) {
  // The second script answers one-shot runs. Their arguments are -b, the tag, -fast2 and the path,
  // so $2 is the tag; the daemon script is just the no-op ":".
  install(":", R"(case "$2" in -PreviewImage) cat "$here/jpeg.bin" ;; *) echo "not a jpeg" ;; esac)");
  EXPECT_EQ(extract_preview_bytes(fake->program(), raw), jpeg);
  EXPECT_EQ(lines_of(log("oneshot.log")),
            (std::vector<std::string>{"-b -JpgFromRaw -fast2 " + raw.string(), "-b -PreviewImage -fast2 " + raw.string()}));

  test::write_file(photos / "direct.JPG", jpeg);
  EXPECT_EQ(extract_preview_bytes(fake->program(), photos / "direct.JPG"), jpeg);
  EXPECT_EQ(lines_of(log("oneshot.log")).size(), 2u);  // no run for a JPEG photo file
  EXPECT_FALSE(extract_preview_bytes(fake->program(), photos / "gone.jpg"));
}

TEST_F(FakeDaemonTest, OneShotExtractionWithoutAJpegGivesNothing) {
  install(":", "printf 'junk'");
  EXPECT_FALSE(extract_preview_bytes(fake->program(), raw));
  // One run for each of the three preview tags, after which the search gives up.
  EXPECT_EQ(lines_of(log("oneshot.log")).size(), 3u);
}

struct OrientationOutput {
  std::string printed;
  int expected;
};

class GetOrientation : public FakeDaemonTest, public ::testing::WithParamInterface<OrientationOutput> {};

TEST_P(GetOrientation, ReadsTheTrimmedNumberOrGivesOne) {
  install(":", R"(cat "$here/orientation.out")");
  // The output is kept in a file that the script cats, so leading blanks, missing newlines and
  // empty output reach get_orientation exactly as written, with no shell quoting in between.
  test::write_file(log("orientation.out"), GetParam().printed);
  EXPECT_EQ(get_orientation(fake->program(), raw), GetParam().expected);
  // A single run is expected for every case, so unusable output leads to 1 without a second
  // attempt.
  EXPECT_EQ(lines_of(log("oneshot.log")), (std::vector<std::string>{"-fast2 -n -s3 -Orientation " + raw.string()}));
}

// Surrounding blanks are trimmed, but what remains must be one number as a whole: "  8  " gives 8,
// while "6 8" gives 1 and not 6.
INSTANTIATE_TEST_SUITE_P(Cases, GetOrientation,
                         ::testing::Values(OrientationOutput{"6\n", 6}, OrientationOutput{"  8  \n", 8},
                                           OrientationOutput{"1", 1}, OrientationOutput{"", 1},
                                           OrientationOutput{"\n", 1}, OrientationOutput{"Rotate 90 CW\n", 1},
                                           OrientationOutput{"6 8\n", 1}));

// ---- real formats with the real exiftool -------------------------------------

// A copy of a raw template with a JPEG written into one of its tags by
// exiftool itself, as the fixtures' README says.
class RealExiftool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto et = test::installed_exiftool();
    // Skipping in SetUp also keeps the test body from running, so tests can rely on exiftool being
    // set.
    if (!et) GTEST_SKIP() << "exiftool is not installed";
    exiftool = *et;
  }

  // Returns the path of the new raw file, or an empty path when none was produced; callers must
  // check for that before using it.
  fs::path make_raw(const std::string& template_name, const std::string& tag, const std::string& preview,
                    int orientation, const std::string& out_name) {
    const fs::path src = templates / template_name;
    const fs::path jpg = work / "preview.jpg";
    test::write_file(jpg, preview);
    const fs::path out = work / out_name;
    // Nikon files keep an orientation in each image directory; all must agree.
    std::vector<std::string> argv{exiftool.string(), "-q", "-m", "-" + tag + "<=" + jpg.string()};
    // The # suffix makes exiftool take the value as a number instead of a description such as
    // "Rotate 90 CW".
    for (const char* group : {"IFD0", "SubIFD", "SubIFD1"})
      argv.push_back(std::string("-") + group + ":Orientation#=" + std::to_string(orientation));
    // With -o the result goes to a new file and the shared template stays unchanged.
    argv.insert(argv.end(), {"-o", out.string(), src.string()});
    const auto run = run_process(argv, {}, 60s);
    // Can only go after the run, since the <= argument makes exiftool read the preview from this
    // file.
    fs::remove(jpg);
    // Success is judged by the output file being there; the exit status is not consulted.
    return run.outcome != RunOutcome::not_started && fs::exists(out) ? out : fs::path();
  }

  // A wrapper that logs every request line and hands it to the real
  // exiftool, so exchanges can be counted.
  void count_requests() {
    // IFS= and -r keep blanks and backslashes in each line intact. The line False, which ends a
    // stay-open session, is passed on before the loop exits, so the real exiftool sees it too.
    wrapper = std::make_unique<test::FakeExiftool>(R"(here=$(dirname "$0")
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$here/requests.log"
  printf '%s\n' "$line"
  [ "$line" = False ] && exit 0
done | ')" + exiftool.string() + R"(' "$@")");
  }
  // Each request ends with one -execute line, so counting those counts exchanges. count_requests
  // has to run first, as wrapper is null until then.
  std::size_t exchanges() const { return count_lines(wrapper->dir() / "requests.log", "-execute"); }

  fs::path exiftool;
  const fs::path templates = test::fixtures_dir() / "raw-templates";
  test::TempDir work;
  std::unique_ptr<test::FakeExiftool> wrapper;
};

struct RawCase {
  std::string template_name, tag, out_name;
  // Expected requests on the daemon road, the listing included.
  std::size_t exchanges;
};

// GoogleTest finds this by argument type and uses it to name the failing case; without it the
// parameter would be shown as raw bytes.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.template_name << " with " << c.tag; }

class RealRaw : public RealExiftool, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RealRaw, ThePreviewComesOutWithItsOrientationOnBothRoads) {
  const auto& c = GetParam();
  REQUIRE_FIXTURE(templates / c.template_name);
  const std::string preview = test::marked_jpeg(320, 200);
  const fs::path raw = make_raw(c.template_name, c.tag, preview, 6, c.out_name);
  ASSERT_FALSE(raw.empty()) << "exiftool could not write a preview into " << c.template_name;
  count_requests();
  {
    // The inner block ends the daemon before its requests are counted and the one-shot road is
    // tried.
    ExifToolDaemon daemon(wrapper->program());
    fs::create_directory(work / "scratch");
    const auto result = extract_via_daemon(daemon, raw, work / "scratch");
    EXPECT_EQ(result.jpeg, preview);
    EXPECT_EQ(result.orientation, 6);
  }
  EXPECT_EQ(exchanges(), c.exchanges);
  // Uses the real program directly, so the wrapper plays no part in the one-shot answers.
  EXPECT_EQ(extract_preview_bytes(exiftool, raw), preview);
  EXPECT_EQ(get_orientation(exiftool, raw), 6);
}

// Two exchanges are enough whichever tag holds the JPEG, because the listing shows which values
// exist. The last name contains a line break, which would split the path in two in a protocol of
// one argument per line.
INSTANTIATE_TEST_SUITE_P(Templates, RealRaw,
                         ::testing::Values(RawCase{"Panasonic.rw2", "JpgFromRaw", "P1000001.RW2", 2},
                                           RawCase{"Nikon.nef", "JpgFromRaw", "DSC_0001.NEF", 2},
                                           RawCase{"CanonRaw.cr2", "PreviewImage", "IMG_0001.CR2", 2},
                                           // only a thumbnail holds a JPEG: the listing names it alone
                                           RawCase{"CanonRaw.cr2", "ThumbnailImage", "IMG_0002.CR2", 2},
                                           // a name exiftool must read from a #[CSTR] line
                                           RawCase{"Nikon.nef", "JpgFromRaw", "año\nnuevo é.NEF", 2}));

TEST_F(RealExiftool, ARawWithoutAnyEmbeddedJpegGivesNothingAfterTheListing) {
  const fs::path dng = templates / "DNG.dng";  // placeholders only
  REQUIRE_FIXTURE(dng);
  count_requests();
  ExifToolDaemon daemon(wrapper->program());
  const auto result = extract_via_daemon(daemon, dng, work.path());
  EXPECT_FALSE(result.jpeg);
  EXPECT_EQ(result.orientation, 1);
  EXPECT_EQ(exchanges(), 1u);  // exiftool lists no value for the placeholders
  // The one-shot road has no listing to warn it off, yet must reach the same answer.
  EXPECT_FALSE(extract_preview_bytes(exiftool, dng));
}

TEST_F(RealExiftool, EveryFixtureGivesTheSameBytesAndOrientationOnBothRoads) {
  // The one-shot road prints each value's raw bytes, as exiftool stores
  // them: the persistent road must hand over exactly those.
  std::size_t files = 0;
  for (const char* folder : {"camera-samples", "raw-templates"}) {
    REQUIRE_FIXTURE(test::fixtures_dir() / folder);
    for (const auto& entry : fs::directory_iterator(test::fixtures_dir() / folder)) {
      // The folders also hold notes in Markdown, which are no photos.
      if (entry.path().extension() == ".md") continue;
      ++files;
      ExifToolDaemon daemon(exiftool);
      const auto result = extract_via_daemon(daemon, entry.path(), work.path());
      // Compares optionals, so a file for which neither road finds a JPEG counts as agreement.
      EXPECT_EQ(result.jpeg, extract_preview_bytes(exiftool, entry.path())) << entry.path();
      // Orientation is compared only where the daemon road looked it up: 0 marks a JPEG photo
      // file, and without a preview the value is merely the fallback.
      if (result.jpeg && result.orientation != 0) {
        EXPECT_EQ(result.orientation, get_orientation(exiftool, entry.path())) << entry.path();
      }
      // The same folder serves as scratch for every file, so a leftover value would show up here
      // at the file that caused it.
      EXPECT_TRUE(fs::is_empty(work.path())) << entry.path();
    }
  }
  // Keeps the test from passing on nearly empty folders, where the loop would compare little or
  // nothing.
  EXPECT_GE(files, 10u);
}

TEST_F(RealExiftool, AJpegPhotoFileIsItsOwnPreview) {
  const std::string photo = test::with_orientation(test::marked_jpeg(64, 48), 6);
  test::write_file(work / "IMG_0003.JPG", photo);
  count_requests();
  ExifToolDaemon daemon(wrapper->program());
  const auto result = extract_via_daemon(daemon, work / "IMG_0003.JPG", work.path());
  // The bytes come back unchanged, with the orientation tag still inside them.
  EXPECT_EQ(result.jpeg, photo);
  EXPECT_EQ(result.orientation, 0);
  EXPECT_EQ(exchanges(), 0u);
  // The file does carry orientation 6, so the 0 above means "not looked up" and not "absent";
  // get_orientation runs exiftool even for a JPEG.
  EXPECT_EQ(get_orientation(exiftool, work / "IMG_0003.JPG"), 6);
}

}  // namespace
}  // namespace quenlix
