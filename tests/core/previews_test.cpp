/*
 * Exercises the extraction of embedded previews over two roads: a persistent exiftool process that
 * takes requests on its standard input, and single runs of the program. Most tests put a shell
 * script in exiftool's place, let the code under test start it, and then read the logs it leaves
 * in its folder to check starts, requests and quits. The script must be installed before a daemon
 * is constructed, because the constructor starts the process. The last tests write previews into
 * raw templates with an installed exiftool and are skipped where that is absent.
 */
#include "core/previews.h"

#include "core/exiftool.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpegs.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <thread>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::count_lines;
using testing::lines_of;
using testing::process_alive;
using testing::stay_open_script;

// With "-@ -" exiftool reads further arguments from its standard input, which is how requests
// reach the running process; what follows -common_args holds for each of them.
const std::string START_ARGS = "-stay_open True -@ - -common_args -charset filename=utf8";

// The size is passed along because JPEG data contains zero bytes, at which a plain C string would
// end.
std::string base64_of(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// A fake whose every answer is the JSON object `members` (shell text, may use
// $tag and $path), followed by `terminator` and a line feed.
std::string answering(std::string_view members, std::string_view terminator = "{ready}") {
  // The raw string keeps each \" for the shell, which turns it into a plain quote and expands $tag
  // and $JPEG_B64 on the way. The members become part of printf's format, so a percent sign in
  // them would be read as a conversion. The terminator goes through %s in single quotes instead,
  // so its blanks and carriage returns arrive unchanged.
  return R"(printf "[{\"SourceFile\":\"%s\",)" + std::string(members) + R"(}]\n" "$path")" +
         "\nprintf '%s\\n' '" + std::string(terminator) + "'";
}

// A test JPEG the fakes hand out as $JPEG_B64 (read from jpeg.b64).
class FakeDaemonTest : public ::testing::Test {
 protected:
  // Builds the fake from two scripts: `respond` answers a request to the persistent process,
  // `one_shot` handles a single run, where ":" prints nothing. The JPEG is stored twice, as Base64
  // because a shell variable cannot hold zero bytes, and as plain bytes for a script to cat. The
  // script reads these files only when it runs, so writing them after the fake is made is early
  // enough.
  void install(std::string_view respond, std::string_view one_shot = ":") {
    fake = std::make_unique<testing::FakeExiftool>(
        "JPEG_B64=$(cat \"$(dirname \"$0\")/jpeg.b64\")\n" + stay_open_script(respond, one_shot));
    testing::write_file(fake->dir() / "jpeg.b64", base64_of(jpeg));
    testing::write_file(fake->dir() / "jpeg.bin", jpeg);
  }
  fs::path log(const char* name) const { return fake->dir() / name; }
  // Each request ends with one -execute line, so counting those lines counts the requests.
  std::size_t exchanges() const { return count_lines(log("requests.log"), "-execute"); }

  const std::string jpeg = testing::marked_jpeg(64, 48);
  testing::TempDir photos;
  // Built from `photos`, so it must stay declared after it. No test creates this file; the fakes
  // answer without reading it.
  const fs::path raw = photos / "IMG_0001.CR2";
  std::unique_ptr<testing::FakeExiftool> fake;
};

// ---- the stay-open protocol --------------------------------------------------

TEST_F(FakeDaemonTest, StartsWithTheStayOpenArgumentsAndWritesOneArgumentPerLine) {
  install("printf '{ready}\\n'");  // blank responses: every tag is tried
  {
    ExifToolDaemon daemon(fake->program());
    const auto result = _extract_via_daemon(daemon, raw);
    EXPECT_FALSE(result.jpeg);
    EXPECT_EQ(result.orientation, 1);
  }
  const auto starts = lines_of(log("starts.log"));
  // One start for three tags: the requests share a single process.
  ASSERT_EQ(starts.size(), 1u);
  // The first word of the line is not an argument and is cut off before the comparison.
  EXPECT_EQ(starts[0].substr(starts[0].find(' ') + 1), START_ARGS);
  std::vector<std::string> expected;
  // Eight lines for each of three tags make 24, and the closing pair below brings the log to 26.
  // The comparison is exact, so the order of tags and of arguments is fixed here too.
  for (const char* tag : {"-JpgFromRaw", "-PreviewImage", "-ThumbnailImage"})
    for (const std::string& line : {std::string("-json"), std::string("-b"), std::string("-fast2"), std::string("-n"),
                                    std::string(tag), std::string("-Orientation"), raw.string(), std::string("-execute")})
      expected.push_back(line);
  expected.insert(expected.end(), {"-stay_open", "False"});  // close() at the end of the scope
  EXPECT_EQ(lines_of(log("requests.log")), expected);
  EXPECT_EQ(count_lines(log("quit.log"), "quit"), 1u);
}

class Terminator : public FakeDaemonTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Terminator, ClosesTheResponseWhateverWhiteSpaceSurroundsIt) {
  // Orientation 6 differs from the fallback of 1, so a response that was lost or cut short cannot
  // pass for a good one.
  install(answering(R"(\"$tag\":\"base64:$JPEG_B64\",\"Orientation\":6)", GetParam()));
  ExifToolDaemon daemon(fake->program());
  const auto result = _extract_via_daemon(daemon, raw);
  EXPECT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, 6);
  EXPECT_EQ(exchanges(), 1u);  // JpgFromRaw answered: no other tag is asked
}

