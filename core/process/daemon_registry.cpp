#include "core/process/daemon_registry.h"

#include "core/process/exiftool_daemon.h"

#include <cstdlib>
#include <mutex>

namespace quenlix {

namespace {

// The processes of every daemon ever constructed. Deliberately never
// destroyed: the workers of a loader that lives as long as the program may
// still reach it while the program exits.
struct DaemonRegistry {
  std::mutex mutex;
  bool exiting = false;
  std::vector<std::weak_ptr<PersistentProcess>> processes;
};

DaemonRegistry& registry() {
  static auto* r = new DaemonRegistry;
  return *r;
}

// Runs once at normal exit: no daemon may start from now on, and all live
// ones are closed together.
void close_all_daemons() {
  std::vector<std::shared_ptr<PersistentProcess>> live;
  {
    auto& r = registry();
    std::lock_guard hold(r.mutex);
    r.exiting = true;
    for (const auto& weak : r.processes)
      if (auto p = weak.lock()) live.push_back(std::move(p));
  }
  close_daemon_processes(live);
}

}  // namespace

std::shared_ptr<PersistentProcess> start_registered_daemon(const std::vector<std::string>& argv) {
  auto& r = registry();
  std::lock_guard hold(r.mutex);
  if (r.exiting) throw DaemonFailure("the program is exiting");
  std::shared_ptr<PersistentProcess> p = PersistentProcess::start(argv);
  if (!p) throw DaemonFailure("exiftool could not be started");
  // Registered once a process has started, so after the process layer's own
  // exit handling: this closes the daemons first, and then that reaps those
  // it had to kill.
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(close_all_daemons); });
  std::erase_if(r.processes, [](const auto& weak) { return weak.expired(); });
  r.processes.push_back(p);
  return p;
}

bool exit_has_begun() {
  auto& r = registry();
  std::lock_guard hold(r.mutex);
  return r.exiting;
}

}  // namespace quenlix
