// The viewer's grid: its geometry, scrolling and painting on cells the test
// makes up, then the grid inside a viewer with its keys, clicks and
// thumbnails.

#include "app/viewer/grid.h"
#include "tests/app/viewer_fixture.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gmock/gmock.h>
#include <map>
#include <set>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;

// Stands in for the viewer as the grid's source of cells. Its fields are public, so a test can set
// the cursor, the tags and the thumbnails directly, then see in asked which cells the grid wanted
// to draw.
class StubCells : public GridCells {
 public:
  explicit StubCells(std::size_t n) : n(n) {}
  std::size_t cell_count() const override { return n; }
  std::size_t cursor() const override { return cur; }
  bool tagged(std::size_t i) const override { return tags.contains(i); }
  const QPixmap* thumbnail(std::size_t i) override {
    // Recorded before the lookup, so a cell without a thumbnail counts as asked too.
    asked.insert(i);
    const auto it = thumbs.find(i);
    // Null makes the grid draw its placeholder. Otherwise the pointer leads into the map's own
    // entry, which must stay there while the grid paints.
    return it == thumbs.end() ? nullptr : &it->second;
  }

  std::size_t n;
  std::size_t cur = 0;
  std::set<std::size_t> tags;
  std::map<std::size_t, QPixmap> thumbs;
  std::set<std::size_t> asked;
};

// A shown grid whose canvas, the part left of the scroll bar when there is
// one, is canvas_width × height.
std::unique_ptr<GridView> grid_on(StubCells& cells, int canvas_width, int height) {
  // The grid goes on reading the cells whenever it paints, so they must outlive it. The tests
  // declare them first, which destroys them last.
  auto grid = std::make_unique<GridView>(nullptr, cells);
  // The 40 spare pixels leave room for a scroll bar whose width is not known yet.
  grid->resize(canvas_width + 40, height);
  grid->show();
  grid->redraw();  // the bar shows once the cells are known not to fit,
  QCoreApplication::sendPostedEvents();  // at the layout pass that follows
  // The difference in widths is what the bar takes, or nothing when it is hidden. Adding it back
  // makes the viewport exactly canvas_width wide, which the pixel arithmetic in the tests relies
  // on.
  grid->resize(canvas_width + (grid->width() - grid->viewport()->width()), height);
  grid->redraw();
  return grid;
}

TEST(GridViewTest, ColumnsFollowTheCanvasWidth) {
  StubCells cells(50);
  // A column takes 182 px. 100 is too narrow for one but still gives one, 364 is exactly two, and
  // 1100 holds six (1092) with 8 px left over.
  for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{100, 1}, {181, 1}, {364, 2}, {1100, 6}})
    EXPECT_EQ(grid_on(cells, width, 300)->columns(), columns) << width << " px";
}

TEST(GridViewTest, TheScrollBarShowsOnlyWhenTheCellsDoNotAllFit) {
  // With six columns and rows of 128 px, 12 cells need 256 of the 300 px, while the thirteenth
  // starts a third row and needs 384.
  StubCells few(12), many(13);
  auto all_fit = grid_on(few, 1100, 300);  // two rows of six
  EXPECT_FALSE(all_fit->verticalScrollBar()->isVisible());
  auto one_row_more = grid_on(many, 1100, 300);
  EXPECT_TRUE(one_row_more->verticalScrollBar()->isVisible());
}

TEST(GridViewTest, TheHitTestGivesTheWholePitchToItsPhotoAndNothingOutsideTheCells) {
  StubCells cells(13);
  auto grid = grid_on(cells, 1100, 500);
  ASSERT_EQ(grid->columns(), 6);
  // Thirteen cells fill two rows of six and one cell of a third. So (182, 259) falls on the
  // missing index 13, x = 1095 lies in the strip right of the sixth column, and y = 385 is below
  // the third row, which ends at 384.
  const std::vector<std::pair<QPoint, std::optional<std::size_t>>> hits = {
      {{0, 0}, 0},        {{181, 127}, 0},      {{182, 0}, 1},          {{5 * 182 + 5, 128 + 5}, 11},
      {{3, 256 + 3}, 12}, {{182, 256 + 3}, {}}, {{6 * 182 + 3, 5}, {}}, {{3, 3 * 128 + 1}, {}}};
  for (const auto& [point, index] : hits) EXPECT_EQ(grid->index_at(point), index) << point.x() << "," << point.y();

  StubCells many(400);
  auto scrolled = grid_on(many, 1100, 500);
  scrolled->verticalScrollBar()->setValue(240);
  // 240 + 10 = 250 lies in row 1, which spans 128 to 255, and its first cell is 6.
  EXPECT_EQ(scrolled->index_at({0, 10}), 6u) << "positions count from the top of the canvas";
}

