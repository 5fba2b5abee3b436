#include "core/photo_info_worker.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// read_photo_info's tag arguments, as the daemon takes them; "-json" and the
// path are the daemon's to add.
const std::vector<std::string> PHOTO_INFO_ARGS(PHOTO_INFO_TAGS.begin(), PHOTO_INFO_TAGS.end());

}  // namespace

PhotoInfoWorker::PhotoInfoWorker(ExiftoolLocator locate_exiftool, std::chrono::milliseconds exchange_timeout,
                                 std::chrono::seconds one_shot_timeout)
    : _locate_exiftool(std::move(locate_exiftool)),
      _exchange_timeout(exchange_timeout),
      _one_shot_timeout(one_shot_timeout),
      _thread([this](std::stop_token stop) { _run(std::move(stop)); }) {}

PhotoInfoWorker::~PhotoInfoWorker() {
  _thread.request_stop();  // wakes the thread if it waits for work
  std::shared_ptr<ExifToolDaemon> daemon;
  {
    std::lock_guard hold(_mutex);
    daemon = _daemon;
  }
  // An exchange in progress ends when the process has answered and quit,
  // or is killed after DAEMON_CLOSE_WAIT.
  if (daemon) daemon->close();
  _thread.join();
}

void PhotoInfoWorker::set_wanted(const fs::path& path) {
  std::lock_guard hold(_mutex);
  _wanted = path;
}

void PhotoInfoWorker::request(const fs::path& path, Completion done) {
  {
    std::lock_guard hold(_mutex);
    _wanted = path;
    const bool asked =
        _in_flight == path || std::any_of(_queue.begin(), _queue.end(), [&](const Entry& e) { return e.path == path; });
    if (asked) return;
    _queue.push_front(Entry{path, std::move(done)});
  }
  _cv.notify_one();
}

void PhotoInfoWorker::_run(std::stop_token stop) {
  _start_daemon(stop);  // ready before the first photo comes, if it can be
  while (auto entry = _next(stop)) {
    // Whatever fails here, the photo leaves _in_flight.
    try {
      if (auto info = _query(entry->path, stop)) entry->done(std::move(*info));
    } catch (...) {
    }
    std::lock_guard hold(_mutex);
    _in_flight.reset();
  }
}

std::optional<PhotoInfoWorker::Entry> PhotoInfoWorker::_next(std::stop_token stop) {
  std::unique_lock lock(_mutex);
  for (;;) {
    if (!_cv.wait(lock, stop, [&] { return !_queue.empty(); })) return std::nullopt;
    Entry entry = std::move(_queue.front());
    _queue.pop_front();
    if (entry.path != _wanted) continue;  // the cursor has left it
    _in_flight = entry.path;
    return entry;
  }
}

std::shared_ptr<ExifToolDaemon> PhotoInfoWorker::_start_daemon(std::stop_token stop) {
  if (stop.stop_requested()) return nullptr;
  std::shared_ptr<ExifToolDaemon> daemon;
  try {
    if (const auto exiftool = _locate_exiftool())
      daemon = std::make_shared<ExifToolDaemon>(*exiftool, _exchange_timeout);
  } catch (...) {
  }
  // Published under the lock the destructor takes after asking to stop, so
  // a process started meanwhile is either closed here or closed there.
  std::lock_guard hold(_mutex);
  if (stop.stop_requested()) return nullptr;  // closed by its destructor
  _daemon = daemon;
  return daemon;
}

std::optional<PhotoInfo> PhotoInfoWorker::_query(const fs::path& path, std::stop_token stop) {
  std::shared_ptr<ExifToolDaemon> daemon;
  {
    std::lock_guard hold(_mutex);
    daemon = _daemon;
  }
  // A path that cannot be written as a request line goes the one-shot way,
  // which passes it as an argument of its own.
  if (daemon && exiftool_arg_line(path.string())) {
    // A process that fails is replaced once and the photo asked again; when
    // that fails too, the worker goes on with one-shot runs for good.
    for (int attempt = 0; attempt < 2 && daemon; ++attempt) {
      try {
        return daemon->run_json(PHOTO_INFO_ARGS, path);
      } catch (const DaemonFailure&) {
      }
      if (stop.stop_requested()) return std::nullopt;
      daemon = attempt == 0 ? _start_daemon(stop) : nullptr;
    }
    std::lock_guard hold(_mutex);
    _daemon.reset();
  }
  if (stop.stop_requested()) return std::nullopt;
  PhotoInfo info = read_photo_info(_locate_exiftool(), path, _one_shot_timeout, stop);
  // A run the stop killed answers an empty map, which is no answer.
  if (stop.stop_requested()) return std::nullopt;
  return info;
}

}  // namespace quenlix
