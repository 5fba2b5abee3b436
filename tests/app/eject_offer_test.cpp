// The main window's "⏏ Expulsar la tarjeta": offered after a clean run from
// a mounted card and while nothing the photographer started reads it; one
// click ejects it with the system's tool (fake scripts here, on a search
// path the test gives), and the log says how that went.

#include "app/eject_offer.h"

#include "app/viewer/culling_viewer.h"
#include "core/base/mount_table.h"
#include "core/copy/copy_outcome.h"
#include "tests/app/card_builder.h"
#include "tests/support/fake_stay_open.h"

#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <gmock/gmock.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString EJECTED = QStringLiteral("⏏ Tarjeta expulsada: ya podés sacarla.");

CopyStats copied(int n) {
  CopyStats stats;
  stats.total = stats.copiados = stats.verificados = n;
  return stats;
}

CopyOutcome clean() {
  OutcomeTally tally(3);
  tally.add({copied(3)});
  return tally.outcome(false, {});
}

class EjectOfferTest : public CardWindowTest {
 protected:
  EjectOfferTest() {
    options.mount_table = dir / "mountinfo";
    options.eject = {EjectTools::udisks_or_gio, (dir / "bin").string(), 5s};
    fs::create_directories(dir / "bin");
  }

  // The fake mount table: the system disk, and the card when `card_mounted`.
  void write_table(bool card_mounted) {
    std::string text = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
    if (card_mounted) text += "61 28 8:17 / " + (volumes_root() / "CANON").string() + " rw - vfat /dev/sdz1 rw\n";
    write_file(dir / "mountinfo", text);
  }

  // A fake tool on the search path that logs its name and arguments, then runs `body`.
  void add_tool(const std::string& name, const std::string& body = "exit 0") {
    const fs::path tool = dir / "bin" / name;
    write_file(tool, "#!/bin/sh\necho \"" + name + " $*\" >> \"" + (dir / "calls.log").string() + "\"\n" + body + "\n");
    fs::permissions(tool, fs::perms::owner_all);
  }
  std::vector<std::string> calls() const { return lines_of(dir / "calls.log"); }

  // A window on the mounted card CANON, with a clean run from it just ended.
  void start_after_clean_run() {
    write_table(true);
    start(TWO_JORNADAS);
    end_run(clean());
  }
  // What the end of a copy run from the card tells the window.
  void end_run(const CopyOutcome& outcome) {
    emit session().copy_runner().started(paths.front());
    emit session().copy_runner().finished(CopyStats{}, outcome);
    pump_until([] { return false; }, 100ms);  // the window's queued looks
  }

  QPushButton* eject_button() const { return window->findChild<QPushButton*>(QStringLiteral("expulsar")); }
  bool offered() const { return eject_button()->isVisibleTo(window.get()); }
  bool wait_for_log(const QString& line) {
    return pump_until([&] { return log_lines().contains(line); });
  }
};

TEST_F(EjectOfferTest, AfterACleanFastIngestOneClickUnmountsAndPowersOffTheCardsDevice) {
  write_table(true);
  add_tool("udisksctl");
  start(TWO_JORNADAS);
  EXPECT_FALSE(offered()) << "nothing copied yet";
  window->mode_fast_ingest();
  ASSERT_TRUE(wait_for_log(QStringLiteral("✅ Listo."))) << log_lines().join('\n').toStdString();
  ASSERT_TRUE(pump_until([&] { return offered(); }));
  EXPECT_EQ(eject_button()->text(), QStringLiteral("⏏ Expulsar la tarjeta"));

  eject_button()->click();
  EXPECT_FALSE(offered()) << "not twice at once";
  ASSERT_TRUE(wait_for_log(EJECTED));
  EXPECT_THAT(calls(), ElementsAre("udisksctl unmount -b /dev/sdz1", "udisksctl power-off -b /dev/sdz1"));
  EXPECT_FALSE(offered());
}

