// The copy runner: the busy rule, progress across the jornadas of a run,
// the Cancel button's stop between photos, and the photo-list copy with its
// follow-up.

#include "app/services/copy_runner.h"
#include "app/ui/path_text.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"
#include "tests/app/card_builder.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/held_photo.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <thread>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

using CopyRunnerTest = CardWindowTest;

// Drains the queue by hand until the run's "done", so every message the copy
// worker posted can be looked at in order. The "done"'s follow-up is left
// unrun, so the session stays busy.
struct Posted {
  // Each pair is photos done and photos in the whole run, in the order posted: {3, 7} is the third
  // photo of a run of seven, whichever jornada it belongs to.
  std::vector<std::pair<int, int>> progress;
  std::vector<std::optional<ByteProgress>> bytes;  // one per progress message
  // One entry per message, not per line. A jornada's whole block arrives as one string with line
  // breaks inside, whereas log_lines() gives the pane's text already split into lines.
  QStringList logs;
};

// Takes the messages straight off the queue in place of the window, so nothing drained here
// reaches the log pane or the progress bar. Tests that use it must look at the returned lists for
// what the worker said, and at log_lines() just for what was logged on the way into the run.
Posted drain_until_done(Session& session) {
  Posted posted;
  // A run that hangs fails its test after 20 seconds instead of blocking the whole suite. The
  // steady clock keeps that limit true even if the system time is changed meanwhile.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    // try_get returns at once when the queue is empty; the short sleep below leaves the processor
    // to the copy worker between looks.
    auto message = session.ui_queue().try_get();
    if (!message) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    switch (message->kind) {
      // Returns at the first "done" and drops its payload, so nothing that would follow the end of
      // the run takes place.
      case UiMessage::Kind::done:
        return posted;
      case UiMessage::Kind::progress:
        posted.progress.push_back({std::get<ProgressReport>(message->payload).done,
                                   std::get<ProgressReport>(message->payload).total});
        // Pushed in the same step as the pair above, so bytes[i] and progress[i] describe the same
        // message. An empty optional is kept too, or the two lists would slip apart.
        posted.bytes.push_back(std::get<ProgressReport>(message->payload).bytes);
        break;
      case UiMessage::Kind::log:
        posted.logs << std::get<QString>(message->payload);
        break;
      // Calls meant for the interface thread are thrown away unrun, as they add nothing to the
      // three lists.
      case UiMessage::Kind::call:
        break;
    }
  }
  // ADD_FAILURE records the failure and goes on, which FAIL cannot do here: FAIL returns without a
  // value, and this function has to return a Posted.
  ADD_FAILURE() << "the copy run posted no \"done\"";
  return posted;
}

