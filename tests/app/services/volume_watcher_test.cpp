// VolumeWatcher: cards that come and go under the volume roots are told
// without anyone asking, also under a root that appears late and when only
// the mount table says so.

#include "app/services/volume_watcher.h"

#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class VolumeWatcherTest : public ::testing::Test {
 protected:
  // A watcher over `roots` that records every change it tells.
  void watch(std::vector<fs::path> roots, fs::path mount_table) {
    watcher = std::make_unique<VolumeWatcher>(std::move(roots), std::move(mount_table));
    QObject::connect(watcher.get(), &VolumeWatcher::cards_changed,
                     [this](const std::vector<fs::path>& in, const std::vector<fs::path>& out) {
                       arrived.insert(arrived.end(), in.begin(), in.end());
                       left.insert(left.end(), out.begin(), out.end());
                       ++changes;
                     });
  }

  // Runs the event loop until `done` holds, at most a bound far above the
  // watcher's settling time.
  static bool pump_until(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  // The events of a quiet while, to show that nothing more is told.
  static void pump_a_while() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3 * VolumeWatcher::SETTLE_MS) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  fs::path root() const { return dir / "media" / "ana"; }
  fs::path table() const { return dir / "mountinfo"; }

  // The fake mount table: the system disk and a file system at each of `points`.
  void write_table(const std::vector<fs::path>& points) const {
    std::string text = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
    int id = 60;
    for (const fs::path& point : points)
      text += std::to_string(id++) + " 28 8:17 / " + point.string() + " rw,nosuid - vfat /dev/sdb1 rw\n";
    write_file(table(), text);
  }

  TempDir dir;
  std::unique_ptr<VolumeWatcher> watcher;
  std::vector<fs::path> arrived, left;
  int changes = 0;
};

TEST_F(VolumeWatcherTest, ACardFolderThatAppearsIsToldAndSoIsItsGoing) {
  fs::create_directories(root());
  write_table({});
  watch({root()}, table());
  EXPECT_THAT(watcher->cards(), IsEmpty());

  fs::create_directories(root() / "EOS_DIGITAL" / "DCIM");
  ASSERT_TRUE(pump_until([&] { return !arrived.empty(); }));
  EXPECT_THAT(arrived, ElementsAre(root() / "EOS_DIGITAL"));
  EXPECT_THAT(watcher->cards(), ElementsAre(root() / "EOS_DIGITAL"));

  fs::remove_all(root() / "EOS_DIGITAL");
  ASSERT_TRUE(pump_until([&] { return !left.empty(); }));
  EXPECT_THAT(left, ElementsAre(root() / "EOS_DIGITAL"));
  EXPECT_THAT(watcher->cards(), IsEmpty());
  EXPECT_EQ(changes, 2);
}

TEST_F(VolumeWatcherTest, TwoCardsAtOnceAreToldTogether) {
  fs::create_directories(root());
  write_table({});
  watch({root()}, table());
  fs::create_directories(root() / "B_CARD" / "DCIM");
  fs::create_directories(root() / "A_CARD" / "DCIM");
  ASSERT_TRUE(pump_until([&] { return arrived.size() == 2; }));
  EXPECT_THAT(arrived, ElementsAre(root() / "A_CARD", root() / "B_CARD"));
  pump_a_while();
  EXPECT_EQ(changes, 1) << "one look for the burst";
}

TEST_F(VolumeWatcherTest, ARootThatDoesNotExistYetIsWatchedForFromAboveIt) {
  // Neither /media/ana nor /media: the first card ever on this machine.
  write_table({});
  watch({root(), dir / "run" / "media" / "ana"}, table());
  fs::create_directories(root());
  pump_a_while();  // the root is made alone first, as the automounter does
  fs::create_directories(root() / "NIKON" / "DCIM");
  ASSERT_TRUE(pump_until([&] { return !arrived.empty(); }));
  EXPECT_THAT(arrived, ElementsAre(root() / "NIKON"));

  // The root goes with its last card, and comes back with the next.
  fs::remove_all(dir / "media");
  ASSERT_TRUE(pump_until([&] { return !left.empty(); }));
  fs::create_directories(root() / "SONY" / "DCIM");
  ASSERT_TRUE(pump_until([&] { return arrived.size() == 2; }));
  EXPECT_EQ(arrived.back(), root() / "SONY");
}

TEST_F(VolumeWatcherTest, AMountOnAFolderThatWasThereIsToldByTheMountTable) {
  // The automounter makes the folder, then mounts the card on it: the
  // folder alone shows nothing new when the card's files appear in it.
  fs::create_directories(root() / "CARD");
  write_table({});
  watch({root()}, table());
  pump_a_while();
  fs::create_directories(root() / "CARD" / "DCIM");  // as the mount shows it
  write_table({root() / "CARD"});
  ASSERT_TRUE(pump_until([&] { return !arrived.empty(); }));
  EXPECT_THAT(arrived, ElementsAre(root() / "CARD"));

  // Unmounted: the folder stays a moment, empty.
  fs::remove(root() / "CARD" / "DCIM");
  write_table({});
  ASSERT_TRUE(pump_until([&] { return !left.empty(); }));
  EXPECT_THAT(left, ElementsAre(root() / "CARD"));
}

#ifdef __linux__
// The same through the kernel's own table and a real mount, where this test
// may mount (as root).
TEST_F(VolumeWatcherTest, ARealMountAndUnmountAreToldByTheSystemsMountTable) {
  const fs::path card_files = dir / "card_files";
  fs::create_directories(card_files / "DCIM");
  fs::create_directories(root() / "CARD");
  watch({root()}, MOUNT_TABLE);
  pump_a_while();
  if (::mount(card_files.c_str(), (root() / "CARD").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  const bool told_arrival = pump_until([&] { return !arrived.empty(); });
  ::umount2((root() / "CARD").c_str(), 0);
  ASSERT_TRUE(told_arrival);
  EXPECT_THAT(arrived, ElementsAre(root() / "CARD"));
  ASSERT_TRUE(pump_until([&] { return !left.empty(); }));
  EXPECT_THAT(left, ElementsAre(root() / "CARD"));
}
#endif

}  // namespace
}  // namespace quenlix::test
