#include "core/copier.h"

#include "core/datetime.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The system's message and the path concerned, e.g.
// "No such file or directory: /Volumes/CARD/DCIM/100/IMG_0001.CR3".
std::string describe(const fs::filesystem_error& e) {
  std::string text = e.code().message();
  if (!e.path1().empty()) text += ": " + e.path1().string();
  return text;
}

// The status of whatever is at `path` (links followed), or nullopt when
// nothing is there; any other failure to look is an error of the photo.
std::optional<struct stat> status_if_present(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return st;
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw_errno("stat", path);
}

// A folder of the right byte count is no copy of a photo.
bool holds_file_of_size(const std::optional<struct stat>& st, std::int64_t size) {
  return st && S_ISREG(st->st_mode) && st->st_size == size;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : _fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  int get() const { return _fd; }
  // Closes now and reports it: a delayed write error may only show here.
  bool close() {
    const int fd = _fd;
    _fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int _fd;
};

// The temporary copy: its descriptor, and the file removed again unless the
// copy was renamed into place.
class TempCopy {
 public:
  // `shown` is the path that error messages name: the target, which the
  // user knows, rather than the hidden temporary name.
  TempCopy(fs::path path, fs::path shown, int fd) : _path(std::move(path)), _shown(std::move(shown)), _fd(fd) {}
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  ~TempCopy() {
    if (_fd.get() >= 0) _fd.close();
    if (!_renamed) ::unlink(_path.c_str());
  }
  int fd() const { return _fd.get(); }
  void close() {
    if (!_fd.close()) throw_errno("close", _shown);
  }
  void rename_to(const fs::path& dest) {
    if (::rename(_path.c_str(), dest.c_str()) != 0) throw_errno("rename", _shown);
    _renamed = true;
  }

 private:
  fs::path _path;
  fs::path _shown;
  Descriptor _fd;
  bool _renamed = false;
};

void write_all(int out, const char* data, std::size_t size, const fs::path& dest) {
  while (size > 0) {
    const ssize_t n = ::write(out, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("write", dest);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CopyStopped();
}

// Reads `fd` from its offset to its end in blocks of up to COPY_BUFFER bytes
// into `buffer`, handing each block to `take`; a stop is honoured between
// blocks. A read failure names `shown`.
template <class Take>
void read_blocks(int fd, char* buffer, const fs::path& shown, const std::stop_token& stop, Take&& take) {
  while (true) {
    throw_if_stopped(stop);
    const ssize_t n = ::read(fd, buffer, COPY_BUFFER);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("read", shown);
    }
    take(static_cast<std::size_t>(n));
  }
}

// A running 128-bit XXH3 hash of bytes handed to it in pieces.
class ContentHash {
 public:
  ContentHash() : _state(XXH3_createState()) {
    if (!_state || XXH3_128bits_reset(_state.get()) != XXH_OK) throw std::bad_alloc();
  }
  void add(const char* data, std::size_t size) { XXH3_128bits_update(_state.get(), data, size); }
  XXH128_hash_t digest() const { return XXH3_128bits_digest(_state.get()); }

 private:
  struct Free {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
  };
  std::unique_ptr<XXH3_state_t, Free> _state;
};

// Copies from the current offsets to the end of `in` through `buffer`,
// adding the bytes to `hash` as they come from the source when one is given.
void copy_by_blocks(int in, int out, char* buffer, const fs::path& src, const fs::path& dest,
                    const std::stop_token& stop, ContentHash* hash) {
  read_blocks(in, buffer, src, stop, [&](std::size_t n) {
    if (hash) hash->add(buffer, n);
    write_all(out, buffer, n, dest);
  });
}

// Copies from the current offsets to the end of `in`. On Linux the kernel
// moves the blocks itself when both files allow it; otherwise, or across
// file systems that refuse, plain reads and writes continue from where it
// stopped.
void copy_contents(int in, int out, const fs::path& src, const fs::path& dest, const std::stop_token& stop) {
#ifdef __linux__
  while (true) {
    throw_if_stopped(stop);
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, COPY_BUFFER, 0);
    if (n == 0) return;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    throw_errno("copy", errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? dest : src);
  }
#endif
  const auto buffer = std::make_unique_for_overwrite<char[]>(COPY_BUFFER);
  copy_by_blocks(in, out, buffer.get(), src, dest, stop, nullptr);
}

// Writes the file's data through to the disk. On macOS fsync leaves it in
// the drive's own cache and F_FULLFSYNC is what reaches the medium; file
// systems without it (network shares, some card formats) get fsync.
void flush_to_disk(int fd, const fs::path& dest) {
#ifdef __APPLE__
  if (::fcntl(fd, F_FULLFSYNC) == 0) return;
  if (::fsync(fd) != 0) throw_errno("fsync", dest);
#else
  if (::fdatasync(fd) != 0) throw_errno("fsync", dest);
#endif
}

// The two halves of keeping the copy's pages out of memory, so that reading
// it back reaches the disk. macOS cannot drop pages once cached, so caching
// is turned off for the descriptor before anything is written; Linux drops
// the pages once they are flushed (dirty ones cannot be dropped). Both are
// hints: a system that ignores them still has the copy compared byte for
// byte, from memory.
void uncache_before_writing([[maybe_unused]] int fd) {
#ifdef __APPLE__
  (void)::fcntl(fd, F_NOCACHE, 1);
#endif
}

void uncache_after_flush([[maybe_unused]] int fd) {
#ifndef __APPLE__
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

// Reads the flushed copy back from the disk and compares it with the hash of
// the bytes read from the source.
void verify_on_disk(int fd, char* buffer, const fs::path& temp_path, const fs::path& dest,
                    const XXH128_hash_t& expected, const std::stop_token& stop) {
  flush_to_disk(fd, dest);
  uncache_after_flush(fd);
  if (_before_read_back) _before_read_back(temp_path);
  if (::lseek(fd, 0, SEEK_SET) != 0) throw_errno("lseek", dest);
  ContentHash back;
  read_blocks(fd, buffer, dest, stop, [&](std::size_t n) { back.add(buffer, n); });
  if (!XXH128_isEqual(back.digest(), expected)) throw CopyContentMismatch();
}

}  // namespace

fs::path _temp_path_for(const fs::path& dest) {
  // A fixed 30-byte name: one built from the photo's own name would pass the
  // file system's limit when that name is already near it.
  const std::string name = dest.filename().string();
  char hashed[32];
  std::snprintf(hashed, sizeof hashed, ".quenlix-%016llx.tmp",
                static_cast<unsigned long long>(XXH3_64bits(name.data(), name.size())));
  return dest.parent_path() / hashed;
}

void _copy_file(const fs::path& src, const fs::path& dest, std::optional<std::int64_t> expected_size,
                std::stop_token stop, bool verify) {
  Descriptor in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw_errno("open", src);
  struct stat src_st{};
  if (::fstat(in.get(), &src_st) != 0) throw_errno("stat", src);

  // A stale temporary file (a crash, or a link someone left) is removed
  // rather than opened, so nothing outside this folder is ever written.
  const fs::path temp_path = _temp_path_for(dest);
  // Failures name `dest`: the temporary name means nothing to the user.
  if (::unlink(temp_path.c_str()) != 0 && errno != ENOENT) throw_errno("unlink", dest);
  const int out_fd = ::open(temp_path.c_str(), (verify ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out_fd < 0) throw_errno("open", dest);
  TempCopy temp(temp_path, dest, out_fd);

  // Verifying needs the source's bytes in hand to hash them, so it copies
  // through a buffer; without it the kernel's own copy is faster.
  std::unique_ptr<char[]> buffer;
  std::optional<ContentHash> source_hash;
  if (verify) {
    uncache_before_writing(temp.fd());
    buffer = std::make_unique_for_overwrite<char[]>(COPY_BUFFER);
    source_hash.emplace();
    copy_by_blocks(in.get(), temp.fd(), buffer.get(), src, dest, stop, &*source_hash);
  } else {
    copy_contents(in.get(), temp.fd(), src, dest, stop);
  }

  struct stat written{};
  if (::fstat(temp.fd(), &written) != 0) throw_errno("stat", dest);
  if (written.st_size != expected_size.value_or(src_st.st_size))
    throw CopySizeMismatch("tamaño no coincide tras copiar: " + dest.filename().string());
  if (verify) verify_on_disk(temp.fd(), buffer.get(), temp_path, dest, source_hash->digest(), stop);

  // Times last: any write would move the modification time again.
  if (::fchmod(temp.fd(), src_st.st_mode & 07777) != 0) throw_errno("chmod", dest);
  const std::timespec times[2] = {stat_atime(src_st), stat_mtime(src_st)};
  if (::futimens(temp.fd(), times) != 0) throw_errno("utime", dest);
  temp.close();
  temp.rename_to(dest);
}

fs::path _resolve_collision(const fs::path& dest, std::int64_t src_size) {
  if (!status_if_present(dest)) return dest;
  const std::string name = dest.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string{} : name.substr(dot);
  for (long n = 1;; ++n) {
    const fs::path candidate = dest.parent_path() / (stem + "_" + std::to_string(n) + ext);
    const auto st = status_if_present(candidate);
    if (!st || holds_file_of_size(st, src_size)) return candidate;
  }
}

namespace {

// Handles one photo of a run; throws on its failure, leaving `stats` as it was.
void copy_one(const PhotoFile& photo, const fs::path& dest_dir, CopyStats& stats, const std::stop_token& stop,
              bool verify) {
  const fs::path candidate = dest_dir / photo.path.filename();
  if (holds_file_of_size(status_if_present(candidate), photo.size)) {
    ++stats.saltados;
    stats.copied_paths.push_back(candidate);
    return;
  }
  const fs::path target = _resolve_collision(candidate, photo.size);
  if (holds_file_of_size(status_if_present(target), photo.size)) {
    ++stats.saltados;
  } else {
    _copy_file(photo.path, target, photo.size, stop, verify);
    ++stats.copiados;
    if (verify) ++stats.verificados;
    stats.bytes_copiados += photo.size;
  }
  stats.copied_paths.push_back(target);
}

}  // namespace

CopyStats copy_photos(const std::vector<PhotoFile>& photos, const fs::path& dest_dir, const CopyProgress& progress_cb,
                      const std::atomic<bool>* cancel_event, std::stop_token stop, bool verify) {
  CopyStats stats;
  stats.total = static_cast<int>(photos.size());
  stats.dest_dir = dest_dir;

  // Without its folder no photo can be copied: each gets the reason as its
  // error line, and progress still comes so the caller's report is complete.
  std::optional<std::string> folder_error;
  std::error_code ec;
  fs::create_directories(dest_dir, ec);
  if (ec) folder_error = "no se pudo crear la carpeta de destino: " + ec.message() + ": " + dest_dir.string();

  for (int i = 0; i < stats.total; ++i) {
    if ((cancel_event && cancel_event->load()) || stop.stop_requested()) {
      stats.cancelado = true;
      break;
    }
    const PhotoFile& photo = photos[static_cast<std::size_t>(i)];
    const std::string name = photo.path.filename().string();
    if (folder_error) {
      stats.errores.push_back(name + ": " + *folder_error);
    } else {
      try {
        copy_one(photo, dest_dir, stats, stop, verify);
      } catch (const CopyStopped&) {  // the program is exiting: no report is wanted
        stats.cancelado = true;
        break;
      } catch (const fs::filesystem_error& e) {
        stats.errores.push_back(name + ": " + describe(e));
      } catch (const std::exception& e) {  // the size and content checks, or memory for the buffer
        stats.errores.push_back(name + ": " + e.what());
      }
    }
    if (progress_cb) progress_cb(i + 1, stats.total, name);
  }
  return stats;
}

CopyStats copy_jornada(const Jornada& jornada, const fs::path& dest_root, std::string_view event_name,
                       const CopyProgress& progress_cb, const std::atomic<bool>* cancel_event, std::stop_token stop,
                       bool verify) {
  const auto [year, month, day] = jornada.folder_parts(event_name);
  return copy_photos(jornada.photos, dest_root / year / month / day, progress_cb, cancel_event, std::move(stop),
                     verify);
}

}  // namespace quenlix
