/*
 * Runs real programs such as sh, cat and sleep through run_process, PersistentProcess and
 * start_detached, then checks what comes back and which processes remain. The one-shot tests cover
 * arguments, both pipes, time out, stop request and output limits; the persistent ones hold a
 * conversation with a child that stays open. Two parameterised groups run one scenario against
 * several owners, each given as a function in a table: one kills the owner and looks for its
 * child, the other closes the owner while its child is slow to die. Tests that end in
 * expect_no_children need this process to have no other child at that moment.
 */
#include "core/process/process.h"
#include "core/process/spawn.h"

#include "core/process/exiftool_daemon.h"
#include "core/info/photo_info_worker.h"
#include "tests/support/endless_answer.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/slow_to_die.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// No child of this test process is left unreaped, once the process layer's
// reaping thread has had its moment (a killed child is reaped there). Looks
// without reaping anything itself.
void expect_no_children() {
  EXPECT_TRUE(test::eventually([] {
    siginfo_t info{};
    // A result of 0 means that a child still exists, ended or not; -1 with ECHILD means there is
    // none at all. A child still running therefore fails this check just as an unreaped one does.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
  })) << "a child is left unreaped";
}

TEST(RunProcess, PassesArgumentsVerbatimWithoutShell) {
  // printf reuses its format for each further argument, so five arguments give five pieces closed
  // by a bar. A shell in between would expand $HOME, strip the quotes and split at the semicolon.
  const auto r = run_process({"printf", "%s|", "a b", "$HOME", "'q'", "-n", "; rm -rf /"}, {}, 5s);
  ASSERT_EQ(r.outcome, RunOutcome::finished);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "a b|$HOME|'q'|-n|; rm -rf /|");
  expect_no_children();
}

// The input is far larger than a pipe holds. If all of it were written before any output was read,
// cat would block on its full output, stop reading, and both sides would wait for each other until
// the time out.
TEST(RunProcess, TensOfMegabytesBothWaysDoNotDeadlock) {
  std::string input(24 * 1024 * 1024, 'x');
  // Marks the start of each 4096-byte block with a letter: 'a' at 0, 'b' at 4096, and 'a' again at
  // 26 * 4096. In a run of nothing but x, blocks that were swapped would go unnoticed.
  for (std::size_t i = 0; i < input.size(); i += 4096) input[i] = static_cast<char>('a' + (i / 4096) % 26);
  const auto echoed = run_process({"cat"}, input, 60s);
  ASSERT_EQ(echoed.outcome, RunOutcome::finished);
  EXPECT_EQ(echoed.out.size(), input.size());
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 24 MiB.
  EXPECT_TRUE(echoed.out == input);

  const auto big = run_process({"head", "-c", "40000000", "/dev/zero"}, {}, 60s);
  EXPECT_EQ(big.out.size(), 40000000u);
  // An empty string would pass this check too, so it proves something only together with the size
  // above. The bytes being zero also shows that output is not cut at a NUL.
  EXPECT_EQ(big.out.find_first_not_of('\0'), std::string::npos);
  expect_no_children();
}

TEST(RunProcess, ErrorOutputDiscardedOrCaptured) {
  const std::vector<std::string> argv{"sh", "-c", "echo out; echo err >&2; exit 3"};
  const auto discarded = run_process(argv, {}, 5s);
  EXPECT_EQ(discarded.out, "out\n");
  EXPECT_EQ(discarded.err, "");
  EXPECT_EQ(discarded.exit_code, 3);
  const auto captured = run_process(argv, {}, 5s, StderrMode::capture);
  EXPECT_EQ(captured.out, "out\n");
  EXPECT_EQ(captured.err, "err\n");
}

// The background sleep inherits the shell's output pipe. If only the shell were killed, that pipe
// would stay open for the rest of the 30 seconds and a reader waiting for its end would hang. What
// was printed before the time out is still returned.
TEST(RunProcess, TimeOutKillsAndReapsTheChildAndWhatItStarted) {
  const auto r = run_process({"sh", "-c", "echo started; sleep 30 & sleep 30"}, {}, 300ms);
  EXPECT_EQ(r.outcome, RunOutcome::timed_out);
  EXPECT_EQ(r.out, "started\n");
  expect_no_children();
}

