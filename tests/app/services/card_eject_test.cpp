// Ejecting a card with fake udisksctl, gio and diskutil scripts on a search
// path the test gives: what each is asked, what a failing or hanging tool
// leaves in the log line, and that nothing runs before the card is let go.

#include "app/services/card_eject.h"

#include "tests/support/fake_stay_open.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <gmock/gmock.h>
#include <mutex>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Neither has to exist: the fake tools only log the text they are given.
const fs::path CARD = "/media/ana/EOS_DIGITAL";
const std::string DEVICE = "/dev/sdb1";

// The letting go and the fake tools write to the same calls.log, so a single list shows both what
// ran and in which order.
class CardEjectTest : public ::testing::Test {
 protected:
  // A fake tool in the fake search path: it logs its name and arguments to
  // calls.log, then runs `body` (shell).
  void add_tool(const std::string& name, const std::string& body = "exit 0") {
    const fs::path tool = dir / "bin" / name;
    // The call is logged before the body runs, so a tool that fails or hangs still leaves its
    // line. Appending keeps the lines of successive calls, and "$*" joins the arguments with
    // spaces into one line.
    write_file(tool, "#!/bin/sh\necho \"" + name + " $*\" >> \"" + calls_log().string() + "\"\n" + body + "\n");
    fs::permissions(tool, fs::perms::owner_all);
  }
  fs::path calls_log() const { return dir / "calls.log"; }
  std::vector<std::string> calls() const { return lines_of(calls_log()); }
  // The search path holds only this test's folder, so a real udisksctl or gio on the machine is
  // not found and no real card is touched.
  EjectSetup setup(EjectTools tools = EjectTools::udisks_or_gio) const {
    return {tools, (dir / "bin").string(), 2s};
  }

  // Ejects through a CardEject, letting go first (logged as "let go"), and
  // waits for its result.
  EjectResult eject(const EjectSetup& with, const std::string& device = DEVICE) {
    CardEject ejecting(with);
    std::mutex mutex;
    std::optional<EjectResult> result;
    // If a tool ran before the card was let go, its line could not follow "let go" in the log, and
    // the exact lists in the tests would not match.
    ejecting.eject(
        CARD, device, [this](std::stop_token) { write_file(calls_log(), "let go\n"); },
        [&](const EjectResult& r) {
          // The result can arrive on another thread while this one polls for it, so both sides
          // take the lock.
          std::lock_guard hold(mutex);
          result = r;
        });
    EXPECT_TRUE(eventually([&] {
      std::lock_guard hold(mutex);
      return result.has_value();
    }));
    std::lock_guard hold(mutex);
    // If no result came in time, the expectation above has already failed the test; the default
    // only spares callers an empty optional.
    return result.value_or(EjectResult{});
  }

  TempDir dir;
};

TEST_F(CardEjectTest, UdisksctlUnmountsThenPowersOffTheDeviceAfterTheCardIsLetGo) {
  add_tool("udisksctl");
  // gio is installed too, so its absence from the calls shows that udisksctl is preferred when
  // both are there.
  add_tool("gio");
  const EjectResult result = eject(setup());
  EXPECT_TRUE(result.ejected);
  EXPECT_THAT(calls(), ElementsAre("let go", "udisksctl unmount -b /dev/sdb1", "udisksctl power-off -b /dev/sdb1"));
  EXPECT_EQ(eject_line(result), QStringLiteral("⏏ Tarjeta expulsada: ya podés sacarla."));
}

TEST_F(CardEjectTest, WithoutUdisksctlGioEjectsTheMountPoint) {
  add_tool("gio");
  EXPECT_TRUE(eject(setup()).ejected);
  EXPECT_THAT(calls(), ElementsAre("let go", "gio mount -e /media/ana/EOS_DIGITAL"));
}

TEST_F(CardEjectTest, OnMacDiskutilEjectsTheMountPoint) {
  add_tool("diskutil");
  // Present as a decoy: the diskutil choice must not reach for it.
  add_tool("udisksctl");
  EXPECT_TRUE(eject(setup(EjectTools::diskutil)).ejected);
  EXPECT_THAT(calls(), ElementsAre("let go", "diskutil eject /media/ana/EOS_DIGITAL"));
}