// The line feed is added by answering(), so "{ready}\r" arrives as a line with a CR LF ending.
INSTANTIATE_TEST_SUITE_P(Variants, Terminator,
                         ::testing::Values("{ready}", "{ready}   ", "{ready}\r", "  {ready} \r", "\t{ready}"));

TEST_F(FakeDaemonTest, AResponseSplitAcrossManyWritesIsReassembled) {
  // The cuts fall inside the Base64 text, after its 40th character, and inside the terminator,
  // sent as "{rea" and "dy}". The pauses make it likely that each piece arrives in a read of its
  // own, so the reader must gather text until the whole terminator is there.
  install(R"(printf '[{"SourceFile":"%s",' "$path"; sleep 0.1
printf '"%s":"base64:' "$tag"
printf '%s' "$JPEG_B64" | head -c 40; sleep 0.1
printf '%s' "$JPEG_B64" | tail -c +41; sleep 0.1
printf '","Orientation"'; sleep 0.1
printf ':8}]\n{rea'; sleep 0.1
printf 'dy}\n')");
  ExifToolDaemon daemon(fake->program());
  const auto result = _extract_via_daemon(daemon, raw);
  EXPECT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, 8);
}

TEST_F(FakeDaemonTest, OnlyAThumbnailTakesThreeExchanges) {
  // Each answer fails differently: the first holds only white space, the second is valid Base64
  // whose decoded bytes are no JPEG. Only a check of the decoded bytes can send the search on to
  // the thumbnail.
  install(R"sh(case "$tag" in
  JpgFromRaw) printf '   \n\t\n{ready}\n' ;;
  PreviewImage) printf '[{"SourceFile":"x","PreviewImage":"base64:%s"}]\n{ready}\n' "$(printf 'not a jpeg' | base64)" ;;
  ThumbnailImage) printf '[{"SourceFile":"x","ThumbnailImage":"base64:%s"}]\n{ready}\n' "$JPEG_B64" ;;
esac)sh");
  ExifToolDaemon daemon(fake->program());
  const auto result = _extract_via_daemon(daemon, raw);
  EXPECT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, 1);  // no Orientation in the response
  EXPECT_EQ(exchanges(), 3u);
}

TEST_F(FakeDaemonTest, NoJpegUnderAnyTagGivesNothingAndOrientationOne) {
  // Garbage of every kind, one per tag: broken JSON, a value without the
  // prefix, Base64 that does not decode; then a daemon that keeps working.
  install(R"(case "$tag" in
  JpgFromRaw) printf '[{"SourceFile": oops\n{ready}\n' ;;
  PreviewImage) printf '[{"PreviewImage":"%s","Orientation":6}]\n{ready}\n' "$JPEG_B64" ;;
  ThumbnailImage) printf '[{"ThumbnailImage":"base64:/9j/@@@###","Orientation":6}]\n{ready}\n' ;;
  *) printf '{ready}\n' ;;
esac)");
  ExifToolDaemon daemon(fake->program());
  const auto result = _extract_via_daemon(daemon, raw);
  EXPECT_FALSE(result.jpeg);
  // Two of the answers carry Orientation 6, but an orientation counts only together with a JPEG,
  // so the result stays at 1.
  EXPECT_EQ(result.orientation, 1);
  EXPECT_EQ(exchanges(), 3u);
  // Bad contents are not a failure of the protocol: each answer ended with its terminator, so the
  // same process can take another request.
  EXPECT_EQ(daemon.run_json({"-b"}, raw), nlohmann::json::object());  // still answers
}

