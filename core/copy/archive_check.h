#pragma once
// What the archive already holds of a list of photos, by the copier's own
// skip rule (core/copy/skip_rule.h): the photo's copy under its file name or
// a numbered name, in the folder a copy would write to.

#include "core/card/jornadas.h"

#include <filesystem>
#include <stop_token>
#include <string_view>
#include <vector>

namespace quenlix {

// The day folder a copy of `jornada` under `event_name` writes to:
// root/year/month/day from folder_parts(event_name).
std::filesystem::path archive_folder(const Jornada& jornada, const std::filesystem::path& root,
                                     std::string_view event_name);

// One flag per photo, in order: true when every folder of `folders` holds
// the photo. A folder that does not exist holds nothing and costs one stat
// in all; otherwise a photo costs a stat per name looked at, the card file's
// status once when a name holds a file of its size, and a read of both
// files only when their times differ; a photo missing from one folder is
// not looked for in the next. A file that cannot be looked at counts as
// missing. An empty `folders` holds nothing.
// When `stop` is requested the remaining photos are left unlooked and
// false; the caller then discards the answer.
std::vector<bool> in_archive(const std::vector<PhotoFile>& photos,
                             const std::vector<std::filesystem::path>& folders, std::stop_token stop = {});

}  // namespace quenlix