TEST(RunProcess, AStopRequestKillsAndReapsTheChildAndWhatItStarted) {
  test::TempDir dir;
  // The script touches this file after its echo, so once it exists the text is already in the pipe
  // and the stop cannot come before it.
  const auto flag = dir / "running";
  std::stop_source stop;
  std::jthread stopper([&] {
    // The result is not looked at: if the file never appears, the stop is requested all the same
    // and the checks on the output fail instead.
    test::eventually([&] { return std::filesystem::exists(flag); });
    stop.request_stop();
  });
  // The 60 second limit is far off, so an early end comes from the token, and the outcome must
  // tell it apart from timed_out.
  const auto r = run_process({"sh", "-c", "echo started; touch '" + flag.string() + "'; sleep 30 & sleep 30"}, {},
                             60s, StderrMode::discard, stop.get_token());
  EXPECT_EQ(r.outcome, RunOutcome::stopped);
  EXPECT_FALSE(r.finished());
  EXPECT_EQ(r.out, "started\n");
  expect_no_children();
}

TEST(RunProcess, AStopRequestedBeforehandStartsNothing) {
  std::stop_source stop;
  stop.request_stop();
  test::TempDir dir;
  // The program would leave a file behind if it ran even briefly, which the outcome alone could
  // not show.
  const auto r = run_process({"touch", (dir / "ran").string()}, {}, 5s, StderrMode::discard, stop.get_token());
  EXPECT_EQ(r.outcome, RunOutcome::stopped);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// Covers three ways to fail before anything runs: no such file, a file without execute permission,
// and an empty argument list. They share the outcome not_started, and input meant for the missing
// program does no harm.
TEST(RunProcess, ProgramThatCannotStartIsACleanResult) {
  const auto missing = run_process({"/nonexistent/quenlix-no-such-program"}, "input", 5s);
  EXPECT_EQ(missing.outcome, RunOutcome::not_started);
  EXPECT_TRUE(missing.out.empty());

  test::TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\necho hi\n");
  EXPECT_EQ(run_process({(dir / "not-executable").string()}, {}, 5s).outcome, RunOutcome::not_started);
  EXPECT_EQ(run_process({}, {}, 5s).outcome, RunOutcome::not_started);
  expect_no_children();
}

TEST(RunProcess, ChildInheritsNoDescriptorOfOurs) {
  test::TempDir dir;
  test::write_file(dir / "f", "x");
  // Opened without close-on-exec, as a library on another thread might.
  const int leaky = ::open((dir / "f").c_str(), O_RDONLY);
  // Numbers 0 to 2 are open in the child in any case, so the leaked one has to be above them to be
  // recognised. If it were inherited, its number would be a further line of the listing.
  ASSERT_GE(leaky, 3);
  const auto r = run_process({"sh", "-c", "ls /proc/$$/fd"}, {}, 5s);
  ::close(leaky);
  EXPECT_EQ(r.out, "0\n1\n2\n") << "descriptors open in the child: " << r.out;
}

// The shell exits without reading, so most of the 8 MiB is still unwritten when the pipe loses its
// reader. Writing then raises SIGPIPE, which by default would end this test process. The unread
// input does not count as a failure: the child's own exit code is reported.
TEST(RunProcess, ChildThatDiesWithInputPendingDoesNotKillUs) {
  const std::string input(8 * 1024 * 1024, 'y');
  const auto r = run_process({"sh", "-c", "exit 0"}, input, 5s);
  EXPECT_EQ(r.outcome, RunOutcome::finished);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(RunProcess, OutputPastItsLimitOrBeginningOtherwiseIsRefusedAsItComes) {
  const std::vector<std::string> endless{"sh", "-c", std::string(test::ENDLESS_LINE)};
  // The last argument pairs the largest output size with the bytes the output must begin with;
  // empty bytes ask for nothing. The check below leaves 100,000 bytes of slack, since reading goes
  // in chunks and may overshoot the limit.
  const auto too_long = run_process(endless, {}, 60s, StderrMode::discard, {}, {1'000'000, {}});
  EXPECT_EQ(too_long.outcome, RunOutcome::refused);
  EXPECT_LT(too_long.out.size(), 1'100'000u) << "reading stopped soon after the limit";

  // SIZE_MAX takes the size limit out of play, so only the wrong beginning can cause the refusal.
  const auto wrong_start = run_process(endless, {}, 60s, StderrMode::discard, {}, {SIZE_MAX, "\xFF\xD8\xFF"});
  EXPECT_EQ(wrong_start.outcome, RunOutcome::refused);
  EXPECT_LT(wrong_start.out.size(), 100'000u) << "refused at its first bytes";

  // The braces send the endless output to the error stream, leaving standard output empty. The
  // limit has to act on the captured error text alone.
  const auto noisy = run_process({"sh", "-c", "{ " + std::string(test::ENDLESS_LINE) + "; } >&2"}, {}, 60s,
                                 StderrMode::capture, {}, {1'000'000, {}});
  EXPECT_EQ(noisy.outcome, RunOutcome::refused) << "captured error output is held to the limit too";

  // Three bytes and the nine of " and more" make 12, exactly the limit: output that reaches the
  // limit without passing it is accepted.
  const auto fits = run_process({"printf", "\377\330\377 and more"}, {}, 5s, StderrMode::discard, {},
                                {12, "\xFF\xD8\xFF"});
  EXPECT_EQ(fits.outcome, RunOutcome::finished);
  EXPECT_EQ(fits.out, "\xFF\xD8\xFF and more");
  expect_no_children();
}

using ReadEnd = PersistentProcess::ReadEnd;

// Accepts the line "end", with or without its line feed.
bool is_end(std::string_view line) { return line == "end\n" || line == "end"; }

// 1,048,576 bytes, more than the children read with it ever print, so that the size limit plays no
// part in those tests.
constexpr std::size_t ROOMY = 1 << 20;

// One write holds three answers, and the child may deliver them in a single chunk. Each read
// returns the text before its "end", drops that line and leaves the rest for the next read:
// "first\nsecond\n", then "third\n", then "last\n". The string is replaced on each call, not
// appended to.
TEST(PersistentProcess, ReadsUpToTheLastLineAndKeepsWhatFollowsForTheNextRead) {
  auto p = PersistentProcess::start({"cat"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->write("first\nsecond\nend\nthird\nend\nlast\nend"));
  // cat exits at the end of its input. That end is what lets the final "end", which has no line
  // feed, pass for a whole line, and what makes the fourth read report ended.
  p->close_input();
  std::string text;
  EXPECT_EQ(p->read_until_line(text, is_end, ROOMY), ReadEnd::found);
  EXPECT_EQ(text, "first\nsecond\n");
  EXPECT_EQ(p->read_until_line(text, is_end, ROOMY), ReadEnd::found);
  EXPECT_EQ(text, "third\n");
  EXPECT_EQ(p->read_until_line(text, is_end, ROOMY), ReadEnd::found) << "the output's last line lacks its line feed";
  EXPECT_EQ(text, "last\n");
  EXPECT_EQ(p->read_until_line(text, is_end, ROOMY), ReadEnd::ended);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(p->wait_for_exit(5s));
  EXPECT_FALSE(p->write("late\n"));
  // Destroyed before the check, so that it covers whatever destruction leaves behind.
  p.reset();
  expect_no_children();
}

TEST(PersistentProcess, ReadingStopsAtTheTimeOutOrPastTheLargestSize) {
  auto p = PersistentProcess::start({"cat"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->write("no last line yet\n"));
  std::string text;
  // The text received so far is handed over even though no last line was found.
  EXPECT_EQ(p->read_until_line(text, is_end, ROOMY, 100ms), ReadEnd::timed_out);
  EXPECT_EQ(text, "no last line yet\n");

  // Prints one line of 3,000,000 letters and then "end". The limit is passed in the middle of that
  // line, so the size has to be checked while a line is still incomplete, and the "end" must not
  // be reached.
  auto big = PersistentProcess::start({"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' a; echo; echo end"});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->read_until_line(text, is_end, 1'000'000, 10s), ReadEnd::too_long);
  EXPECT_GT(text.size(), 1'000'000u);
  EXPECT_LT(text.size(), 1'500'000u) << "reading stopped soon after the largest size, not at the end";
}

TEST(PersistentProcess, KillEndsAHungChildAndUnblocksItsReader) {
  auto p = PersistentProcess::start({"sleep", "30"});
  ASSERT_TRUE(p);
  // False here means still running after 100 ms, so the later end is the work of kill and not of
  // the program itself.
  EXPECT_FALSE(p->wait_for_exit(100ms));
  p->kill();
  p->kill();  // twice is harmless
  std::string text;
  EXPECT_EQ(p->read_until_line(text, is_end, ROOMY), ReadEnd::ended);
  EXPECT_FALSE(p->write("x\n")) << "the pipe of a dead child is broken, not a SIGPIPE";
  p.reset();
  expect_no_children();
}

// sleep never reads its input, so the pipe fills up long before 4 MiB are in. Without its own time
// out the write would block for as long as the child lives.
TEST(PersistentProcess, WriteTimesOutWhenTheChildStopsReading) {
  auto p = PersistentProcess::start({"sleep", "30"});
  ASSERT_TRUE(p);
  const std::string lots(4 * 1024 * 1024, 'z');
  EXPECT_FALSE(p->write(lots, 200ms));
}

TEST(PersistentProcess, ProgramThatCannotStartGivesNothing) {
  EXPECT_EQ(PersistentProcess::start({"/nonexistent/quenlix-no-such-program"}), nullptr);
  expect_no_children();
}

// ---- no child outlives this program ------------------------------------------

TEST(PersistentProcess, OutlivesTheThreadThatStartedIt) {
  std::unique_ptr<PersistentProcess> p;
  // The starting thread is joined before the child is used, so whatever happens at that thread's
  // end has already been set in motion.
  std::thread([&] { p = PersistentProcess::start({"cat"}); }).join();
  ASSERT_TRUE(p);
  // A parent-death signal tied to that thread would have killed it by now.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(p->write("still here\nend\n"));
  std::string text;
  EXPECT_EQ(p->read_until_line(text, is_end, ROOMY, 5s), ReadEnd::found);
  EXPECT_EQ(text, "still here\n");
}

// A child that writes its pid to the file named by its argument and then
// runs on for ten minutes, as a hung exiftool would.
struct Owner {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Runs in the death test's child process and must not return: it starts argv through one kind of
  // owner and ends by SIGKILL.
  void (*start_child_and_die)(const std::vector<std::string>& argv, const fs::path& pid_file);
};

// Kills this process (the death test's child) once the child is running.
void die_when_started(const fs::path& pid_file) {
  // Waits for a line and not merely for the file, because the shell creates the file before echo
  // writes to it. SIGKILL then lets no destructor or exit handler run, so the child cannot be
  // ended by ordinary cleanup.
  test::eventually([&] { return !test::lines_of(pid_file).empty(); });
  ::raise(SIGKILL);
}

class ChildOfAKilledOwner : public ::testing::TestWithParam<Owner> {};

TEST_P(ChildOfAKilledOwner, EndsWithIt) {
  test::TempDir dir;
  const fs::path script = dir / "hang";
  // exec keeps the process id, so the number written to the file is also that of the sleep that
  // follows.
  test::write_file(script, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 600\n");
  fs::permissions(script, fs::perms::owner_all);
  const fs::path pid_file = dir / "pid";
  EXPECT_EXIT(GetParam().start_child_and_die({script.string(), pid_file.string()}, pid_file),
              ::testing::KilledBySignal(SIGKILL), "");
  const auto pid = test::lines_of(pid_file);
  ASSERT_EQ(pid.size(), 1u);
  // The program is a grandchild of this process and cannot be waited for, so it is looked up by
  // its id.
  EXPECT_TRUE(test::eventually([&] { return !test::process_alive(std::stoi(pid[0])); }, 10s));
}

#ifndef __APPLE__
// An editor handed the user's photos: its own session, nothing of ours, and
// no child of ours, so neither a kill of our process group nor our end
// reaches it.
TEST(StartDetached, RunsInASessionOfItsOwnOnTheNullDeviceAsNoChildOfOurs) {
  test::TempDir dir;
  const fs::path script = dir / "editor";
  // The lines are written to a ".part" file and renamed, so once the final name exists it holds
  // all four: the process id and the targets of descriptors 0, 1 and 2.
  test::write_file(script,
                   "#!/bin/sh\nfds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                   "{ echo $$; echo \"$fds\"; } > \"$1.part\" && mv \"$1.part\" \"$1\"\nexec sleep 600\n");
  fs::permissions(script, fs::perms::owner_all);
  const fs::path out = dir / "out";
  ASSERT_TRUE(start_detached({script.string(), out.string()}));
  ASSERT_TRUE(test::eventually([&] { return fs::exists(out); }, 10s));
  const auto lines = test::lines_of(out);
  ASSERT_EQ(lines.size(), 4u);
  const pid_t pid = std::stoi(lines[0]);
  EXPECT_EQ(lines[1], "/dev/null");
  EXPECT_EQ(lines[2], "/dev/null");
  EXPECT_EQ(lines[3], "/dev/null");
  EXPECT_NE(::getsid(pid), ::getsid(0));
  // waitpid fails with ECHILD for a process that is not a child of the caller, even while it is
  // running.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ::kill(pid, SIGKILL);

  // A program that is missing is reported to the caller, although the process that would have run
  // it is no child of ours.
  EXPECT_FALSE(start_detached({(dir / "missing").string()}));
  EXPECT_FALSE(start_detached({}));
  // A positive result would be the id of a dead child nobody had reaped; -1 means there are no
  // children.
  EXPECT_LE(::waitpid(-1, nullptr, WNOHANG), 0) << "every go-between is reaped";
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Children, ChildOfAKilledOwner,
    ::testing::Values(
        Owner{"OneShotRunInProgress",
              [](const std::vector<std::string>& argv, const fs::path& pid_file) {
                // run_process blocks this thread until the child ends, so the kill has to come
                // from another one. SIGKILL ends the whole process whichever thread raises it.
                std::jthread killer([&] { die_when_started(pid_file); });
                run_process(argv, {}, 600s);
              }},
        Owner{"PersistentChild",
              [](const std::vector<std::string>& argv, const fs::path& pid_file) {
                const auto p = PersistentProcess::start(argv);
                die_when_started(pid_file);
              }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a child slow to die delays no owner -------------------------------------

#ifdef QUENLIX_SLOW_EXIT_TRACER

struct SlowOwner {
  const char* name;
  // Starts the fake through the owner, calls `held` once the fake runs and
  // is held, then closes or destroys the owner.
  void (*start_and_close)(const test::FakeExiftool& fake, const std::function<void()>& held);
};

class ChildSlowToDie : public ::testing::TestWithParam<SlowOwner> {};

// The order of the checks matters. The child must still be alive just after its owner has closed,
// since an owner that waited would return only after the death; only then is the child given time
// to die and be reaped.
TEST_P(ChildSlowToDie, LetsItsOwnerCloseAtOnceAndIsReapedAfterwards) {
  const test::FakeExiftool fake(test::slow_to_die_script());
  pid_t pid = -1;
  GetParam().start_and_close(fake, [&] { pid = test::held_fake_pid(fake.dir()); });
  ASSERT_GT(pid, 0) << "the fake never ran";
  EXPECT_TRUE(test::process_alive(pid)) << "the owner waited for its child to die";
  EXPECT_TRUE(test::eventually([&] { return test::reaped_already(pid); },
                                  std::chrono::seconds(4 * test::SLOW_DEATH_SECONDS)))
      << "the child was never reaped";
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ChildSlowToDie,
    ::testing::Values(
        SlowOwner{"PersistentProcessDestroyed",
                  [](const test::FakeExiftool& fake, const std::function<void()>& held) {
                    auto process = PersistentProcess::start({fake.program().string()});
                    ASSERT_TRUE(process);
                    held();
                  }},
        SlowOwner{"PersistentProcessKilledWhileBeingRead",
                  [](const test::FakeExiftool& fake, const std::function<void()>& held) {
                    auto process = PersistentProcess::start({fake.program().string()});
                    ASSERT_TRUE(process);
                    held();
                    // Declared after process, so it is joined before process is destroyed. The
                    // kill may come before or during the read, and both must give ended.
                    std::jthread reader([&] {
                      std::string text;
                      EXPECT_EQ(process->read_until_line(text, is_end, ROOMY), ReadEnd::ended);
                      EXPECT_FALSE(process->write("late\n"));
                    });
                    process->kill();
                  }},
        SlowOwner{"OneShotRunStopped",
                  [](const test::FakeExiftool& fake, const std::function<void()>& held) {
                    std::stop_source stop;
                    // held() has to run on a second thread, as run_process does not return while
                    // the fake lives. The join at the end of the scope makes sure the pid is
                    // stored before the test looks at it.
                    std::jthread stopper([&] {
                      held();
                      stop.request_stop();
                    });
                    EXPECT_TRUE(run_process({fake.program().string()}, {}, 600s, StderrMode::discard,
                                            stop.get_token())
                                    .outcome == RunOutcome::stopped);
                  }},
        SlowOwner{"ExifToolDaemonClosed",
                  [](const test::FakeExiftool& fake, const std::function<void()>& held) {
                    ExifToolDaemon daemon(fake.program());
                    held();
                    // The destructor still runs afterwards, on a daemon that is already closed,
                    // and must not wait either.
                    daemon.close();
                  }},
        SlowOwner{"PhotoInfoWorkerDestroyed",
                  [](const test::FakeExiftool& fake, const std::function<void()>& held) {
                    PhotoInfoWorker worker(fake.locator());
                    // Called before any request, so this case relies on the worker starting its
                    // program unasked.
                    held();
                    // Left waiting for an answer that never comes.
                    worker.request("/card/DCIM/IMG_0001.CR3", [](PhotoInfo) {});
                    std::this_thread::sleep_for(100ms);  // time to send it, mostly; either way it must not wait
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace quenlix
