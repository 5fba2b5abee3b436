// Sending a viewer's selection: the copy into the jornada's day folder, the
// hand-off of the copied files to Lightroom through `open -a`, and where
// Lightroom is looked for.

#include "app/viewer/selection.h"

#include "app/path_text.h"
#include "core/jornadas.h"
#include "core/scanner.h"
#include "tests/app/card_builder.h"
#include "tests/app/pipe_photo.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"

#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---- finding Lightroom --------------------------------------------------------

struct FindCase {
  // Printed beside a failed expectation, because a single test loops over the rows and its own
  // name would not tell which one failed.
  const char* what;
  std::vector<std::string> installed;  // folders under the root; a trailing "#" makes a file
  std::string found;                   // relative to the root; empty: none
};

// The name is settled before the depth: in the second row Classic wins although it sits one folder
// further down than the other app. The ordering row creates "b", "a" and "B" in that order and
// expects "B", since capitals come before small letters in a plain byte comparison; neither
// creation order nor a caseless sort would give that answer.
const FindCase FIND_CASES[] = {
    {"nothing installed", {"Safari.app", "Utilities/Terminal.app"}, ""},
    {"Classic in a folder wins over the other at the top",
     {"Adobe Lightroom.app", "Adobe Lightroom Classic/Adobe Lightroom Classic.app"},
     "Adobe Lightroom Classic/Adobe Lightroom Classic.app"},
    {"at the top wins over a folder", {"Z/Adobe Lightroom Classic.app", "Adobe Lightroom Classic.app"},
     "Adobe Lightroom Classic.app"},
    {"folders in ascending order, capitals first",
     {"b/Adobe Lightroom.app", "a/Adobe Lightroom.app", "B/Adobe Lightroom.app"}, "B/Adobe Lightroom.app"},
    {"a file counts too", {"Adobe Lightroom.app#"}, "Adobe Lightroom.app"},
    {"two folders down is too deep", {"Adobe/CC/Adobe Lightroom Classic.app"}, ""},
};

TEST(FindLightroom, TakesClassicFirstAndForEachNameTheTopBeforeTheFoldersInOrder) {
  for (const FindCase& c : FIND_CASES) {
    // A new root for each row, so an app installed for an earlier row cannot be found by a later
    // one.
    TempDir root;
    for (std::string entry : c.installed) {
      // The mark is cut off before the path is made: "Adobe Lightroom.app#" becomes an empty file
      // named "Adobe Lightroom.app", where the other entries become folders.
      if (entry.ends_with('#'))
        write_file(root / entry.substr(0, entry.size() - 1), "");
      else
        fs::create_directories(root / entry);
    }
    const auto found = find_lightroom(root.path());
    if (c.found.empty())
      EXPECT_EQ(found, std::nullopt) << c.what;
    else
      EXPECT_EQ(found, std::optional(root / c.found)) << c.what;
  }
  // A root that does not exist gives the same answer as one without the app, not an exception.
  EXPECT_EQ(find_lightroom("/no/such/Applications"), std::nullopt);
}

// ---- copying and handing over -------------------------------------------------

// Ten photos of one jornada on the 15th.
std::vector<CardPhoto> ten_photos() {
  std::vector<CardPhoto> photos;
  // Position k in the list is IMG_(1001 + k): position 0 is IMG_1001 at 10:11 and position 9 is
  // IMG_1010 at 10:20. Adding 10 to the minute keeps it at two digits, and the rising times keep
  // the photos in the order of their names.
  for (int i = 1; i <= 10; ++i)
    photos.push_back({"IMG_" + std::to_string(1000 + i) + ".JPG", "2026-05-15 10:" + std::to_string(10 + i) + ":00", ""});
  return photos;
}

