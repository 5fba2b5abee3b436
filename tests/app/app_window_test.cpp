// The main window: work queue, busy state, card detection, start check.

#include "tests/app/app_fixture.h"
#include "tests/support/fake_exiftool.h"

#include "app/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <stdexcept>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Each test builds an App with the fixture's make_app and judges it by its log lines, widgets and
// recorded dialogs. Options and card folders that start-up should see have to be in place before
// make_app, because the window looks for cards and exiftool while it is being built. Work reaches
// the window as messages put on ui_queue, which _poll_queue handles on the test's own thread. Most
// queue tests call _poll_queue directly, so the result can be checked on the next line without
// running the event loop.
const QString NO_CARDS = QStringLiteral(
    "No hay tarjetas montadas (busco volúmenes con DCIM). Podés elegir cualquier carpeta con «…».");

// ---- queue ----

TEST_F(AppTest, PollHandlesMessagesInPostedOrderAndDoneClearsBusyBeforeItsAction) {
  App& w = make_app();
  // Start-up has already written to the log, so the expected lines are counted from here.
  const int lines_at_start = log_lines().size();
  w._set_busy(true);
  // Starts empty, so a follow-up that never ran is told apart from one that ran and saw false.
  std::optional<bool> busy_in_follow_up;
  w.ui_queue.log(QStringLiteral("uno"));
  w.ui_queue.call([&w] { w._log(QStringLiteral("dos")); });
  w.ui_queue.log(QStringLiteral("tres\ncuatro"));
  w.ui_queue.done([&] {
    busy_in_follow_up = w._busy;
    w._log(QStringLiteral("cinco"));
  });
  w.ui_queue.log(QStringLiteral("seis"));

  w._poll_queue();

  // Five messages give six lines, because the text "tres\ncuatro" is split at its line break.
  EXPECT_THAT(log_lines().mid(lines_at_start), ElementsAre("uno", "dos", "tres", "cuatro", "cinco", "seis"));
  ASSERT_TRUE(busy_in_follow_up.has_value());
  EXPECT_FALSE(*busy_in_follow_up);
  EXPECT_FALSE(w.btn_cancel->isEnabled());
}

TEST_F(AppTest, LogScrollsToItsEndAlsoWithWrappedLines) {
  App& w = make_app();
  w.show();
  // The window has to be laid out before the log knows its width, and so where the long lines
  // wrap.
  QApplication::processEvents();
  const QString long_line = QStringLiteral("palabra ").repeated(40);
  for (int i = 0; i < 60; ++i) w._log(long_line + QString::number(i));
  QScrollBar* bar = w.log_text->verticalScrollBar();
  // Without this check a log too short to scroll would pass the next one with 0 equal to 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AppTest, ProgressMessagesSetTheBarAndATotalOfZeroSetsItToZero) {
  App& w = make_app();
  w.ui_queue.progress(100, 150);
  w._poll_queue();
  EXPECT_EQ(w.progress->value(), 100);
  EXPECT_EQ(w.progress->maximum(), 150);

  // The bar still holds 100 from the first message, so the 0 read below can only come from this
  // one.
  w.ui_queue.progress(5, 0);
  w._poll_queue();
  EXPECT_EQ(w.progress->value(), 0);
}

