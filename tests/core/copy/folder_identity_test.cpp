// Whether two paths are one folder, or one holds the other, as the disk has
// them.

#include "core/copy/folder_identity.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct OverlapCase {
  const char* what;
  // Both paths are relative to the test's temporary folder, and either may name something that
  // does not exist there.
  const char* a;
  const char* b;
  bool overlap;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.what; }

class FoldersOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(FoldersOverlap, ComparesTheFoldersTheDiskHas) {
  TempDir dir;
  fs::create_directories(dir / "archivo/2026");
  fs::create_directories(dir / "archivo2");
  fs::create_directories(dir / "lejos/fotos");
  fs::create_symlink(dir / "archivo", dir / "enlace");
  // This link sits beside `lejos` but leads to a folder inside it. Its parent as written therefore
  // differs from its parent on the disk.
  fs::create_symlink(dir / "lejos/fotos", dir / "atajo");
  EXPECT_EQ(folders_overlap(dir / GetParam().a, dir / GetParam().b), GetParam().overlap);
  // Overlap has no direction, so swapping the arguments must not change the answer. This also
  // tries each "inside" case with the outer folder on either side.
  EXPECT_EQ(folders_overlap(dir / GetParam().b, dir / GetParam().a), GetParam().overlap);
}

// Neither `nuevo` nor `archivo/copia` is created, so those answers must rest on the part of the
// path that exists plus the names after it. `archivo` and `archivo2` share a textual prefix, which
// a plain string comparison would take for containment.
INSTANTIATE_TEST_SUITE_P(
    Folders, FoldersOverlap,
    ::testing::Values(OverlapCase{"the same folder", "archivo", "archivo", true},
                      OverlapCase{"a trailing slash", "archivo/", "archivo", true},
                      OverlapCase{"a folder inside", "archivo", "archivo/2026", true},
                      OverlapCase{"a new folder inside", "archivo", "archivo/copia/nueva", true},
                      OverlapCase{"the same folder through a link", "enlace", "archivo", true},
                      OverlapCase{"inside through a link", "enlace/2026", "archivo", true},
                      OverlapCase{"a link into a folder's depths", "atajo", "lejos", true},
                      OverlapCase{"dot dot", "archivo/2026/..", "archivo", true},
                      OverlapCase{"a new folder and one inside it", "nuevo/a", "nuevo/a/b", true},
                      OverlapCase{"a sibling with a longer name", "archivo", "archivo2", false},
                      OverlapCase{"a new sibling", "archivo", "otro", false},
                      OverlapCase{"two new siblings in a new folder", "nuevo/a", "nuevo/b", false},
                      OverlapCase{"a link beside the folder", "atajo", "archivo", false}));

// The archive mounted a second time elsewhere (a bind mount; macOS's
// /System/Volumes/Data and a disk mounted twice are alike): one folder by
// another path. Mounted in a child of its own, as root alone can.
TEST(FoldersOverlapMounted, ABindMountOfTheArchiveIsTheArchive) {
  TempDir dir;
  fs::create_directories(dir / "archivo/2026");
  fs::create_directories(dir / "montado");
  fs::create_directories(dir / "otro");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: the child first gets a mount namespace of its own, then makes every mount
    // in it private, so that the bind mount cannot spread back to the parent's namespace. The
    // mount disappears with the child. Status 2 means the setup was refused, which is kept apart
    // from a wrong answer.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((dir / "archivo").c_str(), (dir / "montado").c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(2);
    // A failed expectation in the child would not reach the parent's test run, so the answers are
    // joined into one exit status: 0 for right, 1 for wrong. Leaving by _exit also skips the
    // destructor of `dir`, whose folder the parent still owns.
    const bool seen = folders_overlap(dir / "montado", dir / "archivo") &&
                      folders_overlap(dir / "archivo", dir / "montado/2026/nueva") &&
                      folders_overlap(dir / "montado/2026", dir / "archivo") && same_folder(dir / "montado", dir / "archivo") &&
                      !folders_overlap(dir / "montado", dir / "otro");
    ::_exit(seen ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal must fail
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot bind-mount a folder here (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the bind mount was taken for another folder";
}

}  // namespace
}  // namespace quenlix
