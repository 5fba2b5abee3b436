/*
 * Drives PhotoInfoWorker, which answers requests for photo info in the background through one
 * long-running exiftool process and drops queued photos that are no longer wanted. A shell script
 * stands in for exiftool and logs its starts and the photos it gets, while Answers collects what
 * the completions deliver. Photos with "block" in their name hold the script until released, so
 * that a test can queue requests behind a busy worker. Derived fixtures make the process die or
 * hang to check the restart, the fall-back to one-shot runs and the time limit. The last test
 * compares the answers with read_photo_info on real files.
 */
#include "core/info/photo_info_worker.h"

#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::count_lines;
using ::testing::ElementsAre;
using test::eventually;
using test::FakeExiftool;
using ::testing::IsEmpty;
using test::lines_of;
using ::testing::SizeIs;
using test::started_pids;
using test::stay_open_script;

// The answers a worker gave, in order, to wait for from the test's thread.
class Answers {
 public:
  // The completion keeps a pointer to this object, so the object must outlive the worker that
  // holds it. Path and info are stored under one lock, so the same index in both lists belongs to
  // the same answer.
  PhotoInfoWorker::Completion for_path(const fs::path& path) {
    return [this, path](PhotoInfo info) {
      std::lock_guard hold(_mutex);
      _paths.push_back(path);
      _infos.push_back(std::move(info));
      _cv.notify_all();
    };
  }
  bool wait_for(std::size_t n, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(_mutex);
    // The count covers the answers since the object was made, and more than n also pass, so tests
    // compare the exact list afterwards.
    return _cv.wait_for(lock, limit, [&] { return _paths.size() >= n; });
  }
  std::vector<fs::path> paths() {
    std::lock_guard hold(_mutex);
    return _paths;
  }
  PhotoInfo info(std::size_t i) {
    std::lock_guard hold(_mutex);
    return _infos.at(i);
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  std::vector<fs::path> _paths;
  std::vector<PhotoInfo> _infos;
};

// A stay-open fake that answers each photo with its name and ISO 100 and
// logs it to served.log; a photo whose name holds "block" waits until
// "<photo>.release" exists. One-shot runs do the same but log to
// oneshot_served.log, and note "overlap" in overlap.log when another
// one-shot run is under way. `stay_open` runs first in stay-open mode.
std::string answering_fake(std::string_view stay_open = ":") {
  // The caller's snippet runs before the photo is logged, so a process that exits there leaves no
  // line in served.log. The log line in turn comes before the wait for the release file, which
  // lets a test take it as the sign that the script is holding the photo.
  const std::string respond = std::string(stay_open) + R"sh(
echo "$path" >> "$here/served.log"
case "$path" in *block*) while [ ! -e "$path.release" ]; do sleep 0.02; done ;; esac
)sh" + test::answering(R"(\"ISO\":100)");
  // The photo is the last argument. mkdir either creates the directory or fails in one step, so it
  // serves as a lock: a second run finds it there and notes the overlap. The short sleep gives
  // overlapping runs time to meet. rmdir comes last, so a run killed on the way leaves "running"
  // behind.
  const char* one_shot = R"sh(
for a; do last="$a"; done
mkdir "$here/running" 2>/dev/null || echo overlap >> "$here/overlap.log"
echo "$last" >> "$here/oneshot_served.log"
case "$last" in *block*) while [ ! -e "$last.release" ]; do sleep 0.02; done ;; esac
sleep 0.05
printf '[{"SourceFile": "%s", "ISO": 100}]\n' "$last"
rmdir "$here/running"
)sh";
  return stay_open_script(respond, one_shot);
}

class WorkerTest : public ::testing::Test {
 protected:
  explicit WorkerTest(std::string_view stay_open = ":") : fake(answering_fake(stay_open)) {}
  // Only a path is made: the script never opens the photo, so no file has to exist.
  fs::path photo(const std::string& name) const { return photos / name; }
  fs::path log(const char* name) const { return fake.dir() / name; }
  std::vector<std::string> served() const { return lines_of(log("served.log")); }
  void release(const fs::path& blocked) { test::write_file(blocked.string() + ".release", ""); }

  // A real directory is needed all the same, since release writes its marker file next to the
  // photo's path.
  test::TempDir photos;
  FakeExiftool fake;
  Answers answers;
};

