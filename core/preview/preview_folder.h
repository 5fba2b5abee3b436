#pragma once
// PreviewFolder: a preview loader's private cache folder under the temporary
// folder, marked as in use for as long as it lives, and removed with it.

#include <filesystem>
#include <optional>
#include <string>

namespace quenlix {

inline constexpr const char* PREVIEW_FOLDER_PREFIX = "ingesta_previews_";
// The file inside each folder whose lock its owner holds while it lives.
inline constexpr const char* PREVIEW_FOLDER_LOCK = "owner.lock";

class PreviewFolder {
 public:
  // Makes a new folder PREVIEW_FOLDER_PREFIX… under `root` and takes its
  // lock; when that cannot be done, there is no folder and error() says why.
  explicit PreviewFolder(const std::filesystem::path& root);
  // Removes the folder and everything in it, then lets the lock go.
  ~PreviewFolder();
  PreviewFolder(const PreviewFolder&) = delete;
  PreviewFolder& operator=(const PreviewFolder&) = delete;

  // The folder; empty when there is none.
  const std::filesystem::path& path() const { return _path; }
  // Why there is no folder, in the system's words; nothing when there is one.
  const std::optional<std::string>& error() const { return _error; }

 private:
  std::filesystem::path _path;
  std::optional<std::string> _error;
  int _lock_fd = -1;
};

// Removes the folders PREVIEW_FOLDER_PREFIX… under `root` that no living
// owner holds: those whose lock can be taken at once, and those without a
// lock file that are older than a minute (made by an older version, or
// abandoned before their lock was taken; a younger one may be in the making).
// Returns how many were removed.
int remove_abandoned_preview_folders(const std::filesystem::path& root);

}  // namespace quenlix
