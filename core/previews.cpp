#include "core/previews.h"

#include "core/exiftool.h"
#include "core/file_io.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quenlix {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A daemon that is alive takes "-stay_open False" at once; this bounds only
// a write into a pipe the process no longer drains.
constexpr milliseconds QUIT_WRITE_TIMEOUT{500};

// ---- closing every daemon at exit -------------------------------------------

// The processes of every daemon ever constructed. Deliberately never
// destroyed: detached workers may still reach it while the program exits.
struct DaemonRegistry {
  std::mutex mutex;
  bool exiting = false;
  std::vector<std::weak_ptr<PersistentProcess>> processes;
};

DaemonRegistry& registry() {
  static auto* r = new DaemonRegistry;
  return *r;
}

bool exit_has_begun() {
  auto& r = registry();
  std::lock_guard hold(r.mutex);
  return r.exiting;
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

// Starts the process and registers it in one step under the registry lock,
// so none can slip in after exit handling has taken its list.
std::shared_ptr<PersistentProcess> start_registered(const std::vector<std::string>& argv) {
  auto& r = registry();
  std::lock_guard hold(r.mutex);
  if (r.exiting) throw DaemonFailure("the program is exiting");
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(close_all_daemons); });
  std::shared_ptr<PersistentProcess> p = PersistentProcess::start(argv);
  if (!p) throw DaemonFailure("exiftool could not be started");
  std::erase_if(r.processes, [](const auto& weak) { return weak.expired(); });
  r.processes.push_back(p);
  return p;
}

// ---- reading responses ------------------------------------------------------

