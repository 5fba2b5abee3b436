#include "core/copy/copier.h"

#include "core/copy/temp_copy.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using test::read_file;
using test::set_mtime;
using test::TempDir;
using test::write_file;

// A photo file on the "card", dated as the scanner would date it.
PhotoFile make_photo(const fs::path& path, std::string_view bytes, std::string_view when = "2026-05-15 10:00:00") {
  write_file(path, bytes);
  set_mtime(path, when, 250000);
  const auto stamp = stat_photo(path);
  return PhotoFile{path, stamp->mtime, stamp->size, DateSource::mtime};
}

std::vector<std::string> folder_listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

struct ProgressCall {
  int position, total;
  std::string name;
  bool operator==(const ProgressCall&) const = default;
};

struct Recorder {
  std::vector<ProgressCall> calls;
  CopyProgress callback() {
    return [this](int position, int total, const std::string& name) { calls.push_back({position, total, name}); };
  }
};

void expect_invariants(const CopyStats& s) {
  const int handled = s.copiados + s.saltados + static_cast<int>(s.errores.size());
  if (s.cancelado) {
    EXPECT_LE(handled, s.total);
  } else {
    EXPECT_EQ(handled, s.total);
  }
  EXPECT_EQ(static_cast<int>(s.copied_paths.size()), s.copiados + s.saltados);
}

// Sets one of the copier's test seams for the life of the guard.
template <class Hook>
class Seam {
 public:
  Seam(Hook& seam, std::type_identity_t<Hook> hook) : _seam(seam) { _seam = std::move(hook); }
  ~Seam() { _seam = nullptr; }
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

 private:
  Hook& _seam;
};

class CopyRun : public ::testing::Test {
 protected:
  TempDir card, archive;
  fs::path day() const { return archive / "2026/05/15"; }
};

// --- a normal run and its repetition ----------------------------------------

TEST_F(CopyRun, CopiesAJornadaIntoItsDayFolderByteForByte) {
  std::string big(COPY_BUFFER * 2 + 123, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  const Jornada j{{make_photo(card / "DCIM/100/IMG_0001.CR3", big), make_photo(card / "DCIM/100/IMG_0002.JPG", "jpeg")}};
  Recorder progress;
  const CopyStats s = copy_jornada(j, archive.path(), "  Boda Ana ", progress.callback());

  const fs::path folder = archive / "2026/05/15_Boda Ana";
  EXPECT_EQ(s.total, 2);
  EXPECT_EQ(s.copiados, 2);
  EXPECT_EQ(s.saltados, 0);
  EXPECT_THAT(s.errores, IsEmpty());
  EXPECT_EQ(s.bytes_copiados, static_cast<std::int64_t>(big.size() + 4));
  EXPECT_EQ(s.dest_dir, folder);
  EXPECT_FALSE(s.cancelado);
  EXPECT_THAT(s.copied_paths, ElementsAre(folder / "IMG_0001.CR3", folder / "IMG_0002.JPG"));
  EXPECT_TRUE(read_file(folder / "IMG_0001.CR3") == big);
  EXPECT_EQ(read_file(folder / "IMG_0002.JPG"), "jpeg");
  EXPECT_THAT(folder_listing(folder), UnorderedElementsAre("IMG_0001.CR3", "IMG_0002.JPG")) << "no temporary file left";
  EXPECT_THAT(progress.calls, ElementsAre(ProgressCall{1, 2, "IMG_0001.CR3"}, ProgressCall{2, 2, "IMG_0002.JPG"}));
  EXPECT_EQ(s.verificados, 2);
}

TEST_F(CopyRun, CopyKeepsPermissionBitsAndTimesToTheNanosecond) {
  write_file(card / "IMG.CR3", "raw");
  ::chmod((card / "IMG.CR3").c_str(), 0604);
  const timespec times[2] = {{1700000000, 123456789}, {1750000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (card / "IMG.CR3").c_str(), times, 0), 0);
  fs::create_directories(day());

  detail::copy_file(card / "IMG.CR3", day() / "IMG.CR3");

  struct stat st{};
  ASSERT_EQ(::stat((day() / "IMG.CR3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_atim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1750000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

TEST_F(CopyRun, CopiesAcrossFileSystemsByteForByte) {
  // A card is another file system than the archive; where the kernel will not
  // copy between the two, plain blocks do it. A verified copy always does.
  char tmpl[] = "/dev/shm/quenlix_test_XXXXXX";
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm to serve as a second file system";
  const fs::path other_fs = tmpl;
  std::string bytes(COPY_BUFFER + 4321, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 253);
  const PhotoFile photo = make_photo(other_fs / "IMG.CR3", bytes);
  const CopyStats verified = copy_photos({photo}, day() / "verified");
  const CopyStats unverified = copy_photos({photo}, day() / "unverified", {}, nullptr, {}, /*verify=*/false);
  fs::remove_all(other_fs);
  EXPECT_EQ(verified.verificados, 1);
  EXPECT_TRUE(read_file(day() / "verified/IMG.CR3") == bytes);
  EXPECT_EQ(unverified.copiados, 1);
  EXPECT_TRUE(read_file(day() / "unverified/IMG.CR3") == bytes);
}

TEST_F(CopyRun, ArchiveCopiesDateLikeTheCard) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a", "2026-03-29 01:30:00"),
                                         make_photo(card / "B.CR3", "bb", "2026-03-29 03:30:00")};
  const CopyStats s = copy_photos(photos, day());
  const auto dated = scan_fast(s.copied_paths);
  ASSERT_EQ(dated.size(), 2u);
  EXPECT_EQ(dated[0].dt, photos[0].dt);
  EXPECT_EQ(dated[1].dt, photos[1].dt);
}

TEST_F(CopyRun, RunningAgainSkipsEverything) {
  const std::vector<PhotoFile> photos = {make_photo(card / "DCIM/A/IMG_1.CR3", "one"),
                                         make_photo(card / "DCIM/A/IMG_2.CR3", "two!")};
  copy_photos(photos, day());
  const CopyStats again = copy_photos(photos, day());
  EXPECT_EQ(again.copiados, 0);
  EXPECT_EQ(again.saltados, 2);
  EXPECT_EQ(again.bytes_copiados, 0);
  EXPECT_THAT(again.copied_paths, ElementsAre(day() / "IMG_1.CR3", day() / "IMG_2.CR3"));
  expect_invariants(again);
}

// --- name clashes -----------------------------------------------------------

TEST_F(CopyRun, ADifferentFileUnderTheSameNameGetsANumberedNameThenIsSkipped) {
  write_file(day() / "IMG_0001.CR3", "someone else's photo");
  const std::vector<PhotoFile> photos = {make_photo(card / "IMG_0001.CR3", "ours")};

  const CopyStats first = copy_photos(photos, day());
  EXPECT_EQ(first.copiados, 1);
  EXPECT_THAT(first.copied_paths, ElementsAre(day() / "IMG_0001_1.CR3"));
  EXPECT_EQ(read_file(day() / "IMG_0001.CR3"), "someone else's photo");
  EXPECT_EQ(read_file(day() / "IMG_0001_1.CR3"), "ours");

  const CopyStats second = copy_photos(photos, day());
  EXPECT_EQ(second.copiados, 0);
  EXPECT_EQ(second.saltados, 1);
  EXPECT_THAT(second.copied_paths, ElementsAre(day() / "IMG_0001_1.CR3"));
}

TEST_F(CopyRun, SameNameFromTwoFoldersOfOneRun) {
  const std::vector<PhotoFile> photos = {make_photo(card / "DCIM/100/IMG_1.CR3", "first"),
                                         make_photo(card / "DCIM/101/IMG_1.CR3", "second"),
                                         make_photo(card / "DCIM/102/IMG_1.CR3", "same!")};
  const CopyStats s = copy_photos(photos, day());
  // Different sizes get their own names; the same size is taken as the same photo.
  EXPECT_EQ(s.copiados, 2);
  EXPECT_EQ(s.saltados, 1);
  EXPECT_THAT(s.copied_paths, ElementsAre(day() / "IMG_1.CR3", day() / "IMG_1_1.CR3", day() / "IMG_1.CR3"));
  EXPECT_EQ(read_file(day() / "IMG_1_1.CR3"), "second");
  expect_invariants(s);
}

// FAT keeps times in 2 s steps: a copy's time within 2 s of the card's is
// the copy, and its bytes are not read (these differ, to show it).
TEST_F(CopyRun, ATimeWithinTheFatStepSkipsWithoutReading) {
  const PhotoFile photo = make_photo(card / "IMG.CR3", "ours", "2026-05-15 10:00:01");
  write_file(day() / "IMG.CR3", "fat!");
  set_mtime(day() / "IMG.CR3", "2026-05-15 10:00:00", 750000);  // 1.5 s before the card's 10:00:01.25
  const CopyStats s = copy_photos({photo}, day());
  EXPECT_EQ(s.saltados, 1);
  EXPECT_THAT(s.copied_paths, ElementsAre(day() / "IMG.CR3"));
}

// --- cancelling and progress ----------------------------------------------------

TEST_F(CopyRun, ACancelAlreadySetHandlesNothing) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "b")};
  std::atomic<bool> cancel{true};
  Recorder progress;
  const CopyStats s = copy_photos(photos, day(), progress.callback(), &cancel);
  EXPECT_TRUE(s.cancelado);
  EXPECT_EQ(s.total, 2);
  EXPECT_EQ(s.copiados + s.saltados, 0);
  EXPECT_THAT(s.errores, IsEmpty());
  EXPECT_THAT(progress.calls, IsEmpty());
  EXPECT_FALSE(fs::exists(archive / "2026")) << "the folders the run made, left empty, are gone";
}