// The options are filled in by the constructor, so they are in place before a test calls start().
// Lightroom itself is not installed by default; a test that wants the hand-off to succeed calls
// install_classic() before it sends.
class SelectionTest : public CardWindowTest {
 protected:
  SelectionTest() {
    // `open` is a script that writes its arguments, one a line, to open.args.
    const fs::path open = dir / "bin" / "open";
    // The arguments go to a ".part" file that is then renamed, so open_args() sees either nothing
    // or the whole list, never half of it. Quoting "$a" keeps a path with spaces, such as the
    // Classic app's, on one line.
    write_file(open, "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
    fs::permissions(open, fs::perms::owner_all);
    // The search is pointed at a folder of this test, so a Lightroom installed on the machine that
    // runs the tests has no effect, and the real `open` is not started.
    options.lightroom = {dir / "Applications", open};
    options.locate_exiftool = NoExiftool().locator();
  }

  // An empty folder with the right name is enough to be found. The tests call this after start(),
  // so they also rely on Lightroom being looked for later than the window's start.
  void install_classic() { fs::create_directories(classic()); }
  fs::path classic() const { return dir / "Applications" / "Adobe Lightroom Classic.app"; }
  // The arguments `open` was started with; empty until it has run.
  std::vector<std::string> open_args() const { return lines_of(dir / "bin" / "open.args"); }

  // Scans the card anew on each call and takes the first group, so it needs a card with photos:
  // at(0) throws on an empty one.
  Jornada jornada() const { return group_jornadas(scan_fast(find_photo_files(card))).at(0); }
  // Keeps the order of the positions given, which is the selection order the hand-off is checked
  // against. A position past the end throws instead of reading out of bounds.
  std::vector<PhotoFile> photos_at(std::initializer_list<std::size_t> positions) const {
    const Jornada all = jornada();
    std::vector<PhotoFile> chosen;
    for (std::size_t i : positions) chosen.push_back(all.photos.at(i));
    return chosen;
  }
};

TEST_F(SelectionTest, CopiesIntoTheDayFolderAndHandsEveryFileThereToLightroomClassic) {
  start(ten_photos());
  install_classic();
  const std::vector<PhotoFile> tagged = photos_at({1, 4, 7});
  const fs::path day = archive / "2026" / "05" / "15_Boda";
  fs::create_directories(day);
  // Positions 1, 4 and 7 are IMG_1002, IMG_1005 and IMG_1008. The first and last are put in the
  // day folder beforehand, which leaves only IMG_1005 to copy: hence 1 copied and 2 already there
  // in the log below.
  for (std::size_t i : {0, 2}) fs::copy_file(tagged[i].path, day / tagged[i].path.filename());

  // The blanks around the name are deliberate: the folder is "15_Boda" and the remembered name is
  // "Boda", both trimmed.
  ASSERT_TRUE(send_selection(session(), jornada(), tagged, QStringLiteral(" Boda "), archive, true));
  // Five lines are "-a", the app's path and the three photos. The count covers the two skipped
  // photos as well, so a hand-off of only the newly copied file would never reach it.
  ASSERT_TRUE(pump_until([&] { return open_args().size() == 5; }));
  std::vector<std::string> handed{"-a", classic().string()};
  for (const PhotoFile& photo : tagged) handed.push_back((day / photo.path.filename()).string());
  EXPECT_THAT(open_args(), ElementsAreArray(handed)) << "every file in the day folder, in selection order";
  EXPECT_THAT(log_from(QStringLiteral("Copiando")),
              ElementsAre(QStringLiteral("Copiando 3 fotos a %1…").arg(to_qstring(day)),
                          QStringLiteral("→ %1").arg(to_qstring(day)),
                          QStringLiteral("   1 copiadas (0.0 GB), 2 ya existían"),
                          QStringLiteral("   🔒 1 verificadas byte a byte."),
                          QStringLiteral("↗ 3 fotos enviadas a Adobe Lightroom Classic.")));
  EXPECT_EQ(session().event_names().recall_name(jornada(), archive), QStringLiteral("Boda"));
}

TEST_F(SelectionTest, WithoutLightroomTheCopyStandsAndTheLogSaysSo) {
  start(ten_photos());
  // With an empty event name the day folder is plain "15", without an underscore.
  ASSERT_TRUE(send_selection(session(), jornada(), photos_at({0, 9}), {}, archive, true));
  ASSERT_TRUE(wait_idle());
  // Being idle is not enough to read the log's end: the warning may come after the copy has
  // finished, so it gets a wait of its own.
  ASSERT_TRUE(pump_until([&] { return log_lines().back().startsWith(QStringLiteral("⚠")); }));
  EXPECT_EQ(log_lines().back(), QStringLiteral("⚠ No encontré Lightroom en /Applications."));
  EXPECT_TRUE(fs::exists(archive / "2026" / "05" / "15" / "IMG_1010.JPG"));
}

TEST_F(SelectionTest, ACopyWithoutTheLightroomRequestHandsNothingOver) {
  start(ten_photos());
  install_classic();
  ASSERT_TRUE(send_selection(session(), jornada(), photos_at({2}), {}, archive, false));
  ASSERT_TRUE(wait_idle());
  QTest::qWait(50);  // room for a follow-up that should not come
  session().poll_queue();
  EXPECT_TRUE(fs::exists(archive / "2026" / "05" / "15" / "IMG_1003.JPG"));
  // A hand-off would leave two traces, the arrow line in the log and the arguments written by the
  // script; both are checked.
  EXPECT_FALSE(log_lines().join(QLatin1Char('\n')).contains(QStringLiteral("↗")));
  EXPECT_THAT(open_args(), IsEmpty());
}

TEST_F(SelectionTest, WhileBusyNothingIsCopiedOrRemembered) {
  start(ten_photos());
  install_classic();
  // Marks the session busy without a real copy, so whatever appears in the settings or the archive
  // could only come from the refused request.
  session().set_busy(true);
  EXPECT_FALSE(send_selection(session(), jornada(), photos_at({0}), QStringLiteral("Boda"), archive, true));
  EXPECT_EQ(log_lines().back(), QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
  EXPECT_FALSE(session().settings().values().contains("nombres_jornadas"));
  // The archive root itself must be absent: the refusal comes before any folder is created.
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(SelectionTest, ACancelledRunHandsNothingOver) {
  start(ten_photos());
  install_classic();
  // Cancelled while the first photo is copied, so the second is not started.
  PipePhoto pipe(dir / "pipe" / "IMG_1100.JPG", jornada().photos.back().dt);
  // The pipe has to be first in the selection, so the run is held there with the ordinary photo
  // still ahead of it. It borrows the date of the jornada's last photo and so belongs to the same
  // day.
  ASSERT_TRUE(send_selection(session(), jornada(), {pipe.photo, jornada().photos.front()}, {}, archive, true));
  // Opening the pipe for writing without blocking fails until a reader has it open, so success
  // proves the copy has begun. It gives up after 2000 tries 5 ms apart, about ten seconds.
  ASSERT_TRUE(pipe.wait_until_read());
  QTest::mouseClick(cancel_button(), Qt::LeftButton);
  // Fed only after the click: with the bytes available earlier, the run could finish both photos
  // before the cancel arrived. Closing the pipe also gives the copier its end of file, so it is
  // not left waiting for more.
  pipe.feed();
  ASSERT_TRUE(wait_idle());
  QTest::qWait(50);
  session().poll_queue();
  EXPECT_TRUE(log_lines().back().endsWith(QStringLiteral("   [CANCELADO]"))) << log_lines().back().toStdString();
  EXPECT_THAT(open_args(), IsEmpty());
}

}  // namespace
}  // namespace quenlix::testing
