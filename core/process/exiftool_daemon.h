#pragma once
// ExifToolDaemon: one exiftool process in stay-open mode and its request
// protocol, shared by preview extraction and anything else that asks one
// photo after another.

#include "core/process/exiftool.h"
#include "core/process/process.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// The longest an exchange with a persistent process may go without its
// complete response before the process counts as dead.
inline constexpr std::chrono::seconds DAEMON_EXCHANGE_TIMEOUT{60};
inline constexpr std::chrono::seconds DAEMON_CLOSE_WAIT{2};
// The largest response a persistent process may give to one request; past
// it the process counts as dead, as when it stops answering. It is refused
// while it is being read, so it never costs more memory than this.
inline constexpr std::size_t DAEMON_RESPONSE_MAX = EXIFTOOL_TEXT_MAX;

// The one error of the daemons that reaches the loader: no persistent
// process can be had (exiftool cannot be started, or the program is
// exiting), or it died, broke its pipe or stopped answering mid-exchange.
class DaemonFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A DaemonFailure by the exchange time-out: the process was alive but gave
// no complete answer in time, as when one file hangs it.
class DaemonTimeout : public DaemonFailure {
 public:
  using DaemonFailure::DaemonFailure;
};

// A failure of one file, not of the process: exiftool hangs on it
// (DaemonKeeper turns a DaemonTimeout into this), or could not hand its value
// over as a file (a full or read-only disk). Asking again would fail the
// same way, so its owner gives that file up, not the process.
class FileFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One exiftool process in stay-open mode. Every one ever constructed is
// closed when the program exits normally, even while a thread is blocked
// in an exchange; once exit has begun, no new one starts
// (core/process/daemon_registry.h).
class ExifToolDaemon {
 public:
  // Starts the program `exiftool` in stay-open mode; throws DaemonFailure
  // when it cannot be started or the program is exiting.
  explicit ExifToolDaemon(const std::filesystem::path& exiftool,
                          std::chrono::milliseconds exchange_timeout = DAEMON_EXCHANGE_TIMEOUT,
                          std::size_t response_max = DAEMON_RESPONSE_MAX);
  ~ExifToolDaemon();  // close()
  ExifToolDaemon(const ExifToolDaemon&) = delete;
  ExifToolDaemon& operator=(const ExifToolDaemon&) = delete;

  // One "-json" request for `path` with `args`: the first object of the
  // response, or an empty object for a blank or unreadable response or a
  // path that cannot be written as a request line. Throws DaemonFailure when
  // the process ends, the request cannot be written, or no complete response
  // comes within the exchange time-out (DaemonTimeout) or within the response
  // maximum (the process is then killed).
  nlohmann::ordered_json run_json(const std::vector<std::string>& args, const std::filesystem::path& path);

  // One request for `path` with `args` (no "-json") that asks for one
  // binary value, announced beforehand as `size` bytes: exiftool writes it
  // ("-w!") as a file into `folder`, which must be the caller's alone and
  // empty, and it is read from there and removed. Those bytes, or nothing
  // for a path that cannot be written as a request line. Throws DaemonFailure
  // as run_json does; throws FileFailure, the process staying in step, when
  // the answer is not one file of exactly `size` bytes (none, several, fewer
  // or more bytes), or `size` passes EXIFTOOL_VALUE_MAX.
  std::optional<std::string> run_binary(const std::vector<std::string>& args, const std::filesystem::path& path,
                                        std::size_t size, const std::filesystem::path& folder);

  // Tells the process to quit, waits DAEMON_CLOSE_WAIT for it and kills it
  // when it does not end or cannot be told; one that owes an answer to a
  // thread blocked in an exchange is killed at once. Takes no lock; safe to repeat,
  // and from any thread: a thread blocked in an exchange then fails it.
  void close();

  // Shared with whoever must be able to close it from another thread: the
  // exit registry, and the preview loader's destructor.
  std::shared_ptr<PersistentProcess> proc;
  // Makes each request and its response one exchange on the pipes.
  std::mutex lock;

 private:
  // The request lines for `args` and `path`, each as exiftool_arg_line
  // writes it, then "-execute"; nothing when one cannot be written.
  static std::optional<std::string> _request(std::string_view first, const std::vector<std::string>& args,
                                             const std::filesystem::path& path);
  // Sends `request` and reads the response up to the line `is_last` accepts
  // (text before it into `response`), at most `max_size` bytes; a failure
  // kills the process and throws DaemonFailure.
  void _exchange(const std::string& request, std::string& response,
                 const std::function<bool(std::string_view)>& is_last, std::size_t max_size);

  std::chrono::milliseconds _exchange_timeout;
  std::size_t _response_max;
};

// Closes several daemons' processes as close() does one, together: all are
// told to quit at once and share one DAEMON_CLOSE_WAIT before any is killed;
// those in the middle of an answer are killed at once.
void close_daemon_processes(const std::vector<std::shared_ptr<PersistentProcess>>& processes);

}  // namespace quenlix
