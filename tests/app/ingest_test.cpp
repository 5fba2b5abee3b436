// Fast Ingest, the copy runs and their result block.

#include "app/app_window.h"
#include "app/copy_report.h"
#include "core/jornadas.h"
#include "core/scanner.h"
#include "tests/app/app_fixture.h"
#include "tests/app/card_builder.h"

#include <QProgressBar>
#include <QPushButton>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copy-result block: one case per line rule.
struct ReportCase {
  // Also the case's suffix in the gtest name, so it holds only letters, digits and underscores and
  // differs from the other names of the suite.
  const char* name;
  CopyStats stats;
  QString expected;
};

// Fills a CopyStats as a finished run would leave it; the folder is fixed, so each expected block
// starts with the same path line.
CopyStats stats_with(int copiados, int saltados, std::int64_t bytes, std::vector<std::string> errores,
                     bool cancelado) {
  CopyStats stats;
  stats.copiados = copiados;
  stats.saltados = saltados;
  stats.bytes_copiados = bytes;
  stats.errores = std::move(errores);
  stats.cancelado = cancelado;
  stats.dest_dir = "/archivo/2026/05/15_Boda";
  // Counted from stats.errores because the parameter has already been moved from. For the "errors"
  // case this gives 1 + 0 + 2 = 3.
  stats.total = copiados + saltados + static_cast<int>(stats.errores.size());
  return stats;
}

// Numbers the lines from 1, so errors(7) gives IMG_1 to IMG_7 and a test can tell which of them
// the report kept.
std::vector<std::string> errors(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("IMG_" + std::to_string(i) + ".CR3: sin permiso");
  return lines;
}

class CopyReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(CopyReportTest, WritesTheBlockLineByLine) { EXPECT_EQ(copy_report(GetParam().stats), GetParam().expected); }

