#pragma once
// DaemonKeeper: one worker's stay-open exiftool over the worker's life.
// It is started so that the worker's owner can always end it, replaced once
// after a failure, and then given up for good, the worker going on with
// one-shot runs. A file that hangs it is that file's failure: the process is
// replaced for the next file and not counted against.

#include "core/process/exiftool.h"
#include "core/process/exiftool_daemon.h"
#include "core/base/logging.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace quenlix {

class DaemonKeeper {
 public:
  // `locate_exiftool` is asked (on the worker's thread) each time a process
  // starts; `exchange_timeout` bounds each exchange with it.
  explicit DaemonKeeper(ExiftoolLocator locate_exiftool,
                        std::chrono::milliseconds exchange_timeout = DAEMON_EXCHANGE_TIMEOUT);

  // The daemon in use: null before start(), when none could start, once
  // given up, and once shut.
  std::shared_ptr<ExifToolDaemon> current();

  // Starts a new daemon in place of the one in use (which closes) and
  // returns it; null when exiftool is missing or cannot start, `stop` is
  // requested or the keeper is shut. Worker thread.
  std::shared_ptr<ExifToolDaemon> start(std::stop_token stop);

  // `ask(daemon)` of the daemon in use. When it fails (DaemonFailure), the
  // daemon is replaced and asked again; when the replacement fails too, the
  // keeper gives up for good. When it times out (DaemonTimeout), the file
  // hangs exiftool and asking again would hang as long: the daemon, killed
  // for it, is replaced for the next file, and FileFailure is thrown.
  // FileFailure from `ask` passes through too. Nothing when no daemon
  // answered. Worker thread.
  template <class Ask>
  auto ask(std::stop_token stop, Ask&& ask) -> std::optional<decltype(ask(std::declval<ExifToolDaemon&>()))> {
    auto daemon = current();
    for (bool first = true; daemon; first = false) {
      try {
        return ask(*daemon);
      } catch (const DaemonTimeout& e) {
        qCDebug(core_log) << "exiftool stopped answering on one file; a new daemon for the next -" << e.what();
        start(stop);
        throw FileFailure(e.what());
      } catch (const DaemonFailure& e) {
        qCDebug(core_log) << "the exiftool daemon failed, replacing it -" << e.what();
      }
      daemon = first ? start(stop) : give_up();
    }
    return std::nullopt;
  }

  // From the owner's thread, after asking the worker to stop: no daemon
  // starts from here on, and the process in use is handed over (null when
  // there is none) for the owner to close, with others at once if it has
  // several (close_daemon_processes). An exchange the worker is blocked in
  // then fails.
  std::shared_ptr<PersistentProcess> shut();

 private:
  std::shared_ptr<ExifToolDaemon> give_up();  // null, for good

  const ExiftoolLocator _locate_exiftool;
  const std::chrono::milliseconds _exchange_timeout;
  // Guards the members below; the owner's shut() takes it, so a process
  // started meanwhile is either handed over there or closed here.
  std::mutex _mutex;
  std::shared_ptr<ExifToolDaemon> _daemon;
  bool _shut = false;
};

}  // namespace quenlix
