#pragma once
// Card volumes, photo files under a source folder, and dating by file time.

#include "core/base/datetime.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// Where a photo's date came from: its file's modification time or the
// capture time the camera wrote into it.
enum class DateSource { mtime, exif };

// One photo file, made once and never changed.
struct PhotoFile {
  std::filesystem::path path;
  DateTime dt;
  std::int64_t size = 0;  // bytes, when it was dated
  DateSource dt_source = DateSource::mtime;
};

inline constexpr std::array<std::string_view, 15> RAW_EXTS = {
    ".3fr", ".arw", ".cr2", ".cr3", ".crw", ".dng", ".fff", ".nef",
    ".nrw", ".orf", ".pef", ".raf", ".rw2", ".sr2", ".srf"};

// The extensions that make a file a photo: every raw one, then the
// developed formats. Lower case, each with its dot.
inline constexpr auto IMG_EXTS = [] {
  constexpr std::array<std::string_view, 4> developed = {".jpg", ".jpeg", ".heic", ".heif"};
  std::array<std::string_view, RAW_EXTS.size() + developed.size()> all{};
  std::copy(developed.begin(), developed.end(), std::copy(RAW_EXTS.begin(), RAW_EXTS.end(), all.begin()));
  return all;
}();

// The extensions of the video clips cameras write beside their photos,
// lower case, each with its dot. Quenlix copies photos only; a copy run
// says how many of these it leaves on the card.
inline constexpr std::array<std::string_view, 13> VIDEO_EXTS = {".3gp", ".avi", ".braw", ".crm", ".m2ts",
                                                                 ".m4v", ".mkv", ".mov",  ".mp4", ".mpg",
                                                                 ".mts", ".mxf", ".wmv"};

// Where some cameras keep their video clips apart from DCIM, at the card's root.
inline constexpr std::string_view PRIVATE_DIR = "PRIVATE";

// Folders the walk never enters, besides every folder whose name begins with ".".
inline constexpr std::array<std::string_view, 4> IGNORED_DIRS = {".Trashes", ".fseventsd", ".Spotlight-V100",
                                                                 "MISC"};

// A file name's extension, from its last "." to its end, ASCII lower-cased
// (every photo extension is ASCII, and no other character lower-cases into
// one); empty when the name has no ".".
std::string photo_extension(std::string_view file_name);

// The folders where card volumes are mounted, in the order to look: on macOS
// /Volumes; elsewhere the current user's /media/<user>, then
// /run/media/<user> (where desktop automounters put removable media), then
// /media itself. The user's name comes from the password database, not from
// the environment; without an entry there only /media is given.
std::vector<std::filesystem::path> default_volume_roots();

// The card volumes (entries holding a DCIM folder, links followed) under
// each of `roots`: the roots in the given order, each one's entries sorted by
// name in code-point order. A root that is missing or cannot be listed, and
// an entry that cannot be tested, add nothing; a volume reached twice (two
// roots, or a link beside the volume) is listed once, where first found.
std::vector<std::filesystem::path> detect_cards(
    const std::vector<std::filesystem::path>& roots = default_volume_roots());

// A folder or file under a source that could not be read: its path and the
// system's reason, e.g. "Input/output error". Something that is simply not
// there (gone since it was listed) is no read error.
struct ReadError {
  std::filesystem::path path;
  std::string reason;
};

// How the walk lists a folder: the system's opendir, readdir and closedir.
// A test passes a reader that fails part-way, as a failing card does.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // nullptr with errno set when the folder cannot be opened.
  virtual DIR* open(const char* folder) { return ::opendir(folder); }
  // The next entry; nullptr at the end (errno left alone) or on an error
  // (errno set). The caller clears errno before each call.
  virtual const dirent* next(DIR* dir) { return ::readdir(dir); }
  virtual void close(DIR* dir) { ::closedir(dir); }
};

// The reader that asks the system; shared, it keeps no state.
FolderReader& system_folder_reader();

// The video files a walk found, which no copy run takes.
struct CardVideos {
  int count = 0;
  std::int64_t bytes = 0;
};

// What a scan of the card found besides its photos, which the end of a copy
// run reports: the card must not be taken for done while either is there.
struct CardScan {
  bool read_errors = false;  // part of the card could not be read
  CardVideos videos;
};

// The photo files under `root` (under root/DCIM alone when that exists), in
// walk order. What cannot be listed is left out; when `unreadable` is given,
// each folder that could not be opened, or whose listing broke off, and each
// entry whose type could not be read, is appended to it. Folders skipped on
// purpose (hidden ones, IGNORED_DIRS) are not. When `videos` is given, the
// video files (VIDEO_EXTS) of the same walk are added up into it, and, when
// the walk starts at DCIM, those under the card's PRIVATE_DIR too.
std::vector<std::filesystem::path> find_photo_files(const std::filesystem::path& root,
                                                    std::vector<ReadError>* unreadable = nullptr,
                                                    FolderReader& reader = system_folder_reader(),
                                                    CardVideos* videos = nullptr);

// A file's modification time as a local date-time and its size, following
// symbolic links; nullopt when its status cannot be read.
struct FileStamp {
  DateTime mtime;
  std::int64_t size = 0;
};
std::optional<FileStamp> stat_photo(const std::filesystem::path& path);

// The files dated by modification time, sorted by date (stable), each marked
// DateSource::mtime. Files whose status cannot be read are dropped; when
// `unreadable` is given, those that are still there (any failure but "no such
// file") are appended to it. The second form moves the paths into the photos
// instead of copying them.
std::vector<PhotoFile> scan_fast(const std::vector<std::filesystem::path>& files,
                                 std::vector<ReadError>* unreadable = nullptr);
std::vector<PhotoFile> scan_fast(std::vector<std::filesystem::path>&& files,
                                 std::vector<ReadError>* unreadable = nullptr);

}  // namespace quenlix