TEST_F(CardEjectTest, WithNeitherToolNothingRunsAndAskingAgainIsNoUse) {
  // The folder exists but is empty, so what is missing is the tools, not the search path.
  fs::create_directories(dir / "bin");
  const EjectResult result = eject(setup());
  EXPECT_FALSE(result.ejected);
  EXPECT_TRUE(result.no_tool);
  EXPECT_EQ(eject_line(result), QStringLiteral("⚠ No pude expulsar la tarjeta: no encontré udisksctl ni gio."));
  EXPECT_THAT(calls(), IsEmpty()) << "not even the letting go";
}

TEST_F(CardEjectTest, UdisksctlWithoutADeviceFallsToGio) {
  add_tool("udisksctl");
  add_tool("gio");
  // udisksctl is asked by device, so with an empty device it is passed over although installed;
  // gio needs only the mount point.
  EXPECT_TRUE(eject(setup(), "").ejected);
  EXPECT_THAT(calls(), ElementsAre("let go", "gio mount -e /media/ana/EOS_DIGITAL"));
}

TEST_F(CardEjectTest, AFailingUnmountGivesTheToolsFirstLineAndNoPowerOff) {
  add_tool("udisksctl",
           "echo 'Error unmounting /dev/sdb1: GDBus.Error:org.freedesktop.UDisks2.Error.DeviceBusy: target is busy' >&2\n"
           "echo 'second line' >&2\nexit 1");
  const EjectResult result = eject(setup());
  EXPECT_FALSE(result.ejected);
  // A tool that was found but failed is told apart from having no tool at all.
  EXPECT_FALSE(result.no_tool);
  EXPECT_EQ(eject_line(result),
            QStringLiteral("⚠ No pude expulsar la tarjeta: Error unmounting /dev/sdb1: "
                           "GDBus.Error:org.freedesktop.UDisks2.Error.DeviceBusy: target is busy"));
  EXPECT_THAT(calls(), ElementsAre("let go", "udisksctl unmount -b /dev/sdb1"));
}

TEST_F(CardEjectTest, APowerOffThatFailsAfterTheUnmountStillLeavesTheCardSafeToPull) {
  // For "unmount" no branch matches and the script ends with success; only "power-off" exits with
  // 1.
  add_tool("udisksctl", R"(case "$1" in power-off) echo 'Error powering off drive' >&2; exit 1 ;; esac)");
  EXPECT_TRUE(eject(setup()).ejected);
}

TEST_F(CardEjectTest, AToolThatHangsIsKilledAtTheTimeOut) {
  // With exec, sleep takes the place of the shell, so the kill hits the hanging process itself and
  // leaves no child behind.
  add_tool("gio", "exec sleep 600");
  EjectSetup quick = setup();
  quick.timeout = 300ms;
  const EjectResult result = eject(quick);
  EXPECT_FALSE(result.ejected);
  // The 300 ms limit is shown as 1 s, not as 0 s.
  EXPECT_EQ(eject_line(result), QStringLiteral("⚠ No pude expulsar la tarjeta: gio no respondió en 1 s."));
}

TEST_F(CardEjectTest, GoingAwayStopsAToolThatHangs) {
  add_tool("udisksctl", "exec sleep 600");
  // Declared outside the block, so it is still alive when the callback writes to it during the
  // destructor.
  std::atomic<bool> answered{false};
  {
    EjectSetup patient = setup();
    // Far longer than the test's own waits, so the tool can only be ended by the destructor, not
    // by the time-out.
    patient.timeout = 600s;
    CardEject ejecting(patient);
    ejecting.eject(CARD, DEVICE, {}, [&](const EjectResult& result) { answered = !result.ejected; });
    // Leaving the block before the tool has started would not test the killing. One line is
    // enough, because no letting-go function was given and none is logged.
    ASSERT_TRUE(eventually([&] { return calls().size() == 1; }));
  }  // returns once the tool is killed
  // The callback has been called, with a failed result, by the time the destructor returns.
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace quenlix::test
