// The session: its queue poll and busy state, the services it makes on first
// need, and the selection and photo info it keeps.

#include "app/session.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <gmock/gmock.h>
#include <stdexcept>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A session on its own, its log lines and busy changes recorded.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // Splitting at the line break turns one message with several lines into several entries, so
    // the tests count lines as the user sees them.
    QObject::connect(&session, &Session::log_line, [this](const QString& line) { lines << line.split('\n'); });
    QObject::connect(&session, &Session::busy_changed, [this](bool busy) { busy_changes.push_back(busy); });
  }

  // dir and the counter are declared before session because its lookup function uses both: they
  // are built first and destroyed after it.
  TempDir dir;
  std::atomic<int> exiftool_lookups = 0;  // the loader's workers ask too
  Session session{dir / "config.json", [this] {
                    ++exiftool_lookups;
                    return std::optional(dir / "exiftool");
                  },
                  dir.path()};
  QStringList lines;
  std::vector<bool> busy_changes;
};

TEST_F(SessionTest, PollHandlesMessagesInPostedOrderAndDoneClearsBusyBeforeItsAction) {
  session.set_busy(true);
  // Optional, so that an action that never ran can be told from one that saw the session not busy.
  std::optional<bool> busy_in_follow_up;
  UiQueue& queue = session.ui_queue();
  queue.log(QStringLiteral("uno"));
  queue.call([this] { session.log(QStringLiteral("dos")); });
  queue.log(QStringLiteral("tres\ncuatro"));
  queue.done([&] {
    busy_in_follow_up = session.busy();
    session.log(QStringLiteral("cinco"));
  });
  queue.log(QStringLiteral("seis"));

  // A single call has to work through all six messages, including what the actions log while it
  // runs.
  session.poll_queue();

  EXPECT_THAT(lines, ElementsAre("uno", "dos", "tres", "cuatro", "cinco", "seis"));
  ASSERT_TRUE(busy_in_follow_up.has_value());
  EXPECT_FALSE(*busy_in_follow_up);
  // One entry for each change: true from set_busy() and a single false from the done message.
  EXPECT_THAT(busy_changes, ElementsAre(true, false));
}

TEST_F(SessionTest, ThrowingActionIsLoggedAsOneWarningLineAndThePollGoesOn) {
  UiQueue& queue = session.ui_queue();
  // The line break in the exception's text has to become a space, or the warning would fill two
  // lines.
  queue.call([] { throw std::runtime_error("disco\nroto"); });
  // A kind that no enumerator stands for is skipped without a line, which the count of three below
  // relies on.
  queue.put({static_cast<UiMessage::Kind>(99), QStringLiteral("no se muestra")});
  // An int is no std::exception and has no what(), so this needs a handler for everything else. It
  // still gives a warning.
  queue.done([] { throw 42; });
  queue.log(QStringLiteral("sigue"));
  session.poll_queue();

  ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
  EXPECT_THAT(lines[0].toStdString(), StartsWith("⚠"));
  EXPECT_THAT(lines[0].toStdString(), HasSubstr("disco roto"));
  EXPECT_THAT(lines[1].toStdString(), StartsWith("⚠"));
  EXPECT_EQ(lines[2], "sigue");

  // The 100 ms timer keeps polling by itself afterwards.
  queue.log(QStringLiteral("después"));
  QElapsedTimer clock;
  clock.start();
  // Nobody calls poll_queue() here, so the line can arrive only through the event loop. The five
  // seconds are a limit for a failing run, not a wait.
  while (!lines.contains(QStringLiteral("después")) && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(lines.contains(QStringLiteral("después")));
}

TEST_F(SessionTest, EnteringOrLeavingTheBusyStateClearsACancel) {
  session.set_busy(true);
  session.request_cancel();
  EXPECT_TRUE(session.cancel_requested());
  // The cancel is cleared on the way out here and on the way in below, so a request made while
  // idle cannot stop the next job.
  session.set_busy(false);
  EXPECT_FALSE(session.cancel_requested());
  session.request_cancel();
  session.set_busy(true);
  EXPECT_FALSE(session.cancel_requested());
}

TEST_F(SessionTest, ExiftoolIsLookedForAfreshAtEachCall) {
  EXPECT_EQ(session.exiftool(), dir / "exiftool");
  EXPECT_EQ(session.exiftool(), dir / "exiftool");
  // Two calls give two lookups, so the answer is not kept and a tool installed or removed
  // meanwhile is noticed.
  EXPECT_EQ(exiftool_lookups.load(), 2);
}

TEST_F(SessionTest, ThePreviewLoaderIsMadeOnFirstNeedUnderTheTemporaryRootAndKept) {
  EXPECT_TRUE(fs::is_empty(dir.path())) << "no cache folder before the first need";
  PreviewLoader& loader = session.loader();
  // Equal addresses show that the second call hands out the same loader and does not make another
  // with its own cache folder.
  EXPECT_EQ(&session.loader(), &loader);
  EXPECT_EQ(loader.cache_dir().parent_path(), dir.path());
  EXPECT_TRUE(fs::is_directory(loader.cache_dir()));
}

TEST_F(SessionTest, TagsAndPhotoInfoAreKeptByTheExactPathText) {
  TaggedPhotos& tagged = session.tagged();
  tagged.toggle("/card/DCIM/IMG_1.CR3");
  tagged.toggle("/card/DCIM/IMG_2.CR3");
  // The second toggle undoes the first, so this photo ends up untagged.
  tagged.toggle("/card/DCIM/IMG_2.CR3");
  EXPECT_TRUE(tagged.contains("/card/DCIM/IMG_1.CR3"));
  EXPECT_FALSE(tagged.contains("/card/DCIM/IMG_2.CR3"));
  // std::filesystem::path compares by elements and would treat the doubled slash as equal, so this
  // holds only if the text itself is the key.
  EXPECT_FALSE(tagged.contains("/card//DCIM/IMG_1.CR3"));

  PhotoInfoStore& infos = session.photo_info();
  EXPECT_EQ(infos.find("/card/DCIM/IMG_1.CR3"), nullptr);
  infos.store("/card/DCIM/IMG_1.CR3", PhotoInfo{{"ISO", 400}});
  infos.store("/card/DCIM/IMG_2.CR3", PhotoInfo::object());  // a failed query is an answer too
  ASSERT_NE(infos.find("/card/DCIM/IMG_1.CR3"), nullptr);
  EXPECT_EQ((*infos.find("/card/DCIM/IMG_1.CR3"))["ISO"], 400);
  // A null pointer means that the photo was not asked about yet, while an empty object means that
  // it was and gave nothing. Mixing them up would repeat failed queries.
  ASSERT_NE(infos.find("/card/DCIM/IMG_2.CR3"), nullptr);
  EXPECT_TRUE(infos.find("/card/DCIM/IMG_2.CR3")->empty());
  EXPECT_EQ(infos.find("/card/./DCIM/IMG_1.CR3"), nullptr);
}

}  // namespace
}  // namespace quenlix::testing
