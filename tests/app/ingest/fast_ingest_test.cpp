// Fast Ingest: the latest jornada, its event name asked for or recalled,
// and the copy run it starts.

#include "app/ui/path_text.h"
#include "tests/app/card_builder.h"
#include "tests/app/main_window_fixture.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Label of the jornada that each run over TWO_JORNADAS should pick: day, first and last time,
// photo count and size. The three test JPEGs are so small that one decimal of a GB shows 0.0. The
// same text appears in the question and in the log, so both are checked against it.
const QString LAST_LABEL = QStringLiteral("15/05  18:00 → 19:00  ·  3 fotos  ·  0.0 GB");

class FastIngestTest : public CardWindowTest {
 protected:
  // Starts a run and pumps events until it ends with the plain "✅ Listo." line, so a run that ends
  // in a warning or a cancel gives false. The log keeps the lines of earlier runs: on a second run
  // in the same test that line is already there, and only busy() makes the wait last until the new
  // run is over.
  bool run_fast_ingest() {
    window->mode_fast_ingest();
    return pump_until([this] { return !session().busy() && log_lines().contains(QStringLiteral("✅ Listo.")); });
  }
};

// One answer to the event name question and the day folder it should lead to. An answer of nullopt
// stands for a dialog closed without answering, which is not the same as an empty name.
struct NameCase {
  const char* name;
  std::optional<QString> answer;
  const char* day_folder;
};

class FastIngestNameTest : public FastIngestTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FastIngestNameTest, CopiesTheLatestJornadaIntoItsDayFolder) {
  start(TWO_JORNADAS);
  // Queued before the run starts, because the question comes up while run_fast_ingest is pumping
  // events.
  dialogs->text_answers.push_back(GetParam().answer);
  ASSERT_TRUE(run_fast_ingest()) << log_lines().join('\n').toStdString();

  ASSERT_EQ(dialogs->questions.size(), 1u);
  EXPECT_EQ(dialogs->questions[0].title, QStringLiteral("Nombre del evento"));
  EXPECT_EQ(dialogs->questions[0].text, LAST_LABEL + QStringLiteral("\n\nNombre del evento (opcional):"));

  const fs::path day = archive / "2026" / "05" / GetParam().day_folder;
  for (const char* name : {"IMG_0003.JPG", "IMG_0004.JPG", "IMG_0005.JPG"})
    EXPECT_EQ(read_file(day / name), tiny_jpeg()) << name;
  // The earlier jornada stays on the card: no folder is made for its day.
  EXPECT_FALSE(fs::exists(archive / "2026" / "05" / "14"));

  // The match is exact and in order, so an extra line, such as a warning, fails the test as surely
  // as a missing one.
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("Última jornada: ") + LAST_LABEL,
                          QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(archive)),
                          QStringLiteral("→ ") + to_qstring(day),
                          QStringLiteral("   3 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("   🔒 3 verificadas byte a byte."), QStringLiteral("✅ Listo.")));
  // The window is back at rest after the run: bar at zero and nothing left to cancel.
  EXPECT_EQ(progress()->value(), 0);
  EXPECT_FALSE(cancel_button()->isEnabled());
}

// The typed name loses its outer spaces and joins the day with an underscore, "15_Boda Ana".
// Cancelling the dialog does not cancel the run: the photos go to the plain "15".
INSTANTIATE_TEST_SUITE_P(Answers, FastIngestNameTest,
                         ::testing::Values(NameCase{"typed_name_trimmed", QStringLiteral("  Boda Ana  "), "15_Boda Ana"},
                                           NameCase{"cancelled_dialog", std::nullopt, "15"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FastIngestTest, TheQuestionOffersTheEventFoldersTheDayAlreadyHas) {
  start(TWO_JORNADAS);
  // Made in the reverse of the expected order, and with one folder of another day: the suggestions
  // must come sorted, without the "15_" prefix and without "Ayer".
  for (const char* folder : {"15_Civil", "15_Boda", "14_Ayer"}) fs::create_directories(archive / "2026" / "05" / folder);
  dialogs->text_answers.push_back(QStringLiteral("Boda"));
  ASSERT_TRUE(run_fast_ingest()) << log_lines().join('\n').toStdString();
  ASSERT_EQ(dialogs->suggestions.size(), 1u);
  EXPECT_EQ(dialogs->suggestions[0], QStringList({"Boda", "Civil"}));
}

TEST_F(FastIngestTest, RemembersTheNameAndAsksNoMoreForTheSameJornada) {
  start(TWO_JORNADAS);
  dialogs->text_answers.push_back(QStringLiteral("Civil"));
  ASSERT_TRUE(run_fast_ingest());
  ASSERT_EQ(dialogs->questions.size(), 1u);

  // No second answer is queued. The recalled name leads to the same folder, where the three photos
  // already are, so the run copies 0 and logs no "🔒" line.
  ASSERT_TRUE(run_fast_ingest());
  EXPECT_EQ(dialogs->questions.size(), 1u) << "asked again";
  const fs::path day = archive / "2026" / "05" / "15_Civil";
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("Última jornada: ") + LAST_LABEL,
                          QStringLiteral("Nombre recordado: «Civil» — sin preguntar."),
                          QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(archive)),
                          QStringLiteral("→ ") + to_qstring(day),
                          QStringLiteral("   0 copiadas (0.0 GB), 3 ya existían"), QStringLiteral("✅ Listo.")));
}

