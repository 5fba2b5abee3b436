/*
 * Checks where exiftool_path finds the program: the vendored file below the base folder comes
 * first, then the PATH, and otherwise nothing is returned. FakeExiftool and NoExiftool set up the
 * PATH side, and a temporary base folder holds the vendored side. A vendored file without execute
 * permission is made executable, and when that is refused the PATH is used instead.
 */
#include "core/exiftool.h"

#include "tests/support/fake_exiftool.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using testing::FakeExiftool;
using testing::NoExiftool;
using testing::TempDir;
using testing::write_file;

fs::path vendored_in(const fs::path& base) { return base / "vendor/exiftool/exiftool"; }

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions(); }

TEST(ExiftoolPath, PrefersTheVendoredProgramOverThePath) {
  FakeExiftool on_path("exit 0");
  TempDir base;
  write_file(vendored_in(base.path()), "#!/bin/sh\n");
  fs::permissions(vendored_in(base.path()), fs::perms(0755));
  EXPECT_EQ(exiftool_path(base.path()), vendored_in(base.path()));
}

TEST(ExiftoolPath, MakesANonExecutableVendoredProgramExecutable) {
  // With no program on the PATH, the answer can only come from the vendored file.
  NoExiftool none;
  TempDir base;
  write_file(vendored_in(base.path()), "#!/bin/sh\n");
  fs::permissions(vendored_in(base.path()), fs::perms(0644));
  EXPECT_EQ(exiftool_path(base.path()), vendored_in(base.path()));
  // The lookup changes the file on disk: 0644 has become 0755, not just for this call.
  EXPECT_EQ(mode_of(vendored_in(base.path())), fs::perms(0755));
}

TEST(ExiftoolPath, FallsBackToThePathWithoutAVendoredFile) {
  FakeExiftool on_path("exit 0");
  TempDir base;
  // Folders normally carry execute bits too, so a check of permissions alone would accept this
  // one.
  fs::create_directories(vendored_in(base.path()));  // a folder of that name is no program
  EXPECT_EQ(exiftool_path(base.path()), on_path.program());
  EXPECT_EQ(exiftool_path(base / "missing"), on_path.program());
}

TEST(ExiftoolPath, GivesNothingWhenThereIsNoProgramAnywhere) {
  NoExiftool none;
  TempDir base;
  EXPECT_EQ(exiftool_path(base.path()), std::nullopt);
}

TEST(ExiftoolPath, SkipsANonExecutableProgramOnThePath) {
  FakeExiftool executable("exit 0");
  TempDir earlier;
  write_file(earlier / "exiftool", "#!/bin/sh\n");
  fs::permissions(earlier / "exiftool", fs::perms(0644));
  // The value is copied into a string because setenv may invalidate the pointer getenv returned.
  // It is put back before the expectation, so a failure cannot leave the changed PATH to later
  // tests.
  const std::string path_env = std::getenv("PATH");
  ::setenv("PATH", (earlier.path().string() + ":" + path_env).c_str(), 1);
  TempDir base;
  const auto found = exiftool_path(base.path());
  ::setenv("PATH", path_env.c_str(), 1);
  EXPECT_EQ(found, executable.program());
}

TEST(ExiftoolPath, UsesThePathWhenTheVendoredProgramCannotBeMadeExecutable) {
  // Only the owner (or root) may change a file's mode, so a user who does not
  // own the non-executable vendored file falls back to the PATH.
  FakeExiftool on_path("exit 0");
  TempDir base;
  write_file(vendored_in(base.path()), "#!/bin/sh\n");
  fs::permissions(vendored_in(base.path()), fs::perms(0644));
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the check to a user who does not own the file";
  // The child below runs as another user and must be able to pass through both trees. Otherwise it
  // could not reach the files, and the test would not be about the refused mode change.
  for (const fs::path& dir : {base.path(), on_path.dir()}) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms(0755));
    fs::permissions(dir, fs::perms(0755));
  }
  fs::permissions(on_path.program(), fs::perms(0755));
  // Giving up root cannot be undone within a process, so a child does it and the parent keeps its
  // rights for the remaining checks and the cleanup.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first, since after setuid the process may no longer change it.
    // Status 2 marks a failed switch and 1 a wrong path.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(exiftool_path(base.path()) == on_path.program() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << WEXITSTATUS(status);
  // The unchanged mode shows that the child really was refused, and did not pick the PATH for some
  // other reason after changing the file.
  EXPECT_EQ(mode_of(vendored_in(base.path())), fs::perms(0644));
}

}  // namespace
}  // namespace quenlix
