#include "core/copier.h"

#include "core/temp_copy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

// The error text of the exception in flight; CopyStopped is rethrown, as it
// ends the run rather than a photo.
std::string describe_current() {
  try {
    throw;
  } catch (const CopyStopped&) {
    throw;
  } catch (const fs::filesystem_error& e) {
    return describe(e);
  } catch (const std::exception& e) {  // the size and content checks, or memory for the buffer
    return e.what();
  }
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
  Descriptor(Descriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  int get() const { return _fd; }

 private:
  int _fd;
};

// Opens a photo on the card and checks that it is a regular file before
// anything is read: opening a pipe in the photo's place waits for a writer,
// and reading it waits for bytes, so it is opened without blocking and only
// a regular file is then read, as usual.
Descriptor open_source(const fs::path& src, struct stat& st) {
  Descriptor in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) throw_errno("open", src);
  if (::fstat(in.get(), &st) != 0) throw_errno("stat", src);
  if (!S_ISREG(st.st_mode)) throw CopySourceNotAFile(src);
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw_errno("fcntl", src);
  return in;
}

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

void after_source_block(const fs::path& src, std::size_t n, const std::stop_token& stop) {
  if (_after_source_block) _after_source_block(src, n, stop);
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
    if (n > 0) {
      after_source_block(src, static_cast<std::size_t>(n), stop);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    throw_errno("copy", errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? dest : src);
  }
#endif
  const auto buffer = std::make_unique_for_overwrite<char[]>(COPY_BUFFER);
  read_blocks(in, buffer.get(), src, stop, [&](std::size_t n) {
    after_source_block(src, n, stop);
    write_all(out, buffer.get(), n, dest);
  });
}

// Keeps the copy's pages out of memory, so that reading it back reaches the
// disk. macOS cannot drop pages once cached, so caching is turned off for the
// descriptor before anything is written; Linux drops the pages once they are
// flushed (dirty ones cannot be dropped). Both are hints: a system that
// ignores them still has the copy compared byte for byte, from memory.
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
void verify_on_disk(const TempCopy& temp, char* buffer, const XXH128_hash_t& expected, const std::stop_token& stop) {
  uncache_after_flush(temp.fd());
  if (_before_read_back) _before_read_back(temp.path());
  if (::lseek(temp.fd(), 0, SEEK_SET) != 0) throw_errno("lseek", temp.shown());
  ContentHash back;
  read_blocks(temp.fd(), buffer, temp.shown(), stop, [&](std::size_t n) { back.add(buffer, n); });
  if (!XXH128_isEqual(back.digest(), expected)) throw CopyContentMismatch();
}

// Where a photo of `size` bytes goes under `candidate`'s name, and whether a
// file of that size is there already (the photo is then skipped): the
// candidate itself, else the first free numbered name or one of that size.
struct Place {
  fs::path path;
  bool already_there;
};

Place place_for(const fs::path& candidate, std::int64_t size) {
  if (holds_file_of_size(status_if_present(candidate), size)) return {candidate, true};
  fs::path target = _resolve_collision(candidate, size);
  const bool there = holds_file_of_size(status_if_present(target), size);
  return {std::move(target), there};
}

// One photo's copy, read from the card once: the source, its temporary
// file, and the hash of the bytes read when verifying.
class PhotoCopy {
 public:
  PhotoCopy(const fs::path& src, const fs::path& target, std::optional<std::int64_t> expected_size, bool verify)
      : _src(src), _verify(verify) {
    _in.emplace(open_source(src, _src_st));
    _expected_size = expected_size.value_or(_src_st.st_size);
    _temp.emplace(target.parent_path(), target, verify);
  }

  // Reads the card and writes the temporary file. Verifying needs the
  // source's bytes in hand to hash them, so it copies through a buffer;
  // without it the kernel's own copy is faster.
  void write(const std::stop_token& stop) {
    if (!_verify) {
      copy_contents(_in->get(), _temp->fd(), _src, _temp->shown(), stop);
      return;
    }
    uncache_before_writing(_temp->fd());
    _buffer = std::make_unique_for_overwrite<char[]>(COPY_BUFFER);
    _hash.emplace();
    read_blocks(_in->get(), _buffer.get(), _src, stop, [&](std::size_t n) {
      _hash->add(_buffer.get(), n);
      after_source_block(_src, n, stop);
      write_all(_temp->fd(), _buffer.get(), n, _temp->shown());
    });
  }

  // Checks the size, sets the attributes, puts the copy on the disk and,
  // when verifying, reads it back from there. Attributes come before the
  // flush, so it covers them too, and after the last write, which would move
  // the modification time again.
  void make_durable(const std::stop_token& stop) {
    struct stat written{};
    if (::fstat(_temp->fd(), &written) != 0) throw_errno("stat", _temp->shown());
    if (written.st_size != _expected_size)
      throw CopySizeMismatch("tamaño no coincide tras copiar: " + _temp->shown().filename().string());
    _temp->set_attributes(_src_st);
    _temp->flush();
    if (_verify) verify_on_disk(*_temp, _buffer.get(), _hash->digest(), stop);
  }

