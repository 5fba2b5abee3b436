#include "core/preview/preview_loader.h"

#include "core/process/daemon_keeper.h"
#include "core/base/file_io.h"
#include "core/preview/image.h"
#include "core/base/logging.h"
#include "core/base/paths.h"
#include "core/preview/previews.h"
#include "core/process/process.h"

#include <QCryptographicHash>
#include <algorithm>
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

PreviewLoader::PreviewLoader(ExiftoolLocator locate_exiftool, const fs::path& temp_root,
                             std::chrono::milliseconds exchange_timeout)
    : _folder(temp_root), _locate_exiftool(std::move(locate_exiftool)) {
  _workers.reserve(WORKERS);
  for (int i = 0; i < WORKERS; ++i) {
    // Each worker's exiftool leaves its values in a folder of the worker's
    // own, inside the cache folder so they go with it.
    fs::path scratch;
    std::error_code ec;
    if (!cache_dir().empty() && fs::create_directory(cache_dir() / ("exiftool_" + std::to_string(i)), ec))
      scratch = cache_dir() / ("exiftool_" + std::to_string(i));
    auto& keeper = *_keepers.emplace_back(std::make_unique<DaemonKeeper>(_locate_exiftool, exchange_timeout));
    _workers.emplace_back([this, &keeper, scratch](std::stop_token stop) { _worker(stop, keeper, scratch); });
  }
}

PreviewLoader::~PreviewLoader() {
  // Stop first, so no worker starts a daemon or extracts from here on; then
  // end the daemons, which fails any exchange a worker is blocked in.
  for (auto& worker : _workers) worker.request_stop();
  std::vector<std::shared_ptr<PersistentProcess>> live;
  for (auto& keeper : _keepers)
    if (auto p = keeper->shut()) live.push_back(std::move(p));
  close_daemon_processes(live);
  for (auto& worker : _workers) worker.join();
}

fs::path PreviewLoader::cache_path(const fs::path& cache_dir, const fs::path& path) {
  const std::string text = path.string();
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                     QCryptographicHash::Sha1);
  return cache_dir / (digest.toHex().left(20).toStdString() + ".jpg");
}

std::optional<fs::path> PreviewLoader::cached(const fs::path& path) const {
  if (cache_dir().empty()) return std::nullopt;
  fs::path file = cache_path(cache_dir(), path);
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  return std::nullopt;
}

void PreviewLoader::request(const fs::path& path, Completion cb, bool front) {
  {
    std::lock_guard hold(_mutex);
    if (cb) ++_unserved;
    Entry entry{path, std::move(cb)};
    if (front)
      _dq.push_front(std::move(entry));
    else
      _dq.push_back(std::move(entry));
  }
  _cv.notify_one();
}

void PreviewLoader::prefetch(const std::vector<fs::path>& paths) {
  std::vector<Entry> uncached;
  for (const auto& path : paths)
    if (!cached(path)) uncached.push_back(Entry{path, {}});
  {
    std::lock_guard hold(_mutex);
    for (auto& entry : uncached) _dq.push_back(std::move(entry));
  }
  _cv.notify_all();
}

// One photo's preview through the worker's daemon (DaemonKeeper::ask: when
// both it and its replacement fail, this photo has nothing and the worker
// goes on without one for good; a photo that fails by itself has nothing
// from now on). Without a daemon: the one-shot road.
PreviewLoader::Extraction PreviewLoader::_extract(DaemonKeeper& keeper, const fs::path& path, const fs::path& scratch,
                                                  std::stop_token stop) {
  {
    std::lock_guard hold(_mutex);
    if (_failed.contains(path.string())) return {std::nullopt, std::nullopt};
  }
  if (!keeper.current() || scratch.empty()) return {extract_preview_bytes(_locate_exiftool(), path, stop), std::nullopt};
  // A folder that went away takes the cache with it: no preview then, and
  // no fault of the daemon's.
  std::error_code ec;
  fs::create_directory(scratch, ec);
  if (!fs::is_directory(scratch, ec)) return {std::nullopt, std::nullopt};
  try {
    auto got = keeper.ask(stop, [&](ExifToolDaemon& daemon) { return extract_via_daemon(daemon, path, scratch); });
    if (!got) return {std::nullopt, 1};
    return {std::move(got->jpeg), got->orientation};
  } catch (const FileFailure& e) {
    // A raw that hangs exiftool would hang every later try as long, each
    // holding a worker for the whole exchange time-out.
    qCDebug(core_log) << "no preview for" << path.c_str() << "from now on -" << e.what();
    std::lock_guard hold(_mutex);
    _failed.insert(path.string());
    return {std::nullopt, std::nullopt};
  }
}

