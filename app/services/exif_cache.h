#pragma once
// The EXIF-dated photo lists of the Analyze runs, by source folder, for the
// life of the process.

#include "core/card/scanner.h"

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

  List lookup(const std::string& source) const {
    std::lock_guard lock(_mutex);
    auto it = _lists.find(source);
    return it == _lists.end() ? nullptr : it->second;
  }
  void store(const std::string& source, List list) {
    std::lock_guard lock(_mutex);
    _lists[source] = std::move(list);
  }

 private:
  mutable std::mutex _mutex;
  std::map<std::string, List> _lists;
};

}  // namespace quenlix
