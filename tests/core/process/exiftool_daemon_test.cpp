/*
 * Runs a persistent exiftool process against a shell fake whose answers each test supplies as a
 * script, and checks the framing of exchanges, the kinds of failure and the ways of closing. The
 * fake logs its starts, requests and quits in its folder, so a test makes its calls first and then
 * reads what really reached the process. Two failures are kept apart: after a FileFailure the
 * process lives on and the next exchange is in step, after a DaemonFailure it is gone. The closing
 * tests combine process_alive with quit.log to tell a process that quit when told from one that
 * was killed.
 */
#include "core/process/exiftool_daemon.h"

#include "tests/support/endless_answer.h"
#include "tests/support/stay_open_fixture.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::answering;
using test::count_lines;
using test::lines_of;
using test::process_alive;
using Json = nlohmann::ordered_json;

class Daemon : public test::StayOpenTest {};

// ---- the stay-open protocol --------------------------------------------------

TEST_F(Daemon, StartsWithTheStayOpenArgumentsAndWritesOneArgumentPerLine) {
  install(answering(R"(\"Make\":\"Canon\")"));
  {
    // The inner scope matters: its end destroys the daemon, which sends the two closing lines and
    // lets the fake log its quit. Read before that, requests.log would lack its last two entries
    // and quit.log its line.
    ExifToolDaemon daemon(fake->program());
    EXPECT_EQ(daemon.run_json({"-b", "-Make"}, raw), Json::parse(R"({"SourceFile":")" + raw.string() + R"(","Make":"Canon"})"));
  }
  const auto starts = lines_of(log("starts.log"));
  ASSERT_EQ(starts.size(), 1u);
  // The first word of a start line is the process id, so the comparison begins after the first
  // space. For "123 -stay_open True" find gives 3 and the text from 4 on is kept.
  EXPECT_EQ(starts[0].substr(starts[0].find(' ') + 1), "-stay_open True -@ - -common_args -charset filename=utf8");
  // The order is part of the protocol: exiftool runs the arguments gathered so far when it reads
  // -execute, so the path has to come before it.
  EXPECT_EQ(lines_of(log("requests.log")),
            (std::vector<std::string>{"-json", "-b", "-Make", raw.string(), "-execute",
                                      "-stay_open", "False"}));  // close() at the end of the scope
  EXPECT_EQ(count_lines(log("quit.log"), "quit"), 1u);
}

// The parameter is the closing line that the fake prints after its JSON.
class Terminator : public Daemon, public ::testing::WithParamInterface<std::string> {};

TEST_P(Terminator, ClosesTheResponseWhateverWhiteSpaceSurroundsIt) {
  install(answering(R"(\"Orientation\":6)", GetParam()));
  ExifToolDaemon daemon(fake->program());
  EXPECT_EQ(daemon.run_json({"-Orientation"}, raw).value("Orientation", 0), 6);
  // Were part of the first closing line left in the buffer, it would be taken for the start of
  // this answer.
  EXPECT_EQ(daemon.run_json({"-Orientation"}, raw).value("Orientation", 0), 6) << "the next exchange is in step";
}

INSTANTIATE_TEST_SUITE_P(Variants, Terminator,
                         ::testing::Values("{ready}", "{ready}   ", "{ready}\r", "  {ready} \r", "\t{ready}"));

TEST_F(Daemon, AResponseSplitAcrossManyWritesIsReassembled) {
  // The cuts fall in awkward places: inside the Base64 text after byte 40 (tail starts at byte
  // 41), between a key and its value, and inside the closing line, which comes as "{rea" and
  // "dy}". A reader that looked for the closing line in the newest piece alone would miss it.
  install(R"(printf '[{"SourceFile":"%s",' "$path"; sleep 0.1
printf '"%s":"base64:' "$tag"
printf '%s' "$JPEG_B64" | head -c 40; sleep 0.1
printf '%s' "$JPEG_B64" | tail -c +41; sleep 0.1
printf '","Orientation"'; sleep 0.1
printf ':8}]\n{rea'; sleep 0.1
printf 'dy}\n')");
  ExifToolDaemon daemon(fake->program());
  const Json map = daemon.run_json({"-b", "-JpgFromRaw"}, raw);
  EXPECT_EQ(map.value("JpgFromRaw", ""), "base64:" + test::base64_of(jpeg));
  EXPECT_EQ(map.value("Orientation", 0), 8);
}