TEST(GridViewTest, KeepingAPhotoInViewCentresItsRowOnlyWhenItIsNotWhollyShown) {
  StubCells cells(400);
  auto grid = grid_on(cells, 1100, 500);
  grid->ensure_visible(199);  // row 33
  // The row's top, less half of the canvas height, plus half a row: 4224 - 250 + 64 = 4038.
  EXPECT_EQ(grid->top(), 33 * 128 - 250 + 64);
  grid->ensure_visible(203);  // the same row, in view
  EXPECT_EQ(grid->top(), 33 * 128 - 250 + 64);
  grid->ensure_visible(399);  // the last row: as far as the rows go
  // Centring row 66 would ask for 8262, but 67 rows end at 8576, so the scroll stops at 8076.
  EXPECT_EQ(grid->top(), 67 * 128 - 500);
  grid->ensure_visible(0);
  // Centring row 0 would give -186, which is held at 0.
  EXPECT_EQ(grid->top(), 0);
}

TEST(GridViewTest, AWheelNotchScrollsOneUnitOfTwentyFourPixels) {
  StubCells cells(400);
  auto grid = grid_on(cells, 1100, 500);
  grid->verticalScrollBar()->setValue(240);
  // Sends the event straight to the viewport and returns the resulting scroll position. 120 is the
  // angle of one ordinary wheel notch, and a positive angle scrolls up.
  const auto wheel = [&](int angle) {
    QWheelEvent event(QPointF(10, 10), grid->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &event);
    return grid->top();
  };
  EXPECT_EQ(wheel(120), 216) << "toward the top";
  EXPECT_EQ(wheel(-120), 240);
  // A third of a notch moves nothing by itself. The grid must carry the remainder between events,
  // so that 40 + 40 + 40 makes one step from 240 to 216.
  EXPECT_EQ(wheel(40), 240);
  EXPECT_EQ(wheel(40), 240);
  EXPECT_EQ(wheel(40), 216) << "a fine wheel gathers its steps into one unit";
}

TEST(GridViewTest, PaintsThumbnailsFramesAndPlaceholdersWhereTheyBelong) {
  StubCells cells(8);
  cells.cur = 1;
  cells.tags = {0, 1};
  // As wide as the 168 × 112 box but 12 px shorter, so centring leaves 6 px empty above and below.
  // The sample 3 px under the box's top falls in that gap.
  QPixmap thumb(168, 100);
  thumb.fill(Qt::green);
  cells.thumbs[0] = thumb;
  auto grid = grid_on(cells, 1100, 300);
  const QImage shot = grid->viewport()->grab().toImage();
  const auto at = [&](int x, int y) { return shot.pixelColor(x, y); };

  // A cell's box starts 7 px right of and 8 px below the cell's corner, so 84 and 56 lead to its
  // middle. The samples below use the same offsets, plus 182 for each column.
  EXPECT_EQ(at(7 + 84, 8 + 56), QColor(Qt::green)) << "centred on the box";
  EXPECT_EQ(at(7 + 84, 8 + 3), QColor(VIEWER_BG)) << "a shorter thumbnail leaves the box's top empty";
  EXPECT_EQ(at(5, 8 + 56), QColor(GOLD)) << "tagged frame, 2 px outside the box";
  EXPECT_EQ(at(182 + 2, 8 + 56), QColor(FOCUS_RED)) << "cursor frame, 5 px outside the box, over the tagged one";
  // Cell 1 is both tagged and under the cursor, and its gold frame must still show inside the red
  // one.
  EXPECT_EQ(at(182 + 5, 8 + 56), QColor(GOLD));
  EXPECT_EQ(at(2 * 182 + 7, 8 + 56), QColor(BORDER)) << "placeholder outline";
  EXPECT_EQ(at(2 * 182 + 7 + 20, 8 + 20), QColor(VIEWER_BG));
}

TEST(GridViewTest, OnlyTheRowsInViewAndOneMoreAreDrawn) {
  StubCells cells(5000);
  auto grid = grid_on(cells, 1100, 500);
  grid->verticalScrollBar()->setValue(1280);  // rows 10 to 13 in view, 14 the one more
  // Building the grid may already have asked for the first rows. Without this, the smallest index
  // could come from that earlier painting.
  cells.asked.clear();
  grid->viewport()->grab();
  ASSERT_FALSE(cells.asked.empty());
  EXPECT_EQ(*cells.asked.begin(), 60u);
  // The last cell of row 14, 89. The canvas ends at 1280 + 500 = 1780, inside row 13.
  EXPECT_EQ(*cells.asked.rbegin(), 15u * 6 - 1);
}