TEST_F(FakeDaemonTest, RunJsonGivesTheFirstObjectOrAnEmptyMap) {
  // The last part of the requested path picks the answer; none of these files exists.
  install(R"(case "$path" in
  */two) printf '[{"SourceFile":"a","Make":"Canon"},{"SourceFile":"b"}]\n{ready}\n' ;;
  */none) printf '[]\n{ready}\n' ;;
  */scalar) printf '[7]\n{ready}\n' ;;
  *) printf '{ready}\n' ;;
esac)");
  ExifToolDaemon daemon(fake->program());
  EXPECT_EQ(daemon.run_json({"-Make"}, photos / "two"), nlohmann::json::parse(R"({"SourceFile":"a","Make":"Canon"})"));
  EXPECT_EQ(daemon.run_json({"-Make"}, photos / "none"), nlohmann::json::object());
  // A first element that is not an object is treated like an empty array.
  EXPECT_EQ(daemon.run_json({"-Make"}, photos / "scalar"), nlohmann::json::object());
  EXPECT_EQ(daemon.run_json({"-Make"}, photos / "blank"), nlohmann::json::object());
}

struct OrientationCase {
  // Starts with its own comma, so an empty text still leaves valid JSON.
  std::string member;  // JSON text after the preview member, or empty
  int expected;
};

class OrientationValue : public FakeDaemonTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationValue, IsTheNumberOrOneWhenItCannotBeUsed) {
  install(answering(R"(\"$tag\":\"base64:$JPEG_B64\")" + GetParam().member));
  ExifToolDaemon daemon(fake->program());
  const auto result = _extract_via_daemon(daemon, raw);
  // An unusable orientation must not cost the preview, so the JPEG is required in every case
  // before the number is looked at.
  ASSERT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, GetParam().expected);
}

// A number may come as 6, as 3.0 or in quotes. Zero, -2, null, an empty text and words all end at
// 1, as does a missing member.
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
  testing::write_file(photos / "IMG_0002.JPG", jpeg);
  testing::write_file(photos / "IMG_0003.jpeg", jpeg);
  ExifToolDaemon daemon(fake->program());
  for (const char* name : {"IMG_0002.JPG", "IMG_0003.jpeg"}) {
    const auto result = _extract_via_daemon(daemon, photos / name);
    EXPECT_EQ(result.jpeg, jpeg) << name;
    // Zero lies outside the Exif values 1 to 8 and differs from the 1 given below when there is no
    // preview. The file's own orientation is not read on this road.
    EXPECT_EQ(result.orientation, 0) << name;
  }
  // A missing JPEG photo file is not handed to exiftool as a second try; the count below stays at
  // zero.
  const auto missing = _extract_via_daemon(daemon, photos / "gone.jpg");
  EXPECT_FALSE(missing.jpeg);
  EXPECT_EQ(missing.orientation, 1);
  EXPECT_EQ(exchanges(), 0u);
}

TEST_F(FakeDaemonTest, APathWithALineBreakStaysOneArgument) {
  install(answering(R"(\"$tag\":\"base64:$JPEG_B64\",\"Orientation\":3)"));
  // Sent as it is, the line feed would split this path into two arguments, and the file name would
  // be lost.
  const fs::path odd = photos / "día\nuno -execute.CR2";
  const fs::path unwritable = photos / "$HOME\n@x.CR2";
  ExifToolDaemon daemon(fake->program());
  const auto result = _extract_via_daemon(daemon, odd);
  EXPECT_EQ(result.jpeg, jpeg);
  EXPECT_EQ(result.orientation, 3);
  // In this literal "\\n" is a backslash and the letter n: the log must hold the path on one line,
  // with the line feed escaped and the #[CSTR] mark in front.
  EXPECT_EQ(count_lines(log("requests.log"), "#[CSTR]" + (photos / "día\\nuno -execute.CR2").string()), 1u);
  EXPECT_EQ(exchanges(), 1u);

  // A path that no request line can carry gets no preview and sends nothing.
  const auto refused = _extract_via_daemon(daemon, unwritable);
  EXPECT_FALSE(refused.jpeg);
  EXPECT_EQ(refused.orientation, 1);
  EXPECT_EQ(exchanges(), 1u);
}