// Sizes are in units of 10^9 bytes with one decimal: 3'412'000'000 reads 3.4, and 250'000'000 is
// exactly 0.25, a tie that goes to the even digit, 0.2. With seven errors the count still says 7
// but the list stops at the fifth. The cancel mark goes at the end of the block, so after the last
// error line when there are errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyReportTest,
    ::testing::Values(
        ReportCase{"plain", stats_with(120, 3, 3'412'000'000, {}, false),
                   "→ /archivo/2026/05/15_Boda\n   120 copiadas (3.4 GB), 3 ya existían"},
        ReportCase{"zero_copied", stats_with(0, 12, 0, {}, false),
                   "→ /archivo/2026/05/15_Boda\n   0 copiadas (0.0 GB), 12 ya existían"},
        ReportCase{"halfway_size_to_even", stats_with(2, 0, 250'000'000, {}, false),
                   "→ /archivo/2026/05/15_Boda\n   2 copiadas (0.2 GB), 0 ya existían"},
        ReportCase{"errors", stats_with(1, 0, 1'000'000, errors(2), false),
                   "→ /archivo/2026/05/15_Boda\n   1 copiadas (0.0 GB), 0 ya existían, 2 ERRORES:\n"
                   "     ✗ IMG_1.CR3: sin permiso\n     ✗ IMG_2.CR3: sin permiso"},
        ReportCase{"more_than_five_errors", stats_with(0, 0, 0, errors(7), false),
                   "→ /archivo/2026/05/15_Boda\n   0 copiadas (0.0 GB), 0 ya existían, 7 ERRORES:\n"
                   "     ✗ IMG_1.CR3: sin permiso\n     ✗ IMG_2.CR3: sin permiso\n     ✗ IMG_3.CR3: sin permiso\n"
                   "     ✗ IMG_4.CR3: sin permiso\n     ✗ IMG_5.CR3: sin permiso"},
        ReportCase{"cancel", stats_with(4, 1, 0, {}, true),
                   "→ /archivo/2026/05/15_Boda\n   4 copiadas (0.0 GB), 1 ya existían   [CANCELADO]"},
        ReportCase{"errors_and_cancel", stats_with(0, 0, 0, errors(1), true),
                   "→ /archivo/2026/05/15_Boda\n   0 copiadas (0.0 GB), 0 ya existían, 1 ERRORES:\n"
                   "     ✗ IMG_1.CR3: sin permiso   [CANCELADO]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A card with two jornadas: two photos on the 14th, three on the evening of
// the 15th (the one Fast Ingest takes).
const std::vector<CardPhoto> TWO_JORNADAS = {
    {"IMG_0001.JPG", "2026-05-14 10:00:00", ""}, {"IMG_0002.JPG", "2026-05-14 10:05:00", ""},
    {"IMG_0003.JPG", "2026-05-15 18:00:00", ""}, {"IMG_0004.JPG", "2026-05-15 18:30:00", ""},
    {"IMG_0005.JPG", "2026-05-15 19:00:00", ""}};
// The times are those of IMG_0003 and IMG_0005, the first and last photo of the 15th. Three tiny
// files are far below 0.05 GB, so the size rounds to 0.0.
const QString LAST_LABEL = QStringLiteral("15/05  18:00 → 19:00  ·  3 fotos  ·  0.0 GB");

class IngestTest : public CardAppTest {
 protected:
  // Waits for the idle state as well as the closing line: on a second run in one test the log
  // already holds the first run's "✅ Listo.", so only _busy can keep the wait from ending early. A
  // cancelled or empty run never logs that line and would time out here, so those tests use
  // wait_idle().
  bool run_fast_ingest() {
    app->mode_fast_ingest();
    return pump_until([this] { return !app->_busy && log_lines().contains(QStringLiteral("✅ Listo.")); });
  }
};

struct NameCase {
  const char* name;
  // std::nullopt is a dismissed dialog. It does not stop the run; the photos go to a day folder
  // without a name.
  std::optional<QString> answer;
  const char* day_folder;
};

// IngestTest already brings in the gtest Test base, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class FastIngestNameTest : public IngestTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FastIngestNameTest, CopiesTheLatestJornadaIntoItsDayFolder) {
  App& window = start(TWO_JORNADAS);
  // Queued before the run starts, because the question comes up while run_fast_ingest() is pumping
  // events.
  dialogs->text_answers.push_back(GetParam().answer);
  ASSERT_TRUE(run_fast_ingest()) << log_lines().join('\n').toStdString();

  ASSERT_EQ(dialogs->questions.size(), 1u);
  EXPECT_EQ(dialogs->questions[0].title, QStringLiteral("Nombre del evento"));
  EXPECT_EQ(dialogs->questions[0].text, LAST_LABEL + QStringLiteral("\n\nNombre del evento (opcional):"));

  const fs::path day = archive / "2026" / "05" / GetParam().day_folder;
  for (const char* name : {"IMG_0003.JPG", "IMG_0004.JPG", "IMG_0005.JPG"})
    EXPECT_EQ(read_file(day / name), tiny_jpeg()) << name;
  // The older jornada of the card must leave no trace, not even an empty folder.
  EXPECT_FALSE(fs::exists(archive / "2026" / "05" / "14"));

  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("Última jornada: ") + LAST_LABEL,
                          QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(archive)),
                          QStringLiteral("→ ") + to_qstring(day),
                          QStringLiteral("   3 copiadas (0.0 GB), 0 ya existían"), QStringLiteral("✅ Listo.")));
  // The end of the run puts the bar back to 0 and turns the cancel button off, ready for the next
  // run.
  EXPECT_EQ(window.progress->value(), 0);
  EXPECT_FALSE(window.btn_cancel->isEnabled());
}

