/*
 * Checks the temporary files that copies are written to before they get their final names. A
 * TempCopy creates a locked file in the destination folder, takes bytes through its descriptor,
 * and either publishes it under a free name or removes it when destroyed. sweep_temp_files clears
 * leftovers of ended runs and uses the lock to tell them from files still in use. sync_folder is
 * checked for naming the folder it failed on.
 */
#include "core/copy/temp_copy.h"

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> folder_listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper, not the
// calling test. Comparing the full count makes a short write fail too.
void write_into(TempCopy& temp, std::string_view bytes) {
  ASSERT_EQ(::write(temp.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Something must stand between the prefix and the suffix, the leading dot is required, and ".tmp"
// has to end the name. A looser match would put a user's files within reach of the sweep.
TEST(TempName, MatchesThePresentAndTheOlderNamesOnly) {
  EXPECT_TRUE(detail::is_temp_name(".quenlix-1a2b-3c4d-0000abcd.tmp"));
  EXPECT_TRUE(detail::is_temp_name(".quenlix-0123456789abcdef.tmp"));
  EXPECT_FALSE(detail::is_temp_name(".quenlix-.tmp"));
  EXPECT_FALSE(detail::is_temp_name("quenlix-1.tmp"));
  EXPECT_FALSE(detail::is_temp_name(".quenlix-1.tmp.CR3"));
  EXPECT_FALSE(detail::is_temp_name("IMG_0001.CR3"));
}

TEST(TempCopy, EveryAttemptHasAShortHiddenNameOfItsOwn) {
  TempDir dir;
  std::set<fs::path> names;
  // The copies are kept alive together, so each new name is chosen while the earlier ones still
  // exist.
  std::vector<std::unique_ptr<TempCopy>> copies;
  for (int i = 0; i < 20; ++i) {
    copies.push_back(std::make_unique<TempCopy>(dir.path(), dir / "IMG.CR3", false));
    const std::string name = copies.back()->path().filename().string();
    EXPECT_TRUE(detail::is_temp_name(name)) << name;
    EXPECT_LE(name.size(), 40u);
    names.insert(copies.back()->path());
  }
  EXPECT_EQ(names.size(), 20u);
  copies.clear();
  EXPECT_TRUE(fs::is_empty(dir.path())) << "an unpublished copy is removed";
}

TEST(TempCopy, PublishingNeverReplacesAFileAlreadyThere) {
  TempDir dir;
  write_file(dir / "IMG.CR3", "the other run's photo");
  TempCopy temp(dir.path(), dir / "IMG.CR3", false);
  write_into(temp, "ours");
  // A refused publish returns false and leaves the temporary file intact, so the same object can
  // be tried again under the next name.
  EXPECT_FALSE(temp.publish(dir / "IMG.CR3"));
  EXPECT_EQ(read_file(dir / "IMG.CR3"), "the other run's photo");
  EXPECT_TRUE(temp.publish(dir / "IMG_1.CR3"));
  EXPECT_EQ(read_file(dir / "IMG_1.CR3"), "ours");
  // `temp` is still alive here, yet its temporary name is already gone: publishing leaves only the
  // final name.
  EXPECT_THAT(folder_listing(dir.path()), UnorderedElementsAre("IMG.CR3", "IMG_1.CR3"));
}

// The copy's name may have been taken over (a sweep by mistake, a user):
// whatever is under it now is not this attempt's to delete.
TEST(TempCopy, NeverDeletesAFileItDidNotCreate) {
  TempDir dir;
  fs::path name;
  {
    TempCopy temp(dir.path(), dir / "IMG.CR3", false);
    name = temp.path();
    // The path stays the same but another file now stands behind it. The destructor therefore
    // cannot go by the name alone when it decides whether to delete.
    fs::remove(name);
    write_file(name, "someone else's");
  }
  EXPECT_EQ(read_file(name), "someone else's");
}

TEST(TempCopy, IsLockedForAsLongAsItLives) {
  TempDir dir;
  auto temp = std::make_unique<TempCopy>(dir.path(), dir / "IMG.CR3", false);
  // flock belongs to the open file description, so a second open conflicts with the TempCopy's
  // lock even within one process. LOCK_NB makes the attempt fail at once instead of waiting.
  const int other = ::open(temp->path().c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  sweep_temp_files(dir.path());
  EXPECT_TRUE(fs::exists(temp->path())) << "a live attempt's file is kept";
  temp.reset();
  ::close(other);
}

TEST(SweepTempFiles, RemovesUnlockedRegularTemporaryFilesOnly) {
  TempDir dir;
  write_file(dir / ".quenlix-dead-1-00000000.tmp", "left by a crash");
  write_file(dir / ".quenlix-0123456789abcdef.tmp", "left by an older version");
  write_file(dir / "IMG_0001.CR3", "a photo");
  write_file(dir / ".hidden.tmp", "not ours");
  write_file(dir / "target", "linked to");
  // The name matches but the entry is a link, so both it and its target must survive. The folder
  // below is kept for the same reason: it is not a regular file.
  fs::create_symlink(dir / "target", dir / ".quenlix-link.tmp");
  fs::create_directories(dir / ".quenlix-folder.tmp");
  write_file(dir / ".quenlix-held.tmp", "a live run's");
  const int held = ::open((dir / ".quenlix-held.tmp").c_str(), O_RDONLY);
  // This lock plays the live run and must last through the sweep, since closing `held` releases
  // it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  sweep_temp_files(dir.path());
  ::close(held);
  // Of eight entries only the two unlocked regular files with matching names are gone.
  EXPECT_THAT(folder_listing(dir.path()), UnorderedElementsAre("IMG_0001.CR3", ".hidden.tmp", "target",
                                                               ".quenlix-link.tmp", ".quenlix-folder.tmp",
                                                               ".quenlix-held.tmp"));
}

TEST(SyncFolder, NamesTheFolderThatCannotBeSynced) {
  TempDir dir;
  EXPECT_NO_THROW(sync_folder(dir.path()));
  try {
    sync_folder(dir / "gone");
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), dir / "gone");
  }
}

}  // namespace
}  // namespace quenlix
