// The burst measurer: every frame given gets one measure, on its thread,
// where the camera focused or in the middle, and none for a frame whose
// preview cannot be decoded.

#include "app/viewer/burst_measurer.h"

#include "core/preview/image.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/temp_dir.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Random blocks of 3 × 3 pixels: detail everywhere.
QImage textured(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  // The generator's sequence is fixed by the standard, so a seed gives the same picture in every
  // run.
  std::mt19937 random(seed);
  for (int y = 0; y < height; y += 3)
    for (int x = 0; x < width; x += 3) {
      // Greys run from 28 to 227, clear of pure black and white.
      const int v = static_cast<int>(random() % 200) + 28;
      // The temporary painter ends with the statement, so none is active on the image when it is
      // returned.
      QPainter(&image).fillRect(x, y, 3, 3, QColor(v, v, v));
    }
  return image;
}

QImage softened(const QImage& image, int by) {
  // Shrinking averages neighbouring pixels and enlarging can't bring the detail back. With by = 3,
  // 600 × 400 passes through 200 × 133 and returns to its full size, blurred.
  return image.scaled(image.size() / by, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class MeasurerTest : public ::testing::Test {
 protected:
  fs::path frame(const std::string& name, const QImage& image) {
    const fs::path file = dir / name;
    test::write_file(file, encode_jpeg(image, 90));
    return file;
  }
  BurstMeasurer::Deliver collect() {
    // Runs on the measurer's thread, so the map is touched only under the mutex. Results are keyed
    // by file name alone: frames of one test need different names.
    return [this](BurstMeasurer::Measure m) {
      std::lock_guard hold(mutex);
      measures[m.key.filename().string()] = m;
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // Counts distinct names, not calls, so a second measure of one frame would not end the wait
    // early. It returns false after 20 seconds.
    return cv.wait_for(lock, 20s, [&] { return measures.size() >= n; });
  }

  test::TempDir dir;
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, BurstMeasurer::Measure> measures;
};

TEST_F(MeasurerTest, EachFrameGetsItsMeasureAndTheSharpOneRanksFirst) {
  const QImage scene = textured(600, 400, 1);
  const fs::path sharp = frame("A.JPG", scene), soft = frame("B.JPG", softened(scene, 3));
  const fs::path broken = dir / "C.JPG";
  // The first 2000 bytes keep the start of a JPEG but not its whole picture.
  test::write_file(broken, encode_jpeg(scene, 90).substr(0, 2000));
  // A Panasonic point at the middle for A and B; C says nothing.
  const PhotoInfo point = {{"Make", "Panasonic"}, {"AFPointPosition", "0.5 0.5"}};
  BurstMeasurer measurer(test::NoExiftool().locator(), dir.path(), nullptr, collect());
  measurer.measure({{sharp, sharp, point}, {soft, soft, point}, {broken, broken, PhotoInfo::object()}});
  ASSERT_TRUE(wait_for(3));
  // Declared after the measurer, so the lock is released before the measurer is destroyed at the
  // end of the test.
  std::lock_guard hold(mutex);
  // The map's operator[] adds an empty measure for a name that is absent, which is why the count
  // is asserted first.
  ASSERT_TRUE(measures["A.JPG"].value && measures["B.JPG"].value);
  EXPECT_GT(*measures["A.JPG"].value, *measures["B.JPG"].value);
  EXPECT_FALSE(measures["A.JPG"].centre);
  EXPECT_FALSE(measures["C.JPG"].value) << "a truncated preview has no measure";
}

TEST_F(MeasurerTest, WithoutAFocusPointTheMiddleIsMeasuredAndSaidSo) {
  const fs::path file = frame("A.JPG", textured(300, 300, 2));
  BurstMeasurer measurer(test::NoExiftool().locator(), dir.path(), nullptr, collect());
  // The empty object says the camera data is known and holds no focus point, which differs from
  // having none to give.
  measurer.measure({{file, file, PhotoInfo::object()}});
  ASSERT_TRUE(wait_for(1));
  std::lock_guard hold(mutex);
  EXPECT_TRUE(measures["A.JPG"].value);
  EXPECT_TRUE(measures["A.JPG"].centre);
  EXPECT_FALSE(measures["A.JPG"].info) << "the info was given, not read";
}

}  // namespace
}  // namespace quenlix
