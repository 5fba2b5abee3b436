// The session: its queue poll and busy state, the services it makes on first
// need, and the selection and photo info it keeps.

#include "app/services/session.h"

#include "app/services/selection_file.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <stdexcept>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A session on its own, its log lines and busy changes recorded.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // Messages are split at line breaks, so the tests compare single lines however the text was
    // grouped when logged.
    QObject::connect(&session, &Session::log_line, [this](const QString& line) { lines << line.split('\n'); });
    QObject::connect(&session, &Session::busy_changed, [this](bool busy) { busy_changes.push_back(busy); });
  }

  // The order of these members matters. The session uses dir while it is being built, and its
  // lookup touches the counter from worker threads; members are destroyed in reverse, so both
  // outlive the session.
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
  std::optional<bool> busy_in_follow_up;
  UiQueue& queue = session.ui_queue();
  queue.log(QStringLiteral("uno"));
  // A posted call may log as it runs, and its line has to land in its place, between those of the
  // messages around it.
  queue.call([this] { session.log(QStringLiteral("dos")); });
  queue.log(QStringLiteral("tres\ncuatro"));
  queue.done([&] {
    busy_in_follow_up = session.busy();
    session.log(QStringLiteral("cinco"));
  });
  queue.log(QStringLiteral("seis"));

  // Polling by hand handles the whole queue in one call, with no need for an event loop or the
  // timer.
  session.poll_queue();

  EXPECT_THAT(lines, ElementsAre("uno", "dos", "tres", "cuatro", "cinco", "seis"));
  ASSERT_TRUE(busy_in_follow_up.has_value());
  // The follow-up sees the session idle already, so it could start new work of its own without
  // having its busy state cleared afterwards.
  EXPECT_FALSE(*busy_in_follow_up);
  EXPECT_THAT(busy_changes, ElementsAre(true, false));
}

