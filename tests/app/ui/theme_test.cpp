// Fonts and the mode card.

#include "app/ui/theme.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gmock/gmock.h>

#include <functional>

namespace quenlix {
namespace {

// Which half runs depends on the fonts of the machine. With the display face installed it must not
// be bold; without it the body family stands in, in bold. The size of 34 pixels holds in both
// cases.
TEST(Fonts, DisplayFontIsAntonOrBodyBoldAtTheSameSize) {
  const QFont font = display_font(34);
  EXPECT_EQ(font.pixelSize(), 34);
  if (QFontDatabase::families().contains(QStringLiteral("Anton"))) {
    EXPECT_EQ(font.family(), "Anton");
    EXPECT_FALSE(font.bold());
  } else {
    EXPECT_EQ(font.family(), body_font(34).family());
    EXPECT_TRUE(font.bold());
  }
}

TEST(Fonts, MissingFacesFallBackToInstalledSansAndFixedPitchFaces) {
  const QStringList installed = QFontDatabase::families();
  // QFontInfo describes the font the system really resolved, while QFont only repeats what was
  // asked for. A missing face is therefore seen here as its substitute.
  const QFontInfo body(body_font(13));
  const QFontInfo mono(mono_font(12, true));
  EXPECT_TRUE(installed.contains(body.family())) << body.family().toStdString();
  EXPECT_TRUE(installed.contains(mono.family())) << mono.family().toStdString();
  const QFontMetrics metrics(mono_font(12));
  // The narrowest and one of the widest letters advance equally only in a fixed-pitch face.
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
      << mono.family().toStdString();
  EXPECT_TRUE(mono.bold());
  EXPECT_EQ(body.pixelSize(), 13);
}

// A shown card beside a plain area the pointer can move to.
class ModeCardTest : public ::testing::Test {
 protected:
  // Call it once per test, since the window takes a single layout. The window owns the card and
  // the plain widget and deletes them with itself; the two members are only borrowed pointers. The
  // action counts its runs in the fixture.
  ModeCard* make_card(bool primary) {
    auto* layout = new QVBoxLayout(&window);
    card = new ModeCard(&window, QStringLiteral("Fast Ingest"), QStringLiteral("El último trabajo de la tarjeta."),
                        [this] { ++runs; }, primary);
    elsewhere = new QWidget;
    elsewhere->setFixedHeight(60);
    layout->addWidget(card);
    layout->addWidget(elsewhere);
    window.resize(400, 220);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return card;
  }

  // Fill just inside the top edge (clear of the rounded corners and the
  // title's 14-pixel top margin) and the 1-pixel border on that edge.
  std::pair<QColor, QColor> fill_and_border() const {
    // grab() paints the card as it is now, hover state included, so the pointer has to be moved
    // before this is called. Both samples are taken at half the width.
    const QImage image = card->grab().toImage();
    const int x = image.width() / 2;
    return {image.pixelColor(x, 6), image.pixelColor(x, 0)};
  }

  // A null point, which is also what an explicit (0, 0) counts as, means the centre of the widget.
  // Events are processed before returning so that the enter and leave have taken effect when the
  // card is grabbed.
  void move_to(QWidget* widget, QPoint pos = {}) {
    QTest::mouseMove(widget, pos.isNull() ? widget->rect().center() : pos);
    QCoreApplication::processEvents();
  }

  // Qt keeps the widget last under the pointer from one window to the next:
  // a card closed while hovered would leave the next test's card no Enter.
  void TearDown() override {
    // The pointer is null in a test that made no card, and then there is nothing to leave.
    if (elsewhere) move_to(elsewhere);
  }

