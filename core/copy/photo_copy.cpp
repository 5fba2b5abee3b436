#include "core/copy/photo_copy.h"

#include "core/copy/content_hash.h"
#include "core/copy/copier.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

void write_all(int out, const char* data, std::size_t size, const fs::path& dest) {
  while (size > 0) {
    const ssize_t n = ::write(out, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_file_error("write", dest);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CopyStopped();
}

// One block of up to COPY_BUFFER bytes from `fd` into `buffer`: its size, 0
// at the end; a stop is honoured before it. A read failure names `shown`.
std::size_t read_block(int fd, char* buffer, const fs::path& shown, const std::stop_token& stop) {
  while (true) {
    throw_if_stopped(stop);
    const ssize_t n = ::read(fd, buffer, COPY_BUFFER);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_file_error("read", shown);
  }
}

void after_source_block(const fs::path& src, std::size_t n, const std::stop_token& stop) {
  if (_after_source_block) _after_source_block(src, n, stop);
}

// Keeps a copy's pages out of memory, so that reading it back reaches the
// disk. macOS cannot drop pages once cached, so caching is turned off for the
// descriptor before anything is written; Linux drops the pages once they are
// flushed (dirty ones cannot be dropped). Both are hints: a system that
// ignores them still has the copy compared byte for byte, from memory.
void uncache_before_writing([[maybe_unused]] int fd) {
#ifdef __APPLE__
  (void)::fcntl(fd, F_NOCACHE, 1);
#endif
}

// Starts writing a block just written to the disk without waiting for it,
// so the flush that follows the whole file finds most of it done: the disk
// works while the card is still being read.
void start_writeback([[maybe_unused]] int fd, [[maybe_unused]] off_t offset, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
  (void)::sync_file_range(fd, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
}

void uncache_after_flush([[maybe_unused]] int fd) {
#ifndef __APPLE__
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

}  // namespace

char* CopyBuffer::get() {
  if (!_bytes) _bytes = std::make_unique_for_overwrite<char[]>(COPY_BUFFER);
  return _bytes.get();
}

PhotoCopy::PhotoCopy(const fs::path& src, std::optional<std::int64_t> expected_size, bool verify)
    : _src(src), _verify(verify) {
  // Opening a pipe waits for a writer and reading it waits for bytes: the
  // file is opened without blocking and read only once it is known to be a
  // regular file, which then reads as usual.
  _in = ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (_in < 0) throw_file_error("open", src);
  const auto fail = [&](const char* what) {
    const int error = errno;
    ::close(_in);
    throw_file_error(what, src, error);
  };
  if (::fstat(_in, &_src_st) != 0) fail("stat");
  if (!S_ISREG(_src_st.st_mode)) {
    ::close(_in);
    throw CopySourceNotAFile(src);
  }
  const int flags = ::fcntl(_in, F_GETFL);
  if (flags < 0 || ::fcntl(_in, F_SETFL, flags & ~O_NONBLOCK) != 0) fail("fcntl");
  _expected_size = expected_size.value_or(_src_st.st_size);
}

PhotoCopy::~PhotoCopy() {
  _targets.clear();  // each unpublished temporary file is removed
  ::close(_in);
}

std::size_t PhotoCopy::add_target(const fs::path& target) {
  _targets.push_back({std::make_unique<TempCopy>(target.parent_path(), target, _verify), nullptr});
  if (_verify) uncache_before_writing(_targets.back().temp->fd());
  return _targets.size() - 1;
}

// The kernel copies the blocks itself, faster, when they need not pass
// through our hands: one target and no hash to compute.
bool PhotoCopy::_kernel_copy() const {
#ifdef __linux__
  return !_verify && _targets.size() == 1;
#else
  return false;
#endif
}

void PhotoCopy::write(CopyBuffer& buffer, const std::stop_token& stop) {
#ifdef __linux__
  if (_kernel_copy()) {
    const int out = _targets.front().temp->fd();
    const fs::path& shown = _targets.front().temp->shown();
    off_t written = 0;
    while (true) {
      throw_if_stopped(stop);
      const ssize_t n = ::copy_file_range(_in, nullptr, out, nullptr, COPY_BUFFER, 0);
      if (n == 0) return;
      if (n > 0) {
        start_writeback(out, written, static_cast<std::size_t>(n));
        written += n;
        after_source_block(_src, static_cast<std::size_t>(n), stop);
        continue;
      }
      if (errno == EINTR) continue;
      // Across file systems that refuse, plain reads and writes continue
      // from where the kernel stopped.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
      const bool destination_full = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
      throw_file_error("copy", destination_full ? shown : _src);
    }
  }
#endif
  _write_through(buffer, stop);
}

void PhotoCopy::_write_through(CopyBuffer& buffer, const std::stop_token& stop) {
  std::optional<ContentHash> hash;
  if (_verify) hash.emplace();
  char* const bytes = buffer.get();
  const auto live = [](const Target& t) { return t.temp != nullptr; };
  for (off_t offset = 0; std::any_of(_targets.begin(), _targets.end(), live);) {
    const std::size_t n = read_block(_in, bytes, _src, stop);
    if (n == 0) break;
    if (hash) hash->add(bytes, n);
    after_source_block(_src, n, stop);
    for (Target& t : _targets) {
      if (!t.temp) continue;
      try {
        write_all(t.temp->fd(), bytes, n, t.temp->shown());
        start_writeback(t.temp->fd(), offset, n);
      } catch (const fs::filesystem_error&) {
        t.failure = std::current_exception();
        t.temp.reset();
      }
    }
    offset += static_cast<off_t>(n);
  }
  if (hash) _hash = hash->digest();
}

void PhotoCopy::make_durable(std::size_t i, CopyBuffer& buffer, const std::stop_token& stop) {
  TempCopy& temp = *_targets[i].temp;
  struct stat written{};
  if (::fstat(temp.fd(), &written) != 0) throw_file_error("stat", temp.shown());
  if (written.st_size != _expected_size)
    throw CopySizeMismatch("tamaño no coincide tras copiar: " + temp.shown().filename().string());
  // Attributes before the flush, so it covers them too, and after the last
  // write, which would move the modification time again.
  temp.set_attributes(_src_st);
  temp.flush();
  if (!_verify) return;
  uncache_after_flush(temp.fd());
  if (_before_read_back) _before_read_back(temp.path());
  if (::lseek(temp.fd(), 0, SEEK_SET) != 0) throw_file_error("lseek", temp.shown());
  ContentHash back;
  char* const bytes = buffer.get();
  while (const std::size_t n = read_block(temp.fd(), bytes, temp.shown(), stop)) back.add(bytes, n);
  if (!XXH128_isEqual(back.digest(), *_hash)) throw CopyContentMismatch();
}

}  // namespace quenlix
