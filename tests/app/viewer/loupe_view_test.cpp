// The loupe's canvas: one preview pixel per device pixel at any pixel
// ratio, a drag that moves the picture with the pointer, and a call for
// pixels when the view passes the ones it holds.

#include "app/viewer/loupe_view.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

// A one-pixel checkerboard: any scaling or smoothing shows at once.
QRgb checker(int x, int y) { return (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }

QImage checkerboard(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, checker(x, y));
  return image;
}

// What the view paints into an image of the given device pixel ratio, as
// the screen's backing store would receive it.
QImage painted(LoupeView& view, double ratio) {
  QImage target(view.size() * ratio, QImage::Format_RGB32);
  target.setDevicePixelRatio(ratio);
  target.fill(Qt::red);
  view.render(&target);
  return target;
}

class PixelRatio : public ::testing::TestWithParam<double> {};

TEST_P(PixelRatio, EachPreviewPixelLandsOnOneDevicePixelUnscaled) {
  const double ratio = GetParam();
  const QSize picture(400, 300);
  LoupeView view;
  view.resize(100, 80);
  view.show_picture(picture, {201, 151}, QRect(QPoint(0, 0), picture), checkerboard(picture));
  const QImage shown = painted(view, ratio);
  // The view's device pixels, centred on the centre asked for.
  const QSize device(static_cast<int>(100 * ratio), static_cast<int>(80 * ratio));
  const QPoint origin = QPoint(201, 151) - QPoint(device.width() / 2, device.height() / 2);
  ASSERT_EQ(shown.size(), device);
  int wrong = 0;
  for (int y = 0; y < device.height(); ++y)
    for (int x = 0; x < device.width(); ++x)
      if (shown.pixel(x, y) != checker(origin.x() + x, origin.y() + y)) ++wrong;
  EXPECT_EQ(wrong, 0) << "of " << device.width() * device.height() << " device pixels";
}

INSTANTIATE_TEST_SUITE_P(Ratios, PixelRatio, ::testing::Values(1.0, 2.0));

TEST(LoupeView, ADragMovesThePictureWithThePointerAndStopsAtItsEdge) {
  const QSize picture(400, 300);
  LoupeView view;
  view.resize(100, 80);
  view.show_picture(picture, {200, 150}, QRect(QPoint(0, 0), picture), checkerboard(picture));
  QTest::mousePress(&view, Qt::LeftButton, {}, {50, 40});
  QTest::mouseMove(&view, {60, 35});
  QTest::mouseMove(&view, {70, 30});
  QTest::mouseRelease(&view, Qt::LeftButton, {}, {70, 30});
  EXPECT_EQ(view.centre(), QPoint(180, 160)) << "dragged right and up: the view looks further left and down";
  EXPECT_TRUE(view.moved_by_hand());
  for (int drag = 0; drag < 2; ++drag) {
    QTest::mousePress(&view, Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(&view, {99, 79});
    QTest::mouseRelease(&view, Qt::LeftButton, {}, {99, 79});
  }
  EXPECT_EQ(view.centre(), QPoint(50, 40)) << "the view keeps inside the picture";
}

TEST(LoupeView, AsksForPixelsOnlyWhenTheViewPassesTheOnesItHolds) {
  const QSize picture(2000, 1000);
  LoupeView view;
  view.resize(100, 80);
  const QRect held(800, 400, 300, 200);
  view.show_picture(picture, {950, 500}, held, checkerboard(held.size()));
  QSignalSpy needed(&view, &LoupeView::pixels_needed);
  QTest::mousePress(&view, Qt::LeftButton, {}, {50, 40});
  QTest::mouseMove(&view, {30, 40});  // 20 pixels on: still inside what it holds
  EXPECT_EQ(needed.count(), 0);
  QTest::mouseMove(&view, {-60, 40});  // 90 more: past its right edge
  QTest::mouseRelease(&view, Qt::LeftButton, {}, {-60, 40});
  EXPECT_GE(needed.count(), 1);
  EXPECT_TRUE(view.region_needed().contains(QRect(view.centre() - QPoint(50, 40), QSize(100, 80))));
}

}  // namespace
}  // namespace quenlix