std::optional<PreviewLoader::Entry> PreviewLoader::_next(std::stop_token stop, ImageScratch& memory) {
  std::unique_lock lock(_mutex);
  for (;;) {
    if (_dq.empty()) {  // idle: give the decode memory back while waiting
      lock.unlock();
      memory.release();
      lock.lock();
    }
    _cv.wait(lock, stop, [&] { return !_dq.empty(); });
    if (_dq.empty()) return std::nullopt;
    Entry entry = std::move(_dq.front());
    _dq.pop_front();
    const auto in_flight = _in_flight.find(entry.path.string());
    if (in_flight == _in_flight.end()) {
      _in_flight.emplace(entry.path.string(), std::vector<Completion>{});
      return entry;
    }
    // Served by the extraction under way; a prefetch needs nothing more.
    if (entry.cb) in_flight->second.push_back(std::move(entry.cb));
  }
}

std::vector<PreviewLoader::Completion> PreviewLoader::_finish(const fs::path& path) {
  std::lock_guard lock(_mutex);
  const auto node = _in_flight.extract(path.string());
  return node ? std::move(node.mapped()) : std::vector<Completion>{};
}

void PreviewLoader::_worker(std::stop_token stop, DaemonKeeper& keeper, const fs::path& scratch) {
  if (!cache_dir().empty()) keeper.start(stop);
  ImageScratch memory;
  while (auto entry = _next(stop, memory)) {
    const fs::path cache = cache_dir().empty() ? fs::path() : cache_path(cache_dir(), entry->path);
    // Whatever fails here, every completion below is still called once and
    // the path leaves _in_flight.
    try {
      std::error_code ec;
      if (!cache.empty() && !stop.stop_requested() && !fs::exists(cache, ec)) {
        Extraction got = _extract(keeper, entry->path, scratch, stop);
        if (got.data && !got.data->empty()) {
          const auto jpeg = std::make_shared<const std::string>(std::move(*got.data));
          _hand_on(entry->path, jpeg, got.orientation);
          write_into_place(cache, normalize(_locate_exiftool, entry->path, *jpeg, got.orientation, &memory, stop));
        }
      }
    } catch (...) {
      qCDebug(core_log) << "no preview cached for" << entry->path.c_str() << "-" << caught_text().c_str();
    }
    std::vector<Completion> completions = _finish(entry->path);
    if (entry->cb) completions.insert(completions.begin(), std::move(entry->cb));
    std::error_code ec;
    const auto result = !cache.empty() && fs::exists(cache, ec) ? std::optional<fs::path>(cache) : std::nullopt;
    for (auto& cb : completions) {
      try {
        cb(result);
      } catch (...) {
        qCDebug(core_log) << "a preview completion for" << entry->path.c_str() << "failed -" << caught_text().c_str();
      }
    }
    if (!completions.empty()) {
      std::lock_guard lock(_mutex);
      _unserved -= completions.size();
    }
    _served_cv.notify_all();
  }
}

int PreviewLoader::add_extracted_sink(ExtractedSink sink) {
  std::lock_guard hold(_sinks_mutex);
  _sinks.emplace(_next_sink, std::move(sink));
  return _next_sink++;
}

void PreviewLoader::remove_extracted_sink(int id) {
  std::lock_guard hold(_sinks_mutex);
  _sinks.erase(id);
}

void PreviewLoader::_hand_on(const fs::path& photo, const std::shared_ptr<const std::string>& jpeg,
                             std::optional<int> orientation) {
  std::lock_guard hold(_sinks_mutex);
  for (const auto& [id, sink] : _sinks) {
    try {
      sink(photo, jpeg, orientation);
    } catch (...) {
      qCDebug(core_log) << "a sink of extracted previews failed on" << photo.c_str() << "-" << caught_text().c_str();
    }
  }
}

bool PreviewLoader::wait_until_served(std::chrono::milliseconds limit, std::stop_token stop) {
  std::unique_lock lock(_mutex);
  return _served_cv.wait_for(lock, stop, limit, [&] { return _unserved == 0; });
}

bool PreviewLoader::let_go(const fs::path& folder, std::chrono::milliseconds limit, std::stop_token stop) {
  const auto under_folder = [&folder](const fs::path& path) { return is_within(path, folder); };
  std::vector<Entry> dropped;
  std::unique_lock lock(_mutex);
  for (auto entry = _dq.begin(); entry != _dq.end();) {
    if (!under_folder(entry->path)) {
      ++entry;
      continue;
    }
    if (entry->cb) --_unserved;
    dropped.push_back(std::move(*entry));
    entry = _dq.erase(entry);
  }
  lock.unlock();
  _served_cv.notify_all();
  for (Entry& entry : dropped) {
    if (!entry.cb) continue;
    try {
      entry.cb(cached(entry.path));
    } catch (...) {
      qCDebug(core_log) << "a preview completion for" << entry.path.c_str() << "failed -" << caught_text().c_str();
    }
  }
  lock.lock();
  return _served_cv.wait_for(lock, stop, limit, [&] {
    return std::none_of(_in_flight.begin(), _in_flight.end(),
                        [&](const auto& in_flight) { return under_folder(in_flight.first); });
  });
}

std::string PreviewLoader::normalize(const ExiftoolLocator& locate_exiftool, const fs::path& raw_path,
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
