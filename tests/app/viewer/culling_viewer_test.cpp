// The culling viewer: where it starts, the mark it leaves, its keys, tags
// and the large photo; and the analysis window opening viewers.

#include "app/services/event_names.h"
#include "app/analysis/thumb_strip.h"
#include "app/viewer/culling_viewer.h"
#include "app/viewer/photo_frame.h"
#include "app/viewer/resume.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"
#include "core/preview/image.h"
#include "tests/app/analysis_fixture.h"
#include "tests/app/viewer_fixture.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/fixtures.h"
#include "tests/support/slow_to_die.h"

#include <QCheckBox>
#include <QPainter>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shown in the photo's place while a preview is awaited. The tests compare against it to tell
// waiting from the two messages that say there will be no photo.
const QString LOADING = QStringLiteral("Cargando preview…");

// ---- where it starts and the mark it leaves ----

TEST_F(ViewerTest, ResumesAfterTheRememberedPhotoAndLogsHowManyAreNew) {
  // Names count from 1 and positions from 0: the mark on IMG_0010 is position 9, so the viewer
  // starts at 10, shows "11 / 25" and reports 25 - 10 = 15 new photos.
  const Jornada jornada = jornada_of(25);
  record_resume_mark(cfg(), jornada_key(jornada), QStringLiteral("IMG_0010.CR3"));
  CullingViewer* viewer = open(jornada);
  EXPECT_EQ(viewer->idx(), 10u);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0011.CR3   ·   11 / 25"));
  EXPECT_EQ(log_lines().back(), QStringLiteral("Visor: 15 fotos nuevas desde tu última pasada — arrancando ahí "
                                               "(Inicio para volver a la primera)."));
}

TEST_F(ViewerTest, AnExplicitStartWinsOverTheMarkAndLogsNothing) {
  const Jornada jornada = jornada_of(25);
  record_resume_mark(cfg(), jornada_key(jornada), QStringLiteral("IMG_0010.CR3"));
  // Taken after the mark is recorded, so any line written by opening the two viewers would show as
  // a difference.
  const QStringList before = log_lines();
  EXPECT_EQ(open(jornada, 0)->idx(), 0u);
  // A start past the end is brought back to the last photo, position 24 of 25.
  EXPECT_EQ(open(jornada, 99)->idx(), 24u);
  EXPECT_EQ(log_lines(), before);
}

TEST_F(ViewerTest, ClosingRecordsTheFurthestPhotoReachedAndSavesTheSettings) {
  const Jornada jornada = jornada_of(25);
  const QString key = jornada_key(jornada);
  record_resume_mark(cfg(), key, QStringLiteral("IMG_0010.CR3"));

  // Opened at the resume position and closed at once: the start photo itself.
  close(open(jornada));
  // The start photo counts as seen without a key being pressed, so each opening and closing moves
  // the mark on by one: from IMG_0010 to IMG_0011 here, and the next viewer opens at position 11.
  EXPECT_EQ(remembered_photo(cfg(), key), QStringLiteral("IMG_0011.CR3"));
  EXPECT_NE(config_text().find("\"ultima_vista\""), std::string::npos);
  EXPECT_EQ(open(jornada)->idx(), 11u);

  // Opened at an explicit photo: the furthest it reached, even behind the old mark.
  CullingViewer* viewer = open(jornada, 2);
  // From position 2 three steps right reach 5 and one left returns to 4. The mark has to name
  // position 5, IMG_0006, and not the photo on screen at closing.
  for (int key_press : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left})
    QTest::keyClick(viewer, Qt::Key(key_press));
  EXPECT_EQ(viewer->idx(), 4u);
  close(viewer);
  EXPECT_EQ(remembered_photo(cfg(), key), QStringLiteral("IMG_0006.CR3"));
}

TEST_F(ViewerTest, TheMarkIsOverwrittenInPlaceAndTheOldestOfFiftyGoes) {
  const Jornada jornada = jornada_of(5);
  const Jornada other = jornada_of(5, "/card/DCIM/101TEST");
  const Jornada later = [] {
    Jornada j = jornada_of(3);
    // A day's shift gives this jornada another key, although its file names repeat those of the
    // first one.
    for (auto& photo : j.photos) photo.dt += std::chrono::days(1);
    return j;
  }();
  // 49 old marks and the one recorded next fill the settings to the limit of 50, so what follows
  // shows the difference between rewriting a mark and adding one.
  for (int i = 0; i < 49; ++i) record_resume_mark(cfg(), QStringLiteral("old%1").arg(i), QStringLiteral("X.CR3"));
  record_resume_mark(cfg(), jornada_key(jornada), QStringLiteral("IMG_0001.CR3"));
  ASSERT_EQ(cfg()["ultima_vista"].size(), 50u);
  ASSERT_EQ(jornada_key(other), jornada_key(jornada)) << "same date and first name: one jornada to the settings";

  // The key is already there: its value changes, the count stays at 50 and the oldest mark, old0,
  // survives.
  close(open(jornada, 3));
  EXPECT_EQ(cfg()["ultima_vista"].size(), 50u);
  EXPECT_EQ(cfg()["ultima_vista"].begin().key(), "old0");
  EXPECT_EQ(remembered_photo(cfg(), jornada_key(jornada)), QStringLiteral("IMG_0004.CR3"));

  // A key not seen before would be the 51st, so old0 is dropped and old1 becomes the first. The
  // checks read the first entry as the oldest and the last as the newest, which needs the settings
  // to keep their entries in order of insertion.
  close(open(later));
  EXPECT_EQ(cfg()["ultima_vista"].size(), 50u);
  EXPECT_EQ(cfg()["ultima_vista"].begin().key(), "old1");
  EXPECT_EQ((--cfg()["ultima_vista"].end()).key(), jornada_key(later).toStdString());
}