TEST_F(WorkerTest, AsksWithReadPhotoInfosArgumentsOverTheStayOpenProtocol) {
  PhotoInfoWorker worker(fake.locator());
  const fs::path path = photo("IMG 0001.CR2");
  worker.request(path, answers.for_path(path));
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.info(0).dump(), R"({"SourceFile":")" + path.string() + R"(","ISO":100})");
  EXPECT_THAT(lines_of(log("starts.log")),
              ElementsAre(::testing::EndsWith(" -stay_open True -@ - -common_args -charset filename=utf8")));
  // Arguments go to the process one to a line, so the space in the file name needs no quoting, and
  // -execute ends the request. A trailing # asks exiftool for the plain number instead of its
  // readable form.
  EXPECT_THAT(
      lines_of(log("requests.log")),
      ElementsAre("-json", "-Model", "-LensID", "-LensModel", "-ExposureTime", "-FNumber", "-ISO", "-FocalLength#",
                  "-Orientation#", "-ValidAFPoints#", "-AFAreaXPositions#", "-AFAreaYPositions#", "-AFAreaWidths#",
                  "-AFAreaHeights#", "-AFImageWidth#", "-AFImageHeight#", "-Make", "-AFPointsInFocus",
                  "-AFPointsSelected", "-AFAreaWidth#", "-AFAreaHeight#", "-AFAreaXPosition#", "-AFAreaYPosition#",
                  "-AFPointPosition#", "-FocusLocation#", "-FocusPixel#", "-ExifImageWidth#", "-ExifImageHeight#",
                  "-AFPointSelected#", path.string(), "-execute"));
}

TEST_F(WorkerTest, APhotoTheCursorLeftIsDroppedUnqueriedAndAskedAgainWhenItComesBack) {
  PhotoInfoWorker worker(fake.locator());
  const fs::path a = photo("block_a.CR2"), b = photo("b.CR2"), c = photo("c.CR2");
  worker.request(a, answers.for_path(a));
  // Once the script has logged the photo it is in flight and can't be dropped; without this wait
  // the requests below might push it out of the queue.
  ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
  worker.request(b, answers.for_path(b));
  worker.request(b, answers.for_path(b));  // queued already: not again
  worker.request(c, answers.for_path(c));
  worker.request(a, answers.for_path(a));  // in flight: its first answer serves
  // A request also moves the cursor, so after the one for a, neither b nor c is wanted. This call
  // makes b wanted again without queuing it anew; when a is done, b is asked for and c dropped.
  // The repeated requests for a and b bring no answers of their own, as the exact list of three
  // shows at the end.
  worker.set_wanted(b);                    // back on b before its turn came
  release(a);
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_THAT(served(), ElementsAre(a.string(), b.string())) << "c was left and dropped";

  worker.request(c, answers.for_path(c));  // back on c
  ASSERT_TRUE(answers.wait_for(3));
  EXPECT_THAT(answers.paths(), ElementsAre(a, b, c));
  EXPECT_THAT(served(), ElementsAre(a.string(), b.string(), c.string()));
}

TEST_F(WorkerTest, FiveHundredMovesStartOneExiftoolAndQueryOnlyWhereTheCursorStops) {
  // The first photo holds the worker while the other 499 moves arrive.
  std::vector<fs::path> burst{photo("block_first.CR2")};
  for (int i = 1; i < 500; ++i) burst.push_back(photo("IMG_" + std::to_string(1000 + i) + ".CR2"));
  {
    // The worker is gone before the logs are compared, so nothing can be added to them meanwhile.
    PhotoInfoWorker worker(fake.locator());
    worker.request(burst[0], answers.for_path(burst[0]));
    ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
    for (std::size_t i = 1; i < burst.size(); ++i) worker.request(burst[i], answers.for_path(burst[i]));
    release(burst[0]);
    // Two answers for 500 requests: the photo in flight and the last one requested.
    ASSERT_TRUE(answers.wait_for(2));
  }
  EXPECT_THAT(started_pids(fake.dir()), SizeIs(1));
  EXPECT_THAT(answers.paths(), ElementsAre(burst.front(), burst.back()));
  EXPECT_THAT(served(), ElementsAre(burst.front().string(), burst.back().string()))
      << "the photos passed over are never asked for";
  EXPECT_FALSE(fs::exists(log("oneshot.log")));
}

// The stay-open process dies at its first request, and so does its
// replacement: the worker is left with one-shot runs.
class WorkerWithoutStayOpen : public WorkerTest {
 protected:
  // The snippet ends the process as soon as a photo is asked for, before anything is logged as
  // served.
  WorkerWithoutStayOpen() : WorkerTest("exit 1") {}
};

