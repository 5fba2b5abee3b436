// Whether the disk a destination lives on is there, with a fake volume root
// and a fake mount table.

#include "core/card/volume_check.h"

#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

struct VolumeCase {
  const char* what;
  const char* dest;    // under the test folder
  const char* volume;  // the volume folder reported unmounted; nullptr: none
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.what; }

class UnmountedVolume : public ::testing::TestWithParam<VolumeCase> {};

// Roots as on Linux: /media/<user>, /run/media/<user>, then /media itself.
// MI DISCO and EOS_DIGITAL are mounted; RESPALDO's folder is there but its
// disk is not.
TEST_P(UnmountedVolume, NamesTheVolumeFolderThatIsNoMountPoint) {
  TempDir dir;
  const std::vector<fs::path> roots = {dir / "media/ana", dir / "run/media/ana", dir / "media"};
  fs::create_directories(dir / "media/ana/MI DISCO/Fotos");
  fs::create_directories(dir / "media/ana/RESPALDO");
  write_file(dir / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "81 22 8:17 / " + (dir / "media/ana/MI\\040DISCO").string() +
                                    " rw - exfat /dev/sdb1 rw\n"
                                "82 22 8:18 / " + (dir / "run/media/ana/EOS_DIGITAL").string() +
                                    " rw - vfat /dev/sdc1 rw\n");
  const auto volume = unmounted_volume(dir / GetParam().dest, roots, dir / "mountinfo");
  if (GetParam().volume)
    EXPECT_EQ(volume, dir / GetParam().volume);
  else
    EXPECT_EQ(volume, std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "media/ana/RESPALDO/Fotos")) << "nothing is made";
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, UnmountedVolume,
    ::testing::Values(VolumeCase{"on a mounted disk", "media/ana/MI DISCO/Fotos", nullptr},
                      VolumeCase{"on a mounted disk, not made yet", "media/ana/MI DISCO/Nuevo/2026", nullptr},
                      VolumeCase{"on a mounted disk under the second root", "run/media/ana/EOS_DIGITAL/x", nullptr},
                      VolumeCase{"the folder of an unplugged disk", "media/ana/RESPALDO/Fotos", "media/ana/RESPALDO"},
                      VolumeCase{"no folder at all", "run/media/ana/OTRO/Fotos", "run/media/ana/OTRO"},
                      VolumeCase{"the volume folder itself", "media/ana/RESPALDO", "media/ana/RESPALDO"},
                      VolumeCase{"under the plain root", "media/DISCO/Fotos", "media/DISCO"},
                      VolumeCase{"a volume root itself", "media/ana", nullptr},
                      VolumeCase{"under no root", "home/ana/Fotos", nullptr},
                      VolumeCase{"a root's name as a prefix only", "media/anabel/Fotos", "media/anabel"}),
    test::NamedByWhat());

}  // namespace
}  // namespace quenlix