// ---- faults of the persistent process ---------------------------------------

class DyingDaemon : public FakeDaemonTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DyingDaemon, FailsEveryExchangeFromThenOnAndReleasesTheLock) {
  install(GetParam());
  ExifToolDaemon daemon(fake->program());
  EXPECT_THROW(_extract_via_daemon(daemon, raw), DaemonFailure);
  // A second call on the same thread would hang or fail in another way if the first exception had
  // left the lock held.
  EXPECT_THROW(daemon.run_json({"-b"}, raw), DaemonFailure);  // the lock is free again
  const auto pids = testing::started_pids(fake->dir());
  // A single started process shows that the daemon does not replace a dead one by itself; a new
  // ExifToolDaemon is needed for that.
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_FALSE(process_alive(pids[0]));
  daemon.close();  // closing a dead daemon is calm
}

// The second way ends with status 0, so even a normal exit counts as a failure when no terminator
// came before it.
INSTANTIATE_TEST_SUITE_P(Ways, DyingDaemon,
                         ::testing::Values("printf '[{\"SourceFile\":\"x\",\"JpgFr'; exit 3",  // mid-response
                                           "exit 0",              // before answering
                                           "kill -9 $$"));        // killed

TEST_F(FakeDaemonTest, AnExchangeWithoutACompleteResponseInTimeKillsTheDaemon) {
  // Some output arrives at once but the terminator never does, and the script's 60 seconds far
  // outlast the limit of 300 ms. Receiving part of an answer must therefore not be enough to keep
  // the exchange alive.
  install("printf '[{\"SourceFile\":'; sleep 60");
  ExifToolDaemon daemon(fake->program(), 300ms);
  EXPECT_THROW(_extract_via_daemon(daemon, raw), DaemonFailure);
  const auto pids = testing::started_pids(fake->dir());
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_FALSE(process_alive(pids[0]));
}

TEST_F(FakeDaemonTest, CloseLetsAWillingDaemonQuit) {
  install(":");
  pid_t pid;
  {
    ExifToolDaemon daemon(fake->program());
    // Noted before close(), because the check afterwards asks the system about the process and not
    // the daemon object.
    pid = daemon.proc->pid();
    daemon.close();
    EXPECT_FALSE(process_alive(pid));
    daemon.close();  // twice is harmless
  }
  // One line only, although close() was called twice and the destructor ran after that.
  EXPECT_EQ(count_lines(log("quit.log"), "quit"), 1u);
}

TEST(ExifToolDaemonClose, KillsADaemonThatDoesNotQuit) {
  // Reads and ignores everything, "-stay_open False" included.
  testing::FakeExiftool fake(R"(echo "$$" >> "$(dirname "$0")/starts.log"
while :; do IFS= read -r line || sleep 60; done)");
  ExifToolDaemon daemon(fake.program());
  const pid_t pid = daemon.proc->pid();
  daemon.close();
  // Checked without waiting, so close() may return only once the process is gone.
  EXPECT_FALSE(process_alive(pid));
}

// ---- without a usable exiftool ----------------------------------------------

TEST(WithoutExiftool, NoPreviewAndOrientationOne) {
  testing::TempDir dir;
  testing::write_file(dir / "photo.jpg", testing::marked_jpeg(32, 32));
  testing::write_file(dir / "photo.cr2", "raw");
  EXPECT_FALSE(extract_preview_bytes(std::nullopt, dir / "photo.jpg"));  // not even a JPEG photo file
  EXPECT_FALSE(extract_preview_bytes(std::nullopt, dir / "photo.cr2"));
  // The value 1 serves both as "upright" and as the fallback, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(get_orientation(std::nullopt, dir / "photo.cr2"), 1);
}

TEST(ExiftoolThatCannotStart, BehavesAsIfItWereMissing) {
  testing::TempDir dir;
  testing::write_file(dir / "photo.cr2", "raw");
  testing::FakeExiftool fake(":");
  // Overwrites the fake with a script whose interpreter does not exist: the program file is there,
  // but the system cannot run it.
  testing::write_file(fake.program(), "#!/nonexistent/interpreter\n");
  // The constructor reports a failed start by throwing, while the two one-shot functions below
  // turn the same fault into their empty results.
  EXPECT_THROW(ExifToolDaemon{fake.program()}, DaemonFailure);
  EXPECT_FALSE(extract_preview_bytes(fake.program(), dir / "photo.cr2"));
  EXPECT_EQ(get_orientation(fake.program(), dir / "photo.cr2"), 1);
}

