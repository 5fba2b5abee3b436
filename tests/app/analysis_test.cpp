// Analyze mode: the analysis window, its copy, the EXIF check and the
// thumbnail strips.

#include "app/analysis.h"
#include "app/app_window.h"
#include "app/thumb_strip.h"
#include "core/exiftool.h"
#include "core/jornadas.h"
#include "core/paths.h"
#include "core/scanner.h"
#include "tests/app/app_fixture.h"
#include "tests/app/card_builder.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gmock/gmock.h>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Drives analyze mode end to end: a test card is grouped into jornadas, its rows are marked and
// named, copied to the archive, and checked against EXIF dates. A test calls start() with the
// card's photos, then analyze(), which pumps events until the new window has its rows. In that
// window orden, checks and entries share one index, with the newest jornada at 0. Background EXIF
// passes are followed through the log: the fixture counts the passes it expects and compares them
// with the verdict lines found there.
const QString VERIFIED = QStringLiteral("✓ Fechas EXIF verificadas: la agrupación coincide.");
// Compared with whole log lines, so a change of a single character in the logged text makes the
// waits below run out.
const QString DIFFERS = QStringLiteral(
    "⚠ El EXIF difiere de las fechas de archivo: cerrá y reabrí «Analizar» para ver la agrupación corregida "
    "(queda cacheada, abre al instante).");

// Three jornadas: one photo on the 13th, two on the 14th, two on the 15th.
const std::vector<CardPhoto> THREE_JORNADAS = {
    {"IMG_0001.JPG", "2026-05-13 09:00:00", ""}, {"IMG_0002.JPG", "2026-05-14 11:00:00", ""},
    {"IMG_0003.JPG", "2026-05-14 11:30:00", ""}, {"IMG_0004.JPG", "2026-05-15 20:00:00", ""},
    {"IMG_0005.JPG", "2026-05-15 21:15:00", ""}};

// Decides more than skipping: analyze() counts a pass only when this is true, so without the tool
// the fixture does not wait for verdicts that cannot come.
bool exiftool_available() { return exiftool_path(resource_dir()).has_value(); }

class AnalysisTest : public CardAppTest {
 protected:
  // Presses "Analizar la tarjeta" and waits for the window it opens.
  // `pass` says whether this run goes on with an EXIF pass, which the test
  // must see end before the window object goes.
  AnalysisWindow* analyze(bool pass = true) {
    // Taken before the press, so a window still open from an earlier analyze() is not mistaken for
    // the new one.
    const auto before = app->findChildren<AnalysisWindow*>().size();
    app->mode_analizar();
    // Counted before the wait below, so TearDown still waits for the pass when no window turns up
    // and the test gives up early.
    if (pass && exiftool_available()) ++_passes;
    if (!pump_until([&] { return app->findChildren<AnalysisWindow*>().size() > before; })) return nullptr;
    AnalysisWindow* analysis = app->findChildren<AnalysisWindow*>().back();
    // Null also stands for a window that opened but did not get all its rows in time, which is why
    // callers assert on the result before using it.
    return pump_until([&] { return analysis->complete(); }) ? analysis : nullptr;
  }

  // Waits for the end of every EXIF pass started so far, so their log lines
  // cannot fall among the lines a test looks at.
  bool wait_for_exif_passes(std::chrono::seconds limit = std::chrono::seconds(60)) {
    // With no pass counted this holds at once, as 0 >= 0.
    return pump_until([&] { return verification_lines() >= _passes; }, limit);
  }

  qsizetype verification_lines() const {
    const QStringList lines = log_lines();
    // The log is not cleared between runs of one test, so the count adds up: 1 after the first
    // pass, 2 after the second.
    return lines.count(VERIFIED) + lines.count(DIFFERS);
  }

  // Lets every background run of the test end while the window still lives:
  // the EXIF passes (each ends with its verification line) and the preview
  // requests of the strips.
  void TearDown() override {
    // TearDown also runs after a test that skipped itself before start(), when there is no window
    // to wait for.
    if (!app) return;
    // An expectation rather than an assertion, so the preview queue below is still drained when a
    // pass fails to end.
    EXPECT_TRUE(wait_for_exif_passes()) << "an EXIF pass did not end";
    if (app->preview_loader && !paths.empty()) wait_for_loader_idle(*app->preview_loader, paths.front());
  }

