// The viewer's loupe: Z and a double-click open the photo's full-size
// preview at 100 % where the camera focused, the loupe stays on from photo
// to photo, its keys, what the header says, photos it cannot enlarge; and
// the large photo growing with the window.

#include "app/viewer/loupe.h"

#include "app/viewer/culling_viewer.h"
#include "app/viewer/loupe_view.h"
#include "core/preview/image.h"
#include "tests/app/viewer_fixture.h"

#include <QStackedLayout>
#include <QTest>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;

class LoupeTest : public ViewerTest {
 protected:
  // A JPEG photo file of the card (its own full-size preview), with a cached
  // preview of the size the loader would make.
  fs::path photo_file(const std::string& name, const std::string& jpeg) {
    const fs::path file = dir / "card" / name;
    write_file(file, jpeg);
    const auto header = read_jpeg_header(bytes_of(jpeg));
    const int long_side = header ? std::max(header->width, header->height) : 0;
    const double factor = long_side > 2048 ? 2048.0 / long_side : 1.0;
    if (header) cache(file, static_cast<int>(header->width * factor), static_cast<int>(header->height * factor));
    return file;
  }
  Jornada jornada_of_files(const std::vector<fs::path>& files) {
    Jornada jornada = jornada_of(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) jornada.photos[i].path = files[i];
    return jornada;
  }
  void focus_at(const fs::path& photo, PhotoInfo info) { session().photo_info().store(photo, std::move(info)); }

  static LoupeView* loupe_of(CullingViewer* viewer) { return viewer->findChild<LoupeView*>(QStringLiteral("loupe")); }
  // Whether the loupe's view is the one shown, with a picture in it.
  static bool shows_loupe(CullingViewer* viewer) {
    return loupe_of(viewer)->isVisible() && loupe_of(viewer)->has_picture();
  }
  bool wait_loupe(CullingViewer* viewer) {
    return pump_until([&] { return shows_loupe(viewer); }, std::chrono::seconds(10));
  }
};

// A Sony point: x, y as fractions of a 6000 × 4000 frame.
PhotoInfo sony_point(double x, double y) {
  return {{"Make", "SONY"},
          {"FocusLocation", "6000 4000 " + std::to_string(static_cast<int>(x * 6000)) + " " +
                                std::to_string(static_cast<int>(y * 4000))}};
}

TEST_F(LoupeTest, ZShowsTheFullSizePreviewAt100PercentAndSaysWhatItIs) {
  const fs::path small = photo_file("IMG_0001.JPG", marked_jpeg(640, 480));
  const fs::path large = photo_file("IMG_0002.JPG", with_orientation(marked_jpeg(3200, 2000), 6));
  CullingViewer* viewer = open(jornada_of_files({small, large}), 0);
  QTest::keyClick(viewer, Qt::Key_Z);
  ASSERT_TRUE(wait_loupe(viewer));
  EXPECT_TRUE(viewer->loupe_on());
  EXPECT_EQ(loupe_of(viewer)->picture(), QSize(640, 480)) << "the full-size preview, not the cache";
  EXPECT_EQ(loupe_of(viewer)->centre(), QPoint(320, 240)) << "no autofocus data: the middle";
  EXPECT_EQ(text_of(viewer, "lbl_pos"),
            QStringLiteral("IMG_0001.JPG   ·   1 / 2   ·   🔍 100 % de la vista previa (640 × 480)"));

  QTest::keyClick(viewer, Qt::Key_Right);
  ASSERT_TRUE(pump_until([&] { return shows_loupe(viewer) && loupe_of(viewer)->picture() == QSize(2000, 3200); }));
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0002.JPG   ·   2 / 2   ·   🔍 100 %"))
      << "turned upright; a preview of the sensor's size is not called a preview";
}