TEST_F(ViewerTest, OfTwoViewersOnOneJornadaTheOneClosedLastWins) {
  const Jornada jornada = jornada_of(10);
  // Each viewer knows only how far it got itself. The second closes at position 2 and puts
  // IMG_0003 over the IMG_0008 left by the first, though that lies further on: marks are replaced,
  // not compared.
  CullingViewer* first = open(jornada, 7);
  CullingViewer* second = open(jornada, 2);
  close(first);
  EXPECT_EQ(remembered_photo(cfg(), jornada_key(jornada)), QStringLiteral("IMG_0008.CR3"));
  close(second);
  EXPECT_EQ(remembered_photo(cfg(), jornada_key(jornada)), QStringLiteral("IMG_0003.CR3"));
}

TEST_F(ViewerTest, ClosingTheMainWindowClosesItsViewersWithTheirMarks) {
  const Jornada jornada = jornada_of(10);
  QPointer<CullingViewer> viewer = open(jornada, 6);
  // Nobody closes the viewer itself here: its mark must be written as part of the main window's
  // closing. Position 6 gives IMG_0007.
  window->close();
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_EQ(remembered_photo(cfg(), jornada_key(jornada)), QStringLiteral("IMG_0007.CR3"));
}

// ---- keys ----

TEST_F(ViewerTest, KeysStopAtBothEnds) {
  const Jornada jornada = jornada_of(5);
  // With all previews cached a photo is shown as soon as it is reached, so the check on the image
  // after Left needs no answer from the loader.
  cache_all(jornada);
  CullingViewer* viewer = open(jornada, 0);
  // Presses a key and gives the position it led to, so that each line below reads as key and
  // result.
  const auto after = [&](Qt::Key key) {
    QTest::keyClick(viewer, key);
    return viewer->idx();
  };
  EXPECT_EQ(after(Qt::Key_Left), 0u);
  EXPECT_FALSE(viewer->base_img().isNull()) << "the first photo is shown again";
  EXPECT_EQ(after(Qt::Key_End), 4u);
  EXPECT_EQ(after(Qt::Key_Right), 4u);
  EXPECT_EQ(after(Qt::Key_Up), 4u) << "Up and Down act only in the grid";
  EXPECT_EQ(after(Qt::Key_Home), 0u);
  EXPECT_EQ(after(Qt::Key_Down), 0u);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0001.CR3   ·   1 / 5"));

  CullingViewer* single = open(jornada_of(1));
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End})
    EXPECT_EQ((QTest::keyClick(single, key), single->idx()), 0u);
  EXPECT_EQ(text_of(single, "lbl_pos"), QStringLiteral("IMG_0001.CR3   ·   1 / 1"));
}

TEST_F(ViewerTest, TheHeaderShowsAFileNameHoldingPercentSignsAsItIs) {
  // QString::arg fills the lowest numbered marker left in a text. If the name were put in first
  // and the numbers after it, the "%2" in the name could be taken for a marker and swallow one of
  // them.
  CullingViewer* viewer = open(jornada_named({"IMG_%2.CR3", "100%1 %3.CR3"}), 0);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_%2.CR3   ·   1 / 2"));
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("100%1 %3.CR3   ·   2 / 2"));
}

TEST_F(ViewerTest, KeysActWhileAnyWidgetOfTheWindowHasTheFocusAndGoNoFurther) {
  const Jornada jornada = jornada_of(5);
  CullingViewer* viewer = open(jornada, 0);
  auto* focus_box = part<QCheckBox>(viewer, "chk_focus");
  auto* copy = part<QPushButton>(viewer, "btn_copy");
  int copy_clicks = 0;
  // Counts real presses of the button, to show that Space was taken before the button could act on
  // it.
  QObject::connect(copy, &QPushButton::clicked, [&] { ++copy_clicks; });

  // The key goes to the button and not to the viewer, as it would with the focus there. The viewer
  // has to catch it before the widget's own handling.
  QTest::keyClick(copy, Qt::Key_Right);
  EXPECT_EQ(viewer->idx(), 1u);
  QTest::keyClick(copy, Qt::Key_Space);  // tags, and does not press the button
  EXPECT_TRUE(session().tagged().contains(jornada.photos[1].path));
  EXPECT_EQ(copy_clicks, 0);
  QTest::keyClick(focus_box, Qt::Key_Space);  // untags, and does not tick the box
  EXPECT_FALSE(session().tagged().contains(jornada.photos[1].path));
  EXPECT_FALSE(focus_box->isChecked());

  // F changes the state and the box follows; the click below changes the box and the state
  // follows. Both directions are needed to keep them in agreement.
  QTest::keyClick(focus_box, Qt::Key_F);
  EXPECT_TRUE(viewer->focus_on());
  EXPECT_TRUE(focus_box->isChecked());
  QTest::mouseClick(focus_box, Qt::LeftButton);
  EXPECT_FALSE(viewer->focus_on());
}

TEST_F(ViewerTest, ShiftLeavesAKeyAsItIsAndCtrlAltOrMetaMakeAnotherThatGoesOn) {
  CullingViewer* viewer = open(jornada_of(5), 0);
  // With Shift the step is taken, from 0 to 1. With each of the other modifiers the position then
  // has to stay at 1.
  QTest::keyClick(viewer, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(viewer->idx(), 1u);
  for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
    QTest::keyClick(viewer, Qt::Key_Right, modifier);
    EXPECT_EQ(viewer->idx(), 1u) << modifier;
  }
}

TEST_F(ViewerTest, EscapeClosesTheWindow) {
  QPointer<CullingViewer> viewer = open(jornada_of(3), 1);
  // Sent to the photo's label, so this also shows that Escape works from a child widget.
  QTest::keyClick(part(viewer, "img_label"), Qt::Key_Escape);
  // The closed window is deleted through a deferred event, and no event loop is running in the
  // test to deliver it. Without this call the pointer would not be null yet.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(viewer.isNull());
  // The jornada is built afresh, which works because the key comes from its contents: the same
  // date and first name give the same mark.
  EXPECT_EQ(remembered_photo(cfg(), jornada_key(jornada_of(3))), QStringLiteral("IMG_0002.CR3"));
}