  static void close(QWidget* window) {
    window->close();
    // Closing only schedules the deletion. Delivering it here means the window and its children
    // are gone when this returns, and QPointer checks can follow directly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static QPushButton* copy_button(AnalysisWindow* analysis) {
    return analysis->window()->findChild<QPushButton*>(QStringLiteral("copiar"));
  }

  // Keeps the order of its input, so comparing two results compares the order of the jornadas too.
  static QStringList labels(const std::vector<Jornada>& jornadas) {
    QStringList texts;
    for (const auto& jornada : jornadas) texts << QString::fromStdString(jornada.label());
    return texts;
  }

 private:
  qsizetype _passes = 0;
};

TEST_F(AnalysisTest, ListsTheJornadasNewestFirstWithOnlyTheNewestMarked) {
  // Names are stored under the jornada's date and its first photo, joined by a bar; this one
  // belongs to the oldest of the three, row 2.
  cfg_text = R"({"nombres_jornadas": {"2026-05-13|IMG_0001.JPG": "Bautismo"}})";
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  EXPECT_FALSE(app->_busy);
  EXPECT_EQ(analysis->window()->windowTitle(), QStringLiteral("Análisis de tarjeta completa"));
  EXPECT_TRUE(analysis->window()->isVisible());

  auto chronological = group_jornadas(scan_fast(find_photo_files(card)));
  // The grouping runs from oldest to newest, so it is reversed to match the rows.
  const QStringList expected(labels({chronological.rbegin(), chronological.rend()}));
  EXPECT_EQ(labels(analysis->orden), expected);
  // Stops the test here if a row is missing, since the lines below index up to 2.
  ASSERT_EQ(analysis->checks.size(), 3u);
  QStringList check_texts;
  std::vector<bool> marked;
  for (QCheckBox* check : analysis->checks) {
    check_texts << check->text();
    marked.push_back(check->isChecked());
  }
  EXPECT_EQ(check_texts, expected);
  EXPECT_THAT(marked, ElementsAre(true, false, false));

  // A remembered name is the entry's text, not its placeholder.
  EXPECT_EQ(analysis->entries[2]->text(), QStringLiteral("Bautismo"));
  EXPECT_EQ(analysis->entries[0]->text(), QString());
  EXPECT_EQ(analysis->entries[0]->placeholderText(), QStringLiteral("Nombre del evento…"));

  // Only the first two lines are compared, because the EXIF pass may already have logged more
  // after them.
  EXPECT_THAT(log_from(QStringLiteral("Analizando")).mid(0, 2),
              ElementsAre(QStringLiteral("Analizando %1…").arg(to_qstring(card)),
                          QStringLiteral("5 fotos → 3 jornadas.")));
}

TEST_F(AnalysisTest, CopiesTheMarkedRowsNewestFirstUnderTheirTrimmedNames) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  // The copy's log is compared line by line further down, and a verdict arriving in the middle
  // would break it.
  ASSERT_TRUE(wait_for_exif_passes());
  // Turns null when the window is destroyed, so it can be tested after the click, when analysis
  // itself may no longer be touched.
  QPointer<QWidget> window = analysis->window();
  // Row 0 is marked from the start, so rows 0 and 2 are copied and row 1, the 14th, is left out.
  analysis->checks[2]->setChecked(true);
  analysis->entries[0]->setText(QStringLiteral("  Boda Ana "));
  analysis->entries[2]->setText(QStringLiteral("\tCivil  "));

  copy_button(analysis)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull()) << "the window closes when its copy starts";
  EXPECT_TRUE(app->_busy);
  ASSERT_TRUE(pump_until([&] { return !app->_busy; }));

  const fs::path month = archive / "2026" / "05";
  // Two photos from the 15th and one from the 13th make the 3 announced. Folder names show the
  // typed text without its outer spaces and tab.
  EXPECT_THAT(log_from(QStringLiteral("Copiando")),
              ElementsAre(QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(archive)),
                          QStringLiteral("→ ") + to_qstring(month / "15_Boda Ana"),
                          QStringLiteral("   2 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("→ ") + to_qstring(month / "13_Civil"),
                          QStringLiteral("   1 copiadas (0.0 GB), 0 ya existían"), QStringLiteral("✅ Listo.")));
  EXPECT_FALSE(fs::exists(month / "14"));
  // The copy also stores the trimmed names, under the same date and first photo key that a later
  // analysis reads.
  EXPECT_NE(config_text().find(R"("2026-05-15|IMG_0004.JPG": "Boda Ana")"), std::string::npos) << config_text();
  EXPECT_NE(config_text().find(R"("2026-05-13|IMG_0001.JPG": "Civil")"), std::string::npos);
}