// The end of a run is handled on this thread, when pump_until works through the queue. The checks
// between start and pump_until therefore see the busy state however fast the worker copies five
// tiny photos.
TEST_F(CopyRunnerTest, AStartEntersTheBusyStateItsEndLeavesItAndAStartWhileBusyIsRefused) {
  start(TWO_JORNADAS);
  CopyRunner& runner = session().copy_runner();
  const auto photos = scan_fast(find_photo_files(card));
  std::vector<CopyStats> finished;
  // The signal also carries a CopyOutcome; Qt lets a slot take fewer arguments than the signal
  // sends. The busy check sits inside the slot because a follow-up run started from there would be
  // refused if the state ended any later.
  QObject::connect(&runner, &CopyRunner::finished, [&](const CopyStats& stats) {
    EXPECT_FALSE(runner.busy()) << "the busy state ends before the run says it has finished";
    finished.push_back(stats);
  });

  ASSERT_TRUE(runner.start(photos, archive / "sel"));
  EXPECT_TRUE(runner.busy());
  EXPECT_TRUE(session().busy());
  // The refused start names a folder of its own, so the check further down that "otra" does not
  // exist proves that nothing of it was copied or even created.
  EXPECT_FALSE(runner.start(photos, archive / "otra"));
  EXPECT_FALSE(runner.start_jornadas(group_jornadas(photos), {QStringLiteral("Boda")}, archive));
  EXPECT_EQ(log_lines().back(), QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
  // Resolving a jornada's name stores it in the settings, so the busy check has to come before the
  // names are resolved. Otherwise "Boda" would be remembered for a copy that was never made.
  EXPECT_FALSE(session().settings().values().contains("nombres_jornadas")) << "a refused run remembers no name";

  ASSERT_TRUE(pump_until([&] { return !finished.empty(); }));
  EXPECT_FALSE(session().busy());
  // The TWO_JORNADAS card holds two photos of 14 May and three of 15 May, which gives the 5 seen
  // throughout these tests.
  EXPECT_EQ(finished.front().copiados, 5);
  EXPECT_FALSE(fs::exists(archive / "otra"));

  // Idle again: a run of jornadas starts, and reports both jornadas' sums.
  ASSERT_TRUE(runner.start_jornadas(group_jornadas(photos), {QString(), QString()}, archive));
  EXPECT_TRUE(session().busy());
  // The signal comes once per run and not once per jornada: this second run has two jornadas but
  // adds a single entry, so the size goes from 1 to 2.
  ASSERT_TRUE(pump_until([&] { return finished.size() == 2; }));
  // The two jornadas' counts are added up, 2 + 3. The copies already in "sel" do not count as
  // present, since jornadas go into their own day folders.
  EXPECT_EQ(finished[1].copiados, 5);
  EXPECT_EQ(finished[1].copied_paths.size(), 5u);
  // With several day folders in one run, the sum names the root that they share.
  EXPECT_EQ(finished[1].dest_dir, archive);
  EXPECT_FALSE(session().busy());
}

// What was copied, when, where and how it was verified, long after the log
// pane is gone: each run's lines in historial.log.
TEST_F(CopyRunnerTest, EachRunsLinesReachTheHistoryUnderItsStartTime) {
  start(TWO_JORNADAS);
  const auto photos = scan_fast(find_photo_files(card));
  // The history's times have whole seconds. A run started at 10:00:00.700 is stamped 10:00:00,
  // which would lie before an exact "before", so one second is taken off.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  ASSERT_TRUE(session().copy_runner().start_jornadas(group_jornadas(photos), {QStringLiteral("Boda")}, archive));
  // The first run must be over before the second start, which would otherwise be refused and leave
  // a single block in the history.
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(session().copy_runner().start(photos, archive / "sel"));
  ASSERT_TRUE(wait_idle());

  // Each block ends in an empty line, so splitting "A\n\nB\n\n" gives "A", "B" and an empty last
  // piece: three pieces for two runs.
  const QStringList runs = QString::fromStdString(read_file(dir / "historial.log")).split(QStringLiteral("\n\n"));
  ASSERT_EQ(runs.size(), 3) << "two blocks, each ending in a blank line";
  const QStringList first = runs[0].split(QLatin1Char('\n'));
  // The heading has three characters before the time, and the pattern dd/MM/yyyy HH:mm:ss is 10 +
  // 1 + 8 = 19 characters long.
  const QDateTime started = QDateTime::fromString(first[0].mid(3, 19), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  EXPECT_TRUE(started >= before && started <= QDateTime::currentDateTime()) << first[0].toStdString();
  const QStringList log = log_lines();
  // The pane may hold lines from before the run, so the run's first line is looked up there, and
  // as many lines as the history has are compared from that point on.
  const auto first_run = log.indexOf(first[1]);
  ASSERT_GE(first_run, 0);
  // The heading with the time exists just in the history, hence the skipped first line and the
  // size less one.
  EXPECT_EQ(first.mid(1), log.mid(first_run, first.size() - 1));
  EXPECT_EQ(first.last(), QStringLiteral("✅ Listo."));
  // log_from runs to the end of the pane, so this also shows that the second block holds the
  // second run's lines and none of the first's.
  EXPECT_EQ(runs[1].split(QLatin1Char('\n')).mid(1), log_from(QStringLiteral("Copiando 5 fotos a %1…").arg(to_qstring(archive / "sel"))));
}

TEST_F(CopyRunnerTest, ProgressRunsAcrossTheJornadasOfOneRun) {
  start(TWO_JORNADAS);
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  ASSERT_EQ(grupos.size(), 2u);
  // The two names cover both folder forms: an empty one gives the plain day, "14", and " Boda "
  // loses its outer spaces and gives "15_Boda".
  ASSERT_TRUE(session().copy_runner().start_jornadas(grupos, {QString(), QStringLiteral(" Boda ")}, archive));

  const Posted posted = drain_until_done(session());
  // The total is 5 from the very first message, so the whole run is counted before copying begins.
  // At the change of jornada the count goes on from 2 to 3 instead of starting over.
  EXPECT_THAT(posted.progress, ElementsAre(std::pair{1, 5}, std::pair{2, 5}, std::pair{3, 5}, std::pair{4, 5},
                                           std::pair{5, 5}));
  EXPECT_THAT(posted.logs,
              ElementsAre(QStringLiteral("→ %1\n   2 copiadas (0.0 GB), 0 ya existían\n"
                                         "   🔒 2 verificadas byte a byte.")
                              .arg(to_qstring(archive / "2026" / "05" / "14")),
                          QStringLiteral("→ %1\n   3 copiadas (0.0 GB), 0 ya existían\n"
                                         "   🔒 3 verificadas byte a byte.")
                              .arg(to_qstring(archive / "2026" / "05" / "15_Boda")),
                          QStringLiteral("✅ Listo.")));
  // The opening line is written to the pane by the start itself, before any message is drained. It
  // names the archive root, as the day folders differ between jornadas.
  EXPECT_EQ(log_lines().back(), QStringLiteral("Copiando 5 fotos a %1…").arg(to_qstring(archive)));
}

// With a backup folder set, every run copies into the same day folder under
// both roots: one block per jornada with one counts line per destination,
// the progress by photos as before, and the follow-ups see the archive only.
TEST_F(CopyRunnerTest, WithABackupFolderEveryRunLeavesTwoVerifiedCopies) {
  start(TWO_JORNADAS);
  const fs::path backup = dir / "respaldo";
  // The folder is typed into the window's field rather than set in the settings, so the test also
  // covers the way from that field to the run.
  window->findChild<QLineEdit*>(QStringLiteral("destino_2"))->setText(to_qstring(backup));
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  ASSERT_EQ(grupos.size(), 2u);
  ASSERT_TRUE(session().copy_runner().start_jornadas(grupos, {QString(), QStringLiteral("Boda")}, archive));

  const Posted posted = drain_until_done(session());
  // Ten files are written, yet the progress ends at 5 of 5 with five messages: a photo counts
  // once, for both of its copies together.
  EXPECT_EQ(posted.progress.back(), (std::pair{5, 5}));
  EXPECT_EQ(posted.progress.size(), 5u);
  // Two jornada blocks and the closing line. Index 1 is therefore the second jornada, whose block
  // is checked in full.
  ASSERT_EQ(posted.logs.size(), 3);
  EXPECT_EQ(posted.logs[1], QStringLiteral("→ %1\n   3 copiadas (0.0 GB), 0 ya existían\n"
                                           "   🔒 3 verificadas byte a byte.\n"
                                           "→ %2\n   Copia de seguridad: 3 copiadas (0.0 GB), 0 ya existían\n"
                                           "   🔒 3 verificadas byte a byte.")
                                .arg(to_qstring(archive / "2026" / "05" / "15_Boda"),
                                     to_qstring(backup / "2026" / "05" / "15_Boda")));
  // The counts in the log are the runner's own word; this compares the backup's bytes with those
  // on the card.
  for (const auto& photo : grupos[1].photos)
    EXPECT_EQ(read_file(backup / "2026" / "05" / "15_Boda" / photo.path.filename()), read_file(photo.path));
}

// A selection copy goes to both folders; its follow-up gets the archive's stats.
TEST_F(CopyRunnerTest, ASelectionCopyWithABackupHandsOverTheArchivesStats) {
  start(TWO_JORNADAS);
  const fs::path backup = dir / "respaldo";
  const auto photos = scan_fast(find_photo_files(card));
  std::optional<CopyStats> handed;
  // For a list of photos the caller gives both final folders. The backup here comes from the last
  // argument, with no second destination set in the settings, and no day folders are added under
  // either one.
  ASSERT_TRUE(session().copy_runner().start(photos, archive / "sel", [&](const CopyStats& s) { handed = s; },
                                            backup / "sel"));
  ASSERT_TRUE(pump_until([&] { return handed.has_value(); }));
  // The follow-up gets one set of stats: 5 copied, not 10, and the archive's folder as the
  // destination.
  EXPECT_EQ(handed->dest_dir, archive / "sel");
  EXPECT_EQ(handed->copiados, 5);
  EXPECT_EQ(fs::file_size(backup / "sel" / photos[0].path.filename()), fs::file_size(photos[0].path));
}

// A backup folder set inside the destination (typed after the start check
// let it pass) is not used: the run warns and copies to the destination.
TEST_F(CopyRunnerTest, ABackupInsideTheDestinationIsLeftOutWithAWarning) {
  start(TWO_JORNADAS);
  session().settings().set_destino_2(to_qstring(archive / "copia"));
  // The answer is a missing value rather than an error, so the caller can go on with a single
  // destination. The warning is logged by this same call.
  EXPECT_EQ(session().copy_runner().backup_root_for(archive), std::nullopt);
  EXPECT_EQ(log_lines().back(), QStringLiteral("⚠ La copia de seguridad tiene que estar en otra carpeta que el "
                                               "destino: esta copia va solo al destino."));
  session().settings().set_destino_2(to_qstring(dir / "respaldo"));
  // A folder beside the archive passes and comes back as it was set; day folders are added later,
  // by the run.
  EXPECT_EQ(session().copy_runner().backup_root_for(archive), dir / "respaldo");
}

// The run has 2 + 2 + 3 = 7 photos in three jornadas, and the cancel falls in the first photo of
// the middle one. That leaves one jornada complete, one cut short and one not begun, so each kind
// of ending can be told apart in the log.
TEST_F(CopyRunnerTest, TheCancelButtonStopsBetweenPhotosMarksTheBlockAndStartsNoFurtherJornada) {
  start(TWO_JORNADAS);
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  ASSERT_EQ(grupos.size(), 2u);
  // The copier's read of this photo waits until feed() is called, which gives the test a fixed
  // moment to click in.
  HeldPhoto held(dir / "held" / "IMG_0100.JPG", make_datetime({2026, 5, 15, 8, 0, 0}));
  // The held photo comes first and an ordinary one second, so there is a next photo in the same
  // jornada that the stop has to keep from being copied.
  Jornada middle{{held.photo, grupos[1].photos.front()}};

  ASSERT_TRUE(session().copy_runner().start_jornadas({grupos[0], middle, grupos[1]},
                                                     {QString(), QString(), QString()}, archive));
  ASSERT_TRUE(held.wait_until_read());
  // The order is wait, click, feed. Clicking before the read began could stop the run a photo too
  // early, and feeding before the click would let the worker go on to the next photo.
  QTest::mouseClick(cancel_button(), Qt::LeftButton);
  held.feed();

  // The photo in hand is finished and counted; the next one is not started.
  const Posted posted = drain_until_done(session());
  // Two blocks and no third: the last jornada leaves no trace, and the closing line says cancelled
  // in place of "✅ Listo.".
  EXPECT_THAT(posted.logs,
              ElementsAre(QStringLiteral("→ %1\n   2 copiadas (0.0 GB), 0 ya existían\n"
                                         "   🔒 2 verificadas byte a byte.")
                              .arg(to_qstring(archive / "2026" / "05" / "14")),
                          QStringLiteral("→ %1\n   1 copiadas (0.0 GB), 0 ya existían\n"
                                         "   🔒 1 verificadas byte a byte.   [CANCELADO]")
                              .arg(to_qstring(archive / "2026" / "05" / "15")),
                          QStringLiteral("⏹ Cancelado.")));
  // Two photos of the first jornada and the held one make 3. The total stays at 7, as a cancelled
  // run does not shrink to what it managed to copy.
  EXPECT_EQ(posted.progress.back(), (std::pair{3, 7}));
  // The cancelled run leaves the photo in hand whole, with all its bytes, not a cut-off file.
  EXPECT_EQ(read_file(archive / "2026" / "05" / "15" / "IMG_0100.JPG"), tiny_jpeg());
}

TEST_F(CopyRunnerTest, PhotoListCopyHandsItsStatsToTheFollowUpOnceIdle) {
  start(TWO_JORNADAS);
  std::optional<CopyStats> handed;
  // Starts as true so that the check below can pass just when the follow-up has really run and
  // seen the session idle.
  bool busy_when_handed = true;
  ASSERT_TRUE(session().copy_runner().start(scan_fast(find_photo_files(card)), archive / "sel",
                                            [&](const CopyStats& stats) {
                                              handed = stats;
                                              busy_when_handed = session().busy();
                                            }));
  EXPECT_TRUE(session().busy());
  ASSERT_TRUE(pump_until([&] { return handed.has_value(); }));
  EXPECT_FALSE(busy_when_handed);
  EXPECT_EQ(handed->copiados, 5);
  // The same block as in the drained tests, here split into lines by the pane. For a list of
  // photos no "✅ Listo." comes after it.
  EXPECT_THAT(log_from(QStringLiteral("Copiando")),
              ElementsAre(QStringLiteral("Copiando 5 fotos a %1…").arg(to_qstring(archive / "sel")),
                          QStringLiteral("→ ") + to_qstring(archive / "sel"),
                          QStringLiteral("   5 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("   🔒 5 verificadas byte a byte.")));
}

TEST_F(CopyRunnerTest, CancelledPhotoListCopySkipsItsFollowUp) {
  start(TWO_JORNADAS);
  HeldPhoto held(dir / "held" / "IMG_0100.JPG", make_datetime({2026, 5, 15, 8, 0, 0}));
  bool handed = false;
  // The held photo goes first so that the cancel leaves the second one uncopied, which makes the
  // run incomplete and not merely late.
  ASSERT_TRUE(session().copy_runner().start({held.photo, scan_fast(find_photo_files(card)).front()},
                                            archive / "sel", [&](const CopyStats&) { handed = true; }));
  ASSERT_TRUE(held.wait_until_read());
  QTest::mouseClick(cancel_button(), Qt::LeftButton);
  held.feed();
  // Without waiting for the end of the run, the next check would prove nothing, because "handed"
  // is false until a follow-up runs.
  ASSERT_TRUE(wait_idle());

  EXPECT_FALSE(handed);
  EXPECT_EQ(log_lines().back(), QStringLiteral("   🔒 1 verificadas byte a byte.   [CANCELADO]"));
}

// The bytes behind the line under the bar: every photo counts as done,
// those the archive already held among them. A run this short ends before
// the meter gives any speed (copy_meter_test has the speeds).
TEST_F(CopyRunnerTest, ProgressCarriesTheRunsBytesAndPhotosAlreadyThereAreDoneWithoutMoving) {
  start(TWO_JORNADAS);
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  ASSERT_EQ(grupos.size(), 2u);
  // Puts the first jornada's files where the run would put them: same names, same bytes, in the
  // plain day folder that an empty name gives. The copier then finds 2 of the 5 already there.
  for (const PhotoFile& photo : grupos[0].photos) {
    fs::create_directories(archive / "2026" / "05" / "14");
    fs::copy_file(photo.path, archive / "2026" / "05" / "14" / photo.path.filename());
  }
  ASSERT_TRUE(session().copy_runner().start_jornadas(grupos, {QString(), QString()}, archive));

  const Posted posted = drain_until_done(session());
  // The card's photos all have the bytes of tiny_jpeg, so the expected count after each photo is a
  // simple multiple of one size.
  const auto size = static_cast<std::int64_t>(tiny_jpeg().size());
  ASSERT_EQ(posted.bytes.size(), 5u);
  for (std::size_t i = 0; i < posted.bytes.size(); ++i) {
    ASSERT_TRUE(posted.bytes[i].has_value());
    // At i = 1 both photos so far were already in the archive, and done is still 2 * size. Without
    // that the bar would stop short of the total whenever part of a card had been copied before.
    EXPECT_EQ(posted.bytes[i]->done, size * static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(posted.bytes[i]->total, 5 * size);
    EXPECT_FALSE(posted.bytes[i]->bytes_per_second.has_value()) << "photo " << i + 1;
  }
  EXPECT_THAT(posted.logs[0].toStdString(), ::testing::HasSubstr("0 copiadas (0.0 GB), 2 ya existían"));
}

// A run ends with "✅ Listo." only when every photo is in every
// destination: a photographer formats the card on that line.
TEST_F(CopyRunnerTest, ARunThatLeftPhotosOutOfTheBackupEndsWithAWarning) {
  start(TWO_JORNADAS);
  // A plain file with the backup's name makes it impossible to create day folders below it, so
  // every backup copy fails while the archive's copies go through.
  write_file(dir / "respaldo", "a file where the backup folder should be");
  session().settings().set_destino_2(to_qstring(dir / "respaldo"));
  std::optional<CopyOutcome> outcome;
  // This slot takes both arguments, as the missing photos are reported in the CopyOutcome and not
  // in the stats.
  QObject::connect(&session().copy_runner(), &CopyRunner::finished,
                   [&](const CopyStats&, const CopyOutcome& o) { outcome = o; });
  ASSERT_TRUE(session().copy_runner().start_jornadas(group_jornadas(scan_fast(find_photo_files(card))),
                                                     {QString(), QString()}, archive));
  ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }));

  EXPECT_EQ(log_lines().back(), QStringLiteral("⚠ Listo, pero 5 fotos no quedaron en todos los destinos: "
                                               "no formatees la tarjeta sin revisarlas."));
  EXPECT_FALSE(log_lines().contains(QStringLiteral("✅ Listo.")));
  // All five photos are in the archive, but a photo missing from one destination counts as
  // missing, and the run is not clean.
  EXPECT_EQ(outcome->photos_missing, 5);
  EXPECT_FALSE(outcome->clean());
}

// Sets the copier's card-read seam for the life of the guard.
struct AfterCardRead {
  // Build the guard before the run starts and keep it until the run has ended, since the copier
  // may call the hook at any point in between. Hooks get the source path alone; the block size and
  // the stop token are dropped.
  explicit AfterCardRead(std::function<void(const fs::path& src)> hook) {
    _after_source_block = [hook = std::move(hook)](const fs::path& src, std::size_t, std::stop_token) { hook(src); };
  }
  // The seam is shared by the whole test program, so it is emptied here, or later tests would call
  // a hook whose captured variables are gone.
  ~AfterCardRead() { _after_source_block = nullptr; }
};

// The card pulled out after the first photo: one error line, where the card
// stopped, no block for the next jornada, and the photos never reached are
// counted as missing.
TEST_F(CopyRunnerTest, ACardThatStopsAnsweringStopsTheRunAndNoFurtherJornadaStarts) {
  start(TWO_JORNADAS);
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  ASSERT_EQ(grupos.size(), 2u);
  // The folder is renamed while the first photo is being read. A file that is already open stays
  // readable after its folder moves, so that photo is finished, and the second is the first that
  // cannot be opened.
  const AfterCardRead pull([&](const fs::path& src) {
    if (src == grupos[0].photos[0].path) fs::rename(card / "DCIM", card / "fuera");
  });
  std::optional<CopyOutcome> outcome;
  QObject::connect(&session().copy_runner(), &CopyRunner::finished,
                   [&](const CopyStats&, const CopyOutcome& o) { outcome = o; });
  ASSERT_TRUE(session().copy_runner().start_jornadas(grupos, {QString(), QString()}, archive));
  ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }));

  // One copied, one failed, three never tried: the error line names just IMG_0002.JPG, while the
  // closing line counts 5 - 1 = 4 photos missing.
  EXPECT_THAT(log_from(QStringLiteral("→ ")),
              ElementsAre(QStringLiteral("→ ") + to_qstring(archive / "2026" / "05" / "14"),
                          QStringLiteral("   1 copiadas (0.0 GB), 0 ya existían, 1 ERRORES:"),
                          QStringLiteral("     ✗ IMG_0002.JPG: No such file or directory: ") +
                              to_qstring(grupos[0].photos[1].path),
                          QStringLiteral("   🔒 1 verificadas byte a byte."),
                          QStringLiteral("⚠ La tarjeta dejó de responder después de 1 fotos."),
                          QStringLiteral("⚠ Listo, pero 4 fotos no quedaron en todos los destinos: "
                                         "no formatees la tarjeta sin revisarlas.")));
  // Counts the photos that made it before the card was lost, not the position of the one that
  // failed.
  EXPECT_EQ(outcome->card_stopped_after, 1);
  // Not even the second jornada's folder is created, so no empty day folder suggests a copy that
  // did not happen.
  EXPECT_FALSE(fs::exists(archive / "2026" / "05" / "15"));
}

