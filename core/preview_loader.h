#pragma once
// PreviewLoader: photo paths in, small upright JPEG files in a disk cache out,
// made by worker threads in the order the user needs them.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quenlix {

class PreviewLoader {
 public:
  static constexpr int CACHE_MAX = 2048;

  // Receives the cache file's path, or nothing when there is no preview.
  // Runs on a worker thread (or on the caller's thread, never on the UI
  // thread by design): callers post to the UI queue and touch no widget.
  using Completion = std::function<void(std::optional<std::filesystem::path>)>;

  // Makes a new private cache folder "ingesta_previews_…" under temp_root and
  // starts the worker threads. The loader is never destroyed while the
  // process runs: hold it for the life of the program.
  explicit PreviewLoader(const std::filesystem::path& temp_root = std::filesystem::temp_directory_path());

  const std::filesystem::path& cache_dir() const;

  // The cache file when it exists (one existence test, no lock).
  std::optional<std::filesystem::path> cached(const std::filesystem::path& path) const;

  // Queues path with its completion, at the front (served first) or the back.
  void request(const std::filesystem::path& path, Completion cb, bool front = true);

  // Queues the uncached paths at the back, without completions.
  void prefetch(const std::vector<std::filesystem::path>& paths);
};

}  // namespace quenlix