// ---- inside the viewer ----

class ViewerGridTest : public ViewerTest {
 protected:
  // Switches to the grid and waits for its first centring.
  GridView* enter_grid(CullingViewer* viewer) {
    QTest::keyClick(viewer, Qt::Key_G);
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(viewer->grid_mode());
    QTest::qWait(80);
    return viewer->grid();
  }
  // The centre of cell (column, row) in the grid's viewport.
  static QPoint cell_centre(GridView* grid, int column, int row) {
    // Subtracting the scroll position turns grid coordinates into viewport ones, so a point must
    // be worked out again once the grid has scrolled.
    return {column * CELL_W + CELL_W / 2, row * CELL_H + CELL_H / 2 - grid->top()};
  }
  // Grabbing paints the viewport anew, so each call also makes the grid ask for the thumbnails it
  // draws.
  static QColor pixel(GridView* grid, QPoint at) { return grid->viewport()->grab().toImage().pixelColor(at); }
};

TEST_F(ViewerGridTest, ThirteenPhotosInSixColumns) {
  const Jornada jornada = jornada_of(13);
  CullingViewer* viewer = open(jornada, 0);
  GridView* grid = enter_grid(viewer);
  ASSERT_EQ(grid->columns(), 6);
  EXPECT_EQ(button_text(viewer, "btn_grid"), QStringLiteral("Una foto (G)"));

  // Column 3 of row 1 is index 1 * 6 + 3 = 9, shown to the user as photo 10.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell_centre(grid, 3, 1));
  EXPECT_EQ(viewer->idx(), 9u);
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("IMG_0010.CR3   ·   10 / 13"));
  const auto after = [&](Qt::Key key) {
    QTest::keyClick(viewer, key);
    return viewer->idx();
  };
  // One row down from 9 would be 15, past the last index, 12.
  EXPECT_EQ(after(Qt::Key_Down), 12u) << "clamped to the last photo";
  EXPECT_EQ(after(Qt::Key_Down), 12u);
  EXPECT_EQ(after(Qt::Key_Up), 6u);
  EXPECT_EQ(after(Qt::Key_Left), 5u);
  EXPECT_EQ(after(Qt::Key_Up), 0u) << "from the first row, to the first photo";

  // Clicks on an empty cell of the last row and right of the last column.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell_centre(grid, 2, 2));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(6 * CELL_W + 10, 20));
  EXPECT_EQ(viewer->idx(), 0u);
}

TEST_F(ViewerGridTest, SpaceTogglesTheTagAndItsGoldFrameAtOnce) {
  const Jornada jornada = jornada_of(13);
  CullingViewer* viewer = open(jornada, 7);
  GridView* grid = enter_grid(viewer);
  // The cursor is on this cell too, but its red frame runs 5 px outside the box, so this pixel
  // stays background until the tag paints it gold.
  const QPoint frame(1 * CELL_W + 5, CELL_H + 8 + 56 - grid->top());  // cell (1, 1), 2 px left of its box
  EXPECT_EQ(pixel(grid, frame), QColor(VIEWER_BG));
  QTest::keyClick(viewer, Qt::Key_Space);
  EXPECT_TRUE(session().tagged().contains(jornada.photos[7].path));
  EXPECT_EQ(pixel(grid, frame), QColor(GOLD));
  EXPECT_EQ(text_of(viewer, "lbl_badge"), QStringLiteral("✔ SELECCIONADA"));
}

TEST_F(ViewerGridTest, EnteringTheGridCentresTheCursorRowAndAResizeDoesNot) {
  CullingViewer* viewer = open(jornada_of(400), 199);
  GridView* grid = enter_grid(viewer);
  const int cols = grid->columns(), h = grid->viewport()->height();
  // Worked out from the real column count and height, as the window's size is not fixed here.
  // Dividing the integers first gives the cursor's row.
  const int centred = static_cast<int>(199 / cols) * CELL_H - h / 2 + CELL_H / 2;
  // The centring waits for the grid to settle, which a loaded machine can
  // delay past enter_grid's pause.
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->top() == centred; })) << "top " << grid->top() << ", not " << centred;

  // Takes the cursor's row out of view, so that a centring set off by the resize would show as a
  // changed position.
  grid->verticalScrollBar()->setValue(0);
  // Three whole cell widths add exactly three columns, however many pixels were left over before.
  viewer->resize(viewer->width() + 3 * CELL_W, viewer->height() + 50);
  // A top-level window's resize goes through the platform and lands later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->columns() == cols + 3; })) << "the grid reflows";
  EXPECT_EQ(grid->top(), 0) << "and leaves the view where it was";
}

