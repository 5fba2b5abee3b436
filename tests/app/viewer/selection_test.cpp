// Sending a viewer's selection with its two footer buttons: the copy into
// the jornada's day folder and the hand-off of the copied files to Lightroom
// through `open -a`.

#include "app/viewer/selection.h"

#include "app/menus.h"
#include "app/services/handoff_texts.h"
#include "app/ui/path_text.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"
#include "tests/app/analysis_fixture.h"
#include "tests/app/card_builder.h"
#include "tests/app/held_photo.h"
#include "tests/app/viewer_fixture.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---- the footer buttons -------------------------------------------------------

// Ten photos of one jornada on the 15th.
std::vector<CardPhoto> ten_photos() {
  // The photo at index i is IMG_(1001 + i).JPG, so index 4 is IMG_1005. Times run from 10:11 to
  // 10:20, one minute apart, which keeps the name order and the time order the same.
  std::vector<CardPhoto> photos;
  for (int i = 1; i <= 10; ++i)
    photos.push_back(
        {"IMG_" + std::to_string(1000 + i) + ".JPG", "2026-05-15 10:" + std::to_string(10 + i) + ":00", ""});
  return photos;
}

const QString NOTHING_TAGGED = QStringLiteral("Marcá fotos con la barra espaciadora.");

// A card of ten photos and viewers on its jornada. Lightroom is looked for
// in a folder of the test, and `open` is a script that writes its
// arguments, one a line, to open.args; so are the editors, in the test's
// applications folder and PATH.
class SelectionTest : public CardWindowTest {
 protected:
  // The options are set in the constructor because SetUp calls start(); a derived fixture's
  // constructor can still change them in between. The script writes to a .part file and renames it
  // when done, so a test that polls for the .args file never reads half a list. Both names come
  // from $0, so a copy of the script under another name keeps its own record beside itself.
  SelectionTest() {
    write_file(open_program(),
               "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
    // The script is started as a program, so it needs the execute permission that a freshly
    // written file lacks.
    fs::permissions(open_program(), fs::perms::owner_all);
    // No Lightroom and no editor until a test installs one.
    options.lightroom = {dir / "Applications", open_program(), EditorSearch{{dir / "share"}, (dir / "editors").string()}};
    options.locate_exiftool = NoExiftool().locator();
  }
  // The jornada is read back from the card by the same scan and grouping functions the core
  // offers, so its photos carry real paths on the test card. All ten photos fall on one day, so
  // group 0 holds them all.
  void SetUp() override {
    start(ten_photos());
    jornada = group_jornadas(scan_fast(find_photo_files(card))).at(0);
  }

  fs::path open_program() const { return dir / "bin" / "open"; }
  // The arguments `open` was started with; empty until it has run.
  std::vector<std::string> open_args() const { return lines_of(dir / "bin" / "open.args"); }
  // An empty folder with the application's name is enough to be found. The path returned is what a
  // test expects after `-a`.
  fs::path install_classic() const {
    fs::create_directories(dir / "Applications" / "Adobe Lightroom Classic.app");
    return dir / "Applications" / "Adobe Lightroom Classic.app";
  }

  // A viewer on `shown` for the archive, its event name typed as `typed`,
  // with the photos at `positions` tagged with the space bar.
  CullingViewer* viewer_tagging(const Jornada& shown, std::vector<std::size_t> positions, QString typed = {}) {
    // The typed name is captured by value because the viewer may ask for it long after this
    // function has returned.
    auto* viewer = new CullingViewer(
        window.get(), session(), shown, [typed] { return typed; }, archive, 0, previews, dialogs);
    show_in_front(viewer);
    for (std::size_t i : positions) {
      // The space bar acts on the photo on screen, so each one must be shown before the key is
      // sent. Positions count entries, so a RAW+JPEG pair takes one position.
      viewer->show_photo(i);
      QTest::keyClick(viewer, Qt::Key_Space);
    }
    return viewer;
  }
  static void press(CullingViewer* viewer, const char* button) {
    QTest::mouseClick(part<QPushButton>(viewer, button), Qt::LeftButton);
  }
  // Checks that something did not happen, so there is no event to wait for, only a fixed pause.
  // The queue is then polled before the log is read, and both traces of a hand-off must be
  // missing: the script's record of its arguments and the "↗" log line.
  bool handed_nothing_over() {
    QTest::qWait(50);  // room for a follow-up that must not come
    session().poll_queue();
    return open_args().empty() && !log_lines().join(QLatin1Char('\n')).contains(QStringLiteral("↗"));
  }

  Jornada jornada;
  std::shared_ptr<FakePreviews> previews = std::make_shared<FakePreviews>();
};

// Follows one press of the Lightroom button from the remembered name to the hand-off. The copy
// skips what is already there, yet the hand-off must cover the whole selection.
TEST_F(SelectionTest, CopiesTheTaggedPhotosIntoTheDayFolderAndHandsAllThatAreThereToLightroomClassic) {
  const fs::path classic = install_classic();
  // Resolving the name once makes the session remember it. The viewer below has nothing typed, so
  // "15_Boda" can only come from that memory, as the first log line confirms.
  session().event_names().resolve_event_name(jornada, QStringLiteral("Boda"), archive);
  session().tagged().toggle(dir / "otra" / "IMG_9999.JPG");  // in another jornada's viewer
  // Three tagged, two of them already in the day folder.
  const fs::path day = archive / "2026" / "05" / "15_Boda";
  fs::create_directories(day);
  // Photos 1 and 7 are put in place beforehand, leaving just photo 4 to copy. That gives the "1
  // copiadas, 2 ya existían" expected below, and one file verified rather than three.
  for (std::size_t i : {1, 7}) fs::copy_file(jornada.photos[i].path, day / jornada.photos[i].path.filename());
  CullingViewer* viewer = viewer_tagging(jornada, {1, 4, 7});
  // Three and not four: the photo tagged in the other jornada does not count here.
  EXPECT_EQ(button_text(viewer, "btn_lr"), QStringLiteral("Abrir en Lightroom (3)"));

  press(viewer, "btn_lr");
  // Five arguments are `-a`, the application and the three photos.
  ASSERT_TRUE(pump_until([&] { return open_args().size() == 5; }));
  std::vector<std::string> handed{"-a", classic.string()};
  for (std::size_t i : {1, 4, 7}) handed.push_back((day / jornada.photos[i].path.filename()).string());
  EXPECT_THAT(open_args(), ElementsAreArray(handed));
  EXPECT_THAT(
      log_from(QStringLiteral("Usando nombre recordado")),
      ElementsAre(QStringLiteral("Usando nombre recordado: «Boda» (15/05)"),
                  QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(day)),
                  QStringLiteral("→ %1").arg(to_qstring(day)), QStringLiteral("   1 copiadas (0.0 GB), 2 ya existían"),
                  QStringLiteral("   🔒 1 verificadas byte a byte."),
                  QStringLiteral("↗ 3 fotos enviadas a Adobe Lightroom Classic.")));
  EXPECT_TRUE(session().tagged().contains(jornada.photos[4].path)) << "the tags stay";
}