TEST_F(CopyRun, ACancelDuringTheRunStopsBeforeTheNextPhoto) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "b"),
                                         make_photo(card / "C.CR3", "c")};
  std::atomic<bool> cancel{false};
  Recorder progress;
  const CopyProgress cancel_after_first = [&](int position, int total, const std::string& name) {
    progress.calls.push_back({position, total, name});
    cancel = true;
  };
  const CopyStats s = copy_photos(photos, day(), cancel_after_first, &cancel);
  EXPECT_TRUE(s.cancelado);
  EXPECT_EQ(s.copiados, 1);
  EXPECT_THAT(s.copied_paths, ElementsAre(day() / "A.CR3"));
  EXPECT_THAT(progress.calls, ElementsAre(ProgressCall{1, 3, "A.CR3"}));
  expect_invariants(s);
}

// The program exiting stops the copy inside a file, not after it: the stop
// comes once the first block of the photo has been read from the card.
TEST_F(CopyRun, AStopInsideAFileAbandonsItAndRemovesItsTemporaryFile) {
  fs::create_directories(day());  // there before: a folder the run made and left empty goes
  const PhotoFile photo = make_photo(card / "A.CR3", std::string(COPY_BUFFER + 4096, 'x'));
  std::stop_source stop;
  std::vector<std::size_t> blocks;
  const Seam seam(_after_source_block, [&](const fs::path&, std::size_t n, std::stop_token) {
    blocks.push_back(n);
    stop.request_stop();
  });
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verified" : "unverified");
    blocks.clear();
    const CopyStats s = copy_photos({photo, photo}, day(), {}, nullptr, stop.get_token(), verify);
    EXPECT_THAT(blocks, ElementsAre(COPY_BUFFER)) << "stopped after the first block of the first photo";
    EXPECT_TRUE(s.cancelado);
    EXPECT_EQ(s.copiados + s.saltados, 0);
    EXPECT_THAT(s.errores, IsEmpty());
    EXPECT_THAT(folder_listing(day()), IsEmpty());  // neither the photo nor its temporary file
    stop = {};
  }
}