TEST_F(ViewerTest, AClickAnywhereGivesTheKeyboardBackToTheWindow) {
  CullingViewer* viewer = open(jornada_of(3));
  // A widget reports the focus only while its window is the active one.
  QApplication::setActiveWindow(viewer);
  // Even a widget that takes the focus on a click hands it to the window.
  auto* field = new QLineEdit(viewer);
  field->show();
  // A line edit takes the focus when clicked, so it is the harder case; the position label below
  // is the plain one.
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_TRUE(viewer->hasFocus());
  QTest::mouseClick(part(viewer, "lbl_pos"), Qt::LeftButton);
  EXPECT_TRUE(viewer->hasFocus());
}

// ---- tags ----

TEST_F(ViewerTest, ATagOutlivesItsViewerAndShowsInTheNextOne) {
  const Jornada jornada = jornada_of(10);
  // Tags belong to the session and are kept by path, so this one is present all along. The file
  // has the name of a photo in the jornada but another folder, and the counts must leave it out.
  session().tagged().toggle("/elsewhere/IMG_0001.CR3");  // another jornada's tag is not counted
  CullingViewer* viewer = open(jornada, 2);
  // Checks the four places that show tags. The badge and the border speak of the photo on screen,
  // the two buttons of the whole jornada, so after a step to the right the first two clear while
  // the count stays at 1.
  const auto expect_tagged = [&](CullingViewer* v, bool tagged, int count) {
    EXPECT_EQ(text_of(v, "lbl_badge"), tagged ? QStringLiteral("✔ SELECCIONADA") : QString());
    EXPECT_EQ(part<PhotoFrame>(v, "img_frame")->border(), QColor(tagged ? GOLD : VIEWER_BG));
    EXPECT_EQ(button_text(v, "btn_copy"), QStringLiteral("Copiar seleccionadas (%1)").arg(count));
    EXPECT_EQ(button_text(v, "btn_lr"), QStringLiteral("Abrir en Lightroom (%1)").arg(count));
  };
  expect_tagged(viewer, false, 0);
  QTest::keyClick(viewer, Qt::Key_Space);
  expect_tagged(viewer, true, 1);
  QTest::keyClick(viewer, Qt::Key_Right);
  expect_tagged(viewer, false, 1);
  close(viewer);

  // A new viewer reads the tag from the session, with nothing handed over by the closed one.
  // Pressing Space again takes the count back to 0.
  CullingViewer* again = open(jornada, 2);
  expect_tagged(again, true, 1);
  QTest::keyClick(again, Qt::Key_Space);
  expect_tagged(again, false, 0);
}

// ---- the large photo ----

TEST_F(ViewerTest, ACachedPreviewIsShownFittedAndTheNeighboursArePrefetched) {
  const Jornada jornada = jornada_of(20);
  cache(jornada.photos[5].path, 3000, 2000);
  CullingViewer* viewer = open(jornada, 5);
  // The photo is scaled by one factor to fit the window: 3000 × 0.305 = 915 and 2000 × 0.305 =
  // 610.
  EXPECT_EQ(viewer->base_img().size(), QSize(915, 610));
  EXPECT_EQ(part(viewer, "img_label")->pixmap().size(), QSize(915, 610));
  // A preview found in the cache is used directly, without a request to the loader.
  EXPECT_THAT(previews->requests, IsEmpty());
  std::vector<fs::path> expected;
  // The eight photos ahead come first, nearest first, then the two behind. At the last photo,
  // position 19, nothing lies ahead and only 17 and 18 are left.
  for (std::size_t i : {6, 7, 8, 9, 10, 11, 12, 13, 3, 4}) expected.push_back(jornada.photos[i].path);
  EXPECT_EQ(previews->prefetches.back(), expected);

  QTest::keyClick(viewer, Qt::Key_End);
  EXPECT_THAT(previews->prefetches.back(), ElementsAre(jornada.photos[17].path, jornada.photos[18].path));
}

TEST_F(ViewerTest, APreviewOnItsWayShowsLoadingThenThePhotoOrWhyThereIsNone) {
  const Jornada jornada = jornada_of(3);
  CullingViewer* viewer = open(jornada, 0);
  EXPECT_EQ(text_of(viewer, "img_label"), LOADING);
  ASSERT_EQ(previews->requests.size(), 1u);
  // The answer has been given but not yet handed to the window, so the text can't have changed.
  // Only poll() delivers it, and the checks that follow an answer need that call.
  previews->answer(jornada.photos[0].path, std::nullopt);
  EXPECT_EQ(text_of(viewer, "img_label"), LOADING) << "answers reach the window through the queue";
  poll();
  EXPECT_EQ(text_of(viewer, "img_label"), QStringLiteral("(sin preview embebido)"));

  QTest::keyClick(viewer, Qt::Key_Right);
  // The file exists but can't be decoded, which is told apart from a photo that has no preview at
  // all.
  write_file(dir / "broken.jpg", "not a JPEG");
  previews->answer(jornada.photos[1].path, dir / "broken.jpg");
  poll();
  EXPECT_EQ(text_of(viewer, "img_label"), QStringLiteral("(preview ilegible)"));
  EXPECT_TRUE(viewer->base_img().isNull());

  QTest::keyClick(viewer, Qt::Key_Right);
  cache(jornada.photos[2].path);
  previews->answer(jornada.photos[2].path, previews->cached(jornada.photos[2].path));
  poll();
  // The cached preview is 300 × 200, smaller than the space for it, and keeps its size.
  EXPECT_EQ(viewer->base_img().size(), QSize(300, 200)) << "never enlarged";
}