TEST_F(WorkerWithoutStayOpen, ASecondFailureLeavesOneShotRunsOneAtATimeForGood) {
  PhotoInfoWorker worker(fake.locator());
  const fs::path first = photo("IMG_0001.CR2");
  worker.request(first, answers.for_path(first));
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.info(0).value("SourceFile", ""), first.string()) << "answered by a one-shot run";
  EXPECT_THAT(started_pids(fake.dir()), SizeIs(2)) << "one restart";

  // The first photo of the burst holds the worker while the other 499 moves arrive.
  std::vector<fs::path> burst{photo("block_first.CR2")};
  for (int i = 1; i < 500; ++i) burst.push_back(photo("IMG_" + std::to_string(1000 + i) + ".CR2"));
  worker.request(burst[0], answers.for_path(burst[0]));
  // Line one belongs to the photo answered above, so the second line means that the blocked run
  // has begun.
  ASSERT_TRUE(eventually([&] { return lines_of(log("oneshot_served.log")).size() == 2; }));
  for (std::size_t i = 1; i < burst.size(); ++i) worker.request(burst[i], answers.for_path(burst[i]));
  release(burst[0]);
  ASSERT_TRUE(answers.wait_for(3));
  EXPECT_THAT(answers.paths(), ElementsAre(first, burst.front(), burst.back()));
  EXPECT_THAT(lines_of(log("oneshot_served.log")),
              ElementsAre(first.string(), burst.front().string(), burst.back().string()));
  // Still the two processes from the first photo: the worker didn't try a third for the burst.
  EXPECT_THAT(started_pids(fake.dir()), SizeIs(2));
  EXPECT_FALSE(fs::exists(log("overlap.log"))) << "one-shot runs overlapped";
}

TEST_F(WorkerWithoutStayOpen, ClosingKillsAOneShotRunInProgressAndAnswersNothing) {
  const fs::path blocked = photo("block.CR2");
  {
    PhotoInfoWorker worker(fake.locator());
    worker.request(blocked, answers.for_path(blocked));
    ASSERT_TRUE(eventually([&] { return lines_of(log("oneshot_served.log")).size() == 1; }));
  }  // the photo is never released: only a kill ends its run
  EXPECT_THAT(answers.paths(), IsEmpty());
  // The directory goes only at the script's end, so its presence shows that the run didn't get
  // there.
  EXPECT_TRUE(fs::exists(fake.dir() / "running")) << "the run was cut short, not finished";
}

// The first stay-open process dies at its first request; its replacement works.
class WorkerWithAStayOpenThatDiesOnce : public WorkerTest {
 protected:
  // The marker is written before the exit, so the replacement finds it and carries on to a normal
  // answer.
  WorkerWithAStayOpenThatDiesOnce() : WorkerTest(R"(if [ ! -e "$here/died" ]; then touch "$here/died"; exit 1; fi)") {}
};

TEST_F(WorkerWithAStayOpenThatDiesOnce, TheProcessIsReplacedAndThePhotoAskedAgain) {
  PhotoInfoWorker worker(fake.locator());
  const fs::path first = photo("IMG_0001.CR2"), second = photo("IMG_0002.CR2");
  worker.request(first, answers.for_path(first));
  ASSERT_TRUE(answers.wait_for(1));
  worker.request(second, answers.for_path(second));
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_THAT(answers.paths(), ElementsAre(first, second));
  // The first photo appears once although it was asked for twice, since the first process died
  // before logging it.
  EXPECT_THAT(served(), ElementsAre(first.string(), second.string()));
  EXPECT_THAT(started_pids(fake.dir()), SizeIs(2));
  EXPECT_FALSE(fs::exists(log("oneshot.log")));
}

// The stay-open process hangs on any photo whose name holds "hang".
class WorkerWithAFileThatHangsExiftool : public WorkerTest {
 protected:
  // The line in hung.log tells the test that the process is stuck; the sleep is far longer than
  // the worker's time limit of one second.
  WorkerWithAFileThatHangsExiftool()
      : WorkerTest(R"(case "$path" in *hang*) echo "$path" >> "$here/hung.log"; sleep 600 ;; esac)") {}
};

