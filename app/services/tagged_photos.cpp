/*
 * Keeps tags in a list ordered by age, with a map from path text to list iterator, so finding or
 * removing one needs no scan. Each change must update both containers. A tag counts only while the
 * file's present identity equals the stored one.
 */
#include "app/services/tagged_photos.h"

#include "core/base/datetime.h"

#include <iterator>
#include <sys/stat.h>
#include <utility>

namespace quenlix {

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  // One stat for both values: contains() asks for every tagged photo shown.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const std::timespec& mtime = stat_mtime(st);
  return FileIdentity{static_cast<std::uintmax_t>(st.st_size),
                   static_cast<std::int64_t>(mtime.tv_sec) * 1'000'000'000 + mtime.tv_nsec};
}

bool TaggedPhotos::contains(const std::filesystem::path& photo) const {
  const auto it = _by_path.find(photo.string());
  // Two empty identities compare equal, so a photo tagged while unreadable shows as tagged until
  // it can be read.
  return it != _by_path.end() && it->second->identity == identity_of(photo);
}

void TaggedPhotos::toggle(const std::filesystem::path& photo) {
  std::optional<FileIdentity> now = identity_of(photo);
  const auto it = _by_path.find(photo.string());
  const bool was_tagged = it != _by_path.end() && it->second->identity == now;
  if (it != _by_path.end()) {
    _files.erase(it->second);
    _by_path.erase(it);
  }
  if (!was_tagged) _add({photo.string(), now});
  if (_on_change) _on_change();
}

void TaggedPhotos::restore(std::vector<TaggedFile> files) {
  _files.clear();
  _by_path.clear();
  for (TaggedFile& file : files) {
    // emplace in _add would keep an existing entry, so the earlier duplicate goes first: A, B, A
    // ends as B, A.
    if (const auto it = _by_path.find(file.path); it != _by_path.end()) {
      _files.erase(it->second);
      _by_path.erase(it);
    }
    _add(std::move(file));
  }
}

void TaggedPhotos::_add(TaggedFile file) {
  std::string key = file.path;
  _files.push_back(std::move(file));
  _by_path.emplace(std::move(key), std::prev(_files.end()));
  if (_files.size() > TAGGED_MAX) {
    // Erased before pop_front, which destroys the path used as key here.
    _by_path.erase(_files.front().path);
    _files.pop_front();
  }
}

}  // namespace quenlix
