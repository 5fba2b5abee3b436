/*
 * Swaps one worker's exiftool daemon under a mutex, with the slow work of locating, starting and
 * closing done outside it. A replacement is built first and installed only if no shutdown or stop
 * came meanwhile. A failed start still removes the old daemon, leaving none in use.
 */
#include "core/process/daemon_keeper.h"

#include "core/base/logging.h"

namespace quenlix {

DaemonKeeper::DaemonKeeper(ExiftoolLocator locate_exiftool, std::chrono::milliseconds exchange_timeout)
    : _locate_exiftool(std::move(locate_exiftool)), _exchange_timeout(exchange_timeout) {}

std::shared_ptr<ExifToolDaemon> DaemonKeeper::current() {
  std::lock_guard hold(_mutex);
  return _daemon;
}

std::shared_ptr<ExifToolDaemon> DaemonKeeper::start(std::stop_token stop) {
  std::shared_ptr<ExifToolDaemon> fresh;
  try {
    const auto exiftool = stop.stop_requested() ? std::nullopt : _locate_exiftool();
    if (exiftool) fresh = std::make_shared<ExifToolDaemon>(*exiftool, _exchange_timeout);
  } catch (...) {  // DaemonFailure, or a locator that failed: no daemon
    qCDebug(core_log) << "no exiftool daemon -" << caught_text().c_str();
  }
  std::shared_ptr<ExifToolDaemon> old;
  bool kept = false;
  {
    std::lock_guard hold(_mutex);
    old = std::move(_daemon);
    kept = !_shut && !stop.stop_requested();
    if (kept) _daemon = fresh;
  }
  // The old one, and a new one not kept, close here, outside the lock.
  return kept ? fresh : nullptr;
}

std::shared_ptr<ExifToolDaemon> DaemonKeeper::give_up() {
  std::shared_ptr<ExifToolDaemon> old;
  // Taken after `old` is declared, so it is released before `old` is destroyed: closing may wait
  // for the process, and shut() must not wait with it.
  std::lock_guard hold(_mutex);
  old = std::move(_daemon);
  return nullptr;
}

std::shared_ptr<PersistentProcess> DaemonKeeper::shut() {
  std::lock_guard hold(_mutex);
  _shut = true;
  return _daemon ? _daemon->proc : nullptr;
}

}  // namespace quenlix
