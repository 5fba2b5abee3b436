// The analysis window: its rows newest first, their names, and copying the
// marked jornadas.

#include "app/analysis/analysis_window.h"
#include "app/services/copy_runner.h"
#include "app/ui/theme.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"
#include "tests/app/analysis_fixture.h"

#include <QCheckBox>
#include <QCompleter>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Whole lists are compared, so a wrong order fails just as a wrong label does.
QStringList labels(const std::vector<Jornada>& jornadas) {
  QStringList texts;
  for (const auto& jornada : jornadas) texts << QString::fromStdString(jornada.label());
  return texts;
}

TEST_F(AnalysisTest, ListsTheJornadasNewestFirstWithOnlyTheNewestMarked) {
  // The key is the jornada's day, a bar and the name of its first photo. IMG_0001 is of the 13th,
  // the oldest, so the name belongs in the last row, entries()[2].
  cfg_text = R"({"nombres_jornadas": {"2026-05-13|IMG_0001.JPG": "Bautismo"}})";
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  EXPECT_FALSE(session().busy());
  EXPECT_EQ(analysis->windowTitle(), QStringLiteral("Análisis de tarjeta completa"));
  EXPECT_TRUE(analysis->isVisible());

  // The expected rows are grouped here from the same card, apart from the window. The grouping
  // runs oldest first, so it is read backwards.
  auto chronological = group_jornadas(scan_fast(find_photo_files(card)));
  const QStringList expected(labels({chronological.rbegin(), chronological.rend()}));
  EXPECT_EQ(labels(analysis->orden()), expected);
  // Fatal on purpose: rows are reached by index further down.
  ASSERT_EQ(analysis->checks().size(), 3u);
  QStringList check_texts;
  std::vector<bool> marked;
  for (QCheckBox* check : analysis->checks()) {
    check_texts << check->text();
    marked.push_back(check->isChecked());
  }
  EXPECT_EQ(check_texts, expected);
  EXPECT_THAT(marked, ElementsAre(true, false, false));

  // A remembered name is the entry's text, not its placeholder.
  EXPECT_EQ(analysis->entries()[2]->text(), QStringLiteral("Bautismo"));
  EXPECT_EQ(analysis->entries()[0]->text(), QString());
  EXPECT_EQ(analysis->entries()[0]->placeholderText(), QStringLiteral("Nombre del evento…"));

  // Only the first two lines are compared, so anything logged after them does not matter.
  EXPECT_THAT(log_from(QStringLiteral("Analizando")).mid(0, 2),
              ElementsAre(QStringLiteral("Analizando %1…").arg(to_qstring(card)),
                          QStringLiteral("5 fotos → 3 jornadas.")));
}

// The editor's name has to reach two texts: the description of the main window's card and the hint
// inside the analysis window.
TEST_F(AnalysisTest, WithAnEditorInsteadOfLightroomTheCardAndTheHintNameIt) {
  // The search looks in the test's own directories, where this executable is the one editor, so
  // the result does not hang on what the machine has installed.
  write_file(dir / "bin" / "darktable", "#!/bin/sh\n");
  fs::permissions(dir / "bin" / "darktable", fs::perms::owner_all);
  options.lightroom = {dir / "Applications", dir / "bin" / "open", EditorSearch{{dir / "share"}, (dir / "bin").string()}};
  start(THREE_JORNADAS);
  ModeCard* card_analyze = nullptr;
  // The card is picked by its title. If that title changes, the pointer stays null and the
  // assertion below stops the test before it is used.
  for (ModeCard* card : window->findChildren<ModeCard*>())
    if (card->title_label()->text() == QStringLiteral("Analizar la tarjeta")) card_analyze = card;
  ASSERT_NE(card_analyze, nullptr);
  EXPECT_EQ(card_analyze->desc_label()->text(),
            QStringLiteral("Todas las jornadas: miniaturas, culling foto a foto y darktable."));
  AnalysisWindow* analysis = analyze(false);
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->findChild<QLabel*>(QStringLiteral("explicacion"))->text(),
            QStringLiteral("Marcá jornadas completas para copiar, o entrá a «Ver fotos» para elegir foto por foto con "
                           "la barra espaciadora y mandarlas a darktable."));
}

