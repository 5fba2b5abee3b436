/*
 * Runs PreviewLoader with its worker threads against fake exiftool scripts, and at the end against
 * the real program. A request goes into the queue, a worker takes it, has the preview extracted,
 * turned and reduced, writes it to the cache folder and calls the completion. The tests follow
 * this from outside, through the recorded completions, the cache files and the logs that the fakes
 * write for starts, requests, one-shot runs and quits. Photos whose names make the fake block hold
 * workers in place, which makes the order of events predictable. Completion recorders are declared
 * before the loader, because its destructor still calls completions.
 */
#include "core/preview/preview_loader.h"

#include "core/process/exiftool.h"
#include "core/preview/image.h"
#include "core/preview/previews.h"
#include "core/process/process.h"
#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpegs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <thread>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::count_lines;
using test::eventually;
using test::lines_of;
using Result = std::optional<fs::path>;

// Every completion a test hands out, in the order they were called.
class Completions {
 public:
  // The returned function keeps a bare pointer to this object, so the object has to outlive the
  // loader. It is called on other threads than the test's, hence the lock around the list.
  PreviewLoader::Completion for_path(const fs::path& path) {
    return [this, path](Result result) {
      std::lock_guard hold(_mutex);
      _calls.emplace_back(path, std::move(result));
      _cv.notify_all();
    };
  }
  // Waits until at least n completions came; false if they did not in time.
  bool wait_for(std::size_t n, std::chrono::seconds limit = 30s) {
    // The condition is checked again after each wake-up and before giving up, so completions that
    // came before the call count too. More than n also counts as success; tests that care compare
    // the exact number.
    std::unique_lock lock(_mutex);
    return _cv.wait_for(lock, limit, [&] { return _calls.size() >= n; });
  }
  // Hands out a copy made under the lock, so a test can go through it while workers still add to
  // the original. Two calls in a row may therefore give lists of different length.
  std::vector<std::pair<fs::path, Result>> calls() {
    std::lock_guard hold(_mutex);
    return _calls;
  }
  std::vector<fs::path> order() {
    std::vector<fs::path> paths;
    for (const auto& call : calls()) paths.push_back(call.first);
    return paths;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  std::vector<std::pair<fs::path, Result>> _calls;
};

// A stay-open fake for the loader. At each listing it logs the photo to
// served.log and, for a name holding "block", waits until "<photo>.release"
// exists. It lists preview.jpg (when that file exists) under JpgFromRaw with
// the orientation in orientation.txt, and gives its bytes when asked for
// them, except for a name holding "unwritten", as when its disk is full.
// One-shot orientation runs print orientation.txt as well.
const char* LOADER_FAKE_RESPOND = R"sh(
if [ -z "$wdir" ]; then
  echo "$path" >> "$here/served.log"
  case "$path" in *block*) while [ ! -e "$path.release" ]; do sleep 0.02; done ;; esac
  if [ -e "$here/preview.jpg" ]; then
    printf '[{"SourceFile":"%s","JpgFromRaw":"(Binary data %s bytes, use -b option to extract)","Orientation":%s}]\n' "$path" "$(($(wc -c < "$here/preview.jpg")))" "$(cat "$here/orientation.txt")"
  fi
else
  case "$path" in *unwritten*) ;; *) cat "$here/preview.jpg" > "$wdir/value.bin" ;; esac
fi
printf '{ready}\n'
)sh";

// Nothing but cache files is left in the folder, beside its lock file and
// the workers' empty folders for exiftool's values.
void expect_only_cache_files(const fs::path& folder) {
  // A value file left in a worker's folder makes that folder non-empty, and a half-written file
  // under another extension fails the last check, so both kinds of leftover are caught.
  for (const auto& f : fs::directory_iterator(folder)) {
    if (f.is_directory()) {
      EXPECT_TRUE(f.path().filename().string().starts_with("exiftool_") && fs::is_empty(f.path())) << f.path();
    } else if (f.path().filename() != PREVIEW_FOLDER_LOCK) {
      EXPECT_EQ(f.path().extension(), ".jpg");
    }
  }
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second argument is what the script does for a one-shot run. The orientation file is
    // written straight after, because the script reads it for its answers. Without a preview.jpg
    // the fake lists nothing, which is the state a test starts in until it calls set_preview.
    fake = std::make_unique<test::FakeExiftool>(
        test::stay_open_script(LOADER_FAKE_RESPOND, R"(cat "$here/orientation.txt")"));
    set_orientation(1);
  }
  void set_preview(const std::string& jpeg) { test::write_file(fake->dir() / "preview.jpg", jpeg); }
  void set_orientation(int o) { test::write_file(fake->dir() / "orientation.txt", std::to_string(o)); }
  // Gives a path only and creates no file. That is enough for the fake, which goes by the name,
  // but a JPEG photo has to be written by the test.
  fs::path photo(const std::string& name) { return photos / name; }
  // Holds one line per listing, so its length tells how many times any photo was asked about, and
  // its order is the order of service.
  std::vector<std::string> served() { return lines_of(fake->dir() / "served.log"); }
  void release(const fs::path& blocked) { test::write_file(blocked.string() + ".release", ""); }

  // Occupies every worker with a photo that blocks until released.
  std::vector<fs::path> occupy_workers(PreviewLoader& loader) {
    std::vector<fs::path> blockers;
    // Each blocker needs a name of its own: requests for the same photo would join one extraction
    // and leave the other workers free. The wait below compares the whole log with the number of
    // blockers, so this has to come before any other request for a raw photo.
    for (int i = 0; i < WORKERS; ++i) {
      blockers.push_back(photo("block" + std::to_string(i) + ".CR2"));
      loader.request(blockers.back(), done.for_path(blockers.back()));
    }
    EXPECT_TRUE(eventually([&] { return served().size() == blockers.size(); })) << "every worker took a blocker";
    return blockers;
  }

  test::TempDir photos, temp_root;
  std::unique_ptr<test::FakeExiftool> fake;
  Completions done;
};

