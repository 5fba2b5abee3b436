#include "core/preview_loader.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/previews.h"
#include "core/process.h"

#include <QCryptographicHash>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#ifdef __APPLE__
#include <pthread.h>
#endif

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// The calling thread's number as the system knows it, unique among the
// running threads.
std::uint64_t thread_number() {
#ifdef __APPLE__
  std::uint64_t id = 0;
  pthread_threadid_np(nullptr, &id);
  return id;
#else
  return static_cast<std::uint64_t>(::gettid());
#endif
}

fs::path make_private_folder(const fs::path& root, const char* prefix) {
  std::string name = (root / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "cannot make " + name);
  return name;
}

// Writes `bytes` to this thread's temporary file beside `target` and renames
// it over `target`, so the target is complete whenever it exists. On any
// failure the temporary file is removed and the target left as it was.
void write_into_place(const fs::path& target, const std::string& bytes) {
  const fs::path temp = target.parent_path() /
                        (target.stem().string() + "." + std::to_string(thread_number()) + ".tmp");
  write_via_rename(temp, target, bytes);
}

}  // namespace

struct PreviewLoader::Extraction {
  std::optional<std::string> data;
  std::optional<int> orientation;  // absent: not read
};

PreviewLoader::PreviewLoader(ExiftoolLocator locate_exiftool, const fs::path& temp_root)
    : _cache_dir(make_private_folder(temp_root, "ingesta_previews_")), _locate_exiftool(std::move(locate_exiftool)) {
  _workers.reserve(WORKERS);
  for (int i = 0; i < WORKERS; ++i) _workers.emplace_back([this](std::stop_token stop) { _worker(stop); });
}

PreviewLoader::~PreviewLoader() {
  // Stop first, so no worker starts a daemon or extracts from here on; then
  // end the daemons, which fails any exchange a worker is blocked in.
  for (auto& worker : _workers) worker.request_stop();
  std::vector<std::shared_ptr<PersistentProcess>> live;
  {
    std::lock_guard hold(_mutex);
    for (const auto& weak : _daemons)
      if (auto p = weak.lock()) live.push_back(std::move(p));
  }
  close_daemon_processes(live);
  for (auto& worker : _workers) worker.join();
}

fs::path PreviewLoader::_cache_path(const fs::path& cache_dir, const fs::path& path) {
  const std::string text = path.string();
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                     QCryptographicHash::Sha1);
  return cache_dir / (digest.toHex().left(20).toStdString() + ".jpg");
}

std::optional<fs::path> PreviewLoader::cached(const fs::path& path) const {
  fs::path file = _cache_path(_cache_dir, path);
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  return std::nullopt;
}

void PreviewLoader::request(const fs::path& path, Completion cb, bool front) {
  {
    std::lock_guard hold(_mutex);
    Entry entry{path, std::move(cb)};
    if (front)
      _dq.push_front(std::move(entry));
    else
      _dq.push_back(std::move(entry));
  }
  _cv.notify_one();
}

void PreviewLoader::prefetch(const std::vector<fs::path>& paths) {
  {
    std::lock_guard hold(_mutex);
    for (const auto& path : paths)
      if (!cached(path)) _dq.push_back(Entry{path, {}});
  }
  _cv.notify_all();
}

// A persistent exiftool for a worker, registered for the destructor to end;
// none when exiftool is missing or cannot start, the program is exiting or
// the loader is stopping.
std::unique_ptr<ExifToolDaemon> PreviewLoader::_start_daemon(std::stop_token stop) {
  std::unique_ptr<ExifToolDaemon> daemon;
  try {
    const auto exiftool = stop.stop_requested() ? std::nullopt : _locate_exiftool();
    if (exiftool) daemon = std::make_unique<ExifToolDaemon>(*exiftool);
  } catch (...) {  // DaemonFailure, or a locator that failed: no daemon
  }
  if (!daemon) return nullptr;
  {
    // Checked under the lock the destructor takes its list under, so a
    // daemon is either on that list or never used.
    std::lock_guard hold(_mutex);
    if (!stop.stop_requested()) {
      std::erase_if(_daemons, [](const auto& weak) { return weak.expired(); });
      _daemons.push_back(daemon->proc);
      return daemon;
    }
  }
  return nullptr;  // the daemon closes here, outside the lock
}

// One photo's preview through the worker's daemon, replacing a dead daemon
// once; after a second failure the worker goes on without one for good and
// this photo has nothing. Without a daemon: the one-shot road.
PreviewLoader::Extraction PreviewLoader::_extract(std::unique_ptr<ExifToolDaemon>& daemon, const fs::path& path,
                                                  std::stop_token stop) {
  if (!daemon) return {extract_preview_bytes(_locate_exiftool(), path, stop), std::nullopt};
  for (bool first_try = true; daemon; first_try = false) {
    try {
      auto got = _extract_via_daemon(*daemon, path);
      return {std::move(got.jpeg), got.orientation};
    } catch (const DaemonFailure&) {
      daemon.reset();
      if (first_try) daemon = _start_daemon(stop);
    }
  }
  return {std::nullopt, 1};
}

void PreviewLoader::_worker(std::stop_token stop) {
  std::unique_ptr<ExifToolDaemon> daemon = _start_daemon(stop);
  ImageScratch scratch;
  for (;;) {
    Entry entry;
    bool extracting = false;
    {
      std::unique_lock lock(_mutex);
      if (_dq.empty()) {  // idle: give the decode memory back while waiting
        lock.unlock();
        scratch.release();
        lock.lock();
      }
      _cv.wait(lock, stop, [&] { return !_dq.empty(); });
      if (_dq.empty()) return;  // stopped with nothing left: the daemon closes here
      entry = std::move(_dq.front());
      _dq.pop_front();
      const auto [where, added] = _active.insert(entry.path.string());
      if (!entry.cb && !added) continue;  // a prefetch of a path in flight
      extracting = !stop.stop_requested();
    }
    const fs::path cache = _cache_path(_cache_dir, entry.path);
    // Whatever fails here, the completion below is still called once and
    // the path leaves _active.
    try {
      std::error_code ec;
      if (extracting && !fs::exists(cache, ec)) {
        Extraction got = _extract(daemon, entry.path, stop);
        if (got.data && !got.data->empty())
          write_into_place(cache,
                           _normalize(_locate_exiftool, entry.path, *got.data, got.orientation, &scratch, stop));
      }
    } catch (...) {
    }
    if (entry.cb) {
      try {
        std::error_code ec;
        entry.cb(fs::exists(cache, ec) ? std::optional<fs::path>(cache) : std::nullopt);
      } catch (...) {
      }
    }
    std::lock_guard lock(_mutex);
    _active.erase(entry.path.string());
  }
}

std::string PreviewLoader::_normalize(const ExiftoolLocator& locate_exiftool, const fs::path& raw_path,
                                      const std::string& data, std::optional<int> orientation,
                                      ImageScratch* scratch, std::stop_token stop) {
  const Bytes bytes = bytes_of(data);
  if (!read_jpeg_header(bytes)) return data;
  int turn;
  if (orientation && *orientation >= 1)
    turn = *orientation;
  else if (const auto own = read_exif_orientation(bytes))
    turn = *own;
  else
    turn = get_orientation(locate_exiftool(), raw_path, stop);
  std::string encoded = encode_fitted(bytes, {CACHE_MAX, CACHE_MAX}, turn, 85, scratch);
  return encoded.empty() ? data : encoded;
}

}  // namespace quenlix