TEST_F(ViewerTest, ALateAnswerIsDroppedAndTheCacheServesItLater) {
  const Jornada jornada = jornada_of(3);
  QPointer<CullingViewer> viewer = open(jornada, 0);
  // Moves on before the first photo's answer arrives. The answer then belongs to a photo no longer
  // on screen and must not replace the loading text of the second.
  QTest::keyClick(viewer, Qt::Key_Right);
  cache(jornada.photos[0].path);
  previews->answer(jornada.photos[0].path, previews->cached(jornada.photos[0].path));
  poll();
  EXPECT_EQ(text_of(viewer, "img_label"), LOADING);
  EXPECT_TRUE(viewer->base_img().isNull());

  // Though its answer was dropped, the file is in the cache, so going back shows the photo with no
  // new answer.
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_FALSE(viewer->base_img().isNull());

  // An answer for a closed window finds it gone.
  close(viewer);
  // The request outlives the window that made it, so its answer still goes through the queue and
  // must do nothing there.
  previews->answer(jornada.photos[1].path, std::nullopt);
  poll();
  EXPECT_TRUE(viewer.isNull());
}

TEST_F(ViewerTest, MovingBackAmongTheLastTwentyFourPhotosDecodesNothing) {
  const Jornada jornada = jornada_of(30);
  cache_all(jornada);
  CullingViewer* viewer = open(jornada, 0);
  // An image's cache key changes when it is decoded anew and stays when the same decoded data is
  // handed out again, so comparing keys shows whether a decode took place.
  const qint64 first = viewer->base_img().cacheKey();
  // The first photo and 23 steps make 24 photos, which is as many as are kept, so the first is
  // still among them.
  for (int i = 0; i < 23; ++i) QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Home);
  EXPECT_EQ(viewer->base_img().cacheKey(), first) << "the 24th most recent photo is still decoded";
  // This time 24 steps follow the first photo. That makes 25 in all, one more than are kept, and
  // the first has gone by the time Home returns to it.
  for (int i = 0; i < 24; ++i) QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Home);
  EXPECT_NE(viewer->base_img().cacheKey(), first) << "24 photos later it has been dropped";
}

// ---- RAW+JPEG pairs ----

// Five entries: two pairs, a lone raw, a lone JPEG and a pair whose names
// differ in case (img_0005.nef + IMG_0005.jpeg).
Jornada card_with_pairs() {
  // These eight files make five photos: tests index files with p[0] to p[7] and the viewer's
  // positions run from 0 to 4. The second pair lists its JPEG, p[2], before its raw, p[3], so the
  // order of the files can't be what tells them apart. The last pair has its raw at p[6] and its
  // JPEG at p[7].
  return jornada_named({"IMG_0001.CR3", "IMG_0001.JPG", "IMG_0002.JPG", "IMG_0002.CR3", "IMG_0003.CR3", "IMG_0004.JPG",
                        "img_0005.nef", "IMG_0005.jpeg"});
}

TEST_F(ViewerTest, APairIsOnePhotoShownFromItsJpegWithTheRawsNameAndCameraLine) {
  const Jornada jornada = card_with_pairs();
  const auto& p = jornada.photos;
  // Stored for the raw alone, so the line under the photo can only come from that file.
  session().photo_info().store(p[0].path, PhotoInfo::parse(R"({"Model": "Canon EOS R5", "ISO": 400})"));
  CullingViewer* viewer = open(jornada, 0);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0001.CR3 + JPG   ·   1 / 5"));
  EXPECT_EQ(text_of(viewer, "lcd"), QStringLiteral("Canon EOS R5  ·  ISO 400")) << "the raw's camera data";
  ASSERT_EQ(previews->requests.size(), 1u);
  EXPECT_EQ(previews->requests[0].first, p[1].path) << "the JPEG is the preview";
  // One file for each of the four photos ahead: the JPEG of a pair, or the lone file whatever its
  // kind. The raws p[3] and p[6] are not fetched.
  EXPECT_THAT(previews->prefetches.back(), ElementsAre(p[2].path, p[4].path, p[5].path, p[7].path));

  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0002.CR3 + JPG   ·   2 / 5"));
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0003.CR3   ·   3 / 5"));
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0004.JPG   ·   4 / 5"));
  QTest::keyClick(viewer, Qt::Key_End);
  EXPECT_EQ(viewer->idx(), 4u);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("img_0005.nef + JPEG   ·   5 / 5"));
  // The case of the names differs in this pair, and its JPEG is still the file asked for.
  EXPECT_EQ(previews->requests.back().first, p[7].path);
}

TEST_F(ViewerTest, TaggingAPairTagsBothFilesAndTheButtonsCountPhotosNotFiles) {
  const Jornada jornada = card_with_pairs();
  const auto& p = jornada.photos;
  // The session's own set, by reference, so that later key presses are seen through it.
  TaggedPhotos& tagged = session().tagged();
  CullingViewer* viewer = open(jornada, 0);
  QTest::keyClick(viewer, Qt::Key_Space);
  EXPECT_TRUE(tagged.contains(p[0].path));
  EXPECT_TRUE(tagged.contains(p[1].path));
  EXPECT_EQ(text_of(viewer, "lbl_badge"), QStringLiteral("✔ SELECCIONADA"));
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Space);  // the lone raw
  // Three files are tagged by now, the two of the pair and the lone raw, but they are two photos.
  EXPECT_EQ(button_text(viewer, "btn_copy"), QStringLiteral("Copiar seleccionadas (2)"));
  EXPECT_EQ(button_text(viewer, "btn_lr"), QStringLiteral("Abrir en Lightroom (2)"));
  QTest::keyClick(viewer, Qt::Key_Home);
  QTest::keyClick(viewer, Qt::Key_Space);
  EXPECT_FALSE(tagged.contains(p[0].path));
  EXPECT_FALSE(tagged.contains(p[1].path)) << "untagged together";
  EXPECT_EQ(button_text(viewer, "btn_copy"), QStringLiteral("Copiar seleccionadas (1)"));
}

