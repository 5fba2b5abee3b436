#include "core/preview_loader.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/previews.h"

#include <QCryptographicHash>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>
#ifdef __APPLE__
#include <pthread.h>
#endif

namespace quenlix {

namespace fs = std::filesystem;

namespace {

struct Entry {
  fs::path path;
  PreviewLoader::Completion cb;  // empty for a prefetch
};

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

// A persistent exiftool for a worker, or none (missing, not startable, or
// the program is exiting).
std::unique_ptr<ExifToolDaemon> try_new_daemon(const ExiftoolLocator& locate_exiftool) {
  try {
    const auto exiftool = locate_exiftool();
    return exiftool ? std::make_unique<ExifToolDaemon>(*exiftool) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

struct Extraction {
  std::optional<std::string> data;
  std::optional<int> orientation;  // absent: not read
};

// One photo's preview through the worker's daemon, replacing a dead daemon
// once; after a second failure the worker goes on without one for good and
// this photo has nothing. Without a daemon: the one-shot road.
Extraction extract(std::unique_ptr<ExifToolDaemon>& daemon, const ExiftoolLocator& locate_exiftool,
                   const fs::path& path) {
  if (!daemon) return {extract_preview_bytes(locate_exiftool(), path), std::nullopt};
  try {
    auto got = _extract_via_daemon(*daemon, path);
    return {std::move(got.jpeg), got.orientation};
  } catch (const DaemonFailure&) {
  }
  daemon.reset();
  try {
    const auto exiftool = locate_exiftool();
    if (!exiftool) throw DaemonFailure("exiftool not found");
    daemon = std::make_unique<ExifToolDaemon>(*exiftool);
    auto got = _extract_via_daemon(*daemon, path);
    return {std::move(got.jpeg), got.orientation};
  } catch (const DaemonFailure&) {
    daemon.reset();
    return {std::nullopt, 1};
  }
}

}  // namespace

struct PreviewLoader::Shared {
  Shared(fs::path dir, ExiftoolLocator locate) : cache_dir(std::move(dir)), locate_exiftool(std::move(locate)) {}

  const fs::path cache_dir;
  const ExiftoolLocator locate_exiftool;
  std::mutex _mutex;              // with _cv, guards _dq, _active and stopping
  std::condition_variable _cv;
  std::deque<Entry> _dq;
  std::set<std::string> _active;  // paths a worker is handling now
  bool stopping = false;
};

PreviewLoader::PreviewLoader(ExiftoolLocator locate_exiftool, const fs::path& temp_root)
    : _shared(std::make_shared<Shared>(make_private_folder(temp_root, "ingesta_previews_"), std::move(locate_exiftool))) {
  for (int i = 0; i < WORKERS; ++i) std::thread(&PreviewLoader::_worker, _shared).detach();
}

PreviewLoader::~PreviewLoader() {
  {
    std::lock_guard hold(_shared->_mutex);
    _shared->stopping = true;
  }
  _shared->_cv.notify_all();
}

const fs::path& PreviewLoader::cache_dir() const { return _shared->cache_dir; }

fs::path PreviewLoader::_cache_path(const fs::path& cache_dir, const fs::path& path) {
  const std::string text = path.string();
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                     QCryptographicHash::Sha1);
  return cache_dir / (digest.toHex().left(20).toStdString() + ".jpg");
}

std::optional<fs::path> PreviewLoader::cached(const fs::path& path) const {
  fs::path file = _cache_path(cache_dir(), path);
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  return std::nullopt;
}

void PreviewLoader::request(const fs::path& path, Completion cb, bool front) {
  {
    std::lock_guard hold(_shared->_mutex);
    Entry entry{path, std::move(cb)};
    if (front)
      _shared->_dq.push_front(std::move(entry));
    else
      _shared->_dq.push_back(std::move(entry));
  }
  _shared->_cv.notify_one();
}

void PreviewLoader::prefetch(const std::vector<fs::path>& paths) {
  {
    std::lock_guard hold(_shared->_mutex);
    for (const auto& path : paths)
      if (!cached(path)) _shared->_dq.push_back(Entry{path, {}});
  }
  _shared->_cv.notify_all();
}

void PreviewLoader::_worker(std::shared_ptr<Shared> shared) {
  std::unique_ptr<ExifToolDaemon> daemon = try_new_daemon(shared->locate_exiftool);
  ImageScratch scratch;
  for (;;) {
    Entry entry;
    bool extracting = false;
    {
      std::unique_lock lock(shared->_mutex);
      if (shared->_dq.empty()) {  // idle: give the decode memory back while waiting
        lock.unlock();
        scratch.release();
        lock.lock();
      }
      shared->_cv.wait(lock, [&] { return !shared->_dq.empty() || shared->stopping; });
      if (shared->_dq.empty()) return;  // stopping with nothing left: the daemon closes here
      entry = std::move(shared->_dq.front());
      shared->_dq.pop_front();
      const auto [where, added] = shared->_active.insert(entry.path.string());
      if (!entry.cb && !added) continue;  // a prefetch of a path in flight
      extracting = !shared->stopping;
    }
    const fs::path cache = _cache_path(shared->cache_dir, entry.path);
    // Whatever fails here, the completion below is still called once and
    // the path leaves _active.
    try {
      std::error_code ec;
      if (extracting && !fs::exists(cache, ec)) {
        Extraction got = extract(daemon, shared->locate_exiftool, entry.path);
        if (got.data && !got.data->empty())
          write_into_place(cache, _normalize(shared->locate_exiftool, entry.path, *got.data, got.orientation, &scratch));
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
    std::lock_guard lock(shared->_mutex);
    shared->_active.erase(entry.path.string());
  }
}

std::string PreviewLoader::_normalize(const ExiftoolLocator& locate_exiftool, const fs::path& raw_path,
                                      const std::string& data, std::optional<int> orientation,
                                      ImageScratch* scratch) {
  const Bytes bytes = bytes_of(data);
  if (!read_jpeg_header(bytes)) return data;
  int turn;
  if (orientation && *orientation >= 1)
    turn = *orientation;
  else if (const auto own = read_exif_orientation(bytes))
    turn = *own;
  else
    turn = get_orientation(locate_exiftool(), raw_path);
  std::string encoded = encode_fitted(bytes, {CACHE_MAX, CACHE_MAX}, turn, 85, scratch);
  return encoded.empty() ? data : encoded;
}

}  // namespace quenlix