// Both kinds of run read verificar_copias as they start, as the check box
// left it: on, every copy is read back and counted; off, none is.
class CopyRunnerVerify : public CopyRunnerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CopyRunnerVerify, EveryRunVerifiesItsCopiesExactlyWhenTheSettingIsOn) {
  const bool verify = GetParam();
  start(TWO_JORNADAS).show();  // laid out, so a click lands on the check box
  // The box starts out checked, so one click turns the setting off. The assertion after it catches
  // a click that missed, which would make the "off" case test the wrong thing.
  if (!verify) QTest::mouseClick(verify_check(), Qt::LeftButton);
  ASSERT_EQ(session().settings().verificar_copias(), verify);
  CopyRunner& runner = session().copy_runner();
  std::vector<CopyStats> finished;
  QObject::connect(&runner, &CopyRunner::finished, [&](const CopyStats& stats) { finished.push_back(stats); });
  const auto photos = scan_fast(find_photo_files(card));

  ASSERT_TRUE(runner.start_jornadas(group_jornadas(photos), {QString(), QString()}, archive));
  // The second run may start just after the first has finished, and its stats land behind the
  // first's in the list. The loop below therefore covers one run of each kind.
  ASSERT_TRUE(pump_until([&] { return finished.size() == 1; }));
  ASSERT_TRUE(runner.start(photos, archive / "sel"));
  ASSERT_TRUE(pump_until([&] { return finished.size() == 2; }));

  for (const CopyStats& stats : finished) {
    EXPECT_EQ(stats.copiados, 5);
    // The copies are made in either case; the setting changes just whether they are read back.
    EXPECT_EQ(stats.verificados, verify ? 5 : 0);
  }
  // One line per block: two from the jornada run and one from the photo list make 3. With the
  // setting off, the line is left out rather than shown with a zero.
  EXPECT_EQ(log_lines().filter(QStringLiteral("verificadas byte a byte.")).size(), verify ? 3 : 0)
      << log_lines().join('\n').toStdString();
}

// Bool() gives false and then true; the lambda turns them into readable test names.
INSTANTIATE_TEST_SUITE_P(Setting, CopyRunnerVerify, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });

}  // namespace
}  // namespace quenlix::test