  TempCopy& temp() { return *_temp; }

 private:
  fs::path _src;
  bool _verify;
  struct stat _src_st{};
  std::optional<Descriptor> _in;
  std::int64_t _expected_size = 0;
  std::optional<TempCopy> _temp;
  std::unique_ptr<char[]> _buffer;
  std::optional<ContentHash> _hash;
};

// The folders of `dir` and above that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
  }
  return missing;
}

// One photo's copy counted in `copiados`, until the folder holding it is on
// the disk too.
struct Written {
  std::string name;
  std::size_t path_index;  // in copied_paths
  std::int64_t size;
  bool verified;
};

// A destination folder through one run.
struct Destination {
  fs::path dir;
  CopyStats stats;
  std::vector<fs::path> created;  // folders this run made, deepest first
  std::vector<Written> written;
};

void count_skipped(Destination& d, const fs::path& where) {
  ++d.stats.saltados;
  d.stats.copied_paths.push_back(where);
}

// Handles one photo of a run; throws on its failure, leaving the counts as
// they were.
void copy_one(const PhotoFile& photo, Destination& d, const std::stop_token& stop, bool verify) {
  const fs::path candidate = d.dir / photo.path.filename();
  Place place = place_for(candidate, photo.size);
  if (place.already_there) return count_skipped(d, place.path);

  PhotoCopy copy(photo.path, place.path, photo.size, verify);
  copy.write(stop);
  copy.make_durable(stop);
  // Another run may have taken the name meanwhile: the same rule again.
  while (!copy.temp().publish(place.path)) {
    place = place_for(candidate, photo.size);
    if (place.already_there) return count_skipped(d, place.path);
    copy.temp().show_as(place.path);
  }
  ++d.stats.copiados;
  if (verify) ++d.stats.verificados;
  d.stats.bytes_copiados += photo.size;
  d.written.push_back({photo.path.filename().string(), d.stats.copied_paths.size(), photo.size, verify});
  d.stats.copied_paths.push_back(place.path);
}

// The last step of a run: the new names on the disk. Syncs the folder that
// received photos and every folder the run created with its parent, each
// once, deepest first. A failure means the copies might not survive a power
// cut, so they are not reported as copied: each gets an error line instead.
void sync_folders(Destination& d) {
  std::vector<fs::path> folders;
  const auto add = [&](const fs::path& f) {
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  };
  if (!d.written.empty()) add(d.dir);
  for (const fs::path& created : d.created) {
    add(created);
    add(created.parent_path());
  }
  std::optional<std::string> failure;
  for (const fs::path& folder : folders) {
    try {
      if (_before_folder_sync) _before_folder_sync(folder);
      sync_folder(folder);
    } catch (const fs::filesystem_error& e) {
      if (!failure) failure = describe(e);
    }
  }
  if (!failure) return;
  CopyStats& s = d.stats;
  for (const Written& w : d.written) {
    s.errores.push_back(w.name + ": " + *failure);
    --s.copiados;
    if (w.verified) --s.verificados;
    s.bytes_copiados -= w.size;
  }
  for (auto it = d.written.rbegin(); it != d.written.rend(); ++it)
    s.copied_paths.erase(s.copied_paths.begin() + static_cast<std::ptrdiff_t>(it->path_index));
  d.written.clear();
}

}  // namespace

void _copy_file(const fs::path& src, const fs::path& dest, std::optional<std::int64_t> expected_size,
                std::stop_token stop, bool verify) {
  PhotoCopy copy(src, dest, expected_size, verify);
  copy.write(stop);
  copy.make_durable(stop);
  if (!copy.temp().publish(dest)) {
    errno = EEXIST;
    throw_errno("rename", dest);
  }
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

CopyStats copy_photos(const std::vector<PhotoFile>& photos, const fs::path& dest_dir, const CopyProgress& progress_cb,
                      const std::atomic<bool>* cancel_event, std::stop_token stop, bool verify) {
  Destination d{dest_dir, {}, missing_folders(dest_dir), {}};
  CopyStats& stats = d.stats;
  stats.total = static_cast<int>(photos.size());
  stats.dest_dir = dest_dir;

  // Without its folder no photo can be copied: each gets the reason as its
  // error line, and progress still comes so the caller's report is complete.
  std::optional<std::string> folder_error;
  std::error_code ec;
  fs::create_directories(dest_dir, ec);
  if (ec) {
    folder_error = "no se pudo crear la carpeta de destino: " + ec.message() + ": " + dest_dir.string();
    d.created.clear();
  } else {
    sweep_temp_files(dest_dir);
  }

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
        copy_one(photo, d, stop, verify);
      } catch (const CopyStopped&) {  // the program is exiting: no report is wanted
        stats.cancelado = true;
        break;
      } catch (...) {
        stats.errores.push_back(name + ": " + describe_current());
      }
    }
    if (progress_cb) progress_cb(i + 1, stats.total, name);
  }
  sync_folders(d);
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