TEST_F(LoupeTest, OpensOnTheFocusPointThenEachPhotosOwnElseTheSamePlace) {
  const std::string jpeg = marked_jpeg(3000, 2000);
  const fs::path first = photo_file("A.JPG", jpeg), second = photo_file("B.JPG", jpeg),
                 third = photo_file("C.JPG", jpeg);
  focus_at(first, sony_point(0.25, 0.25));
  focus_at(second, sony_point(0.5, 0.75));
  focus_at(third, PhotoInfo::object());
  CullingViewer* viewer = open(jornada_of_files({first, second, third}), 0);
  QTest::keyClick(viewer, Qt::Key_Z);
  ASSERT_TRUE(wait_loupe(viewer));
  const QSize view = loupe_of(viewer)->viewport();
  EXPECT_EQ(loupe_of(viewer)->centre(), QPoint(std::max(750, view.width() / 2), std::max(500, view.height() / 2)));

  QTest::keyClick(viewer, Qt::Key_Right);
  ASSERT_TRUE(pump_until([&] { return shows_loupe(viewer) && viewer->idx() == 1; }));
  EXPECT_TRUE(viewer->loupe_on()) << "the loupe stays on";
  EXPECT_EQ(loupe_of(viewer)->centre(), QPoint(1500, std::min(1500, 2000 - view.height() + view.height() / 2)));
  const QPoint on_second = loupe_of(viewer)->centre();

  QTest::keyClick(viewer, Qt::Key_Right);
  ASSERT_TRUE(pump_until([&] { return shows_loupe(viewer) && viewer->idx() == 2; }));
  EXPECT_EQ(loupe_of(viewer)->centre(), on_second) << "no focus point: where the last photo was";
}

TEST_F(LoupeTest, ADoubleClickOpensWhereItWasClickedAndAnotherClosesIt) {
  const fs::path photo = photo_file("A.JPG", marked_jpeg(3000, 2000));
  focus_at(photo, PhotoInfo::object());
  CullingViewer* viewer = open(jornada_of_files({photo}), 0);
  QLabel* label = part(viewer, "img_label");
  ASSERT_EQ(viewer->base_img().size(), QSize(915, 610));
  // Three quarters across the photo shown, half way down.
  const QPoint at((label->width() - 915) / 2 + 686, label->height() / 2);
  QTest::mouseDClick(label, Qt::LeftButton, {}, at);
  ASSERT_TRUE(wait_loupe(viewer));
  EXPECT_NEAR(loupe_of(viewer)->centre().x(), std::min(2250, 3000 - loupe_of(viewer)->viewport().width() / 2), 5);
  EXPECT_NEAR(loupe_of(viewer)->centre().y(), 1000, 5);

  QTest::mouseDClick(loupe_of(viewer), Qt::LeftButton, {}, {20, 20});
  EXPECT_FALSE(viewer->loupe_on());
  EXPECT_TRUE(label->isVisible());
}

TEST_F(LoupeTest, EscLeavesTheLoupeFirstArrowsKeepItSpaceTagsAndGGoesToTheGrid) {
  const std::string jpeg = marked_jpeg(800, 600);
  const Jornada jornada = jornada_of_files({photo_file("A.JPG", jpeg), photo_file("B.JPG", jpeg)});
  QPointer<CullingViewer> viewer = open(jornada, 0);
  QTest::keyClick(viewer, Qt::Key_Z);
  ASSERT_TRUE(wait_loupe(viewer));

  QTest::keyClick(viewer, Qt::Key_Space);
  EXPECT_EQ(text_of(viewer, "lbl_badge"), QStringLiteral("✔ SELECCIONADA"));
  EXPECT_TRUE(shows_loupe(viewer));

  QTest::keyClick(viewer, Qt::Key_End);
  ASSERT_TRUE(pump_until([&] { return shows_loupe(viewer) && viewer->idx() == 1; }));
  QTest::keyClick(viewer, Qt::Key_Left);
  ASSERT_TRUE(pump_until([&] { return shows_loupe(viewer) && viewer->idx() == 0; }));

  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(viewer->loupe_on());
  EXPECT_TRUE(viewer->isVisible()) << "the first Esc leaves the loupe";
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("A.JPG   ·   1 / 2"));

  QTest::keyClick(viewer, Qt::Key_Z);
  ASSERT_TRUE(wait_loupe(viewer));
  QTest::keyClick(viewer, Qt::Key_G);
  EXPECT_TRUE(viewer->grid_mode());
  EXPECT_FALSE(viewer->loupe_on());
  QTest::keyClick(viewer, Qt::Key_G);
  EXPECT_FALSE(shows_loupe(viewer)) << "back from the grid: the large photo";

  QTest::keyClick(viewer, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(viewer.isNull() || !viewer->isVisible()) << "without the loupe, Esc closes the viewer";
}

