#pragma once
// The EXIF-dated photo lists of the Analyze runs, by source folder, for the
// life of the process, each kept with what identifies the files it dated.

#include "core/base/datetime.h"
#include "core/card/scanner.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quenlix {

// Shared by Analyze threads, whose EXIF passes can overlap a later run: each
// lookup and store is atomic. A stored list never changes and is shared
// read-only.
class ExifCache {
 public:
  using List = std::shared_ptr<const std::vector<PhotoFile>>;

  // One photo file as it was when it was dated.
  struct FileKey {
    std::string path;
    std::int64_t size = 0;
    DateTime mtime;
    bool operator==(const FileKey&) const = default;
  };
  // What identifies a card's photo files: each one's path, size and
  // modification time, in path order. Another card mounted under the same
  // volume name with as many photos differs here, and so does a card whose
  // photos changed.
  using Files = std::vector<FileKey>;

  // The files of photos dated by their file times (scan_fast).
  static Files files_of(const std::vector<PhotoFile>& by_file_time) {
    Files files;
    files.reserve(by_file_time.size());
    for (const auto& photo : by_file_time) files.push_back({photo.path.string(), photo.size, photo.dt});
    std::sort(files.begin(), files.end(), [](const FileKey& a, const FileKey& b) { return a.path < b.path; });
    return files;
  }

  // The list stored for `source`, when it dated exactly `files`; else null.
  List lookup(const std::string& source, const Files& files) const {
    std::lock_guard lock(_mutex);
    auto it = _lists.find(source);
    return it == _lists.end() || it->second.files != files ? nullptr : it->second.list;
  }
  // Keeps `list`, the dating of `files`, for `source`, in place of any earlier one.
  void store(const std::string& source, Files files, List list) {
    std::lock_guard lock(_mutex);
    _lists[source] = Entry{std::move(files), std::move(list)};
  }

 private:
  struct Entry {
    Files files;
    List list;
  };
  mutable std::mutex _mutex;
  std::map<std::string, Entry> _lists;
};

}  // namespace quenlix
