#include "core/copy/skip_rule.h"

#include "core/base/datetime.h"
#include "core/copy/content_hash.h"
#include "core/copy/copier.h"
#include "core/copy/temp_copy.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t HASH_BLOCK = 1 << 20;

std::chrono::nanoseconds as_duration(const std::timespec& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The hash of a regular file's bytes, opened without waiting (a pipe put in
// its place would hold the run). Throws naming `file`.
XXH128_hash_t hash_of(const fs::path& file, const std::stop_token& stop) {
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } const opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  const int fd = opened.fd;
  if (fd < 0) throw_file_error("open", file);
  struct stat st{};
  if (::fstat(fd, &st) != 0) throw_file_error("stat", file);
  if (!S_ISREG(st.st_mode)) throw_file_error("open", file, EINVAL);
  ContentHash hash;
  const auto block = std::make_unique_for_overwrite<char[]>(HASH_BLOCK);
  while (true) {
    if (stop.stop_requested()) throw CopyStopped();
    const ssize_t n = ::read(fd, block.get(), HASH_BLOCK);
    if (n == 0) return hash.digest();
    if (n > 0) {
      hash.add(block.get(), static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      throw_file_error("read", file);
    }
  }
}

fs::path numbered(const fs::path& candidate, int n) {
  const std::string name = candidate.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string{} : name.substr(dot);
  return candidate.parent_path() / (stem + "_" + std::to_string(n) + ext);
}

}  // namespace

SkipRule::At SkipRule::at(const fs::path& name, const std::stop_token& stop) {
  struct stat st{};
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return At::free;
    throw_file_error("stat", name);
  }
  // A link is looked through; one whose target is gone still takes the
  // name, which no copy can be published under.
  if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0) return At::taken;
  if (!S_ISREG(st.st_mode) || st.st_size != _photo->size) return At::taken;
  return _same_time(st) || _same_bytes(name, stop) ? At::copy : At::taken;
}

bool SkipRule::_same_time(const struct stat& copy) {
  if (!_card) {
    struct stat card{};
    _card = ::stat(_photo->path.c_str(), &card) == 0 ? std::optional(card) : std::nullopt;
  }
  if (!*_card) return true;  // nothing to tell them apart by: the size decides
  const auto apart = as_duration(stat_mtime(copy)) - as_duration(stat_mtime(**_card));
  return std::chrono::abs(apart) <= SAME_TIME_SLACK;
}

bool SkipRule::_same_bytes(const fs::path& copy, const std::stop_token& stop) {
  if (!_card_hash) _card_hash = hash_of(_photo->path, stop);
  return XXH128_isEqual(hash_of(copy, stop), *_card_hash);
}

Place place_for(const fs::path& candidate, SkipRule& rule, const std::stop_token& stop,
                const std::atomic<bool>* cancel) {
  for (int n = 0; n <= MAX_NUMBERED_NAMES; ++n) {
    if (stop.stop_requested() || (cancel && cancel->load())) throw CopyStopped();
    fs::path name = n == 0 ? candidate : numbered(candidate, n);
    switch (rule.at(name, stop)) {
      case SkipRule::At::free: return {std::move(name), false};
      case SkipRule::At::copy: return {std::move(name), true};
      case SkipRule::At::taken: break;
    }
  }
  throw_file_error("rename", candidate, EEXIST);
}

}  // namespace quenlix
