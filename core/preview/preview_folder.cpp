#include "core/preview/preview_folder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// Long enough for any loader to take the lock of the folder it has just made.
constexpr std::chrono::minutes UNLOCKED_GRACE{1};

int open_lock(const fs::path& file, int flags) { return ::open(file.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600); }

// Whether nobody holds `folder`'s lock; a folder without a lock file counts
// as unowned once it is old enough.
bool unowned(const fs::path& folder) {
  const int fd = open_lock(folder / PREVIEW_FOLDER_LOCK, 0);
  if (fd < 0) {
    const bool no_lock_file = errno == ENOENT;
    std::error_code ec;
    const auto made = fs::last_write_time(folder, ec);
    return no_lock_file && !ec && fs::file_time_type::clock::now() - made > UNLOCKED_GRACE;
  }
  // The lock is dropped as the descriptor closes: removing the folder needs
  // none, since a new owner never adopts an old folder.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

}  // namespace

PreviewFolder::PreviewFolder(const fs::path& root) {
  std::string name = (root / (std::string(PREVIEW_FOLDER_PREFIX) + "XXXXXX")).string();
  if (!::mkdtemp(name.data())) {
    _error = "cannot make " + name + ": " + std::strerror(errno);
    return;
  }
  _lock_fd = open_lock(fs::path(name) / PREVIEW_FOLDER_LOCK, O_CREAT | O_EXCL);
  if (_lock_fd < 0 || ::flock(_lock_fd, LOCK_EX | LOCK_NB) != 0) {
    _error = "cannot lock " + name + ": " + std::strerror(errno);
    if (_lock_fd >= 0) ::close(_lock_fd);
    _lock_fd = -1;
    std::error_code ec;
    fs::remove_all(name, ec);
    return;
  }
  _path = name;
}

PreviewFolder::~PreviewFolder() {
  std::error_code ec;
  if (!_path.empty()) fs::remove_all(_path, ec);
  if (_lock_fd >= 0) ::close(_lock_fd);
}

int remove_abandoned_preview_folders(const fs::path& root) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    std::error_code entry_ec;
    if (!entry.path().filename().string().starts_with(PREVIEW_FOLDER_PREFIX) || entry.is_symlink(entry_ec) ||
        !entry.is_directory(entry_ec) || !unowned(entry.path()))
      continue;
    if (fs::remove_all(entry.path(), entry_ec) != static_cast<std::uintmax_t>(-1) && !entry_ec) ++removed;
  }
  return removed;
}

}  // namespace quenlix
