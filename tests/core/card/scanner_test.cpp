/*
 * Builds small folder trees in temporary folders and follows the way from a mounted volume to a
 * dated photo list: detect_cards picks the volumes, find_photo_files walks one of them, and
 * scan_fast reads size and time for the paths found. A walk follows the file system's own listing
 * order, so most results are compared without order, except where the order is the point. Failures
 * are made either by removing permissions and checking in a child process without root rights, or
 * by passing in a reader that fails on one chosen folder.
 */
#include "core/card/scanner.h"

#include "tests/support/failing_folder_reader.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using test::FailingFolderReader;
using test::set_mtime;
using test::TempDir;
using test::write_file;

// Bare names are enough where the folder does not matter, and they keep the messages of failing
// tests short.
std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(p.filename().string());
  return names;
}

std::vector<std::string> names_of(const std::vector<PhotoFile>& photos) {
  std::vector<std::string> names;
  for (const auto& p : photos) names.push_back(p.path.filename().string());
  return names;
}

// Runs `check` in a child process without root rights (root lists any
// folder), and gives whether it returned true.
bool holds_without_root(const std::function<bool()>& check) {
  // A process that has given up root for good cannot take it back, so this happens in a child and
  // the other tests keep their rights. Failed EXPECTs in the child would not reach the parent's
  // test result, which is why the check returns a bool.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // If either call fails, exit code 2 makes the whole check count as not held. The child leaves
    // through _exit so that it does not run the parent's exit handlers or flush its buffered
    // output a second time.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with code 0 counts, so a child killed by a signal also gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// --- detect_cards -----------------------------------------------------------

TEST(DetectCards, KeepsEntriesWithADcimFolderSortedByCodePoint) {
  TempDir volumes;
  fs::create_directories(volumes / "b_card/DCIM");
  fs::create_directories(volumes / "B_CARD/DCIM");
  fs::create_directories(volumes / ".hidden/DCIM");
  fs::create_directories(volumes / "Macintosh HD/Users");
  write_file(volumes / "FileNotFolder/DCIM", "a file named DCIM is no card");
  fs::create_directories(volumes / "elsewhere/DCIM");
  fs::create_directory_symlink(volumes / "elsewhere", volumes / "Linked");
  fs::create_directories(volumes / "LinkedDcim");
  // Only the DCIM inside is a link here, while the volume is a folder of its own. It is therefore
  // listed although it shares its photos with "elsewhere": duplicates are told by the volume, not
  // by its DCIM.
  fs::create_directory_symlink(volumes / "elsewhere/DCIM", volumes / "LinkedDcim/DCIM");
  write_file(volumes / "plain-file", "x");

  // "Linked" is "elsewhere" itself, so that volume is listed once, by the
  // name that comes first.
  EXPECT_THAT(detect_cards({volumes.path()}),
              ElementsAre(volumes / ".hidden", volumes / "B_CARD", volumes / "Linked", volumes / "LinkedDcim",
                          volumes / "b_card"));
}

// Laid out as a desktop mounts removable media: /media/<user>/<volume>,
// /run/media/<user>/<volume>, and volumes straight under /media.
TEST(DetectCards, LooksThroughEveryRootInOrderAndListsEachVolumeOnce) {
  TempDir dir;
  const fs::path user_media = dir / "media/ana", run_media = dir / "run/media/ana", media = dir / "media";
  fs::create_directories(user_media / "EOS_DIGITAL/DCIM/100CANON");
  fs::create_directories(user_media / "NIKON D850/DCIM");
  fs::create_directories(user_media / "USB STICK/Documents");
  fs::create_directories(run_media / "A_SONY/DCIM");
  // The same card seen through another root. It keeps the path under which it was found first.
  fs::create_directory_symlink(user_media / "EOS_DIGITAL", run_media / "also-eos");
  fs::create_directories(media / "cdrom");

  // The missing root is passed over, /media adds nothing because neither "ana" nor "cdrom" has a
  // DCIM of its own, and the repeated first root only finds volumes already listed.
  EXPECT_THAT(detect_cards({user_media, dir / "run/media/nobody", run_media, media, user_media}),
              ElementsAre(user_media / "EOS_DIGITAL", user_media / "NIKON D850", run_media / "A_SONY"));
}

TEST(DetectCards, MissingOrNonFolderRootGivesNoCards) {
  TempDir dir;
  EXPECT_THAT(detect_cards({dir / "Volumes"}), IsEmpty());
  write_file(dir / "file", "x");
  EXPECT_THAT(detect_cards({dir / "file"}), IsEmpty());
  EXPECT_THAT(detect_cards({}), IsEmpty());
}

// An unreadable root must not end the search, so it is put first and the card in the root after it
// still has to be found.
TEST(DetectCards, ARootThatCannotBeListedIsPassedOver) {
  TempDir dir;
  fs::create_directories(dir / "locked/CARD_A/DCIM");
  fs::create_directories(dir / "open/CARD_B/DCIM");
  // The child may run as another user, who needs access to each folder on the way to CARD_B.
  // Without it the check would fail for the wrong reason.
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(dir / "open", fs::perms::all, fs::perm_options::add);
  fs::permissions(dir / "open/CARD_B", fs::perms::all, fs::perm_options::add);
  fs::permissions(dir / "locked", fs::perms::none);
  EXPECT_TRUE(holds_without_root([&] {
    return detect_cards({dir / "locked", dir / "open"}) == std::vector<fs::path>{dir / "open/CARD_B"};
  }));
}

TEST(DetectCards, DefaultRootsAreThePlatformsMountFolders) {
#ifdef __APPLE__
  EXPECT_THAT(default_volume_roots(), ElementsAre("/Volumes"));
#else
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  // The name is copied because getpwuid returns a pointer to storage that later calls may
  // overwrite.
  const std::string name = user->pw_name;
  // Besides the two folders of the user, /media itself is searched, for volumes mounted straight
  // under it. The order matters, since a volume reached twice keeps its first path.
  EXPECT_THAT(default_volume_roots(), ElementsAre("/media/" + name, "/run/media/" + name, "/media"));
#endif
}

// --- find_photo_files --------------------------------------------------------

TEST(FindPhotoFiles, OnlyLooksUnderDcimWhenThereIsOne) {
  TempDir card;
  write_file(card / "DCIM/100CANON/IMG_0001.CR3", "raw");
  write_file(card / "PRIVATE/M4ROOT/THMBNL/C0001.JPG", "jpeg");
  write_file(card / "loose.jpg", "jpeg");
  EXPECT_THAT(find_photo_files(card.path()), ElementsAre(card / "DCIM/100CANON/IMG_0001.CR3"));
}

TEST(FindPhotoFiles, SearchesTheWholeSourceWithoutDcim) {
  TempDir source;
  write_file(source / "loose.jpg", "jpeg");
  write_file(source / "PRIVATE/a.JPG", "jpeg");
  write_file(source / "dcim/b.nef", "raw");  // only the exact name DCIM narrows the walk
  EXPECT_THAT(find_photo_files(source.path()),
              UnorderedElementsAre(source / "loose.jpg", source / "PRIVATE/a.JPG", source / "dcim/b.nef"));
}

// Videos are never copied, so a walk adds them up for the copy run to name:
// under DCIM and, on a card, under PRIVATE where some cameras keep their
// clips; hidden files and ignored folders count no more than for photos.
TEST(FindPhotoFiles, AddsUpTheVideosOfTheCardBesideItsPhotos) {
  TempDir card;
  write_file(card / "DCIM/100CANON/IMG_0001.CR3", "raw");
  // The sizes differ so that the sum shows which files were counted: 1000 + 20 + 300 = 1320. The
  // contents of the other files would change that total if they were taken in.
  write_file(card / "DCIM/100CANON/MVI_0002.MOV", std::string(1000, 'v'));
  write_file(card / "DCIM/100CANON/clip.mp4", std::string(20, 'v'));
  write_file(card / "DCIM/100CANON/._MVI_0002.MOV", "resource fork");
  write_file(card / "DCIM/MISC/M0001.MTS", "ignored folder");
  write_file(card / "DCIM/100CANON/IMG_0001.XMP", "no video");
  write_file(card / "PRIVATE/M4ROOT/CLIP/C0001.MP4", std::string(300, 'v'));
  // PRIVATE is searched for videos only. The JPEG there must not turn up among the photos.
  write_file(card / "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", "a clip's thumbnail, no photo");
  write_file(card / "loose.mov", "outside the card's folders");
  CardVideos videos;
  EXPECT_THAT(find_photo_files(card.path(), nullptr, system_folder_reader(), &videos),
              ElementsAre(card / "DCIM/100CANON/IMG_0001.CR3"));
  EXPECT_EQ(videos.count, 3);
  EXPECT_EQ(videos.bytes, 1320);

  TempDir folder;  // no card: the whole folder, and no PRIVATE of its own
  write_file(folder / "a.jpg", "jpeg");
  // Without a DCIM the walk covers this folder anyway. A second search of PRIVATE would count the
  // clip twice and give 2 and 14.
  write_file(folder / "PRIVATE/b.MOV", std::string(7, 'v'));
  CardVideos in_folder;
  EXPECT_THAT(find_photo_files(folder.path(), nullptr, system_folder_reader(), &in_folder), ElementsAre(folder / "a.jpg"));
  EXPECT_EQ(in_folder.count, 1);
  EXPECT_EQ(in_folder.bytes, 7);
}

struct NameCase {
  const char* name;
  bool found;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name << (c.found ? " found" : " not found"); }

class PhotoName : public ::testing::TestWithParam<NameCase> {};

// Each name is alone in its folder, so the result is either exactly that file or nothing.
TEST_P(PhotoName, IsFoundOnlyWithAPhotoExtensionAndNoLeadingDot) {
  TempDir source;
  write_file(source / GetParam().name, "x");
  const auto found = find_photo_files(source.path());
  if (GetParam().found)
    EXPECT_THAT(found, ElementsAre(source / GetParam().name));
  else
    EXPECT_THAT(found, IsEmpty());
}

// Only the last extension decides, in any case: x.xmp.jpg is a photo and IMG_0007.jpg.xmp is not.
// A leading dot rules a name out even with a photo extension, as in ._IMG_0001.CR3, and "jpg"
// alone has no extension.
INSTANTIATE_TEST_SUITE_P(
    Names, PhotoName,
    ::testing::Values(NameCase{"IMG_0001.CR3", true}, NameCase{"img_0002.cr3", true}, NameCase{"DSC_0003.Nef", true},
                      NameCase{"a.3FR", true}, NameCase{"a.ARW", true}, NameCase{"a.CR2", true},
                      NameCase{"a.CRW", true}, NameCase{"a.DNG", true}, NameCase{"a.FFF", true},
                      NameCase{"a.NRW", true}, NameCase{"a.ORF", true}, NameCase{"a.PEF", true},
                      NameCase{"a.RAF", true}, NameCase{"a.RW2", true}, NameCase{"a.SR2", true},
                      NameCase{"a.SRF", true}, NameCase{"a.jpg", true}, NameCase{"a.JPEG", true},
                      NameCase{"a.heic", true}, NameCase{"a.HEIF", true}, NameCase{"x.xmp.jpg", true},
                      NameCase{"IMG_0004", false}, NameCase{"IMG_0005.XMP", false},
                      NameCase{"MVI_0006.MOV", false}, NameCase{"IMG_0007.jpg.xmp", false},
                      NameCase{"._IMG_0001.CR3", false}, NameCase{".jpg", false}, NameCase{"jpg", false},
                      NameCase{"a.jpegg", false}, NameCase{"a.tif", false}));

// Skipping a folder drops its whole subtree, as the file in deep/MISC/sub shows. Hidden folders
// are skipped by their leading dot, so .thumbs needs no entry in a list of names.
TEST(FindPhotoFiles, NeverEntersIgnoredOrHiddenFoldersAtAnyDepth) {
  TempDir card;
  write_file(card / "DCIM/100CANON/IMG_1.JPG", "x");
  write_file(card / "DCIM/MISC/IMG_2.JPG", "x");
  write_file(card / "DCIM/100CANON/.Trashes/IMG_3.JPG", "x");
  write_file(card / "DCIM/100CANON/deep/.fseventsd/IMG_4.JPG", "x");
  write_file(card / "DCIM/.Spotlight-V100/IMG_5.JPG", "x");
  write_file(card / "DCIM/100CANON/.thumbs/IMG_6.JPG", "x");
  write_file(card / "DCIM/100CANON/deep/MISC/sub/IMG_7.JPG", "x");
  write_file(card / "DCIM/misc/IMG_8.JPG", "x");  // names compare case-sensitively
  EXPECT_THAT(names_of(find_photo_files(card.path())), UnorderedElementsAre("IMG_1.JPG", "IMG_8.JPG"));
}

// The rules for skipping apply to folders met during the walk, not to the one the caller asked
// for.
TEST(FindPhotoFiles, SearchesTheStartingFolderWhateverItsName) {
  TempDir dir;
  write_file(dir / "MISC/IMG_1.JPG", "x");
  write_file(dir / ".hidden/IMG_2.JPG", "x");
  EXPECT_THAT(find_photo_files(dir / "MISC"), ElementsAre(dir / "MISC/IMG_1.JPG"));
  EXPECT_THAT(find_photo_files(dir / ".hidden"), ElementsAre(dir / ".hidden/IMG_2.JPG"));
}

TEST(FindPhotoFiles, TakesEachFoldersOwnFilesBeforeItsSubfoldersDepthFirst) {
  TempDir card;
  for (const char* folder : {"A", "B", "C"}) {
    for (const char* sub : {"x", "y"}) write_file(card / "DCIM" / folder / sub / "IMG.JPG", "x");
    write_file(card / "DCIM" / folder / "top1.JPG", "x");
    write_file(card / "DCIM" / folder / "top2.JPG", "x");
  }
  write_file(card / "DCIM/root.JPG", "x");

  // The listing order of the file system, as readdir gives it.
  auto listing = [](const fs::path& dir, bool folders) {
    // Called twice per folder, once for files and once for subfolders, which gives the order
    // expected of the walk while keeping the system's order within each kind.
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_directory() == folders) out.push_back(e.path());
    return out;
  };
  std::vector<fs::path> expected;
  // A std::function captured by reference, because a lambda cannot call itself by name.
  std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
    for (const auto& f : listing(dir, false)) expected.push_back(f);
    for (const auto& d : listing(dir, true)) walk(d);
  };
  walk(card / "DCIM");
  // Compares the full sequence. The tree is not changed between the two walks, so both meet the
  // entries in the same order.
  EXPECT_EQ(find_photo_files(card.path()), expected);
}

