#include "core/card/exif.h"

#include "core/card/bursts.h"
#include "core/process/exiftool.h"
#include "core/base/file_io.h"
#include "core/base/format.h"
#include "core/process/process.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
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

// The fraction of a second a SubSecTime tag holds: its digits are what
// follows the decimal point ("81" is .81 s, "007" is .007 s), kept to the
// microsecond. Anything but digits gives none.
std::chrono::microseconds sub_second_of(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  const std::string text = text_of(*it);
  const std::string_view digits = trimmed(text);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return {};
  std::int64_t micro = 0;
  for (std::size_t i = 0; i < 6; ++i) micro = micro * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return std::chrono::microseconds(micro);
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

// How many batches `count` files go in: the fewest of at most `chunk` files
// each; when that is more than one, rounded up to a multiple of `workers`
// (but no more than one a file), so that the last round of runs keeps every
// worker as busy as the others. 2,000 files on two workers make six runs
// of 333 or 334 files, three rounds, where five runs of 400 would leave one
// worker idle for the third.
std::size_t batch_count(std::size_t count, std::size_t chunk, std::size_t workers) {
  const std::size_t fewest = (count + chunk - 1) / chunk;
  if (fewest <= 1) return fewest;
  return std::min(count, (fewest + workers - 1) / workers * workers);
}

// The batches of one dating run, cut from the file list in order into
// batch_count() batches whose sizes differ by one at most, each one
// exiftool run, run by up to `workers` threads at once. Its owner takes the
// ended batches one by one on its own thread, then the dates. Destroying it
// kills the runs still going and joins the threads, whatever the owner was
// doing.
class BatchRuns {
 public:
  BatchRuns(const fs::path& et, const std::vector<fs::path>& files, std::size_t chunk, std::chrono::seconds timeout,
            const std::stop_token& stop, std::size_t workers)
      : _et(et),
        _files(files),
        _timeout(timeout),
        _relay(stop, HaltAll{_halt}),
        _found(batch_count(files.size(), chunk, workers)) {
    const std::size_t threads = std::min(workers, _found.size());
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        _threads.emplace_back([this] { _work(); });
      } catch (const std::system_error&) {
        if (_threads.empty()) throw;
        break;  // the threads that did start take every batch
      }
    }
  }
  ~BatchRuns() { _halt.request_stop(); }  // then _threads, the last member, joins
  BatchRuns(const BatchRuns&) = delete;
  BatchRuns& operator=(const BatchRuns&) = delete;

  // Waits for the next batch to end and gives its number of files, in the
  // order the batches end; nullopt once every batch has been given, or when
  // a stop was requested.
  std::optional<std::size_t> next_ended() {
    const std::stop_token halted = _halt.get_token();
    std::unique_lock lock(_mutex);
    if (_taken == _found.size()) return std::nullopt;
    _batch_ended.wait(lock, halted, [this] { return _taken < _ended.size(); });
    if (halted.stop_requested()) return std::nullopt;
    return _ended[_taken++];
  }

  // Waits for the threads, then merges the dates in batch order, so a path
  // that two batches report keeps the later batch's date, as when the
  // batches ran one after the other.
  std::map<std::string, DateTime> dates() {
    for (auto& thread : _threads) thread.join();
    std::map<std::string, DateTime> merged;
    for (auto& batch : _found)
      for (auto& [path, dt] : batch) merged.insert_or_assign(path, dt);
    return merged;
  }

 private:
  struct HaltAll {
    std::stop_source& halt;
    void operator()() const { halt.request_stop(); }
  };

  // Takes the next batch that no thread has taken, until none is left or a
  // stop is requested. The lock is never held across a run.
  void _work() {
    const std::stop_token halted = _halt.get_token();
    for (;;) {
      std::size_t batch = 0;
      {
        const std::lock_guard lock(_mutex);
        if (_next == _found.size() || halted.stop_requested()) return;
        batch = _next++;
      }
      const auto begin = _files.begin() + static_cast<std::ptrdiff_t>(batch * _files.size() / _found.size());
      const auto end = _files.begin() + static_cast<std::ptrdiff_t>((batch + 1) * _files.size() / _found.size());
      auto dates = detail::read_exif_dates(_et, std::vector<fs::path>(begin, end), _timeout, {}, halted);
      {
        const std::lock_guard lock(_mutex);
        _found[batch] = std::move(dates);
        _ended.push_back(static_cast<std::size_t>(end - begin));
      }
      _batch_ended.notify_one();
    }
  }

  const fs::path& _et;
  const std::vector<fs::path>& _files;
  const std::chrono::seconds _timeout;
  std::stop_source _halt;  // ends every run in hand: the caller's stop, or this object's end
  const std::stop_callback<HaltAll> _relay;

  std::mutex _mutex;  // guards the members below it, up to _threads
  std::condition_variable_any _batch_ended;
  std::vector<std::map<std::string, DateTime>> _found;  // by batch
  std::size_t _next = 0;            // the first batch no thread has taken
  std::vector<std::size_t> _ended;  // the file counts of the ended batches, in the order they ended
  std::size_t _taken = 0;           // how many of _ended the owner has taken

  std::vector<std::jthread> _threads;
};

}  // namespace