TEST_F(CopyRun, AnEmptyListLeavesNoFolderBehind) {
  Recorder progress;
  const CopyStats s = copy_photos({}, day(), progress.callback());
  EXPECT_FALSE(fs::exists(archive / "2026"));
  EXPECT_TRUE(fs::is_directory(archive.path()));
  EXPECT_EQ(s.total, 0);
  EXPECT_EQ(s.dest_dir, day());
  EXPECT_THAT(progress.calls, IsEmpty());
}

// Folders a run made that nothing reached are removed, deepest first;
// folders that were there before stay, and so does a new folder that holds
// anything.
TEST_F(CopyRun, FoldersTheRunMadeAndLeftEmptyAreRemoved) {
  fs::create_directories(archive / "2026");
  PhotoFile gone = make_photo(card / "A.CR3", "a");
  fs::remove(gone.path);
  const CopyStats failed = copy_photos({gone}, day());
  EXPECT_EQ(failed.errores.size(), 1u);
  EXPECT_FALSE(fs::exists(archive / "2026/05"));
  EXPECT_TRUE(fs::is_directory(archive / "2026"));

  const PhotoFile kept = make_photo(card / "B.CR3", "b");
  const CopyStats copied = copy_photos({gone, kept}, archive / "2026/06/01");
  EXPECT_EQ(copied.copiados, 1);
  EXPECT_THAT(folder_listing(archive / "2026/06/01"), ElementsAre("B.CR3"));
}

// --- a card that stops answering -------------------------------------------------

// A card pulled out in the middle of a run: the run stops at once, with a
// line for each photo that showed it, rather than one for every photo left;
// those get no progress call either.
TEST_F(CopyRun, ACardThatStopsAnsweringStopsTheRun) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> pull;  // after photo 1 has been read
    std::size_t error_lines;
  };
  const std::vector<Case> cases = {
      {"its folder is gone", [](const fs::path& folder) { fs::rename(folder, folder.string() + "-fuera"); }, 1},
      {"three photos in a row fail",
       [](const fs::path& folder) {
         for (const char* name : {"B.CR3", "C.CR3", "D.CR3"}) fs::remove(folder / name);
       },
       CARD_FAILURES_IN_A_ROW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = card / c.what / "DCIM/100";
    std::vector<PhotoFile> photos;
    for (const char* name : {"A.CR3", "B.CR3", "C.CR3", "D.CR3", "E.CR3", "F.CR3"})
      photos.push_back(make_photo(folder / name, name));
    const Seam seam(_after_source_block, [&](const fs::path& src, std::size_t, std::stop_token) {
      if (src == photos[0].path) c.pull(folder);
    });
    Recorder progress;
    const CopyStats s = copy_photos(photos, archive / c.what, progress.callback());
    EXPECT_EQ(s.card_stopped_after, 1);
    EXPECT_FALSE(s.cancelado);
    EXPECT_EQ(s.copiados, 1);
    ASSERT_EQ(s.errores.size(), c.error_lines);
    EXPECT_THAT(s.errores[0], StartsWith("B.CR3: No such file or directory: "));
    std::vector<fs::path> failed;
    for (std::size_t i = 1; i <= c.error_lines; ++i) failed.push_back(photos[i].path);
    EXPECT_EQ(s.error_photos, failed);
    EXPECT_EQ(progress.calls.size(), 1 + c.error_lines);
    EXPECT_THAT(folder_listing(archive / c.what), ElementsAre("A.CR3"));
  }
}

// --- failures -------------------------------------------------------------------

TEST_F(CopyRun, ASourceGoneMidRunFailsAloneAndProgressStillComes) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "b"),
                                         make_photo(card / "C.CR3", "c")};
  Recorder progress;
  // Gone once the card has been read for the first photo.
  const Seam seam(_after_source_block, [&](const fs::path& src, std::size_t, std::stop_token) {
    if (src == card / "A.CR3") fs::remove(card / "B.CR3");
  });
  const CopyStats s = copy_photos(photos, day(), progress.callback());
  EXPECT_EQ(s.copiados, 2);
  ASSERT_EQ(s.errores.size(), 1u);
  EXPECT_THAT(s.errores[0], StartsWith("B.CR3: "));
  EXPECT_THAT(s.errores[0], ::testing::HasSubstr((card / "B.CR3").string()));
  EXPECT_THAT(s.copied_paths, ElementsAre(day() / "A.CR3", day() / "C.CR3"));
  EXPECT_THAT(progress.calls, ElementsAre(ProgressCall{1, 3, "A.CR3"}, ProgressCall{2, 3, "B.CR3"},
                                          ProgressCall{3, 3, "C.CR3"}));
  EXPECT_THAT(folder_listing(day()), UnorderedElementsAre("A.CR3", "C.CR3"));
  expect_invariants(s);
}

TEST_F(CopyRun, ASourceThatChangedSizeLeavesNothingUnderItsName) {
  fs::create_directories(day());  // there before: a folder the run made and left empty goes
  PhotoFile photo = make_photo(card / "IMG.CR3", "as dated");
  write_file(card / "IMG.CR3", "grew after it was dated");
  const CopyStats s = copy_photos({photo}, day());
  EXPECT_EQ(s.copiados, 0);
  EXPECT_THAT(s.errores, ElementsAre("IMG.CR3: tamaño no coincide tras copiar: IMG.CR3"));
  EXPECT_THAT(s.copied_paths, IsEmpty());
  EXPECT_THAT(folder_listing(day()), IsEmpty()) << "neither a wrong copy nor its temporary file stays";
}