// A link counts only when it ends at a regular file: one to a pipe would
// block the copy for ever, one to /dev/zero would fill the archive's disk.
TEST(FindPhotoFiles, TakesALinkOnlyWhenItPointsAtARegularFile) {
  TempDir dir;
  write_file(dir / "outside/elsewhere.jpg", "x");
  write_file(dir / "source/real.jpg", "x");
  ASSERT_EQ(::mkfifo((dir / "outside/pipe").c_str(), 0600), 0);
  // Links to folders are not entered. Otherwise elsewhere.jpg would appear a second time under
  // linked-folder.
  fs::create_directory_symlink(dir / "outside", dir / "source/linked-folder");
  fs::create_symlink(dir / "outside/elsewhere.jpg", dir / "source/link.jpg");
  // A chain of links is followed to its end, and both links are listed under their own paths
  // although they lead to the same file.
  fs::create_symlink(dir / "source/link.jpg", dir / "source/link-to-link.jpg");
  fs::create_directory_symlink(dir / "outside", dir / "source/folder-named.jpg");
  // Opening a pipe for reading waits for a writer, so a walk that opened files to judge them would
  // hang on this entry.
  fs::create_symlink(dir / "outside/pipe", dir / "source/pipe.jpg");
  fs::create_symlink("/dev/zero", dir / "source/zero.jpg");
  fs::create_symlink(dir / "nowhere.jpg", dir / "source/dangling.jpg");
  fs::create_symlink(dir / "source/pipe.jpg", dir / "source/link-to-pipe.jpg");
  EXPECT_THAT(find_photo_files(dir / "source"), UnorderedElementsAre(dir / "source/real.jpg", dir / "source/link.jpg",
                                                                     dir / "source/link-to-link.jpg"));
}

