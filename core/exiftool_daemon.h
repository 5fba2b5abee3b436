#pragma once
// ExifToolDaemon: one exiftool process in stay-open mode and its request
// protocol, shared by preview extraction and anything else that asks one
// photo after another.

#include "core/process.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenlix {

// The longest an exchange with a persistent process may go without its
// complete response before the process counts as dead.
inline constexpr std::chrono::seconds DAEMON_EXCHANGE_TIMEOUT{60};
inline constexpr std::chrono::seconds DAEMON_CLOSE_WAIT{2};
// The largest response a persistent process may give to one request; past
// it the process counts as dead, as when it stops answering.
inline constexpr std::size_t DAEMON_RESPONSE_MAX = std::size_t{256} << 20;

// How run_json gives exiftool's binary values, strings "base64:" followed by
// the data in Base64: as that text, or as the data's bytes.
enum class BinaryValues { as_text, decoded };

// The one error of the daemons that reaches the loader: no persistent
// process can be had (exiftool cannot be started, or the program is
// exiting), or it died, broke its pipe or stopped answering mid-exchange.
class DaemonFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One exiftool process in stay-open mode. Every one ever constructed is
// closed when the program exits normally, even while a thread is blocked
// in an exchange; once exit has begun, no new one starts
// (core/daemon_registry.h).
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
  // response, its binary values as `binary` says, or an empty object for a
  // blank or unreadable response or a path that cannot be written as a
  // request line. Throws DaemonFailure when the process ends, the request
  // cannot be written, or no complete response comes within the exchange
  // time-out or within the response maximum (the process is then killed).
  nlohmann::ordered_json run_json(const std::vector<std::string>& args, const std::filesystem::path& path,
                                  BinaryValues binary = BinaryValues::as_text);

  // Tells the process to quit, waits DAEMON_CLOSE_WAIT for it and kills it
  // when it does not end or cannot be told. Takes no lock; safe to repeat,
  // and from any thread: a thread blocked in an exchange then fails it.
  void close();

  // Shared with whoever must be able to close it from another thread: the
  // exit registry, and the preview loader's destructor.
  std::shared_ptr<PersistentProcess> proc;
  // Makes each request and its response one exchange on the pipes.
  std::mutex lock;

 private:
  std::chrono::milliseconds _exchange_timeout;
  std::size_t _response_max;
};

// Closes several daemons' processes as close() does one, together: all are
// told to quit at once and share one DAEMON_CLOSE_WAIT before any is killed.
void close_daemon_processes(const std::vector<std::shared_ptr<PersistentProcess>>& processes);

}  // namespace quenlix