// Rows 0 and 2 are marked and row 1 is not, so 2 + 1 photos are copied and the 14th gets no
// folder. The names are typed with spaces and a tab around them, and the folders, the log and the
// config must all hold them trimmed.
TEST_F(AnalysisTest, CopiesTheMarkedRowsNewestFirstUnderTheirTrimmedNames) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(wait_for_exif_passes());
  // Becomes null when the window is deleted. After the click below, `analysis` itself may dangle
  // and must not be used.
  QPointer<QWidget> closed = analysis;
  analysis->checks()[2]->setChecked(true);
  analysis->entries()[0]->setText(QStringLiteral("  Boda Ana "));
  analysis->entries()[2]->setText(QStringLiteral("\tCivil  "));

  copy_button(analysis)->click();
  // A widget closed with deleteLater goes only when its posted event is delivered. Sending that
  // event here lets the next line check the window while the copy is still running.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull()) << "the window closes when its copy starts";
  EXPECT_TRUE(session().busy());
  ASSERT_TRUE(pump_until([&] { return !session().busy(); }));

  const fs::path month = archive / "2026" / "05";
  EXPECT_THAT(log_from(QStringLiteral("Copiando")),
              ElementsAre(QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(archive)),
                          QStringLiteral("→ ") + to_qstring(month / "15_Boda Ana"),
                          QStringLiteral("   2 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("   🔒 2 verificadas byte a byte."),
                          QStringLiteral("→ ") + to_qstring(month / "13_Civil"),
                          QStringLiteral("   1 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("   🔒 1 verificadas byte a byte."), QStringLiteral("✅ Listo.")));
  EXPECT_FALSE(fs::exists(month / "14"));
  // The 15th has two photos, IMG_0004 and IMG_0005, and its name is stored under the first.
  EXPECT_NE(config_text().find(R"("2026-05-15|IMG_0004.JPG": "Boda Ana")"), std::string::npos) << config_text();
  EXPECT_NE(config_text().find(R"("2026-05-13|IMG_0001.JPG": "Civil")"), std::string::npos);
}

// All nine photos found are copied and verified, yet the run must not end with the plain Listo:
// the scan met read errors, so the card may hold photos that were never listed.
TEST_F(AnalysisTest, ACopyFromTheScanOfAnUnreadableCardEndsWithAWarningInsteadOfListo) {
  start_failing_card();
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(wait_for_exif_passes());
  EXPECT_THAT(log_from(QStringLiteral("Analizando")).mid(0, 3),
              ElementsAre(QStringLiteral("Analizando %1…").arg(to_qstring(card)), failing_card_warning(),
                          QStringLiteral("9 fotos → 1 jornada.")));

  copy_button(analysis)->click();
  ASSERT_TRUE(pump_until([&] { return !session().busy(); }));
  EXPECT_THAT(log_from(QStringLiteral("Copiando")),
              ElementsAre(QStringLiteral("Copiando 9 fotos a %1…").arg(to_qstring(archive)),
                          QStringLiteral("→ ") + to_qstring(archive / "2026" / "05" / "15"),
                          QStringLiteral("   9 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("   🔒 9 verificadas byte a byte."), LISTO_CARD_READ_ERRORS));
}

// Only the newest row starts marked, so clearing it leaves none. The name typed in another row
// shows that the refusal keeps what the user has entered.
TEST_F(AnalysisTest, NothingMarkedShowsTheNoticeAndKeepsTheWindow) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  analysis->checks()[0]->setChecked(false);
  analysis->entries()[1]->setText(QStringLiteral("Boda"));

  copy_button(analysis)->click();
  // The notice goes to the recorded dialogs; the count is asserted before the first one is read.
  ASSERT_EQ(dialogs->infos.size(), 1u);
  EXPECT_EQ(dialogs->infos[0].title, QStringLiteral("Nada seleccionado"));
  EXPECT_EQ(dialogs->infos[0].text, QStringLiteral("Marcá al menos una jornada."));
  EXPECT_TRUE(analysis->isVisible());
  EXPECT_EQ(analysis->entries()[1]->text(), QStringLiteral("Boda"));
  EXPECT_FALSE(session().busy());
}

TEST_F(AnalysisTest, CopyIsRefusedWhileAnotherRunKeepsTheWindowBusy) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(wait_for_exif_passes());
  analysis->entries()[0]->setText(QStringLiteral("Boda"));
  // Sets the busy state by hand, with no copy behind it, so it lasts exactly until the test clears
  // it at the end.
  session().set_busy(true);

  copy_button(analysis)->click();
  EXPECT_EQ(log_lines().back(), QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
  EXPECT_TRUE(analysis->isVisible());
  EXPECT_TRUE(analysis->checks()[0]->isChecked());
  EXPECT_EQ(analysis->entries()[0]->text(), QStringLiteral("Boda"));
  // A copy of these photos would have made this year folder, so its absence shows that none began.
  EXPECT_FALSE(fs::exists(archive / "2026"));
  session().set_busy(false);
}

// The getter can outlive the field it reads. It must follow text typed after it was made, and give
// an empty name once the field is gone.
TEST_F(AnalysisTest, ARowsNameReadsEmptyOnceItsWindowHasClosed) {
  start(THREE_JORNADAS);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  const auto name = row_name_getter(analysis->entries()[0]);
  analysis->entries()[0]->setText(QStringLiteral("Boda"));
  EXPECT_EQ(name(), QStringLiteral("Boda"));
  close(analysis);
  EXPECT_EQ(name(), QString());
}

// The window straight from a grouping, without an Analyze run.
AnalysisWindow* open_window(MainWindow& w, const fs::path& card, const fs::path& archive) {
  AnalysisWindow* analysis = w.show_analisis(group_jornadas(scan_fast(find_photo_files(card))), archive);
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that gives a pointer back.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(analysis));
  return analysis;
}

TEST_F(AnalysisTest, IsAToolWindowThatStaysAboveTheMainWindow) {
  MainWindow& w = start(THREE_JORNADAS);
  // A widget has no windowHandle() before its native window exists. The main window is shown first
  // so that the last comparison is between real windows and not two nulls.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  AnalysisWindow* analysis = open_window(w, card, archive);
  EXPECT_EQ(analysis->windowType(), Qt::Tool);
  ASSERT_NE(analysis->windowHandle(), nullptr);
  EXPECT_EQ(analysis->windowHandle()->transientParent(), w.windowHandle());
}

TEST_F(AnalysisTest, EscClosesTheWindow) {
  MainWindow& w = start(THREE_JORNADAS);
  QPointer<AnalysisWindow> analysis = open_window(w, card, archive);
  analysis->show();
  // Qt matches a shortcut only in the active window, so the key waits for that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(analysis));
  QTest::keyClick(analysis, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(analysis.isNull());
}

// Forty jornadas: far more rows than any screen holds at once.
TEST_F(AnalysisTest, FitsTheScreensHeightAndItsRowsScroll) {
  // Photos at 08:00 and 20:00 on twenty days are twelve hours apart throughout, which puts each in
  // a jornada of its own. The names run from IMG_1000.JPG to IMG_1039.JPG, taken from the list's
  // size before each addition.
  std::vector<CardPhoto> photos;
  for (int day = 1; day <= 20; ++day)
    for (const char* time : {"08:00:00", "20:00:00"})
      photos.push_back({"IMG_" + std::to_string(photos.size() + 1000) + ".JPG",
                        "2026-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " " + time, ""});
  MainWindow& w = start(photos);
  AnalysisWindow* analysis = open_window(w, card, archive);
  analysis->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(analysis));
  const QRect screen = analysis->screen()->availableGeometry();
  // On a platform that draws no frame, frameGeometry() is just the window, so the next check asks
  // for the margin on the window's own height.
  EXPECT_LE(analysis->frameGeometry().height(), screen.height());
  EXPECT_LE(analysis->height(), screen.height() - 40) << "room for a title bar the platform may add";
}

// The 15th has two event folders and the 14th has one, which separates offering names from filling
// one in: with two, the field stays empty and its completer lists both.
TEST_F(AnalysisTest, ARowsNameFieldOffersTheEventFoldersItsDayAlreadyHas) {
  MainWindow& w = start(THREE_JORNADAS);
  // The folders are made before the window opens, so its rows can find them.
  for (const char* folder : {"15_Boda", "15_Civil", "14_Ayer"}) fs::create_directories(archive / "2026" / "05" / folder);
  AnalysisWindow* analysis = open_window(w, card, archive);
  QLineEdit* newest = analysis->entries()[0];
  EXPECT_EQ(newest->text(), QString()) << "two event folders: none is recalled";
  ASSERT_NE(newest->completer(), nullptr);
  // Two, not three: 14_Ayer belongs to another day and is not offered here.
  EXPECT_EQ(newest->completer()->model()->rowCount(), 2);
  // Lower case on purpose: the match with "Civil" must ignore case.
  newest->completer()->setCompletionPrefix(QStringLiteral("ci"));
  EXPECT_EQ(newest->completer()->currentCompletion(), QStringLiteral("Civil"));
  EXPECT_EQ(analysis->entries()[1]->text(), QStringLiteral("Ayer")) << "one event folder is recalled as before";
}

// The style decides where the indicator goes, so the style is asked. The centre of the whole
// widget could fall on its label.
QPoint indicator_centre(QCheckBox* check) {
  QStyleOptionButton option;
  option.initFrom(check);
  return check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).center();
}

// The fill in the middle of a check box's indicator, as drawn with the
// pointer resting on the indicator.
QColor hovered_indicator_fill(QCheckBox* check) {
  const QPoint centre = indicator_centre(check);
  QTest::mouseMove(check, centre);
  QCoreApplication::processEvents();
  // Tells a pointer that never arrived from a wrong colour.
  EXPECT_TRUE(check->underMouse());
  return check->grab().toImage().pixelColor(centre);
}

// Row 0 starts marked and row 1 does not, so the two hover colours are seen side by side. Row 1 is
// then clicked and read again, and must go from BORDER to RED_HOVER without the pointer leaving it
// first.
TEST_F(AnalysisTest, HoverDarkensTheFillOfTheStateTheBoxIsIn) {
  MainWindow& w = start(THREE_JORNADAS);
  AnalysisWindow* analysis = open_window(w, card, archive);
  ASSERT_EQ(analysis->checks().size(), 3u);
  QCheckBox* marked = analysis->checks()[0];
  QCheckBox* unmarked = analysis->checks()[1];
  EXPECT_EQ(hovered_indicator_fill(marked), QColor(RED_HOVER));
  EXPECT_EQ(hovered_indicator_fill(unmarked), QColor(BORDER));

  // A click under the pointer shows its new state at once.
  QTest::mouseClick(unmarked, Qt::LeftButton, {}, indicator_centre(unmarked));
  EXPECT_TRUE(unmarked->isChecked());
  EXPECT_EQ(hovered_indicator_fill(unmarked), QColor(RED_HOVER));
}

// ---- what the archive already holds ----

void archive_copy(const fs::path& photo, const fs::path& folder) {
  // copy_file throws when the target exists, so a test may put a photo in a given folder only
  // once.
  fs::create_directories(folder);
  fs::copy_file(photo, folder / photo.filename());
}

// A row without a mark gives an empty text, so positions in this list still match the rows.
QStringList mark_texts(const AnalysisWindow* analysis) {
  QStringList texts;
  for (const QLabel* mark : analysis->marks()) texts << mark->text();
  return texts;
}

// THREE_JORNADAS, newest first: the 15th (IMG_0004, IMG_0005), the 14th
// (IMG_0002, IMG_0003), the 13th (IMG_0001).
TEST_F(AnalysisTest, EachRowSaysWhetherTheArchiveHoldsAllSomeOrNoneOfItsPhotos) {
  MainWindow& w = start(THREE_JORNADAS);
  const fs::path month = archive / "2026" / "05";
  // `paths` follows the photo numbers from zero: paths[3] is IMG_0004. The 15th gets both its
  // photos and the 14th one of two.
  archive_copy(paths[3], month / "15");
  archive_copy(paths[4], month / "15");
  archive_copy(paths[1], month / "14");
  // Same name, other content: the 13th must stay without a mark, since a name alone does not make
  // a photo archived.
  write_file(month / "13" / "IMG_0001.JPG", "otra foto con el mismo nombre");

  AnalysisWindow* analysis = open_window(w, card, archive);
  // The marks are worked out after the window opens; read any sooner, their texts could be out of
  // date.
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_THAT(mark_texts(analysis), ElementsAre(QStringLiteral("✓ en el archivo"),
                                                QStringLiteral("◐ 1 de 2 en el archivo"), QString()));
  EXPECT_TRUE(analysis->marks()[0]->property("completo").toBool());
  EXPECT_FALSE(analysis->marks()[1]->property("completo").toBool());
  // The marks only inform: the newest row alone is ticked, as ever.
  EXPECT_TRUE(analysis->checks()[0]->isChecked());
  EXPECT_FALSE(analysis->checks()[1]->isChecked());
}

TEST_F(AnalysisTest, ARowsMarkFollowsItsNameOnceTheTypingStops) {
  MainWindow& w = start(THREE_JORNADAS);
  const fs::path month = archive / "2026" / "05";
  // The 15th's photos are split between the plain day folder and the event folder. With "Boda"
  // recalled, only IMG_0005 counts, hence 1 of 2.
  archive_copy(paths[3], month / "15");
  archive_copy(paths[4], month / "15_Boda");
  AnalysisWindow* analysis = open_window(w, card, archive);
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  ASSERT_EQ(analysis->entries()[0]->text(), QStringLiteral("Boda")) << "the one event folder of the 15th";
  EXPECT_EQ(analysis->marks()[0]->text(), QStringLiteral("◐ 1 de 2 en el archivo"));

  // An empty name is the plain day folder again, once the typing has stopped.
  analysis->entries()[0]->clear();
  // Checked with no event processed since the change: the mark is already known to be out of date
  // but keeps its old text until the new one is ready.
  EXPECT_FALSE(analysis->marks_current());
  EXPECT_EQ(analysis->marks()[0]->text(), QStringLiteral("◐ 1 de 2 en el archivo"));
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_EQ(analysis->marks()[0]->text(), QStringLiteral("◐ 1 de 2 en el archivo"))
      << "the 15th's one event folder still names it";

  archive_copy(paths[4], month / "15_Civil");  // two event folders: no name is recalled
  // The blanks around the name must not matter: 15_Civil holds IMG_0005, so the mark is again 1 of
  // 2.
  analysis->entries()[0]->setText(QStringLiteral("  Civil "));
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_EQ(analysis->marks()[0]->text(), QStringLiteral("◐ 1 de 2 en el archivo"));
  archive_copy(paths[3], month / "15_Civil");
  // QLineEdit reports a change only when the text differs. Dropping the blanks is such a change,
  // so the row is looked up again and now finds both photos.
  analysis->entries()[0]->setText(QStringLiteral("Civil"));
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_EQ(analysis->marks()[0]->text(), QStringLiteral("✓ en el archivo"));
  analysis->entries()[0]->setText(QStringLiteral("Boda"));
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_EQ(analysis->marks()[0]->text(), QStringLiteral("◐ 1 de 2 en el archivo"));
  // No 15_Fiesta folder exists, and the copies in the day's other folders do not count for this
  // name, so the mark is empty.
  analysis->entries()[0]->setText(QStringLiteral("Fiesta"));
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_EQ(analysis->marks()[0]->text(), QString());
}

// The row's name is not touched here, so the new mark can only come from the end of the run.
// IMG_0002 is archived beforehand and the run adds IMG_0003, which turns 1 of 2 into the whole.
TEST_F(AnalysisTest, ACopyRunThatEndsTurnsAPartMarkIntoAWholeOne) {
  MainWindow& w = start(THREE_JORNADAS);
  archive_copy(paths[1], archive / "2026" / "05" / "14");
  AnalysisWindow* analysis = open_window(w, card, archive);
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  ASSERT_EQ(analysis->marks()[1]->text(), QStringLiteral("◐ 1 de 2 en el archivo"));

  // Another window's copy (here the runner itself) of the 14th.
  ASSERT_TRUE(session().copy_runner().start_jornadas({analysis->orden()[1]}, {QString()}, archive));
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_THAT(mark_texts(analysis),
              ElementsAre(QString(), QStringLiteral("✓ en el archivo"), QString()));
}

// IMG_0004 is on both disks and IMG_0005 only in the archive, so the 15th shows 1 of 2.
TEST_F(AnalysisTest, WithABackupDiskAPhotoCountsOnlyWhenBothDisksHoldIt) {
  cfg_text = R"({"destino_2": ")" + (dir / "respaldo").string() + R"("})";
  MainWindow& w = start(THREE_JORNADAS);
  archive_copy(paths[3], archive / "2026" / "05" / "15");
  archive_copy(paths[4], archive / "2026" / "05" / "15");
  archive_copy(paths[3], dir / "respaldo" / "2026" / "05" / "15");
  // IMG_0002 is only on the backup disk, so the 14th gets no mark: neither disk is enough alone.
  archive_copy(paths[1], dir / "respaldo" / "2026" / "05" / "14");
  AnalysisWindow* analysis = open_window(w, card, archive);
  ASSERT_TRUE(pump_until([&] { return analysis->marks_current(); }));
  EXPECT_THAT(mark_texts(analysis), ElementsAre(QStringLiteral("◐ 1 de 2 en el archivo"), QString(), QString()));
}

}  // namespace
}  // namespace quenlix::test