TEST_F(SelectionTest, WithNothingTaggedHereBothButtonsSayHowToTagAndNothingElseHappens) {
  session().tagged().toggle(dir / "otra" / "IMG_9999.JPG");  // in another jornada's viewer
  CullingViewer* viewer = viewer_tagging(jornada, {}, QStringLiteral("Boda"));
  EXPECT_EQ(button_text(viewer, "btn_copy"), QStringLiteral("Copiar seleccionadas (0)"));
  // Taken after the viewer is open, so that any line the two presses add to the log shows up as a
  // difference.
  const QStringList before = log_lines();
  press(viewer, "btn_copy");
  press(viewer, "btn_lr");
  ASSERT_EQ(dialogs->infos.size(), 2u);
  for (const auto& box : dialogs->infos) {
    EXPECT_EQ(box.title, QStringLiteral("Sin selección"));
    EXPECT_EQ(box.text, NOTHING_TAGGED);
  }
  EXPECT_EQ(log_lines(), before);
  EXPECT_FALSE(session().busy());
  // "Boda" is typed in the viewer, so a name resolved before the empty selection was noticed would
  // have been stored here.
  EXPECT_FALSE(session().settings().values().contains("nombres_jornadas")) << "the name is not resolved";
}

TEST_F(SelectionTest, WhileBusyTheButtonsAreRefusedAndNothingIsRemembered) {
  install_classic();
  CullingViewer* viewer = viewer_tagging(jornada, {0}, QStringLiteral("Boda"));
  // The flag is set by hand with no copy running. With Lightroom installed, a photo tagged and a
  // name typed, being busy is the one reason left for a refusal, and it must come before the name
  // is stored or a folder is made.
  session().set_busy(true);
  press(viewer, "btn_lr");
  EXPECT_EQ(log_lines().back(), QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
  EXPECT_TRUE(dialogs->infos.empty());
  EXPECT_FALSE(session().settings().values().contains("nombres_jornadas"));
  EXPECT_FALSE(fs::exists(archive / "2026"));
}

TEST_F(SelectionTest, TheCopyButtonHandsNothingOver) {
  // Lightroom is installed so that a missing hand-off is due to the button pressed and not to
  // there being nothing to hand the files to.
  install_classic();
  press(viewer_tagging(jornada, {2}), "btn_copy");
  ASSERT_TRUE(wait_idle());
  // With no event name the day folder is just the day, "15", without the "_name" suffix.
  EXPECT_TRUE(fs::exists(archive / "2026" / "05" / "15" / "IMG_1003.JPG")) << "nothing typed or remembered";
  EXPECT_TRUE(handed_nothing_over());
}

TEST_F(SelectionTest, WithoutLightroomTheCopyStandsAndTheLogSaysSo) {
  press(viewer_tagging(jornada, {0, 9}), "btn_lr");
  // The warning is the last line of the run, so waiting for it also means that the copy has
  // finished.
  ASSERT_TRUE(pump_until([&] { return log_lines().back().startsWith(QStringLiteral("⚠")); }));
  EXPECT_EQ(log_lines().back(), QStringLiteral("⚠ No encontré Lightroom en /Applications."));
  EXPECT_TRUE(fs::exists(archive / "2026" / "05" / "15" / "IMG_1010.JPG"));
}

// Runs the same two photos through three editors, installed one at a time. The first round copies
// the files; in the later ones they are already in the day folder, and the editor must still be
// started with them.
TEST_F(SelectionTest, WithoutLightroomTheEditorFoundNamesTheButtonAndGetsTheCopiesOrTheirFolder) {
  struct Case {
    const char* entry;
    const char* exec;
    const char* program;
    const char* name;
    bool takes_folder;
  };
  const Case cases[] = {
      {"org.darktable.darktable.desktop", "darktable %U", "darktable", "darktable", false},
      {"org.kde.digikam.desktop", "digikam -caption %c %U", "digikam", "digiKam", true},
      {"rawtherapee.desktop", "rawtherapee %f", "rawtherapee", "RawTherapee", true},
  };
  const fs::path day = archive / "2026" / "05" / "15";
  // Tagged in the session rather than through a viewer, so every viewer opened in the loop starts
  // with the same two photos, as the "(2)" on its button shows.
  for (std::size_t i : {1, 4}) session().tagged().toggle(jornada.photos[i].path);
  fs::create_directories(dir / "editors");
  for (const Case& c : cases) {
    const fs::path entry = dir / "share" / "applications" / c.entry;
    write_file(entry, std::string("[Desktop Entry]\nExec=") + c.exec + "\n");
    const fs::path program = dir / "editors" / c.program;
    // An editor here needs both its desktop entry and a program on the search PATH. The program is
    // a copy of the recording script, so each editor writes its own .args file.
    fs::copy_file(open_program(), program);
    CullingViewer* viewer = viewer_tagging(jornada, {});
    EXPECT_EQ(button_text(viewer, "btn_lr"), QStringLiteral("Abrir en %1 (2)").arg(c.name));
    press(viewer, "btn_lr");
    const fs::path args = dir / "editors" / (std::string(c.program) + ".args");
    ASSERT_TRUE(pump_until([&] { return fs::exists(args); })) << c.name;
    std::vector<std::string> handed;
    // %c in a desktop entry stands for the application's name. The entry written above has no Name
    // line, and "digiKam" is expected all the same.
    if (std::string(c.program) == "digikam") handed = {"-caption", "digiKam"};
    // %U and %f do not settle this by themselves: darktable and digiKam both have %U, but the
    // first gets the two files and the second their folder.
    if (c.takes_folder)
      handed.push_back(day.string());
    else
      for (const char* name : {"IMG_1002.JPG", "IMG_1005.JPG"}) handed.push_back((day / name).string());
    EXPECT_THAT(lines_of(args), ElementsAreArray(handed)) << c.name;
    EXPECT_EQ(log_lines().back(), QStringLiteral("↗ 2 fotos enviadas a %1.").arg(c.name));
    // A busy session refuses the buttons, so the run must be over before the next round presses
    // one.
    ASSERT_TRUE(wait_idle());
    viewer->close();
    fs::remove(entry);  // the next one is found next
  }
  fs::remove_all(dir / "editors");
  // With the editors gone the label falls back to Lightroom, even though Lightroom is not
  // installed either.
  EXPECT_EQ(button_text(viewer_tagging(jornada, {}), "btn_lr"), QStringLiteral("Abrir en Lightroom (2)"));
}

// Linux with no editor: the desktop's folder opener, a recording script
// on the editors' PATH, opens the day folder once the copy stands.
class FolderSelectionTest : public SelectionTest {
 protected:
  // Runs after the base constructor and before SetUp, so the opener is in the options by the time
  // start() is called. The script goes into the folder that the base fixture gave as the editors'
  // PATH.
  FolderSelectionTest() {
    options.lightroom.folder_opener = "xdg-open";
    fs::create_directories(dir / "editors");
    fs::copy_file(open_program(), dir / "editors" / "xdg-open");
  }
};

TEST_F(FolderSelectionTest, WithNoEditorTheButtonOpensTheCopiesFolderAndEveryTextSaysSo) {
  CullingViewer* viewer = viewer_tagging(jornada, {1, 4});
  EXPECT_EQ(button_text(viewer, "btn_lr"), QStringLiteral("Abrir carpeta (2)"));
  press(viewer, "btn_lr");
  const fs::path day = archive / "2026" / "05" / "15";
  // The script renames its record into place, so once the file exists its list of arguments is
  // complete.
  ASSERT_TRUE(pump_until([&] { return fs::exists(dir / "editors" / "xdg-open.args"); }));
  EXPECT_THAT(lines_of(dir / "editors" / "xdg-open.args"), ElementsAre(day.string()));
  EXPECT_EQ(log_lines().back(), QStringLiteral("↗ Abrí la carpeta de las 2 fotos: %1").arg(QString::fromStdString(day.string())));
  EXPECT_TRUE(fs::exists(day / "IMG_1005.JPG"));
  // The help and the analysis button's text are built from the same target as the viewer's button,
  // so with a folder opener neither may mention Lightroom. Just the last line of the help depends
  // on it here.
  EXPECT_EQ(help_text(session().lightroom().target()).split(QLatin1Char('\n')).back(),
            QStringLiteral("Reanuda solo en la primera foto nueva de cada jornada. «Abrir carpeta» copia tu selección "
                           "y abre su carpeta."));
  EXPECT_EQ(analyze_card_text(session().lightroom().target()),
            QStringLiteral("Todas las jornadas: miniaturas, culling foto a foto y su carpeta."));
}

TEST_F(FolderSelectionTest, AFolderOpenerThatIsNotThereLeavesTheCopyAndSaysSo) {
  // The opener stays configured and only its program disappears, so the failure surfaces when the
  // folder is to be opened, after the copy. The warning names the missing program, and the copied
  // photo stays.
  fs::remove(dir / "editors" / "xdg-open");
  press(viewer_tagging(jornada, {0}), "btn_lr");
  ASSERT_TRUE(pump_until([&] { return log_lines().back().startsWith(QStringLiteral("⚠")); }));
  EXPECT_EQ(log_lines().back(), QStringLiteral("⚠ No encontré xdg-open para abrir la carpeta."));
  EXPECT_TRUE(fs::exists(archive / "2026" / "05" / "15" / "IMG_1001.JPG"));
}

TEST_F(SelectionTest, ACancelledRunHandsNothingOver) {
  install_classic();
  // Cancelled while the first photo is copied, so the second is not started.
  HeldPhoto held(dir / "held" / "IMG_1000.JPG", jornada.photos.front().dt);
  // The held photo comes first and a real one second, both tagged. It borrows the first photo's
  // date and time, so the pair still belongs to one day.
  const Jornada with_held{{held.photo, jornada.photos.front()}};
  press(viewer_tagging(with_held, {0, 1}), "btn_lr");
  // The order matters: wait until the copy is reading the held photo, cancel, and only then feed
  // it. Feeding first would let the run finish before the cancel arrived.
  ASSERT_TRUE(held.wait_until_read());
  QTest::mouseClick(cancel_button(), Qt::LeftButton);
  held.feed();
  ASSERT_TRUE(wait_idle());
  // The cancelled summary must be the very last line, with no hand-off line after it.
  EXPECT_TRUE(log_lines().back().endsWith(QStringLiteral("   [CANCELADO]"))) << log_lines().back().toStdString();
  EXPECT_TRUE(handed_nothing_over());
}

// A card shot RAW+JPEG, with a lone JPEG and a lone raw: IMG_1001 and
// IMG_1002 as .CR3 and .JPG, IMG_1003.JPG, IMG_1004.NEF.
class PairSelectionTest : public SelectionTest {
 protected:
  // Replaces the base SetUp instead of extending it, so the card holds just these six files. They
  // make four entries: positions 0 and 1 are the pairs, 2 the lone JPEG and 3 the lone raw. The
  // second pair differs in letter case.
  void SetUp() override {
    start({{"IMG_1001.CR3", "2026-05-15 10:11:00", ""},
           {"IMG_1001.JPG", "2026-05-15 10:11:00", ""},
           {"IMG_1002.CR3", "2026-05-15 10:12:00", ""},
           {"img_1002.jpg", "2026-05-15 10:12:00", ""},
           {"IMG_1003.JPG", "2026-05-15 10:13:00", ""},
           {"IMG_1004.NEF", "2026-05-15 10:14:00", ""}});
    jornada = group_jornadas(scan_fast(find_photo_files(card))).at(0);
  }
};

TEST_F(PairSelectionTest, APairTaggedOnceSendsBothFilesAndTheButtonsCountPhotos) {
  const fs::path classic = install_classic();
  // Position 0 is a pair and position 2 a lone JPEG: two photos on the button, three files in the
  // copy and in the hand-off.
  CullingViewer* viewer = viewer_tagging(jornada, {0, 2});
  EXPECT_EQ(button_text(viewer, "btn_lr"), QStringLiteral("Abrir en Lightroom (2)"));

  press(viewer, "btn_lr");
  ASSERT_TRUE(pump_until([&] { return open_args().size() == 5; }));
  const fs::path day = archive / "2026" / "05" / "15";
  EXPECT_THAT(open_args(), ElementsAre("-a", classic.string(), (day / "IMG_1001.CR3").string(),
                                       (day / "IMG_1001.JPG").string(), (day / "IMG_1003.JPG").string()));
  EXPECT_THAT(log_from(QStringLiteral("Copiando")),
              ElementsAre(QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(day)),
                          QStringLiteral("→ %1").arg(to_qstring(day)),
                          QStringLiteral("   3 copiadas (0.0 GB), 0 ya existían"),
                          QStringLiteral("   🔒 3 verificadas byte a byte."),
                          QStringLiteral("↗ 3 fotos enviadas a Adobe Lightroom Classic.")))
      << "the copy counts files";
}