std::optional<DateTime> detail::parse_exif_date(std::string_view raw) {
  const std::string_view text = trimmed(raw).substr(0, 19);

  const bool with_seconds = matches(text, "dddd:dd:dd dd:dd:dd");
  if (!with_seconds && !matches(text, "dddd:dd:dd dd:dd")) return std::nullopt;
  return valid_datetime(DateParts{number_at(text, 0, 4), number_at(text, 5, 2), number_at(text, 8, 2),
                                  number_at(text, 11, 2), number_at(text, 14, 2),
                                  with_seconds ? number_at(text, 17, 2) : 0, 0});
}

std::map<std::string, DateTime> detail::read_exif_dates(const fs::path& et, const std::vector<fs::path>& files,
                                                        std::chrono::seconds timeout, const fs::path& temp_root,
                                                        std::stop_token stop) {
  std::map<std::string, DateTime> dates;
  const std::string lines = argument_lines(files);
  if (lines.empty()) return dates;
  const ArgFile args(lines, temp_root);
  if (args.path().empty()) return dates;
  const RunResult run = run_process({et.string(), "-json", "-fast2", "-n", "-DateTimeOriginal", "-CreateDate",
                                     "-SubSecTimeOriginal", "-SubSecTimeDigitized", "-SourceFile", "-charset", "filename=utf8", "-@", args.path().string()},
                                    {}, timeout, StderrMode::discard, std::move(stop));
  if (!run.finished()) return dates;
  return detail::exif_dates_from_json(run.out);
}

std::map<std::string, DateTime> detail::exif_dates_from_json(std::string_view out) {
  std::map<std::string, DateTime> dates;
  for (const auto& object : parse_exiftool_json(out)) {
    if (!object.is_object()) continue;
    // An unparsable DateTimeOriginal does not fall through to CreateDate.
    const char* key = has_value(object, "DateTimeOriginal") ? "DateTimeOriginal"
                      : object.contains("CreateDate")       ? "CreateDate"
                                                            : nullptr;
    if (!key) continue;
    if (const auto dt = detail::parse_exif_date(text_of(object.at(key)))) {
      // Frames of a burst share a second: its fraction, when the camera
      // wrote one, sits in the SubSecTime tag that goes with the date taken.
      const char* sub_second = key == std::string_view("DateTimeOriginal") ? "SubSecTimeOriginal"
                                                                          : "SubSecTimeDigitized";
      const auto source = object.find("SourceFile");
      dates.insert_or_assign(source == object.end() ? std::string() : text_of(*source),
                             *dt + sub_second_of(object, sub_second));
    }
  }
  return dates;
}

unsigned exif_workers() { return std::max(1U, std::thread::hardware_concurrency()); }

std::vector<PhotoFile> scan_exif(const std::optional<fs::path>& exiftool, const std::vector<fs::path>& files,
                                 const ProgressText& progress_cb, std::size_t chunk_size, std::chrono::seconds timeout,
                                 std::stop_token stop, unsigned workers) {
  if (!exiftool || files.empty()) return scan_fast(files);

  // The size each file had when the dating began; nullopt leaves it out.
  std::vector<std::optional<std::int64_t>> sizes;
  sizes.reserve(files.size());
  for (const auto& file : files) {
    const auto stamp = stat_photo(file);
    sizes.push_back(stamp ? std::optional(stamp->size) : std::nullopt);
  }

  BatchRuns runs(*exiftool, files, std::max<std::size_t>(chunk_size, 1), timeout, stop,
                 std::max<std::size_t>(workers, 1));
  std::size_t done = 0;
  while (const auto batch_files = runs.next_ended()) {
    done += *batch_files;
    if (progress_cb) progress_cb("EXIF " + std::to_string(done) + "/" + std::to_string(files.size()) + "…");
  }
  const std::map<std::string, DateTime> dates = runs.dates();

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
  // Burst shots can share one EXIF second: at equal times the file names'
  // order (the camera's counter) stands in for the order they were shot,
  // not the folder listing's, which can be anything.
  std::stable_sort(photos.begin(), photos.end(), shot_before);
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