// A pair found with one half tagged (tags made before the files were paired)
// is what its raw says, and the next press makes both halves agree.
TEST_F(ViewerTest, APairWithOneHalfTaggedFollowsItsRawAndOnePressMakesItWhole) {
  const Jornada jornada = card_with_pairs();
  const auto& p = jornada.photos;
  TaggedPhotos& tagged = session().tagged();
  // The two mixed pairs are opposites: the first has only its JPEG tagged, the last only its raw.
  tagged.toggle(p[2].path);  // IMG_0002.JPG alone
  tagged.toggle(p[6].path);  // img_0005.nef alone
  CullingViewer* viewer = open(jornada, 1);
  EXPECT_EQ(text_of(viewer, "lbl_badge"), QString()) << "a JPEG alone does not tag its pair";
  // Only the last pair counts, because its raw is tagged.
  EXPECT_EQ(button_text(viewer, "btn_copy"), QStringLiteral("Copiar seleccionadas (1)"));
  // The photo shows as untagged, so the press tags it. Both files are set to the new state: were
  // each one toggled, the JPEG would lose its tag while the raw gained one.
  QTest::keyClick(viewer, Qt::Key_Space);
  EXPECT_TRUE(tagged.contains(p[2].path));
  EXPECT_TRUE(tagged.contains(p[3].path));

  QTest::keyClick(viewer, Qt::Key_End);
  EXPECT_EQ(text_of(viewer, "lbl_badge"), QStringLiteral("✔ SELECCIONADA")) << "its raw tags it";
  EXPECT_EQ(button_text(viewer, "btn_copy"), QStringLiteral("Copiar seleccionadas (2)"));
  // The opposite press: the photo shows as tagged, so both files end untagged, including the JPEG
  // that had no tag before.
  QTest::keyClick(viewer, Qt::Key_Space);
  EXPECT_FALSE(tagged.contains(p[6].path));
  EXPECT_FALSE(tagged.contains(p[7].path));
  EXPECT_EQ(button_text(viewer, "btn_copy"), QStringLiteral("Copiar seleccionadas (1)"));
}

TEST_F(ViewerTest, APairWhoseJpegGivesNoPreviewShowsTheRawsEmbeddedOne) {
  const Jornada jornada = card_with_pairs();
  const auto& p = jornada.photos;
  CullingViewer* viewer = open(jornada, 0);
  // The empty answer for the JPEG makes the viewer ask for the raw before poll() is called. The
  // label keeps the loading text meanwhile, since there is still a file to try.
  previews->answer(p[1].path, std::nullopt);
  ASSERT_EQ(previews->requests.size(), 1u);
  EXPECT_EQ(previews->requests[0].first, p[0].path) << "the raw is asked for next";
  poll();
  EXPECT_EQ(text_of(viewer, "img_label"), LOADING);
  cache(p[0].path, 600, 400);
  previews->answer(p[0].path, previews->cached(p[0].path));
  poll();
  EXPECT_EQ(viewer->base_img().size(), QSize(600, 400));

  // Back on it later, the raw's preview is there at once.
  QTest::keyClick(viewer, Qt::Key_Right);
  // No further answer is given for this pair, so the photo has to come from the raw's cached
  // preview.
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_EQ(viewer->base_img().size(), QSize(600, 400));

  // Neither file has one: the photo says so.
  QTest::keyClick(viewer, Qt::Key_End);
  // The order matters: the raw is requested only after the JPEG's empty answer. Once both have
  // failed the label says so, and the raw has been asked for a single time.
  previews->answer(p[7].path, std::nullopt);
  previews->answer(p[6].path, std::nullopt);
  poll();
  EXPECT_EQ(text_of(viewer, "img_label"), QStringLiteral("(sin preview embebido)"));
  EXPECT_EQ(previews->asked[p[6].path.string()], 1);
}

TEST_F(ViewerTest, TheMarkNamesThePairsRawAndAnOldOneNamingItsJpegFindsThePair) {
  const Jornada jornada = card_with_pairs();
  const QString key = jornada_key(jornada);
  close(open(jornada, 1));
  // The mark takes the raw's name although the JPEG comes first in the list of files.
  EXPECT_EQ(remembered_photo(cfg(), key), QStringLiteral("IMG_0002.CR3"));

  // A mark that names the JPEG has to lead to the same photo, position 1. The viewer then starts
  // at 2, with 5 - 2 = 3 photos new.
  record_resume_mark(cfg(), key, QStringLiteral("IMG_0002.JPG"));
  CullingViewer* viewer = open(jornada);
  EXPECT_EQ(viewer->idx(), 2u);
  EXPECT_EQ(log_lines().back(), QStringLiteral("Visor: 3 fotos nuevas desde tu última pasada — arrancando ahí "
                                               "(Inicio para volver a la primera)."));
}

// ---- opened from the analysis window ----

TEST_F(AnalysisTest, VerFotosAndAStripCellEachOpenANewViewer) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  // Twelve photos a minute apart, from IMG_1001 to IMG_1012, form the one jornada used here.
  std::vector<CardPhoto> photos;
  for (int i = 1; i <= 12; ++i)
    photos.push_back(
        {"IMG_" + std::to_string(1000 + i) + ".JPG", "2026-05-15 10:" + std::to_string(10 + i) + ":00", ""});
  start(photos);
  AnalysisWindow* analysis = analyze(false);
  ASSERT_NE(analysis, nullptr);
  const Jornada& jornada = analysis->orden().front();
  // IMG_1004 is position 3, so viewers opened with the button start at 4.
  record_resume_mark(session().settings().values(), jornada_key(jornada), QStringLiteral("IMG_1004.JPG"));
  analysis->entries().front()->setText(QStringLiteral("Boda"));

  auto* ver = analysis->findChild<QPushButton*>(QStringLiteral("ver_fotos"));
  // Two presses must give two windows; the first is not reused.
  QTest::mouseClick(ver, Qt::LeftButton);
  QTest::mouseClick(ver, Qt::LeftButton);
  auto viewers = window->findChildren<CullingViewer*>();
  ASSERT_EQ(viewers.size(), 2u);
  EXPECT_EQ(viewers[0]->idx(), 4u);
  EXPECT_NE(viewers[0], viewers[1]);

  // The strip shows photos 0, 2, 4 … 10: its fourth cell is the 7th photo.
  auto* strip = analysis->findChild<ThumbStrip*>();
  ASSERT_EQ(strip->cell_count(), 6u);
  // Three cells with their spacing, plus 10 pixels, fall inside the fourth cell. It has index 3
  // and shows photo 2 × 3 = 6, and that explicit start wins over the mark.
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(3 * (THUMB_SIZE.width() + ThumbStrip::SPACING) + 10, 10));
  viewers = window->findChildren<CullingViewer*>();
  ASSERT_EQ(viewers.size(), 3u);
  // Children are listed in the order they were added, so the newest viewer is the last.
  CullingViewer* at_cell = viewers.back();
  EXPECT_EQ(at_cell->idx(), 6u);
  EXPECT_EQ(at_cell->parentWidget(), window.get()) << "viewers belong to the main window";

  // The real loader brings the photo, a JPEG that is its own preview.
  ASSERT_TRUE(pump_until([&] { return !at_cell->base_img().isNull(); }));
  // The viewer has another parent, so closing the analysis window must leave it on screen.
  close(analysis);
  EXPECT_TRUE(at_cell->isVisible()) << "viewers outlive the analysis window";
}