TEST_F(SessionTest, ThrowingActionIsLoggedAsOneWarningLineAndThePollGoesOn) {
  UiQueue& queue = session.ui_queue();
  // The line break inside the exception's text must become a space, or one failure would fill two
  // log lines.
  queue.call([] { throw std::runtime_error("disco\nroto"); });
  // No message kind has this value. The poll has to pass over it without a line and without
  // stopping.
  queue.put({static_cast<UiMessage::Kind>(99), QStringLiteral("no se muestra")});
  // An int is not a std::exception, so it is caught only by a handler that takes any type.
  queue.done([] { throw 42; });
  queue.log(QStringLiteral("sigue"));
  session.poll_queue();

  // Two warnings and the last message make three; the unknown kind adds none. This is an ASSERT
  // because the indexes below need those lines to exist.
  ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
  EXPECT_THAT(lines[0].toStdString(), StartsWith("⚠"));
  EXPECT_THAT(lines[0].toStdString(), HasSubstr("disco roto"));
  EXPECT_THAT(lines[1].toStdString(), StartsWith("⚠"));
  EXPECT_EQ(lines[2], "sigue");

  // The 100 ms timer keeps polling by itself afterwards.
  queue.log(QStringLiteral("después"));
  QElapsedTimer clock;
  clock.start();
  // The timer fires only while events are processed. The loop ends as soon as the line arrives,
  // and the five seconds merely bound a failure.
  while (!lines.contains(QStringLiteral("después")) && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(lines.contains(QStringLiteral("después")));
}

TEST_F(SessionTest, EnteringOrLeavingTheBusyStateClearsACancel) {
  session.set_busy(true);
  session.request_cancel();
  EXPECT_TRUE(session.cancel_requested());
  session.set_busy(false);
  EXPECT_FALSE(session.cancel_requested());
  // This cancel is asked for while idle. If it survived into the next busy state, that work would
  // be cancelled before it began.
  session.request_cancel();
  session.set_busy(true);
  EXPECT_FALSE(session.cancel_requested());
}

TEST_F(SessionTest, ExiftoolIsLookedForAfreshAtEachCall) {
  EXPECT_EQ(session.exiftool(), dir / "exiftool");
  EXPECT_EQ(session.exiftool(), dir / "exiftool");
  // Two calls make two lookups, so no result is remembered, and a program that appears or goes
  // away while the session runs is noticed.
  EXPECT_EQ(exiftool_lookups.load(), 2);
}

TEST_F(SessionTest, ThePreviewLoaderIsMadeOnFirstNeedUnderTheTemporaryRootAndKept) {
  EXPECT_TRUE(fs::is_empty(dir.path())) << "no cache folder before the first need";
  PreviewLoader& loader = session.loader();
  // The same address both times shows that the loader is kept, not made again for each caller.
  EXPECT_EQ(&session.loader(), &loader);
  EXPECT_EQ(loader.cache_dir().parent_path(), dir.path());
  EXPECT_TRUE(fs::is_directory(loader.cache_dir()));
}

// A temporary root where no folder can be made: one calm line in the log,
// and every preview request still answered, with nothing.
TEST_F(SessionTest, APreviewFolderThatCannotBeMadeIsLoggedOnceAndPreviewsComeEmpty) {
  // A regular file can't hold a folder, whoever runs the test. Taking away write permission
  // instead would not stop root.
  const fs::path not_a_folder = dir / "not_a_folder";
  std::ofstream(not_a_folder) << "a file where the cache folder's parent should be";
  Session blocked(dir / "config2.json", [] { return std::optional<fs::path>(); }, not_a_folder);
  QStringList blocked_lines;
  QObject::connect(&blocked, &Session::log_line, [&](const QString& line) { blocked_lines << line; });

  PreviewLoader& loader = blocked.loader();
  // The second call is there to show that the failure isn't logged again.
  blocked.loader();
  // The answer may come from a worker thread, so it travels through a promise. It may also come
  // before get_future is called below, since the promise keeps the value until then.
  std::promise<std::optional<fs::path>> answer;
  loader.request(dir / "IMG_0001.CR3", [&](std::optional<fs::path> file) { answer.set_value(std::move(file)); });

  ASSERT_EQ(blocked_lines.size(), 1);
  EXPECT_THAT(blocked_lines[0].toStdString(), StartsWith("⚠ No pude crear la carpeta de previews ("));
  EXPECT_THAT(blocked_lines[0].toStdString(), HasSubstr(not_a_folder.string()));
  EXPECT_THAT(blocked_lines[0].toStdString(), ::testing::EndsWith("): sigo sin previews."));
  auto future = answer.get_future();
  // The wait is bounded and asserted because get() would block forever if no answer ever came.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(future.get().has_value());
}

TEST_F(SessionTest, TagsAndPhotoInfoAreKeptByTheExactPathText) {
  TaggedPhotos& tagged = session.tagged();
  tagged.toggle("/card/DCIM/IMG_1.CR3");
  tagged.toggle("/card/DCIM/IMG_2.CR3");
  tagged.toggle("/card/DCIM/IMG_2.CR3");
  EXPECT_TRUE(tagged.contains("/card/DCIM/IMG_1.CR3"));
  EXPECT_FALSE(tagged.contains("/card/DCIM/IMG_2.CR3"));
  // Comparing the two as fs::path would call them equal, since a doubled separator doesn't count
  // there. The tags go by the text, so the double slash makes another path.
  EXPECT_FALSE(tagged.contains("/card//DCIM/IMG_1.CR3"));

  PhotoInfoStore& infos = session.photo_info();
  EXPECT_EQ(infos.find("/card/DCIM/IMG_1.CR3"), nullptr);
  infos.store("/card/DCIM/IMG_1.CR3", PhotoInfo{{"ISO", 400}});
  infos.store("/card/DCIM/IMG_2.CR3", PhotoInfo::object());  // a failed query is an answer too
  ASSERT_NE(infos.find("/card/DCIM/IMG_1.CR3"), nullptr);
  EXPECT_EQ((*infos.find("/card/DCIM/IMG_1.CR3"))["ISO"], 400);
  // A null pointer means that nothing was stored for the path, while an empty object means that it
  // was asked about and had nothing to tell. Callers must keep the two apart.
  ASSERT_NE(infos.find("/card/DCIM/IMG_2.CR3"), nullptr);
  EXPECT_TRUE(infos.find("/card/DCIM/IMG_2.CR3")->empty());
  EXPECT_EQ(infos.find("/card/./DCIM/IMG_1.CR3"), nullptr);
}

// ---- tags kept from one run to the next -------------------------------------

// Sessions started one after the other on the same config folder, as the
// program is quit and started again.
class SelectionKeptTest : public ::testing::Test {
 protected:
  // Every session gets the same config folder, so what one writes at its end the next one reads.
  // The lookup finds no exiftool, which these tests don't need, and the log lines of all the
  // sessions gather in one list.
  std::unique_ptr<Session> start() {
    auto session = std::make_unique<Session>(dir / "config" / "config.json",
                                             [] { return std::optional<fs::path>(); }, dir.path());
    QObject::connect(session.get(), &Session::log_line, [this](const QString& line) { lines << line; });
    return session;
  }
  // The length of bytes matters, as a tag remembers the file's size along with its modification
  // time.
  fs::path photo(const std::string& name, std::string_view bytes = "raw") {
    write_file(dir / "card" / name, bytes);
    return dir / "card" / name;
  }
  fs::path kept_file() const { return dir / "config" / "seleccion.json"; }

  TempDir dir;
  QStringList lines;
};

TEST_F(SelectionKeptTest, TagsAreWrittenAfterEachChangeAndAtExitAndComeBackAfterARestart) {
  fs::create_directories(dir / "config");
  const fs::path a = photo("IMG_0001.CR3"), b = photo("IMG_0002.CR3"), c = photo("IMG_0003.CR3");
  {
    auto session = start();
    session->tagged().toggle(a);
    session->tagged().toggle(b);
    QElapsedTimer clock;
    clock.start();
    // No write happens in toggle itself that the test could count on, so events are processed
    // until the file appears.
    while (!fs::exists(kept_file()) && clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(fs::exists(kept_file())) << "written while the program runs";
    EXPECT_EQ(parse_selection(read_file(kept_file()))->size(), 2u);
    // b was already written as tagged and is now untagged, while c is new. The write at exit has
    // to carry both the removal and the addition.
    session->tagged().toggle(b);
    session->tagged().toggle(c);  // the program ends before the next write is due
  }
  auto restarted = start();
  EXPECT_TRUE(restarted->tagged().contains(a));
  EXPECT_FALSE(restarted->tagged().contains(b));
  EXPECT_TRUE(restarted->tagged().contains(c));
  EXPECT_EQ(restarted->tagged().files().back().path, c.string()) << "the newest last";
  // Messages in the queue become log lines only when polled. Without this, the check for no lines
  // could pass with a warning still waiting.
  restarted->poll_queue();
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(SelectionKeptTest, TheSameNamesOnAnotherCardAreNotTaggedAndTheTagsComeBackWithTheirCard) {
  fs::create_directories(dir / "config");
  const fs::path resized = photo("IMG_0001.CR3"), retimed = photo("IMG_0002.CR3"), same = photo("IMG_0003.CR3");
  set_mtime(retimed, "2026-05-15 10:00:00");
  // The temporary session is destroyed at the end of this statement, and its exit writes the tag.
  start()->tagged().toggle(resized);
  {
    auto session = start();
    for (const fs::path& p : {retimed, same}) session->tagged().toggle(p);
  }
  // Another card in the same reader: same names, other files.
  write_file(resized, "raw of another card");
  // Here the size stays the same and the time moves by one second, so only the time tells them
  // apart.
  set_mtime(retimed, "2026-05-15 10:00:01");
  fs::rename(same, dir / "aside.CR3");  // the card is out
  {
    auto session = start();
    EXPECT_FALSE(session->tagged().contains(resized));
    EXPECT_FALSE(session->tagged().contains(retimed));
    // A file that isn't there can't match its tag, yet the tag must not be dropped for that: it is
    // expected back once the file returns.
    EXPECT_FALSE(session->tagged().contains(same));
    // Tagging a photo of the other card takes its path over.
    session->tagged().toggle(retimed);
    EXPECT_TRUE(session->tagged().contains(retimed));
  }
  fs::rename(dir / "aside.CR3", same);  // the first card is back
  auto session = start();
  EXPECT_TRUE(session->tagged().contains(same));
  EXPECT_TRUE(session->tagged().contains(retimed));
  // This gives the file back the time it had when first tagged. It still doesn't count, because a
  // path holds one tag and the later one, made at 10:00:01, replaced the first.
  set_mtime(retimed, "2026-05-15 10:00:00");
  EXPECT_FALSE(session->tagged().contains(retimed));
}

TEST_F(SelectionKeptTest, AtMostTwentyThousandTagsAreKeptTheOldestDropped) {
  std::list<TaggedFile> full;
  // Each tag gets its own number as name and size, so the ends of the list show which were
  // dropped. None of these files exists, and they are still loaded and counted.
  for (std::size_t i = 0; i < TaggedPhotos::TAGGED_MAX; ++i)
    full.push_back({"/card/IMG_" + std::to_string(i) + ".CR3", FileIdentity{i, 1}});
  fs::create_directories(dir / "config");
  ASSERT_TRUE(save_selection(kept_file(), full));
  const fs::path newest = photo("IMG_NEW.CR3");
  {
    auto session = start();
    ASSERT_EQ(session->tagged().files().size(), TaggedPhotos::TAGGED_MAX);
    session->tagged().toggle(newest);
    // The list was full, so adding the newest pushes out the oldest, IMG_0, and the count stays
    // the same.
    EXPECT_EQ(session->tagged().files().size(), TaggedPhotos::TAGGED_MAX);
  }
  const auto kept = parse_selection(read_file(kept_file()));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), TaggedPhotos::TAGGED_MAX);
  // IMG_1 now comes first. This is read after the session has ended, so the limit holds in the
  // file as well as in memory.
  EXPECT_EQ(kept->front().path, "/card/IMG_1.CR3");
  EXPECT_EQ(kept->back().path, newest.string());
}

TEST_F(SelectionKeptTest, TwoCopiesRunningAtOnceKeepEachOthersTagsAndUntags) {
  fs::create_directories(dir / "config");
  const fs::path old = photo("IMG_0000.CR3"), a = photo("IMG_0001.CR3"), b = photo("IMG_0002.CR3");
  // This tag is written before the two copies start, so both load it and both have it in their
  // base.
  start()->tagged().toggle(old);
  auto first = start(), second = start();
  first->tagged().toggle(a);
  first->tagged().toggle(old);
  second->tagged().toggle(b);
  first.reset();  // each writes at its exit, the second last
  // The second copy still lists old and has added b. Old was in its base and is gone from disk, so
  // the first copy's removal stands; only b is a change of its own, and a and b remain.
  second.reset();
  auto restarted = start();
  EXPECT_TRUE(restarted->tagged().contains(a)) << "the second copy's write keeps the first copy's tag";
  EXPECT_TRUE(restarted->tagged().contains(b));
  EXPECT_FALSE(restarted->tagged().contains(old)) << "and does not bring back what the first untagged";
}

TEST_F(SelectionKeptTest, APhotoWhoseNameIsNotUtf8KeepsItsTag) {
  fs::create_directories(dir / "config");
  // The byte 0xE9 is é in Latin-1. In UTF-8 it would open a three-byte sequence, which the letters
  // after it don't complete.
  const fs::path latin1 = dir / "card" / "IMG_\xE9t\xE9.CR3";
  try {
    write_file(latin1, "raw");
  } catch (const std::exception&) {
    GTEST_SKIP() << "this file system takes only UTF-8 names";
  }
  start()->tagged().toggle(latin1);
  // A second session has to read the name from the file, so this covers writing and reading, not
  // just the list in memory.
  EXPECT_TRUE(start()->tagged().contains(latin1));
}

TEST_F(SelectionKeptTest, AnUnreadableFileIsSetAsideWithOneLineAndTheProgramStartsWithoutTags) {
  // An empty file, one cut off in the middle, and complete JSON of the wrong shape all have to be
  // treated alike.
  const char* const broken[] = {"", "{\"fotos\": [{\"ruta\": \"/card/IMG_0001.CR3\"", "[\"/card/IMG_0001.CR3\"]"};
  const fs::path config = dir / "config" / "config.json";
  const fs::path a = photo("IMG_0001.CR3");
  for (const char* text : broken) {
    // The settings are written anew in each round, to show below that a bad selection file leaves
    // them as they were.
    write_file(config, "{\n  \"destino\": \"/fotos\"\n}");
    write_file(kept_file(), text);
    lines.clear();
    auto session = start();
    EXPECT_TRUE(session->tagged().files().empty()) << text;
    EXPECT_FALSE(fs::exists(kept_file())) << text;
    // The bad text is kept unchanged. From the second round on, it also has to replace the .bad
    // file left by the round before.
    EXPECT_EQ(read_file(dir / "config" / "seleccion.json.bad"), text);
    session->poll_queue();
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("⚠ No pude leer seleccion.json, así que arrancás sin fotos "
                                                  "seleccionadas. Lo dejé aparte como seleccion.json.bad.")))
        << text;
    session->tagged().toggle(a);
    // Ending the session writes the new tag. The bad file was moved out of the way earlier, so
    // this makes a new one instead of merging with text that can't be read.
    session.reset();
    EXPECT_EQ(read_file(config), "{\n  \"destino\": \"/fotos\"\n}") << "the settings are not touched";
    EXPECT_TRUE(start()->tagged().contains(a)) << "a fresh file is written";
    fs::remove(kept_file());
  }
}

}  // namespace
}  // namespace quenlix::test