// ---- the one-shot road -------------------------------------------------------

TEST_F(FakeDaemonTest, OneShotExtractionTriesTagsInOrderWithItsOwnArgumentOrder) {
  // In a single run the tag is the second argument, as in "-b -PreviewImage -fast2 path", so the
  // script tests $2. JpgFromRaw yields no JPEG, PreviewImage does, and the thumbnail is never
  // asked for.
  install(":", R"(case "$2" in -PreviewImage) cat "$here/jpeg.bin" ;; *) echo "not a jpeg" ;; esac)");
  EXPECT_EQ(extract_preview_bytes(fake->program(), raw), jpeg);
  EXPECT_EQ(lines_of(log("oneshot.log")),
            (std::vector<std::string>{"-b -JpgFromRaw -fast2 " + raw.string(), "-b -PreviewImage -fast2 " + raw.string()}));

  testing::write_file(photos / "direct.JPG", jpeg);
  EXPECT_EQ(extract_preview_bytes(fake->program(), photos / "direct.JPG"), jpeg);
  EXPECT_EQ(lines_of(log("oneshot.log")).size(), 2u);  // no run for a JPEG photo file
  EXPECT_FALSE(extract_preview_bytes(fake->program(), photos / "gone.jpg"));
}

TEST_F(FakeDaemonTest, OneShotExtractionWithoutAJpegGivesNothing) {
  install(":", "printf 'junk'");
  EXPECT_FALSE(extract_preview_bytes(fake->program(), raw));
  // One run for each of the three tags: output that is not a JPEG counts as no answer, and the
  // search goes on.
  EXPECT_EQ(lines_of(log("oneshot.log")).size(), 3u);
}

struct OrientationOutput {
  std::string printed;
  int expected;
};

class GetOrientation : public FakeDaemonTest, public ::testing::WithParamInterface<OrientationOutput> {};

TEST_P(GetOrientation, ReadsTheTrimmedNumberOrGivesOne) {
  install(":", R"(cat "$here/orientation.out")");
  // Written after install(), which creates the folder it goes into. The script prints the file as
  // it is, so the blanks and the missing line feed of the cases reach the parser.
  testing::write_file(log("orientation.out"), GetParam().printed);
  EXPECT_EQ(get_orientation(fake->program(), raw), GetParam().expected);
  EXPECT_EQ(lines_of(log("oneshot.log")), (std::vector<std::string>{"-fast2 -n -s3 -Orientation " + raw.string()}));
}

// "6 8" gives 1 because the whole trimmed text must be a number; a parser that stopped at the
// first character it could not use would return 6.
INSTANTIATE_TEST_SUITE_P(Cases, GetOrientation,
                         ::testing::Values(OrientationOutput{"6\n", 6}, OrientationOutput{"  8  \n", 8},
                                           OrientationOutput{"1", 1}, OrientationOutput{"", 1},
                                           OrientationOutput{"\n", 1}, OrientationOutput{"Rotate 90 CW\n", 1},
                                           OrientationOutput{"6 8\n", 1}));

// ---- closing at exit ---------------------------------------------------------