TEST_F(Daemon, ABinaryValueComesAsTheFileOfTheAnnouncedSizeWhichIsThenRemoved) {
  install(jpeg_under("JpgFromRaw"));
  test::TempDir scratch;
  // This leftover must go before the value is asked for: with it there would be two files in the
  // folder, which is a failure in the "two values" case below.
  test::write_file(scratch / "left.bin", "from an exchange that failed");
  ExifToolDaemon daemon(fake->program());
  EXPECT_EQ(daemon.run_binary({"-b", "-JpgFromRaw"}, raw, jpeg.size(), scratch.path()), jpeg);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  EXPECT_EQ(daemon.run_binary({"-b", "-JpgFromRaw"}, raw, jpeg.size(), scratch.path()), jpeg);  // in step
}

// One way in which the value files can disagree with the announced size.
struct ValueFault {
  const char* what;
  const char* value;  // shell commands writing into $wdir
};

// GoogleTest finds this overload by argument type and prints the label instead of the raw bytes of
// the struct.
void PrintTo(const ValueFault& c, std::ostream* os) { *os << c.what; }

class DaemonValueFault : public test::StayOpenTest, public ::testing::WithParamInterface<ValueFault> {};

// The exchange ended at its ready line, so the process is still in step.
TEST_P(DaemonValueFault, IsTheFilesFailureAndTheProcessGoesOn) {
  install(test::answering_values(R"(\"Make\":\"Canon\")", GetParam().value));
  test::TempDir scratch;
  ExifToolDaemon daemon(fake->program());
  EXPECT_THROW(daemon.run_binary({"-b", "-JpgFromRaw"}, raw, jpeg.size(), scratch.path()), FileFailure);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  // This gets its own answer only if the failed exchange was read up to its ready line.
  EXPECT_EQ(daemon.run_json({"-Make"}, raw).value("Make", ""), "Canon");
}

TEST_F(Daemon, AValuePastTheLargestSizeIsNotAskedFor) {
  install(jpeg_under("JpgFromRaw"));
  test::TempDir scratch;
  ExifToolDaemon daemon(fake->program());
  EXPECT_THROW(daemon.run_binary({"-b", "-JpgFromRaw"}, raw, EXIFTOOL_VALUE_MAX + 1, scratch.path()), FileFailure);
  // The size is checked before anything is written, so the fake has seen no request.
  EXPECT_EQ(exchanges(), 0u);
}

// "garbage" goes to standard output, so no file appears in the folder. In the last case both files
// are full copies of jpeg.bin, so their number gives them away, not their size.
INSTANTIATE_TEST_SUITE_P(
    Cases, DaemonValueFault,
    ::testing::Values(ValueFault{"fewer bytes than announced", R"(head -c 20 "$here/jpeg.bin" > "$wdir/value.bin")"},
                      ValueFault{"more bytes than announced",
                                 R"(cat "$here/jpeg.bin" "$here/jpeg.bin" > "$wdir/value.bin")"},
                      ValueFault{"no value at all", "printf 'garbage\\n'"},
                      ValueFault{"two values", R"(cat "$here/jpeg.bin" > "$wdir/a.bin"; cat "$here/jpeg.bin" > "$wdir/b.bin")"}));

TEST_F(Daemon, RunJsonGivesTheFirstObjectOrAnEmptyMap) {
  // The fake chooses its answer by the file name; "blank" matches no pattern and gets a bare ready
  // line. Since each answer ends properly, even unreadable JSON gives an empty map instead of an
  // exception.
  install(R"(case "$path" in
  */two) printf '[{"SourceFile":"a","Make":"Canon"},{"SourceFile":"b"}]\n{ready}\n' ;;
  */none) printf '[]\n{ready}\n' ;;
  */scalar) printf '[7]\n{ready}\n' ;;
  */broken) printf '[{"SourceFile": oops\n{ready}\n' ;;
  */spaces) printf '   \n\t\n{ready}\n' ;;
  *) printf '{ready}\n' ;;
esac)");
  ExifToolDaemon daemon(fake->program());
  EXPECT_EQ(daemon.run_json({"-Make"}, photos / "two"), Json::parse(R"({"SourceFile":"a","Make":"Canon"})"));
  for (const char* name : {"none", "scalar", "broken", "spaces", "blank"})
    EXPECT_EQ(daemon.run_json({"-Make"}, photos / name), Json::object()) << name;
  // One exchange for "two" and five from the loop: nothing was retried, and the same process
  // served them.
  EXPECT_EQ(exchanges(), 6u);
}

