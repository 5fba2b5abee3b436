#include "core/process/exiftool_daemon.h"

#include "core/process/daemon_registry.h"
#include "core/process/exiftool.h"
#include "core/base/file_io.h"
#include "core/base/format.h"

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

// `text` with each "%" doubled, so exiftool's "-w" takes it literally.
std::string percent_escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

// The contents of every file in `folder` (nothing for one that cannot be
// read), each removed.
std::vector<std::optional<std::string>> take_files(const fs::path& folder) {
  std::vector<std::optional<std::string>> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    files.push_back(read_binary_file(entry.path()));
    fs::remove(entry.path(), ec);
  }
  return files;
}

}  // namespace

ExifToolDaemon::ExifToolDaemon(const fs::path& exiftool, milliseconds exchange_timeout, std::size_t response_max)
    : proc(start_registered_daemon(
          {exiftool.string(), "-stay_open", "True", "-@", "-", "-common_args", "-charset", "filename=utf8"})),
      _exchange_timeout(exchange_timeout),
      _response_max(response_max) {}

ExifToolDaemon::~ExifToolDaemon() { close(); }

void ExifToolDaemon::close() { close_daemon_processes({proc}); }

void close_daemon_processes(const std::vector<std::shared_ptr<PersistentProcess>>& processes) {
  // A daemon in the middle of an answer reads the quit only once it has
  // answered, and nobody wants that answer any more: one stuck on a failing
  // card would hold its closer, maybe the UI thread closing a viewer, for
  // the whole wait. Such a daemon is killed at once; the idle ones quit.
  std::vector<bool> told;
  for (const auto& p : processes) {
    told.push_back(!p->reading() && p->write("-stay_open\nFalse\n", QUIT_WRITE_TIMEOUT));
    if (!told.back()) p->kill();
  }
  const auto deadline = Clock::now() + DAEMON_CLOSE_WAIT;
  for (std::size_t i = 0; i < processes.size(); ++i)
    if (told[i] && !processes[i]->wait_for_exit(time_left(deadline))) processes[i]->kill();
}

std::optional<std::string> ExifToolDaemon::_request(std::string_view first, const std::vector<std::string>& args,
                                                    const fs::path& path) {
  std::string request(first);
  for (const std::string& arg : args) {
    const auto line = exiftool_arg_line(arg);
    if (!line) return std::nullopt;
    request += *line + '\n';
  }
  const auto path_line = exiftool_arg_line(exiftool_file_arg(path));
  if (!path_line) return std::nullopt;
  return request + *path_line + "\n-execute\n";
}

void ExifToolDaemon::_exchange(const std::string& request, std::string& response,
                               const std::function<bool(std::string_view)>& is_last, std::size_t max_size) {
  std::lock_guard exchange(lock);
  const auto deadline = Clock::now() + _exchange_timeout;
  // A failed exchange leaves the pipes out of step for good, so the
  // process is ended at once and counts as dead.
  const auto fail = [&](const char* why) {
    proc->kill();
    return DaemonFailure(why);
  };
  if (!proc->write(request, time_left(deadline))) throw fail("the request could not be written to exiftool");
  switch (proc->read_until_line(response, is_last, max_size, time_left(deadline))) {
    case PersistentProcess::ReadEnd::found:
      return;
    case PersistentProcess::ReadEnd::too_long:
      throw fail("exiftool's response passed the largest size taken");
    case PersistentProcess::ReadEnd::ended:
      throw fail("exiftool ended during an exchange");
    case PersistentProcess::ReadEnd::timed_out:
      proc->kill();
      throw DaemonTimeout("exiftool stopped answering during an exchange");
  }
}

nlohmann::ordered_json ExifToolDaemon::run_json(const std::vector<std::string>& args, const fs::path& path) {
  const auto request = _request("-json\n", args, path);
  if (!request) return nlohmann::ordered_json::object();
  std::string response;
  _exchange(*request, response, is_ready_line, _response_max);
  return first_exiftool_object(response);
}

std::optional<std::string> ExifToolDaemon::run_binary(const std::vector<std::string>& args, const fs::path& path,
                                                      std::size_t size, const fs::path& folder) {
  std::vector<std::string> all = args;
  // "%0f" is the photo's name cut to nothing: a name of the photo's own could
  // be too long for the folder once ".bin" is added.
  all.insert(all.end(), {"-w!", percent_escaped(folder.string()) + "/%0fvalue.bin"});
  const auto request = _request({}, all, path);
  if (!request) return std::nullopt;
  if (size > EXIFTOOL_VALUE_MAX) throw FileFailure("exiftool announced a value past the largest size taken");
  take_files(folder);  // left by an exchange that failed
  std::string response;  // exiftool's count of files written
  _exchange(*request, response, is_ready_line, _response_max);
  // The exchange ended at its ready line, so the process is in step whatever
  // the folder holds: a value not written whole is this file's failure.
  auto written = take_files(folder);
  if (written.size() != 1 || !written.front() || written.front()->size() != size)
    throw FileFailure("exiftool's value was not written as one file of the size it announced");
  return std::move(written.front());
}

}  // namespace quenlix