// The outer spaces go and the inner one stays: "  Boda Ana  " becomes "15_Boda Ana". Without a
// name there is no underscore either, just "15".
INSTANTIATE_TEST_SUITE_P(Answers, FastIngestNameTest,
                         ::testing::Values(NameCase{"typed_name_trimmed", QStringLiteral("  Boda Ana  "), "15_Boda Ana"},
                                           NameCase{"cancelled_dialog", std::nullopt, "15"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the same card twice in one window. The second run must find the name by itself and meet its
// own three files again, so it reports 0 copied and 3 already there.
TEST_F(IngestTest, RemembersTheNameAndAsksNoMoreForTheSameJornada) {
  start(TWO_JORNADAS);
  dialogs->text_answers.push_back(QStringLiteral("Civil"));
  ASSERT_TRUE(run_fast_ingest());
  ASSERT_EQ(dialogs->questions.size(), 1u);

  // No second answer is queued; a repeated question would show up as a second entry in
  // dialogs->questions.
  ASSERT_TRUE(run_fast_ingest());
  EXPECT_EQ(dialogs->questions.size(), 1u) << "asked again";
  const fs::path day = archive / "2026" / "05" / "15_Civil";
  // The list holds the second run's lines alone, so log_from has to start at the newest "⚡" line.
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("Última jornada: ") + LAST_LABEL,
                          QStringLiteral("Nombre recordado: «Civil» — sin preguntar."),
                          QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(archive)),
                          QStringLiteral("→ ") + to_qstring(day),
                          QStringLiteral("   0 copiadas (0.0 GB), 3 ya existían"), QStringLiteral("✅ Listo.")));
}

TEST_F(IngestTest, CancelDuringTheScanSkipsTheQuestionAndTheCopy) {
  App& window = start(TWO_JORNADAS);
  window.mode_fast_ingest();
  // Pressed before the test pumps any events, so the result of the scan is handled with the cancel
  // already requested. That is why the log shows "Cancelando…" before the jornada found.
  window._cancel();
  ASSERT_TRUE(wait_idle());

  EXPECT_THAT(dialogs->questions, IsEmpty());
  EXPECT_FALSE(fs::exists(archive / "2026"));
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("⏹ Cancelando…"), QStringLiteral("Última jornada: ") + LAST_LABEL,
                          QStringLiteral("⏹ Cancelado.")));
  // The flag must be down again once idle, or the next run would start out cancelled.
  EXPECT_FALSE(window.cancel_event);
}

TEST_F(IngestTest, ASourceWithoutPhotosEndsTheRunWithoutQuestion) {
  App& window = start({});
  window.mode_fast_ingest();
  // An empty source ends without "✅ Listo.", so the test waits for the idle state and not for the
  // closing line.
  ASSERT_TRUE(wait_idle());
  EXPECT_THAT(dialogs->questions, IsEmpty());
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("No se encontraron fotos en el origen.")));
}

// Drains the queue by hand until the run's "done", so every message the copy
// worker posted can be looked at in order.
struct Posted {
  // Done and total of each "progress" message, in the order posted.
  std::vector<std::pair<int, int>> progress;
  // One entry per message: a result block keeps its line breaks here, while log_lines() gives it
  // as separate lines.
  QStringList logs;
};

// Takes the messages off the queue in place of the window, which therefore never sees them: its
// log, bar and busy state stay as they were. The test must not pump events in the meantime, or the
// window could take some of the messages first. Kinds other than the three named are dropped.
Posted drain_until_done(App& window) {
  Posted posted;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    auto message = window.ui_queue.try_get();
    if (!message) {
      // The worker posts from its own thread, so an empty queue only means "not yet"; the short
      // sleep keeps the loop from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (message->kind == "done") return posted;
    if (message->kind == "progress") posted.progress.push_back(std::get<std::pair<int, int>>(message->payload));
    if (message->kind == "log") posted.logs << std::get<QString>(message->payload);
  }
  // Reached after 20 s without "done". What was gathered is still returned, so the caller's
  // expectations show how far the run got.
  ADD_FAILURE() << "the copy run posted no \"done\"";
  return posted;
}

