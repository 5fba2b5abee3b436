#pragma once
// A photo's copy under a hidden temporary name beside its place in the
// archive, until it is complete, on the disk and published under its own name.
//
// Two runs may copy into one folder at once (two windows, or a crash leftover
// and a new run), so every attempt has a temporary name of its own, created
// exclusively and locked (flock) for as long as it lives; the lock is what
// tells a live run's file from a dead run's leftover. Publishing never
// replaces a file that is already there.

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

namespace quenlix {

// Throws std::filesystem::filesystem_error for `what` failing on `path` with
// the system's error code `error`.
[[noreturn]] void throw_file_error(const char* what, const std::filesystem::path& path, int error = errno);

namespace detail {
// Whether a file name has the shape of a temporary copy's name, the present
// one or the older fixed one: ".quenlix-" … ".tmp".
bool is_temp_name(std::string_view name);
}  // namespace detail

// Removes the leftovers of runs that are gone from `folder`: regular files
// with a temporary copy's name whose lock can be taken without waiting. A
// live run's files, links and folders are left alone; failures are ignored.
void sweep_temp_files(const std::filesystem::path& folder);

// Writes a file's data and attributes through to the disk: fsync, and on
// macOS F_FULLFSYNC, which reaches the medium rather than the drive's cache.
// False with errno set on failure.
bool flush_to_disk(int fd);

// Makes a folder's entries durable: its new names, renames and removals.
// Throws std::filesystem::filesystem_error naming `folder`. A file system
// that cannot sync a folder at all (EINVAL, ENOTSUP) is not a failure.
void sync_folder(const std::filesystem::path& folder);

class TempCopy {
 public:
  // Creates a new temporary file in `folder`, readable too when `readable`,
  // and locks it. `shown` is what errors name: the photo's place in the
  // archive, which the user knows, rather than the hidden name. Throws
  // std::filesystem::filesystem_error.
  TempCopy(const std::filesystem::path& folder, std::filesystem::path shown, bool readable);
  // Removes the file unless it was published; never another attempt's file.
  ~TempCopy();
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;

  int fd() const { return _fd; }
  const std::filesystem::path& path() const { return _path; }
  const std::filesystem::path& shown() const { return _shown; }
  void show_as(std::filesystem::path shown) { _shown = std::move(shown); }

  // The source's permission bits (only those: no setuid, setgid or sticky
  // bit reaches the archive) and its access and modification times. A file
  // system that cannot store modes (FAT, exFAT) refusing them is no error.
  void set_attributes(const struct stat& source);

  // Data and attributes through to the disk; throws naming shown().
  void flush();

  // Gives the copy the name `dest` unless something already has it: true
  // when published (the lock and descriptor are then let go), false when the
  // name was taken meanwhile. Throws on any other failure, naming shown().
  bool publish(const std::filesystem::path& dest);

 private:
  void _release();

  std::filesystem::path _path;
  std::filesystem::path _shown;
  int _fd = -1;
  struct stat _identity{};
  bool _published = false;
};

}  // namespace quenlix
