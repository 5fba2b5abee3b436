#pragma once
// The selection: the photos tagged in the viewers. It outlives the process
// through seleccion.json (app/services/selection_file.h), so each tag keeps the size
// and modification time its file had when tagged: a photo of another card
// under the same path is not taken for the tagged one. UI thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quenlix {

// What tells one file from another under the same path. The time is taken
// from the epoch rather than as a local date-time (core's FileStamp), so a
// change of the computer's time zone (a trip) leaves every tag standing.
struct FileIdentity {
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the Unix epoch

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` now; nothing when it cannot be read.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// One tag: the exact text of the path and the file's identity when tagged
// (nothing when the file could not be read then).
struct TaggedFile {
  std::string path;
  std::optional<FileIdentity> identity;

  bool operator==(const TaggedFile&) const = default;
};

// Keyed by the exact text of each path: two spellings of one file are two
// entries, as the viewers hand over the paths of the photo lists unchanged.
class TaggedPhotos {
 public:
  // The oldest tags go beyond this many.
  static constexpr std::size_t TAGGED_MAX = 20'000;

  // Whether the photo is tagged: its path is, and the file's identity now is
  // the one it had when tagged (so a card unplugged since, or another card
  // under the same path, shows untagged, and the tag comes back with it).
  bool contains(const std::filesystem::path& photo) const;
  // Untags a tagged photo, else tags it (as the newest tag, with the file's
  // identity now); a path tagged for another file is tagged again for this one.
  void toggle(const std::filesystem::path& photo);

  // Every tag, the oldest first, also those whose file has changed since.
  const std::list<TaggedFile>& files() const { return _files; }
  // Puts `files` (oldest first) in place of every tag; a later duplicate of
  // a path wins, and past TAGGED_MAX the oldest go. Not a change.
  void restore(std::vector<TaggedFile> files);
  // Called after each toggle.
  void set_on_change(std::function<void()> on_change) { _on_change = std::move(on_change); }

 private:
  void _add(TaggedFile file);

  std::list<TaggedFile> _files;  // oldest first
  std::unordered_map<std::string, std::list<TaggedFile>::iterator> _by_path;
  std::function<void()> _on_change;
};

}  // namespace quenlix
