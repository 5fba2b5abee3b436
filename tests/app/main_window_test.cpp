// The main window: log, progress and busy state, card detection, start
// check, child windows and closing.

#include "tests/app/main_window_fixture.h"
#include "tests/app/held_photo.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/tiny_jpeg.h"

#include "app/menus.h"
#include "app/ui/path_text.h"
#include "app/ui/theme.h"
#include "core/card/scanner.h"
#include "core/preview/preview_folder.h"
#include "core/preview/preview_loader.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The processes whose parent is this one, zombies included. Read from /proc,
// so elsewhere than on Linux the set is always empty.
std::set<int> child_processes() {
  std::set<int> children;
  std::error_code ec;
  // The error_code forms end the loop quietly when /proc is missing or cannot be read further,
  // where the plain ones would throw.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // Process folders have names made of digits alone; the other entries of /proc are skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read. The line is then empty, has no ')' and
    // is skipped below.
    std::ifstream stat(it->path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(')');  // the name in parentheses may hold spaces
    if (name_end == std::string::npos) continue;
    // What follows the name is the state and then the parent's number: from "4711 (a b) S 1200 …"
    // the stream reads S and 1200.
    std::istringstream fields(line.substr(name_end + 1));
    char state = 0;
    int parent = 0;
    if (fields >> state >> parent && parent == ::getpid()) children.insert(std::stoi(pid));
  }
  return children;
}

const QString NO_CARDS = QStringLiteral(
    "No hay tarjetas montadas (busco volúmenes con DCIM). Podés elegir cualquier carpeta con «…».");

// ---- log, progress and busy state ----

TEST_F(MainWindowTest, LogScrollsToItsEndAlsoWithWrappedLines) {
  MainWindow& w = make_window();
  w.show();
  // Lets the shown window lay itself out, so that the pane has its real width and the lines wrap
  // before the scroll bar is read.
  QApplication::processEvents();
  // Eight characters 40 times make 320, meant to be wider than the pane.
  const QString long_line = QStringLiteral("palabra ").repeated(40);
  for (int i = 0; i < 60; ++i) session().log(long_line + QString::number(i));
  QScrollBar* bar = log_pane()->verticalScrollBar();
  // Without this the next check would also pass on a log too short to scroll, as 0 == 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(MainWindowTest, ProgressMessagesSetTheBarAndATotalOfZeroSetsItToZero) {
  make_window();
  // Posts as a worker would and polls by hand, so the bar is up to date on the next line without
  // waiting for a timer.
  session().ui_queue().progress(100, 150);
  session().poll_queue();
  EXPECT_EQ(progress()->value(), 100);
  EXPECT_EQ(progress()->maximum(), 150);

  // A total of zero has no meaningful share to show. The bar stood at 100 before, so the 0
  // expected below can only come from this message.
  session().ui_queue().progress(5, 0);
  session().poll_queue();
  EXPECT_EQ(progress()->value(), 0);
}

TEST_F(MainWindowTest, CancelKeepsTheButtonEnabledUntilDoneThenClearsFlagAndBar) {
  make_window();
  EXPECT_FALSE(cancel_button()->isEnabled());
  session().set_busy(true);
  EXPECT_TRUE(cancel_button()->isEnabled());
  session().ui_queue().progress(3, 10);
  session().poll_queue();

  // The click only asks for a stop: the session stays busy and the button enabled until the
  // worker's "done" arrives.
  QTest::mouseClick(cancel_button(), Qt::LeftButton);
  EXPECT_TRUE(session().cancel_requested());
  EXPECT_TRUE(cancel_button()->isEnabled());
  EXPECT_EQ(log_lines().last(), "⏹ Cancelando…");

  // Stands in for the worker's last message, the one that ends the busy state, lowers the cancel
  // flag and empties the bar.
  session().ui_queue().done();
  session().poll_queue();
  EXPECT_FALSE(session().busy());
  EXPECT_FALSE(cancel_button()->isEnabled());
  EXPECT_FALSE(session().cancel_requested());
  EXPECT_EQ(progress()->value(), 0);
}

// ---- start-up and cards ----

