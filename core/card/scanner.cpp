#include "core/card/scanner.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_photo_extension(std::string_view name) {
  const std::string ext = photo_extension(name);
  return !ext.empty() && std::find(IMG_EXTS.begin(), IMG_EXTS.end(), ext) != IMG_EXTS.end();
}

bool has_video_extension(std::string_view name) {
  const std::string ext = photo_extension(name);
  return !ext.empty() && std::find(VIDEO_EXTS.begin(), VIDEO_EXTS.end(), ext) != VIDEO_EXTS.end();
}

bool is_ignored_dir(std::string_view name) {
  return name.front() == '.' || std::find(IGNORED_DIRS.begin(), IGNORED_DIRS.end(), name) != IGNORED_DIRS.end();
}

// Records `path` as unreadable for the system error `error`, unless the
// error says it is simply not there any more (removed since it was listed).
void note_unreadable(std::vector<ReadError>* unreadable, std::string_view path, int error) {
  if (!unreadable || error == ENOENT || error == ENOTDIR) return;
  unreadable->push_back(ReadError{fs::path(path), std::error_code(error, std::generic_category()).message()});
}

enum class EntryKind { file, folder, other, unreadable };

// A symbolic link is taken for a file only when it ends at a regular one:
// a link to a pipe would block a copy for ever and one to a device such as
// /dev/zero would fill the archive's disk. A link to a folder is never
// followed, and a dangling one is nothing.
EntryKind kind_of_link(const std::string& full_path) {
  struct stat st{};
  return ::stat(full_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
}

// The kind of an entry as the walk treats it. readdir usually tells the type
// for free.
EntryKind kind_of(const dirent& entry, const std::string& full_path) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st{};
    if (::lstat(full_path.c_str(), &st) != 0) return EntryKind::unreadable;  // errno says why
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    if (!S_ISLNK(st.st_mode)) return EntryKind::other;
    type = DT_LNK;
  }
  switch (type) {
    case DT_REG: return EntryKind::file;
    case DT_DIR: return EntryKind::folder;
    case DT_LNK: return kind_of_link(full_path);
    default: return EntryKind::other;  // devices, pipes and sockets are never photos
  }
}

// Adds the video file at `path` to `videos`; one that cannot be looked at
// counts with no bytes.
void count_video(const std::string& path, CardVideos& videos) {
  struct stat st{};
  ++videos.count;
  if (::stat(path.c_str(), &st) == 0) videos.bytes += static_cast<std::int64_t>(st.st_size);
}

// Lists one folder: its photo files go straight to `out` (when given) in
// listing order, its videos are added to `videos` (when given), and the
// folders to enter are returned in listing order. A folder that cannot be
// opened yields nothing; one whose listing breaks off yields what came
// before. Either goes to `unreadable`, as does an entry whose type cannot be
// read.
std::vector<std::string> list_folder(const std::string& folder, std::vector<fs::path>* out, CardVideos* videos,
                                     std::vector<ReadError>* unreadable, FolderReader& reader) {
  std::vector<std::string> subfolders;
  DIR* dir = reader.open(folder.c_str());
  if (!dir) {
    note_unreadable(unreadable, folder, errno);
    return subfolders;
  }
  std::string full = folder;
  if (full.empty() || full.back() != '/') full += '/';
  const std::size_t prefix = full.size();
  for (;;) {
    errno = 0;  // readdir tells its end from an error by errno alone
    const dirent* entry = reader.next(dir);
    if (!entry) {
      if (errno != 0) note_unreadable(unreadable, folder, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool may_be_photo = out && name.front() != '.' && has_photo_extension(name);
    const bool may_be_video = videos && !may_be_photo && name.front() != '.' && has_video_extension(name);
    const bool may_be_folder = !is_ignored_dir(name);
    if (!may_be_photo && !may_be_video && !may_be_folder) continue;
    full.resize(prefix);
    full += name;
    switch (kind_of(*entry, full)) {
      case EntryKind::file:
        if (may_be_photo) out->emplace_back(full);
        if (may_be_video) count_video(full, *videos);
        break;
      case EntryKind::folder:
        if (may_be_folder) subfolders.push_back(full);
        break;
      case EntryKind::other: break;
      case EntryKind::unreadable: note_unreadable(unreadable, full, errno); break;
    }
  }
  reader.close(dir);
  return subfolders;
}

// Reads file statuses relative to their folder, opened once for each run of
// files in the same folder (walk order keeps them together), so the kernel
// looks up one name per file instead of the whole path.
class FolderStat {
 public:
  FolderStat() = default;
  FolderStat(const FolderStat&) = delete;
  FolderStat& operator=(const FolderStat&) = delete;
  ~FolderStat() { close_folder(); }

  // False with errno set when the status cannot be read.
  bool stat(const fs::path& path, struct stat& st) {
    const std::string& text = path.native();
    const auto slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 == text.size()) return ::stat(text.c_str(), &st) == 0;
    const std::string_view folder(text.data(), slash == 0 ? 1 : slash);
    if (_fd < 0 || folder != _folder) open_folder(folder);
    if (_fd < 0) return ::stat(text.c_str(), &st) == 0;
    return ::fstatat(_fd, text.c_str() + slash + 1, &st, 0) == 0;
  }

 private:
  void open_folder(std::string_view folder) {
    close_folder();
    _folder = folder;
    _fd = ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  void close_folder() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }

  std::string _folder;
  int _fd = -1;
};

// The names in `folder` but "." and "..", hidden ones included, sorted in
// code-point order (std::string compares bytes; for UTF-8 that is code-point
// order). Empty when the folder cannot be listed.
std::vector<std::string> sorted_entries(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef __APPLE__
// The name of the user running the program, from the password database.
std::optional<std::string> user_name() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found) return std::nullopt;
  return std::string(found->pw_name);
}
#endif

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{local_from_timespec(stat_mtime(st)), static_cast<std::int64_t>(st.st_size)};
}

}  // namespace

