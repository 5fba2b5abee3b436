/*
 * Checks how FullPreviews fetches, holds and lets go of preview JPEGs. A test hands it a list
 * through want, waits for the ready callback and then looks at what get returns; offer brings in a
 * preview that is already at hand. JPEG files made on the spot and one raw sample cover fetching,
 * and an exiftool that never answers leaves offer as the only source.
 */
#include "core/preview/full_previews.h"

#include "core/preview/image.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpegs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FullPreviewsTest : public ::testing::Test {
 protected:
  // The photos whose previews have been reported ready.
  FullPreviews::Ready on_ready() {
    // The callback uses the fixture's mutex, set and condition variable, which outlive the
    // previews because those are local to the test body. The lock allows it to come from another
    // thread.
    return [this](const fs::path& photo) {
      std::lock_guard hold(mutex);
      ready.insert(photo.string());
      cv.notify_all();
    };
  }
  bool wait_ready(const fs::path& photo) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 20s, [&] { return ready.contains(photo.string()); });
  }
  ExiftoolLocator real_exiftool() {
    return [] { return test::installed_exiftool(); };
  }

  test::TempDir dir;
  std::mutex mutex;
  std::condition_variable cv;
  std::set<std::string> ready;
};

TEST_F(FullPreviewsTest, AJpegPhotoIsItsOwnPreviewTurnedByItsOwnOrientation) {
  const fs::path photo = dir / "IMG_0001.JPG";
  test::write_file(photo, test::with_orientation(test::marked_jpeg(64, 48), 6));
  FullPreviews previews(real_exiftool(), dir.path(), on_ready());
  previews.want({{photo}});
  ASSERT_TRUE(wait_ready(photo));
  const auto held = previews.get(photo);
  ASSERT_TRUE(held && held->jpeg);
  EXPECT_EQ(*held->jpeg, test::read_file(photo));
  EXPECT_EQ(held->orientation, 6);
  EXPECT_EQ(held->stored_size, QSize(64, 48));
  // Orientation 6 is a quarter turn, so the upright size swaps the stored 64 × 48.
  EXPECT_EQ(held->upright_size(), QSize(48, 64));
  EXPECT_FALSE(held->info) << "info only when asked for";
}

TEST_F(FullPreviewsTest, ARawGivesItsEmbeddedJpegAndTheInfoWhenAskedFor) {
  const fs::path raw = test::fixtures_dir() / "camera-samples" / "Panasonic.rw2";
  REQUIRE_FIXTURE(raw);
  if (!test::installed_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  FullPreviews previews(real_exiftool(), dir.path(), on_ready());
  previews.want({{raw, true}});
  ASSERT_TRUE(wait_ready(raw));
  // The info comes with the preview or right after it.
  for (int i = 0; i < 200 && !(previews.get(raw) && previews.get(raw)->info); ++i) std::this_thread::sleep_for(50ms);
  const auto held = previews.get(raw);
  ASSERT_TRUE(held && held->jpeg && held->info);
  EXPECT_TRUE(read_jpeg_header(bytes_of(*held->jpeg)));
  EXPECT_EQ(held->info->value("AFPointPosition", ""), "0.5 0.5");
}

TEST_F(FullPreviewsTest, APhotoWithoutAPreviewIsHeldAsHavingNone) {
  const fs::path photo = dir / "broken.JPG";
  test::write_file(photo, "not a picture");
  FullPreviews previews(real_exiftool(), dir.path(), on_ready());
  previews.want({{photo}});
  // Ready is reported for a failed photo as well. The entry is then present without a JPEG, which
  // tells "has none" from "not held", where get itself gives nothing.
  ASSERT_TRUE(wait_ready(photo));
  const auto held = previews.get(photo);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->jpeg);
}

TEST_F(FullPreviewsTest, PhotosNoLongerWantedAreLetGo) {
  const fs::path a = dir / "a.jpg", b = dir / "b.jpg";
  test::write_file(a, test::marked_jpeg(32, 32));
  test::write_file(b, test::marked_jpeg(32, 32));
  FullPreviews previews(real_exiftool(), dir.path(), on_ready());
  previews.want({{a}, {b}});
  ASSERT_TRUE(wait_ready(a) && wait_ready(b));
  previews.want({{b}});
  // A new list replaces the old one, and what it leaves out is gone by the time want returns, so
  // no wait is needed here.
  EXPECT_FALSE(previews.get(a));
  EXPECT_TRUE(previews.get(b));
}

TEST_F(FullPreviewsTest, APhotoNotToFetchIsHeldOnlyWhenOffered) {
  const fs::path offered = dir / "a.jpg", read = dir / "b.jpg";
  test::write_file(offered, test::marked_jpeg(32, 32));
  test::write_file(read, test::marked_jpeg(32, 32));
  FullPreviews previews(real_exiftool(), dir.path(), on_ready());
  // The second flag asks for the info and the third allows fetching. The photo that may not be
  // fetched stands first, so the second one being ready shows that it was skipped; being on the
  // list, it can still take an offer.
  previews.want({{offered, false, false}, {read}});
  ASSERT_TRUE(wait_ready(read));
  EXPECT_FALSE(previews.get(offered)) << "passed over, though it comes first";
  previews.offer(offered, std::make_shared<const std::string>(test::read_file(offered)), 0);
  EXPECT_TRUE(previews.get(offered));
}

TEST_F(FullPreviewsTest, AnOfferedPreviewIsKeptOnlyForAWantedPhoto) {
  // An exiftool that never answers: only the offer can bring the preview.
  const test::FakeExiftool silent("exec sleep 60");
  FullPreviews previews(silent.locator(), dir.path(), on_ready());
  const fs::path wanted = "/card/DCIM/IMG_0001.CR3", other = "/card/DCIM/IMG_0002.CR3";
  previews.want({{wanted}});
  const auto jpeg = std::make_shared<const std::string>(test::marked_jpeg(40, 30));
  // The unwanted photo is offered first, so its offer has been dealt with before the wanted one is
  // checked.
  previews.offer(other, jpeg, 8);
  previews.offer(wanted, jpeg, 8);
  ASSERT_TRUE(wait_ready(wanted));
  const auto held = previews.get(wanted);
  ASSERT_TRUE(held && held->jpeg);
  // Shared pointers compare by address, so equal bytes in another buffer would fail.
  EXPECT_EQ(held->jpeg, jpeg) << "the offered bytes themselves, not a copy";
  EXPECT_EQ(held->orientation, 8);
  // The size isn't passed to offer; it is the one written in the JPEG itself.
  EXPECT_EQ(held->stored_size, QSize(40, 30));
  EXPECT_FALSE(previews.get(other));
}

}  // namespace
}  // namespace quenlix
