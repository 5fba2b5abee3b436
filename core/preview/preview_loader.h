#pragma once
// PreviewLoader: photo paths in, small upright JPEG files in a disk cache out,
// made by worker threads in the order the user needs them.

#include "core/process/exiftool.h"
#include "core/process/exiftool_daemon.h"
#include "core/preview/preview_folder.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quenlix {

class DaemonKeeper;
class ImageScratch;

// Worker threads of a loader, each with its own persistent exiftool.
inline constexpr int WORKERS = 3;

class PreviewLoader {
 public:
  static constexpr int CACHE_MAX = 2048;

  // Receives each preview a worker has just extracted, before it is reduced
  // for the cache: the photo, the embedded JPEG at full size, and its
  // orientation as extract_via_daemon gives it (0: the JPEG's own), nothing
  // on the one-shot road. Runs on the worker thread and must be quick: it
  // may keep the bytes, never wait.
  using ExtractedSink = std::function<void(const std::filesystem::path& photo,
                                           std::shared_ptr<const std::string> jpeg, std::optional<int> orientation)>;

  // Receives the cache file's path, or nothing when there is no preview.
  // Runs on a worker thread, never on the caller's: callers post to the UI
  // queue and touch no widget.
  using Completion = std::function<void(std::optional<std::filesystem::path>)>;

  // Makes a new private cache folder "ingesta_previews_…" under temp_root
  // (PreviewFolder) and starts the worker threads, each of which starts its
  // exiftool at once. A worker asks `locate_exiftool` (on its own thread)
  // each time it starts an exiftool process and before each one-shot run.
  // When the folder cannot be made, folder_error() says why, and every
  // request completes with nothing. `exchange_timeout` bounds each exchange
  // with a worker's exiftool: a photo that passes it, or whose preview
  // exiftool cannot write out, has no preview for the loader's life and is
  // not asked about again, and that worker's exiftool is replaced if it
  // had to be ended (DaemonKeeper).
  explicit PreviewLoader(ExiftoolLocator locate_exiftool,
                         const std::filesystem::path& temp_root = std::filesystem::temp_directory_path(),
                         std::chrono::milliseconds exchange_timeout = DAEMON_EXCHANGE_TIMEOUT);

  // Stops the workers and returns once every one has ended. Their exiftool
  // processes are closed (close_daemon_processes): one a worker waits on is
  // killed at once, so that worker stops waiting; no worker starts another
  // process or extracts anything more. Every entry, the ones in hand and the
  // ones still queued, gets its completion once, with the cache file if it
  // exists, else nothing. Those completions run on the workers before this
  // returns, so none may wait for the thread that destroys the loader. Then
  // the cache folder is removed.
  ~PreviewLoader();
  PreviewLoader(const PreviewLoader&) = delete;
  PreviewLoader& operator=(const PreviewLoader&) = delete;

  // The cache folder; empty when it could not be made.
  const std::filesystem::path& cache_dir() const { return _folder.path(); }
  const std::optional<std::string>& folder_error() const { return _folder.error(); }

  // The cache file when it exists (one existence test, no lock). A cache
  // file appears only by renaming a complete one into place.
  std::optional<std::filesystem::path> cached(const std::filesystem::path& path) const;

  // Queues path with its completion, at the front (served first) or the
  // back. Neither the cache nor the queue is consulted: the completion is
  // called exactly once in any case. A path that a worker is extracting
  // when its turn comes is not extracted again: its completion comes with
  // that extraction's result.
  void request(const std::filesystem::path& path, Completion cb, bool front = true);

  // Queues the uncached paths at the back, without completions, and wakes
  // every worker. The cache is looked at before the queue is locked.
  void prefetch(const std::vector<std::filesystem::path>& paths);

  // Hands every preview extracted from now on to `sink` too, so that who
  // needs it at full size need not extract it again; the number given back
  // takes the sink away again (remove_extracted_sink).
  int add_extracted_sink(ExtractedSink sink);
  // Once this returns, the sink is not called again.
  void remove_extracted_sink(int id);

