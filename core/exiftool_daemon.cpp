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

// The lines joined in one buffer sized once: a preview's line runs to
// megabytes, and growing a buffer around it would copy it again.
std::string joined(std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const auto& line : lines) total += line.size();
  std::string text;
  text.reserve(total);
  for (auto& line : lines) {
    text += line;
    std::string().swap(line);
  }
  return text;
}

}  // namespace

ExifToolDaemon::ExifToolDaemon(const fs::path& exiftool, milliseconds exchange_timeout)
    : proc(start_registered_daemon(
          {exiftool.string(), "-stay_open", "True", "-@", "-", "-common_args", "-charset", "filename=utf8"})),
      _exchange_timeout(exchange_timeout) {}

ExifToolDaemon::~ExifToolDaemon() { close(); }

void ExifToolDaemon::close() { close_daemon_processes({proc}); }

void close_daemon_processes(const std::vector<std::shared_ptr<PersistentProcess>>& processes) {
  std::vector<bool> told;
  for (const auto& p : processes) told.push_back(p->write("-stay_open\nFalse\n", QUIT_WRITE_TIMEOUT));
  const auto deadline = Clock::now() + DAEMON_CLOSE_WAIT;
  for (std::size_t i = 0; i < processes.size(); ++i)
    if (!told[i] || !processes[i]->wait_for_exit(time_left(deadline))) processes[i]->kill();
}

nlohmann::ordered_json ExifToolDaemon::run_json(const std::vector<std::string>& args, const fs::path& path) {
  std::string request = "-json\n";
  for (const std::string& arg : args) {
    const auto line = exiftool_arg_line(arg);
    if (!line) return nlohmann::ordered_json::object();
    request += *line + '\n';
  }
  const auto path_line = exiftool_arg_line(path.string());
  if (!path_line) return nlohmann::ordered_json::object();
  request += *path_line + "\n-execute\n";

  std::vector<std::string> response;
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
    for (;;) {
      auto line = proc->read_line(time_left(deadline));
      if (!line) throw fail("exiftool ended or stopped answering during an exchange");
      if (trimmed(*line) == "{ready}") break;
      response.push_back(std::move(*line));
    }
  }
  return first_exiftool_object(joined(response));
}

}  // namespace quenlix