TEST_F(CopyRun, ADestinationThatCannotBeCreatedGivesEveryPhotoAReason) {
  write_file(archive / "2026", "a file where the year folder should be");
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "b")};
  Recorder progress;
  const CopyStats s = copy_photos(photos, day(), progress.callback());
  EXPECT_EQ(s.total, 2);
  EXPECT_EQ(s.copiados + s.saltados, 0);
  ASSERT_EQ(s.errores.size(), 2u);
  for (const auto& [line, name] : {std::pair{s.errores[0], "A.CR3: "}, std::pair{s.errores[1], "B.CR3: "}}) {
    EXPECT_THAT(line, StartsWith(std::string(name) + "no se pudo crear la carpeta de destino: "));
    EXPECT_THAT(line, ::testing::EndsWith(day().string()));
  }
  EXPECT_THAT(progress.calls, ElementsAre(ProgressCall{1, 2, "A.CR3"}, ProgressCall{2, 2, "B.CR3"}));
  EXPECT_EQ(read_file(archive / "2026"), "a file where the year folder should be");
  expect_invariants(s);
}

// A run first removes what dead runs left in its folder: their temporary
// files, of this or of the older fixed name. Whatever a live run holds, and
// anything that is no regular file, stays; nothing outside is written.
TEST_F(CopyRun, LeftoversOfDeadRunsAreRemovedAndNothingElseIsTouched) {
  write_file(day() / ".quenlix-0123456789abcdef.tmp", "half a copy from a crash of an older version");
  write_file(day() / ".quenlix-1f2e-3d4c-00000001.tmp", "half a copy from a crash");
  write_file(day() / ".quenlix-live.tmp", "another run's copy in progress");
  const int live = ::open((day() / ".quenlix-live.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  write_file(archive / "outside.txt", "keep me");
  fs::create_symlink(archive / "outside.txt", day() / ".quenlix-link.tmp");
  fs::create_directories(day() / ".quenlix-folder.tmp");
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "photo a"), make_photo(card / "B.CR3", "photo b")};

  const CopyStats s = copy_photos(photos, day());
  ::close(live);
  EXPECT_EQ(s.copiados, 2);
  EXPECT_EQ(read_file(day() / "A.CR3"), "photo a");
  EXPECT_EQ(read_file(day() / "B.CR3"), "photo b");
  EXPECT_EQ(read_file(archive / "outside.txt"), "keep me");
  EXPECT_THAT(folder_listing(day()), UnorderedElementsAre("A.CR3", "B.CR3", ".quenlix-live.tmp", ".quenlix-link.tmp",
                                                          ".quenlix-folder.tmp"));
}

TEST_F(CopyRun, AFolderInThePhotosPlaceIsNeverTakenForTheCopy) {
  // Even a folder whose size equals the photo's is no copy of it.
  fs::create_directories(day() / "IMG.CR3");
  struct stat folder{};
  ASSERT_EQ(::stat((day() / "IMG.CR3").c_str(), &folder), 0);
  const PhotoFile photo = make_photo(card / "IMG.CR3", std::string(static_cast<std::size_t>(folder.st_size), 'x'));
  const CopyStats s = copy_photos({photo}, day());
  EXPECT_EQ(s.copiados, 1);
  EXPECT_THAT(s.copied_paths, ElementsAre(day() / "IMG_1.CR3"));
}

// Runs `run` in a child process, after `restrict` has taken away what the
// test needs gone (root rights, file size, disk space), and gives the lines
// it returns; the child's limits never reach this test process.
std::vector<std::string> lines_in_child(const std::function<void()>& restrict,
                                        const std::function<std::vector<std::string>()>& run) {
  int channel[2];
  if (::pipe(channel) != 0) return {"no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    restrict();
    std::string lines;
    for (const auto& line : run()) lines += line + '\0';
    (void)::write(channel[1], lines.data(), lines.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string received;
  char chunk[4096];
  for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;)
    received.append(chunk, static_cast<std::size_t>(n));
  ::close(channel[0]);
  ::waitpid(pid, nullptr, 0);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = received.find('\0', start)) != std::string::npos; start = end + 1)
    lines.push_back(received.substr(start, end - start));
  return lines;
}

// copy_photos's error lines, from a child process.
std::vector<std::string> errors_in_child(const std::function<void()>& restrict, const std::vector<PhotoFile>& photos,
                                         const fs::path& dest_dir) {
  return lines_in_child(restrict, [&] { return copy_photos(photos, dest_dir).errores; });
}

void drop_root() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
}

void limit_file_size() {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1 << 20, 1 << 20};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(CopyRun, AFullDiskLeavesNoPartialCopy) {
  // A file-size limit makes writes fail part-way, as a full disk does.
  const PhotoFile big = make_photo(card / "BIG.CR3", std::string(3 << 20, 'b'));
  const PhotoFile small = make_photo(card / "SMALL.CR3", "small");
  fs::create_directories(day());
  const auto lines = errors_in_child(limit_file_size, {big, small}, day());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("BIG.CR3: "));
  EXPECT_THAT(lines[0], ::testing::EndsWith(": " + (day() / "BIG.CR3").string()))
      << "the archive's name, not the temporary one";
  EXPECT_THAT(folder_listing(day()), ElementsAre("SMALL.CR3")) << "no partial BIG.CR3 and no temporary file";

  const CopyStats retry = copy_photos({big, small}, day());
  EXPECT_EQ(retry.copiados, 1);
  EXPECT_EQ(retry.saltados, 1);
  EXPECT_THAT(retry.copied_paths, ElementsAre(day() / "BIG.CR3", day() / "SMALL.CR3"));
}

// Whatever step fails, the line names the photo's place in the archive,
// never the hidden temporary file the user has never heard of.
TEST_F(CopyRun, EveryErrorLineOfTheCopyNamesTheDestination) {
  const PhotoFile photo = make_photo(card / "IMG.CR3", std::string(3 << 20, 'x'));
  fs::permissions(card.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(archive.path(), fs::perms::all, fs::perm_options::add);
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> prepare;
    std::function<void()> restrict;
  };
  const std::vector<Case> cases = {
      {"a copy taken away before it is published", [](const fs::path&) {},
       [] { _before_read_back = [](const fs::path& temp) { fs::remove(temp); }; }},
      {"a folder where nothing can be created",
       [](const fs::path& folder) {
         fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
       },
       drop_root},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = archive / c.what;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all, fs::perm_options::add);
    c.prepare(folder);
    const auto lines = errors_in_child(c.restrict, {photo}, folder);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("IMG.CR3: "));
    EXPECT_THAT(lines[0], ::testing::EndsWith(": " + (folder / "IMG.CR3").string()));
    EXPECT_FALSE(fs::exists(folder / "IMG.CR3"));
  }
}