TEST_F(AnalysisTest, NothingMarkedShowsTheNoticeAndKeepsTheWindow) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  // Row 0 is the only one marked on opening, so this leaves none.
  analysis->checks[0]->setChecked(false);
  // Typed into an unmarked row: a name alone does not select it, and the refused copy must not
  // lose it.
  analysis->entries[1]->setText(QStringLiteral("Boda"));

  copy_button(analysis)->click();
  ASSERT_EQ(dialogs->infos.size(), 1u);
  EXPECT_EQ(dialogs->infos[0].title, QStringLiteral("Nada seleccionado"));
  EXPECT_EQ(dialogs->infos[0].text, QStringLiteral("Marcá al menos una jornada."));
  EXPECT_TRUE(analysis->window()->isVisible());
  EXPECT_EQ(analysis->entries[1]->text(), QStringLiteral("Boda"));
  EXPECT_FALSE(app->_busy);
}

TEST_F(AnalysisTest, CopyIsRefusedWhileAnotherRunKeepsTheWindowBusy) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  // The refusal is expected as the very last log line, so no verdict may still be on its way.
  ASSERT_TRUE(wait_for_exif_passes());
  analysis->entries[0]->setText(QStringLiteral("Boda"));
  // Stands in for another run without starting one.
  app->_set_busy(true);

  copy_button(analysis)->click();
  EXPECT_EQ(log_lines().back(), QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
  EXPECT_TRUE(analysis->window()->isVisible());
  EXPECT_TRUE(analysis->checks[0]->isChecked());
  EXPECT_EQ(analysis->entries[0]->text(), QStringLiteral("Boda"));
  EXPECT_FALSE(fs::exists(archive / "2026"));
  // Set by hand above, so no run will end and clear it.
  app->_set_busy(false);
}

TEST_F(AnalysisTest, ARowsNameReadsEmptyOnceItsWindowHasClosed) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  // Taken while the entry exists and called again after it is destroyed: the getter has to notice
  // that the entry is gone instead of reading it.
  const auto name = row_name_getter(analysis->entries[0]);
  analysis->entries[0]->setText(QStringLiteral("Boda"));
  EXPECT_EQ(name(), QStringLiteral("Boda"));
  close(analysis->window());
  EXPECT_EQ(name(), QString());
}

TEST_F(AnalysisTest, ASourceWithoutPhotosOpensNoWindow) {
  App& window = start({});
  // Called directly because analyze() would wait for a window that is not going to open; no pass
  // is counted either.
  window.mode_analizar();
  ASSERT_TRUE(wait_idle());
  EXPECT_THAT(window.findChildren<AnalysisWindow*>(), IsEmpty());
  EXPECT_THAT(log_from(QStringLiteral("Analizando")),
              ElementsAre(QStringLiteral("Analizando %1…").arg(to_qstring(card)),
                          QStringLiteral("No se encontraron fotos en el origen.")));
}

// EXIF dates against file times. The file times make two jornadas, A (13th)
// and B (14th), of two photos each.
struct ExifCase {
  // Becomes the suffix of the test's name, so only letters, digits and underscores will do.
  const char* name;
  // Each photo gives its name, its file time and its EXIF date, the last in EXIF's own form with
  // colons in the date.
  std::vector<CardPhoto> photos;
  QString verdict;
};

