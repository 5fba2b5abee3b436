#include "app/services/quit_on_signal.h"

#include "core/preview/preview_loader.h"
#include "core/process/process.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/temp_dir.h"

#include <QTest>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Signal {
  const char* name;
  int number;
};

const Signal SIGNALS[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

class EachSignal : public ::testing::TestWithParam<Signal> {};

TEST_P(EachSignal, RunsTheQuitOnTheUiThread) {
  int quits = 0;
  Qt::HANDLE quit_thread = nullptr;
  {
    const QuitOnSignal quit_on_signal([&] {
      ++quits;
      quit_thread = QThread::currentThreadId();
    });
    // Sent from another thread, since a signal may land on any of them.
    std::thread([number = GetParam().number] { ::kill(::getpid(), number); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits > 0; }, 10'000));
  }
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(quit_thread, QThread::currentThreadId());
}

TEST_P(EachSignal, ASecondOneEndsTheProgramAtOnce) {
  const int number = GetParam().number;
  const auto signal_twice = [number] {
    const QuitOnSignal quit_on_signal([] {});
    ::raise(number);
    ::raise(number);
    std::exit(0);
  };
  EXPECT_EXIT(signal_twice(), ::testing::KilledBySignal(number), "");
}

// The stand-in for main() owns a preview loader whose exiftool processes, as
// the real one does, keep running at end of input; a signal must end it
// through the normal exit path, where each is told to quit.
TEST_P(EachSignal, EndsTheProgramThroughItsNormalExitPath) {
  test::TempDir temp_root;
  test::FakeExiftool fake(test::stay_open_script(":", ":", test::AT_END_KEEP_RUNNING));
  auto program = PersistentProcess::start({QUENLIX_QUIT_PROBE, fake.program().string(), temp_root.path().string()});
  ASSERT_TRUE(program);
  ASSERT_TRUE(test::eventually([&] { return test::started_pids(fake.dir()).size() == WORKERS; }));
  ::kill(program->pid(), GetParam().number);
  ASSERT_TRUE(program->wait_for_exit(30s));
  std::string last;
  EXPECT_EQ(program->read_until_line(last, [](std::string_view line) { return line == "exited normally\n"; }, 1 << 20,
                                     5s),
            PersistentProcess::ReadEnd::found);
  EXPECT_EQ(test::count_lines(fake.dir() / "quit.log", "quit"), std::size_t{WORKERS});
  const auto pids = test::started_pids(fake.dir());
  EXPECT_TRUE(test::eventually(
      [&] { return std::none_of(pids.begin(), pids.end(), test::process_alive); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Signals, EachSignal, ::testing::ValuesIn(SIGNALS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix
