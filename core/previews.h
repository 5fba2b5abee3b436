#pragma once
// Embedded JPEG previews and orientation codes taken out of photo files
// through exiftool: a persistent process per worker, or one-shot runs.

#include "core/process.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// The tags that may hold an embedded JPEG, in the order they are tried.
inline constexpr std::array<std::string_view, 3> PREVIEW_TAGS = {"JpgFromRaw", "PreviewImage", "ThumbnailImage"};

inline constexpr std::chrono::seconds ONE_SHOT_PREVIEW_TIMEOUT{30};
inline constexpr std::chrono::seconds ORIENTATION_TIMEOUT{15};
// The longest an exchange with a persistent process may go without its
// complete response before the process counts as dead.
inline constexpr std::chrono::seconds DAEMON_EXCHANGE_TIMEOUT{60};
inline constexpr std::chrono::seconds DAEMON_CLOSE_WAIT{2};

// The one error of this module that reaches the loader: no persistent
// process can be had (exiftool missing or not startable, or the program is
// exiting), or it died, broke its pipe or stopped answering mid-exchange.
class DaemonFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One exiftool process in stay-open mode. Every one ever constructed is
// closed when the program exits normally, even while a thread is blocked
// in an exchange; once exit has begun, no new one starts.
class ExifToolDaemon {
 public:
  // Starts the program `exiftool` in stay-open mode; throws DaemonFailure
  // when it cannot be started or the program is exiting.
  explicit ExifToolDaemon(const std::filesystem::path& exiftool,
                          std::chrono::milliseconds exchange_timeout = DAEMON_EXCHANGE_TIMEOUT);
  ~ExifToolDaemon();  // close()
  ExifToolDaemon(const ExifToolDaemon&) = delete;
  ExifToolDaemon& operator=(const ExifToolDaemon&) = delete;

  // One "-json" request for `path` with `args`: the first object of the
  // response, or an empty object for a blank or unreadable response or a
  // path that cannot be written as a request line. Throws DaemonFailure when
  // the process ends, the request cannot be written, or no complete response
  // comes within the exchange time-out (the process is then killed).
  nlohmann::json run_json(const std::vector<std::string>& args, const std::filesystem::path& path);

  // Tells the process to quit, waits DAEMON_CLOSE_WAIT for it and kills it
  // when it does not end or cannot be told. Takes no lock; safe to repeat,
  // and from any thread: a thread blocked in an exchange then fails it.
  void close();

  // Shared with the exit registry, which closes it at exit.
  std::shared_ptr<PersistentProcess> proc;
  // Makes each request and its response one exchange on the pipes.
  std::mutex lock;

 private:
  std::chrono::milliseconds _exchange_timeout;
};

// Closes several daemons' processes as close() does one, together: all are
// told to quit at once and share one DAEMON_CLOSE_WAIT before any is killed.
void close_daemon_processes(const std::vector<std::shared_ptr<PersistentProcess>>& processes);

// A preview from the persistent road: the JPEG (or nothing) and its
// orientation code, 0 when the JPEG is the photo file itself.
struct DaemonPreview {
  std::optional<std::string> jpeg;
  int orientation = 1;
};

// Whether the file name ends in ".jpg" or ".jpeg", in any case.
bool is_jpeg_photo_file(const std::filesystem::path& path);

// Whether the bytes begin FF D8 FF.
bool looks_like_jpeg(std::string_view bytes);

// The preview of one photo through `daemon`: a JPEG photo file's own bytes
// (orientation 0), else the first tag of PREVIEW_TAGS that holds a JPEG,
// with the photo's orientation (1 when it has none). DaemonFailure passes
// through.
DaemonPreview _extract_via_daemon(ExifToolDaemon& daemon, const std::filesystem::path& raw_path);

// The preview through one-shot runs of the program `exiftool` (30 s each);
// nothing without a program, even for a JPEG photo file.
// A stop request ends the run in hand and gives nothing.
std::optional<std::string> extract_preview_bytes(const std::optional<std::filesystem::path>& exiftool,
                                                 const std::filesystem::path& raw_path, std::stop_token stop = {});

// The photo's orientation code through one run of the program `exiftool`
// (15 s); 1 without a program or when it cannot be told.
// A stop request ends the run and gives 1.
int get_orientation(const std::optional<std::filesystem::path>& exiftool, const std::filesystem::path& raw_path,
                    std::stop_token stop = {});

}  // namespace quenlix