TEST_F(LoupeTest, APreviewThatCannotBeDecodedLeavesTheLargePhotoAndTheNextOneWorks) {
  const std::string whole = marked_jpeg(1600, 1200);
  const fs::path broken = dir / "card" / "A.JPG";
  write_file(broken, whole.substr(0, whole.size() / 4));
  cache(broken, 1600, 1200);  // the cache was made before the file was cut
  const fs::path fine = photo_file("B.JPG", whole);
  CullingViewer* viewer = open(jornada_of_files({broken, fine}), 0);
  QTest::keyClick(viewer, Qt::Key_Z);
  ASSERT_TRUE(pump_until([&] { return !text_of(viewer, "lbl_note").isEmpty(); }));
  EXPECT_EQ(text_of(viewer, "lbl_note"), QStringLiteral("No pude ampliar esta foto."));
  EXPECT_FALSE(viewer->loupe_on());
  EXPECT_TRUE(part(viewer, "img_label")->isVisible());
  EXPECT_FALSE(viewer->base_img().isNull()) << "the large photo stays";

  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_TRUE(text_of(viewer, "lbl_note").isEmpty());
  QTest::keyClick(viewer, Qt::Key_Z);
  EXPECT_TRUE(wait_loupe(viewer));
}

TEST_F(LoupeTest, APhotoWithoutAPreviewKeepsItsTextAndZChangesNothing) {
  const fs::path none = dir / "card" / "A.JPG";
  write_file(none, "not a picture");
  CullingViewer* viewer = open(jornada_of_files({none}), 0);
  previews->answer(none, std::nullopt);
  poll();
  ASSERT_EQ(text_of(viewer, "img_label"), QStringLiteral("(sin preview embebido)"));
  QTest::keyClick(viewer, Qt::Key_Z);
  ASSERT_TRUE(pump_until([&] { return !viewer->loupe_on(); }));
  EXPECT_EQ(text_of(viewer, "img_label"), QStringLiteral("(sin preview embebido)"));
  EXPECT_TRUE(part(viewer, "img_label")->isVisible());
  EXPECT_TRUE(text_of(viewer, "lbl_note").isEmpty());
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("A.JPG   ·   1 / 1"));
}

TEST_F(LoupeTest, TheLargePhotoGrowsWithTheWindowThroughTheFullSizePreviewBeyondTheCache) {
  const fs::path photo = photo_file("A.JPG", marked_jpeg(3000, 2000));
  CullingViewer* viewer = open(jornada_of_files({photo}), 0);
  const QSize first = viewer->size();
  EXPECT_EQ(viewer->base_img().size(), QSize(915, 610)) << "at its first size, as always";
  viewer->resize(first + QSize(720, 230));
  ASSERT_TRUE(pump_until([&] { return viewer->base_img().size() != QSize(915, 610); }));
  EXPECT_EQ(viewer->large_box(), QSize(1870, 840));
  EXPECT_EQ(viewer->base_img().size(), QSize(1260, 840));
  // Taller than the 2048-pixel cache's 1365: the full-size preview serves.
  viewer->resize(first + QSize(2100, 1180));
  ASSERT_TRUE(pump_until([&] { return viewer->base_img().height() > 1365; }));
  EXPECT_EQ(viewer->base_img().size(), QSize(2685, 1790));
}

}  // namespace
}  // namespace quenlix::test
