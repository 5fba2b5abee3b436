// Thumbnails decoded off the UI thread: fitted to the box, on the decoder's
// own thread, the newest job first.

#include "app/viewer/thumbnail_decoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpegs.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const QSize BOX(168, 112);

// What a decoder delivered, in order. The delivery of the key `held` waits
// until the test opens the gate, so the test can queue jobs behind it.
class Deliveries {
 public:
  explicit Deliveries(std::string held = {}) : _held(std::move(held)) {}

  ThumbnailDecoder::Deliver deliver() {
    return [this](const std::string& key, QImage image) {
      std::unique_lock lock(_mutex);
      keys.push_back(key);
      sizes.push_back(image.size());
      threads.push_back(std::this_thread::get_id());
      _cv.notify_all();
      if (key == _held) _cv.wait(lock, [this] { return _open; });
    };
  }
  void open_gate() {
    std::lock_guard lock(_mutex);
    _open = true;
    _cv.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(_mutex);
    return _cv.wait_for(lock, std::chrono::seconds(10), [&] { return keys.size() >= count; });
  }

  std::vector<std::string> keys;
  std::vector<QSize> sizes;
  std::vector<std::thread::id> threads;

 private:
  std::string _held;
  bool _open = false;
  std::mutex _mutex;
  std::condition_variable _cv;
};

class ThumbnailDecoderTest : public ::testing::Test {
 protected:
  fs::path jpeg(const std::string& name, int width, int height) {
    const fs::path file = dir / name;
    write_file(file, marked_jpeg(width, height));
    return file;
  }
  TempDir dir;
};

TEST_F(ThumbnailDecoderTest, DeliversImagesFittedToTheBoxOnItsOwnThread) {
  Deliveries deliveries;
  ThumbnailDecoder decoder(BOX, deliveries.deliver());
  decoder.decode("wide", jpeg("wide.jpg", 2048, 1365));
  ASSERT_TRUE(deliveries.wait_for(1));
  decoder.decode("tall", jpeg("tall.jpg", 400, 800));
  ASSERT_TRUE(deliveries.wait_for(2));
  EXPECT_THAT(deliveries.keys, ElementsAre("wide", "tall"));
  EXPECT_THAT(deliveries.sizes, ElementsAre(QSize(168, 112), QSize(56, 112)));
  EXPECT_NE(deliveries.threads.front(), std::this_thread::get_id());
}

TEST_F(ThumbnailDecoderTest, AFileThatCannotBeDecodedDeliversNothing) {
  Deliveries deliveries;
  ThumbnailDecoder decoder(BOX, deliveries.deliver());
  write_file(dir / "broken.jpg", "not a JPEG");
  // Queued first, served last.
  decoder.decode("good", jpeg("good.jpg", 300, 200));
  decoder.decode("broken", dir / "broken.jpg");
  decoder.decode("missing", dir / "missing.jpg");
  ASSERT_TRUE(deliveries.wait_for(1));
  EXPECT_THAT(deliveries.keys, ElementsAre("good"));
}

TEST_F(ThumbnailDecoderTest, ServesTheNewestFirstAndForgetsTheOldestBeyondItsLimit) {
  Deliveries deliveries("first");
  ThumbnailDecoder decoder(BOX, deliveries.deliver());
  const fs::path file = jpeg("photo.jpg", 300, 200);
  decoder.decode("first", file);
  ASSERT_TRUE(deliveries.wait_for(1));  // held in its delivery

  decoder.decode("first", file);  // in hand: not queued again
  std::vector<std::string> queued;
  for (std::size_t i = 0; i < ThumbnailDecoder::MAX_WAITING + 2; ++i) {
    queued.push_back("job" + std::to_string(i));
    decoder.decode(queued.back(), file);
  }
  decoder.decode("job5", file);  // asked again: to the front
  deliveries.open_gate();

  // The two oldest are forgotten; job5 comes first, then the rest newest first.
  std::vector<std::string> expected{"first", "job5"};
  for (std::size_t i = queued.size(); i-- > 2;)
    if (queued[i] != "job5") expected.push_back(queued[i]);
  ASSERT_TRUE(deliveries.wait_for(expected.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more may come
  EXPECT_THAT(deliveries.keys, ElementsAreArray(expected));
}

}  // namespace
}  // namespace quenlix::test
