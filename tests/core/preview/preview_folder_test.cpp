/*
 * Checks the life of a PreviewFolder and the clean-up of folders whose owners are gone. A living
 * owner is known by the lock it holds on a file inside its folder, and its destructor removes the
 * folder with all its contents. The clean-up goes by name, lock and age, and must leave other
 * names, plain files and links alone.
 */
#include "core/preview/preview_folder.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;

TEST(PreviewFolder, IsMadeUnderTheRootLockedAndRemovedWithEverythingInIt) {
  test::TempDir root;
  fs::path made;
  {
    PreviewFolder folder(root.path());
    ASSERT_FALSE(folder.error());
    made = folder.path();
    EXPECT_EQ(made.parent_path(), root.path());
    EXPECT_TRUE(made.filename().string().starts_with(PREVIEW_FOLDER_PREFIX));
    // An flock lock belongs to the open file, not to the process, so a second open in this same
    // process is refused like one from a stranger.
    const int fd = ::open((made / PREVIEW_FOLDER_LOCK).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the owner holds the lock";
    ::close(fd);
    fs::create_directory(made / "exiftool_0");
    test::write_file(made / "exiftool_0" / "value.bin", "x");
    test::write_file(made / "0123456789abcdef0123.jpg", "x");
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(PreviewFolder, ThatCannotBeMadeSaysWhyAndLeavesNothing) {
  PreviewFolder folder("/nonexistent/quenlix/tmp");
  EXPECT_TRUE(folder.path().empty());
  ASSERT_TRUE(folder.error());
  EXPECT_NE(folder.error()->find("No such file or directory"), std::string::npos) << *folder.error();
}

TEST(AbandonedPreviewFolders, OnlyThoseNoLivingOwnerHoldsAreRemoved) {
  test::TempDir root;
  const PreviewFolder living(root.path());
  const auto folder = [&](const std::string& name, bool with_lock_file, bool old) {
    const fs::path dir = root / name;
    fs::create_directory(dir);
    test::write_file(dir / "cached.jpg", "x");
    if (with_lock_file) test::write_file(dir / PREVIEW_FOLDER_LOCK, "");
    // This comes last because creating files in the folder sets its time to now again.
    if (old) fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(2));
    return dir;
  };
  const fs::path crashed = folder("ingesta_previews_crashed", true, false);
  const fs::path older_version = folder("ingesta_previews_older", false, true);
  const fs::path in_the_making = folder("ingesta_previews_making", false, false);
  const fs::path other = folder("other_previews_x", true, true);
  test::write_file(root / "ingesta_previews_file", "not a folder");
  fs::create_directory_symlink(other, root / "ingesta_previews_link");

  // The two are the folder whose lock file nobody holds and the two-hour-old one without a lock
  // file. A fresh one without it stays, since its owner may not have locked it yet.
  EXPECT_EQ(remove_abandoned_preview_folders(root.path()), 2);
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_FALSE(fs::exists(older_version));
  EXPECT_TRUE(fs::exists(living.path() / PREVIEW_FOLDER_LOCK));
  EXPECT_TRUE(fs::exists(in_the_making));
  EXPECT_TRUE(fs::exists(other / "cached.jpg"));
  EXPECT_TRUE(fs::exists(root / "ingesta_previews_file"));
  EXPECT_EQ(remove_abandoned_preview_folders("/nonexistent/quenlix/tmp"), 0);
}

}  // namespace
}  // namespace quenlix