TEST_F(FakeDaemonTest, ExitClosesADaemonBlockedInAnExchangeAndStartsNoOther) {
  // The default death-test style forks, so the child writes into this
  // test's fake folder and the parent reads what it left there.
  install("sleep 600", "echo ran >> \"$here/oneshot.ran\"");
  const fs::path dir = fake->dir();
  const auto exit_while_blocked = [&] {
    auto* daemon = new ExifToolDaemon(fake->program());  // left for exit handling to close
    // The thread is blocked in its exchange when exit begins. Closing the daemon makes that
    // exchange throw, and the thread then tries each way of starting another process while the
    // program is ending.
    std::thread([daemon, this] {
      try {
        _extract_via_daemon(*daemon, raw);
      } catch (const DaemonFailure&) {
        // What a loader worker does next: a new daemon, then the one-shot road.
        try {
          // Expected to throw without starting anything; a second process would show up in the
          // count of started ones below.
          ExifToolDaemon again(fake->program());
        } catch (const DaemonFailure&) {
        }
        // Either of these two calls would leave oneshot.ran behind if it started a process, and
        // the parent checks that the file does not exist.
        extract_preview_bytes(fake->program(), raw);
        get_orientation(fake->program(), raw);
      }
    }).detach();
    // Waits until the request is in the log, so that exit begins during the exchange and not
    // before it.
    testing::eventually([&] { return count_lines(dir / "requests.log", "-execute") == 1; });
    // std::exit runs the exit handlers and the destructors of static objects, but not those of
    // local variables, so only exit handling can close the daemon.
    std::exit(0);
  };
  EXPECT_EXIT(exit_while_blocked(), ::testing::ExitedWithCode(0), "");
  const auto pids = testing::started_pids(dir);
  ASSERT_EQ(pids.size(), 1u) << "no daemon started once exit had begun";
  // The daemon was started by the forked child, so this process cannot wait for it and asks
  // repeatedly for up to five seconds.
  EXPECT_TRUE(testing::eventually([&] { return !process_alive(pids[0]); }, 5s));
  EXPECT_FALSE(fs::exists(dir / "oneshot.ran"));
}

TEST_F(FakeDaemonTest, ExitTellsAnIdleDaemonToQuit) {
  install(":");
  const auto exit_with_daemon = [this] {
    new ExifToolDaemon(fake->program());  // left for exit handling to close
    std::exit(0);
  };
  EXPECT_EXIT(exit_with_daemon(), ::testing::ExitedWithCode(0), "");
  // The script writes this line itself, so the idle daemon was told to quit and had the time to do
  // so.
  EXPECT_EQ(count_lines(log("quit.log"), "quit"), 1u);
  const auto pids = testing::started_pids(fake->dir());
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(testing::eventually([&] { return !process_alive(pids[0]); }, 5s));
}

// ---- real formats with the real exiftool -------------------------------------

// A copy of a raw template with a JPEG written into one of its tags by
// exiftool itself, as the fixtures' README says.
class RealExiftool : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test's body from running, so the bodies may rely
  // on both paths being set.
  void SetUp() override {
    const auto et = testing::installed_exiftool();
    if (!et) GTEST_SKIP() << "exiftool is not installed";
    exiftool = *et;
    templates = fs::path(QUENLIX_FIXTURES_DIR) / "raw-templates";
    if (!fs::is_directory(templates)) GTEST_SKIP() << "raw templates not found at " << templates;
  }

  // Returns the path of the new raw file, or an empty path when the template is missing or
  // exiftool wrote nothing. Callers must check for that and skip.
  fs::path make_raw(const std::string& template_name, const std::string& tag, const std::string& preview,
                    int orientation, const std::string& out_name) {
    const fs::path src = templates / template_name;
    if (!fs::exists(src)) return {};
    // The preview goes through a file because "-TAG<=FILE" makes exiftool read the value from
    // there; a command argument could not hold its zero bytes.
    const fs::path jpg = work / "preview.jpg";
    testing::write_file(jpg, preview);
    const fs::path out = work / out_name;
    // Nikon files keep an orientation in each image directory; all must agree.
    std::vector<std::string> argv{exiftool.string(), "-q", "-m", "-" + tag + "<=" + jpg.string()};
    // The "#" makes exiftool take the value as the stored number, so 6 needs no translation from
    // words.
    for (const char* group : {"IFD0", "SubIFD", "SubIFD1"})
      argv.push_back("-" + std::string(group) + ":Orientation#=" + std::to_string(orientation));
    // With -o the result goes into a new file and the template stays as it was.
    argv.insert(argv.end(), {"-o", out.string(), src.string()});
    const auto run = run_process(argv, {}, 60s);
    fs::remove(jpg);
    return run.started && fs::exists(out) ? out : fs::path();
  }

  // A wrapper that logs every request line and hands it to the real
  // exiftool, so exchanges can be counted.
  void count_requests() {
    // The loop writes each line to the log first and then into the pipe to exiftool. IFS= and -r
    // keep blanks and backslashes as they were sent, which a #[CSTR] line depends on. After the
    // line "False" the loop ends and closes the pipe, and exiftool's answers go straight to the
    // caller.
    wrapper = std::make_unique<testing::FakeExiftool>(R"(here=$(dirname "$0")
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$here/requests.log"
  printf '%s\n' "$line"
  [ "$line" = False ] && exit 0
done | ')" + exiftool.string() + R"(' "$@")");
  }
  // Needs count_requests() first, since the wrapper is null until then.
  std::size_t exchanges() const { return count_lines(wrapper->dir() / "requests.log", "-execute"); }

  fs::path exiftool, templates;
  testing::TempDir work;
  std::unique_ptr<testing::FakeExiftool> wrapper;
};