TEST_F(Daemon, APathWithALineBreakStaysOneArgumentAndAnUnwritableOneSendsNothing) {
  install(answering(R"(\"Orientation\":3)"));
  ExifToolDaemon daemon(fake->program());
  const fs::path odd = photos / "día\nuno -execute.CR2";
  EXPECT_EQ(daemon.run_json({"-Orientation"}, odd).value("Orientation", 0), 3);
  // The line feed is written as a backslash and an n, which keeps the path on one request line.
  // Sent raw, it would arrive as two arguments.
  EXPECT_EQ(count_lines(log("requests.log"), "#[CSTR]" + (photos / "día\\nuno -execute.CR2").string()), 1u);
  EXPECT_EQ(exchanges(), 1u);

  // Neither a path nor an argument that no request line can carry is sent.
  EXPECT_EQ(daemon.run_json({"-Orientation"}, photos / "$HOME\n@x.CR2"), Json::object());
  EXPECT_EQ(daemon.run_json({"-Make\n$x"}, raw), Json::object());
  // Still the one exchange from the odd path: both calls gave an empty map without writing to the
  // process.
  EXPECT_EQ(exchanges(), 1u);
}

// ---- faults of the persistent process ---------------------------------------

class DyingDaemon : public Daemon, public ::testing::WithParamInterface<std::string> {};

TEST_P(DyingDaemon, FailsEveryExchangeFromThenOnAndReleasesTheLock) {
  install(GetParam());
  ExifToolDaemon daemon(fake->program());
  EXPECT_THROW(daemon.run_json({"-b", "-JpgFromRaw"}, raw), DaemonFailure);
  EXPECT_THROW(daemon.run_json({"-b"}, raw), DaemonFailure);  // the lock is free again
  const auto pids = test::started_pids(fake->dir());
  // One start means that the object does not replace a dead process; whoever wants to go on has to
  // make a new daemon.
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_FALSE(process_alive(pids[0]));
  daemon.close();  // closing a dead daemon is calm
}

INSTANTIATE_TEST_SUITE_P(Ways, DyingDaemon,
                         ::testing::Values("printf '[{\"SourceFile\":\"x\",\"JpgFr'; exit 3",  // mid-response
                                           "exit 0",              // before answering
                                           "kill -9 $$"));        // killed

TEST_F(Daemon, AnExchangeWithoutACompleteResponseInTimeKillsTheDaemon) {
  install("printf '[{\"SourceFile\":'; sleep 60");
  // The fake sends the start of an answer and then stalls for far longer than 300 ms, so having
  // received some bytes does not save the exchange.
  ExifToolDaemon daemon(fake->program(), 300ms);
  EXPECT_THROW(daemon.run_json({"-b"}, raw), DaemonFailure);
  const auto pids = test::started_pids(fake->dir());
  ASSERT_EQ(pids.size(), 1u);
  // Checked without polling: the process must already be gone when the exception reaches the
  // caller.
  EXPECT_FALSE(process_alive(pids[0]));
}

TEST_F(Daemon, AResponsePastTheLargestSizeKillsTheDaemon) {
  // About two megabytes: a Base64 run of zero bytes.
  install(R"(printf '[{"SourceFile":"%s","JpgFromRaw":"base64:' "$path"
head -c 2000000 /dev/zero | tr '\0' A
printf '"}]\n{ready}\n')");
  ExifToolDaemon roomy(fake->program(), DAEMON_EXCHANGE_TIMEOUT, 4'000'000);
  // "base64:" has 7 characters and 2,000,000 letters follow, which fits in the limit of 4,000,000.
  // The same answer breaks the limit of 1,000,000 below.
  EXPECT_EQ(roomy.run_json({"-b", "-JpgFromRaw"}, raw).value("JpgFromRaw", "").size(), 2'000'007u);
  ExifToolDaemon tight(fake->program(), DAEMON_EXCHANGE_TIMEOUT, 1'000'000);
  EXPECT_THROW(tight.run_json({"-b", "-JpgFromRaw"}, raw), DaemonFailure);
  EXPECT_FALSE(process_alive(tight.proc->pid())) << "a daemon past the largest size counts as dead";
  EXPECT_THROW(tight.run_json({"-b", "-JpgFromRaw"}, raw), DaemonFailure);
}