std::string photo_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string lower(file_name.substr(dot));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::vector<fs::path> default_volume_roots() {
#ifdef __APPLE__
  return {"/Volumes"};
#else
  std::vector<fs::path> roots;
  if (const auto user = user_name()) {
    roots.push_back(fs::path("/media") / *user);
    roots.push_back(fs::path("/run/media") / *user);
  }
  roots.emplace_back("/media");
  return roots;
#endif
}

std::vector<fs::path> detect_cards(const std::vector<fs::path>& roots) {
  std::vector<fs::path> cards;
  std::set<std::pair<dev_t, ino_t>> seen;  // a volume's identity, links followed
  for (const fs::path& root : roots) {
    for (const auto& name : sorted_entries(root)) {
      const fs::path volume = root / name;
      struct stat st{};
      if (!is_directory((volume / "DCIM").string()) || ::stat(volume.c_str(), &st) != 0) continue;
      if (seen.emplace(st.st_dev, st.st_ino).second) cards.push_back(volume);
    }
  }
  return cards;
}

FolderReader& system_folder_reader() {
  static FolderReader reader;
  return reader;
}

namespace {

// Depth-first, top-down: a stack of folders still to list, the next one on
// top, so each folder's files come before anything in its subfolders.
void walk(const std::string& start, std::vector<fs::path>* photos, CardVideos* videos,
          std::vector<ReadError>* unreadable, FolderReader& reader) {
  std::vector<std::string> pending{start};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    auto subfolders = list_folder(folder, photos, videos, unreadable, reader);
    std::move(subfolders.rbegin(), subfolders.rend(), std::back_inserter(pending));
  }
}

}  // namespace

std::vector<fs::path> find_photo_files(const fs::path& root, std::vector<ReadError>* unreadable,
                                       FolderReader& reader, CardVideos* videos) {
  const fs::path dcim = root / "DCIM";
  const bool card = is_directory(dcim.string());
  std::vector<fs::path> photos;
  walk(card ? dcim.string() : root.string(), &photos, videos, unreadable, reader);
  const fs::path clips = root / PRIVATE_DIR;
  if (videos && card && is_directory(clips.string())) walk(clips.string(), nullptr, videos, unreadable, reader);
  return photos;
}

std::optional<FileStamp> stat_photo(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

std::vector<PhotoFile> scan_fast(const std::vector<fs::path>& files, std::vector<ReadError>* unreadable) {
  return scan_fast(std::vector<fs::path>(files), unreadable);
}

std::vector<PhotoFile> scan_fast(std::vector<fs::path>&& files, std::vector<ReadError>* unreadable) {
  std::vector<PhotoFile> photos;
  photos.reserve(files.size());
  FolderStat folder_stat;
  for (auto& path : files) {
    struct stat st{};
    if (!folder_stat.stat(path, st)) {
      note_unreadable(unreadable, path.native(), errno);
      continue;
    }
    const FileStamp stamp = stamp_of(st);
    photos.push_back(PhotoFile{std::move(path), stamp.mtime, stamp.size, DateSource::mtime});
  }
  // Cameras usually write files in shooting order: then there is nothing to sort.
  const auto by_date = [](const PhotoFile& a, const PhotoFile& b) { return a.dt < b.dt; };
  if (!std::is_sorted(photos.begin(), photos.end(), by_date)) std::stable_sort(photos.begin(), photos.end(), by_date);
  return photos;
}

}  // namespace quenlix