#ifdef __linux__
// The end of a day on a real mount, where the test may mount (as root), with
// the system's mount table: the card's folder is made first and mounted a
// moment later, as the system does; the card is then listed and selected by
// itself, a Fast Ingest from it ends clean, and one click ejects it (the fake
// gio unmounts it for real), after which it leaves the list.
TEST_F(EjectOfferTest, ARealCardMountedWhileOpenIsSelectedCopiedAndEjectedWithOneClick) {
  const fs::path content = dir / "card_content";
  make_card(content, TWO_JORNADAS);
  const fs::path point = volumes_root() / "EOS_DIGITAL";
  fs::create_directories(point);
  options.mount_table = MOUNT_TABLE;
  add_tool("gio", "umount \"$3\"");
  MainWindow& w = make_window();
  dest_entry()->setText(to_qstring(dir / "archivo"));
  if (::mount(content.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  struct Detach {  // whatever happens, nothing stays mounted
    const fs::path& point;
    ~Detach() { ::umount2(point.c_str(), MNT_DETACH); }
  } detach{point};

  ASSERT_TRUE(pump_until([&] { return w.card_var() == to_qstring(point); })) << log_lines().join('\n').toStdString();
  ASSERT_TRUE(wait_for_log(QStringLiteral("💾 Tarjeta conectada: EOS_DIGITAL · 5 fotos, la última del 15/05.")));
  w.mode_fast_ingest();
  ASSERT_TRUE(wait_for_log(QStringLiteral("✅ Listo."))) << log_lines().join('\n').toStdString();
  ASSERT_TRUE(pump_until([&] { return offered(); }));

  eject_button()->click();
  ASSERT_TRUE(wait_for_log(EJECTED)) << log_lines().join('\n').toStdString();
  EXPECT_THAT(calls(), ElementsAre("gio mount -e " + point.string()));
  EXPECT_FALSE(is_mount_point(point));
  EXPECT_TRUE(pump_until([&] { return card_combo()->count() == 0; })) << "an ejected card leaves the list";
  EXPECT_FALSE(offered());
}
#endif

struct OutcomeCase {
  const char* name;
  std::function<CopyOutcome()> outcome;
  bool offered;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class EjectAfterOutcome : public EjectOfferTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(EjectAfterOutcome, IsOfferedOnlyWhenTheRunEndedClean) {
  write_table(true);
  start(TWO_JORNADAS);
  end_run(GetParam().outcome());
  EXPECT_EQ(offered(), GetParam().offered);
}

CopyStats with_error(CopyStats stats, const fs::path& photo) {
  stats.errores.push_back(photo.filename().string() + ": la copia no coincide con la tarjeta");
  stats.error_photos.push_back(photo);
  return stats;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, EjectAfterOutcome,
    ::testing::Values(
        OutcomeCase{"clean", [] { return clean(); }, true},
        OutcomeCase{"a_verification_error",
                    [] {
                      OutcomeTally tally(3);
                      CopyStats stats = with_error(copied(2), "/card/IMG_0003.JPG");
                      tally.add({stats});
                      return tally.outcome(false, {});
                    },
                    false},
        OutcomeCase{"a_read_error",
                    [] {
                      OutcomeTally tally(3);
                      tally.add({copied(3)});
                      return tally.outcome(false, CardScan{true, {}});
                    },
                    false},
        OutcomeCase{"cancelled",
                    [] {
                      OutcomeTally tally(3);
                      tally.add({copied(1)});
                      return tally.outcome(true, {});
                    },
                    false},
        OutcomeCase{"an_error_on_the_backup_only",
                    [] {
                      OutcomeTally tally(3);
                      tally.add({copied(3), with_error(copied(2), "/card/IMG_0003.JPG")});
                      return tally.outcome(false, {});
                    },
                    false},
        OutcomeCase{"the_card_stopped_answering",
                    [] {
                      OutcomeTally tally(3);
                      CopyStats stats = copied(1);
                      stats.card_stopped_after = 1;
                      tally.add({stats});
                      return tally.outcome(false, {});
                    },
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EjectOfferTest, AFolderThatIsNoMountedCardIsNotOffered) {
  write_table(false);
  start(TWO_JORNADAS);
  end_run(clean());
  EXPECT_FALSE(offered());
}

TEST_F(EjectOfferTest, NotOfferedWhileARunOrAViewerUsesTheCardAndOfferedAgainAfter) {
  start_after_clean_run();
  ASSERT_TRUE(offered());

  session().set_busy(true);
  EXPECT_FALSE(offered()) << "a run under way";
  session().set_busy(false);
  EXPECT_TRUE(offered());

  const Jornada jornada{{PhotoFile{paths.front(), {}, 0, DateSource::mtime}}};
  CullingViewer* viewer = open_viewer(window.get(), session(), jornada, [] { return QString(); }, archive);
  ASSERT_TRUE(pump_until([&] { return !offered(); })) << "a viewer on the card's photos";
  viewer->close();
  EXPECT_TRUE(pump_until([&] { return offered(); }));
}

TEST_F(EjectOfferTest, ACardThatLeavesTakesTheOfferWithIt) {
  start_after_clean_run();
  ASSERT_TRUE(offered());
  fs::remove_all(card);
  EXPECT_TRUE(pump_until([&] { return !offered(); }));
}

TEST_F(EjectOfferTest, AFailedEjectSaysWhyAndIsOfferedAgain) {
  add_tool("udisksctl", "echo 'Error unmounting /dev/sdz1: target is busy' >&2; exit 1");
  start_after_clean_run();
  eject_button()->click();
  ASSERT_TRUE(wait_for_log(QStringLiteral("⚠ No pude expulsar la tarjeta: Error unmounting /dev/sdz1: target is busy")));
  EXPECT_TRUE(pump_until([&] { return offered(); }));
}

TEST_F(EjectOfferTest, WithoutAnyToolTheLogSaysSoAndTheButtonIsNeverOfferedAgain) {
  start_after_clean_run();
  eject_button()->click();
  ASSERT_TRUE(wait_for_log(QStringLiteral("⚠ No pude expulsar la tarjeta: no encontré udisksctl ni gio.")));
  end_run(clean());
  EXPECT_FALSE(offered());
  EXPECT_THAT(calls(), IsEmpty());
}

}  // namespace
}  // namespace quenlix::test
