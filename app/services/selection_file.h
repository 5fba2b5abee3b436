#pragma once
// seleccion.json beside config.json: the tags kept from one run of the
// program to the next, written whole under a temporary name and renamed
// into place, as the settings are. Two copies of the program running at
// once share it: each write merges its own changes into what the file holds.

#include "app/services/tagged_photos.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// A larger seleccion.json is set aside unread, as a corrupt one is: twenty
// thousand tags take about 2.5 MB.
inline constexpr std::uintmax_t SELECTION_MAX_BYTES = std::uintmax_t{16} << 20;

// How long a write waits for the other copy of the program to end its own.
inline constexpr std::chrono::milliseconds SELECTION_LOCK_WAIT{1000};

// seleccion.json in the folder of `config_file`.
std::filesystem::path selection_file_for(const std::filesystem::path& config_file);

// The file's text: an object whose "fotos" holds one object per tag, oldest
// first, each on a line of its own: "ruta" (the path's text), "bytes" and
// "modificado_ns" (its FileIdentity). A path that is not UTF-8 (a card
// written under another character set) goes as "ruta_hex" instead, its
// bytes in hexadecimal, so it reads back exactly. Tags whose file could not
// be read when tagged are left out: nothing would tell that file from
// another card's.
std::string selection_text(const std::list<TaggedFile>& files);

// The tags written in `text`, oldest first; nothing when the text is not
// such an object in every part (an array or object nested deeper than a
// tag's included, which is refused before any parsing).
std::optional<std::vector<TaggedFile>> parse_selection(std::string_view text);

// What to write when this copy of the program went from the tags `base`
// (as it last read or wrote the file) to `now`, and the file holds
// `on_disk`, which another copy may have written since: `on_disk` with this
// copy's changes made on it. Paths untagged here since `base` go; tags made
// here since (a new path, or a path tagged for another file) go last, in
// place of any tag of that path, in the order of `now`; the others keep
// their place. Past TaggedPhotos::TAGGED_MAX the oldest go.
std::list<TaggedFile> merge_selection(const std::vector<TaggedFile>& on_disk, const std::vector<TaggedFile>& base,
                                      const std::list<TaggedFile>& now);

struct LoadedSelection {
  std::vector<TaggedFile> files;   // oldest first
  std::optional<QString> warning;  // the log line when the file was set aside
};

// The tags kept in `file`: none when there is no such file. A file that
// cannot be read or parsed, is not a regular file or passes
// SELECTION_MAX_BYTES is renamed to seleccion.json.bad, so the next save
// does not overwrite what it held, and the warning says so.
LoadedSelection load_selection(const std::filesystem::path& file);

// Writes selection_text(files) to `file` atomically; false when that failed
// (the old file is then untouched).
bool save_selection(const std::filesystem::path& file, const std::list<TaggedFile>& files);

// seleccion.json as one copy of the program shares it with any other
// running at the same time. Each write happens under an exclusive lock on
// seleccion.json.lock beside it, reads what the file holds then and writes
// merge_selection of it, so neither copy's tags are lost to the other's
// write. UI thread only.
class SharedSelection {
 public:
  explicit SharedSelection(std::filesystem::path file);

  // load_selection(file), which becomes the base of the next save.
  LoadedSelection load();

  // Writes `tags` merged into the file's tags of now, and takes them as the
  // next base. A file that cannot be read now is set aside as at load, and
  // the base stands for what it held. False when the lock was not had within
  // SELECTION_LOCK_WAIT or the write failed: the file is then as it was, and
  // the next save brings the same changes.
  bool save(const std::list<TaggedFile>& tags);

 private:
  // What tells one file from the next renamed into place under its name:
  // another copy's write always brings another inode.
  struct FileStamp {
    std::uintmax_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;

    bool operator==(const FileStamp&) const = default;
  };
  // The file as this copy wrote it last, and the tags it holds.
  struct Written {
    FileStamp stamp;
    std::vector<TaggedFile> files;
  };

  static std::optional<FileStamp> _stamp_of(const std::filesystem::path& file);

  std::filesystem::path _file;
  std::vector<TaggedFile> _base;
  // Read back instead of the file while the file is still this one.
  std::optional<Written> _written;
};

}  // namespace quenlix