struct RawCase {
  std::string template_name, tag, out_name;
  // The number of tags asked until one holds a JPEG. They are tried as JpgFromRaw, PreviewImage,
  // ThumbnailImage, so a file with only a PreviewImage takes 2.
  std::size_t exchanges;
};

// GoogleTest finds this function through the namespace of RawCase, so it must stay in the same
// one; without it a failure would print the raw bytes of the case.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.template_name << " with " << c.tag; }

class RealRaw : public RealExiftool, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RealRaw, ThePreviewComesOutWithItsOrientationOnBothRoads) {
  const auto& c = GetParam();
  const std::string preview = testing::marked_jpeg(320, 200);
  // Orientation 6 is not the fallback, so a value that was never read cannot pass for a right one.
  const fs::path raw = make_raw(c.template_name, c.tag, preview, 6, c.out_name);
  if (raw.empty()) GTEST_SKIP() << c.template_name << " is missing or exiftool could not write it";
  count_requests();
  {
    ExifToolDaemon daemon(wrapper->program());
    const auto result = _extract_via_daemon(daemon, raw);
    EXPECT_EQ(result.jpeg, preview);
    EXPECT_EQ(result.orientation, 6);
  }
  EXPECT_EQ(exchanges(), c.exchanges);
  // The single runs use exiftool itself and not the wrapper, so they add nothing to the request
  // log.
  EXPECT_EQ(extract_preview_bytes(exiftool, raw), preview);
  EXPECT_EQ(get_orientation(exiftool, raw), 6);
}

INSTANTIATE_TEST_SUITE_P(Templates, RealRaw,
                         ::testing::Values(RawCase{"Panasonic.rw2", "JpgFromRaw", "P1000001.RW2", 1},
                                           RawCase{"Nikon.nef", "JpgFromRaw", "DSC_0001.NEF", 1},
                                           RawCase{"CanonRaw.cr2", "PreviewImage", "IMG_0001.CR2", 2},
                                           // only a thumbnail holds a JPEG: the third exchange finds it
                                           RawCase{"CanonRaw.cr2", "ThumbnailImage", "IMG_0002.CR2", 3},
                                           // a name exiftool must read from a #[CSTR] line
                                           RawCase{"Nikon.nef", "JpgFromRaw", "año\nnuevo é.NEF", 1}));

TEST_F(RealExiftool, ARawWithoutAnyEmbeddedJpegGivesNothingAfterThreeExchanges) {
  // Used as it stands, without make_raw(), since this test needs a file in which no tag holds a
  // JPEG.
  const fs::path dng = templates / "DNG.dng";  // placeholders only
  if (!fs::exists(dng)) GTEST_SKIP() << "DNG.dng template missing";
  count_requests();
  ExifToolDaemon daemon(wrapper->program());
  const auto result = _extract_via_daemon(daemon, dng);
  EXPECT_FALSE(result.jpeg);
  EXPECT_EQ(result.orientation, 1);
  EXPECT_EQ(exchanges(), 3u);
  EXPECT_FALSE(extract_preview_bytes(exiftool, dng));
}

TEST_F(RealExiftool, AJpegPhotoFileIsItsOwnPreview) {
  const std::string photo = testing::with_orientation(testing::marked_jpeg(64, 48), 6);
  testing::write_file(work / "IMG_0003.JPG", photo);
  count_requests();
  ExifToolDaemon daemon(wrapper->program());
  const auto result = _extract_via_daemon(daemon, work / "IMG_0003.JPG");
  EXPECT_EQ(result.jpeg, photo);
  EXPECT_EQ(result.orientation, 0);
  EXPECT_EQ(exchanges(), 0u);
  // Asked directly, exiftool finds the 6 written into the photo, while the daemon's result above
  // gave 0 without looking for it.
  EXPECT_EQ(get_orientation(exiftool, work / "IMG_0003.JPG"), 6);
}

}  // namespace
}  // namespace quenlix