TEST_F(ViewerGridTest, ReturnAndADoubleClickGoBackToTheLargePhoto) {
  const Jornada jornada = jornada_of(13);
  cache_all(jornada);
  CullingViewer* viewer = open(jornada, 2);
  enter_grid(viewer);
  QTest::keyClick(viewer, Qt::Key_Return);
  EXPECT_FALSE(viewer->grid_mode());
  EXPECT_EQ(button_text(viewer, "btn_grid"), QStringLiteral("Miniaturas (G)"));
  EXPECT_EQ(viewer->idx(), 2u);

  GridView* grid = enter_grid(viewer);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell_centre(grid, 4, 0));
  EXPECT_FALSE(viewer->grid_mode());
  EXPECT_EQ(viewer->idx(), 4u);
  EXPECT_EQ(button_text(viewer, "btn_grid"), QStringLiteral("Miniaturas (G)"));
  EXPECT_EQ(viewer->base_img().size(), QSize(300, 200)) << "the photo at the cursor, large";
}

TEST_F(ViewerGridTest, ThumbnailsArriveAfterThePlaceholderAndAnEmptyAnswerIsAskedForOnce) {
  const Jornada jornada = jornada_of(13);
  cache(jornada.photos[0].path);
  CullingViewer* viewer = open(jornada, 0);
  GridView* grid = enter_grid(viewer);
  const QPoint middle = cell_centre(grid, 0, 0) + QPoint(-2, -2);  // inside the box of photo 1
  const QPoint second = cell_centre(grid, 1, 0) + QPoint(-2, -2);

  // The cached preview is decoded away from the UI thread and drawn at a later redraw.
  ASSERT_TRUE(pump_until([&] { return pixel(grid, middle) != QColor(VIEWER_BG); }));
  // The loop above has repainted the grid perhaps many times, yet each waiting photo was requested
  // just once.
  for (std::size_t i = 1; i < 13; ++i) EXPECT_EQ(previews->asked[jornada.photos[i].path.string()], 1) << i;

  // Photo 1's request comes back without a preview: never asked again.
  previews->answer(jornada.photos[1].path, std::nullopt);
  poll();
  // Each round gives the grid a fresh chance to ask again for the photo without a preview.
  for (int i = 0; i < 5; ++i) {
    grid->redraw();
    QTest::qWait(5);
    poll();
  }
  // Leaves the grid and enters it again, which must not forget the empty answer either.
  QTest::keyClick(viewer, Qt::Key_G);
  QTest::keyClick(viewer, Qt::Key_G);
  QTest::qWait(80);
  EXPECT_EQ(previews->asked[jornada.photos[1].path.string()], 1);
  EXPECT_EQ(pixel(grid, second), QColor(VIEWER_BG)) << "it keeps its placeholder";

  // Photo 2's request comes back with a preview: it is drawn.
  cache(jornada.photos[2].path);
  previews->answer(jornada.photos[2].path, previews->cached(jornada.photos[2].path));
  const QPoint third = cell_centre(grid, 2, 0) + QPoint(-2, -2);
  EXPECT_TRUE(pump_until([&] { return pixel(grid, third) != QColor(VIEWER_BG); }));
  EXPECT_EQ(previews->asked[jornada.photos[2].path.string()], 1);
}

TEST_F(ViewerGridTest, APairIsOneCellWhoseThumbnailIsItsJpeg) {
  // Five files make three cells: the A pair, the B pair and C alone. The pairing has to work with
  // the JPEG before or after its raw, and with either case of the extension.
  const Jornada jornada = jornada_named({"A.CR3", "A.JPG", "B.jpg", "B.NEF", "C.CR3"});
  const auto& p = jornada.photos;
  cache(p[1].path);
  CullingViewer* viewer = open(jornada, 0);
  GridView* grid = enter_grid(viewer);
  ASSERT_TRUE(pump_until([&] { return pixel(grid, cell_centre(grid, 0, 0)) != QColor(VIEWER_BG); }));
  EXPECT_EQ(previews->asked[p[2].path.string()], 1);
  EXPECT_EQ(previews->asked[p[3].path.string()], 0) << "the raw only when its JPEG gives nothing";
  // C has no JPEG, so its raw is asked for straight away.
  EXPECT_EQ(previews->asked[p[4].path.string()], 1);

  // Were the files not paired, column 3 would hold a photo and the click would move the cursor.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell_centre(grid, 3, 0));
  EXPECT_EQ(viewer->idx(), 0u) << "three photos, three cells";
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell_centre(grid, 1, 0));
  EXPECT_EQ(text_of(viewer, "lbl_pos"), QStringLiteral("B.NEF + JPG   ·   2 / 3"));
}

}  // namespace
}  // namespace quenlix::test