  // Waits until every request made so far has had its completion, at most
  // `limit`, and no longer than until `stop` is requested; whether they
  // all have. Prefetches are not waited for. For work that should come
  // after the previews a window is waiting for.
  bool wait_until_served(std::chrono::milliseconds limit, std::stop_token stop = {});

  // Lets go of the photos under `folder`, a card about to be ejected, whose
  // unmount fails while an exiftool process still has one of them open: the
  // queued entries for them are taken off, each completion called here with
  // the cache file if it exists, else nothing; then this waits until no
  // worker extracts one of them any more, at most `limit`, and no longer
  // than until `stop` is requested. Whether none does. Call it from a
  // thread no completion waits for.
  bool let_go(const std::filesystem::path& folder, std::chrono::milliseconds limit, std::stop_token stop = {});

  // ---- internal steps, public for tests and benchmarks ----

  // cache_dir / first 20 lower-case hex digits of the SHA-1 of the path's
  // text, then ".jpg".
  static std::filesystem::path cache_path(const std::filesystem::path& cache_dir,
                                          const std::filesystem::path& path);

  // The bytes to cache for a preview: turned upright (a given orientation
  // from 1 up; else the JPEG's own; else the photo file's, asked of the
  // exiftool that `locate_exiftool` gives, only then), decoded at the reduced
  // scale that still covers CACHE_MAX, shrunk to fit CACHE_MAX × CACHE_MAX,
  // quality 85, no EXIF. Data that cannot be decoded comes back unchanged.
  // `scratch` lends a worker's reusable decode memory; a stop request ends
  // the exiftool run, and the orientation is then 1.
  static std::string normalize(const ExiftoolLocator& locate_exiftool, const std::filesystem::path& raw_path,
                               const std::string& data, std::optional<int> orientation,
                               ImageScratch* scratch = nullptr, std::stop_token stop = {});

 private:
  struct Entry {
    std::filesystem::path path;
    Completion cb;  // empty for a prefetch
  };
  struct Extraction;

  void _worker(std::stop_token stop, DaemonKeeper& keeper, const std::filesystem::path& scratch);
  Extraction _extract(DaemonKeeper& keeper, const std::filesystem::path& path,
                      const std::filesystem::path& scratch, std::stop_token stop);
  // The next entry to extract, its path marked in flight; an entry for a
  // path already in flight joins that one's completions instead. Nothing
  // when stopped with nothing left.
  std::optional<Entry> _next(std::stop_token stop, ImageScratch& memory);
  // Gives a preview just extracted to every sink.
  void _hand_on(const std::filesystem::path& photo, const std::shared_ptr<const std::string>& jpeg,
                std::optional<int> orientation);
  // Unmarks the path and hands back the completions that joined it.
  std::vector<Completion> _finish(const std::filesystem::path& path);

  const PreviewFolder _folder;
  const ExiftoolLocator _locate_exiftool;

  std::mutex _mutex;  // guards _dq, _in_flight, _unserved and _failed; _cv and _served_cv wait on it
  std::condition_variable_any _cv;
  std::condition_variable_any _served_cv;
  std::size_t _unserved = 0;  // requests whose completion has not come yet
  std::deque<Entry> _dq;
  // The paths workers are extracting now, each with the completions of the
  // requests that arrived for it meanwhile.
  std::map<std::string, std::vector<Completion>> _in_flight;
  // The photos exiftool failed on (FileFailure): never asked about again.
  std::set<std::string> _failed;
  // Guards _sinks, and is held while they are called, so a sink that has
  // been removed is never called.
  std::mutex _sinks_mutex;
  std::map<int, ExtractedSink> _sinks;
  int _next_sink = 0;
  // One per worker: its exiftool, which the destructor ends.
  std::vector<std::unique_ptr<DaemonKeeper>> _keepers;

  // Last, so the workers have ended before anything they use goes.
  std::vector<std::jthread> _workers;
};

}  // namespace quenlix
