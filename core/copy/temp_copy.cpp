#include "core/copy/temp_copy.h"

#include "core/base/datetime.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#ifdef __APPLE__
#include <stdio.h>  // renamex_np
#endif

namespace quenlix {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMP_PREFIX = ".quenlix-";
constexpr std::string_view TEMP_SUFFIX = ".tmp";

// ".quenlix-{process}-{thread}-{random}.tmp", at most 39 bytes whatever the
// photo's name, so it fits every file system's name limit.
std::string new_temp_name() {
  thread_local std::mt19937 random{std::random_device{}()};
  const auto thread = static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  char name[64];
  std::snprintf(name, sizeof name, "%.*s%x-%x-%08x%.*s", static_cast<int>(TEMP_PREFIX.size()), TEMP_PREFIX.data(),
                static_cast<unsigned>(::getpid()), thread, static_cast<unsigned>(random()),
                static_cast<int>(TEMP_SUFFIX.size()), TEMP_SUFFIX.data());
  return name;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` still names the file open as `fd`, whose status is `st`.
bool still_named(const fs::path& path, const struct stat& st) {
  struct stat now{};
  return ::lstat(path.c_str(), &now) == 0 && same_file(now, st);
}

// Refusals that mean "this file system cannot do that", not "it failed".
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

// Where neither exclusive rename exists, a hard link is exclusive too: it
// fails when the name is taken. Where links do not exist either (some
// network shares), all that is left is to look and then rename.
int link_then_unlink(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    // A failure leaves only a second name of the published copy, which
    // the next sweep of this folder removes.
    (void)::unlink(from.c_str());
    return 0;
  }
  const int error = errno;
  if (error != EPERM && !unsupported(error)) return error;
  struct stat st{};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Renames without ever replacing what is at `to`: 0, EEXIST when the name is
// taken, or another errno.
int rename_no_replace(const fs::path& from, const fs::path& to) {
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!unsupported(errno)) return errno;
#elif defined(__APPLE__)
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) return 0;
  if (!unsupported(errno)) return errno;
#endif
  return link_then_unlink(from, to);
}

}  // namespace

void throw_file_error(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool detail::is_temp_name(std::string_view name) {
  return name.size() > TEMP_PREFIX.size() + TEMP_SUFFIX.size() && name.starts_with(TEMP_PREFIX) &&
         name.ends_with(TEMP_SUFFIX);
}

void sweep_temp_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (!detail::is_temp_name(path.filename().string())) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    // A live attempt holds its lock until its file is published or removed.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        still_named(path, st))
      (void)::unlink(path.c_str());
    ::close(fd);
  }
}

bool flush_to_disk(int fd) {
#ifdef __APPLE__
  // F_FULLFSYNC fails on file systems without it (network shares, some card
  // formats), which then get fsync.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(fd) == 0;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_file_error("open", folder);
  const bool synced = flush_to_disk(fd) || unsupported(errno);
  const int error = errno;
  ::close(fd);
  if (!synced) throw_file_error("fsync", folder, error);
}

TempCopy::TempCopy(const fs::path& folder, fs::path shown, bool readable) : _shown(std::move(shown)) {
  const int flags = (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0;; ++attempt) {
    _path = folder / new_temp_name();
    _fd = ::open(_path.c_str(), flags, 0600);
    if (_fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      throw_file_error("open", _shown);
    }
    // Locked at once; a file system without locks still gets its copy,
    // only its leftovers cannot be told from live files and stay.
    int locked;
    while ((locked = ::flock(_fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno != ENOLCK && !unsupported(errno)) {
      const int error = errno;
      ::unlink(_path.c_str());
      ::close(_fd);
      _fd = -1;
      throw_file_error("flock", _shown, error);
    }
    if (::fstat(_fd, &_identity) != 0) throw_file_error("stat", _shown);
    // Another run's sweep may have taken this file between its creation and
    // the lock; then it is gone, and a new one is made.
    if (_identity.st_nlink > 0) break;
    ::close(_fd);
    _fd = -1;
    if (attempt >= 100) throw_file_error("open", _shown, ENOENT);
  }
#ifdef O_NOATIME
  // Reading the copy back must not move the access time copied from the
  // card; where the flag is refused, only that time moves.
  (void)::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) | O_NOATIME);
#endif
}

TempCopy::~TempCopy() { _release(); }

void TempCopy::_release() {
  if (_fd < 0) return;
  // Removed while still locked, and only while the name is still this
  // file's: nothing else's is ever deleted.
  if (!_published && still_named(_path, _identity)) (void)::unlink(_path.c_str());
  // Any write error has shown in the flush before the copy was published.
  ::close(_fd);
  _fd = -1;
}

void TempCopy::set_attributes(const struct stat& source) {
  if (::fchmod(_fd, source.st_mode & 0777) != 0 && errno != EPERM && !unsupported(errno))
    throw_file_error("chmod", _shown);
  const std::timespec times[2] = {stat_atime(source), stat_mtime(source)};
  if (::futimens(_fd, times) != 0) throw_file_error("utime", _shown);
}

void TempCopy::flush() {
  if (!flush_to_disk(_fd)) throw_file_error("fsync", _shown);
}

bool TempCopy::publish(const fs::path& dest) {
  const int result = rename_no_replace(_path, dest);
  if (result == EEXIST) return false;
  if (result != 0) throw_file_error("rename", _shown, result);
  _published = true;
  _release();
  return true;
}

}  // namespace quenlix