// A photographer's run over a card, through the windows and keys alone:
// Analyze, "Ver fotos", a few steps with the camera line under the photo, a
// tag in the large view and one in the grid, the selection copied and
// handed to Lightroom, and the next viewer resuming after the furthest photo.
TEST_F(AnalysisTest, APhotographerCullsAJornadaFromVerFotosToLightroomAndResumesThere) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  std::vector<CardPhoto> photos;
  for (int i = 1; i <= 8; ++i)
    photos.push_back({"IMG_200" + std::to_string(i) + ".JPG", "2026-05-15 10:0" + std::to_string(i) + ":00", ""});
  const fs::path open_program = dir / "bin" / "open";
  write_file(open_program,
             "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
  // A file just written is not executable, and the program could not be started without this.
  fs::permissions(open_program, fs::perms::owner_all);
  const fs::path classic = dir / "Applications" / "Adobe Lightroom Classic.app";
  fs::create_directories(classic);
  // Points the search for the photo program at folders of the test, so neither an installed copy
  // nor the real open command is used.
  options.lightroom = {dir / "Applications", open_program};
  start(photos);
  // The camera's data goes in after the card is made; the file times stay.
  ASSERT_TRUE(run_process({"exiftool", "-q", "-overwrite_original", "-Model=Canon EOS R5", "-ExposureTime=1/250",
                           "-FNumber=2.8", "-ISO=400", "-FocalLength=50", (card / "DCIM" / "100TEST").string()},
                          {}, std::chrono::seconds(30))
                  .finished());
  // Rewriting the tags gives the files a new modification time. Each gets its time on the card
  // back, which relies on paths and photos being in the same order.
  for (std::size_t i = 0; i < paths.size(); ++i) set_mtime(paths[i], photos[i].mtime);

  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(wait_for_exif_passes());
  ASSERT_EQ(analysis->orden().size(), 1u);
  analysis->entries().front()->setText(QStringLiteral("Boda"));
  QTest::mouseClick(analysis->findChild<QPushButton*>(QStringLiteral("ver_fotos")), Qt::LeftButton);
  CullingViewer* viewer = window->findChild<CullingViewer*>();
  ASSERT_NE(viewer, nullptr);
  const QString camera_line = QStringLiteral("Canon EOS R5  ·  1/250 s  ·  f/2.8  ·  ISO 400  ·  50 mm");
  // The placeholder stands until the camera data has been read.
  EXPECT_EQ(text_of(viewer, "lcd"), QStringLiteral("…"));
  // The photo and the camera line arrive separately and in either order, so the wait is for both.
  ASSERT_TRUE(pump_until([&] { return !viewer->base_img().isNull() && text_of(viewer, "lcd") == camera_line; }));

  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Right);
  // Two steps from the start lead to position 2, so this tags IMG_2003.
  QTest::keyClick(viewer, Qt::Key_Space);
  EXPECT_EQ(text_of(viewer, "lbl_badge"), QStringLiteral("✔ SELECCIONADA"));
  ASSERT_TRUE(pump_until([&] { return !viewer->base_img().isNull() && text_of(viewer, "lcd") == camera_line; }));

  QTest::keyClick(viewer, Qt::Key_G);
  ASSERT_TRUE(viewer->grid_mode());
  GridView* grid = viewer->grid();
  // The centre of the first cell, a point that a thumbnail covers and that shows the background
  // until then.
  const QPoint first_thumb(CELL_W / 2, CELL_H / 2);
  EXPECT_TRUE(pump_until([&] {
    return grid->viewport()->grab().toImage().pixelColor(first_thumb) != QColor(VIEWER_BG);
  })) << "the thumbnails arrive";
  // The grid starts at the photo that was on screen. One step goes to position 3, Space tags
  // IMG_2004 there and Return opens that same photo large, which the position line confirms.
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Space);
  QTest::keyClick(viewer, Qt::Key_Return);
  EXPECT_FALSE(viewer->grid_mode());
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_2004.JPG   ·   4 / 8"));
  EXPECT_EQ(text_of(viewer, "lbl_badge"), QStringLiteral("✔ SELECCIONADA"));
  EXPECT_EQ(button_text(viewer, "btn_lr"), QStringLiteral("Abrir en Lightroom (2)"));

  QTest::mouseClick(part<QPushButton>(viewer, "btn_lr"), Qt::LeftButton);
  // The archive folder is made of the photos' date and the name typed in the analysis window.
  const fs::path day = archive / "2026" / "05" / "15_Boda";
  // The copy and the launch go on in the background. Four lines are expected: the option, the
  // program and the two photos.
  ASSERT_TRUE(pump_until([&] { return lines_of(dir / "bin" / "open.args").size() == 4; }));
  // The files passed on are the copies in the archive and not those on the card, in the order of
  // the jornada.
  EXPECT_THAT(lines_of(dir / "bin" / "open.args"),
              ElementsAre("-a", classic.string(), (day / "IMG_2003.JPG").string(), (day / "IMG_2004.JPG").string()));
  EXPECT_THAT(
      log_from(QStringLiteral("Copiando")),
      ElementsAre(QStringLiteral("Copiando 2 fotos a %1…").arg(to_qstring(day)),
                  QStringLiteral("→ %1").arg(to_qstring(day)), QStringLiteral("   2 copiadas (0.0 GB), 0 ya existían"),
                  QStringLiteral("   🔒 2 verificadas byte a byte."),
                  QStringLiteral("↗ 2 fotos enviadas a Adobe Lightroom Classic.")));

  QTest::keyClick(viewer, Qt::Key_Escape);
  // Delivers the deletion of the closed viewer, so that the search further down can only find the
  // new one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(window->findChildren<CullingViewer*>().isEmpty());
  QTest::mouseClick(analysis->findChild<QPushButton*>(QStringLiteral("ver_fotos")), Qt::LeftButton);
  CullingViewer* next = window->findChild<CullingViewer*>();
  ASSERT_NE(next, nullptr);
  // The furthest photo reached was position 3, so the next viewer starts at 4 and reports 8 - 4 =
  // 4 new photos.
  EXPECT_EQ(text_of(next, "lbl_pos"), QStringLiteral("IMG_2005.JPG   ·   5 / 8"));
  EXPECT_EQ(log_lines().back(), QStringLiteral("Visor: 4 fotos nuevas desde tu última pasada — arrancando ahí "
                                               "(Inicio para volver a la primera)."));
}

