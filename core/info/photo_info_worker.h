#pragma once
// PhotoInfoWorker: a viewer's photo info queries, one at a time on a thread
// of its own, for the photo the viewer's cursor is on, through a stay-open
// exiftool of its own.

#include "core/card/exif.h"
#include "core/process/exiftool.h"
#include "core/process/daemon_keeper.h"
#include "core/process/exiftool_daemon.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace quenlix {

// One worker serves one cursor (one viewer window). However fast the cursor
// moves, at most one exiftool process runs for it at a time, and a photo the
// cursor has left before its turn came is not queried at all.
class PhotoInfoWorker {
 public:
  // Receives the photo's info: the map read_photo_info gives for the same
  // file (empty when nothing could be read). Runs on the worker thread:
  // callers post it to the UI thread and touch no widget.
  using Completion = std::function<void(PhotoInfo)>;

  // Starts the thread, which at once starts its stay-open exiftool. The
  // thread asks `locate_exiftool` each time it starts an exiftool process
  // and before each one-shot run. `exchange_timeout` bounds one exchange
  // with the stay-open process, `one_shot_timeout` one one-shot run. A photo
  // whose exchange times out gets an empty answer, and the next one a fresh
  // process; one whose process dies is asked again as DaemonKeeper says.
  explicit PhotoInfoWorker(ExiftoolLocator locate_exiftool,
                           std::chrono::milliseconds exchange_timeout = PHOTO_INFO_TIMEOUT,
                           std::chrono::seconds one_shot_timeout = PHOTO_INFO_TIMEOUT);

  // Drops every queued photo without its completion, tells the stay-open
  // process to quit (a query it is answering still completes, on the worker
  // thread before this returns, so no completion may wait for the thread
  // that destroys the worker) and joins the thread. A query cut short by the
  // quitting gets no completion. Without a stay-open process, a one-shot run
  // in progress is killed.
  ~PhotoInfoWorker();
  PhotoInfoWorker(const PhotoInfoWorker&) = delete;
  PhotoInfoWorker& operator=(const PhotoInfoWorker&) = delete;

  // The cursor is on `path` now; call it on every cursor move, also onto a
  // photo whose info is known. Queued photos other than this one are
  // dropped, without their completion, when the thread reaches them.
  void set_wanted(const std::filesystem::path& path);

  // set_wanted(path), then queues a query of `path` in front of the older
  // ones, unless one for `path` is already queued or in flight (then `done`
  // is dropped and the earlier completion serves). `done` is called once
  // when the query ends, and never when the query is dropped, so a caller
  // asks again when its cursor comes back to a photo it has no info for.
  void request(const std::filesystem::path& path, Completion done);

 private:
  struct Entry {
    std::filesystem::path path;
    Completion done;
  };

  void _run(std::stop_token stop);
  // The next queued photo that is still wanted; nothing when stopping.
  std::optional<Entry> _next(std::stop_token stop);
  // The photo's info; nothing when stopping cut the query short.
  std::optional<PhotoInfo> _query(const std::filesystem::path& path, std::stop_token stop);
  const ExiftoolLocator _locate_exiftool;
  const std::chrono::seconds _one_shot_timeout;
  // The stay-open process, which the destructor can end while the thread is
  // blocked in an exchange.
  DaemonKeeper _keeper;

  std::mutex _mutex;  // guards the members below, never held across exiftool
  std::condition_variable_any _cv;
  std::deque<Entry> _queue;  // newest first
  std::optional<std::filesystem::path> _in_flight;
  std::filesystem::path _wanted;

  std::jthread _thread;  // last: starts when everything above exists
};

}  // namespace quenlix