TEST_F(FastIngestTest, CancelDuringTheScanSkipsTheQuestionAndTheCopy) {
  MainWindow& made = start(TWO_JORNADAS);
  made.mode_fast_ingest();
  // Clicked before any event is pumped, so the cancel is in place before the window handles the
  // scan's result. That is why "Cancelando…" comes ahead of the jornada line, which is still
  // logged.
  QTest::mouseClick(cancel_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());

  EXPECT_THAT(dialogs->questions, IsEmpty());
  EXPECT_FALSE(fs::exists(archive / "2026"));
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("⏹ Cancelando…"), QStringLiteral("Última jornada: ") + LAST_LABEL,
                          QStringLiteral("⏹ Cancelado.")));
  // The request is cleared with the run; left set, it would still stand when the next one starts.
  EXPECT_FALSE(session().cancel_requested());
}

TEST_F(FastIngestTest, ASourceWithoutPhotosEndsTheRunWithoutQuestion) {
  MainWindow& made = start({});
  made.mode_fast_ingest();
  ASSERT_TRUE(wait_idle());
  EXPECT_THAT(dialogs->questions, IsEmpty());
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          QStringLiteral("No se encontraron fotos en el origen.")));
}

TEST_F(FastIngestTest, AnArchiveFolderThatCannotBeMadeIsReportedAndTheRunEnds) {
  start(TWO_JORNADAS);
  // A plain file in the place of the year folder makes creating any folder below it fail, so all
  // three photos end as errors.
  write_file(archive / "2026", "a file where the year folder belongs");
  // An empty name is a valid answer and means the day folder without a suffix.
  dialogs->text_answers.push_back(QString());
  window->mode_fast_ingest();
  const QString ending = QStringLiteral(
      "⚠ Listo, pero 3 fotos no quedaron en todos los destinos: no formatees la tarjeta sin revisarlas.");
  ASSERT_TRUE(pump_until([&] { return !session().busy() && log_lines().contains(ending); }))
      << log_lines().join('\n').toStdString();

  const QStringList lines = log_from(QStringLiteral("→ "));
  // The destination, the totals, one line for each of the three failed photos and the ending: 1 +
  // 1 + 3 + 1 = 6.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[1], QStringLiteral("   0 copiadas (0.0 GB), 0 ya existían, 3 ERRORES:"));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("     ✗ IMG_0003.JPG: "))) << lines[2].toStdString();
  EXPECT_EQ(lines.back(), ending);
  EXPECT_FALSE(session().busy());
}

// The photos that could be read are still copied and verified; the failure shows up twice, as a
// warning before the jornada line and in the ending.
TEST_F(FastIngestTest, ACardThatCouldNotBeReadWholeEndsWithAWarningInsteadOfListo) {
  start_failing_card();
  dialogs->text_answers.push_back(QString());
  window->mode_fast_ingest();
  ASSERT_TRUE(pump_until([this] { return !session().busy() && log_lines().contains(LISTO_CARD_READ_ERRORS); }))
      << log_lines().join('\n').toStdString();

  const QStringList lines = log_from(QStringLiteral("⚡"));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[1], failing_card_warning());
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Última jornada: ")));
  EXPECT_THAT(lines.mid(lines.size() - 4),
              ElementsAre(QStringLiteral("→ ") + to_qstring(archive / "2026" / "05" / "15"),
                          QStringLiteral("   9 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("   🔒 9 verificadas byte a byte."), LISTO_CARD_READ_ERRORS));
  // Compares whole lines, so the warning that also has "Listo" in it does not count.
  EXPECT_FALSE(lines.contains(QStringLiteral("✅ Listo.")));
}

// Quenlix copies photos only: the videos on the card are named, and the
// run does not say the card is done.
TEST_F(FastIngestTest, VideosLeftOnTheCardAreNamedAndTheRunEndsWithAWarning) {
  start(TWO_JORNADAS);
  // The two sizes add up to 180 MB, shown as 0.2 GB, while either video alone would round to 0.1.
  // The second one lies outside DCIM, so the total also shows that the search covers more than the
  // photo folders.
  write_file(card / "DCIM" / "100TEST" / "MVI_0006.MOV", std::string(100'000'000, 'v'));
  write_file(card / "PRIVATE" / "M4ROOT" / "CLIP" / "C0001.MP4", std::string(80'000'000, 'v'));
  dialogs->text_answers.push_back(QString());
  window->mode_fast_ingest();
  const QString ending =
      QStringLiteral("⚠ Listo, pero la tarjeta todavía tiene vídeos: no la formatees sin copiarlos.");
  ASSERT_TRUE(pump_until([&] { return !session().busy() && log_lines().contains(ending); }))
      << log_lines().join('\n').toStdString();

  const QStringList lines = log_from(QStringLiteral("→ "));
  EXPECT_THAT(lines.mid(lines.size() - 3),
              ElementsAre(QStringLiteral("   🔒 3 verificadas byte a byte."),
                          QStringLiteral("🎞 2 vídeos (0.2 GB) quedan en la tarjeta: Quenlix copia solo fotos."), ending));
  EXPECT_FALSE(lines.contains(QStringLiteral("✅ Listo.")));
}

TEST_F(FastIngestTest, ACardWhoseDcimCannotBeOpenedSaysSoBeforeFindingNoPhotos) {
  // Set before start, which makes the window from these options.
  options.folder_reader =
      std::make_shared<FailingFolderReader>(volumes_root() / "CANON" / "DCIM", FailingFolderReader::AT_OPEN);
  // The card does hold photos. They go unseen because DCIM fails to open, so the log must give the
  // read error before it says that none were found.
  start(TWO_JORNADAS);
  window->mode_fast_ingest();
  ASSERT_TRUE(wait_idle());
  EXPECT_THAT(dialogs->questions, IsEmpty());
  EXPECT_THAT(log_from(QStringLiteral("⚡")),
              ElementsAre(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(card)),
                          card_read_warning({ReadError{card / "DCIM", io_error_text()}}),
                          QStringLiteral("No se encontraron fotos en el origen.")));
}

}  // namespace
}  // namespace quenlix::test