TEST_F(AppTest, ThrowingActionIsLoggedAsOneWarningLineAndThePollGoesOn) {
  App& w = make_app();
  const int lines_at_start = log_lines().size();
  w.ui_queue.call([] { throw std::runtime_error("disco\nroto"); });
  // A kind the window does not know must add no line and must not stop the messages behind it.
  w.ui_queue.put({"ruido", QStringLiteral("no se muestra")});
  // An int is not a std::exception, so a handler for that type alone would let it escape from the
  // poll.
  w.ui_queue.done([] { throw 42; });
  w.ui_queue.log(QStringLiteral("sigue"));
  w._poll_queue();

  const QStringList lines = log_lines().mid(lines_at_start);
  // Four messages leave three lines: one for each throw, none for the unknown kind, and "sigue".
  // The line break in "disco\nroto" has to become a space, or the first warning would take two
  // lines.
  ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
  EXPECT_THAT(lines[0].toStdString(), StartsWith("⚠"));
  EXPECT_THAT(lines[0].toStdString(), HasSubstr("disco roto"));
  EXPECT_THAT(lines[1].toStdString(), StartsWith("⚠"));
  EXPECT_EQ(lines[2], "sigue");

  // The 100 ms timer keeps polling by itself afterwards.
  w.ui_queue.log(QStringLiteral("después"));
  QElapsedTimer clock;
  clock.start();
  // Running the event loop lets the timer fire. The wait ends as soon as the line appears, and
  // after 5 seconds at the latest.
  while (!log_lines().contains(QStringLiteral("después")) && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(log_lines().contains(QStringLiteral("después")));
}

TEST_F(AppTest, CancelKeepsTheButtonEnabledUntilDoneThenClearsFlagAndBar) {
  App& w = make_app();
  w._set_busy(true);
  EXPECT_TRUE(w.btn_cancel->isEnabled());
  // Moves the bar off zero, so the 0 at the end proves a reset.
  w.ui_queue.progress(3, 10);
  w._poll_queue();

  QTest::mouseClick(w.btn_cancel, Qt::LeftButton);
  EXPECT_TRUE(w.cancel_event);
  // Cancelling is only a request: the window stays busy, with its button enabled, until the work
  // reports done.
  EXPECT_TRUE(w.btn_cancel->isEnabled());
  EXPECT_EQ(log_lines().last(), "⏹ Cancelando…");

  // A done message without an action still has to end the busy state and reset the cancel flag and
  // the bar.
  w.ui_queue.done();
  w._poll_queue();
  EXPECT_FALSE(w._busy);
  EXPECT_FALSE(w.btn_cancel->isEnabled());
  EXPECT_FALSE(w.cancel_event);
  EXPECT_EQ(w.progress->value(), 0);
}

// ---- start-up and cards ----

TEST_F(AppTest, StartWithoutCardsLeavesSourceEmptyAndWarnsWhenExiftoolIsMissing) {
  options.locate_exiftool = NoExiftool().locator();
  App& w = make_app();
  EXPECT_EQ(w.card_combo->count(), 0);
  EXPECT_EQ(w.card_var(), "");
  EXPECT_THAT(log_lines(), ElementsAre(NO_CARDS, QStringLiteral("⚠ exiftool no encontrado: el modo Analizar usará "
                                                                "fechas de archivo. Instalalo con: brew install exiftool")));
  EXPECT_EQ(w.windowTitle(), "Quenlix");
}

TEST_F(AppTest, StartWithTwoCardsOffersBothAndSelectsTheFirst) {
  // With an exiftool to be found there is no warning, so the cards line is the whole log.
  FakeExiftool exiftool("exit 0");
  options.locate_exiftool = exiftool.locator();
  const fs::path a = add_card("EOS_DIGITAL");
  const fs::path b = add_card("NIKON Z6");
  fs::create_directories(volumes_root() / "Macintosh HD");  // no DCIM: not a card
  App& w = make_app();

  ASSERT_EQ(w.card_combo->count(), 2);
  EXPECT_EQ(w.card_combo->itemText(0), to_qstring(a));
  EXPECT_EQ(w.card_combo->itemText(1), to_qstring(b));
  EXPECT_EQ(w.card_var(), to_qstring(a));
  EXPECT_THAT(log_lines(), ElementsAre("Tarjetas detectadas: EOS_DIGITAL, NIKON Z6"));
}

TEST_F(AppTest, IconFromTheAssetsFolderBecomesEveryWindowsIconAndABadOneIsIgnored) {
  options.resource_dir = dir / "resources";
  write_file(dir / "resources" / "assets" / "quenlix-icon.png", "not a png");
  // The icon belongs to the QApplication that all tests share, so one left from earlier would hide
  // the result. It is cleared again at the end for the same reason.
  QApplication::setWindowIcon(QIcon());
  make_app();
  EXPECT_TRUE(QApplication::windowIcon().isNull());
  EXPECT_THAT(log_lines().join('\n').toStdString(), ::testing::Not(HasSubstr("icon")));
  app.reset();

  // The first window is gone by now, and a real PNG replaces the bad file under the same name for
  // a second start.
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(QColor(RED));
  ASSERT_TRUE(image.save(to_qstring(dir / "resources" / "assets" / "quenlix-icon.png"), "PNG"));
  make_app();
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  QApplication::setWindowIcon(QIcon());
}

TEST_F(AppTest, RefreshKeepsTypedSourceAndLogsAgain) {
  App& w = make_app();
  // This changes only the text field and adds no entry, so the count of 1 below is the new card
  // alone.
  w.card_combo->setEditText(QStringLiteral("/fotos/sueltas"));
  add_card("CARD");
  w._refresh_cards();
  EXPECT_EQ(w.card_combo->count(), 1);
  EXPECT_EQ(w.card_var(), "/fotos/sueltas");
  EXPECT_EQ(log_lines().last(), "Tarjetas detectadas: CARD");
}

TEST_F(AppTest, FolderChoosersFillTheFieldsAndOnlyTheDestinationIsSaved) {
  App& w = make_app();
  // An empty answer is what a cancelled folder dialog gives: the fields and the settings must stay
  // as they were.
  dialogs->folder_answer = QString();
  w._browse_dest();
  w._browse_card();
  EXPECT_EQ(w.dest_var(), "");
  EXPECT_EQ(w.card_var(), "");
  EXPECT_EQ(config_text(), "");

  dialogs->folder_answer = to_qstring(dir / "archivo");
  w._browse_card();
  EXPECT_EQ(w.card_var(), dialogs->folder_answer);
  // A chosen source folder goes into the text field without joining the list of detected cards.
  EXPECT_EQ(w.card_combo->count(), 0);
  EXPECT_EQ(config_text(), "");
  w._browse_dest();
  EXPECT_EQ(w.dest_var(), dialogs->folder_answer);
  EXPECT_THAT(config_text(), HasSubstr("\"destino\""));
  EXPECT_THAT(dialogs->folder_titles, ElementsAre("Elegir carpeta de destino", "Elegir carpeta de origen",
                                                  "Elegir carpeta de origen", "Elegir carpeta de destino"));
}

// ---- start check ----

struct ReadyCase {
  const char* name;
  const char* source;  // "" empty, "dir" an existing folder, "file" a plain file, "gone" a missing path
  const char* dest;    // "" empty, "  " blank, "new" a missing nested folder, "blocked" below a plain file
  const char* box_title;  // nullptr: the start goes ahead
  const char* box_text;
};

// GoogleTest prints a parameter through this function, so a failure shows the case's name instead
// of the struct's raw bytes.
void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class CheckReady : public AppTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(CheckReady, ValidatesSourceFirstThenDestination) {
  const ReadyCase& c = GetParam();
  write_file(dir / "plain.txt", "x");
  fs::create_directories(dir / "card");
  const std::map<std::string, fs::path> sources = {
      {"", ""}, {"dir", dir / "card"}, {"file", dir / "plain.txt"}, {"gone", dir / "nada"}};
  // "blocked" lies below a plain file, so creating it fails whatever the user's permissions. "new"
  // lacks its parents too, so the check has to create a, b and archivo.
  const std::map<std::string, QString> dests = {{"", ""},
                                                {"  ", "  "},
                                                {"new", to_qstring(dir / "a" / "b" / "archivo")},
                                                {"blocked", to_qstring(dir / "plain.txt" / "archivo")}};
  App& w = make_app();
  w.card_combo->setEditText(to_qstring(sources.at(c.source)));
  w.dest_entry->setText(dests.at(c.dest));

  const auto ready = w._check_ready();

  if (!c.box_title) {
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->first, dir / "card");
    EXPECT_TRUE(fs::is_directory(ready->second));
    EXPECT_THAT(dialogs->errors, IsEmpty());
    // The settings are written only when the start goes ahead; the refused cases below expect an
    // empty config.
    EXPECT_THAT(config_text(), HasSubstr("\"umbral_horas\": 6.0"));
    return;
  }
  EXPECT_FALSE(ready.has_value());
  // Exactly one box: with both fields empty, only the source is reported.
  ASSERT_EQ(dialogs->errors.size(), 1u);
  EXPECT_EQ(dialogs->errors[0].title, c.box_title);
  // Only the beginning is compared, because the message for a folder that cannot be made goes on
  // with a reason.
  EXPECT_THAT(dialogs->errors[0].text.toStdString(), StartsWith(c.box_text));
  EXPECT_EQ(config_text(), "");
  EXPECT_FALSE(w._busy);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AppWindow, CheckReady,
    ::testing::Values(ReadyCase{"BothEmpty", "", "", "Origen", "Elegí una tarjeta u origen válido."},
                      ReadyCase{"SourceIsAFile", "file", "new", "Origen", "Elegí una tarjeta u origen válido."},
                      ReadyCase{"SourceMissing", "gone", "new", "Origen", "Elegí una tarjeta u origen válido."},
                      ReadyCase{"DestinationEmpty", "dir", "", "Destino", "Elegí la carpeta de destino."},
                      ReadyCase{"DestinationBlank", "dir", "  ", "Destino", "Elegí la carpeta de destino."},
                      ReadyCase{"DestinationCannotBeMade", "dir", "blocked", "Destino",
                                "No pude crear la carpeta de destino: "},
                      ReadyCase{"NewDestinationIsCreated", "dir", "new", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, StartCheckWhileBusyRefusesSilently) {
  App& w = make_app();
  // An empty destination would open an error box when idle, so the absence of one shows that the
  // busy state is checked first.
  w.dest_entry->setText(QString());
  w._set_busy(true);
  const int lines = log_lines().size();
  EXPECT_FALSE(w._check_ready().has_value());
  EXPECT_THAT(dialogs->errors, IsEmpty());
  EXPECT_EQ(log_lines().size(), lines);
}

// ---- child windows and closing ----

TEST_F(AppTest, ModalWindowBlocksNothingAndClosesWithTheMainWindow) {
  App& w = make_app();
  w.show();
  QWidget* child = w._modal(QStringLiteral("Prueba"), QStringLiteral("420x360"));
  child->show();
  EXPECT_EQ(child->windowTitle(), "Prueba");
  EXPECT_EQ(child->size(), QSize(420, 360));
  EXPECT_TRUE(child->isWindow());
  EXPECT_EQ(child->parentWidget(), &w);
  // Despite the method's name, the window must not be modal, or it would block the main window's
  // controls.
  EXPECT_EQ(child->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The main window's controls still answer while it is open.
  int runs = 0;
  QPushButton* button = w._icon_btn(&w, QStringLiteral("x"), [&runs] { ++runs; });
  button->show();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
}

TEST_F(AppTest, ClosingTheMainWindowEndsTheEventLoopEvenWithChildWindowsOpen) {
  App& w = make_app();
  w.show();
  w._show_about();
  bool timed_out = false;
  // Fires once exec is running. Closing earlier would be too soon, as there would be no event loop
  // to end.
  QTimer::singleShot(0, &w, [&w] { w.close(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timed_out] {
    timed_out = true;
    QCoreApplication::quit();
  });
  // If closing does not end the loop, this guard does so after 10 seconds, and the test fails
  // instead of hanging.
  guard.start(10000);
  QApplication::exec();
  EXPECT_FALSE(timed_out);
}

}  // namespace
}  // namespace quenlix::testing
