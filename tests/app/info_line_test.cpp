// The camera line under the viewer's photo: "…" while a photo is asked for,
// answers kept for the life of the process, and a late answer kept but not
// shown; the autofocus areas drawn over the photo.

#include "app/viewer/info_line.h"

#include "app/theme.h"
#include "core/info_line.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"

#include <QLabel>
#include <QSignalSpy>
#include <gmock/gmock.h>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A stay-open fake exiftool that logs each photo asked for to served.log
// and answers its file name as the Model and ISO 100. A photo whose name
// holds "block" is answered only once "<photo>.release" exists.
class InfoLineTest : public MainWindowTest {
 protected:
  InfoLineTest() {
    options.locate_exiftool = fake.locator();
    make_window();
  }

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
)sh" + answering(R"(\"Model\":\"$name\",\"ISO\":100)"))};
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

// ---- the autofocus areas over the photo ----------------------------------------

// One area of a 600 × 400 frame, 100 right of and 50 above its centre, 60 ×
// 40: on a 600 × 400 photo it spans x 370 to 430 and y 130 to 170.
const char* const ONE_AREA = R"({"ValidAFPoints": 1, "AFAreaXPositions": "100", "AFAreaYPositions": "50",
  "AFAreaWidths": "60", "AFAreaHeights": "40", "AFImageWidth": 600, "AFImageHeight": 400})";

bool is_focus_red(const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(FOCUS_RED); }

TEST(WithAfAreas, OutlinesEachAreaOnAColourCopyAndLeavesThePhotoClean) {
  const PhotoInfo info = PhotoInfo::parse(ONE_AREA);
  QImage colour(600, 400, QImage::Format_RGB32);
  colour.fill(Qt::white);
  QImage grey(600, 400, QImage::Format_Grayscale8);
  grey.fill(200);
  for (const QImage& shown : {colour, grey}) {
    const QImage marked = with_af_areas(shown, &info);
    for (auto [x, y] : {std::pair{400, 130}, {400, 170}, {370, 150}, {430, 150}, {371, 131}})
      EXPECT_TRUE(is_focus_red(marked, x, y)) << "edge at " << x << ", " << y;
    for (auto [x, y] : {std::pair{400, 150}, {400, 126}, {434, 150}})
      EXPECT_FALSE(is_focus_red(marked, x, y)) << "no edge at " << x << ", " << y;
    EXPECT_EQ(shown.pixelColor(400, 130), shown.pixelColor(400, 150)) << "the photo itself stays clean";
  }
}

TEST(WithAfAreas, WithoutAreasThePhotoIsShownAsItIs) {
  QImage shown(600, 400, QImage::Format_RGB32);
  shown.fill(Qt::white);
  const PhotoInfo no_af = PhotoInfo::parse(R"({"Model": "Canon EOS R5"})");
  EXPECT_EQ(with_af_areas(shown, nullptr).cacheKey(), shown.cacheKey());
  EXPECT_EQ(with_af_areas(shown, &no_af).cacheKey(), shown.cacheKey());
}

}  // namespace
}  // namespace quenlix::testing
