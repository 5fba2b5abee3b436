#include "core/exiftool_daemon.h"

#include "core/daemon_registry.h"
#include "core/exiftool.h"
#include "core/format.h"

#include <algorithm>

namespace quenlix {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A daemon that is alive takes "-stay_open False" at once; this bounds only
// a write into a pipe the process no longer drains.
constexpr milliseconds QUIT_WRITE_TIMEOUT{500};

milliseconds time_left(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(0));
}

// The line that closes each response, white space around it allowed.
bool is_ready_line(std::string_view line) { return trimmed(line) == "{ready}"; }

}  // namespace

ExifToolDaemon::ExifToolDaemon(const fs::path& exiftool, milliseconds exchange_timeout, std::size_t response_max)
    : proc(start_registered_daemon(
          {exiftool.string(), "-stay_open", "True", "-@", "-", "-common_args", "-charset", "filename=utf8"})),
      _exchange_timeout(exchange_timeout),
      _response_max(response_max) {}

ExifToolDaemon::~ExifToolDaemon() { close(); }

void ExifToolDaemon::close() { close_daemon_processes({proc}); }

void close_daemon_processes(const std::vector<std::shared_ptr<PersistentProcess>>& processes) {
  std::vector<bool> told;
  for (const auto& p : processes) told.push_back(p->write("-stay_open\nFalse\n", QUIT_WRITE_TIMEOUT));
  const auto deadline = Clock::now() + DAEMON_CLOSE_WAIT;
  for (std::size_t i = 0; i < processes.size(); ++i)
    if (!told[i] || !processes[i]->wait_for_exit(time_left(deadline))) processes[i]->kill();
}

nlohmann::ordered_json ExifToolDaemon::run_json(const std::vector<std::string>& args, const fs::path& path,
                                                BinaryValues binary) {
  std::string request = "-json\n";
  for (const std::string& arg : args) {
    const auto line = exiftool_arg_line(arg);
    if (!line) return nlohmann::ordered_json::object();
    request += *line + '\n';
  }
  const auto path_line = exiftool_arg_line(path.string());
  if (!path_line) return nlohmann::ordered_json::object();
  request += *path_line + "\n-execute\n";

  std::string response;
  {
    std::lock_guard exchange(lock);
    const auto deadline = Clock::now() + _exchange_timeout;
    // A failed exchange leaves the pipes out of step for good, so the
    // process is ended at once and counts as dead.
    const auto fail = [&](const char* why) {
      proc->kill();
      return DaemonFailure(why);
    };
    if (!proc->write(request, time_left(deadline))) throw fail("the request could not be written to exiftool");
    switch (proc->read_until_line(response, is_ready_line, _response_max, time_left(deadline))) {
      case PersistentProcess::ReadEnd::found:
        break;
      case PersistentProcess::ReadEnd::too_long:
        throw fail("exiftool's response passed the largest size taken");
      case PersistentProcess::ReadEnd::ended:
      case PersistentProcess::ReadEnd::timed_out:
        throw fail("exiftool ended or stopped answering during an exchange");
    }
  }
  if (binary == BinaryValues::decoded) return first_exiftool_object_decoded(std::move(response));
  return first_exiftool_object(response);
}

}  // namespace quenlix