TEST_F(Daemon, AnAnswerThatDoesNotEndIsRefusedWhileItIsReadAndCostsLittleMemory) {
  install(std::string(test::ENDLESS_LINE));
  ExifToolDaemon daemon(fake->program());
  // A peak does not fall, so the difference taken below is the growth beyond the highest mark
  // reached before the exchange.
  const std::size_t before = test::peak_resident_bytes();
  // The time-out has to be caught before the general failure, or it would pass for the expected
  // refusal.
  try {
    daemon.run_json({"-b", "-JpgFromRaw"}, raw);
    ADD_FAILURE() << "an answer without end was taken";
  } catch (const DaemonTimeout&) {
    ADD_FAILURE() << "the answer was read until the time-out, not refused";
  } catch (const DaemonFailure&) {
  }
  EXPECT_LT(test::peak_resident_bytes() - before, test::ENDLESS_LINE_COST_MAX);
  EXPECT_FALSE(process_alive(daemon.proc->pid()));
}

TEST(DaemonStart, AProgramThatCannotStartIsADaemonFailure) {
  test::FakeExiftool fake(":");
  // Here the file exists but its interpreter does not, so running it fails at another point than
  // for the missing file below.
  test::write_file(fake.program(), "#!/nonexistent/interpreter\n");
  EXPECT_THROW(ExifToolDaemon{fake.program()}, DaemonFailure);
  EXPECT_THROW(ExifToolDaemon{fake.dir() / "missing"}, DaemonFailure);
}

// ---- closing -----------------------------------------------------------------

TEST_F(Daemon, CloseLetsAWillingDaemonQuit) {
  install(":");
  pid_t pid;
  {
    ExifToolDaemon daemon(fake->program());
    pid = daemon.proc->pid();
    daemon.close();
    EXPECT_FALSE(process_alive(pid));
    daemon.close();  // twice is harmless
  }
  // One line in total: neither the second close() nor the destructor told the process to quit
  // again.
  EXPECT_EQ(count_lines(log("quit.log"), "quit"), 1u);
}

TEST(DaemonClose, KillsADaemonThatDoesNotQuit) {
  // Reads and ignores everything, "-stay_open False" included.
  test::FakeExiftool fake(R"(echo "$$" >> "$(dirname "$0")/starts.log"
while :; do IFS= read -r line || sleep 60; done)");
  // This fake does not leave at the end of its input either: read fails, the shell sleeps and the
  // loop goes on. Closing the pipe is therefore not enough to end it.
  ExifToolDaemon daemon(fake.program());
  const pid_t pid = daemon.proc->pid();
  daemon.close();
  EXPECT_FALSE(process_alive(pid));
}

TEST_F(Daemon, CloseFromAnotherThreadEndsAnExchangeBlockedOnIt) {
  install("sleep 600");  // never answers
  ExifToolDaemon daemon(fake->program());
  // Waits until the request is logged, so that close() meets a running exchange. The thread uses
  // `daemon` by reference and is declared after it, so it is joined before the daemon is
  // destroyed.
  std::jthread closer([&] {
    test::eventually([&] { return exchanges() == 1; });
    daemon.close();
  });
  EXPECT_THROW(daemon.run_json({"-b"}, raw), DaemonFailure);
  // run_json may throw while close() is still at work, so the thread is joined before the process
  // is looked at.
  closer.join();
  EXPECT_FALSE(process_alive(daemon.proc->pid()));
}

// A daemon still working on an answer is killed, not asked to quit: one
// stuck on a failing card would otherwise hold its closer for the whole
// close wait. This fake would answer a second later and then quit when told.
TEST_F(Daemon, CloseKillsADaemonInTheMiddleOfAnAnswerInsteadOfWaitingForIt) {
  install("sleep 1; " + answering(R"(\"Make\":\"Canon\")"));
  ExifToolDaemon daemon(fake->program());
  std::jthread closer([&] {
    // The logged request shows that the fake has begun; reading() is awaited too, so that close()
    // finds the answer being read.
    test::eventually([&] { return exchanges() == 1 && daemon.proc->reading(); });
    daemon.close();
  });
  EXPECT_THROW(daemon.run_json({"-Make"}, raw), DaemonFailure);
  closer.join();
  EXPECT_FALSE(process_alive(daemon.proc->pid()));
  EXPECT_EQ(count_lines(log("quit.log"), "quit"), 0u) << "the daemon was asked to quit and waited for";
}

TEST_F(Daemon, SeveralDaemonsCloseTogether) {
  install(":");
  ExifToolDaemon first(fake->program()), second(fake->program());
  close_daemon_processes({first.proc, second.proc});
  EXPECT_FALSE(process_alive(first.proc->pid()));
  EXPECT_FALSE(process_alive(second.proc->pid()));
  // Both fakes log into the same folder, so two lines mean that each process quit when told and
  // neither was killed.
  EXPECT_EQ(count_lines(log("quit.log"), "quit"), 2u);
}

}  // namespace
}  // namespace quenlix