TEST_F(WorkerWithAFileThatHangsExiftool, ItGetsAnEmptyAnswerAtTheTimeOutAndTheNextPhotoANewProcess) {
  PhotoInfoWorker worker(fake.locator(), 1s);
  const fs::path hung = photo("IMG_hang.CR2"), next = photo("IMG_0002.CR2");
  worker.request(hung, answers.for_path(hung));
  ASSERT_TRUE(eventually([&] { return lines_of(log("hung.log")).size() == 1; }));
  worker.request(next, answers.for_path(next));  // the cursor moves on meanwhile
  ASSERT_TRUE(answers.wait_for(2));
  // Unlike a process that dies, one that runs out of time isn't given the same photo again: the
  // photo is answered with an empty map, even though the cursor has moved on, and its process is
  // replaced for the next one.
  EXPECT_THAT(answers.paths(), ElementsAre(hung, next));
  EXPECT_TRUE(answers.info(0).empty());
  EXPECT_EQ(answers.info(1).value("ISO", 0), 100);
  // Neither asked again on a new process nor by a one-shot run.
  EXPECT_THAT(lines_of(log("hung.log")), SizeIs(1));
  EXPECT_FALSE(fs::exists(log("oneshot.log")));
  EXPECT_THAT(started_pids(fake.dir()), SizeIs(2));
  EXPECT_FALSE(test::process_alive(started_pids(fake.dir())[0]));
}

TEST_F(WorkerTest, ClosingEndsTheProcessAndAnswersNothingMore) {
  const fs::path blocked = photo("block.CR2"), queued = photo("queued.CR2");
  {
    PhotoInfoWorker worker(fake.locator());
    worker.request(blocked, answers.for_path(blocked));
    ASSERT_TRUE(eventually([&] { return served().size() == 1; }));
    // Closing must end the photo in flight and also discard this one, which waits behind it.
    worker.request(queued, answers.for_path(queued));
  }
  const auto pids = started_pids(fake.dir());
  ASSERT_THAT(pids, SizeIs(1));
  EXPECT_FALSE(test::process_alive(pids[0]));
  EXPECT_THAT(answers.paths(), IsEmpty());
  EXPECT_FALSE(fs::exists(log("oneshot.log")));
}

TEST_F(WorkerTest, AnIdleWorkerTellsItsProcessToQuit) {
  {
    PhotoInfoWorker worker(fake.locator());
    // No request has been made, so the worker starts its process ahead of the first one.
    ASSERT_TRUE(eventually([&] { return started_pids(fake.dir()).size() == 1; }));
  }
  EXPECT_TRUE(eventually([&] { return count_lines(log("quit.log"), "quit") == 1; }));
}

TEST(PhotoInfoWorker, WithoutExiftoolEveryPhotoGetsAnEmptyMap) {
  Answers answers;
  PhotoInfoWorker worker([] { return std::optional<fs::path>(); });
  worker.request("/card/IMG_0001.CR2", answers.for_path("/card/IMG_0001.CR2"));
  ASSERT_TRUE(answers.wait_for(1));
  // A null value would count as empty too, so the type is checked on its own.
  EXPECT_TRUE(answers.info(0).is_object());
  EXPECT_TRUE(answers.info(0).empty());
}

// ---- the real exiftool over real photos --------------------------------------

TEST(PhotoInfoWorkerWithRealExiftool, GivesReadPhotoInfosMapForEveryCameraSampleAndRawTemplate) {
  const ExiftoolLocator locate = test::installed_exiftool;
  const fs::path fixtures = test::fixtures_dir();
  REQUIRE_FIXTURE(fixtures / "camera-samples");
  REQUIRE_FIXTURE(fixtures / "raw-templates");
  if (!locate()) GTEST_SKIP() << "exiftool is not installed";
  std::vector<fs::path> files;
  for (const char* folder : {"camera-samples", "raw-templates"})
    for (const auto& entry : fs::directory_iterator(fixtures / folder))
      if (entry.path().extension() != ".md") files.push_back(entry.path());
  // A directory is listed in no particular order; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());

  Answers answers;
  PhotoInfoWorker worker(locate);
  for (std::size_t i = 0; i < files.size(); ++i) {
    worker.request(files[i], answers.for_path(files[i]));
    // Waiting for one answer before the next request keeps the files from being dropped as passed
    // over, and makes answer i belong to file i.
    ASSERT_TRUE(answers.wait_for(i + 1)) << files[i];
    const PhotoInfo one_shot = read_photo_info(locate(), files[i]);
    // Two failed reads would compare equal below, so the reference must hold something.
    EXPECT_FALSE(one_shot.empty()) << files[i];
    // The same members in the same order, numbers spelt the same.
    EXPECT_EQ(answers.info(i).dump(), one_shot.dump()) << files[i];
  }
}

}  // namespace
}  // namespace quenlix
