#include "core/exif.h"

#include "core/exiftool.h"
#include "core/file_io.h"
#include "core/format.h"
#include "core/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// A batch's argument file: a new private file in a temporary folder, gone
// again when this object is, whatever happened in between.
class ArgFile {
 public:
  // Creates the file holding `text` in `dir` (empty: the system's temporary
  // folder); path() is empty when that failed.
  ArgFile(std::string_view text, fs::path dir) {
    std::error_code ec;
    if (dir.empty()) dir = fs::temp_directory_path(ec);
    if (ec) return;
    std::string name = (dir / "quenlix-exif-XXXXXX.args").string();
    const int fd = ::mkstemps(name.data(), 5);  // mode 0600, a name no one else holds
    if (fd < 0) return;
    _path = name;
    const bool written = write_all(fd, text);
    if (::close(fd) != 0 || !written) remove();
  }
  ~ArgFile() { remove(); }
  ArgFile(const ArgFile&) = delete;
  ArgFile& operator=(const ArgFile&) = delete;

  const fs::path& path() const { return _path; }

 private:

  void remove() {
    if (_path.empty()) return;
    ::unlink(_path.c_str());
    _path.clear();
  }

  fs::path _path;
};

// The batch's paths, one argument line each. A path that cannot be written
// as one argument is left out, so it falls back to its file time.
std::string argument_lines(const std::vector<fs::path>& files) {
  std::string text;
  for (const auto& file : files) {
    const auto line = exiftool_arg_line(file.string());
    if (!line) continue;
    if (!text.empty()) text += '\n';
    text += *line;
  }
  return text;
}

// A value's text form: a text as it is, anything else as JSON prints it
// (exiftool prints a value that looks like a number as a bare number).
std::string text_of(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// True when the member is there and holds more than an empty text.
bool has_value(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null() && !(it->is_string() && it->get_ref<const std::string&>().empty());
}

// Matches `text` against a pattern in which 'd' stands for one ASCII digit
// and every other character for itself.
bool matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool ok = pattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (!ok) return false;
  }
  return true;
}

int number_at(std::string_view text, std::size_t pos, std::size_t len) {
  int n = 0;
  for (char c : text.substr(pos, len)) n = n * 10 + (c - '0');
  return n;
}

std::optional<DateTime> valid_datetime(const DateParts& p) {
  const std::chrono::year_month_day ymd{std::chrono::year{p.year}, std::chrono::month(static_cast<unsigned>(p.month)),
                                        std::chrono::day(static_cast<unsigned>(p.day))};
  if (p.year < 1 || !ymd.ok() || p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return make_datetime(p);
}

}  // namespace

std::optional<DateTime> _parse_exif_date(std::string_view raw) {
  const std::string_view text = trimmed(raw).substr(0, 19);

  const bool with_seconds = matches(text, "dddd:dd:dd dd:dd:dd");
  if (!with_seconds && !matches(text, "dddd:dd:dd dd:dd")) return std::nullopt;
  return valid_datetime(DateParts{number_at(text, 0, 4), number_at(text, 5, 2), number_at(text, 8, 2),
                                  number_at(text, 11, 2), number_at(text, 14, 2),
                                  with_seconds ? number_at(text, 17, 2) : 0, 0});
}

std::map<std::string, DateTime> _read_exif_dates(const fs::path& et, const std::vector<fs::path>& files,
                                                 std::chrono::seconds timeout, const fs::path& temp_root) {
  std::map<std::string, DateTime> dates;
  const std::string lines = argument_lines(files);
  if (lines.empty()) return dates;
  const ArgFile args(lines, temp_root);
  if (args.path().empty()) return dates;
  const RunResult run = run_process({et.string(), "-json", "-fast2", "-n", "-DateTimeOriginal", "-CreateDate",
                                     "-SourceFile", "-charset", "filename=utf8", "-@", args.path().string()},
                                    {}, timeout);
  if (!run.finished()) return dates;

  for (const auto& object : parse_exiftool_json(run.out)) {
    if (!object.is_object()) continue;
    // An unparsable DateTimeOriginal does not fall through to CreateDate.
    const char* key = has_value(object, "DateTimeOriginal") ? "DateTimeOriginal"
                      : object.contains("CreateDate")       ? "CreateDate"
                                                            : nullptr;
    if (!key) continue;
    if (const auto dt = _parse_exif_date(text_of(object.at(key)))) {
      const auto source = object.find("SourceFile");
      dates.insert_or_assign(source == object.end() ? std::string() : text_of(*source), *dt);
    }
  }
  return dates;
}

std::vector<PhotoFile> scan_exif(const std::optional<fs::path>& exiftool, const std::vector<fs::path>& files,
                                 const ProgressText& progress_cb, std::size_t chunk_size, std::chrono::seconds timeout) {
  if (!exiftool || files.empty()) return scan_fast(files);

  // The size each file had when the dating began; nullopt leaves it out.
  std::vector<std::optional<std::int64_t>> sizes;
  sizes.reserve(files.size());
  for (const auto& file : files) {
    const auto stamp = stat_photo(file);
    sizes.push_back(stamp ? std::optional(stamp->size) : std::nullopt);
  }

  const std::size_t step = std::max<std::size_t>(chunk_size, 1);
  std::map<std::string, DateTime> dates;
  for (std::size_t begin = 0; begin < files.size(); begin += step) {
    const std::size_t end = std::min(files.size(), begin + step);
    const std::vector<fs::path> batch(files.begin() + static_cast<std::ptrdiff_t>(begin),
                                      files.begin() + static_cast<std::ptrdiff_t>(end));
    for (auto& [path, dt] : _read_exif_dates(*exiftool, batch, timeout)) dates.insert_or_assign(path, dt);
    if (progress_cb) progress_cb("EXIF " + std::to_string(end) + "/" + std::to_string(files.size()) + "…");
  }

  std::vector<PhotoFile> photos;
  photos.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!sizes[i]) continue;
    if (const auto found = dates.find(files[i].string()); found != dates.end()) {
      photos.push_back(PhotoFile{files[i], found->second, *sizes[i], DateSource::exif});
    } else if (const auto stamp = stat_photo(files[i])) {
      photos.push_back(PhotoFile{files[i], stamp->mtime, *sizes[i], DateSource::mtime});
    }
  }
  // Burst shots share one EXIF second; a stable sort keeps them in walk order.
  std::stable_sort(photos.begin(), photos.end(), [](const PhotoFile& a, const PhotoFile& b) { return a.dt < b.dt; });
  return photos;
}

PhotoInfo read_photo_info(const std::optional<fs::path>& exiftool, const fs::path& path, std::chrono::seconds timeout,
                          std::stop_token stop) {
  if (!exiftool) return PhotoInfo::object();
  std::vector<std::string> argv{exiftool->string(), "-json"};
  argv.insert(argv.end(), PHOTO_INFO_TAGS.begin(), PHOTO_INFO_TAGS.end());
  argv.push_back(path.string());
  const RunResult run = run_process(argv, {}, timeout, StderrMode::discard, std::move(stop));
  if (!run.finished()) return PhotoInfo::object();
  return first_exiftool_object(run.out);
}

}  // namespace quenlix
