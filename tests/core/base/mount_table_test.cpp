// The mount table: parsing /proc/self/mountinfo's text, and the mount at a
// folder.

#include "core/base/mount_table.h"

#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Lines as the kernel writes them: optional fields before the "-", and a
// space, tab, newline or backslash in a field as an octal escape.
constexpr std::string_view TABLE =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "40 22 0:33 / /run/user/1000 rw,nosuid,nodev shared:2 master:1 - tmpfs tmpfs rw,size=1635552k\n"
    "81 22 8:17 / /media/ana/MI\\040DISCO rw,nosuid,nodev,relatime shared:3 - exfat /dev/sdb1 rw,fmask=0022\n"
    "82 22 8:33 / /media/ana/tab\\011new\\012back\\134slash rw - vfat /dev/sdc1 rw\n"
    "83 22 0:50 / /mnt/share rw - cifs //server/fotos\\040viejas rw\n"
    "not a mount line\n"
    "84 22 8:49 / relative rw - ext4 /dev/sdd1 rw\n"
    "85 22 8:49 / /no/dash rw shared:4 ext4 /dev/sdd1 rw\n"
    "86 22 8:65 / /media/ana/EOS_DIGITAL rw - vfat /dev/sde1 rw";  // the last line has no line break

// Nine lines go in and six mounts come out. The line without fields, the one whose mount point is
// relative and the one without a dash are dropped, and the lines after them are still read. The
// last line counts although no line break ends it.
TEST(MountTable, ParsesEveryMountLineAndUndoesItsEscapes) {
  const std::vector<Mount> mounts = parse_mountinfo(TABLE);
  // One list per column, so that a failure shows which field was taken from the wrong place: the
  // point stands before the dash, the type and then the source after it.
  std::vector<std::string> points, sources, types;
  for (const Mount& m : mounts) {
    points.push_back(m.point.string());
    sources.push_back(m.source);
    types.push_back(m.type);
  }
  EXPECT_THAT(points, ::testing::ElementsAre("/", "/run/user/1000", "/media/ana/MI DISCO",
                                             "/media/ana/tab\tnew\nback\\slash", "/mnt/share",
                                             "/media/ana/EOS_DIGITAL"));
  EXPECT_THAT(sources, ::testing::ElementsAre("/dev/sda1", "tmpfs", "/dev/sdb1", "/dev/sdc1", "//server/fotos viejas",
                                              "/dev/sde1"));
  EXPECT_THAT(types, ::testing::ElementsAre("ext4", "tmpfs", "exfat", "vfat", "cifs", "vfat"));
}

// Each text fails at a different point: "a b c d /x f - " has an absolute mount point and a dash
// but no type or source after it, and the last text ends inside an escape.
TEST(MountTable, TakesNothingFromGarbage) {
  for (const std::string_view text : {"", "\n\n", "1 2 3", "- - - - - - -", "a b c d /x f - ", "\\040\\0"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT(parse_mountinfo(text), ::testing::IsEmpty());
  }
}

TEST(MountTable, FindsTheMountAtAFolderByItsPathOrItsRealPath) {
  TempDir dir;
  fs::create_directories(dir / "media/ana/MI DISCO");
  fs::create_symlink(dir / "media/ana/MI DISCO", dir / "acceso");
  // The table needs the space as \040, since a bare space would end the field at "MI".
  const std::string escaped = (dir / "media/ana/MI\\040DISCO").string();
  write_file(dir / "mountinfo", "81 22 8:17 / " + escaped + " rw - exfat /dev/sdb1 rw\n");
  const std::vector<Mount> mounts = read_mounts(dir / "mountinfo");
  ASSERT_EQ(mounts.size(), 1u);

  // Four spellings of one folder: as mounted, with a trailing slash, through "." and through a
  // symlink. The table holds only the first.
  for (const fs::path& folder : {dir / "media/ana/MI DISCO", dir / "media/ana/MI DISCO/", dir / "media/ana/./MI DISCO",
                                 dir / "acceso"}) {
    SCOPED_TRACE(folder);
    const auto mount = mount_at(folder, mounts);
    // Asserted, because the next line reads through the optional.
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->source, "/dev/sdb1");
    EXPECT_TRUE(is_mount_point(folder, dir / "mountinfo"));
  }
  // Being above or below a mount is not enough: the parent folder and a folder inside the disk
  // both give no mount.
  EXPECT_FALSE(mount_at(dir / "media/ana", mounts).has_value());
  EXPECT_FALSE(is_mount_point(dir / "media/ana/MI DISCO/DCIM", dir / "mountinfo"));
  EXPECT_FALSE(is_mount_point(dir / "media/ana/MI DISCO", dir / "no such table")) << "an unreadable table holds nothing";
}

// The real table of the machine the tests run on: its root is mounted.
TEST(MountTable, TheSystemsRootIsAMountPoint) {
  // Without a table argument both functions read the system's own.
  EXPECT_TRUE(is_mount_point("/"));
  EXPECT_FALSE(read_mounts().empty());
}

}  // namespace
}  // namespace quenlix
