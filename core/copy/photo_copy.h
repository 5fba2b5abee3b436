#pragma once
// One photo read from the card once and written into a temporary copy in
// each of its destinations (the archive, the backup), each then checked and
// put on the disk there, ready to be published under the photo's name.

#include "core/copy/temp_copy.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <sys/stat.h>
#include <vector>
#include <xxhash.h>

namespace quenlix {

// A working buffer of COPY_BUFFER bytes, made on first use, so a run that
// copies nothing allocates nothing; reused for every photo of a run. It is
// aligned to BUFFER_ALIGNMENT, as reads that bypass the page cache need, and
// so that it can lie in huge pages (2 MiB).
class CopyBuffer {
 public:
  static constexpr std::size_t BUFFER_ALIGNMENT = 2 << 20;
  char* get();

 private:
  struct Free {
    void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{BUFFER_ALIGNMENT}); }
  };
  std::unique_ptr<char[], Free> _bytes;
};

class PhotoCopy {
 public:
  // Opens the photo on the card: only a regular file, and without waiting
  // (a pipe in its place would hold the copy forever). `expected_size` is
  // the size every copy must have, by default the file's size when opened.
  // Throws std::filesystem::filesystem_error or CopySourceNotAFile.
  PhotoCopy(const std::filesystem::path& src, std::optional<std::int64_t> expected_size, bool verify);
  // Removes every temporary file that was not published.
  ~PhotoCopy();
  PhotoCopy(const PhotoCopy&) = delete;
  PhotoCopy& operator=(const PhotoCopy&) = delete;

  // Adds a destination: a new temporary file beside `target`; its index.
  // Throws the destination's failure.
  std::size_t add_target(const std::filesystem::path& target);

  // Reads the card to its end once and writes the same bytes into every
  // target, hashing them when verifying. A target whose write fails drops
  // out (its temporary file removed) and the others go on; a failing read of
  // the card, or a stop (CopyStopped), throws.
  void write(CopyBuffer& buffer, const std::stop_token& stop);

  // Target i's failure in write(), or null.
  std::exception_ptr failure(std::size_t i) const { return _targets[i].failure; }

  // Checks target i's size, sets the card file's permission bits and times,
  // flushes it to the disk and, when verifying, reads it back from the disk
  // and compares it with the card's bytes. Throws CopySizeMismatch,
  // CopyContentMismatch, CopyStopped or a file-system error naming the
  // target.
  void make_durable(std::size_t i, CopyBuffer& buffer, const std::stop_token& stop);

  TempCopy& temp(std::size_t i) { return *_targets[i].temp; }

 private:
  struct Target {
    std::unique_ptr<TempCopy> temp;
    std::exception_ptr failure;
  };
  bool _kernel_copy() const;
  void _write_through(CopyBuffer& buffer, const std::stop_token& stop);

  std::filesystem::path _src;
  int _in = -1;
  struct stat _src_st{};
  std::int64_t _expected_size = 0;
  bool _verify;
  std::vector<Target> _targets;
  std::optional<XXH128_hash_t> _hash;
};

}  // namespace quenlix