TEST_F(PairSelectionTest, TheCopyButtonCopiesBothFilesOfAPairAndNothingUntagged) {
  press(viewer_tagging(jornada, {1, 3}), "btn_copy");
  ASSERT_TRUE(wait_idle());
  std::vector<std::string> copied;
  for (const auto& file : fs::directory_iterator(archive / "2026" / "05" / "15"))
    copied.push_back(file.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted first. The comparison is
  // by character code, which puts capitals before small letters and "img_1002.jpg" last.
  std::sort(copied.begin(), copied.end());
  EXPECT_THAT(copied, ElementsAre("IMG_1002.CR3", "IMG_1004.NEF", "img_1002.jpg"));
  EXPECT_TRUE(handed_nothing_over());
}

// The viewer copies into the root of the analysis run that listed its
// jornada, whatever the main window's destination field says now.
TEST_F(AnalysisTest, TheSelectionGoesUnderTheAnalysisRunsDestination) {
  options.locate_exiftool = NoExiftool().locator();
  start(TWO_JORNADAS);
  AnalysisWindow* analysis = analyze(false);
  ASSERT_NE(analysis, nullptr);
  // The destination is changed after the analysis has run and before the viewer is opened, so a
  // viewer that read the field itself would copy into "otro".
  dest_entry()->setText(to_qstring(dir / "otro"));
  QTest::mouseClick(analysis->findChild<QPushButton*>(QStringLiteral("ver_fotos")), Qt::LeftButton);
  CullingViewer* viewer = window->findChildren<CullingViewer*>().back();
  // The viewer is made the active window before the key is sent. No photo is chosen first, so the
  // space bar tags the one the viewer opened on, IMG_0003.JPG.
  QApplication::setActiveWindow(viewer);
  QTest::keyClick(viewer, Qt::Key_Space);
  // The copy button is refused while the session is busy, so work still running has to end before
  // the press.
  ASSERT_TRUE(wait_idle());
  QTest::mouseClick(part<QPushButton>(viewer, "btn_copy"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(fs::exists(archive / "2026" / "05" / "15" / "IMG_0003.JPG"));
  // The folder must not even have been created, which also rules out a copy made in both places.
  EXPECT_FALSE(fs::exists(dir / "otro"));
}

}  // namespace
}  // namespace quenlix::test
