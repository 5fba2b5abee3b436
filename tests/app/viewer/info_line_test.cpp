// The camera line under the viewer's photo: "…" while a photo is asked for,
// answers kept for the life of the process, and a late answer kept but not
// shown; the autofocus areas drawn over the photo, also when its info comes
// after the F key, and for the real Canon sample however the camera was held.

#include "app/viewer/info_line.h"

#include "app/ui/theme.h"
#include "core/info/af_points.h"
#include "core/info/focus_points.h"
#include "core/info/info_line.h"
#include "core/process/process.h"
#include "tests/app/viewer_fixture.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/fixtures.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Optional;
using ::testing::SizeIs;

// One area of a 600 × 400 frame, 100 right of and 50 above its centre, 60 ×
// 40: on a 600 × 400 photo it spans x 370 to 430 and y 130 to 170.
// The members of an info object.
const std::string ONE_AREA =
    R"("ValidAFPoints": 1, "AFAreaXPositions": "100", "AFAreaYPositions": "50", )"
    R"("AFAreaWidths": "60", "AFAreaHeights": "40", "AFImageWidth": 600, "AFImageHeight": 400)";

// `text` inside a double-quoted shell word.
std::string shell_escaped(std::string text) {
  for (std::size_t at = 0; (at = text.find('"', at)) != std::string::npos; at += 2) text.insert(at, 1, '\\');
  return text;
}

bool is_focus_red(const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(FOCUS_RED); }

// What the viewer's photo label shows.
QImage shown_in(CullingViewer* viewer) { return part(viewer, "img_label")->pixmap().toImage(); }

// A stay-open fake exiftool that logs each photo asked for to served.log
// and answers its file name as the Model, ISO 100 and ONE_AREA. A photo
// whose path holds "block" is answered only once "<photo>.release" exists.
class InfoLineTest : public ViewerTest {
 protected:
  InfoLineTest() { options.locate_exiftool = fake.locator(); }

  std::vector<std::string> served() const { return lines_of(fake.dir() / "served.log"); }
  static void release(const fs::path& photo) { write_file(photo.string() + ".release", ""); }
  static QString line_of(const fs::path& photo) {
    return QStringLiteral("%1  ·  ISO 100").arg(QString::fromStdString(photo.filename().string()));
  }
  const PhotoInfo* stored(const fs::path& photo) { return session().photo_info().find(photo); }

  FakeExiftool fake{stay_open_script(R"sh(
echo "$path" >> "$here/served.log"
case "$path" in *block*) while [ ! -e "$path.release" ]; do sleep 0.02; done ;; esac
name=$(basename "$path")
)sh" + answering(R"(\"Model\":\"$name\",\"ISO\":100,)" + shell_escaped(ONE_AREA)))};
  TempDir photos;
  QLabel lcd;
};

TEST_F(InfoLineTest, ShowsAnEllipsisWhileThePhotoIsAskedForThenItsLine) {
  InfoLine line(session(), &lcd);
  QSignalSpy arrived(&line, &InfoLine::arrived);
  const fs::path photo = photos / "block_IMG_0001.CR2";
  line.show_for(photo);
  EXPECT_EQ(lcd.text(), QStringLiteral("…"));
  ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(lcd.text(), QStringLiteral("…")) << "nothing shown before the answer";

  release(photo);
  ASSERT_TRUE(pump_until([&] { return stored(photo) != nullptr; }));
  EXPECT_EQ(lcd.text(), line_of(photo));
  EXPECT_EQ(arrived.count(), 1);

  // Known now: shown at once when the cursor comes back, without asking again.
  const fs::path other = photos / "IMG_0002.CR2";
  line.show_for(other);
  ASSERT_TRUE(pump_until([&] { return lcd.text() == line_of(other); }));
  line.show_for(photo);
  EXPECT_EQ(lcd.text(), line_of(photo));
  EXPECT_THAT(served(), ElementsAre(photo.string(), other.string()));
}

