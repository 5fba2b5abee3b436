#include "core/copy/archive_check.h"

#include "core/copy/skip_rule.h"

#include <algorithm>
#include <sys/stat.h>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The copier skips the photo in `folder` on exactly this.
bool holds_copy(const fs::path& folder, SkipRule& rule, const PhotoFile& photo, const std::stop_token& stop) {
  try {
    return place_for(folder / photo.path.filename(), rule, stop).already_there;
  } catch (...) {  // cannot be looked at, or the lookup was stopped
    return false;
  }
}

}  // namespace

fs::path archive_folder(const Jornada& jornada, const fs::path& root, std::string_view event_name) {
  const auto [year, month, day] = jornada.folder_parts(event_name);
  return root / year / month / day;
}

std::vector<bool> in_archive(const std::vector<PhotoFile>& photos, const std::vector<fs::path>& folders,
                             std::stop_token stop) {
  std::vector<bool> present(photos.size(), false);
  // A card never copied has no day folder: one stat answers for all its photos.
  if (folders.empty() || !std::all_of(folders.begin(), folders.end(), is_folder)) return present;
  for (std::size_t i = 0; i < photos.size() && !stop.stop_requested(); ++i) {
    const PhotoFile& photo = photos[i];
    SkipRule rule(photo);
    present[i] = std::all_of(folders.begin(), folders.end(),
                             [&](const fs::path& folder) { return holds_copy(folder, rule, photo, stop); });
  }
  return present;
}

}  // namespace quenlix