TEST_F(CopyRun, ANameOfTheLongestLegalLengthIsCopied) {
  const std::string name = std::string(251, 'L') + ".JPG";  // 255 bytes, the usual limit of a file name
  const CopyStats s = copy_photos({make_photo(card / name, "long")}, day());
  EXPECT_THAT(s.errores, IsEmpty());
  EXPECT_EQ(s.copiados, 1);
  EXPECT_EQ(read_file(day() / name), "long");
  EXPECT_THAT(folder_listing(day()), ElementsAre(name));
}

// --- verification ---------------------------------------------------------------

// What a failing disk or a bad cable does: one byte of the written copy
// changes before it is read back.
void flip_middle_byte(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const off_t middle = ::lseek(fd, 0, SEEK_END) / 2;
  char byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, middle), 1);
  byte = static_cast<char>(byte ^ 0x10);
  ASSERT_EQ(::pwrite(fd, &byte, 1, middle), 1);
  ::close(fd);
}

TEST_F(CopyRun, ACopyThatDiffersOnTheDiskIsRefusedAndTheNextRunCopiesIt) {
  std::string bytes(COPY_BUFFER + 999, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 241);
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "photo a"), make_photo(card / "B.CR3", bytes)};
  std::vector<fs::path> read_back;
  {
    const Seam seam(_before_read_back, [&](const fs::path& temp) {
      read_back.push_back(temp);
      if (read_back.size() == 2) flip_middle_byte(temp);
    });
    const CopyStats s = copy_photos(photos, day());
    EXPECT_THAT(s.errores, ElementsAre("B.CR3: la copia no coincide con el original (verificación)"));
    EXPECT_EQ(s.copiados, 1);
    EXPECT_EQ(s.verificados, 1);
    EXPECT_EQ(s.bytes_copiados, 7);
    EXPECT_THAT(s.copied_paths, ElementsAre(day() / "A.CR3"));
    expect_invariants(s);
  }
  ASSERT_EQ(read_back.size(), 2u);
  for (const fs::path& temp : read_back) {
    EXPECT_EQ(temp.parent_path(), day());
    EXPECT_TRUE(detail::is_temp_name(temp.filename().string())) << temp;
  }
  EXPECT_NE(read_back[0], read_back[1]);
  EXPECT_THAT(folder_listing(day()), ElementsAre("A.CR3")) << "neither the wrong copy nor its temporary file stays";
  EXPECT_TRUE(read_file(card / "B.CR3") == bytes) << "the card's file is untouched";

  const CopyStats retry = copy_photos(photos, day());
  EXPECT_THAT(retry.errores, IsEmpty());
  EXPECT_EQ(retry.saltados, 1) << "a photo already there is not read again";
  EXPECT_EQ(retry.copiados, 1);
  EXPECT_EQ(retry.verificados, 1);
  EXPECT_TRUE(read_file(day() / "B.CR3") == bytes);
}

TEST_F(CopyRun, WithoutVerificationNothingIsReadBack) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "photo a"), make_photo(card / "B.CR3", "b")};
  int read_backs = 0;
  const Seam seam(_before_read_back, [&](const fs::path&) { ++read_backs; });
  const CopyStats s = copy_photos(photos, day(), {}, nullptr, {}, /*verify=*/false);
  EXPECT_EQ(read_backs, 0);
  EXPECT_EQ(s.copiados, 2);
  EXPECT_EQ(s.verificados, 0);
  EXPECT_EQ(read_file(day() / "A.CR3"), "photo a");
}

TEST_F(CopyRun, AStopDuringTheReadBackAbandonsThePhoto) {
  fs::create_directories(day());  // there before: a folder the run made and left empty goes
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "photo a"), make_photo(card / "B.CR3", "b")};
  std::stop_source stop;
  const Seam seam(_before_read_back, [&](const fs::path&) { stop.request_stop(); });
  const CopyStats s = copy_photos(photos, day(), {}, nullptr, stop.get_token());
  EXPECT_TRUE(s.cancelado);
  EXPECT_EQ(s.copiados + s.saltados, 0);
  EXPECT_THAT(s.errores, IsEmpty());
  EXPECT_THAT(folder_listing(day()), IsEmpty());
}

#ifdef __linux__
// Whether any page of the file is held in memory.
bool any_page_cached(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  const bool looked = ::mincore(map, size, resident.data()) == 0;
  ::munmap(map, size);
  return looked && std::any_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
}

