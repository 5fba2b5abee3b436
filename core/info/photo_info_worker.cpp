#include "core/info/photo_info_worker.h"

#include "core/base/logging.h"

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
      _one_shot_timeout(one_shot_timeout),
      _keeper(_locate_exiftool, exchange_timeout),
      _thread([this](std::stop_token stop) { _run(std::move(stop)); }) {}

PhotoInfoWorker::~PhotoInfoWorker() {
  _thread.request_stop();  // wakes the thread if it waits for work
  // A process in the middle of an answer is killed at once, so the thread
  // stops waiting for it; an idle one is told to quit.
  if (auto process = _keeper.shut()) close_daemon_processes({process});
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
  _keeper.start(stop);  // ready before the first photo comes, if it can be
  while (auto entry = _next(stop)) {
    // Whatever fails here, the photo leaves _in_flight.
    try {
      if (auto info = _query(entry->path, stop)) entry->done(std::move(*info));
    } catch (...) {
      qCDebug(core_log) << "no photo info for" << entry->path.c_str() << "-" << caught_text().c_str();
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

std::optional<PhotoInfo> PhotoInfoWorker::_query(const fs::path& path, std::stop_token stop) {
  // A path that cannot be written as a request line goes the one-shot way,
  // which passes it as an argument of its own.
  if (_keeper.current() && exiftool_arg_line(exiftool_file_arg(path))) {
    std::optional<PhotoInfo> info;
    try {
      info = _keeper.ask(stop, [&](ExifToolDaemon& daemon) { return daemon.run_json(PHOTO_INFO_ARGS, path); });
    } catch (const FileFailure&) {
      // The file hangs exiftool: asking it again, here or one-shot, would
      // hang as long. It gets no info; the next photo has a new process.
      qCDebug(core_log) << "exiftool timed out on" << path.c_str() << "- no photo info";
      info = PhotoInfo::object();
    }
    if (stop.stop_requested()) return std::nullopt;
    if (info) return info;
  }
  if (stop.stop_requested()) return std::nullopt;
  PhotoInfo info = read_photo_info(_locate_exiftool(), path, _one_shot_timeout, stop);
  // A run the stop killed answers an empty map, which is no answer.
  if (stop.stop_requested()) return std::nullopt;
  return info;
}

}  // namespace quenlix
