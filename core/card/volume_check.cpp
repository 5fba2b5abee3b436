/*
 * Finds the folder just below the deepest root holding `dest` by comparing path text alone, so
 * links are not followed and the folder need not exist.
 */
#include "core/card/volume_check.h"

#include <algorithm>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// Drops a trailing slash, since "/media/" would iterate with an empty last component that matches
// no name in "/media/ana".
fs::path normal(const fs::path& path) {
  std::error_code ec;
  fs::path whole = fs::absolute(path, ec).lexically_normal();
  if (!whole.has_filename() && whole.has_parent_path()) whole = whole.parent_path();
  return whole;
}

// The first name of `path` below `root`, when `path` lies under it.
std::optional<fs::path> name_below(const fs::path& path, const fs::path& root) {
  // Whole components are compared, so "/media2/x" is not under "/media"; a path equal to the root
  // has no name left and gives nothing.
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end != root.end() || path_at == path.end()) return std::nullopt;
  return *path_at;
}

}  // namespace

std::optional<fs::path> unmounted_volume(const fs::path& dest, const std::vector<fs::path>& roots,
                                         const fs::path& mount_table) {
  const fs::path where = normal(dest);
  std::vector<fs::path> normal_roots;
  for (const fs::path& root : roots) normal_roots.push_back(normal(root));
  std::optional<fs::path> volume;
  std::size_t deepest = 0;
  for (const fs::path& normal_root : normal_roots) {
    const auto name = name_below(where, normal_root);
    const auto depth = static_cast<std::size_t>(std::distance(normal_root.begin(), normal_root.end()));
    // For /media/ana/CARD/x, /media (depth 2, counting "/") gives /media/ana, then /media/ana
    // (depth 3) replaces it with /media/ana/CARD, whatever the roots' order.
    if (name && depth > deepest) {
      volume = normal_root / *name;
      deepest = depth;
    }
  }
  // /media/<user> lies under /media, but is a root, not a volume.
  const bool is_root = volume && std::find(normal_roots.begin(), normal_roots.end(), *volume) != normal_roots.end();
  if (!volume || is_root || is_mount_point(*volume, mount_table)) return std::nullopt;
  return volume;
}

}  // namespace quenlix