std::string_view trimmed(std::string_view s) {
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<long long> parse_integer(std::string_view text) {
  text = trimmed(text);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The response's first object, or an empty object.
nlohmann::json first_object(const std::string& response) {
  if (trimmed(response).empty()) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(response, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_array() && !parsed.empty() && parsed.front().is_object()) return std::move(parsed.front());
  return nlohmann::json::object();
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

// The "Orientation" member as a code from 1 up; 1 when it is missing, zero,
// empty or not a whole number.
int orientation_of(const nlohmann::json& map) {
  const auto it = map.find("Orientation");
  if (it == map.end()) return 1;
  std::optional<long long> value;
  if (it->is_number_integer()) {
    value = it->get<long long>();
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    if (std::trunc(d) == d && std::abs(d) < 1e9) value = static_cast<long long>(d);
  } else if (it->is_string()) {
    value = parse_integer(it->get_ref<const std::string&>());
  }
  return value && *value >= 1 && *value <= 1'000'000 ? static_cast<int>(*value) : 1;
}

// The bytes of a "base64:" value; nothing for another value or bad Base64.
std::optional<std::string> base64_value(const nlohmann::json& value) {
  static constexpr std::string_view PREFIX = "base64:";
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (!text.starts_with(PREFIX)) return std::nullopt;
  // Decoded a slice at a time straight into the result, so the megabytes
  // of a preview are not held twice. Slices of whole 4-character groups
  // decode exactly as the whole text would.
  constexpr std::size_t SLICE = 1 << 16;
  const std::string_view encoded = std::string_view(text).substr(PREFIX.size());
  std::string bytes;
  bytes.reserve(encoded.size() / 4 * 3);
  for (std::size_t at = 0; at < encoded.size(); at += SLICE) {
    const std::string_view slice = encoded.substr(at, SLICE);
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(slice.data(), static_cast<qsizetype>(slice.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    bytes.append(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
  }
  return bytes;
}

// "-JpgFromRaw" for "JpgFromRaw".
std::string tag_option(std::string_view tag) {
  std::string option = "-";
  option += tag;
  return option;
}

}  // namespace

// ---- ExifToolDaemon -----------------------------------------------------------

ExifToolDaemon::ExifToolDaemon(const fs::path& exiftool, milliseconds exchange_timeout)
    : _exchange_timeout(exchange_timeout) {
  proc = start_registered({exiftool.string(), "-stay_open", "True", "-@", "-", "-common_args", "-charset", "filename=utf8"});
}

ExifToolDaemon::~ExifToolDaemon() { close(); }

void ExifToolDaemon::close() { close_daemon_processes({proc}); }

void close_daemon_processes(const std::vector<std::shared_ptr<PersistentProcess>>& processes) {
  std::vector<bool> told;
  for (const auto& p : processes) told.push_back(p->write("-stay_open\nFalse\n", QUIT_WRITE_TIMEOUT));
  const auto deadline = Clock::now() + DAEMON_CLOSE_WAIT;
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const auto left = std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(0));
    if (!told[i] || !processes[i]->wait_for_exit(left)) processes[i]->kill();
  }
}

nlohmann::json ExifToolDaemon::run_json(const std::vector<std::string>& args, const fs::path& path) {
  std::string request = "-json\n";
  for (const std::string& arg : args) {
    const auto line = exiftool_arg_line(arg);
    if (!line) return nlohmann::json::object();
    request += *line + '\n';
  }
  const auto path_line = exiftool_arg_line(path.string());
  if (!path_line) return nlohmann::json::object();
  request += *path_line + "\n-execute\n";

  std::vector<std::string> response;
  {
    std::lock_guard exchange(lock);
    const auto deadline = Clock::now() + _exchange_timeout;
    const auto left = [&] { return std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(0)); };
    // A failed exchange leaves the pipes out of step for good, so the
    // process is ended at once and counts as dead.
    const auto fail = [&](const char* why) {
      proc->kill();
      return DaemonFailure(why);
    };
    if (!proc->write(request, left())) throw fail("the request could not be written to exiftool");
    for (;;) {
      auto line = proc->read_line(left());
      if (!line) throw fail("exiftool ended or stopped answering during an exchange");
      if (trimmed(*line) == "{ready}") break;
      response.push_back(std::move(*line));
    }
  }
  return first_object(joined(response));
}

// ---- extraction ---------------------------------------------------------------

bool is_jpeg_photo_file(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg";
}

bool looks_like_jpeg(std::string_view bytes) { return bytes.starts_with("\xFF\xD8\xFF"); }

DaemonPreview _extract_via_daemon(ExifToolDaemon& daemon, const fs::path& raw_path) {
  if (is_jpeg_photo_file(raw_path)) {
    auto bytes = read_binary_file(raw_path);
    if (!bytes) return {std::nullopt, 1};
    return {std::move(bytes), 0};
  }
  for (const std::string_view tag : PREVIEW_TAGS) {
    const auto map = daemon.run_json({"-b", "-fast2", "-n", tag_option(tag), "-Orientation"}, raw_path);
    const auto it = map.find(tag);
    if (it == map.end()) continue;
    auto bytes = base64_value(*it);
    if (bytes && looks_like_jpeg(*bytes)) return {std::move(bytes), orientation_of(map)};
  }
  return {std::nullopt, 1};
}

std::optional<std::string> extract_preview_bytes(const std::optional<fs::path>& exiftool, const fs::path& raw_path,
                                                 std::stop_token stop) {
  if (!exiftool) return std::nullopt;
  if (is_jpeg_photo_file(raw_path)) return read_binary_file(raw_path);
  for (const std::string_view tag : PREVIEW_TAGS) {
    if (exit_has_begun()) return std::nullopt;
    auto run = run_process({exiftool->string(), "-b", tag_option(tag), "-fast2", raw_path.string()}, {},
                           ONE_SHOT_PREVIEW_TIMEOUT, StderrMode::capture, stop);
    if (run.stopped) return std::nullopt;
    if (run.finished() && looks_like_jpeg(run.out)) return std::move(run.out);
  }
  return std::nullopt;
}

int get_orientation(const std::optional<fs::path>& exiftool, const fs::path& raw_path, std::stop_token stop) {
  if (!exiftool || exit_has_begun()) return 1;
  const auto run = run_process({exiftool->string(), "-fast2", "-n", "-s3", "-Orientation", raw_path.string()}, {},
                               ORIENTATION_TIMEOUT, StderrMode::capture, stop);
  if (!run.finished()) return 1;
  const auto value = parse_integer(run.out);
  return value && *value >= 0 && *value <= 1'000'000 ? static_cast<int>(*value) : 1;
}

}  // namespace quenlix