// A copy read back from memory proves nothing about the disk.
TEST_F(CopyRun, TheReadBackComesFromTheDiskNotFromMemory) {
  struct statfs where{};
  ASSERT_EQ(::statfs(archive.path().c_str(), &where), 0);
  if (where.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the temporary folder is in memory: no disk to read back from";
  const PhotoFile photo = make_photo(card / "IMG.CR3", std::string(4 << 20, 'p'));
  std::optional<bool> cached;
  const Seam seam(_before_read_back, [&](const fs::path& temp) { cached = any_page_cached(temp); });
  EXPECT_EQ(copy_photos({photo}, day()).verificados, 1);
  EXPECT_EQ(cached, false);
}
#endif

TEST_F(CopyRun, OddNamesAreCopiedUnderTheirOwnNames) {
  const std::vector<std::string> odd = {"with space.JPG", "quote\"d'.JPG", "-leading-dash.CR3", "line\nbreak.NEF",
                                        "Año Niño.jpg"};
  std::vector<PhotoFile> photos;
  for (const auto& name : odd) photos.push_back(make_photo(card / "DCIM" / name, name));
  const CopyStats s = copy_photos(photos, day());
  EXPECT_EQ(s.copiados, static_cast<int>(odd.size()));
  for (const auto& name : odd) EXPECT_EQ(read_file(day() / name), name);
}

// --- file modes and odd sources ----------------------------------------------------

// Only the permission bits reach the archive: a setuid, setgid or sticky bit
// on a card's file is no business of a photo's copy.
TEST_F(CopyRun, OnlyThePermissionBitsAreCopied) {
  for (const mode_t mode : {04755, 02755, 01777, 0600}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    const std::string name = "IMG_" + std::to_string(mode) + ".CR3";
    const PhotoFile photo = make_photo(card / name, name);
    ASSERT_EQ(::chmod(photo.path.c_str(), mode), 0);
    const CopyStats s = copy_photos({photo}, day());
    EXPECT_THAT(s.errores, IsEmpty());
    struct stat st{};
    ASSERT_EQ(::stat((day() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & 0777);
  }
}

// A file that became a pipe between the scan and the copy would hold the
// copy thread forever if it were opened and read as a photo.
TEST_F(CopyRun, APipeInAPhotosPlaceFailsAloneWithoutHoldingTheCopy) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "b"),
                                         make_photo(card / "C.CR3", "c")};
  fs::remove(card / "B.CR3");
  ASSERT_EQ(::mkfifo((card / "B.CR3").c_str(), 0600), 0);
  fs::create_directories(day());
  // In a child with an alarm, so a copy that blocks fails the test instead
  // of hanging it.
  const auto lines = errors_in_child([] { ::alarm(60); }, photos, day());
  EXPECT_THAT(lines, ElementsAre("B.CR3: no es un archivo normal: " + (card / "B.CR3").string()));
  EXPECT_THAT(folder_listing(day()), UnorderedElementsAre("A.CR3", "C.CR3"));
}

// --- durability ---------------------------------------------------------------------

// Before a run reports, the names of its copies are on the disk: the folder
// that received them, and every folder the run made with its parent, each
// synced once, deepest first. A run that writes nothing syncs nothing.
TEST_F(CopyRun, TheRunSyncsEachFolderItChangedOnce) {
  std::vector<fs::path> synced;
  const Seam seam(_before_folder_sync, [&](const fs::path& folder) { synced.push_back(folder); });
  const Jornada j{{make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "b"), make_photo(card / "C.CR3", "c")}};
  fs::create_directories(archive / "2026");

  copy_jornada(j, archive.path());
  EXPECT_THAT(synced, ElementsAre(day(), archive / "2026/05", archive / "2026"));

  synced.clear();
  copy_jornada(j, archive.path());
  EXPECT_THAT(synced, IsEmpty()) << "every photo was already there";

  synced.clear();
  const CopyStats unverified =
      copy_photos({make_photo(card / "D.CR3", "d")}, day(), {}, nullptr, {}, /*verify=*/false);
  EXPECT_EQ(unverified.copiados, 1);
  EXPECT_THAT(synced, ElementsAre(day()));
}

// A folder that cannot be synced (the drive was pulled) may lose the names
// of the copies just made: those photos are errors, not copies.
TEST_F(CopyRun, AFolderThatFailsToSyncTurnsItsNewCopiesIntoErrors) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "bb"),
                                         make_photo(card / "C.CR3", "ccc")};
  copy_photos({photos[0]}, day());
  const Seam seam(_before_folder_sync, [&](const fs::path& folder) { fs::rename(folder, archive / "pulled"); });

  const CopyStats s = copy_photos(photos, day());
  const std::string reason = ": No such file or directory: " + day().string();
  EXPECT_THAT(s.errores, ElementsAre("B.CR3" + reason, "C.CR3" + reason));
  EXPECT_EQ(s.copiados, 0);
  EXPECT_EQ(s.verificados, 0);
  EXPECT_EQ(s.bytes_copiados, 0);
  EXPECT_EQ(s.saltados, 1);
  EXPECT_THAT(s.copied_paths, ElementsAre(day() / "A.CR3"));
  expect_invariants(s);
}

// --- two runs into one folder at once -------------------------------------------------

// Two cameras' cards of one day: the same photo names, other bytes and sizes.
std::vector<PhotoFile> camera_card(const fs::path& folder, int camera) {
  std::vector<PhotoFile> photos;
  for (int i = 0; i < 40; ++i) {
    const std::size_t size = 20000 + static_cast<std::size_t>(i) * 7 + static_cast<std::size_t>(camera);
    std::string bytes(size, static_cast<char>('a' + camera));
    bytes.replace(0, 8, std::to_string(10000000 + i * 10 + camera));
    photos.push_back(make_photo(folder / ("IMG_" + std::to_string(1000 + i) + ".CR3"), bytes));
  }
  return photos;
}

// Whether `photo`'s bytes are in `folder` under its name or a numbered one.
bool archived(const PhotoFile& photo, const fs::path& folder) {
  const std::string bytes = read_file(photo.path);
  const std::string stem = photo.path.stem().string(), ext = photo.path.extension().string();
  for (int n = 0; n < 10; ++n) {
    const fs::path name = folder / (n == 0 ? stem + ext : stem + "_" + std::to_string(n) + ext);
    if (fs::exists(name) && read_file(name) == bytes) return true;
  }
  return false;
}

TEST_F(CopyRun, TwoRunsIntoOneFolderAtOnceLoseNothing) {
  const std::vector<std::vector<PhotoFile>> cards = {camera_card(card / "one", 0), camera_card(card / "two", 1)};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const fs::path folder = archive / ("round" + std::to_string(round));
    fs::create_directories(folder);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> runs;
    for (const auto& photos : cards) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(start[1]);
        char go;
        (void)::read(start[0], &go, 1);  // both start when the test closes the pipe
        const CopyStats s = copy_photos(photos, folder);
        ::_exit(s.errores.empty() && s.copiados + s.saltados == 40 ? 0 : 1);
      }
      runs.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t pid : runs) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run reported errors";
    }
    for (const auto& photos : cards)
      for (const PhotoFile& photo : photos) EXPECT_TRUE(archived(photo, folder)) << photo.path;
    const auto names = folder_listing(folder);
    EXPECT_EQ(names.size(), 80u);
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) { return detail::is_temp_name(n); }));
  }
}

