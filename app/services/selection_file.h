#pragma once
// seleccion.json beside config.json: the tags kept from one run of the
// program to the next, written whole under a temporary name and renamed
// into place, as the settings are.

#include "app/services/tagged_photos.h"

#include <QString>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// seleccion.json in the folder of `config_file`.
std::filesystem::path selection_file_for(const std::filesystem::path& config_file);

// The file's text: an object whose "fotos" holds one object per tag, oldest
// first, each on a line of its own: "ruta" (the path's text), "bytes" and
// "modificado_ns" (its FileIdentity). Tags whose file could not be read when
// tagged are left out: nothing would tell that file from another card's.
std::string selection_text(const std::list<TaggedFile>& files);

// The tags written in `text`, oldest first; nothing when the text is not
// such an object in every part.
std::optional<std::vector<TaggedFile>> parse_selection(std::string_view text);

struct LoadedSelection {
  std::vector<TaggedFile> files;   // oldest first
  std::optional<QString> warning;  // the log line when the file was set aside
};

// The tags kept in `file`: none when there is no such file. A file that
// cannot be read or parsed is renamed to seleccion.json.bad, so the next
// save does not overwrite what it held, and the warning says so.
LoadedSelection load_selection(const std::filesystem::path& file);

// Writes selection_text(files) to `file` atomically; false when that failed
// (the old file is then untouched).
bool save_selection(const std::filesystem::path& file, const std::list<TaggedFile>& files);

}  // namespace quenlix
