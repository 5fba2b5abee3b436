#pragma once
// Where a viewer starts, and the mark it leaves in the settings
// (ultima_vista: jornada key → file name of the furthest photo seen).

#include "core/card/photo_entries.h"

#include <QString>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace quenlix {

struct StartPosition {
  std::size_t index = 0;
  // The entries after the remembered one when the viewer resumes there;
  // the resume line is logged only when this is above 0.
  std::size_t new_photos = 0;
};

// `start_at`, when given (0 counts), clamped to the entries; else the entry
// after the one with a file named `remembered` (the later one when two
// share the name), or the last entry when it was the last; else, also when
// the name is not among the files, the first. A mark names an entry's raw,
// but one naming the JPEG of a pair finds the pair too. `entries` is not
// empty.
StartPosition start_position(const std::vector<PhotoEntry>& entries, std::optional<std::size_t> start_at,
                             const QString& remembered);

// "Visor: {new} fotos nuevas desde tu última pasada — arrancando ahí (Inicio para volver a la primera)."
QString resume_line(std::size_t new_photos);

// The file name kept in ultima_vista for `key`; empty when there is none
// (also when the settings hold something other than texts there).
QString remembered_photo(const nlohmann::ordered_json& cfg, const QString& key);

// Keeps `file_name` in ultima_vista under `key`: an entry already there is
// overwritten in its place, a new one goes at the end, and the oldest go
// while more than MAX_REMEMBERED remain. A value there that is not an
// object is replaced by one.
void record_resume_mark(nlohmann::ordered_json& cfg, const QString& key, const QString& file_name);

}  // namespace quenlix