TEST_F(IngestTest, ProgressRunsAcrossTheJornadasOfOneRun) {
  App& window = start(TWO_JORNADAS);
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  ASSERT_EQ(grupos.size(), 2u);
  // _start_copy is entered directly here, so the test raises the busy state itself first.
  window._set_busy(true);
  // Names go with groups by position: the empty one gives folder "14", and " Boda " is trimmed to
  // give "15_Boda".
  window._start_copy(grupos, {QString(), QStringLiteral(" Boda ")}, archive);

  const Posted posted = drain_until_done(window);
  // The count goes on from one jornada to the next, 2 + 3 = 5 photos, and does not restart at 1
  // for the second.
  EXPECT_THAT(posted.progress, ElementsAre(std::pair{1, 5}, std::pair{2, 5}, std::pair{3, 5}, std::pair{4, 5},
                                           std::pair{5, 5}));
  EXPECT_THAT(posted.logs,
              ElementsAre(QStringLiteral("→ %1\n   2 copiadas (0.0 GB), 0 ya existían")
                              .arg(to_qstring(archive / "2026" / "05" / "14")),
                          QStringLiteral("→ %1\n   3 copiadas (0.0 GB), 0 ya existían")
                              .arg(to_qstring(archive / "2026" / "05" / "15_Boda")),
                          QStringLiteral("✅ Listo.")));
  // The window's own log ends at the starting line, since the worker's later messages were drained
  // above and never reached it.
  EXPECT_EQ(log_lines().back(), QStringLiteral("Copiando 5 fotos a %1…").arg(to_qstring(archive)));
}

TEST_F(IngestTest, AnArchiveFolderThatCannotBeMadeIsReportedAndTheRunEnds) {
  App& window = start(TWO_JORNADAS);
  // A plain file named "2026" makes the creation of any folder below it fail, whatever rights the
  // test runs with.
  write_file(archive / "2026", "a file where the year folder belongs");
  dialogs->text_answers.push_back(QString());
  ASSERT_TRUE(run_fast_ingest());

  const QStringList lines = log_from(QStringLiteral("→ "));
  // The path, the counts, three error lines and the closing line make six.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[1], QStringLiteral("   0 copiadas (0.0 GB), 0 ya existían, 3 ERRORES:"));
  // Only the start is compared, because the reason after the file name is the system's wording.
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("     ✗ IMG_0003.JPG: "))) << lines[2].toStdString();
  EXPECT_EQ(lines.back(), QStringLiteral("✅ Listo."));
  EXPECT_FALSE(window._busy);
}

// A photo file that is a named pipe: the copier blocks reading it until the
// test feeds it, so a cancel can be pressed at a known point of a run.
class PipePhoto {
 public:
  PipePhoto(const fs::path& path, DateTime dt) : _path(path) {
    fs::create_directories(path.parent_path());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The PhotoFile is put together by hand with the size of the bytes feed() will write, as a
    // pipe has no file size to read.
    photo = PhotoFile{path, dt, static_cast<std::int64_t>(tiny_jpeg().size()), DateSource::mtime};
  }