TEST_F(MainWindowTest, StartWithoutCardsLeavesSourceEmptyAndWarnsWhenExiftoolIsMissing) {
  options.locate_exiftool = NoExiftool().locator();
  // The install hint depends on the system, so the test supplies its own os-release; a Debian-like
  // one leads to the apt command wherever the test runs, except on macOS.
  options.os_release = dir / "os-release";
  write_file(options.os_release, "ID=ubuntu\nID_LIKE=debian\n");
  MainWindow& w = make_window();
  EXPECT_EQ(card_combo()->count(), 0);
  EXPECT_EQ(w.card_var(), "");
#ifdef Q_OS_MACOS
  const QString install = QStringLiteral("brew install exiftool");
#else
  const QString install = QStringLiteral("sudo apt install libimage-exiftool-perl");
#endif
  // The order counts: the cards first, then the two lines about the missing exiftool.
  EXPECT_THAT(log_lines(), ElementsAre(NO_CARDS, QStringLiteral("⚠ exiftool no encontrado: el modo Analizar usará "
                                                                "fechas de archivo. Instalalo con: ") +
                                                     install,
                                         QStringLiteral("Sin exiftool solo los JPEG tienen preview: los raws lo necesitan.")));
  EXPECT_EQ(w.windowTitle(), "Quenlix");
}

// A second after start the preview loader is made and its exiftool
// processes are starting, so the first press of "Analizar" finds them ready;
// without exiftool nothing starts.
struct WarmCase {
  const char* name;
  // Picks both the locator and what is expected: WORKERS processes and a cache folder, or neither.
  bool has_exiftool;
};

// Makes gtest show a case by its name instead of as raw bytes.
void PrintTo(const WarmCase& c, std::ostream* os) { *os << c.name; }

class WarmPreviews : public MainWindowTest, public ::testing::WithParamInterface<WarmCase> {};

TEST_P(WarmPreviews, TheLoaderStartsAfterStartWhenExiftoolIsThere) {
  // A folder apart from the window's own, so the record of starts does not mix with the files the
  // window makes under `dir`.
  TempDir logs;
  const std::filesystem::path starts = logs / "starts";
  // The script stands in for a process that stays open: it adds its process number as one line to
  // `starts`, then reads its input until a line "False" or the end of input. It has to stay alive
  // like this, as one that exits at once would look like a failed worker.
  const FakeExiftool fake("case \"$*\" in *-stay_open*) echo $$ >> '" + starts.string() +
                          "'; while IFS= read -r line; do [ \"$line\" = False ] && exit 0; done;; esac");
  options.locate_exiftool = GetParam().has_exiftool ? fake.locator() : NoExiftool().locator();
  options.warm_previews = true;
  make_window();
  // The fixture sets temp_root to `dir`, so the loader's cache folder appears directly in it and
  // is known by its prefix.
  const auto cache_folder_made = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with(PREVIEW_FOLDER_PREFIX)) return true;
    return false;
  };
  EXPECT_FALSE(cache_folder_made()) << "nothing starts before the window is up";
  // Absence needs a fixed wait well past the second; presence ends it early.
  pump_until([&] { return std::ranges::count(read_file(starts), '\n') == WORKERS; },
             std::chrono::milliseconds(GetParam().has_exiftool ? 20000 : 2500));
  EXPECT_EQ(cache_folder_made(), GetParam().has_exiftool);
  // Compared again after the wait, since the result of pump_until is not used: a time-out shows up
  // here.
  EXPECT_EQ(std::ranges::count(read_file(starts), '\n'), GetParam().has_exiftool ? WORKERS : 0);
}