  QWidget window;
  ModeCard* card = nullptr;
  QWidget* elsewhere = nullptr;
  int runs = 0;
};

TEST_F(ModeCardTest, APressAnywhereOnTheCardRunsTheActionOnce) {
  make_card(true);
  // The labels are widgets of their own lying on the card, so a press on one has to reach the
  // card's action, and only once. The third click lands 5 pixels from the left edge, and the right
  // button leaves the count at 3.
  QTest::mouseClick(card->title_label(), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  QTest::mouseClick(card->desc_label(), Qt::LeftButton);
  EXPECT_EQ(runs, 2);
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, card->height() / 2));
  EXPECT_EQ(runs, 3);
  QTest::mouseClick(card->desc_label(), Qt::RightButton);
  EXPECT_EQ(runs, 3);
}

TEST_F(ModeCardTest, PrimaryCardHoversAsOneSurfaceAcrossItsLabels) {
  make_card(true);
  // Starts from a known state, with the pointer off the card, before the resting colours are read.
  move_to(elsewhere);
  EXPECT_EQ(fill_and_border(), std::pair(QColor(RED), QColor(RED)));

  // Entering a child label must not end the card's hover. The path goes label, margin, other
  // label, and the colours have to be the same at each stop.
  move_to(card->desc_label());
  EXPECT_EQ(fill_and_border(), std::pair(QColor(RED_HOVER), QColor(GOLD)));
  move_to(card, QPoint(5, card->height() / 2));  // from the label onto the card's margin
  EXPECT_EQ(fill_and_border(), std::pair(QColor(RED_HOVER), QColor(GOLD)));
  move_to(card->title_label());
  EXPECT_EQ(fill_and_border(), std::pair(QColor(RED_HOVER), QColor(GOLD)));

  move_to(elsewhere);
  EXPECT_EQ(fill_and_border(), std::pair(QColor(RED), QColor(RED)));
}

TEST_F(ModeCardTest, NormalCardUsesSurfaceColoursAndGoldTitle) {
  make_card(false);
  move_to(elsewhere);
  // Unlike the primary card, which rests with fill and border in one colour, this one has a border
  // distinct from its fill.
  EXPECT_EQ(fill_and_border(), std::pair(QColor(SURFACE), QColor(BORDER)));
  move_to(card->title_label());
  EXPECT_EQ(fill_and_border(), std::pair(QColor(SURFACE_2), QColor(GOLD)));
  EXPECT_EQ(card->title_label()->palette().color(QPalette::WindowText), QColor(GOLD));
  EXPECT_EQ(card->desc_label()->palette().color(QPalette::WindowText), QColor(MUTED));
  EXPECT_EQ(card->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(card->desc_label()->cursor().shape(), Qt::PointingHandCursor);
}

// How many pixels of `area` pass `test`.
int pixels_where(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& test) {
  // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <= in
  // both loops. An area 20 wide starting at 0 has right() 19 and gives 20 columns.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += test(image.pixelColor(x, y)) ? 1 : 0;
  return count;
}

// The two colour tests can't both accept a pixel: this one needs green below 100, the next one
// above 200. The ranges leave room for smoothed edges.
bool reddish(const QColor& c) { return c.red() > 150 && c.green() < 100 && c.blue() < 110; }
bool creamy(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 190; }

TEST(CheckBoxStyle, ATickedBoxShowsACreamTickOnRed) {
  QCheckBox box(QStringLiteral("Verificar cada copia"));
  box.setStyleSheet(check_box_style());
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // The left 20 pixel columns, over the full height of the widget, are where the indicator is
  // looked for.
  const QRect indicator(0, 0, 20, box.height());

  const QImage unticked = box.grab().toImage();
  box.setChecked(true);
  const QImage ticked = box.grab().toImage();

  // With no cream pixel before the tick, those counted afterwards can only come from it.
  EXPECT_EQ(pixels_where(unticked, indicator, creamy), 0);
  EXPECT_GT(pixels_where(ticked, indicator, reddish), 100);
  EXPECT_GT(pixels_where(ticked, indicator, creamy), 10) << "a tick on the red";
}

TEST(ChildWindow, IsAToolWindowTransientForItsOwnersWindow) {
  QWidget owner;
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  // The owner is its parent and deletes it at the end of the test.
  auto* child = new ChildWindow(&owner, QStringLiteral("Prueba"), QSize(420, 360));
  child->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(child));

  EXPECT_EQ(child->windowType(), Qt::Tool);
  // testFlags() is true only when all the given flags are set, so close, minimise and maximise are
  // each required.
  EXPECT_TRUE(child->windowFlags().testFlags(Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
  // A widget has a window handle only once its native window exists, so this is asserted before
  // the handle is used.
  ASSERT_NE(child->windowHandle(), nullptr);
  EXPECT_EQ(child->windowHandle()->transientParent(), owner.windowHandle());
  EXPECT_EQ(child->windowHandle()->modality(), Qt::NonModal);
}

}  // namespace
}  // namespace quenlix