// --- two destinations: the archive and a backup ---------------------------------------

class TwoDestinations : public CopyRun {
 protected:
  TempDir backup_root;
  fs::path backup() const { return backup_root / "2026/05/15"; }
  std::vector<fs::path> both() const { return {day(), backup()}; }
};

// Counts the bytes read from the card, photo by photo, for the life of the guard.
class SourceReads {
 public:
  SourceReads()
      : _seam(_after_source_block, [this](const fs::path& src, std::size_t n, std::stop_token) {
          std::lock_guard lock(_mutex);
          _bytes[src] += n;
        }) {}
  std::map<fs::path, std::size_t> bytes() {
    std::lock_guard lock(_mutex);
    return _bytes;
  }

 private:
  std::mutex _mutex;
  std::map<fs::path, std::size_t> _bytes;
  Seam<decltype(_after_source_block)> _seam;
};

std::string pattern_bytes(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

TEST_F(TwoDestinations, EachPhotoIsReadFromTheCardOnceAndVerifiedInBoth) {
  const std::string big = pattern_bytes(2 * COPY_BUFFER + 77, 1);
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", big), make_photo(card / "B.JPG", "jpeg")};
  SourceReads reads;
  Recorder progress;
  const auto stats = copy_photos_to(photos, both(), progress.callback());

  ASSERT_EQ(stats.size(), 2u);
  for (const auto& [s, folder] : {std::pair{stats[0], day()}, std::pair{stats[1], backup()}}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(s.dest_dir, folder);
    EXPECT_EQ(s.copiados, 2);
    EXPECT_EQ(s.verificados, 2);
    EXPECT_THAT(s.errores, IsEmpty());
    EXPECT_THAT(s.copied_paths, ElementsAre(folder / "A.CR3", folder / "B.JPG"));
    EXPECT_TRUE(read_file(folder / "A.CR3") == big);
    EXPECT_THAT(folder_listing(folder), UnorderedElementsAre("A.CR3", "B.JPG"));
  }
  EXPECT_THAT(reads.bytes(), UnorderedElementsAre(std::pair{card / "A.CR3", big.size()}, std::pair{card / "B.JPG", 4u}))
      << "the card is read once, not once per destination";
  EXPECT_THAT(progress.calls, ElementsAre(ProgressCall{1, 2, "A.CR3"}, ProgressCall{2, 2, "B.JPG"}));
}

// What is already in one destination is copied only to the other, and a
// photo in both is not read at all.
TEST_F(TwoDestinations, TheSkipRuleHoldsForEachDestinationOnItsOwn) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "in the archive"),
                                         make_photo(card / "B.CR3", "in the backup"),
                                         make_photo(card / "C.CR3", "in both"), make_photo(card / "D.CR3", "nowhere")};
  copy_photos({photos[0], photos[2]}, day());
  copy_photos({photos[1], photos[2]}, backup());
  write_file(backup() / "D.CR3", "another photo named D");
  SourceReads reads;
  const auto stats = copy_photos_to(photos, both());

  EXPECT_EQ(stats[0].saltados, 2);
  EXPECT_EQ(stats[0].copiados, 2);
  EXPECT_THAT(stats[0].copied_paths, ElementsAre(day() / "A.CR3", day() / "B.CR3", day() / "C.CR3", day() / "D.CR3"));
  EXPECT_EQ(stats[1].saltados, 2);
  EXPECT_EQ(stats[1].copiados, 2);
  EXPECT_THAT(stats[1].copied_paths,
              ElementsAre(backup() / "A.CR3", backup() / "B.CR3", backup() / "C.CR3", backup() / "D_1.CR3"));
  EXPECT_EQ(read_file(backup() / "D_1.CR3"), "nowhere");
  const auto read = reads.bytes();
  EXPECT_EQ(read.count(card / "C.CR3"), 0u);
  for (const char* name : {"A.CR3", "B.CR3", "D.CR3"}) EXPECT_EQ(read.at(card / name), fs::file_size(card / name));
}

TEST_F(TwoDestinations, AMismatchInTheBackupFailsThereAloneAndTheArchiveCopyStands) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", pattern_bytes(COPY_BUFFER + 5, 2)),
                                         make_photo(card / "B.CR3", "b")};
  const Seam seam(_before_read_back, [&](const fs::path& temp) {
    if (temp.parent_path() == backup() && fs::file_size(temp) > 1) flip_middle_byte(temp);
  });
  const auto stats = copy_photos_to(photos, both());
  EXPECT_EQ(stats[0].copiados, 2);
  EXPECT_EQ(stats[0].verificados, 2);
  EXPECT_THAT(stats[0].errores, IsEmpty());
  EXPECT_TRUE(read_file(day() / "A.CR3") == read_file(card / "A.CR3"));
  EXPECT_EQ(stats[1].copiados, 1);
  EXPECT_THAT(stats[1].errores,
              ElementsAre("A.CR3: la copia no coincide con el original (verificación) en " + backup().string()));
  EXPECT_THAT(stats[1].error_photos, ElementsAre(card / "A.CR3"));
  EXPECT_THAT(folder_listing(backup()), ElementsAre("B.CR3")) << "neither the wrong copy nor its temporary file";
  expect_invariants(stats[0]);
  expect_invariants(stats[1]);
}