// The parameter interface is added beside the fixture, which keeps analyze() and the pass counting
// available here.
class ExifCheckTest : public AnalysisTest, public ::testing::WithParamInterface<ExifCase> {};

TEST_P(ExifCheckTest, ComparesTheExifGroupingWithTheShownOne) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start(GetParam().photos);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  // Exactly one verdict: the pass must report once, whichever way it goes.
  ASSERT_TRUE(pump_until([&] { return verification_lines() == 1; }));
  EXPECT_EQ(log_lines().back(), GetParam().verdict);
  EXPECT_EQ(analysis->orden.size(), 2u) << "the open window keeps the grouping by file times";
}

// What counts is which photos belong together. In the first case A2's EXIF time is five minutes
// before B1, so groups of 2 and 2 become 1 and 3. In the second all four times move back two hours
// and the groups remain 2 and 2.
INSTANTIATE_TEST_SUITE_P(
    Dates, ExifCheckTest,
    ::testing::Values(
        // A's second photo was really taken on the 14th: it moves into B.
        ExifCase{"photo_moves_between_jornadas",
                 {{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 10:00:00"},
                  {"A2.JPG", "2026-05-13 10:10:00", "2026:05:14 09:55:00"},
                  {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 10:00:00"},
                  {"B2.JPG", "2026-05-14 10:10:00", "2026:05:14 10:10:00"}},
                 DIFFERS},
        // The camera clock ran two hours behind: start times shift, groups stay.
        ExifCase{"start_times_shift",
                 {{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 08:00:00"},
                  {"A2.JPG", "2026-05-13 10:10:00", "2026:05:13 08:10:00"},
                  {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 08:00:00"},
                  {"B2.JPG", "2026-05-14 10:10:00", "2026:05:14 08:10:00"}},
                 VERIFIED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalysisTest, ReusesTheExifDatesWhileThePhotoCountStaysTheSame) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start({{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 10:00:00"},
         {"A2.JPG", "2026-05-13 10:10:00", "2026:05:14 09:55:00"},
         {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 10:00:00"},
         {"B2.JPG", "2026-05-14 10:10:00", "2026:05:14 10:10:00"}});
  ASSERT_NE(analyze(), nullptr);
  // The second analysis can only reuse the dates once this pass has finished.
  ASSERT_TRUE(pump_until([&] { return verification_lines() == 1; }));
  EXPECT_TRUE(log_lines().filter(QStringLiteral("EXIF ")).size() > 0) << "the first pass reports its progress";

  // Same folder, same count: the stored EXIF grouping at once, no pass.
  AnalysisWindow* second = analyze(false);
  ASSERT_NE(second, nullptr);
  std::vector<std::size_t> counts;
  for (const auto& jornada : second->orden) counts.push_back(jornada.count());
  // Newest first: A2, B1 and B2 on the 14th, then A1 alone on the 13th. File times would give 2
  // and 2.
  EXPECT_THAT(counts, ElementsAre(3u, 1u));
  EXPECT_EQ(second->orden.front().photos.front().dt_source, DateSource::exif);
  // The condition is never met, so this just pumps events for 300 ms, giving an unwanted pass the
  // chance to log something. The result is ignored on purpose.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  // The first run logged the same opening line, so log_from has to start at its latest occurrence
  // for these two lines to be the whole result.
  EXPECT_THAT(log_from(QStringLiteral("Analizando")),
              ElementsAre(QStringLiteral("Analizando %1…").arg(to_qstring(card)),
                          QStringLiteral("4 fotos → 2 jornadas.")));

  // One more photo: the count differs, so file times again and a new pass.
  make_card(card, {{"C1.JPG", "2026-05-16 10:00:00", ""}});
  AnalysisWindow* third = analyze();
  ASSERT_NE(third, nullptr);
  // The last row is the oldest jornada: A1 and A2 are together again, where the stored EXIF dates
  // had left A1 alone.
  EXPECT_EQ(third->orden.back().count(), 2u) << "grouped by file times again";
  ASSERT_TRUE(pump_until([&] { return verification_lines() == 2; }));
  const QStringList third_run = log_from(QStringLiteral("Analizando"));
  EXPECT_EQ(third_run[1], QStringLiteral("5 fotos → 3 jornadas."));
  // A2 still has its EXIF date on the 14th, so the new pass finds the same difference as the
  // first.
  EXPECT_EQ(third_run.back(), DIFFERS);
}

// The strip's photo positions for a jornada of n photos.
struct StripCase {
  std::size_t n;
  std::vector<std::size_t> indices;
};

class StripIndicesTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripIndicesTest, SamplesEvenlyFromTheFirstPhoto) {
  EXPECT_THAT(strip_indices(GetParam().n, App::THUMB_N), ElementsAreArray(GetParam().indices));
}

// The expected steps fit (n - 1) / 5 in whole numbers, and at least 1: 16 photos give 15 / 5 = 3
// and end on the last photo, while 12 give 11 / 5 = 2 and stop at 10, leaving out photo 11. Up to
// six photos are all shown.
INSTANTIATE_TEST_SUITE_P(Table, StripIndicesTest,
                         ::testing::Values(StripCase{1, {0}}, StripCase{3, {0, 1, 2}},
                                           StripCase{6, {0, 1, 2, 3, 4, 5}}, StripCase{7, {0, 1, 2, 3, 4, 5}},
                                           StripCase{11, {0, 2, 4, 6, 8, 10}}, StripCase{12, {0, 2, 4, 6, 8, 10}},
                                           StripCase{16, {0, 3, 6, 9, 12, 15}},
                                           StripCase{100, {0, 19, 38, 57, 76, 95}}));

// Photos are one minute apart, close enough to stay in one jornada. The index is also the minute,
// so n must not exceed 60.
std::vector<CardPhoto> one_jornada_of(int n) {
  std::vector<CardPhoto> photos;
  for (int i = 0; i < n; ++i) {
    char name[16], time[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
    std::snprintf(time, sizeof time, "2026-05-15 10:%02d:00", i);
    photos.push_back({name, time, ""});
  }
  return photos;
}

TEST_F(AnalysisTest, ClosingAWindowWhileItsThumbnailsLoadLeavesThemToTheCache) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start(one_jornada_of(7));
  // Grouped here and handed straight to the window, so no EXIF pass starts and none is counted.
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  QPointer<QWidget> first = app->_show_analisis(grupos, archive);
  ASSERT_EQ(first->findChildren<ThumbStrip*>().size(), 1u);
  EXPECT_EQ(first->findChild<ThumbStrip*>()->cell_count(), 6u);
  close(first);
  ASSERT_TRUE(first.isNull());

  // Seven photos are sampled with step 1, so the six cells show the first six paths and the
  // seventh is not requested.
  const std::vector<fs::path> shown(paths.begin(), paths.begin() + 6);
  ASSERT_TRUE(pump_until([&] {
    return std::all_of(shown.begin(), shown.end(), [&](const fs::path& p) { return app->loader().cached(p); });
  })) << "the closed window's previews still land in the cache";
  // A preview being in the cache does not prove that its completion has run, so the queue is
  // drained before the poll that should find those results.
  wait_for_loader_idle(app->loader(), paths.front());
  app->_poll_queue();  // the closed window's renders find no cell
  EXPECT_THAT(log_lines().filter(QStringLiteral("⚠ Error")), IsEmpty());

  // Cached previews are drawn at the next poll, not while the window is built.
  QWidget* second = app->_show_analisis(grupos, archive);
  auto* strip = second->findChild<ThumbStrip*>();
  ASSERT_NE(strip, nullptr);
  const auto previews_shown = [strip] {
    std::vector<bool> shown;
    for (std::size_t cell = 0; cell < strip->cell_count(); ++cell) shown.push_back(strip->has_preview(cell));
    return shown;
  };
  EXPECT_EQ(previews_shown(), std::vector<bool>(6, false));
  // One poll is enough for all six cells, since nothing has to be loaded again.
  app->_poll_queue();
  EXPECT_EQ(previews_shown(), std::vector<bool>(6, true));
}

}  // namespace
}  // namespace quenlix::testing