TEST_F(InfoLineTest, ALateAnswerIsStoredButNotShownAndPhotosPassedOverAreNotAskedFor) {
  const fs::path slow = photos / "block_IMG_0001.CR2", passed = photos / "IMG_0002.CR2",
                 known = photos / "IMG_0003.CR2";
  session().photo_info().store(known, PhotoInfo::parse(R"({"Model": "Known"})"));
  InfoLine line(session(), &lcd);
  QSignalSpy arrived(&line, &InfoLine::arrived);

  line.show_for(slow);
  ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
  line.show_for(passed);  // queued behind the slow one
  EXPECT_EQ(lcd.text(), QStringLiteral("…"));
  line.show_for(known);  // the cursor stops on a photo already known
  EXPECT_EQ(lcd.text(), QStringLiteral("Known"));

  release(slow);
  ASSERT_TRUE(pump_until([&] { return stored(slow) != nullptr; }));
  EXPECT_EQ(info_line_text(*stored(slow)), line_of(slow).toStdString());
  EXPECT_EQ(lcd.text(), QStringLiteral("Known")) << "the answer for a photo left is not shown";
  EXPECT_EQ(arrived.count(), 0);
  EXPECT_THAT(served(), ElementsAre(slow.string())) << "the photo passed over was dropped";
  EXPECT_EQ(stored(passed), nullptr);

  // Back on it: asked for now.
  line.show_for(passed);
  EXPECT_EQ(lcd.text(), QStringLiteral("…"));
  ASSERT_TRUE(pump_until([&] { return lcd.text() == line_of(passed); }));
  EXPECT_EQ(arrived.count(), 1);
}

TEST_F(InfoLineTest, AnAnswerThatComesAfterTheWindowHasGoneIsStillStored) {
  const fs::path photo = photos / "IMG_0001.CR2";
  auto line = std::make_unique<InfoLine>(session(), &lcd);
  line->show_for(photo);
  // Hold the answer back from the queue until the line has gone.
  std::optional<UiMessage> answer;
  ASSERT_TRUE(eventually([&] { return (answer = session().ui_queue().try_get()).has_value(); }));
  line.reset();
  std::get<Action>(answer->payload)();
  ASSERT_NE(stored(photo), nullptr);
  EXPECT_EQ(info_line_text(*stored(photo)), line_of(photo).toStdString());
  EXPECT_EQ(lcd.text(), QStringLiteral("…"));
}

TEST_F(InfoLineTest, AStoredEmptyInfoIsAnAnswerAndGivesAnEmptyLine) {
  const fs::path photo = photos / "IMG_0001.CR2";
  session().photo_info().store(photo, PhotoInfo::object());
  lcd.setText(QStringLiteral("previous"));
  InfoLine line(session(), &lcd);
  line.show_for(photo);
  EXPECT_EQ(lcd.text(), QString());
  line.show_for(photos / "IMG_0002.CR2");
  ASSERT_TRUE(pump_until([&] { return stored(photos / "IMG_0002.CR2") != nullptr; }));
  EXPECT_THAT(served(), ElementsAre((photos / "IMG_0002.CR2").string())) << "the failed photo is not asked again";
}

// ---- the line in the viewer ----------------------------------------------------

TEST_F(InfoLineTest, FocusTurnedOnBeforeTheInfoComesDrawsTheAreasWhenItComes) {
  const Jornada jornada = jornada_of(2, (photos / "block").string());
  const fs::path photo = jornada.photos[0].path;
  cache(photo, 600, 400);
  CullingViewer* viewer = open(jornada, 0);
  EXPECT_EQ(text_of(viewer, "lcd"), QStringLiteral("…"));
  QTest::keyClick(viewer, Qt::Key_F);
  ASSERT_TRUE(viewer->focus_on());
  EXPECT_FALSE(is_focus_red(shown_in(viewer), 400, 130)) << "no areas before the info";

  release(photo);
  ASSERT_TRUE(pump_until([&] { return text_of(viewer, "lcd") == line_of(photo); }));
  EXPECT_TRUE(is_focus_red(shown_in(viewer), 400, 130)) << "drawn without a key press";
  EXPECT_FALSE(is_focus_red(viewer->base_img(), 400, 130)) << "the decoded photo stays clean";
  QTest::keyClick(viewer, Qt::Key_F);
  EXPECT_FALSE(is_focus_red(shown_in(viewer), 400, 130));

  // Every move of the cursor shows its photo's line.
  QTest::keyClick(viewer, Qt::Key_Right);
  release(jornada.photos[1].path);
  ASSERT_TRUE(pump_until([&] { return text_of(viewer, "lcd") == line_of(jornada.photos[1].path); }));
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_EQ(text_of(viewer, "lcd"), line_of(photo));
}