  // Waits until the copier has opened the pipe, i.e. the run is copying
  // this photo now.
  bool wait_until_read() {
    // Opening a pipe for writing with O_NONBLOCK fails as long as nobody has it open for reading,
    // so the first success means the copier is there. The descriptor stays open, which keeps the
    // reader blocked instead of at end of file. Up to 2000 tries with 5 ms between them give about
    // 10 s.
    for (int i = 0; i < 2000 && _fd < 0; ++i) {
      _fd = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK);
      if (_fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return _fd >= 0;
  }

  // Lets the copier read the photo's bytes and finish it.
  void feed() {
    // Needs a successful wait_until_read() first. The whole photo goes in one write and must fit
    // in the pipe's buffer, since the descriptor does not block. Closing it then gives the copier
    // its end of file.
    const std::string& bytes = tiny_jpeg();
    EXPECT_EQ(::write(_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(_fd);
    // Marks the pipe as closed, so the destructor does not close the same number again.
    _fd = -1;
  }

  // If a test stops before feed(), closing here gives the reader its end of file instead of
  // leaving it blocked.
  ~PipePhoto() {
    if (_fd >= 0) ::close(_fd);
  }

  PhotoFile photo;

 private:
  fs::path _path;
  int _fd = -1;
};

TEST_F(IngestTest, CancelDuringASecondJornadaMarksItsBlockAndStartsNoThird) {
  App& window = start(TWO_JORNADAS);
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  ASSERT_EQ(grupos.size(), 2u);
  PipePhoto pipe(dir / "pipe" / "IMG_0100.JPG", make_datetime({2026, 5, 15, 8, 0, 0}));
  // Both photos are of the 15th. The pipe comes first, so the cancel falls on it and the ordinary
  // photo after it must not be copied.
  Jornada middle{{pipe.photo, grupos[1].photos.front()}};

  window._set_busy(true);
  window._start_copy({grupos[0], middle, grupos[1]}, {QString(), QString(), QString()}, archive);
  ASSERT_TRUE(pipe.wait_until_read());
  // The copier is blocked inside the pipe photo at this point. That photo is still finished once
  // fed, which gives the "1 copiadas" of the marked block.
  window._cancel();
  pipe.feed();

  const Posted posted = drain_until_done(window);
  EXPECT_THAT(posted.logs,
              ElementsAre(QStringLiteral("→ %1\n   2 copiadas (0.0 GB), 0 ya existían")
                              .arg(to_qstring(archive / "2026" / "05" / "14")),
                          QStringLiteral("→ %1\n   1 copiadas (0.0 GB), 0 ya existían   [CANCELADO]")
                              .arg(to_qstring(archive / "2026" / "05" / "15")),
                          QStringLiteral("⏹ Cancelado.")));
  // Two photos of the first group and the pipe make 3; the total stays that of the whole run, 2 +
  // 2 + 3 = 7, although the rest is never copied.
  EXPECT_EQ(posted.progress.back(), (std::pair{3, 7}));
}

TEST_F(IngestTest, PhotoListCopyHandsItsStatsToTheFollowUpOnceIdle) {
  App& window = start(TWO_JORNADAS);
  std::optional<CopyStats> handed;
  // Starts as true so that the expectation below holds only if the follow-up really ran and found
  // the window idle.
  bool busy_when_handed = true;
  window._copy_photos_async(scan_fast(find_photo_files(card)), archive / "sel", [&](const CopyStats& stats) {
    handed = stats;
    busy_when_handed = window._busy;
  });
  EXPECT_TRUE(window._busy);
  // The follow-up writes to this test's locals, so the test has to wait for it here before they go
  // out of scope.
  ASSERT_TRUE(pump_until([&] { return handed.has_value(); }));
  EXPECT_FALSE(busy_when_handed);
  EXPECT_EQ(handed->copiados, 5);
  EXPECT_THAT(log_from(QStringLiteral("Copiando")),
              ElementsAre(QStringLiteral("Copiando 5 fotos a %1…").arg(to_qstring(archive / "sel")),
                          QStringLiteral("→ ") + to_qstring(archive / "sel"),
                          QStringLiteral("   5 copiadas (0.0 GB), 0 ya existían")));
}

TEST_F(IngestTest, CancelledPhotoListCopySkipsItsFollowUp) {
  App& window = start(TWO_JORNADAS);
  PipePhoto pipe(dir / "pipe" / "IMG_0100.JPG", make_datetime({2026, 5, 15, 8, 0, 0}));
  bool handed = false;
  // The pipe is first in the list, so the run is stopped with one photo finished and one not
  // begun.
  window._copy_photos_async({pipe.photo, scan_fast(find_photo_files(card)).front()}, archive / "sel",
                            [&](const CopyStats&) { handed = true; });
  ASSERT_TRUE(pipe.wait_until_read());
  window._cancel();
  pipe.feed();
  ASSERT_TRUE(wait_idle());

  EXPECT_FALSE(handed);
  // For a photo list the marked block is the last line; no separate "⏹ Cancelado." follows it as
  // in a jornada run.
  EXPECT_EQ(log_lines().back(), QStringLiteral("   1 copiadas (0.0 GB), 0 ya existían   [CANCELADO]"));
}

}  // namespace
}  // namespace quenlix::testing
