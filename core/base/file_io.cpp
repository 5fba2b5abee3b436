/*
 * Moves whole files between memory and disk and looks up programs, reporting failure as false or
 * nullopt. Reads and writes loop because one system call may be interrupted or handle only part of
 * the bytes. Replacement runs in a fixed order: fill a temporary file, optionally flush it, close
 * it, then rename it over the target.
 */
#include "core/base/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool is_plain_file(const fs::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> find_program(std::string_view name, std::string_view search_path) {
  while (true) {
    const auto colon = search_path.find(':');
    const std::string_view dir = search_path.substr(0, colon);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
    // The execute bit alone is not enough, because directories usually carry it as well.
    if (is_plain_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    // From "/a::/b" this leaves ":/b", whose empty first entry is then tried as the current
    // folder.
    search_path.remove_prefix(colon + 1);
  }
}

std::optional<std::string> read_binary_file(const fs::path& file, std::uintmax_t max_bytes) {
  // Opening a FIFO for reading waits for a writer; O_NONBLOCK returns at
  // once, and fstat then tells what the name holds. A regular file is then
  // read with the flag cleared again, as any other.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= max_bytes &&
      ::fcntl(fd, F_SETFL, 0) == 0) {
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        // The file may have grown since fstat.
        if (static_cast<std::uintmax_t>(got) > max_bytes - data.size()) break;
        data.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0) {
        // Only reaching end of file sets the result, so leaving the loop by another way returns
        // nullopt.
        bytes = std::move(data);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return bytes;
}

bool write_via_rename(const fs::path& temp, const fs::path& target, std::string_view bytes, bool flush_to_disk) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The flush must come before the rename, or a crash could leave the new name on incomplete data.
  const bool written = write_all(fd, bytes) && (!flush_to_disk || ::fsync(fd) == 0);
  // Closing is kept out of the condition above so that it also happens after a failed write; its
  // own error may report a delayed write failure.
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace quenlix
