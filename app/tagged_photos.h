#pragma once
// The selection: the photos tagged in the viewers, for the life of the
// process. UI thread only.

#include <filesystem>
#include <set>
#include <string>

namespace quenlix {

// Keyed by the exact text of each path: two spellings of one file are two
// entries, as the viewers hand over the paths of the photo lists unchanged.
class TaggedPhotos {
 public:
  bool contains(const std::filesystem::path& photo) const { return _paths.contains(photo.string()); }
  // Tags an untagged photo, untags a tagged one.
  void toggle(const std::filesystem::path& photo) {
    if (!_paths.erase(photo.string())) _paths.insert(photo.string());
  }

 private:
  std::set<std::string> _paths;
};

}  // namespace quenlix