// Spaces, quotes, a line break, a backslash and letters beyond ASCII must pass through unchanged.
// The final scan_fast shows that the returned paths still lead to the files, since a path altered
// on the way could not be read and would be dropped.
TEST(FindPhotoFiles, KeepsOddNamesExactly) {
  TempDir card;
  const std::vector<std::string> odd = {"with space.JPG", "quote\"d'.JPG", "-leading-dash.CR3", "line\nbreak.NEF",
                                        "Año Niño ñandú.jpg", "日本.ARW", "back\\slash.jpg"};
  for (const auto& name : odd) write_file(card / "DCIM/100 ÑOÑO" / name, "x");
  std::vector<fs::path> expected;
  for (const auto& name : odd) expected.push_back(card / "DCIM/100 ÑOÑO" / name);
  const auto found = find_photo_files(card.path());
  EXPECT_THAT(found, UnorderedElementsAre(expected[0], expected[1], expected[2], expected[3], expected[4],
                                          expected[5], expected[6]));
  EXPECT_EQ(scan_fast(found).size(), odd.size());
}

TEST(FindPhotoFiles, MissingSourceGivesAnEmptyList) {
  TempDir dir;
  EXPECT_THAT(find_photo_files(dir / "gone"), IsEmpty());
}

// Folder 200 lies between two readable ones, and its subfolder is lost with it. Only 200 itself is
// reported, because the walk never gets to see what is inside.
TEST(FindPhotoFiles, LeavesOutAFolderThatCannotBeListed) {
  TempDir card;
  write_file(card / "DCIM/100/IMG_1.JPG", "x");
  write_file(card / "DCIM/200/IMG_2.JPG", "x");
  write_file(card / "DCIM/200/sub/IMG_3.JPG", "x");
  write_file(card / "DCIM/300/IMG_4.JPG", "x");
  // Opens up the tree for the child's user first. The folder is locked after this loop, which
  // would otherwise give the permissions back.
  for (const auto& e : fs::recursive_directory_iterator(card.path()))
    fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(card.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(card / "DCIM/200", fs::perms::none);
  const std::vector<fs::path> expected{card / "DCIM/100/IMG_1.JPG", card / "DCIM/300/IMG_4.JPG"};
  EXPECT_TRUE(holds_without_root([&] {
    std::vector<ReadError> unreadable;
    auto found = find_photo_files(card.path(), &unreadable);
    // The folders come in the file system's order, so the list is sorted before it is compared as
    // a whole.
    std::sort(found.begin(), found.end());
    return found == expected && unreadable.size() == 1 && unreadable[0].path == card / "DCIM/200" &&
           unreadable[0].reason == "Permission denied";
  }));
  // The locked folder as the starting point gives an empty list. No error list is passed here,
  // which the walk accepts.
  EXPECT_TRUE(holds_without_root([&] { return find_photo_files(card / "DCIM/200").empty(); }));
}

// A card of twelve photos in two folders, one of which the reader fails.
struct CardFailure {
  const char* name;
  const char* folder;  // under DCIM; empty: DCIM itself
  // Number of entries handed out before the error, or AT_OPEN to fail before the first one.
  int entries_first;   // FailingFolderReader's
  int error;
  // Expected names. Not used when entries_first is above zero, as it cannot be known which entries
  // came before the error.
  std::vector<std::string> found;
  // False where the folder is gone or was never opened: neither counts as a read error.
  bool reported;
};

void PrintTo(const CardFailure& c, std::ostream* os) { *os << c.name; }

class UnreadableCard : public ::testing::TestWithParam<CardFailure> {};

TEST_P(UnreadableCard, GivesWhatCouldBeListedAndReportsTheFolderWithTheSystemsReason) {
  TempDir card;
  std::vector<std::string> all;
  for (const char* folder : {"100CANON", "101CANON"})
    for (int i = 1; i <= 6; ++i) {
      // Takes the first three characters of the folder name, so 100CANON holds 100_1.JPG to
      // 100_6.JPG and a name tells its folder.
      const std::string name = std::string(folder, 3) + "_" + std::to_string(i) + ".JPG";
      write_file(card / "DCIM" / folder / name, "x");
    }
  // Both folders exist in each case, so a walk that opened one of them would run into the failing
  // reader.
  fs::create_directories(card / "DCIM/.Trashes");
  fs::create_directories(card / "DCIM/MISC");
  // An empty name needs its own branch: appending "" to a path adds a trailing separator, and the
  // result would not compare equal to the plain DCIM path.
  const fs::path failing = *GetParam().folder ? card / "DCIM" / GetParam().folder : card / "DCIM";
  FailingFolderReader reader(failing, GetParam().entries_first, GetParam().error);
  std::vector<ReadError> unreadable;
  const auto found = find_photo_files(card.path(), &unreadable, reader);

  // With three entries before the error the total is 6 from the whole folder and 3 from the broken
  // one. What was read before the failure is kept.
  if (GetParam().entries_first > 0) {
    // Which entries came first is the file system's order: count them.
    EXPECT_EQ(found.size(), 6u + static_cast<std::size_t>(GetParam().entries_first));
  } else {
    EXPECT_THAT(names_of(found), ::testing::UnorderedElementsAreArray(GetParam().found));
  }
  if (GetParam().reported) {
    // The reason is the system's own text for the error code, so it is compared with strerror and
    // not with a fixed string.
    EXPECT_THAT(unreadable, ElementsAre(AllOf(Field(&ReadError::path, failing),
                                              Field(&ReadError::reason, std::strerror(GetParam().error)))));
  } else {
    EXPECT_THAT(unreadable, IsEmpty());
  }
  // Walks again without an error list and expects the same paths in the same order: reporting must
  // not affect what is found.
  EXPECT_THAT(find_photo_files(card.path(), nullptr, reader), ElementsAreArray(found)) << "no list, same walk";
}

const std::vector<std::string> CANON_100 = {"100_1.JPG", "100_2.JPG", "100_3.JPG",
                                            "100_4.JPG", "100_5.JPG", "100_6.JPG"};
const std::vector<std::string> BOTH = {"100_1.JPG", "100_2.JPG", "100_3.JPG", "100_4.JPG", "100_5.JPG", "100_6.JPG",
                                       "101_1.JPG", "101_2.JPG", "101_3.JPG", "101_4.JPG", "101_5.JPG", "101_6.JPG"};

// An error on one folder leaves the other one complete, and an error on DCIM leaves nothing.
// ENOENT means the folder vanished after it was listed, which is not reported. The last two cases
// place the failure in folders the walk has to skip, so all twelve photos and no error show that
// they were not opened. The lambda turns each name into part of the test's name, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, UnreadableCard,
    ::testing::Values(
        CardFailure{"ListingBreaksOffAfterThreeEntries", "101CANON", 3, EIO, {}, true},
        CardFailure{"FolderCannotBeOpened", "101CANON", FailingFolderReader::AT_OPEN, EIO, CANON_100, true},
        CardFailure{"DcimItselfCannotBeOpened", "", FailingFolderReader::AT_OPEN, EIO, {}, true},
        CardFailure{"FolderGoneSinceListed", "101CANON", FailingFolderReader::AT_OPEN, ENOENT, CANON_100, false},
        CardFailure{"SkippedFoldersAreNeverOpened", ".Trashes", FailingFolderReader::AT_OPEN, EIO, BOTH, false},
        CardFailure{"IgnoredFoldersAreNeverOpened", "MISC", FailingFolderReader::AT_OPEN, EIO, BOTH, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- stat_photo / scan_fast ---------------------------------------------------

TEST(ScanFast, DatesByModificationTimeToTheMicrosecond) {
  TempDir dir;
  write_file(dir / "a.jpg", "12345");
  set_mtime(dir / "a.jpg", "2026-05-15 20:31:07", 123456);
  const auto photos = scan_fast({dir / "a.jpg"});
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0].path, dir / "a.jpg");
  EXPECT_EQ(photos[0].dt, make_datetime({2026, 5, 15, 20, 31, 7, 123456}));
  EXPECT_EQ(photos[0].size, 5);
  EXPECT_EQ(photos[0].dt_source, DateSource::mtime);
}

// The three files of equal date are given as b, a, c, which is not alphabetical, so only a stable
// sort by date alone gives the expected list.
TEST(ScanFast, SortsByDateKeepingWalkOrderForEqualDates) {
  TempDir dir;
  const std::vector<std::pair<const char*, const char*>> files = {
      {"late.jpg", "2026-05-15 12:00:00"}, {"tie_b.jpg", "2026-05-15 10:00:00"},
      {"early.jpg", "2026-05-14 23:59:59"}, {"tie_a.jpg", "2026-05-15 10:00:00"},
      {"tie_c.jpg", "2026-05-15 10:00:00"}};
  std::vector<fs::path> paths;
  for (const auto& [name, time] : files) {
    write_file(dir / name, "x");
    set_mtime(dir / name, time);
    paths.push_back(dir / name);
  }
  EXPECT_THAT(names_of(scan_fast(paths)), ElementsAre("early.jpg", "tie_b.jpg", "tie_a.jpg", "tie_c.jpg", "late.jpg"));
}

// The file is removed between the walk and the scan, as when a card changes during the work. The
// remaining photos must still come through.
TEST(ScanFast, DropsFilesThatVanishedAfterDiscovery) {
  TempDir card;
  write_file(card / "DCIM/IMG_1.JPG", "x");
  write_file(card / "DCIM/IMG_2.JPG", "x");
  write_file(card / "DCIM/IMG_3.JPG", "x");
  const auto found = find_photo_files(card.path());
  ASSERT_EQ(found.size(), 3u);
  fs::remove(card / "DCIM/IMG_2.JPG");
  EXPECT_THAT(names_of(scan_fast(found)), UnorderedElementsAre("IMG_1.JPG", "IMG_3.JPG"));
}

TEST(ScanFast, ReportsAFileWhoseStatusCannotBeReadButNotOneThatIsGone) {
  TempDir dir;
  write_file(dir / "good.jpg", "x");
  write_file(dir / "gone.jpg", "x");
  // Two links that point at each other make the status call fail with ELOOP. This error does not
  // depend on permissions, so the test works for root too.
  fs::create_symlink(dir / "loop_b.jpg", dir / "loop_a.jpg");
  fs::create_symlink(dir / "loop_a.jpg", dir / "loop_b.jpg");
  const std::vector<fs::path> listed{dir / "good.jpg", dir / "gone.jpg", dir / "loop_a.jpg"};
  fs::remove(dir / "gone.jpg");
  // Runs once with a list that is kept and once with one that is moved in, since scan_fast takes
  // both and the result must be the same. The copy is made anew each time because a moved list
  // cannot be used again.
  for (const bool moved : {false, true}) {
    std::vector<ReadError> unreadable;
    auto files = listed;
    const auto photos = moved ? scan_fast(std::move(files), &unreadable) : scan_fast(files, &unreadable);
    EXPECT_THAT(names_of(photos), ElementsAre("good.jpg"));
    EXPECT_THAT(unreadable, ElementsAre(AllOf(Field(&ReadError::path, dir / "loop_a.jpg"),
                                              Field(&ReadError::reason, std::strerror(ELOOP)))));
  }
}

// The dates are local wall-clock times, so 01:30 and 03:30 are kept as they read, two hours apart.
TEST(ScanFast, UsesTheWallClockOfEachInstantAcrossADaylightSavingChange) {
  // Europe/Madrid moves from 02:00 to 03:00 on 2026-03-29: one real hour
  // apart, two wall-clock hours apart.
  TempDir dir;
  write_file(dir / "before.jpg", "x");
  write_file(dir / "after.jpg", "x");
  set_mtime(dir / "before.jpg", "2026-03-29 01:30:00");
  set_mtime(dir / "after.jpg", "2026-03-29 03:30:00");
  // Given in reverse, so the result also shows that the sort put the earlier photo first.
  const auto photos = scan_fast({dir / "after.jpg", dir / "before.jpg"});
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[0].dt, make_datetime({2026, 3, 29, 1, 30, 0, 0}));
  EXPECT_EQ(photos[1].dt, make_datetime({2026, 3, 29, 3, 30, 0, 0}));
  // Confirms the setup: one real hour between the files holds only if the local times were read in
  // a zone with this change.
  EXPECT_EQ(fs::last_write_time(dir / "after.jpg") - fs::last_write_time(dir / "before.jpg"), std::chrono::hours{1});
}

TEST(StatPhoto, FollowsLinksAndGivesNothingForAMissingFile) {
  TempDir dir;
  write_file(dir / "real.jpg", "abc");
  set_mtime(dir / "real.jpg", "2026-01-02 03:04:05");
  fs::create_symlink(dir / "real.jpg", dir / "link.jpg");
  const auto stamp = stat_photo(dir / "link.jpg");
  // The checks below read through the result, so an empty one has to stop the test here.
  ASSERT_TRUE(stamp);
  // The three bytes of "abc" belong to the target. The link's own size would be the length of the
  // path stored in it.
  EXPECT_EQ(stamp->size, 3);
  EXPECT_EQ(stamp->mtime, make_datetime({2026, 1, 2, 3, 4, 5, 0}));
  EXPECT_FALSE(stat_photo(dir / "missing.jpg"));
}

}  // namespace
}  // namespace quenlix