// ---- the cache folder and file names -----------------------------------------

TEST_F(LoaderTest, EachLoaderMakesItsOwnPrivateFolderAndNamesFilesBySha1) {
  // Both loaders live at the same time under one root, so their folder names must differ although
  // everything else about them is equal.
  PreviewLoader first(fake->locator(), temp_root.path()), second(fake->locator(), temp_root.path());
  for (const auto* loader : {&first, &second}) {
    EXPECT_EQ(loader->cache_dir().parent_path(), temp_root.path());
    EXPECT_TRUE(loader->cache_dir().filename().string().starts_with("ingesta_previews_"));
    struct stat st{};
    ASSERT_EQ(::stat(loader->cache_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_NE(first.cache_dir(), second.cache_dir());
  // SHA-1("abc") = a9993e364706816aba3e25717850c26c9cd0d89d
  EXPECT_EQ(PreviewLoader::cache_path(first.cache_dir(), "abc"), first.cache_dir() / "a9993e364706816aba3e.jpg");
  const fs::path card_photo = "/Volumes/EOS_DIGITAL/DCIM/100CANON/ñandú 01.CR3";
  // The file name depends on the photo's path alone and not on the loader; only the folder around
  // it differs.
  EXPECT_EQ(PreviewLoader::cache_path(first.cache_dir(), card_photo).filename(),
            PreviewLoader::cache_path(second.cache_dir(), card_photo).filename());
  EXPECT_FALSE(first.cached(card_photo));
  // Every worker starts its exiftool at once, before any request.
  EXPECT_TRUE(eventually([&] { return lines_of(fake->dir() / "starts.log").size() == 2 * WORKERS; }));
}

TEST(LoaderFolder, AFolderThatCannotBeMadeGivesTheReasonAndNoPreviews) {
  test::FakeExiftool fake(test::stay_open_script(":"));
  Completions done;
  PreviewLoader loader(fake.locator(), "/nonexistent/quenlix/tmp");
  EXPECT_TRUE(loader.cache_dir().empty());
  ASSERT_TRUE(loader.folder_error());
  EXPECT_NE(loader.folder_error()->find("/nonexistent/quenlix/tmp"), std::string::npos);
  const fs::path raw = "/nonexistent/IMG_0001.CR2";
  EXPECT_FALSE(loader.cached(raw));
  // A loader without a folder still has to answer the request, with nothing, so that no caller
  // waits for ever.
  loader.request(raw, done.for_path(raw));
  loader.prefetch({raw});
  ASSERT_TRUE(done.wait_for(1));
  EXPECT_FALSE(done.calls()[0].second);
  EXPECT_FALSE(fs::exists(fake.dir() / "starts.log")) << "no exiftool starts for a loader without a folder";
}

TEST_F(LoaderTest, TheFolderGoesWithTheLoaderAndIsLockedWhileItLives) {
  set_preview(test::marked_jpeg(300, 200));
  fs::path folder;
  {
    PreviewLoader loader(fake->locator(), temp_root.path());
    folder = loader.cache_dir();
    const fs::path raw = photo("IMG_0001.CR2");
    loader.request(raw, done.for_path(raw));
    ASSERT_TRUE(done.wait_for(1));
    ASSERT_TRUE(done.calls()[0].second);
    EXPECT_EQ(remove_abandoned_preview_folders(temp_root.path()), 0) << "a living loader's folder stays";
    EXPECT_TRUE(fs::exists(*done.calls()[0].second));
  }
  EXPECT_FALSE(fs::exists(folder));
  // The root was empty before, so this also catches lock files or temporary files left beside the
  // folder.
  EXPECT_TRUE(fs::is_empty(temp_root.path()));
}

// ---- what lands in the cache -------------------------------------------------

TEST_F(LoaderTest, ARequestCachesThePreviewUprightReducedAndWithoutExif) {
  set_preview(test::marked_jpeg(3000, 2000));
  set_orientation(6);
  PreviewLoader loader(fake->locator(), temp_root.path());
  const fs::path raw = photo("IMG_0001.CR2");
  loader.request(raw, done.for_path(raw));
  ASSERT_TRUE(done.wait_for(1));
  const auto calls = done.calls();
  ASSERT_TRUE(calls[0].second);
  // The path handed to the completion, the one found by a later lookup and the one computed from
  // the photo's path must be one and the same.
  EXPECT_EQ(calls[0].second, loader.cached(raw));
  EXPECT_EQ(*calls[0].second, PreviewLoader::cache_path(loader.cache_dir(), raw));

  const std::string bytes = test::read_file(*calls[0].second);
  const QImage cached = decode_jpeg(bytes_of(bytes), 1);
  EXPECT_EQ(cached.size(), QSize(1365, 2048));             // 3000 × 2000 → 2048 × 1365, then turned
  EXPECT_EQ(test::red_corner(cached), "top-right");     // 90° clockwise
  EXPECT_FALSE(read_exif_orientation(bytes_of(bytes)));
  EXPECT_EQ(bytes.find(std::string("Exif\0\0", 6)), std::string::npos);
  expect_only_cache_files(loader.cache_dir());
}

TEST_F(LoaderTest, TheExtractedPreviewGoesToEachSinkAtFullSizeWithItsOrientation) {
  const std::string jpeg = test::marked_jpeg(3000, 2000);
  set_preview(jpeg);
  set_orientation(6);
  PreviewLoader loader(fake->locator(), temp_root.path());
  std::mutex mutex;
  std::vector<std::pair<std::string, std::optional<int>>> got;
  const auto sink = [&](const fs::path& photo, std::shared_ptr<const std::string> bytes, std::optional<int> turn) {
    // The sink is called while the test thread goes on, so the list has its own lock. The bytes
    // are compared with the whole source JPEG, which shows that the sink gets the preview before
    // it is reduced and turned.
    std::lock_guard hold(mutex);
    got.emplace_back(photo.string() + ":" + (bytes && *bytes == jpeg ? "whole" : "other"), turn);
  };
  const int id = loader.add_extracted_sink(sink);
  const fs::path first = photo("IMG_0001.CR2"), second = photo("IMG_0002.CR2");
  loader.request(first, done.for_path(first));
  ASSERT_TRUE(done.wait_for(1));
  // The first completion has come and the sink is taken away at once, so the test counts on the
  // sink being called before the completion. The second photo is then extracted in full but must
  // leave no entry in the list.
  loader.remove_extracted_sink(id);
  loader.request(second, done.for_path(second));
  ASSERT_TRUE(done.wait_for(2));
  std::lock_guard hold(mutex);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<int>>>{{first.string() + ":whole", 6}}));
}

struct JpegPhotoCase {
  // The sides are those stored in the file, before the turn: 1080 × 1616 with orientation 8 ends
  // as 1616 × 1080.
  int width, height, exif_orientation;  // 0: no Exif block
  QSize cached;
  std::string red_corner;
};

class JpegPhotoFile : public LoaderTest, public ::testing::WithParamInterface<JpegPhotoCase> {};

TEST_P(JpegPhotoFile, IsCachedAtMost2048UprightAndWithoutOrientation) {
  const auto& c = GetParam();
  std::string jpeg = test::marked_jpeg(c.width, c.height);
  if (c.exif_orientation) jpeg = test::with_orientation(jpeg, c.exif_orientation);
  const fs::path file = photo("IMG_1000.JPG");
  test::write_file(file, jpeg);
  PreviewLoader loader(fake->locator(), temp_root.path());
  loader.request(file, done.for_path(file));
  ASSERT_TRUE(done.wait_for(1));
  ASSERT_TRUE(done.calls()[0].second);
  const std::string bytes = test::read_file(*done.calls()[0].second);
  const QImage cached = decode_jpeg(bytes_of(bytes), 1);
  EXPECT_EQ(cached.size(), c.cached);
  EXPECT_EQ(test::red_corner(cached), c.red_corner);
  EXPECT_FALSE(read_exif_orientation(bytes_of(bytes)));
  EXPECT_TRUE(served().empty()) << "a JPEG photo file needs no extraction";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegPhotoFile,
    ::testing::Values(JpegPhotoCase{8192, 5464, 0, {2048, 1366}, "top-left"},  // decoded at 1/2, then shrunk
                      JpegPhotoCase{6000, 4000, 6, {1365, 2048}, "top-right"},
                      JpegPhotoCase{1616, 1080, 0, {1616, 1080}, "top-left"},  // fits: kept at its size
                      JpegPhotoCase{1616, 1080, 3, {1616, 1080}, "bottom-right"},
                      JpegPhotoCase{1080, 1616, 8, {1616, 1080}, "bottom-left"}));

TEST_F(LoaderTest, APreviewThatCannotBeDecodedIsCachedUnchanged) {
  // It opens like a JPEG, with a start marker and the first bytes of a segment, but no picture
  // follows. The bytes are stored as they came, so a cache file is not sure to be decodable.
  const std::string broken = std::string("\xFF\xD8\xFF\xE0", 4) + "this is not really a jpeg";
  set_preview(broken);
  PreviewLoader loader(fake->locator(), temp_root.path());
  const fs::path raw = photo("IMG_0002.NEF");
  loader.request(raw, done.for_path(raw));
  ASSERT_TRUE(done.wait_for(1));
  ASSERT_TRUE(done.calls()[0].second);
  EXPECT_EQ(test::read_file(*done.calls()[0].second), broken);
}

TEST_F(LoaderTest, APhotoWithoutPreviewGetsNothingAndIsTriedAgainNextTime) {
  PreviewLoader loader(fake->locator(), temp_root.path());  // no preview.b64: blank answers
  const fs::path raw = photo("IMG_0003.CR2");
  loader.request(raw, done.for_path(raw));
  ASSERT_TRUE(done.wait_for(1));
  EXPECT_FALSE(done.calls()[0].second);
  set_preview(test::marked_jpeg(300, 200));
  loader.request(raw, done.for_path(raw));
  ASSERT_TRUE(done.wait_for(2));
  EXPECT_TRUE(done.calls()[1].second);
  // A photo listed without a preview is not remembered as a failure, so the second request asks
  // exiftool again. This differs from the failures in FailingPhotoTest, which are asked about
  // once.
  EXPECT_EQ(served().size(), 2u);
}

// ---- orientation resolution in normalize -----------------------------------

struct NormalizeCase {
  // An empty value and 0 both mean that no orientation is known, while 1 is a real answer and
  // stops the search.
  std::optional<int> given;
  int exif;          // 0: the preview has no Exif orientation
  int photo_file;    // what exiftool says of the photo file
  std::string red_corner;
  bool asks_exiftool;
};

class Normalize : public LoaderTest, public ::testing::WithParamInterface<NormalizeCase> {};

// Sources are tried in order until one gives an orientation. With {0, 8, 3} the 0 is passed over
// and the preview's own 8 wins, so the red corner goes bottom-left. With {0, 0, 8} neither is of
// use and one run of exiftool on the photo file supplies the 8. That run is costly, so the test
// also counts it.
TEST_P(Normalize, UsesTheGivenOrientationElseThePreviewsOwnElseThePhotoFiles) {
  const auto& c = GetParam();
  set_orientation(c.photo_file);
  std::string preview = test::marked_jpeg(400, 300);
  if (c.exif) preview = test::with_orientation(preview, c.exif, test::ByteOrder::big);
  const std::string out = PreviewLoader::normalize(fake->locator(), photo("IMG_0004.CR2"), preview, c.given);
  EXPECT_EQ(test::red_corner(decode_jpeg(bytes_of(out), 1)), c.red_corner);
  EXPECT_EQ(lines_of(fake->dir() / "oneshot.log").size(), c.asks_exiftool ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Normalize,
                         ::testing::Values(NormalizeCase{6, 8, 3, "top-right", false},
                                           NormalizeCase{1, 8, 3, "top-left", false},
                                           NormalizeCase{0, 8, 3, "bottom-left", false},
                                           NormalizeCase{std::nullopt, 3, 6, "bottom-right", false},
                                           NormalizeCase{std::nullopt, 0, 6, "top-right", true},
                                           NormalizeCase{0, 0, 8, "bottom-left", true}));

// ---- order of service, duplicates and prefetch -------------------------------

TEST_F(LoaderTest, FrontRequestsAreServedNewestFirstAndBackEntriesInArrivalOrder) {
  PreviewLoader loader(fake->locator(), temp_root.path());
  const auto blockers = occupy_workers(loader);
  const fs::path a = photo("A.CR2"), b = photo("B.CR2"), c = photo("C.CR2"), d = photo("D.CR2"),
                 e = photo("E.CR2"), p = photo("P.CR2");
  // Step by step the queue becomes P, then A P, A P D, B A P D, C B A P D and at last C B A P D E.
  // A prefetch joins the back like an ordinary back request, so D and E come after it.
  loader.prefetch({p});
  loader.request(a, done.for_path(a));
  loader.request(d, done.for_path(d), /*front=*/false);
  loader.request(b, done.for_path(b));
  loader.request(c, done.for_path(c));
  loader.request(e, done.for_path(e), /*front=*/false);
  release(blockers[0]);  // one worker free: it serves the queue alone, in order
  ASSERT_TRUE(eventually([&] { return served().size() == blockers.size() + 6; }));
  const auto order = served();
  // The blockers' lines come first and are skipped; the literal 3 here and below counts on there
  // being three workers.
  EXPECT_EQ(std::vector<std::string>(order.begin() + 3, order.end()),
            (std::vector<std::string>{c.string(), b.string(), a.string(), p.string(), d.string(), e.string()}));
  release(blockers[1]);
  release(blockers[2]);
  // The three blockers and five requests complete. The prefetched photo was served as well, but a
  // prefetch has no completion.
  ASSERT_TRUE(done.wait_for(3 + 5));
}

TEST_F(LoaderTest, DuplicatesAndCachedPathsEachGetTheirOwnCompletionFromOneExtraction) {
  set_preview(test::marked_jpeg(300, 200));
  PreviewLoader loader(fake->locator(), temp_root.path());
  const fs::path raw = photo("IMG_0005-block.CR2");
  loader.request(raw, done.for_path(raw));
  ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
  // Arriving while a worker extracts the photo: they wait for that
  // extraction, however many workers are free.
  loader.request(raw, done.for_path(raw));
  loader.request(raw, done.for_path(raw), /*front=*/false);
  // Leaves time for a wrong second extraction or an early answer to show itself before the checks.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(done.calls().size(), 0u);
  release(raw);
  ASSERT_TRUE(done.wait_for(3));
  // All three get the same path, and each completion is called separately, although the fake was
  // asked once.
  for (const auto& call : done.calls()) EXPECT_EQ(call.second, loader.cached(raw));
  const std::size_t extractions = served().size();
  EXPECT_EQ(extractions, 1u);

  // The file is there by now, so the answer comes from the cache even for a request at the back.
  loader.request(raw, done.for_path(raw), /*front=*/false);  // cached by now: no extraction
  ASSERT_TRUE(done.wait_for(4));
  EXPECT_EQ(done.calls()[3].second, loader.cached(raw));
  EXPECT_EQ(served().size(), extractions);
}

TEST_F(LoaderTest, PrefetchSkipsCachedPathsAndWorkersDropPrefetchesInFlight) {
  set_preview(test::marked_jpeg(300, 200));
  PreviewLoader loader(fake->locator(), temp_root.path());
  const fs::path cached = photo("cached.CR2");
  loader.request(cached, done.for_path(cached));
  ASSERT_TRUE(done.wait_for(1));

  const fs::path held = photo("block-held.CR2"), marker = photo("marker.CR2");
  loader.request(held, done.for_path(held));
  ASSERT_TRUE(eventually([&] { return served().size() == 2; }));
  // One worker is held in the extraction of `held`, so another goes through these entries in
  // order. If it had not dropped `held`, that name would stand in the log before the marker.
  loader.prefetch({cached, held, marker});  // cached: not queued; held: in flight, dropped
  loader.prefetch({});
  ASSERT_TRUE(eventually([&] { return served().size() == 3; }));
  EXPECT_EQ(served().back(), marker.string());  // the held prefetch ahead of it was dropped

  loader.request(held, done.for_path(held));  // a request joins the extraction in flight
  release(held);
  // These are the completions for `cached` and for both requests of `held`; the marker was only
  // prefetched.
  ASSERT_TRUE(done.wait_for(3));
  for (const auto& call : done.calls()) EXPECT_TRUE(call.second) << call.first;
  EXPECT_EQ(count_lines(fake->dir() / "served.log", cached.string()), 1u);
  EXPECT_EQ(count_lines(fake->dir() / "served.log", held.string()), 1u);
}

// ---- faults ------------------------------------------------------------------

TEST(LoaderRestart, ADyingDaemonIsReplacedOnceThenTheWorkerUsesOneShotRuns) {
  test::TempDir photos, temp_root;
  // Every stay-open process dies at its first request; one-shot runs work.
  test::FakeExiftool fake(test::stay_open_script("exit 1", R"(case "$2" in -JpgFromRaw) cat "$here/preview.jpg" ;; esac)"));
  test::write_file(fake.dir() / "preview.jpg", test::marked_jpeg(300, 200));
  Completions done;
  PreviewLoader loader(fake.locator(), temp_root.path());
  // Waiting for all first starts makes the later count exact, since a start after this point can
  // only be a replacement.
  ASSERT_TRUE(eventually([&] { return lines_of(fake.dir() / "starts.log").size() == WORKERS; }));
  std::size_t without_preview = 0;
  for (int i = 0; i < 8; ++i) {  // one at a time, so any worker may take each
    const fs::path raw = photos / ("IMG_" + std::to_string(i) + ".CR2");
    loader.request(raw, done.for_path(raw));
    ASSERT_TRUE(done.wait_for(static_cast<std::size_t>(i + 1)));
    without_preview += !done.calls().back().second;
  }
  const std::size_t starts = lines_of(fake.dir() / "starts.log").size();
  // A worker whose daemon dies replaces it once; when that one dies too the
  // photo at hand has nothing and the worker never starts another.
  EXPECT_GE(without_preview, 1u);
  EXPECT_LE(without_preview, std::size_t{WORKERS});
  // Each worker that takes a photo loses its first process, starts one more and loses that too,
  // which costs one photo. If one worker took all eight, there would be one photo without a
  // preview, one extra start and at least seven one-shot runs; with two workers sharing them, two,
  // two and six.
  EXPECT_EQ(starts, WORKERS + without_preview);
  EXPECT_GE(lines_of(fake.dir() / "oneshot.log").size(), 8 - without_preview);
  // Every dead daemon was reaped; only a worker that happened to take no
  // request still holds its first one.
  std::size_t alive = 0;
  // The processes still alive are those of workers that got no photo, so they and the workers that
  // lost a photo add up to WORKERS.
  for (const pid_t pid : test::started_pids(fake.dir())) alive += test::process_alive(pid);
  EXPECT_EQ(alive, WORKERS - without_preview);
}

TEST(LoaderWithoutExiftool, AJpegFileIsCachedFromItselfARawGetsNothing) {
  test::TempDir photos, temp_root;
  test::write_file(photos / "IMG_1.JPG", test::marked_jpeg(64, 48));
  test::NoExiftool none;
  Completions done;
  PreviewLoader loader(none.locator(), temp_root.path());
  loader.request(photos / "IMG_1.JPG", done.for_path(photos / "IMG_1.JPG"));
  loader.request(photos / "IMG_2.CR2", done.for_path(photos / "IMG_2.CR2"));
  ASSERT_TRUE(done.wait_for(2));
  // Two workers may finish in either order, so each result is judged by its own path and not by
  // its place in the list.
  for (const auto& [path, cached] : done.calls()) {
    EXPECT_EQ(cached.has_value(), path.extension() == ".JPG") << path;
    if (cached) {
      EXPECT_EQ(*cached, loader.cached(path));
    }
  }
}

TEST_F(LoaderTest, WorkersSurviveAFailedWriteAndAThrowingCompletion) {
  set_preview(test::marked_jpeg(300, 200));
  PreviewLoader loader(fake->locator(), temp_root.path());
  fs::remove_all(loader.cache_dir());  // nowhere to write, like a full disk
  const fs::path first = photo("IMG_0006.CR2");
  loader.request(first, done.for_path(first));
  ASSERT_TRUE(done.wait_for(1));
  EXPECT_FALSE(done.calls()[0].second);

  fs::create_directory(loader.cache_dir());
  // An exception that left a worker's thread would end the whole program. The completions throw
  // without recording anything, which is why the next recorded call is the second one.
  for (int i = 0; i < WORKERS; ++i)
    loader.request(photo("thrower.CR2"), [](Result) { throw std::runtime_error("a caller's bug"); });
  const fs::path second = photo("IMG_0007.CR2");
  // It goes to the back so that it is served after the throwers, by workers that have been through
  // them.
  loader.request(second, done.for_path(second), /*front=*/false);
  ASSERT_TRUE(done.wait_for(2));
  EXPECT_TRUE(done.calls()[1].second);
  // The throwers' extraction may still be leaving its worker's folder.
  ASSERT_TRUE(loader.wait_until_served(std::chrono::seconds(20)));
  expect_only_cache_files(loader.cache_dir());
}

// A photo that hangs exiftool past the exchange time-out, or whose preview
// exiftool cannot write out, gets nothing and is not asked about again; the
// worker's exiftool is replaced when it had to be ended for it, and never
// given up: the next photos still come through stay-open processes.
struct FailingPhoto {
  // `name` picks the fake's behaviour by the word it holds, `what` is the text for test output,
  // and `new_starts` counts the replacements expected over all workers.
  const char* what;
  const char* name;
  std::size_t new_starts;
};

void PrintTo(const FailingPhoto& c, std::ostream* os) { *os << c.what; }

class FailingPhotoTest : public LoaderTest, public ::testing::WithParamInterface<FailingPhoto> {};

TEST_P(FailingPhotoTest, GetsNothingIsNotAskedAgainAndTheWorkerKeepsAStayOpenExiftool) {
  set_preview(test::marked_jpeg(300, 200));
  // The shorter exchange time-out lets the hanging case run into it quickly; the photo is never
  // released.
  PreviewLoader loader(fake->locator(), temp_root.path(), 5s);
  const auto starts = [&] { return lines_of(fake->dir() / "starts.log").size(); };
  ASSERT_TRUE(eventually([&] { return starts() == WORKERS; }));
  const fs::path failing = photo(GetParam().name);
  // Twice as many requests as workers make it likely that several workers meet the photo. The log
  // must still show it once, so the knowledge of the failure has to reach beyond the worker that
  // ran into it.
  for (std::size_t i = 1; i <= 2 * WORKERS; ++i) {  // one at a time, so any worker may take each
    loader.request(failing, done.for_path(failing));
    ASSERT_TRUE(done.wait_for(i));
    EXPECT_FALSE(done.calls().back().second);
  }
  EXPECT_EQ(count_lines(fake->dir() / "served.log", failing.string()), 1u) << "asked about once";
  // The completion can come before the replacement has logged its start, so the count is waited
  // for. The hanging process had to be ended, which makes one new start; the one that did not
  // write its value still answered and is kept.
  EXPECT_TRUE(eventually([&] { return starts() == WORKERS + GetParam().new_starts; })) << starts();

  for (std::size_t i = 1; i <= 2 * WORKERS; ++i) {
    const fs::path raw = photo("IMG_" + std::to_string(i) + ".CR2");
    loader.request(raw, done.for_path(raw));
    // The completions for the failing photo came first, so the count goes on from there.
    ASSERT_TRUE(done.wait_for(2 * WORKERS + i));
    EXPECT_TRUE(done.calls().back().second) << raw;
  }
  EXPECT_EQ(starts(), WORKERS + GetParam().new_starts);
  EXPECT_THAT(lines_of(fake->dir() / "oneshot.log"), ::testing::IsEmpty()) << "a worker gave its exiftool up";
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingPhotoTest,
                         ::testing::Values(FailingPhoto{"hangs exiftool", "block_hangs.CR2", 1},
                                           FailingPhoto{"preview not written", "unwritten.CR2", 0}));

// ---- stopping ----------------------------------------------------------------

// Whether any process that the fake in `fake_dir` logged as started still runs.
bool any_started_process_alive(const fs::path& fake_dir) {
  // With no logged process the answer is false, so a test should also know by other means that
  // processes were started.
  const auto pids = test::started_pids(fake_dir);
  return std::any_of(pids.begin(), pids.end(), test::process_alive);
}

TEST_F(LoaderTest, DestroyingAnIdleLoaderTellsEveryDaemonToQuit) {
  {
    PreviewLoader loader(fake->locator(), temp_root.path());
    ASSERT_TRUE(eventually([&] { return lines_of(fake->dir() / "starts.log").size() == WORKERS; }));
  }
  // The quit lines show that the processes ended because they were told to, not because they were
  // killed.
  EXPECT_EQ(count_lines(fake->dir() / "quit.log", "quit"), std::size_t{WORKERS});
  EXPECT_FALSE(any_started_process_alive(fake->dir()));
}

TEST_F(LoaderTest, DestroyingTheLoaderEndsBlockedExchangesAndCompletesEveryEntryOnce) {
  std::vector<fs::path> blockers, queued;
  {
    PreviewLoader loader(fake->locator(), temp_root.path());
    blockers = occupy_workers(loader);  // each worker waits in an exchange that never ends by itself
    for (int i = 0; i < 5; ++i) {
      queued.push_back(photo(std::to_string(i) + "Q.CR2"));
      // Entries go to the front and the back in turn, so both kinds of queued request are covered
      // when the loader stops.
      loader.request(queued.back(), done.for_path(queued.back()), i % 2 == 0);
    }
    loader.prefetch({photo("prefetched.CR2")});
  }
  // The destructor has joined the workers: every completion has come.
  std::map<fs::path, int> per_path;
  for (const auto& call : done.calls()) {
    ++per_path[call.first];
    EXPECT_FALSE(call.second) << call.first;
  }
  for (const auto& p : blockers) EXPECT_EQ(per_path[p], 1) << p;
  for (const auto& p : queued) EXPECT_EQ(per_path[p], 1) << p;
  // Three kinds of entry are left at the end: blocked ones and queued ones, each answered once
  // with nothing, and the prefetch, which must not appear at all.
  EXPECT_EQ(done.calls().size(), blockers.size() + queued.size());
  EXPECT_EQ(served().size(), blockers.size()) << "nothing new was extracted";
  EXPECT_EQ(lines_of(fake->dir() / "starts.log").size(), std::size_t{WORKERS}) << "no daemon was started again";
  EXPECT_FALSE(any_started_process_alive(fake->dir()));
}

TEST_F(LoaderTest, LettingGoOfACardDropsItsQueuedPhotosAndWaitsForThoseInHand) {
  set_preview(test::marked_jpeg(64, 48));
  PreviewLoader loader(fake->locator(), temp_root.path());
  const fs::path card = photos.path() / "CARD";
  std::vector<fs::path> blockers;
  for (int i = 0; i < WORKERS; ++i) {
    blockers.push_back(card / "DCIM" / ("block" + std::to_string(i) + ".CR2"));
    loader.request(blockers.back(), done.for_path(blockers.back()));
  }
  ASSERT_TRUE(eventually([&] { return served().size() == blockers.size(); })) << "every worker holds a card photo";
  const fs::path queued = card / "DCIM" / "IMG_0001.CR2";
  // A plain comparison of leading characters would take this photo for one on the card; the folder
  // has to match as a whole path component.
  const fs::path elsewhere = photos.path() / "CARD_2" / "IMG_0001.CR2";  // a name that only begins the same
  loader.request(queued, done.for_path(queued), false);
  loader.prefetch({card / "DCIM" / "IMG_0002.CR2"});
  loader.request(elsewhere, done.for_path(elsewhere), false);

  std::atomic<bool> let_go_returned{false}, let_go_result{false};
  // let_go blocks until the card's photos are out of the workers' hands, so it needs a thread of
  // its own. The thread is declared after the loader and the flags, so an assertion that leaves
  // early joins it before they are destroyed.
  std::jthread ejecting([&] {
    let_go_result = loader.let_go(card, 30s);
    let_go_returned = true;
  });
  ASSERT_TRUE(eventually([&] {
    const auto order = done.order();
    return std::find(order.begin(), order.end(), queued) != order.end();
  })) << "the queued photo of the card is answered at once";
  // Gives let_go time to return too early, which the next check would catch.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(let_go_returned) << "a worker still reads the card";
  for (const auto& blocker : blockers) release(blocker);
  ejecting.join();
  EXPECT_TRUE(let_go_result);
  // Besides the blockers these are the dropped photo and the one elsewhere. That one could only be
  // served once a blocker was released, so the log is read after this wait.
  ASSERT_TRUE(done.wait_for(blockers.size() + 2));
  const auto lines = served();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), queued.string()), 0) << "nothing more is read from the card";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), (card / "DCIM" / "IMG_0002.CR2").string()), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), elsewhere.string()), 1) << "photos elsewhere are still served";
  for (const auto& [path, result] : done.calls()) {
    if (path == queued) {
      EXPECT_FALSE(result);
    }
  }
}

