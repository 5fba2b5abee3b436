#pragma once
// Card volumes, photo files under a source folder, and dating by file time.

#include "core/datetime.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// One photo file, made once and never changed.
struct PhotoFile {
  std::filesystem::path path;
  DateTime dt;
  std::int64_t size = 0;  // bytes, when it was dated
  std::string dt_source;  // "mtime" or "exif"
};

inline constexpr std::array<std::string_view, 15> RAW_EXTS = {
    ".3fr", ".arw", ".cr2", ".cr3", ".crw", ".dng", ".fff", ".nef",
    ".nrw", ".orf", ".pef", ".raf", ".rw2", ".sr2", ".srf"};
inline constexpr std::array<std::string_view, 19> IMG_EXTS = {
    ".3fr", ".arw", ".cr2", ".cr3", ".crw", ".dng", ".fff", ".nef", ".nrw", ".orf",
    ".pef", ".raf", ".rw2", ".sr2", ".srf", ".jpg", ".jpeg", ".heic", ".heif"};
inline constexpr std::array<std::string_view, 4> _IGNORED_DIRS = {".Trashes", ".fseventsd", ".Spotlight-V100",
                                                                  "MISC"};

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

// The photo files under `root` (under root/DCIM alone when that exists), in
// walk order. What cannot be listed is left out.
std::vector<std::filesystem::path> find_photo_files(const std::filesystem::path& root);

// A file's modification time as a local date-time and its size, following
// symbolic links; nullopt when its status cannot be read.
struct FileStamp {
  DateTime mtime;
  std::int64_t size = 0;
};
std::optional<FileStamp> stat_photo(const std::filesystem::path& path);

// The files dated by modification time, sorted by date (stable), each marked
// "mtime". Files whose status cannot be read are dropped. The second form
// moves the paths into the photos instead of copying them.
std::vector<PhotoFile> scan_fast(const std::vector<std::filesystem::path>& files);
std::vector<PhotoFile> scan_fast(std::vector<std::filesystem::path>&& files);

}  // namespace quenlix