// A full backup disk: the photo that does not fit fails there, the archive
// gets it, and the next photos go on in both. The backup is a tiny file
// system of its own, mounted where only a child process sees it.
TEST_F(TwoDestinations, AFullDestinationFailsAloneAndTheOtherGoesOn) {
  const std::vector<PhotoFile> photos = {make_photo(card / "BIG.CR3", pattern_bytes(512 * 1024, 3)),
                                         make_photo(card / "SMALL.CR3", "small")};
  fs::create_directories(backup_root.path());
  const auto mount_small_disk = [&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", backup_root.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      ::_exit(0);  // no lines: cannot mount here
    }
  };
  const auto lines = lines_in_child(mount_small_disk, [&] {
    const auto stats = copy_photos_to(photos, both());
    std::vector<std::string> out = stats[0].errores;
    out.push_back("--");
    out.insert(out.end(), stats[1].errores.begin(), stats[1].errores.end());
    out.push_back("--");
    for (const auto& name : folder_listing(backup())) out.push_back(name);
    return out;
  });
  if (lines.empty()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "--") << "no error in the archive";
  EXPECT_THAT(lines[1], StartsWith("BIG.CR3: No space left on device: " + (backup() / "BIG.CR3").string()));
  EXPECT_EQ(lines[2], "--");
  EXPECT_EQ(lines[3], "SMALL.CR3") << "the backup holds the small photo and no temporary file";
  EXPECT_THAT(folder_listing(day()), UnorderedElementsAre("BIG.CR3", "SMALL.CR3"));
  EXPECT_TRUE(read_file(day() / "BIG.CR3") == read_file(card / "BIG.CR3"));
}

// A second destination that is the first folder under another path (a
// link here; a bind mount alike) takes nothing: its photos are its errors,
// not "already there" with one copy on the disk.
TEST_F(TwoDestinations, ASecondDestinationThatIsTheFirstFolderTakesNothing) {
  fs::create_directories(day());
  fs::create_directories(backup_root / "2026/05");
  fs::create_symlink(day(), backup());
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "a"), make_photo(card / "B.CR3", "b")};
  const auto stats = copy_photos_to(photos, both());
  EXPECT_EQ(stats[0].copiados, 2);
  EXPECT_EQ(stats[1].copiados + stats[1].saltados, 0);
  const std::string reason = ": " + backup().string() + " es la misma carpeta que " + day().string();
  EXPECT_THAT(stats[1].errores, ElementsAre("A.CR3" + reason, "B.CR3" + reason));
  EXPECT_THAT(folder_listing(day()), UnorderedElementsAre("A.CR3", "B.CR3"));
}

// Another camera's photo of the same name and size (cameras that write raws
// of one size, two bodies with one numbering) is no copy of ours: told by
// the modification time copies carry, then by the bytes. Both roads, in both
// destinations.
TEST_F(TwoDestinations, ASameNameAndSizeIsTheCopyOnlyWithTheCardsTimeOrBytes) {
  const PhotoFile other_camera = make_photo(card / "IMG_0001.CR3", "camera B", "2026-05-15 10:00:00");
  const PhotoFile moved_copy = make_photo(card / "IMG_0002.CR3", "photo 2!", "2026-05-15 10:00:00");
  for (const fs::path& folder : both()) {
    write_file(folder / "IMG_0001.CR3", "camera A");  // another photo, shot an hour before
    set_mtime(folder / "IMG_0001.CR3", "2026-05-15 09:00:00");
    write_file(folder / "IMG_0002.CR3", "photo 2!");  // our photo, its time lost by a copy
    set_mtime(folder / "IMG_0002.CR3", "2026-05-16 12:00:00");
  }
  const auto stats = copy_photos_to({other_camera, moved_copy}, both());
  for (const auto& [s, folder] : {std::pair{stats[0], day()}, std::pair{stats[1], backup()}}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(s.copiados, 1);
    EXPECT_EQ(s.saltados, 1);
    EXPECT_THAT(s.copied_paths, ElementsAre(folder / "IMG_0001_1.CR3", folder / "IMG_0002.CR3"));
    EXPECT_EQ(read_file(folder / "IMG_0001.CR3"), "camera A");
    EXPECT_EQ(read_file(folder / "IMG_0001_1.CR3"), "camera B");
  }
  const auto again = copy_photos_to({other_camera, moved_copy}, both());
  EXPECT_EQ(again[0].saltados, 2) << "the numbered copy carries the card's time";
  EXPECT_EQ(again[1].saltados, 2);
}

// A link whose target is gone (moved to an unplugged disk, dropped by a
// tool) takes its name like any file: the copy goes to the next numbered
// name, at the name and at a numbered name, in both destinations. Run in a
// child with an alarm, so a run that hangs fails the test.
TEST_F(TwoDestinations, ADanglingLinkTakesItsNameAndTheRunGoesOn) {
  const std::vector<PhotoFile> photos = {make_photo(card / "A.CR3", "photo a"), make_photo(card / "B.CR3", "photo b")};
  for (const fs::path& folder : both()) {
    fs::create_directories(folder);
    fs::create_symlink(archive / "gone", folder / "A.CR3");
    write_file(folder / "B.CR3", "another photo named B");
    fs::create_symlink(archive / "gone", folder / "B_1.CR3");
  }
  const auto lines = lines_in_child([] { ::alarm(60); }, [&] {
    std::vector<std::string> out;
    for (const CopyStats& s : copy_photos_to(photos, both())) {
      for (const fs::path& p : s.copied_paths) out.push_back(p.string());
      out.insert(out.end(), s.errores.begin(), s.errores.end());
    }
    return out;
  });
  EXPECT_THAT(lines, ElementsAre((day() / "A_1.CR3").string(), (day() / "B_2.CR3").string(),
                                 (backup() / "A_1.CR3").string(), (backup() / "B_2.CR3").string()));
  for (const fs::path& folder : both()) {
    EXPECT_TRUE(fs::is_symlink(folder / "A.CR3"));
    EXPECT_TRUE(fs::is_symlink(folder / "B_1.CR3"));
    EXPECT_EQ(read_file(folder / "A_1.CR3"), "photo a");
    EXPECT_EQ(read_file(folder / "B_2.CR3"), "photo b");
  }
}

}  // namespace
}  // namespace quenlix