TEST_F(AnalysisTest, VerFotosOnACardOfRawFilesShowsTheirEmbeddedPreviews) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  const fs::path samples = fixtures_dir() / "camera-samples";
  REQUIRE_FIXTURE(samples);
  // Two raws with real embedded JPEGs and one whose preview is a placeholder.
  card = add_card("CANON");
  // The times, a minute apart, fix the order in which the viewer shows the files.
  const std::vector<std::pair<std::string, std::string>> raws = {{"Panasonic.rw2", "2026-05-15 10:00:00"},
                                                                 {"FujiFilm.raf", "2026-05-15 10:01:00"},
                                                                 {"Nikon.nef", "2026-05-15 10:02:00"}};
  for (const auto& [name, time] : raws) {
    const fs::path copy = card / "DCIM" / "100TEST" / name;
    fs::create_directories(copy.parent_path());
    fs::copy_file(samples / name, copy);
    // A copied file would otherwise carry the time of the copy, and the order would no longer be
    // the one given in the list.
    set_mtime(copy, time);
  }
  make_window();
  card_combo()->setEditText(to_qstring(card));
  dest_entry()->setText(to_qstring(dir / "archivo"));
  AnalysisWindow* analysis = analyze(false);
  ASSERT_NE(analysis, nullptr);
  QTest::mouseClick(analysis->findChild<QPushButton*>(QStringLiteral("ver_fotos")), Qt::LeftButton);
  auto* viewer = window->findChild<CullingViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("Panasonic.rw2   ·   1 / 3"));
  ASSERT_TRUE(pump_until([&] { return !viewer->base_img().isNull(); }));

  QTest::keyClick(viewer, Qt::Key_Right);
  ASSERT_TRUE(pump_until([&] { return !viewer->base_img().isNull(); }));
  QTest::keyClick(viewer, Qt::Key_Right);
  // Either message will do: the placeholder may count as no preview or as one that can't be
  // decoded. What matters is that the wait ends with a reason and not with the loading text.
  const QStringList no_photo = {QStringLiteral("(sin preview embebido)"), QStringLiteral("(preview ilegible)")};
  EXPECT_TRUE(pump_until([&] { return no_photo.contains(text_of(viewer, "img_label")); }))
      << text_of(viewer, "img_label").toStdString();
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("Nikon.nef   ·   3 / 3"));
}

// The JPEG of a pair is gone from the card by the time the viewer asks for
// it: the raw's embedded preview (8 × 8 in this sample) is shown instead of
// the JPEG (16 × 16).
TEST_F(AnalysisTest, APairWhoseJpegIsGoneShowsTheRawsEmbeddedPreview) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  const fs::path samples = fixtures_dir() / "camera-samples";
  REQUIRE_FIXTURE(samples);
  card = add_card("CANON");
  const fs::path folder = card / "DCIM" / "100TEST";
  fs::create_directories(folder);
  fs::copy_file(samples / "Panasonic.rw2", folder / "P1000001.RW2");
  write_tiny_jpeg(folder / "P1000001.JPG");
  make_window();
  // The card is scanned while both files exist, so they are paired. The JPEG is removed only
  // afterwards, and the viewer works from a list that still names it.
  const Jornada jornada = group_jornadas(scan_fast(find_photo_files(card))).at(0);
  fs::remove(folder / "P1000001.JPG");

  // Built directly, without the analysis window, which would scan the card itself. The main window
  // is its parent and deletes it.
  auto* viewer = new CullingViewer(window.get(), session(), jornada, [] { return QString(); }, dir / "archivo");
  viewer->show();
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("P1000001.RW2 + JPG   ·   1 / 1"));
  ASSERT_TRUE(pump_until([&] { return !viewer->base_img().isNull(); })) << text_of(viewer, "img_label").toStdString();
  EXPECT_EQ(viewer->base_img().size(), QSize(8, 8));
}

// ---- bursts ----