TEST_F(LoaderTest, LettingGoOfACardGivesUpWaitingAfterTheLimit) {
  PreviewLoader loader(fake->locator(), temp_root.path());
  const fs::path held = photos.path() / "CARD" / "block.CR2";
  loader.request(held, done.for_path(held));
  ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
  // The photo is still blocked, so the limit passes and the answer is false. For a folder with
  // nothing in hand the answer is true without waiting.
  EXPECT_FALSE(loader.let_go(photos.path() / "CARD", 50ms));
  EXPECT_TRUE(loader.let_go(photos.path() / "OTHER", 50ms)) << "nothing of that folder is in hand";
  release(held);
}

TEST(LoaderOwner, KilledLeavesNoExiftoolRunning) {
  test::TempDir temp_root;
  test::FakeExiftool fake(test::stay_open_script(":", ":", test::AT_END_KEEP_RUNNING));
  const auto own_a_loader_and_die = [&] {
    PreviewLoader loader(fake.locator(), temp_root.path());
    eventually([&] { return test::started_pids(fake.dir()).size() == WORKERS; });
    ::raise(SIGKILL);
  };
  // The loader lives and dies in the child process that the death test forks. SIGKILL lets no
  // destructor run, so nobody there can end the exiftool processes; the parent sees them through
  // the log files that both share.
  EXPECT_EXIT(own_a_loader_and_die(), ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_EQ(test::started_pids(fake.dir()).size(), std::size_t{WORKERS});
  EXPECT_TRUE(eventually([&] { return !any_started_process_alive(fake.dir()); }, 10s));
}

TEST(LoaderStop, AHungExchangeEndsWithinTheCloseWaitNotTheExchangeTimeOut) {
  test::TempDir photos, temp_root;
  test::FakeExiftool fake(test::stay_open_script("sleep 600"));  // never answers
  Completions done;
  const fs::path raw = photos / "IMG_0001.CR2";
  const auto started = std::chrono::steady_clock::now();
  {
    PreviewLoader loader(fake.locator(), temp_root.path());
    loader.request(raw, done.for_path(raw));
    // Waits until the request has reached the process; otherwise the loader could be destroyed
    // before any exchange hangs, and the test would prove nothing.
    ASSERT_TRUE(eventually([&] { return count_lines(fake.dir() / "requests.log", "-execute") == 1; }));
  }
  // The clock started before the loader was built, so the time includes starting the processes as
  // well as closing them.
  EXPECT_LT(std::chrono::steady_clock::now() - started, DAEMON_EXCHANGE_TIMEOUT / 2);  // a generous bound
  ASSERT_EQ(done.calls().size(), 1u);
  EXPECT_FALSE(done.calls()[0].second);
  EXPECT_FALSE(any_started_process_alive(fake.dir()));
}

TEST(LoaderStop, AHungOneShotRunIsStoppedToo) {
  test::TempDir photos, temp_root;
  test::FakeExiftool fake(test::stay_open_script(":", "sleep 600"));
  // No daemon for any worker (the first WORKERS calls, one at each worker's
  // start), then the fake for one-shot runs.
  std::atomic<int> calls{0};
  const ExiftoolLocator locate = [&calls, program = fake.program()]() -> std::optional<fs::path> {
    // The counter is atomic because the workers ask for the program at the same time. Calls up to
    // WORKERS get nothing, later ones get the fake.
    return ++calls > WORKERS ? std::optional(program) : std::nullopt;
  };
  Completions done;
  const fs::path raw = photos / "IMG_0001.CR2";
  const auto started = std::chrono::steady_clock::now();
  {
    PreviewLoader loader(locate, temp_root.path());
    // Without this wait a worker could use up one of the first WORKERS calls for its one-shot run,
    // and another would then get the program for a stay-open process.
    ASSERT_TRUE(eventually([&] { return calls == WORKERS; }));
    loader.request(raw, done.for_path(raw));
    ASSERT_TRUE(eventually([&] { return lines_of(fake.dir() / "oneshot.log").size() == 1; }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, ONE_SHOT_PREVIEW_TIMEOUT / 2);  // a generous bound
  ASSERT_EQ(done.calls().size(), 1u);
  EXPECT_FALSE(done.calls()[0].second);
  EXPECT_EQ(lines_of(fake.dir() / "oneshot.log").size(), 1u) << "no other tag was tried";
}

// ---- end to end with the real exiftool ---------------------------------------

TEST(LoaderWithRealExiftool, ARawFilesLargePreviewLandsUprightReducedAndComplete) {
  const auto et = test::installed_exiftool();
  if (!et) GTEST_SKIP() << "exiftool is not installed";
  const fs::path raw_template = test::fixtures_dir() / "raw-templates" / "Panasonic.rw2";
  REQUIRE_FIXTURE(raw_template);
  test::TempDir work, temp_root;
  test::write_file(work / "preview.jpg", test::marked_jpeg(6000, 4000));
  const fs::path raw = work / "P1000042.RW2";
  // The <= form makes exiftool fill the tag with the contents of a file. The new raw file goes to
  // its own path, so the template in the fixtures stays as it is.
  const auto made = run_process({et->string(), "-q", "-m", "-JpgFromRaw<=" + (work / "preview.jpg").string(),
                                 "-Orientation#=8", "-o", raw.string(), raw_template.string()},
                                {}, 60s);
  ASSERT_TRUE(made.outcome != RunOutcome::not_started && fs::exists(raw))
      << "exiftool could not write the preview";

  Completions done;
  PreviewLoader loader([et] { return et; }, temp_root.path());
  loader.request(raw, done.for_path(raw));
  ASSERT_TRUE(done.wait_for(1, 120s));
  ASSERT_TRUE(done.calls()[0].second);
  const std::string bytes = test::read_file(*done.calls()[0].second);
  const QImage cached = decode_jpeg(bytes_of(bytes), 1);
  // The 6000 × 4000 preview fits as 2048 × 1365, and orientation 8, taken from the raw file, turns
  // it.
  EXPECT_EQ(cached.size(), QSize(1365, 2048));
  EXPECT_EQ(test::red_corner(cached), "bottom-left");  // 90° counter-clockwise
  EXPECT_FALSE(read_exif_orientation(bytes_of(bytes)));
  // FF D9 is the marker that ends a JPEG, so a file cut off while being written would fail here.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << "a complete JPEG";
}

#ifdef __linux__
// On a real mount, where this test may mount (as root): while the real
// exiftool extracts one photo of the card after another, the card cannot be
// unmounted ("target is busy"); once the loader has let go of it, it can.
TEST(LoaderWithRealExiftool, ACardItHasLetGoOfUnmounts) {
  const auto et = test::installed_exiftool();
  if (!et) GTEST_SKIP() << "exiftool is not installed";
  const fs::path sample = test::fixtures_dir() / "camera-samples" / "CanonRaw.cr2";
  REQUIRE_FIXTURE(sample);
  test::TempDir work, temp_root;
  const fs::path card = work / "CARD";
  fs::create_directories(card);
  // The mount needs rights that an ordinary user lacks, so the test is skipped there. All the
  // copies below have to fit into its 64 MB, or copy_file throws.
  if (::mount("quenlix-test-card", card.c_str(), "tmpfs", 0, "size=64m") != 0)
    GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  struct Detach {  // whatever happens, nothing stays mounted
    const fs::path& point;
    // A lazy detach works even while files on the mount are open. This object is destroyed after
    // the loader but before the temporary folder, which could not be removed with a mount inside.
    // After a successful unmount below the call merely fails, and its result is ignored.
    ~Detach() { ::umount2(point.c_str(), MNT_DETACH); }
  } detach{card};
  std::vector<fs::path> photos;
  for (int i = 0; i < 60; ++i) {
    photos.push_back(card / "DCIM" / ("IMG_" + std::to_string(1000 + i) + ".CR2"));
    fs::create_directories(photos.back().parent_path());
    fs::copy_file(sample, photos.back());
  }
  Completions done;
  PreviewLoader loader([et] { return et; }, temp_root.path());
  for (const auto& photo : photos) loader.request(photo, done.for_path(photo), false);
  // Three answers out of sixty show that the work is under way while plenty is still queued, so
  // let_go meets both photos in hand and photos waiting.
  ASSERT_TRUE(done.wait_for(3, 120s)) << "the workers are extracting";
  EXPECT_TRUE(loader.let_go(card, 30s));
  // Without the detach flag the kernel refuses while any file on the mount is in use, so success
  // here shows that neither the loader nor its exiftool processes still hold one.
  EXPECT_EQ(::umount2(card.c_str(), 0), 0) << std::strerror(errno);
  // There is no wait before this check: by the time let_go returns, the dropped requests must have
  // been answered too.
  EXPECT_EQ(done.calls().size(), photos.size()) << "every request has had its answer";
}
#endif

}  // namespace
}  // namespace quenlix