INSTANTIATE_TEST_SUITE_P(Start, WarmPreviews,
                         ::testing::Values(WarmCase{"WithExiftool", true}, WarmCase{"WithoutExiftool", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two card volumes and a folder without DCIM, mounted the way each platform
// mounts them: under /Volumes; under /media/<user>, with /run/media/<user>
// (missing here) and /media (which holds the user's folder, no card) after it.
struct CardLayout {
  const char* name;
  // In the order in which the window is to search them.
  std::vector<const char*> roots;  // under the test's folder
  const char* mounted_under;
};

void PrintTo(const CardLayout& c, std::ostream* os) { *os << c.name; }

class StartWithCards : public MainWindowTest, public ::testing::WithParamInterface<CardLayout> {};

TEST_P(StartWithCards, OffersBothCardsAndSelectsTheFirst) {
  FakeExiftool exiftool("exit 0");  // found: no warning
  options.locate_exiftool = exiftool.locator();
  // Drops the volumes_root() that the fixture's constructor put in, so the search covers just this
  // case's roots.
  options.volume_roots.clear();
  // Roots are passed on without being created, so a missing one such as run/media/ana must be
  // passed over without stopping the search.
  for (const char* root : GetParam().roots) options.volume_roots.push_back(dir / root);
  const fs::path mounted = dir / GetParam().mounted_under;
  const fs::path a = mounted / "EOS_DIGITAL";
  const fs::path b = mounted / "NIKON Z6";
  fs::create_directories(a / "DCIM");
  fs::create_directories(b / "DCIM");
  fs::create_directories(mounted / "Macintosh HD" / "fotos");  // no DCIM: not a card
  MainWindow& w = make_window();

  // Exactly two also means that no card is listed twice and that "Macintosh HD" stayed out. The
  // order expected is by name, which a folder listing does not promise by itself.
  ASSERT_EQ(card_combo()->count(), 2);
  EXPECT_EQ(card_combo()->itemText(0), to_qstring(a));
  EXPECT_EQ(card_combo()->itemText(1), to_qstring(b));
  EXPECT_EQ(w.card_var(), to_qstring(a));
  EXPECT_THAT(log_lines(), ElementsAre("Tarjetas detectadas: EOS_DIGITAL, NIKON Z6"));
}

INSTANTIATE_TEST_SUITE_P(Platforms, StartWithCards,
                         ::testing::Values(CardLayout{"MacVolumes", {"Volumes"}, "Volumes"},
                                           CardLayout{"LinuxMedia", {"media/ana", "run/media/ana", "media"},
                                                      "media/ana"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, IconFromTheAssetsFolderBecomesEveryWindowsIconAndABadOneIsIgnored) {
  options.resource_dir = dir / "resources";
  write_file(dir / "resources" / "assets" / "quenlix-icon.png", "not a png");
  // The icon belongs to the application and outlives the window, so it is cleared first; one left
  // by another test would spoil the check below.
  QApplication::setWindowIcon(QIcon());
  make_window();
  EXPECT_TRUE(QApplication::windowIcon().isNull());
  EXPECT_THAT(log_lines().join('\n').toStdString(), ::testing::Not(HasSubstr("icon")));
  // Icons are loaded when a window is made, so the good image needs a new window.
  window.reset();

  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(QColor(RED));
  ASSERT_TRUE(image.save(to_qstring(dir / "resources" / "assets" / "quenlix-icon.png"), "PNG"));
  make_window();
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  // Leaves no icon behind for the tests that follow in this process.
  QApplication::setWindowIcon(QIcon());
}

TEST_F(MainWindowTest, RefreshKeepsTypedSourceAndLogsAgain) {
  MainWindow& w = make_window();
  card_combo()->setEditText(QStringLiteral("/fotos/sueltas"));
  // Mounted after the window is up, so that it is found by the refresh and not by the start.
  add_card("CARD");
  w.refresh_cards();
  // The new card joins the list, but the text the user typed stays as the source instead of
  // jumping to the card.
  EXPECT_EQ(card_combo()->count(), 1);
  EXPECT_EQ(w.card_var(), "/fotos/sueltas");
  EXPECT_EQ(log_lines().last(), "Tarjetas detectadas: CARD");
}

TEST_F(MainWindowTest, FolderChoosersFillTheFieldsAndOnlyTheDestinationIsSaved) {
  MainWindow& w = make_window();
  // An empty answer is a dismissed chooser; neither field changes and nothing is saved.
  dialogs->folder_answer = QString();
  w.browse_dest();
  w.browse_card();
  EXPECT_EQ(w.dest_var(), "");
  EXPECT_EQ(w.card_var(), "");
  EXPECT_EQ(config_text(), "");

  dialogs->folder_answer = to_qstring(dir / "archivo");
  w.browse_card();
  EXPECT_EQ(w.card_var(), dialogs->folder_answer);
  // The chosen folder goes into the box's text and does not become one of its listed cards.
  EXPECT_EQ(card_combo()->count(), 0);
  EXPECT_EQ(config_text(), "");
  w.browse_dest();
  EXPECT_EQ(w.dest_var(), dialogs->folder_answer);
  EXPECT_THAT(config_text(), HasSubstr("\"destino\""));
  // One title per call in the order made above: two dismissed choosers, then the source and the
  // destination.
  EXPECT_THAT(dialogs->folder_titles, ElementsAre("Elegir carpeta de destino", "Elegir carpeta de origen",
                                                  "Elegir carpeta de origen", "Elegir carpeta de destino"));
}

// A photographer who moves the threshold and quits before any run keeps it.
TEST_F(MainWindowTest, FieldsAndThresholdReachTheSettingsFileSoonAfterAChangeAndAtTheEnd) {
  make_window();
  // A slider step is half an hour: 11 is saved as 5.5 and the 9 further down as 4.5.
  gap_slider()->setValue(11);
  dest_entry()->setText(to_qstring(dir / "archivo"));
  // Read straight after the changes, so a write made at once for either of them would fail here.
  EXPECT_EQ(config_text(), "") << "one write for the changes of a second, not one per key";
  ASSERT_TRUE(pump_until([this] { return config_text().find("\"umbral_horas\": 5.5") != std::string::npos; }))
      << config_text();
  EXPECT_THAT(config_text(), HasSubstr(to_qstring(dir / "archivo").toStdString()));

  gap_slider()->setValue(9);
  // Closed right after the change, before the delayed write is due, so the window's end has to
  // save what is still waiting.
  window.reset();
  EXPECT_THAT(config_text(), HasSubstr("\"umbral_horas\": 4.5"));
}

// The colour of the source box's arrow button clear of its arrow, as drawn
// with the pointer at `pointer` (in the box).
QColor arrow_button_colour(QComboBox* combo, QPoint pointer) {
  // The hover colour needs the move to be delivered and handled, hence the events pumped before
  // the grab.
  QTest::mouseMove(combo, pointer);
  QCoreApplication::processEvents();
  // The option is built by hand because the combo's own is not accessible from outside. It must
  // say "editable" as the real box is, since a style may place the arrow differently for the two
  // kinds.
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = true;
  const QRect button = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
  // Four pixels below the button's top edge, in its middle column: inside the button but above the
  // arrow, so the plain fill is read.
  return combo->grab().toImage().pixelColor(button.center().x(), button.top() + 4);
}

TEST_F(MainWindowTest, SourceArrowButtonIsFlatWithABorderColouredHover) {
  MainWindow& w = make_window();
  w.show();
  // Mouse moves and grabs are only meaningful once the window is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QComboBox* combo = card_combo();
  // First with the pointer over the text, 10 pixels from the left, then over the arrow, 8 pixels
  // from the right edge.
  EXPECT_EQ(arrow_button_colour(combo, QPoint(10, combo->height() / 2)), QColor(SURFACE_2));
  EXPECT_EQ(arrow_button_colour(combo, QPoint(combo->width() - 8, combo->height() / 2)), QColor(BORDER));

  // The arrow itself is still drawn, in CREAM.
  const QImage image = combo->grab().toImage();
  // Looks for the lightest pixel in the rightmost 22 columns. A flat button without its arrow
  // would hold just the dark fill, so something lighter than MUTED must be the arrow.
  int lightest = 0;
  for (int x = combo->width() - 22; x < combo->width(); ++x)
    for (int y = 0; y < combo->height(); ++y) lightest = std::max(lightest, image.pixelColor(x, y).lightness());
  EXPECT_GT(lightest, QColor(MUTED).lightness());
}

// Every settings row's label shows its whole text, wrapping where it is
// longer than the label column.
TEST_F(MainWindowTest, EveryRowLabelShowsItsWholeText) {
  MainWindow& w = make_window();
  w.show();
  QCoreApplication::processEvents();
  const auto labels = w.findChildren<QLabel*>(QStringLiteral("rotulo"));
  // Also keeps the loop from passing without a single label, should their object name change.
  ASSERT_EQ(labels.size(), 4);
  for (const QLabel* label : labels) {
    const QRect room = label->contentsRect();
    // Measures the text wrapped to the label's own width. Too many lines show up as extra height,
    // and a single word that cannot be broken shows up as extra width.
    const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.width(), room.width()) << label->text().toStdString();
    EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
  }
}

TEST_F(MainWindowTest, EachRowLabelHasTenPixelsAbove) {
  MainWindow& w = make_window();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (const char* text : {"TARJETA", "DESTINO", "JORNADA"}) {
    QLabel* label = nullptr;
    // Found by the text on screen; if several labels share it, the last one found is measured.
    for (QLabel* l : w.findChildren<QLabel*>())
      if (l->text() == QLatin1String(text)) label = l;
    ASSERT_NE(label, nullptr) << text;
    // y() is relative to the parent widget, so this is the gap above the label within its row and
    // not within the window.
    EXPECT_EQ(label->y(), 10) << text;
  }
}

TEST_F(MainWindowTest, FolderChoosersOpenAtTheFolderTheirFieldHolds) {
  MainWindow& w = make_window();
  fs::create_directories(dir / "tarjeta");
  card_combo()->setEditText(to_qstring(dir / "tarjeta"));
  // "borrada" is never created. A chooser cannot open at a folder that is gone, so it opens at the
  // home folder instead.
  dest_entry()->setText(to_qstring(dir / "borrada"));
  w.browse_card();
  w.browse_dest();
  EXPECT_THAT(dialogs->folder_starts, ElementsAre(to_qstring(dir / "tarjeta"), QDir::homePath()));
}

// ---- start check ----

struct ReadyCase {
  const char* name;
  // A key into the `sources` map of the test, not a path.
  const char* source;  // "" empty, "dir" an existing folder, "file" a plain file, "gone" a missing path
  // A key into `dests`, like the one above; "  " is passed on as it is, to show that a blank text
  // counts as empty.
  const char* dest;    // "" empty, "  " blank, "new" a missing nested folder, "blocked" below a plain file
  const char* box_title;  // nullptr: the start goes ahead
  const char* box_text;
};

void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class CheckReady : public MainWindowTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(CheckReady, ValidatesSourceFirstThenDestination) {
  const ReadyCase& c = GetParam();
  // One plain file serves two cases: as a source that is not a folder, and as an obstacle in the
  // destination's path, below which no folder can be made.
  write_file(dir / "plain.txt", "x");
  fs::create_directories(dir / "card");
  const std::map<std::string, fs::path> sources = {
      {"", ""}, {"dir", dir / "card"}, {"file", dir / "plain.txt"}, {"gone", dir / "nada"}};
  const std::map<std::string, QString> dests = {{"", ""},
                                                {"  ", "  "},
                                                {"new", to_qstring(dir / "a" / "b" / "archivo")},
                                                {"blocked", to_qstring(dir / "plain.txt" / "archivo")}};
  MainWindow& w = make_window();
  card_combo()->setEditText(to_qstring(sources.at(c.source)));
  dest_entry()->setText(dests.at(c.dest));

  const auto ready = w.check_ready();

  if (!c.box_title) {
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->first, dir / "card");
    // The three missing levels a/b/archivo exist now, so the check itself creates the destination.
    EXPECT_TRUE(fs::is_directory(ready->second));
    EXPECT_THAT(dialogs->errors, IsEmpty());
    // A start that goes ahead saves the settings at once; 6.0 is the threshold nobody touched, 12
    // half-hour steps.
    EXPECT_THAT(config_text(), HasSubstr("\"umbral_horas\": 6.0"));
    return;
  }
  EXPECT_FALSE(ready.has_value());
  // One box only, even when both fields are wrong. In "BothEmpty" it is the source's, which shows
  // that the source is checked first.
  ASSERT_EQ(dialogs->errors.size(), 1u);
  EXPECT_EQ(dialogs->errors[0].title, c.box_title);
  // When the folder cannot be made, the text goes on with the reason, so only its beginning is
  // fixed.
  EXPECT_THAT(dialogs->errors[0].text.toStdString(), StartsWith(c.box_text));
  // A refused start writes nothing. This is read right away, before the delayed write that the
  // field changes above will cause.
  EXPECT_EQ(config_text(), "");
  EXPECT_FALSE(w.session().busy());
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, CheckReady,
    ::testing::Values(ReadyCase{"BothEmpty", "", "", "Origen", "Elegí una tarjeta u origen válido."},
                      ReadyCase{"SourceIsAFile", "file", "new", "Origen", "Elegí una tarjeta u origen válido."},
                      ReadyCase{"SourceMissing", "gone", "new", "Origen", "Elegí una tarjeta u origen válido."},
                      ReadyCase{"DestinationEmpty", "dir", "", "Destino", "Elegí la carpeta de destino."},
                      ReadyCase{"DestinationBlank", "dir", "  ", "Destino", "Elegí la carpeta de destino."},
                      ReadyCase{"DestinationCannotBeMade", "dir", "blocked", "Destino",
                                "No pude crear la carpeta de destino: "},
                      ReadyCase{"NewDestinationIsCreated", "dir", "new", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The backup folder must be another disk's, or at least another folder
// than the archive's: not the same, not inside it, not holding it, also when
// a link hides it. Empty means no second copy.
struct BackupCase {
  const char* name;
  // Joined to the test folder, so "." is the folder that holds both the card and the destination.
  const char* backup;  // relative to the test folder; "" for an empty field
  const char* box_text;  // nullptr: the start goes ahead
};

void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.name; }

class CheckBackup : public MainWindowTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(CheckBackup, RefusesABackupThatIsNotApartFromTheDestination) {
  const BackupCase& c = GetParam();
  fs::create_directories(dir / "card");
  fs::create_directories(dir / "archivo" / "2026");
  // "enlace" leads to the destination, so enlace/2026 is really archivo/2026, though the two paths
  // have no common beginning below the test folder. Comparing the texts would not notice it.
  fs::create_symlink(dir / "archivo", dir / "enlace");
  write_file(dir / "plain.txt", "x");
  MainWindow& w = make_window();
  auto* backup_entry = window->findChild<QLineEdit*>(QStringLiteral("destino_2"));
  ASSERT_NE(backup_entry, nullptr);
  EXPECT_EQ(backup_entry->placeholderText(), QStringLiteral("Opcional: un segundo disco para una copia extra"));
  card_combo()->setEditText(to_qstring(dir / "card"));
  dest_entry()->setText(to_qstring(dir / "archivo"));
  // An empty field must stay empty: joining "" to `dir` would name the test folder itself, which
  // holds the destination and would be refused.
  backup_entry->setText(std::string_view(c.backup).empty() ? QString() : to_qstring(dir / c.backup));

  const auto ready = w.check_ready();

  if (!c.box_text) {
    ASSERT_TRUE(ready.has_value());
    EXPECT_THAT(dialogs->errors, IsEmpty());
    if (!std::string_view(c.backup).empty()) {
      // The nested respaldo/fotos did not exist before, so the check creates the backup folder as
      // it does the destination.
      EXPECT_TRUE(fs::is_directory(dir / c.backup));
      EXPECT_EQ(w.session().settings().destino_2(), to_qstring(dir / c.backup));
    } else {
      // The start saves the settings, so the file exists here and the missing key is not just a
      // missing file.
      EXPECT_THAT(config_text(), Not(HasSubstr("destino_2"))) << "no key for a backup never set";
    }
    return;
  }
  EXPECT_FALSE(ready.has_value());
  ASSERT_EQ(dialogs->errors.size(), 1u);
  EXPECT_EQ(dialogs->errors[0].title, QStringLiteral("Copia de seguridad"));
  EXPECT_THAT(dialogs->errors[0].text.toStdString(), StartsWith(c.box_text));
  EXPECT_EQ(config_text(), "");
}

// The destination is archivo in every case. The refusals cover both directions, archivo/copia
// lying inside it and "." around it, as well as the same folder and the link. The last case is
// apart from the destination, but a plain file stands in its path.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, CheckBackup,
    ::testing::Values(
        BackupCase{"Empty", "", nullptr}, BackupCase{"AnotherFolder", "respaldo/fotos", nullptr},
        BackupCase{"TheSameFolder", "archivo", "La copia de seguridad tiene que estar en otra carpeta que el destino."},
        BackupCase{"InsideTheDestination", "archivo/copia",
                   "La copia de seguridad tiene que estar en otra carpeta que el destino."},
        BackupCase{"HoldingTheDestination", ".",
                   "La copia de seguridad tiene que estar en otra carpeta que el destino."},
        BackupCase{"ThroughALink", "enlace/2026", "La copia de seguridad tiene que estar en otra carpeta que el destino."},
        BackupCase{"CannotBeMade", "plain.txt/copia", "No pude crear la carpeta de copia de seguridad: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A destination or backup on a volume whose disk is unplugged is a folder
// of the system disk: refused, and never made. The volume root and the
// mount table are the test's own; CANON is mounted, RESPALDO is not.
TEST_F(MainWindowTest, ADestinationOnADiskThatIsNotThereIsRefusedAndNeverMade) {
  fs::create_directories(dir / "card");
  fs::create_directories(volumes_root() / "CANON");
  // One line in the format of Linux's mountinfo: the fifth field is the mount point, and the file
  // system and device come after the dash. RESPALDO has no line, so a path below it belongs to a
  // disk that is not there.
  write_file(dir / "mountinfo", "81 22 8:17 / " + (volumes_root() / "CANON").string() + " rw - exfat /dev/sdb1 rw\n");
  options.mount_table = dir / "mountinfo";
  MainWindow& w = make_window();
  auto* backup_entry = window->findChild<QLineEdit*>(QStringLiteral("destino_2"));
  card_combo()->setEditText(to_qstring(dir / "card"));
  // Neither RESPALDO nor anything below it is created. Since an ordinary folder creation would
  // succeed here, the refusal has to come before it.
  const fs::path unplugged = volumes_root() / "RESPALDO" / "Fotos";
  const fs::path plugged = volumes_root() / "CANON" / "Archivo";

  dest_entry()->setText(to_qstring(unplugged));
  EXPECT_FALSE(w.check_ready().has_value());
  // The destination is good from here on, so the second refusal can only come from the backup.
  dest_entry()->setText(to_qstring(plugged));
  backup_entry->setText(to_qstring(unplugged));
  EXPECT_FALSE(w.check_ready().has_value());
  ASSERT_EQ(dialogs->errors.size(), 2u);
  const QString text = QStringLiteral("El disco de %1 no está conectado.").arg(to_qstring(unplugged));
  EXPECT_EQ(dialogs->errors[0].title, QStringLiteral("Destino"));
  EXPECT_EQ(dialogs->errors[0].text, text);
  EXPECT_EQ(dialogs->errors[1].title, QStringLiteral("Copia de seguridad"));
  EXPECT_EQ(dialogs->errors[1].text, text);
  // The volume folder itself must be missing too: if it were made, the system disk would hold a
  // folder that looks like the backup disk.
  EXPECT_FALSE(fs::exists(volumes_root() / "RESPALDO"));

  // A copy that comes without the start check (a viewer's) is refused too.
  write_tiny_jpeg(dir / "card" / "IMG_0001.JPG");
  const auto photos = scan_fast({dir / "card" / "IMG_0001.JPG"});
  // Goes straight to the copy runner, with no check_ready() in between. There is no box this time:
  // the refusal is the return value and a log line that names the folder of this copy, including
  // "2026".
  EXPECT_FALSE(w.session().copy_runner().start(photos, unplugged / "2026"));
  EXPECT_EQ(log_lines().back(), QStringLiteral("⚠ ") + QStringLiteral("El disco de %1 no está conectado.")
                                                           .arg(to_qstring(unplugged / "2026")));
  EXPECT_FALSE(w.session().busy());
  EXPECT_FALSE(fs::exists(volumes_root() / "RESPALDO"));

  // An empty backup field lifts the last obstacle, so the same plugged destination passes now and
  // is created.
  backup_entry->setText(QString());
  EXPECT_TRUE(w.check_ready().has_value()) << "a disk that is there is fine";
  EXPECT_TRUE(fs::is_directory(plugged));
}

TEST_F(MainWindowTest, StartCheckWhileBusyRefusesSilently) {
  MainWindow& w = make_window();
  // An empty destination would normally bring up an error box, so its absence shows that the busy
  // state is looked at before the fields.
  dest_entry()->setText(QString());
  w.session().set_busy(true);
  const int lines = log_lines().size();
  EXPECT_FALSE(w.check_ready().has_value());
  EXPECT_THAT(dialogs->errors, IsEmpty());
  EXPECT_EQ(log_lines().size(), lines);
}

// ---- child windows and closing ----

TEST_F(MainWindowTest, ChildWindowBlocksNothingAndClosesWithTheMainWindow) {
  MainWindow& w = make_window();
  w.show();
  // Never deleted here: as a child of the main window it is destroyed with it.
  QWidget* child = new ChildWindow(&w, QStringLiteral("Prueba"), QSize(420, 360));
  child->show();
  EXPECT_EQ(child->windowTitle(), "Prueba");
  EXPECT_EQ(child->size(), QSize(420, 360));
  EXPECT_TRUE(child->isWindow());
  EXPECT_EQ(child->parentWidget(), &w);
  // Checked in two ways: the window's own modality, and that the application has no modal window
  // that would hold back clicks elsewhere.
  EXPECT_EQ(child->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The main window's controls still answer while it is open.
  int runs = 0;
  QPushButton* button = icon_btn(&w, QStringLiteral("x"), [&runs] { ++runs; });
  button->show();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
}

TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheEventLoopEvenWithChildWindowsOpen) {
  MainWindow& w = make_window();
  w.show();
  show_about(&w);
  bool timed_out = false;
  // Queued so that it runs once exec() has started; a close before that would find no event loop
  // to end.
  QTimer::singleShot(0, &w, [&w] { w.close(); });
  // If closing did not end the loop, exec() would never return. After 10 s the guard quits it and
  // leaves the mark that makes the test fail.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timed_out] {
    timed_out = true;
    QCoreApplication::quit();
  });
  guard.start(10000);
  QApplication::exec();
  EXPECT_FALSE(timed_out);
}

// Names come in no particular order, so compare with a fixed list only when a single entry is
// expected.
std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

const QString QUIT_QUESTION = QStringLiteral("Hay una copia en curso. ¿Salir igual?");

// Quitting in the middle of a copy asks first; "No" keeps the window and
// the copy going, and with no copy under way nothing is asked.
TEST_F(MainWindowTest, ClosingTheWindowMidCopyAsksFirstAndNoKeepsItOpen) {
  // The copy blocks on this photo until feed(), so it is certain to be under way when the window
  // is closed.
  HeldPhoto held(dir / "card" / "IMG_0001.JPG", make_datetime({2026, 5, 15, 8, 0, 0}));
  MainWindow& w = make_window();
  w.show();
  ASSERT_TRUE(w.session().copy_runner().start({held.photo}, dir / "archivo" / "sel"));
  ASSERT_TRUE(held.wait_until_read());

  // No answer is queued, and the recording dialogs take that as "No": close() is refused and the
  // window stays visible.
  EXPECT_FALSE(w.close());
  ASSERT_EQ(dialogs->confirms.size(), 1u);
  EXPECT_EQ(dialogs->confirms[0].title, QStringLiteral("Salir"));
  EXPECT_EQ(dialogs->confirms[0].text, QUIT_QUESTION);
  EXPECT_TRUE(w.isVisible());

  held.feed();
  ASSERT_TRUE(wait_idle());
  // The whole photo arrived, so neither the question nor its answer disturbed the copy.
  EXPECT_EQ(read_file(dir / "archivo" / "sel" / "IMG_0001.JPG"), tiny_jpeg());
  EXPECT_TRUE(w.close());
  // Still the one question from before: once the copy is over the window closes without asking.
  EXPECT_EQ(dialogs->confirms.size(), 1u);
}

// As main() runs the program: the window on the stack, the event loop until
// it closes, then the window's destruction on the way out. The run that did
// not end is told at the next start, until a run ends.
TEST_F(MainWindowTest, ClosingTheWindowMidCopyEndsTheProgramWithNoTemporaryFileAndNoChildLeft) {
  // Taken before the window exists, so processes started earlier by the test program do not count
  // against it.
  const std::set<int> children_before = child_processes();
  write_tiny_jpeg(dir / "card" / "IMG_0000.JPG");
  const PhotoFile first = scan_fast({dir / "card" / "IMG_0000.JPG"}).front();
  HeldPhoto held(dir / "card" / "IMG_0001.JPG", make_datetime({2026, 5, 15, 8, 0, 0}));
  const fs::path folder = dir / "archivo" / "sel";
  MainWindow& w = make_window();
  w.show();
  w.session().loader();  // its workers start their exiftool processes
  ASSERT_TRUE(w.session().copy_runner().start({first, held.photo}, folder));
  ASSERT_TRUE(held.wait_until_read());
  held.stream();  // a copy that would never end by itself
  // The first photo is published and the second one's temporary file is
  // being written (the card read runs ahead of the writes, so the held read
  // alone does not say the first photo is done).
  ASSERT_TRUE(pump_until([&] {
    // The folder may not exist yet on the first rounds. With an error_code the iterator is then
    // simply at its end and the count is 0, where the other form would throw.
    std::error_code ec;
    return fs::exists(folder / "IMG_0000.JPG", ec) &&
           std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator()) == 2;
  })) << "the copy is writing its temporary file";

  // Answers the question about the running copy with "Yes", so that this time the close goes
  // through.
  dialogs->confirm_answers.push_back(true);
  QTimer::singleShot(0, &w, [&w] { w.close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(dialogs->confirms.size(), 1u);
  // The destructor has to stop the copy, although its source never ends, and to finish the
  // exiftool processes before it returns.
  window.reset();

  EXPECT_THAT(folder_listing(folder), ElementsAre("IMG_0000.JPG"))
      << "the file in hand was abandoned and its temporary file removed";
  // The set includes zombies, so the processes must have been waited for and not just told to
  // stop.
  EXPECT_EQ(child_processes(), children_before);

  // "1 de 2" counts the published IMG_0000.JPG against the two photos of the run.
  const QString warning =
      QStringLiteral("⚠ La última copia no terminó (1 de 2): volvé a correrla; lo copiado está bien.");
  // The new window shares nothing but the test folder with the old one, so the mark of the
  // unfinished run must have been kept on disk.
  make_window();
  ASSERT_TRUE(pump_until([&] { return log_lines().contains(warning); })) << log_lines().join('\n').toStdString();
  // The photo is already in the folder, so there may be nothing left to copy; what takes the mark
  // away is that the run reaches its end.
  ASSERT_TRUE(session().copy_runner().start({first}, folder));
  ASSERT_TRUE(wait_idle());
  window.reset();
  make_window();
  // The condition never holds, so this just pumps for 300 ms. A warning can arrive some time after
  // the start, and its absence can only be judged after a fixed wait.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(log_lines().contains(warning)) << "a run that ended takes its mark away";
}

}  // namespace
}  // namespace quenlix::test