// Random 3 × 3 blocks: detail everywhere; softened, the same scene blurred.
QImage blocks(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  // A fixed starting value gives the same scene in every run, so the order of sharpness does not
  // vary.
  std::uint32_t state = 7;
  for (int y = 0; y < height; y += 3)
    for (int x = 0; x < width; x += 3) {
      // The arithmetic wraps at 32 bits by the rules for unsigned integers. From 7 the first state
      // is 1025555898.
      state = state * 1664525u + 1013904223u;
      // Uses the top 8 bits, since the low bits of such a generator repeat after short periods.
      // For the first state they are 61, giving a grey of 61 + 28 = 89; greys lie between 28 and
      // 227.
      const int v = static_cast<int>(state >> 24) % 200 + 28;
      painter.fillRect(x, y, 3, 3, QColor(v, v, v));
    }
  return image;
}
QImage softened(const QImage& image, int by) {
  // A larger factor loses more detail: with 2 the scene passes through 300 × 200, with 4 through
  // 150 × 100.
  return image.scaled(image.size() / by, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Whether a gold mark shows in the box of a grid image.
bool gold_in(const QImage& image, QRect box) {
  // Both bounds are inclusive, as QRect defines them. The box must lie inside the image.
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 140 && c.blue() < 90) return true;
    }
  return false;
}

TEST_F(ViewerTest, TheSharpestFrameOfABurstIsNamedMarkedAndBJumpsToIt) {
  // Three frames 0.4 s apart, the middle one sharp, then one 10 s later.
  const QImage scene = blocks(600, 400);
  // B is the scene untouched, A slightly blurred and C more so. D is as sharp as B but stands
  // alone, so it shows that a frame outside a burst gets neither words nor a mark.
  const std::vector<std::pair<std::string, QImage>> frames{
      {"A.JPG", softened(scene, 2)}, {"B.JPG", scene}, {"C.JPG", softened(scene, 4)}, {"D.JPG", scene}};
  const double seconds[] = {0, 0.4, 0.8, 10.8};
  Jornada jornada;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const fs::path file = dir / "card" / frames[i].first;
    write_file(file, encode_jpeg(frames[i].second, 90));
    jornada.photos.push_back({file,
                              make_datetime({2026, 5, 15, 10, 0, 0, 0}) +
                                  std::chrono::microseconds(static_cast<long long>(seconds[i] * 1e6)),
                              1000, DateSource::exif});
    cache(file);
    // The empty object counts as camera data already read, so the line under the photo has no
    // camera words and no placeholder.
    session().photo_info().store(file, PhotoInfo::object());  // no autofocus data: the middle
  }
  CullingViewer* viewer = open(jornada, 0);
  // With no camera data the line stays empty until the whole burst is measured, so its first text
  // is the sharpness of A.
  ASSERT_TRUE(pump_until([&] { return !text_of(viewer, "lcd").isEmpty(); }));
  const QString a_line = text_of(viewer, "lcd");
  EXPECT_TRUE(a_line.startsWith(QStringLiteral("nitidez "))) << a_line.toStdString();
  EXPECT_TRUE(a_line.endsWith(QStringLiteral(" % (centro)")));
  // The sharpest frame is the one at 100 %, and A is not it.
  EXPECT_NE(a_line, QStringLiteral("nitidez 100 % (centro)"));
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("A.JPG   ·   1 / 4"));

  // Goes from position 0 to the sharpest frame of the same burst, at 1.
  QTest::keyClick(viewer, Qt::Key_B);
  EXPECT_EQ(viewer->idx(), 1u);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("B.JPG   ·   2 / 4   ·   ◆ la más nítida de 3"));
  EXPECT_EQ(text_of(viewer, "lcd"), QStringLiteral("nitidez 100 % (centro)"));

  QTest::keyClick(viewer, Qt::Key_End);
  EXPECT_EQ(text_of(viewer, "lcd"), QString()) << "outside a burst: nothing";
  // There is no burst to search at the last photo, so the key leaves the position at 3.
  QTest::keyClick(viewer, Qt::Key_B);
  EXPECT_EQ(viewer->idx(), 3u);

  QTest::keyClick(viewer, Qt::Key_G);
  // Brings the grid up to date before it is grabbed, so the image holds the current marks.
  viewer->grid()->redraw();
  const QImage grid = viewer->grid()->viewport()->grab().toImage();
  // The same box of 24 × 24 pixels near the top left corner is read in three cells of the first
  // row: B's at one cell width, A's at none and D's at three.
  EXPECT_TRUE(gold_in(grid, QRect(CELL_W + 7, 8, 24, 24))) << "the sharpest frame's cell";
  EXPECT_FALSE(gold_in(grid, QRect(7, 8, 24, 24)));
  EXPECT_FALSE(gold_in(grid, QRect(3 * CELL_W + 7, 8, 24, 24)));
}

#ifdef QUENLIX_SLOW_EXIT_TRACER
// A viewer whose camera-info exiftool answers nothing, ignores the quit and,
// once killed, takes seconds to die, as one stuck on a failing card reader.
class ViewerWithSlowExiftool : public ViewerTest {
 protected:
  // Members are initialised before the constructor's body runs, so the fake exists here although
  // it is declared below. The option is set before a test opens its viewer.
  ViewerWithSlowExiftool() { options.locate_exiftool = fake.locator(); }
  const FakeExiftool fake{slow_to_die_script()};
};

TEST_F(ViewerWithSlowExiftool, ClosesWithoutWaitingForItsExiftoolToDie) {
  const Jornada jornada = jornada_of(3);
  // The photos come from the cache, which leaves the camera data as the work still outstanding
  // when the viewer closes.
  cache_all(jornada);
  CullingViewer* viewer = open(jornada);
  // Taken while the viewer is open, so the process can still be followed after the window that
  // started it is gone.
  const pid_t pid = held_fake_pid(fake.dir());
  ASSERT_GT(pid, 0) << "the viewer started no exiftool";
  close(viewer);
  // Checked as soon as close() returns. Had it waited for the process, the process would be dead
  // by now.
  EXPECT_TRUE(process_alive(pid)) << "closing the viewer waited for its exiftool to die";
  // Closing quickly must not leave a zombie: someone still has to collect the exit status. The
  // limit is four times the fake's dying time, to allow for a slow machine.
  EXPECT_TRUE(eventually([&] { return reaped_already(pid); }, std::chrono::seconds(4 * SLOW_DEATH_SECONDS)))
      << "the exiftool was never reaped";
}
#endif

}  // namespace
}  // namespace quenlix::test