// The real exiftool reads the Canon sample, turned by its Orientation tag;
// the stand-in previews are upright, as the loader makes them.
class CanonSampleTest : public ViewerTest {
 protected:
  TempDir photos;
};

TEST_F(CanonSampleTest, FDrawsTheAreasOfCanon1DmkIIIWhereverTheCameraWasTurned) {
  const fs::path sample = fixtures_dir() / "camera-samples" / "Canon1DmkIII.jpg";
  REQUIRE_FIXTURE(sample);
  const auto exiftool = installed_exiftool();
  if (!exiftool) GTEST_SKIP() << "exiftool is not installed";
  // The first area lies left of the sensor's centre and below it.
  struct Turn {
    int orientation;
    QSize preview;
    const char* first_area;
  };
  const Turn turns[] = {{1, {900, 600}, "left below"},
                        {3, {900, 600}, "right above"},
                        {6, {400, 600}, "left above"},
                        {8, {400, 600}, "right below"}};
  for (const Turn& turn : turns) {
    SCOPED_TRACE("Orientation " + std::to_string(turn.orientation));
    const fs::path photo = photos / std::to_string(turn.orientation) / "Canon1DmkIII.jpg";
    fs::create_directories(photo.parent_path());
    fs::copy_file(sample, photo);
    ASSERT_TRUE(run_process({exiftool->string(), "-q", "-overwrite_original", "-n",
                             "-Orientation=" + std::to_string(turn.orientation), photo.string()},
                            {}, std::chrono::seconds(30))
                    .finished());
    cache(photo, turn.preview.width(), turn.preview.height());
    Jornada jornada = jornada_of(1);
    jornada.photos[0].path = photo;
    CullingViewer* viewer = open(jornada, 0);
    QTest::keyClick(viewer, Qt::Key_F);
    ASSERT_TRUE(pump_until([&] { return session().photo_info().find(photo) != nullptr; }));
    EXPECT_EQ(text_of(viewer, "lcd"),
              QStringLiteral("Canon EOS-1D Mark III  ·  EF16-35mm f/2.8L II USM  ·  1/125 s  ·  f/5.6  ·  ISO 3200  "
                             "·  35 mm"));

    ASSERT_EQ(viewer->base_img().size(), turn.preview);
    const auto areas = af_rects(session().photo_info().find(photo), QSizeF(turn.preview));
    ASSERT_THAT(areas, Optional(SizeIs(45)));
    const QImage shown = shown_in(viewer);
    // Point 13 is the one in focus: gold over its red outline.
    const auto in_focus = focus_areas(session().photo_info().find(photo), QSizeF(turn.preview));
    ASSERT_EQ(in_focus, std::vector<AfRect>{(*areas)[13]});
    for (std::size_t i = 0; i < areas->size(); ++i) {
      const QRect edge = af_pixel_rect((*areas)[i]);
      const QString colour = i == 13 ? GOLD : FOCUS_RED;
      EXPECT_TRUE(shown.pixelColor(edge.center().x(), edge.top()) == QColor(colour) &&
                  shown.pixelColor(edge.left(), edge.center().y()) == QColor(colour))
          << "area " << i << " at " << edge.x() << ", " << edge.y();
    }
    const AfRect& first = areas->front();
    const std::string where =
        std::string((first.left + first.right) / 2 < turn.preview.width() / 2.0 ? "left" : "right") +
        ((first.top + first.bottom) / 2 < turn.preview.height() / 2.0 ? " above" : " below");
    EXPECT_EQ(where, turn.first_area);
    close(viewer);
  }
}

}  // namespace
}  // namespace quenlix::test
