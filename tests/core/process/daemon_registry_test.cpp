#include "core/process/daemon_registry.h"

#include "core/process/exiftool_daemon.h"
#include "core/preview/previews.h"
#include "tests/support/stay_open_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The default death-test style forks, so each child below exits in a
// process of its own; it writes into this test's fake folder, and the
// parent reads what it left there.
class AtExit : public test::StayOpenTest {};

TEST_F(AtExit, ADaemonBlockedInAnExchangeIsClosedAndNoOtherStarts) {
  install("sleep 600", "echo ran >> \"$here/oneshot.ran\"");
  const fs::path dir = fake->dir();
  const auto exit_while_blocked = [&] {
    auto* daemon = new ExifToolDaemon(fake->program());  // left for exit handling to close
    // Never joined: the thread runs until the program exits, as the workers
    // of a loader that lives as long as the program do.
    new std::thread([daemon, this] {
      try {
        extract_via_daemon(*daemon, raw, photos.path());
      } catch (const DaemonFailure&) {
        // What a loader worker does next: a new daemon, then the one-shot road.
        try {
          ExifToolDaemon again(fake->program());
        } catch (const DaemonFailure&) {
        }
        extract_preview_bytes(fake->program(), raw);
        get_orientation(fake->program(), raw);
      }
      // Stay until the process is gone, as a worker of an exiting program
      // does: a finished thread nobody joined counts as a leak under
      // ThreadSanitizer.
      std::this_thread::sleep_for(1h);
    });
    test::eventually([&] { return test::count_lines(dir / "requests.log", "-execute") == 1; });
    std::exit(0);
  };
  EXPECT_EXIT(exit_while_blocked(), ::testing::ExitedWithCode(0), "");
  const auto pids = test::started_pids(dir);
  ASSERT_EQ(pids.size(), 1u) << "no daemon started once exit had begun";
  EXPECT_TRUE(test::eventually([&] { return !test::process_alive(pids[0]); }, 5s));
  EXPECT_FALSE(fs::exists(dir / "oneshot.ran"));
}

TEST_F(AtExit, AnIdleDaemonIsToldToQuit) {
  install(":");
  const auto exit_with_daemon = [this] {
    new ExifToolDaemon(fake->program());  // left for exit handling to close
    std::exit(0);
  };
  EXPECT_EXIT(exit_with_daemon(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(test::count_lines(log("quit.log"), "quit"), 1u);
  const auto pids = test::started_pids(fake->dir());
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(test::eventually([&] { return !test::process_alive(pids[0]); }, 5s));
}

}  // namespace
}  // namespace quenlix
