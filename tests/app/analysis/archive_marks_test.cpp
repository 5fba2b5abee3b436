// A row's archive mark, and the checker thread that looks rows up.

#include "app/analysis/archive_marks.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Checks the text built from a row's present and total counts, then the checker that delivers such
// counts from its own thread. A request carries a row, a ticket, the photos and the folders to
// search, and its answer comes back through the callback given at construction. The ordering test
// blocks that callback so that later requests pile up behind it in a known state.
TEST(ArchiveMark, SaysAllSomeOrNothing) {
  EXPECT_EQ(archive_mark(5, 5), QStringLiteral("✓ en el archivo"));
  EXPECT_EQ(archive_mark(1, 1), QStringLiteral("✓ en el archivo"));
  EXPECT_EQ(archive_mark(2, 5), QStringLiteral("◐ 2 de 5 en el archivo"));
  EXPECT_EQ(archive_mark(4999, 5000), QStringLiteral("◐ 4999 de 5000 en el archivo"));
  // Nothing found gives an empty text, not a mark that counts zero.
  EXPECT_EQ(archive_mark(0, 5), QString());
}

struct Answered {
  std::size_t row;
  std::uint64_t ticket;
  std::size_t present;
  bool operator==(const Answered&) const = default;
};

void PrintTo(const Answered& a, std::ostream* os) { *os << "{" << a.row << ", " << a.ticket << ", " << a.present << "}"; }

TEST(ArchiveChecker, AnswersInOrderAndOnlyTheNewestRequestOfARowStillQueued) {
  TempDir dir;
  const fs::path day = dir / "15";
  write_file(day / "IMG_0001.JPG", "abc");
  write_file(day / "IMG_0002.JPG", "abcd");
  const std::vector<PhotoFile> photos{{"/card/IMG_0001.JPG", {}, 3, DateSource::mtime},
                                      {"/card/IMG_0002.JPG", {}, 4, DateSource::mtime},
                                      {"/card/IMG_0003.JPG", {}, 5, DateSource::mtime}};
  const std::vector<PhotoFile> none_there{{"/card/IMG_0009.JPG", {}, 3, DateSource::mtime}};

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Answered> answers;
  bool released = false;
  {
    ArchiveChecker checker([&](std::size_t row, std::uint64_t ticket, std::size_t present) {
      std::unique_lock lock(mutex);
      answers.push_back({row, ticket, present});
      changed.notify_all();
      // The wait gives the mutex back while it blocks, so the test can read the answers; once
      // released is true, later answers pass straight through.
      changed.wait(lock, [&] { return released; });  // the first answer holds the thread
    });
    checker.check(0, 1, photos, {day});
    {
      std::unique_lock lock(mutex);
      // Without this wait the thread could still be free to take row 1's first request before the
      // second one replaces it.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !answers.empty(); }));
    }
    // Queued while the thread is held: row 1's second request replaces its first.
    checker.check(1, 1, photos, {dir / "otro"});
    checker.check(2, 1, none_there, {day});
    // Naming the folder twice must not count a photo twice: the answer is 2, not 4. It also
    // arrives before row 2's, though it was asked for later.
    checker.check(1, 2, photos, {day, day});
    {
      std::unique_lock lock(mutex);
      released = true;
      changed.notify_all();
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 3; }));
    }
  }
  EXPECT_THAT(answers, ElementsAre(Answered{0, 1, 2}, Answered{1, 2, 2}, Answered{2, 1, 0}));
}

// Closing a window over a card of thousands of photos does not wait for
// every lookup it asked for.
TEST(ArchiveChecker, DestructionDropsTheQueuedRequestsAndCutsTheLookupInHandShort) {
  TempDir dir;
  std::vector<PhotoFile> photos(20000, PhotoFile{"/card/IMG.JPG", {}, 3, DateSource::mtime});
  write_file(dir / "15" / "IMG.JPG", "abc");
  std::atomic<int> answers = 0;
  {
    ArchiveChecker checker([&](std::size_t, std::uint64_t, std::size_t) { ++answers; });
    for (std::size_t row = 0; row < 200; ++row) checker.check(row, 1, photos, {dir / "15"});
  }
  // 200 rows of 20000 photos make 4000000 lookups; a single request left unanswered is enough to
  // pass.
  EXPECT_LT(answers.load(), 200);
}

}  // namespace
}  // namespace quenlix::test
