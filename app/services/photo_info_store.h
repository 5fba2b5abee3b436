#pragma once
// The camera data read for each photo (exiftool's tags), kept for the life of
// the process so each photo is asked once. UI thread only.

#include "core/card/exif.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace quenlix {

// Keyed by the exact text of each path. An empty PhotoInfo is an answer too:
// a query that failed is not repeated.
class PhotoInfoStore {
 public:
  // The stored info, or nullptr when the photo has not been asked yet.
  const PhotoInfo* find(const std::filesystem::path& photo) const {
    const auto it = _infos.find(photo.string());
    return it == _infos.end() ? nullptr : &it->second;
  }
  void store(const std::filesystem::path& photo, PhotoInfo info) { _infos[photo.string()] = std::move(info); }

 private:
  std::map<std::string, PhotoInfo> _infos;
};

}  // namespace quenlix
